// Output formats by extension: only those WritePicture writes.
#include "pictures/OutputFormat.h"

#include "pictures/PictureFiles.h"

QByteArray WritableFormatOf(const std::string& Output)
{
    // Directories are cut off first, so the dot in "out.d/picture" is not taken for an
    // extension's.
    const std::size_t Slash = Output.rfind('/');
    const std::string Name = Slash == std::string::npos ? Output : Output.substr(Slash + 1);
    const std::size_t Dot = Name.rfind('.');
    // Refuses "picture", ".png" (a leading dot only) and "picture." alike.
    if (Dot == std::string::npos || Dot == 0 || Dot + 1 == Name.size())
        return {};
    const QByteArray Format = QByteArray::fromStdString(AsciiLower(Name.substr(Dot + 1)));
    return WritableFormatList().contains(Format) ? Format : QByteArray();
}
