// Reading rot3d-render's arguments: every number locale-independent and
// checked, every mistake a usage error that names the option and the value.
#include "rot3d-render/Options.h"

#include "pictures/PictureFiles.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <system_error>

#include <unistd.h>

namespace RenderCommand {

namespace {

// Empty fields are kept, so the count is one more than the separators: "1,,2" gives "1", "" and
// "2", and an empty text gives one empty field. The fields are views into Text, whose characters
// must outlive them.
std::vector<std::string_view> SplitFields(std::string_view Text, char Separator)
{
    std::vector<std::string_view> Fields;
    std::size_t Start = 0;
    for (;;) {
        const std::size_t End = Text.find(Separator, Start);
        if (End == std::string_view::npos) {
            Fields.push_back(Text.substr(Start));
            return Fields;
        }
        Fields.push_back(Text.substr(Start, End - Start));
        Start = End + 1;
    }
}

// from_chars takes no leading plus sign; a user may well write one.
std::string_view WithoutPlus(std::string_view S)
{
    // The plus goes only when something other than a second sign follows. "+5" becomes "5", while
    // "+", "++5" and "+-5" stay as they are for from_chars to refuse; without the test of S[1],
    // "+-5" would be read as -5.
    if (S.size() > 1 && S.front() == '+' && S[1] != '-' && S[1] != '+')
        S.remove_prefix(1);
    return S;
}

// The number must take up the whole field: for "12a" from_chars stops at the 'a' with the value
// 12, and End short of the field's end turns that into an error. Messages quote Field, not S, so
// that the user sees the text with its plus sign.
std::int32_t ParseWhole(std::string_view Field, std::string_view Option)
{
    const std::string_view S = WithoutPlus(Field);
    std::int32_t Value = 0;
    const auto [End, Error] = std::from_chars(S.data(), S.data() + S.size(), Value);
    // Asked before the general test below, which would otherwise call a number such as 99999999999
    // "not a whole number".
    if (Error == std::errc::result_out_of_range)
        throw EUsageError(std::string(Option) + ": " + Quoted(Field) + " is outside the 32-bit range");
    if (S.empty() || Error != std::errc() || End != S.data() + S.size())
        throw EUsageError(std::string(Option) + ": " + Quoted(Field) + " is not a whole number");
    return Value;
}

// Locale-independent, and only finite values: the geometry has no use for an
// infinite angle or depth.
long double ParseReal(std::string_view Field, std::string_view Option)
{
    const std::string_view S = WithoutPlus(Field);
    long double Value = 0;
    // The general format takes both "-500.5" and "1e3". There is no hexadecimal prefix: "0x10"
    // reads as 0 and stops at the 'x', so the test for the field's end refuses it.
    const auto [End, Error] = std::from_chars(S.data(), S.data() + S.size(), Value, std::chars_format::general);
    if (Error == std::errc::result_out_of_range)
        throw EUsageError(std::string(Option) + ": " + Quoted(Field) + " is too large or too small a number");
    if (S.empty() || Error != std::errc() || End != S.data() + S.size())
        throw EUsageError(std::string(Option) + ": " + Quoted(Field) + " is not a number");
    // from_chars reads "inf" and "nan" without an error, so nothing before this line stops them.
    if (!std::isfinite(Value))
        throw EUsageError(std::string(Option) + ": " + Quoted(Field) + " is not a finite number");
    return Value;
}

// Splits an option's value and insists on exactly Count fields, so that callers may index the
// result without checking. Shape is the wording of what was expected, put into the message. The
// views returned point into Value, which the caller has to keep alive while it parses them.
std::vector<std::string_view> Fields(std::string_view Value, std::string_view Option, char Separator,
                                     std::size_t Count, std::string_view Shape)
{
    std::vector<std::string_view> F = SplitFields(Value, Separator);
    if (F.size() != Count)
        throw EUsageError(std::string(Option) + " takes " + std::string(Shape) + ", not " + Quoted(Value));
    return F;
}

// The writer's name for the format OUTPUT's extension asks for.
QByteArray OutputFormat(const std::string& Output)
{
    // The dot is looked for in the last part of the path alone; otherwise "out.d/picture" would
    // seem to have the extension "d/picture".
    const std::size_t Slash = Output.rfind('/');
    const std::string Name = Slash == std::string::npos ? Output : Output.substr(Slash + 1);
    const std::size_t Dot = Name.rfind('.');
    // A name such as ".png" is all dot and no stem, and "picture." has nothing after its dot: both
    // count as having no extension.
    if (Dot == std::string::npos || Dot == 0 || Dot + 1 == Name.size())
        throw EUsageError("OUTPUT " + Quoted(Output) + " has no extension to tell its format by (one of: " +
                          WritableFormats() + ")");
    // Lower case before the lookup, so "photo.PNG" asks for "png".
    const QByteArray Format = QByteArray::fromStdString(AsciiLower(Name.substr(Dot + 1)));
    if (!WritableFormatList().contains(Format))
        throw EUsageError("cannot write pictures of type " + Quoted(Format.toStdString()) + " (OUTPUT " +
                          Quoted(Output) + "); writable: " + WritableFormats());
    return Format;
}

// Whole number Field of Option, from Low to High.
int ParseBounded(std::string_view Field, std::string_view Option, int Low, int High)
{
    // Both ends are allowed. Text that is no number, or one beyond 32 bits, is already refused by
    // ParseWhole with its own message.
    const std::int32_t Value = ParseWhole(Field, Option);
    if (Value < Low || Value > High)
        throw EUsageError(std::string(Option) + ": " + Quoted(Field) + " is not a whole number from " +
                          std::to_string(Low) + " to " + std::to_string(High));
    return Value;
}

// One option: its name, what its value looks like (empty for a flag), the
// lines --help gives it, and what it does to the options.
struct TOption {
    // Matched whole against the argument's text before any '=', dashes included.
    std::string_view Name;
    // More than help text: whether this is empty decides if ParseArguments takes a value for the
    // option or refuses one.
    std::string_view Value;
    // Lines are parted by '\n' with none at the end; OptionList indents them, so they carry no
    // indentation of their own.
    std::string_view Help;
    // Name arrives as the user typed it, for the messages; a flag gets an empty Value. A bad value
    // is reported by raising EUsageError.
    void (*Apply)(TOptions& O, const std::string& Name, const std::string& Value);
};

void ApplyRect(TOptions& O, const std::string& Name, const std::string& V)
{
    const auto F = Fields(V, Name, ',', 4, "four whole numbers L,T,R,B");
    // One by one: the first field that is wrong is the one reported (a
    // call's arguments are evaluated in no fixed order).
    const std::int32_t Left = ParseWhole(F[0], Name), Top = ParseWhole(F[1], Name);
    const std::int32_t Right = ParseWhole(F[2], Name), Bottom = ParseWhole(F[3], Name);
    // Neither the corners' order nor their distance from the picture is checked here: 10,10,0,0
    // passes, as do negative numbers.
    O.Selection = Rect(Left, Top, Right, Bottom);
    // Kept apart from Selection because no value of the rectangle itself is set aside to mean "not
    // given".
    O.HasRect = true;
}

void ApplyAngles(TOptions& O, const std::string& Name, const std::string& V)
{
    // Parsed one statement at a time like the rectangle, so the first wrong angle is the one
    // reported. Angles may be fractions and are not reduced to a single turn here.
    const auto F = Fields(V, Name, ',', 3, "three numbers X,Y,Z");
    O.AngleX = ParseReal(F[0], Name);
    O.AngleY = ParseReal(F[1], Name);
    O.AngleZ = ParseReal(F[2], Name);
}

void ApplyView(TOptions& O, const std::string& Name, const std::string& V)
{
    // Lower case lets "800X600" split at the same 'x' as "800x600". The fields are views into this
    // string, so it must stay a named variable until they are parsed.
    const std::string Lower = AsciiLower(V);
    const auto F = Fields(Lower, Name, 'x', 2, "a size WxH");
    // "x600" still splits into two fields, the first of them empty. Caught here, the message can
    // say which side is missing rather than that an empty text is no number.
    if (F[0].empty())
        throw EUsageError(Name + ": " + Quoted(V) + " is missing the width");
    if (F[1].empty())
        throw EUsageError(Name + ": " + Quoted(V) + " is missing the height");
    O.ViewW = ParseWhole(F[0], Name);
    O.ViewH = ParseWhole(F[1], Name);
    // ParseWhole lets zero and negative numbers through, so "0x600" and "-5x600" are refused here.
    if (O.ViewW < 1 || O.ViewH < 1)
        throw EUsageError(Name + ": " + Quoted(V) + " is not a size of at least 1 x 1");
    O.HasView = true;
}

void ApplyFormat(TOptions& O, const std::string& Name, const std::string& V)
{
    // A format set here makes ParseArguments skip OutputFormat, so OUTPUT's extension is then
    // neither needed nor checked.
    const QByteArray Format = QByteArray::fromStdString(AsciiLower(V));
    if (!WritableFormatList().contains(Format))
        throw EUsageError(Name + ": cannot write pictures of type " + Quoted(V) + "; writable: " + WritableFormats());
    O.Format = Format;
}

// A size in bytes: a whole number, with K, M, G or T (optionally followed by
// "iB") for times 1024, 1024^2, 1024^3 or 1024^4; at least 1M.
std::int64_t ParseSize(std::string_view Field, std::string_view Option)
{
    std::string_view S = Field;
    std::int64_t Value = 0;
    // Reading stops at the first character that is no digit: "4G" gives 4 with End at the 'G'.
    // Plus signs are not stripped here, so "+4G" is refused, and "1.5G" fails later because ".5g"
    // is no unit.
    const auto [End, Error] = std::from_chars(S.data(), S.data() + S.size(), Value);
    const auto Wrong = [&] {
        return EUsageError(std::string(Option) + ": " + Quoted(Field) +
                           " is not a size such as 800M or 4G (K, M, G and T are times 1024, 1024^2...)");
    };
    if (Error == std::errc::result_out_of_range)
        throw EUsageError(std::string(Option) + ": " + Quoted(Field) + " is too large");
    if (Error != std::errc() || End == S.data() || Value < 0)
        throw Wrong();
    S.remove_prefix(std::size_t(End - S.data()));
    std::string Unit = AsciiLower(std::string(S));
    // "GiB" shrinks to "g" and goes on as if written "G". "GB" has two letters, stays as it is and
    // is refused below.
    if (Unit.size() == 3 && Unit.substr(1) == "ib")
        Unit.resize(1);
    std::size_t Power = 0;
    if (!Unit.empty()) {
        // The letter's place in "kmgt" gives the power of 1024. For "4G" At is 2 and Power 3, so
        // the loop makes 4 x 1024 x 1024 x 1024 = 4294967296 bytes.
        const std::size_t At = Unit.size() == 1 ? std::string_view("kmgt").find(Unit[0]) : std::string_view::npos;
        if (At == std::string_view::npos)
            throw Wrong();
        Power = At + 1;
    }
    for (std::size_t K = 0; K < Power; ++K) {
        // Tested before multiplying, since overflow of a signed number is undefined. 8388607T
        // still fits; 8388608T would be 2^63, one more than the largest value, and is stopped at
        // its fourth step.
        if (Value > std::numeric_limits<std::int64_t>::max() / 1024)
            throw EUsageError(std::string(Option) + ": " + Quoted(Field) + " is too large");
        Value *= 1024;
    }
    // The least is 1048576 bytes, so a plain "1000000" is too small. This also keeps 0 from being
    // given, which in MemoryLimit means that the option was not used.
    if (Value < (std::int64_t(1) << 20))
        throw EUsageError(std::string(Option) + ": " + Quoted(Field) + " is less than 1M");
    return Value;
}

// The help text is a fixed literal that cannot follow the constant, so the build stops here until
// both are changed together.
static_assert(DefaultPngCompression == 1, "--help names the default PNG compression");

// --help lists them in this order.
const TOption Options[] = {
    {"--rect", "L,T,R,B",
     "the selection in picture pixels, corners in any order,\n"
     "may reach past the picture (default: the whole picture)",
     ApplyRect},
    {"--angles", "X,Y,Z", "degrees about the X, Y and Z axes (default 0,0,0)", ApplyAngles},
    {"--view-depth", "V",
     "depth of the view point (default -500), below 0 in front\n"
     "of the picture; only --perspective uses it",
     [](TOptions& O, const std::string& Name, const std::string& V) { O.ViewZ = ParseReal(V, Name); }},
    {"--perspective", "",
     "project in perspective towards the view point (the\n"
     "selection's centre at depth V) instead of orthographically",
     [](TOptions& O, const std::string&, const std::string&) { O.Perspective = true; }},
    {"--interpolation", "NAME",
     "how the picture is sampled where a pixel's trace lands:\n"
     "nearest (its nearest pixel), bilinear (the default),\n"
     "bicubic (4 x 4 Catmull-Rom, sharper when enlarged), or\n"
     "area (averaged over the pixel's footprint where the\n"
     "turn shrinks the picture: no moire)",
     [](TOptions& O, const std::string& Name, const std::string& V) {
         // Any case, as --format takes its names.
         if (!SamplingFromName(AsciiLower(V).c_str(), O.Sampling))
             throw EUsageError(Name + ": " + Quoted(V) + " is not one of nearest, bilinear, bicubic, area");
     }},
    {"--smooth-edges", "",
     "blend the turned picture's edge with white by the share\n"
     "of each pixel it covers, instead of a hard staircase",
     [](TOptions& O, const std::string&, const std::string&) { O.SmoothEdges = true; }},
    {"--view", "WxH",
     "write only W x H pixels from the box's top-left corner,\n"
     "white where the box is smaller",
     ApplyView},
    {"--format", "NAME",
     "OUTPUT's format, whatever its extension; needed when\n"
     "OUTPUT is '-'",
     ApplyFormat},
    {"--quality", "N",
     "JPEG and WebP quality from 0 (smallest file) to 100\n"
     "(best picture); default 75",
     [](TOptions& O, const std::string& Name, const std::string& V) { O.Quality = ParseBounded(V, Name, 0, 100); }},
    {"--compression", "N",
     "PNG compression: 0 none; 1 to 5 (all alike) zlib's\n"
     "run-length strategy, fast and best on photographs;\n"
     "6 to 9 zlib's string search, slower, for pictures\n"
     "that repeat themselves; default 1",
     [](TOptions& O, const std::string& Name, const std::string& V) {
         // The lower bound of 0 keeps the user from entering -1, which stands for "not given" in
         // TOptions.
         O.Compression = ParseBounded(V, Name, 0, 9);
     }},
    {"--threads", "N",
     "render and compress on N threads side by side, 1 to\n"
     "1024 (default: one per core), a JPEG picture decoding\n"
     "beside them; the file is the same for every N",
     [](TOptions& O, const std::string& Name, const std::string& V) { O.Threads = ParseBounded(V, Name, 1, 1024); }},
    {"--memory-limit", "SIZE",
     "the most memory a picture may take, read or written\n"
     "whole, such as 800M or 4G (default: a quarter of the\n"
     "machine's memory)",
     [](TOptions& O, const std::string& Name, const std::string& V) { O.MemoryLimit = ParseSize(V, Name); }},
    {"--verbose", "", "print the kernel, the bounds and the time taken",
     [](TOptions& O, const std::string&, const std::string&) { O.Verbose = true; }},
    {"--help", "", "print this text and exit",
     [](TOptions& O, const std::string&, const std::string&) { O.Action = TAction::Help; }},
    {"--version", "", "print the version and exit",
     [](TOptions& O, const std::string&, const std::string&) {
         // --help wins over --version in either order: its own entry sets the action
         // unconditionally, and this one leaves it alone once set.
         if (O.Action != TAction::Help)
             O.Action = TAction::Version;
     }},
};

// Names must match in full, with no abbreviations: "--rec" finds nothing. "-h" is the one short
// form and leads to the entry of --help. The pointer is into the static table, so it stays valid;
// null leaves the error to the caller.
const TOption* FindOption(const std::string& Name)
{
    for (const TOption& Option : Options)
        if (Option.Name == Name || (Name == "-h" && Option.Name == "--help"))
            return &Option;
    return nullptr;
}

// "--name VALUE", or "--name" for an option without a value. Appended
// piece by piece: GCC 12 warns falsely (-Wrestrict) about a literal added
// to a temporary string at -O3.
std::string NameAndValue(const TOption& Option)
{
    std::string Text(Option.Name);
    if (!Option.Value.empty())
        Text.append(" ").append(Option.Value);
    return Text;
}

// The usage lines, wrapped before 80 columns, every option from the table.
std::string Synopsis()
{
    // Text gathers the whole synopsis while Line holds just the line being filled, to measure it.
    // An option is never split: "Usage: rot3d-render" has 19 characters, " [--rect L,T,R,B]" adds
    // 17, and an item that would take the line past 79 starts a new one.
    const std::string Start = "Usage: rot3d-render";
    const std::string Indent(Start.size(), ' ');
    std::string Text = Start, Line = Start;
    for (const TOption& Option : Options) {
        // These two are shown on a line of their own at the end, as they take no INPUT or OUTPUT.
        if (Option.Name == "--help" || Option.Name == "--version")
            continue;
        const std::string Item = std::string(" [").append(NameAndValue(Option)).append("]");
        if (Line.size() + Item.size() > 79) {
            Text += "\n" + Indent;
            // The item's own leading space follows the indent, so wrapped lines begin right below
            // the first option.
            Line = Indent;
        }
        Text += Item;
        Line += Item;
    }
    const std::string Operands = " INPUT OUTPUT";
    if (Line.size() + Operands.size() > 79)
        Text += "\n" + Indent;
    return Text + Operands + "\n       rot3d-render -h | --help | --version\n";
}

// Each option's name and value in a column, its help beside it, or below it
// where the name and value fill the column.
std::string OptionList()
{
    constexpr std::size_t Column = 21;
    std::string Text;
    auto Row = [&](const std::string& Left, std::string_view Help) {
        std::string Head = "  " + Left;
        // "  --rect L,T,R,B" is 16 characters and leaves room beside it; "  --interpolation NAME"
        // is 22 and gets its own line. A head of exactly 21 must move too, or its help would
        // follow without a space.
        if (Head.size() >= Column) {
            Text += Head + "\n";
            Head.clear();
        }
        // Pads a short head to the column, and turns one just cleared into 21 blanks, so the help
        // begins at the same place either way.
        Head.resize(Column, ' ');
        std::size_t Start = 0;
        for (;;) {
            const std::size_t End = Help.find('\n', Start);
            Text += (Start == 0 ? Head : std::string(Column, ' ')) +
                    std::string(Help.substr(Start, End == std::string_view::npos ? End : End - Start)) + "\n";
            if (End == std::string_view::npos)
                break;
            Start = End + 1;
        }
    };
    for (const TOption& Option : Options)
        Row(NameAndValue(Option), Option.Help);
    // Added by hand because "--" is not in the table: ParseArguments handles it before it looks up
    // any option.
    Row("--", "ends the options, for a file name that begins with '-'");
    return Text;
}

} // namespace

// The comparison is exact, so a file really named "-" can still be reached as "./-".
bool IsStandardStream(const std::string& Operand) { return Operand == "-"; }

std::int64_t DefaultMemoryLimit()
{
    const long Pages = ::sysconf(_SC_PHYS_PAGES), PageSize = ::sysconf(_SC_PAGESIZE);
    // sysconf answers -1 for what it cannot tell. The signs are tested first, which keeps the
    // division from meeting a zero page size, and the division shows whether the product below
    // would overflow.
    if (Pages <= 0 || PageSize <= 0 || Pages > std::numeric_limits<std::int64_t>::max() / PageSize)
        return MaxPixelBytes;
    // With 4194304 pages of 4096 bytes, 16 GiB in all, the limit is 4 GiB.
    return std::int64_t(Pages) * PageSize / 4;
}

std::string UsageText()
{
    // The options and formats follow their tables, but the prose here is fixed: its mention of
    // bilinear sampling has to be kept in step with the default in TOptions by hand.
    return Synopsis() +
           "\n"
           "Turns the selection of INPUT in three dimensions about its centre (X, then Y,\n"
           "then Z), projects it onto the screen plane and writes the turned selection's\n"
           "whole bounding box to OUTPUT: every output pixel traced back onto the picture\n"
           "and sampled there (bilinearly unless --interpolation says otherwise), white\n"
           "where the trace leaves the picture.\n"
           "\n" +
           OptionList() +
           "\n"
           "INPUT is any picture Qt reads; a palette picture is taken through its colour\n"
           "table and transparent pixels are laid over white. OUTPUT's extension, or\n"
           "--format, chooses its format, one of:\n" +
           WritableFormats() +
           ".\n"
           "'-' as INPUT reads standard input, as OUTPUT writes standard output.\n"
           "\n"
           "Exit status: 0 done, 1 the picture could not be read, turned or written,\n"
           "2 the command line is wrong. On failure OUTPUT is left as it was.\n";
}

// One pass applies the options as they come and gathers the operands, which may stand between
// them. Whatever depends on several arguments waits until after the loop, since --view-depth may
// follow --perspective. O is handed back only once everything has passed.
TOptions ParseArguments(const std::vector<std::string>& Args)
{
    TOptions O;
    std::vector<std::string> Operands;
    bool OptionsEnded = false;
    for (std::size_t I = 0; I < Args.size(); ++I) {
        const std::string& Arg = Args[I];
        // A lone "-" is an operand, being shorter than two characters, and so is an empty
        // argument, which gets its own message further down.
        if (OptionsEnded || Arg.size() < 2 || Arg[0] != '-') {
            Operands.push_back(Arg);
            continue;
        }
        if (Arg == "--") {
            OptionsEnded = true;
            continue;
        }
        // The first '=' parts name from value, and any later one belongs to the value. With no '='
        // Equals is npos, and substr takes the whole argument as the name.
        const std::size_t Equals = Arg.find('=');
        const std::string Name = Arg.substr(0, Equals);
        const bool Inline = Equals != std::string::npos;
        const TOption* Option = FindOption(Name);
        if (Option == nullptr) {
            // Every option is a long one: a single dash, a dot or a slash is
            // rather a file name that happens to begin with '-'.
            const bool FileLike = Arg.rfind("--", 0) != 0 || Arg.find_first_of("./") != std::string::npos;
            // "-pic.png" is quoted whole with the advice to write "./-pic.png"; for "--colour=3"
            // just the name "--colour" is quoted.
            throw EUsageError("unknown option " + Quoted(FileLike ? Arg : Name) +
                              (FileLike ? " (for a file of that name, put '--' before it or write " +
                                              Quoted("./" + Arg) + ")"
                                        : std::string()));
        }
        std::string Value;
        if (Option->Value.empty()) {
            // Any '=' is refused for a flag, even with nothing after it, as in "--perspective=".
            if (Inline)
                throw EUsageError(Name + " takes no value");
        } else if (Inline) {
            Value = Arg.substr(Equals + 1);
        } else {
            if (I + 1 >= Args.size())
                throw EUsageError(Name + " needs a value");
            Value = Args[++I];
        }
        // Options take effect in the order given, so a repeated one overwrites the earlier: after
        // "--quality 50 --quality 90" the quality is 90.
        Option->Apply(O, Name, Value);
    }
    // Help and version return before the checks on the view point and the operands, so they work
    // without a file. A wrong option anywhere on the line has already raised its error in the
    // loop.
    if (O.Action != TAction::Render) {
        if (!Operands.empty())
            throw EUsageError(std::string(O.Action == TAction::Help ? "--help" : "--version") +
                              " takes no INPUT or OUTPUT; " + Quoted(Operands[0]) + " is one too many");
        return O;
    }
    // The eye has to be in front of the picture for a perspective at all.
    if (O.Perspective && !(O.ViewZ < 0))
        throw EUsageError("--perspective needs a --view-depth below 0, the view point in front of the picture");
    if (Operands.empty())
        throw EUsageError("missing INPUT and OUTPUT");
    if (Operands.size() == 1)
        throw EUsageError("missing OUTPUT after INPUT " + Quoted(Operands[0]));
    if (Operands.size() > 2)
        throw EUsageError("one INPUT and one OUTPUT only; " + Quoted(Operands[2]) + " is one too many");
    // No file has an empty name; said here, it is not taken for a file
    // that cannot be opened.
    if (Operands[0].empty())
        throw EUsageError("INPUT is an empty file name");
    if (Operands[1].empty())
        throw EUsageError("OUTPUT is an empty file name");
    O.Input = Operands[0];
    O.Output = Operands[1];
    if (O.Format.isEmpty()) {
        // Asked before OutputFormat, which would complain that "-" has no extension instead of
        // pointing to --format.
        if (IsStandardStream(O.Output))
            throw EUsageError("OUTPUT '-' is standard output: name its format with --format (one of: " +
                              WritableFormats() + ")");
        O.Format = OutputFormat(O.Output);
    }
    return O;
}

} // namespace RenderCommand
