// The extension rot3d._rot3d: the renderer of iRotate/ on NumPy arrays.
//
// Guarantees: turn() gives byte for byte what rot3d-render writes for the
// same picture and options (the picture made 24-bit by ToBitmap24, alpha laid
// over white; the same plan; the same rendering), and refuses what it
// refuses with the same one-line reasons (pictures/KeepReasons.h), raised as
// ValueError or TypeError for the arguments and as the rot3d.Error family for
// the renderer's own refusals. Numbers are read as rot3d-render reads the
// same decimal text: a float is taken through its shortest repr, so that 0.1
// here is the long double that "--angles 0.1,..." gives there, an integer
// through its digits, NumPy's other floats through their str(). The rendering
// runs without the GIL, on the caller's pixels where their layout allows.

// GCC 12 reports potential null dereferences inside the standard library
// where pybind11's casters are inlined into this file: false reports,
// silenced for this file only.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wnull-dereference"
#endif

#include "iRotate/iRotate.h"
#include "pictures/KeepReasons.h"
#include "pixels/Bitmap24.h"
#include "pixels/CheckedArithmetic.h"
#include "pixels/PixelMemory.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <QImage>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <unistd.h>

using namespace PixelsInternal;

namespace py = pybind11;

namespace {

// The renderer's own refusals, one Python class each (rot3d.Error and
// below); what() is the reason rot3d-render prints after its name.
struct FError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
struct FPlanError : FError {
    using FError::FError;
};
struct FMemoryLimitError : FError {
    using FError::FError;
};
struct FRenderError : FError {
    using FError::FError;
};

[[noreturn]] void Raise(PyObject* Type, const std::string& Text)
{
    PyErr_SetString(Type, Text.c_str());
    throw py::error_already_set();
}

std::string Repr(py::handle V) { return py::repr(V).cast<std::string>(); }

// ---------------------------------------------------------------------------
// Arguments, checked in rot3d-render's words with the Python names.

// A real number as rot3d-render reads its decimal text: a float's shortest
// repr, an integer's digits (exactly, however many), another number's str()
// where that is a decimal number (NumPy's float32 33.3 is "33.3", as typed),
// each parsed as long double. Other numbers (a Fraction) go through a double.
long double ToReal(py::handle V, const char* Name)
{
    if (PyUnicode_Check(V.ptr()) || PyBytes_Check(V.ptr()) || !PyNumber_Check(V.ptr()))
        Raise(PyExc_TypeError, std::string(Name) + ": " + Repr(V) + " is not a number");
    std::string Text;
    if (PyFloat_Check(V.ptr())) {
        char Digits[64];
        const auto Written = std::to_chars(Digits, Digits + sizeof Digits, PyFloat_AsDouble(V.ptr()));
        Text.assign(Digits, Written.ptr);
    } else if (PyIndex_Check(V.ptr())) {
        const py::object Index = py::reinterpret_steal<py::object>(PyNumber_Index(V.ptr()));
        if (!Index)
            throw py::error_already_set();
        // Python writes out no more than 4300 digits (nor reprs them); a long
        // double holds up to 4932.
        const std::size_t Bits = Index.attr("bit_length")().cast<std::size_t>();
        if (Bits > 14000)
            Raise(PyExc_ValueError, std::string(Name) + ": a whole number of " + std::to_string(Bits) +
                                        " bits is too large or too small a number");
        Text = py::str(Index).cast<std::string>();
    } else {
        const py::object Str = py::reinterpret_steal<py::object>(PyObject_Str(V.ptr()));
        if (!Str)
            throw py::error_already_set();
        Text = Str.cast<std::string>();
    }
    long double Value = 0;
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value, std::chars_format::general);
    if (!Text.empty() && End == Text.data() + Text.size() && Error == std::errc::result_out_of_range)
        Raise(PyExc_ValueError, std::string(Name) + ": " + Repr(V) + " is too large or too small a number");
    if (Text.empty() || End != Text.data() + Text.size() || Error != std::errc()) {
        const double D = PyFloat_AsDouble(V.ptr());
        if (D == -1.0 && PyErr_Occurred()) {
            const bool Overflow = PyErr_ExceptionMatches(PyExc_OverflowError);
            PyErr_Clear();
            if (Overflow)
                Raise(PyExc_ValueError, std::string(Name) + ": " + Repr(V) + " is too large or too small a number");
            Raise(PyExc_TypeError, std::string(Name) + ": " + Repr(V) + " is not a number");
        }
        Value = D;
    }
    if (!std::isfinite(Value))
        Raise(PyExc_ValueError, std::string(Name) + ": " + Repr(V) + " is not a finite number");
    return Value;
}

// A whole number in Low .. High; Python's own integers and NumPy's.
std::int64_t ToWhole(py::handle V, const char* Name)
{
    if (PyFloat_Check(V.ptr()) || PyBool_Check(V.ptr()) || !PyIndex_Check(V.ptr()))
        Raise(PyExc_TypeError, std::string(Name) + ": " + Repr(V) + " is not a whole number");
    int Overflow = 0;
    const py::object Index = py::reinterpret_steal<py::object>(PyNumber_Index(V.ptr()));
    if (!Index)
        throw py::error_already_set();
    const long long Value = PyLong_AsLongLongAndOverflow(Index.ptr(), &Overflow);
    if (Overflow != 0 || Value < INT32_MIN || Value > INT32_MAX)
        Raise(PyExc_ValueError, std::string(Name) + ": " + Repr(V) + " is outside the 32-bit range");
    return Value;
}

// True or False, Python's or NumPy's: a flag given anything else (a
// string, None, a number) is more likely a mistake than a wish.
bool ToFlag(py::handle V, const char* Name)
{
    if (PyBool_Check(V.ptr()))
        return V.ptr() == Py_True;
    static const py::handle NumPyBool = py::object(py::module_::import("numpy").attr("bool_")).release();
    if (py::isinstance(V, NumPyBool))
        return V.cast<bool>();
    Raise(PyExc_TypeError, std::string(Name) + ": " + Repr(V) + " is not True or False");
}

py::tuple ToTuple(py::handle V, const char* Name, std::size_t Count, const char* Shape)
{
    if (PyUnicode_Check(V.ptr()) || !PySequence_Check(V.ptr()))
        Raise(PyExc_TypeError, std::string(Name) + " takes " + Shape + ", not " + Repr(V));
    py::tuple T = py::reinterpret_steal<py::tuple>(PySequence_Tuple(V.ptr()));
    if (!T)
        throw py::error_already_set();
    if (T.size() != Count)
        Raise(PyExc_ValueError, std::string(Name) + " takes " + Shape + ", not " + Repr(V));
    return T;
}

// Everything turn(), plan() and outline() take besides the picture.
struct TArgs {
    std::optional<TRect> Selection;
    TTurn Turn;
    int Threads = 0;
};

TArgs ReadArgs(py::handle RectArg, py::handle Angles, py::handle PerspectiveArg, py::handle ViewDepth,
               py::handle Interpolation, py::handle SmoothEdges, py::handle Bgr, py::handle Threads)
{
    TArgs A;
    const bool Perspective = ToFlag(PerspectiveArg, "perspective");
    if (!RectArg.is_none()) {
        const py::tuple R = ToTuple(RectArg, "rect", 4, "four whole numbers (left, top, right, bottom)");
        // One by one: the first field that is wrong is the one reported.
        std::int32_t Field[4];
        for (std::size_t I = 0; I < 4; ++I)
            Field[I] = std::int32_t(ToWhole(R[I], "rect"));
        A.Selection = Rect(Field[0], Field[1], Field[2], Field[3]);
    }
    const py::tuple G = ToTuple(Angles, "angles", 3, "three numbers (x, y, z)");
    A.Turn.AngleX = ToReal(G[0], "angles");
    A.Turn.AngleY = ToReal(G[1], "angles");
    A.Turn.AngleZ = ToReal(G[2], "angles");
    A.Turn.ViewZ = ToReal(ViewDepth, "view_depth");
    A.Turn.Projection = Perspective ? TProjection::Perspective : TProjection::Orthographic;
    // The eye has to be in front of the picture for a perspective at all.
    if (Perspective && !(A.Turn.ViewZ < 0))
        Raise(PyExc_ValueError, "perspective needs a view_depth below 0, the view point in front of the picture");
    if (!PyUnicode_Check(Interpolation.ptr()))
        Raise(PyExc_TypeError, "interpolation: " + Repr(Interpolation) + " is not a name");
    // In any case, as rot3d-render takes it; a name with a NUL or a lone
    // surrogate in it names nothing.
    Py_ssize_t Length = 0;
    const char* Utf8 = PyUnicode_AsUTF8AndSize(Interpolation.ptr(), &Length);
    if (!Utf8)
        PyErr_Clear();
    std::string SamplingText = Utf8 ? std::string(Utf8, std::size_t(Length)) : std::string();
    for (char& C : SamplingText)
        if (C >= 'A' && C <= 'Z')
            C = char(C - 'A' + 'a');
    if (!Utf8 || SamplingText.find('\0') != std::string::npos ||
        !SamplingFromName(SamplingText.c_str(), A.Turn.Sampling))
        Raise(PyExc_ValueError,
              "interpolation: " + Repr(Interpolation) + " is not one of nearest, bilinear, bicubic, area");
    A.Turn.SmoothEdges = ToFlag(SmoothEdges, "smooth_edges");
    ToFlag(Bgr, "bgr");
    const std::int64_t T = ToWhole(Threads, "threads");
    if (T < 0 || T > 1024)
        Raise(PyExc_ValueError, "threads: " + Repr(Threads) + " is not a whole number from 0 to 1024");
    A.Threads = int(T);
    return A;
}

// (H, W) of a shape as picture.shape gives it.
std::pair<std::int32_t, std::int32_t> ReadShape(py::handle Shape)
{
    if (PyUnicode_Check(Shape.ptr()) || !PySequence_Check(Shape.ptr()))
        Raise(PyExc_TypeError, "shape: " + Repr(Shape) + " is not (H, W), (H, W, 3) or (H, W, 4)");
    const py::tuple S = py::reinterpret_steal<py::tuple>(PySequence_Tuple(Shape.ptr()));
    if (!S)
        throw py::error_already_set();
    if (S.size() < 2 || S.size() > 3 || (S.size() == 3 && ToWhole(S[2], "shape") != 3 && ToWhole(S[2], "shape") != 4))
        Raise(PyExc_ValueError, "shape: " + Repr(Shape) + " is not (H, W), (H, W, 3) or (H, W, 4)");
    const std::int64_t H = ToWhole(S[0], "shape"), W = ToWhole(S[1], "shape");
    if (H < 1 || W < 1)
        Raise(PyExc_ValueError, "shape: " + Repr(Shape) + " holds no pixel");
    return {std::int32_t(H), std::int32_t(W)};
}

// ---------------------------------------------------------------------------
// The picture.

// The picture as a QImage over the array's own bytes where its rows are
// plain runs of pixels, laid out as Qt and the renderer read them; otherwise
// a packed copy. Channels stay in the array's order: the renderer treats the
// three alike, so RGB and BGR arrays render the same way, each in its order.
// A row may be followed by padding or by the next row; the renderer's wide
// loads read at most a few bytes past a row's pixels, and only where the next
// row exists, so a view into a larger array is read in place as well.
bool ReadInPlace(const py::array& A, int Channels)
{
    const std::int64_t H = A.shape(0), W = A.shape(1);
    const std::int64_t Pixel = Channels == 1 ? 1 : A.strides(1);
    const std::int64_t Row = A.strides(0);
    const auto* Data = static_cast<const uchar*>(A.data());
    const bool ChannelsPacked = Channels == 1 ? A.strides(1) == 1 : A.strides(2) == 1 && Pixel == Channels;
    const bool Aligned = Channels != 4 || (reinterpret_cast<std::uintptr_t>(Data) % 4 == 0 && Row % 4 == 0);
    return ChannelsPacked && Aligned && (H == 1 || Row >= W * Channels);
}

// What taking the picture in costs beside the caller's array, the copy of
// a layout Qt cannot read and the 24-bit bitmap of a grey or RGBA one,
// weighed against the memory limit before a byte is copied: a picture too
// large is refused at once, in its own words, and Qt never has to say that
// it ran out of memory.
void WeighPicture(const py::array& A, int Channels)
{
    const std::int64_t H = A.shape(0), W = A.shape(1);
    const std::int64_t PerPixel = (ReadInPlace(A, Channels) ? 0 : Channels) + (Channels == 3 ? 0 : 3);
    if (PerPixel != 0 && W * H > PixelByteLimit() / PerPixel)
        throw FMemoryLimitError(KeepReasons::PictureTooLarge(W, H, EOutOfResources()));
}

QImage Wrap(const py::array& A, int Channels)
{
    const std::int64_t H = A.shape(0), W = A.shape(1);
    const std::int64_t Row = A.strides(0);
    const QImage::Format Format = Channels == 1   ? QImage::Format_Grayscale8
                                  : Channels == 3 ? QImage::Format_BGR888
                                                  : QImage::Format_ARGB32; // bytes c0 c1 c2 alpha
    const auto* Data = static_cast<const uchar*>(A.data());
    if (ReadInPlace(A, Channels)) {
        QImage In(Data, int(W), int(H), H == 1 ? qsizetype(W * Channels) : qsizetype(Row), Format);
        if (!In.isNull())
            return In;
    }
    QImage Copy(int(W), int(H), Format);
    if (Copy.isNull())
        throw FMemoryLimitError(KeepReasons::PictureTooLarge(W, H, EOutOfResources()));
    const std::int64_t SX = A.strides(1), SC = Channels == 1 ? 0 : A.strides(2);
    for (std::int64_t Y = 0; Y < H; ++Y) {
        uchar* Out = Copy.scanLine(int(Y));
        const uchar* In = Data + Y * Row;
        for (std::int64_t X = 0; X < W; ++X)
            for (int C = 0; C < Channels; ++C)
                Out[X * Channels + C] = In[X * SX + C * SC];
    }
    return Copy;
}

struct TPicture {
    py::array Array;
    int Channels = 3;
};

TPicture ReadPicture(py::handle Picture)
{
    if (!py::isinstance<py::array>(Picture))
        Raise(PyExc_TypeError, "picture: a " + std::string(Py_TYPE(Picture.ptr())->tp_name) +
                                   " is not a NumPy array of uint8");
    TPicture P{py::reinterpret_borrow<py::array>(Picture)};
    const py::dtype Type = P.Array.dtype();
    if (Type.kind() != 'u' || Type.itemsize() != 1)
        Raise(PyExc_TypeError, "picture: dtype " + Type.attr("name").cast<std::string>() + " is not uint8");
    const py::ssize_t N = P.Array.ndim();
    const auto ShapeText = [&] { return Repr(P.Array.attr("shape")); };
    if (N < 2 || N > 3 || (N == 3 && P.Array.shape(2) != 3 && P.Array.shape(2) != 4))
        Raise(PyExc_ValueError, "picture: shape " + ShapeText() + " is not (H, W), (H, W, 3) or (H, W, 4)");
    if (P.Array.shape(0) < 1 || P.Array.shape(1) < 1)
        Raise(PyExc_ValueError, "picture: shape " + ShapeText() + " holds no pixel");
    if (P.Array.shape(0) > INT_MAX || P.Array.shape(1) > INT_MAX)
        Raise(PyExc_ValueError, "picture: shape " + ShapeText() + " is more than 2147483647 pixels wide or high");
    if (P.Array.strides(0) < 0 || P.Array.strides(1) < 0 || (N == 3 && P.Array.strides(2) < 0))
        P.Array = py::array::ensure(P.Array, py::array::c_style); // read forwards only
    P.Channels = N == 2 ? 1 : int(P.Array.shape(2));
    return P;
}

// ---------------------------------------------------------------------------
// The calls.

// rot3d-render's plan, refused in its words.
TRenderPlan Plan(const TRect& Selection, const TTurn& Turn)
{
    try {
        CheckedSub(Selection.Right, Selection.Left);
        CheckedSub(Selection.Bottom, Selection.Top);
    } catch (const EError& E) {
        throw FPlanError(KeepReasons::SelectionSpan(Selection, E));
    }
    try {
        return PlanRender(Selection, Turn);
    } catch (const EError& E) {
        throw FPlanError(KeepReasons::Plan(E));
    }
}

// Python's main thread, where its signal handlers run: taken at import.
unsigned long MainThread = 0;

// The box rendered into Result's own rows band by band, with a look between
// bands at whether Python has a signal to deliver: Ctrl+C stops a long
// rendering at the next band, as KeyboardInterrupt. The bytes are the same
// however the box is cut (PlanRows' bands render exactly their rows of the
// whole, and the first error in row order is the whole's). The first band
// is about a million pixels; each next one is cut to take about a tenth of
// a second as the last one went, so that a stop comes that soon and the
// bands' own cost (each sets its rendering up and starts its threads)
// stays small. Only on the main thread, the one handlers run on, and only
// for a box of more than two first bands, does the call take the GIL
// between bands.
void RenderInterruptibly(const TRenderPlan& Plan, const TBitmap& Source, TBitmap& Result, int Threads)
{
    constexpr std::int64_t BandPixels = std::int64_t(1) << 20;
    if (PyThread_get_thread_ident() != MainThread || std::int64_t(Plan.Width) * Plan.Height <= 2 * BandPixels) {
        RenderPlanned(Plan, &Source, &Result, Threads);
        return;
    }
    constexpr double BandSeconds = 0.1;
    std::int64_t Rows = std::max<std::int64_t>(1, BandPixels / Plan.Width);
    uchar* const Bits = Result.Image().bits(); // Result alone holds them: no copy
    const qsizetype Stride = Result.Image().bytesPerLine();
    for (std::int32_t First = 0; First < Plan.Height;) {
        const auto Count = std::int32_t(std::min<std::int64_t>(Rows, Plan.Height - First));
        uchar* const Top = Bits + First * Stride;
        TBitmap Band;
        Band.Assign(QImage(Top, Plan.Width, Count, Stride, QImage::Format_BGR888));
        const auto Start = std::chrono::steady_clock::now();
        RenderPlanned(PlanRows(Plan, First, Count), &Source, &Band, Threads);
        const double Took = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
        if (Band.Image().constBits() != Top)
            throw EOutOfResources(); // the renderer took new memory: not expected
        First += Count;
        Rows = Took > 0 ? std::clamp<std::int64_t>(std::int64_t(double(Count) * BandSeconds / Took), 1, Plan.Height)
                        : std::int64_t(Plan.Height);
        py::gil_scoped_acquire Held;
        if (PyErr_CheckSignals() != 0)
            throw py::error_already_set();
    }
}

py::array Turn(py::handle Picture, py::handle RectArg, py::handle Angles, py::handle Perspective,
               py::handle ViewDepth, py::handle Interpolation, py::handle SmoothEdges,
               py::handle Bgr /*checked only: every channel renders alike*/, py::handle Threads)
{
    const TPicture P = ReadPicture(Picture);
    const TArgs A = ReadArgs(RectArg, Angles, Perspective, ViewDepth, Interpolation, SmoothEdges, Bgr, Threads);
    const int W = int(P.Array.shape(1)), H = int(P.Array.shape(0));
    const TRect Selection = A.Selection ? *A.Selection : Rect(0, 0, W, H);

    std::unique_ptr<QImage> Out;
    {
        py::gil_scoped_release Free;
        try {
            RenderKernelInUse(); // an unusable ROT3D_KERNEL is refused before anything else
        } catch (const EError& E) {
            throw FRenderError(E.what());
        }
        // Planned and weighed before the picture is taken in, which may
        // copy it whole.
        const TRenderPlan Plan = ::Plan(Selection, A.Turn);
        if (Plan.Width == 0 || Plan.Height == 0)
            throw FPlanError(KeepReasons::NothingToRender(Plan.Bounds, Plan.Width, Plan.Height));
        WeighPicture(P.Array, P.Channels);
        TBitmap Source;
        try {
            const QImage In = Wrap(P.Array, P.Channels);
            if (P.Channels == 3) {
                Source.Assign(In); // shares the pixels: the same format
            } else {
                ToBitmap24(In, Source);
            }
        } catch (const EError& E) {
            throw FMemoryLimitError(KeepReasons::PictureTooLarge(W, H, E));
        }
        TBitmap Result;
        try {
            // The box in packed rows of its own size and format, which the
            // fill writes whole without a resize (no fill with the brush
            // first) and the array takes as they are. Only this bitmap holds
            // the pixels, so writing them copies nothing.
            if (Source.PixelFormat() != pf24bit) // the renderer would leave the box as it is
                throw FRenderError(KeepReasons::Declined(Selection, W, H));
            CheckAllocatable(Plan.Width, Plan.Height, pf24bit);
            {
                const QImage Box = NewPackedImage(Plan.Width, Plan.Height, QImage::Format_BGR888);
                if (Box.isNull())
                    throw EOutOfResources();
                Result.Assign(Box);
            }
            RenderInterruptibly(Plan, Source, Result, A.Threads);
        } catch (const EOutOfResources& E) {
            throw FMemoryLimitError(KeepReasons::BoxTooLarge(Plan.Width, Plan.Height, E));
        } catch (const EError& E) {
            throw FRenderError(KeepReasons::RenderFailed(E));
        }
        if (Result.PixelFormat() != pf24bit || Result.Width() != Plan.Width || Result.Height() != Plan.Height)
            throw FRenderError(KeepReasons::Declined(Selection, W, H));
        // The rows packed (they are, unless the bitmap was made anew), so
        // that the array handed back is C-contiguous and owns the
        // renderer's own buffer.
        Out = std::make_unique<QImage>(std::move(Result.Image()));
        uchar* Bits = Out->bits();
        const std::size_t Packed = std::size_t(Plan.Width) * 3;
        const auto Stride = std::size_t(Out->bytesPerLine());
        if (Stride != Packed)
            for (std::int32_t Y = 1; Y < Plan.Height; ++Y)
                std::memmove(Bits + Y * Packed, Bits + Y * Stride, Packed);
    }
    const py::ssize_t OH = Out->height(), OW = Out->width();
    uchar* Bits = Out->bits();
    py::capsule Owner(Out.release(), [](void* Image) { delete static_cast<QImage*>(Image); });
    return py::array_t<std::uint8_t>({OH, OW, py::ssize_t(3)}, {OW * 3, py::ssize_t(3), py::ssize_t(1)}, Bits,
                                     Owner);
}

py::tuple PlanBox(py::handle Shape, py::handle RectArg, py::handle Angles, py::handle Perspective,
                  py::handle ViewDepth, py::handle Interpolation, py::handle SmoothEdges, py::handle Bgr,
                  py::handle Threads)
{
    const auto [H, W] = ReadShape(Shape);
    const TArgs A = ReadArgs(RectArg, Angles, Perspective, ViewDepth, Interpolation, SmoothEdges, Bgr, Threads);
    const TRenderPlan P = Plan(A.Selection ? *A.Selection : Rect(0, 0, W, H), A.Turn);
    return py::make_tuple(P.Bounds.Left, P.Bounds.Top, P.Bounds.Right, P.Bounds.Bottom, P.Width, P.Height);
}

py::array Outline(py::handle Shape, py::handle RectArg, py::handle Angles, py::handle Perspective,
                  py::handle ViewDepth, py::handle Interpolation, py::handle SmoothEdges, py::handle Bgr,
                  py::handle Threads)
{
    const auto [H, W] = ReadShape(Shape);
    const TArgs A = ReadArgs(RectArg, Angles, Perspective, ViewDepth, Interpolation, SmoothEdges, Bgr, Threads);
    const TRect Selection = A.Selection ? *A.Selection : Rect(0, 0, W, H);
    Plan(Selection, A.Turn); // refused as turn() and plan() refuse it
    TPoint3DArray Points;
    try {
        Points = TurnedOutline(Selection, A.Turn);
    } catch (const EError& E) {
        throw FPlanError(KeepReasons::Plan(E));
    }
    py::array_t<double> Out({py::ssize_t(Points.size()), py::ssize_t(2)});
    auto V = Out.mutable_unchecked<2>();
    for (std::size_t I = 0; I < Points.size(); ++I) {
        V(py::ssize_t(I), 0) = double(Points[I].X);
        V(py::ssize_t(I), 1) = double(Points[I].Y);
    }
    return Out;
}

// rot3d-render's default: a quarter of the machine's physical memory.
std::int64_t DefaultMemoryLimit()
{
    const long Pages = ::sysconf(_SC_PHYS_PAGES), PageSize = ::sysconf(_SC_PAGESIZE);
    if (Pages <= 0 || PageSize <= 0 || Pages > std::numeric_limits<std::int64_t>::max() / PageSize)
        return MaxPixelBytes;
    return std::int64_t(Pages) * PageSize / 4;
}

#include "Docstrings.inc"

} // namespace

PYBIND11_MODULE(_rot3d, m)
{
    py::options Options;
    Options.disable_function_signatures(); // each docstring opens with its own, as NumPy's do

    SetPixelByteLimit(DefaultMemoryLimit());
    MainThread = py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();

    m.doc() = "The renderer of rot3d on NumPy arrays (see the package rot3d).";
    m.attr("__version__") = ROT3D_VERSION;
    auto& Error = py::register_exception<FError>(m, "Error", PyExc_Exception);
    Error.attr("__doc__") = "The renderer's own refusals, each with rot3d-render's one-line reason.";
    py::register_exception<FPlanError>(m, "PlanError", Error.ptr()).attr("__doc__") =
        "The turned selection's box lies beyond 32-bit coordinates or covers no pixel.";
    py::register_exception<FMemoryLimitError>(m, "MemoryLimitError", Error.ptr()).attr("__doc__") =
        "The box, or the copy of a picture that has to be taken in, is more than a quarter of the machine's "
        "memory.";
    py::register_exception<FRenderError>(m, "RenderError", Error.ptr()).attr("__doc__") =
        "Any other failure of the renderer.";

    using namespace py::literals;
    m.def("_turn", &Turn, TurnDoc, "picture"_a, "rect"_a = py::none(), "angles"_a = py::make_tuple(0, 0, 0),
          py::kw_only(), "perspective"_a = false, "view_depth"_a = -500, "interpolation"_a = "bilinear",
          "smooth_edges"_a = false, "bgr"_a = false, "threads"_a = 0);
    m.def("_plan", &PlanBox, "shape"_a, "rect"_a = py::none(), "angles"_a = py::make_tuple(0, 0, 0), py::kw_only(),
          "perspective"_a = false, "view_depth"_a = -500, "interpolation"_a = "bilinear", "smooth_edges"_a = false,
          "bgr"_a = false, "threads"_a = 0);
    m.def("_outline", &Outline, OutlineDoc, "shape"_a, "rect"_a = py::none(), "angles"_a = py::make_tuple(0, 0, 0),
          py::kw_only(), "perspective"_a = false, "view_depth"_a = -500, "interpolation"_a = "bilinear",
          "smooth_edges"_a = false, "bgr"_a = false, "threads"_a = 0);
    m.def(
        "kernel",
        [] {
            try {
                return std::string(RenderKernelInUse());
            } catch (const EError& E) {
                throw FRenderError(E.what());
            }
        },
        KernelDoc);
}
