// The renderer: every output pixel is traced back through the rotation onto
// the source picture and sampled there bilinearly.
//
// The bytes it produces are defined by one per-pixel evaluation in extended
// precision (TraceBack, Locate, BlendChannel below, in the order written).
// Rendering a whole box that way costs a division, three rotations and a
// dozen extended multiplications per pixel, so the fill runs a double
// precision copy of the same affine map and only falls back to the extended
// evaluation for the few pixels where the double result lies too close to a
// decision (a truncation, an outside test, a rounding of a channel) to be
// sure it decides the same way. See TFastMap for the error bound.
//
// The split: Plan (bounds, sizes, guards, plane, sines) -> map (TraceBack,
// TFastMap) -> sample (Locate, ExactPixel, FastPixel) -> fill (FillRows).
#include "iRotate/iRotate.h"
#include "iRotate/Rotation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The largest byte index a pixel row may be addressed with.
constexpr int MaxRowByte = TByteRow::MaxIndex;
// Pixels 0 .. MaxRowPixels - 1 of a row have all three bytes addressable.
constexpr int MaxRowPixels = (MaxRowByte + 1) / 3;

// The back rotation of one call: the plane of the turned selection, its centre,
// and the sine and cosine of each opposite angle, taken once per call. sinl and
// cosl are functions of their argument alone, so taking them once gives the
// values every per-pixel call would take.
struct TBackTrace {
    long double A = 0, B = 0, C = 0, D = 0;
    TPoint3D Center;
    long double SinX = 0, CosX = 1, SinY = 0, CosY = 1, SinZ = 0, CosZ = 1;
};

// Everything a fill needs, decided before Dst is touched.
struct TPlan {
    TRect Bounds;
    std::int32_t OutW = 0;
    std::int32_t OutH = 0;
    TBackTrace Trace;
};

// Bounds, sizes and guards. Returns false when a guard fails (Dst is then
// left alone); raises before anything is changed when the bounds or a size
// difference fail.
bool Plan(const TBitmap* Src, const TRect& Rect, const TBitmap* Dst, long double AngleX, long double AngleY,
          long double AngleZ, long double ViewZ, TPlan& Out)
{
    TBackTrace& T = Out.Trace;
    T.Center = RectCentroid(Rect);
    RotatedBounds(Rect, Out.Bounds, AngleX, AngleY, AngleZ, ViewZ);
    // The selection's own size no longer guards anything (a selection past the
    // picture renders white there), but it is still checked like every size.
    CheckedSub(Rect.Right, Rect.Left);
    CheckedSub(Rect.Bottom, Rect.Top);
    Out.OutW = CheckedSub(Out.Bounds.Right, Out.Bounds.Left);
    Out.OutH = CheckedSub(Out.Bounds.Bottom, Out.Bounds.Top);

    if (Src == nullptr || Src->PixelFormat() != pf24bit || Dst == nullptr)
        return false;

    // Three corners of the selection turned in the order of the outline; they
    // span the plane every output pixel is lifted onto.
    const TPoint3DArray Corners = RectCorners3D(Rect);
    TPoint3D P[3];
    for (int I = 0; I < 3; ++I) {
        P[I] = RotateX(Corners[static_cast<std::size_t>(I)], T.Center, AngleX);
        P[I] = RotateY(P[I], T.Center, AngleY);
        P[I] = RotateZ(P[I], T.Center, AngleZ);
    }
    PlaneFromPoints(P[0], P[1], P[2], T.A, T.B, T.C, T.D);
    SinCos(-AngleX, T.SinX, T.CosX);
    SinCos(-AngleY, T.SinY, T.CosY);
    SinCos(-AngleZ, T.SinZ, T.CosZ);
    return true;
}

// The screen point (X, Y) lifted onto the plane and turned back onto the
// picture: Z by -AngleZ, then Y by -AngleY, then X by -AngleX, with the bodies
// of RotateZ, RotateY and RotateX.
void TraceBack(const TBackTrace& T, long double X, long double Y, long double& U, long double& V)
{
    TPoint3D S = PointOnPlane(T.A, T.B, T.C, T.D, X, Y);
    S = RotateZSinCos(S, T.Center, T.SinZ, T.CosZ);
    S = RotateYSinCos(S, T.Center, T.SinY, T.CosY);
    S = RotateXSinCos(S, T.Center, T.SinX, T.CosX);
    U = S.X;
    V = S.Y;
}

// Where a traced point falls on a W x H picture. Outside, in this order: not
// finite (an edge-on plane), negative (truncation toward zero would fold
// -1 < u < 0 onto column 0 with a negative weight; -0 stays inside), beyond
// 32 bits, beyond the picture.
bool Locate(long double U, long double V, std::int32_t W, std::int32_t H, std::int32_t& IU, std::int32_t& IV,
            long double& FU, long double& FV)
{
    if (!std::isfinite(U) || !std::isfinite(V))
        return false;
    if (U < 0 || V < 0)
        return false;
    constexpr long double Max32 = std::numeric_limits<std::int32_t>::max();
    const long double TU = std::trunc(U);
    const long double TV = std::trunc(V);
    if (TU > Max32 || TV > Max32)
        return false;
    IU = static_cast<std::int32_t>(TU);
    IV = static_cast<std::int32_t>(TV);
    if (IU >= W || IV >= H)
        return false;
    FU = U - IU;
    FV = V - IV;
    return true;
}

// One source byte, checked as a row of bytes 0..32767 is checked.
std::uint8_t SourceByte(const std::uint8_t* Row, std::int64_t RowBytes, std::int32_t Index)
{
    if (Index < 0 || Index > MaxRowByte || Index >= RowBytes)
        throw ERangeError();
    return Row[Index];
}

// Output pixel (X, Y) evaluated as defined, in extended precision, with every
// index checked; its bytes go to Store(channel, value) in storage order, so a
// failed check leaves the channels before it stored.
template <class TStore>
void ExactPixel(const TBackTrace& T, const TBitmap& Src, std::int32_t X, std::int32_t Y, TStore&& Store)
{
    long double U, V;
    TraceBack(T, X, Y, U, V);
    const std::int32_t W = Src.Width();
    const std::int32_t H = Src.Height();
    std::int32_t IU = 0, IV = 0;
    long double FU = 0, FV = 0;
    if (!Locate(U, V, W, H, IU, IV, FU, FV)) {
        for (int Ch = 0; Ch < 3; ++Ch)
            Store(Ch, std::uint8_t(255));
        return;
    }
    const std::int64_t RowBytes = std::int64_t(W) * 3;
    const std::uint8_t* R0 = Src.ScanLine(IV);
    const std::uint8_t* R1 = IV == H - 1 ? R0 : Src.ScanLine(CheckedAdd(IV, 1));
    const bool LastColumn = IU == W - 1;
    for (int Ch = 0; Ch < 3; ++Ch) {
        const std::int32_t I0 = CheckedAdd(CheckedMul(3, IU), Ch);
        const std::int32_t I1 = LastColumn ? I0 : CheckedAdd(CheckedMul(3, CheckedAdd(IU, 1)), Ch);
        const long double C00 = SourceByte(R0, RowBytes, I0);
        const long double C01 = SourceByte(R1, RowBytes, I0);
        const long double C10 = SourceByte(R0, RowBytes, I1);
        const long double C11 = SourceByte(R1, RowBytes, I1);
        const long double Top = C00 * (1 - FU) + C10 * FU;
        const long double Bottom = C01 * (1 - FU) + C11 * FU;
        const std::int32_t Value = Round32(Top * (1 - FV) + Bottom * FV);
        if (Value < 0 || Value > 255)
            throw ERangeError();
        Store(Ch, static_cast<std::uint8_t>(Value));
    }
}

// The same map in double: u ~ U00 + UX*dx + UY*dy (and v likewise) for output
// pixel (dx, dy) of the box. The exact evaluation is, as real arithmetic, the
// affine function whose coefficients are derived here (the plane's depth is
// affine in x and y, the three rotations are linear); both it and this copy
// differ from that function by rounding errors only.
//
// Error bound. Let R bound the magnitude of every term that enters the exact
// evaluation: |x|, |y|, the centre, and the terms of the depth
// (|A x| + |B y| + |D|) / |C|. Sines and cosines are at most 1, so every
// intermediate of the three rotations stays below 4R, and each of its ~40
// extended operations adds at most 2^-64 * 4R, spread by at most a factor 2
// per rotation: the extended result is within 2^-55 R of the real one. The
// coefficients below are rounded to double (relative 2^-53) and the double
// evaluation adds three more roundings of terms below 4R: within 2^-48 R.
// Tol = 2^-40 R leaves a factor of more than 100 over both together.
//
// An outside test taken from the double value u_d stands whenever u_d is more
// than Tol from its border (u < 0, u >= W). A channel blend, whose slope in u
// and in v is at most 255, differs by at most 2 * 255 * Tol plus a few
// roundings of values below 256; a rounding of a channel that far from a half
// stands too.
struct TFastMap {
    bool Usable = false;
    double U00 = 0, UX = 0, UY = 0;
    double V00 = 0, VX = 0, VY = 0;
    double Tol = 0;        // on u, v and the fractions
    double ValueTol = 0;   // on a blended channel value
};

TFastMap MakeFastMap(const TPlan& P)
{
    const TBackTrace& T = P.Trace;
    TFastMap M;
    // Depth z = ZX*x + ZY*y + Z0 (0 when C is 0).
    long double ZX = 0, ZY = 0, Z0 = 0;
    const long double XMax = std::max(std::fabs(static_cast<long double>(P.Bounds.Left)),
                                      std::fabs(static_cast<long double>(P.Bounds.Right)));
    const long double YMax = std::max(std::fabs(static_cast<long double>(P.Bounds.Top)),
                                      std::fabs(static_cast<long double>(P.Bounds.Bottom)));
    long double ZMax = 0;
    if (T.C != 0) {
        ZX = -T.A / T.C;
        ZY = -T.B / T.C;
        Z0 = -T.D / T.C;
        ZMax = (std::fabs(T.A) * XMax + std::fabs(T.B) * YMax + std::fabs(T.D)) / std::fabs(T.C);
    }
    const long double R = XMax + YMax + std::fabs(T.Center.X) + std::fabs(T.Center.Y) + ZMax;
    // u - cx = MUX (x - cx) + MUY (y - cy) + MUZ z, and v - cy likewise.
    const long double MUX = T.CosZ * T.CosY;
    const long double MUY = -T.SinZ * T.CosY;
    const long double MUZ = T.SinY;
    const long double MVX = T.SinZ * T.CosX + T.CosZ * T.SinY * T.SinX;
    const long double MVY = T.CosZ * T.CosX - T.SinZ * T.SinY * T.SinX;
    const long double MVZ = -T.CosY * T.SinX;
    const long double L = P.Bounds.Left;
    const long double Tp = P.Bounds.Top;
    const long double Cx = T.Center.X;
    const long double Cy = T.Center.Y;
    const long double Z00 = ZX * L + ZY * Tp + Z0;
    const long double U00 = Cx + MUX * (L - Cx) + MUY * (Tp - Cy) + MUZ * Z00;
    const long double V00 = Cy + MVX * (L - Cx) + MVY * (Tp - Cy) + MVZ * Z00;
    M.U00 = static_cast<double>(U00);
    M.V00 = static_cast<double>(V00);
    M.UX = static_cast<double>(MUX + MUZ * ZX);
    M.UY = static_cast<double>(MUY + MUZ * ZY);
    M.VX = static_cast<double>(MVX + MVZ * ZX);
    M.VY = static_cast<double>(MVY + MVZ * ZY);
    M.Tol = static_cast<double>(std::ldexp(R, -40));
    M.ValueTol = 512 * M.Tol + 1e-9;
    // Beyond a tolerance of 1/1024 pixel (coordinates near 2^30, or an almost
    // edge-on plane) the double copy decides too little to be worth it.
    M.Usable = std::isfinite(R) && M.Tol < 1.0 / 1024 && std::isfinite(M.U00) && std::isfinite(M.V00) &&
               std::isfinite(M.UX) && std::isfinite(M.UY) && std::isfinite(M.VX) && std::isfinite(M.VY);
    return M;
}

// A channel rounded to nearest (ties to even), or -1 when the value lies too
// close to a half for the double result to decide. Values here lie within a
// rounding error of 0..255.
inline int RoundChannel(double Value, double ValueTol)
{
    const int Whole = static_cast<int>(Value);
    const double Frac = Value - Whole;
    if (std::fabs(Frac - 0.5) <= ValueTol)
        return -1;
    return Frac > 0.5 ? Whole + 1 : Whole;
}

// The source as rows of bytes, for the fast path.
struct TSourceRows {
    std::vector<const std::uint8_t*> Rows;
    std::int32_t W = 0, H = 0;
};

// The four neighbours of a sample in cell (IU, IV): R0 and R1 point at column
// IU of the row and of the row below (the row itself on the last row); Next is
// the byte step to the column on the right (0 on the last column, which
// stands in for its missing neighbour).
struct TCell {
    const std::uint8_t* R0;
    const std::uint8_t* R1;
    int Next;
};

inline TCell CellAt(const TSourceRows& S, int IU, int IV)
{
    const std::size_t Row = static_cast<std::size_t>(IV);
    const std::uint8_t* R0 = S.Rows[Row] + 3 * IU;
    const std::uint8_t* R1 = (IV == S.H - 1 ? S.Rows[Row] : S.Rows[Row + 1]) + 3 * IU;
    return TCell{R0, R1, IU == S.W - 1 ? 0 : 3};
}

// The blend in double. Returns false, having written nothing, when a channel
// lies within ValueTol of a half.
inline bool BlendDouble(const TCell& C, double FU, double FV, double ValueTol, std::uint8_t* Out)
{
    int Value[3];
    for (int Ch = 0; Ch < 3; ++Ch) {
        const double Top = C.R0[Ch] * (1 - FU) + C.R0[C.Next + Ch] * FU;
        const double Bottom = C.R1[Ch] * (1 - FU) + C.R1[C.Next + Ch] * FU;
        Value[Ch] = RoundChannel(Top * (1 - FV) + Bottom * FV, ValueTol);
        if (Value[Ch] < 0)
            return false;
    }
    Out[0] = static_cast<std::uint8_t>(Value[0]);
    Out[1] = static_cast<std::uint8_t>(Value[1]);
    Out[2] = static_cast<std::uint8_t>(Value[2]);
    return true;
}

// Where the double map puts a sample. fpInside sets its cell (IU, IV), which
// then surely satisfies 0 <= U < W and 0 <= V < H and has all its bytes
// addressable; fpUndecided means the exact position has to decide.
enum TFastPlace { fpWhite, fpUndecided, fpInside };

inline TFastPlace PlaceFast(const TFastMap& M, const TSourceRows& S, double U, double V, int& IU, int& IV)
{
    const double Tol = M.Tol;
    if (U < -Tol || V < -Tol || U >= S.W + Tol || V >= S.H + Tol)
        return fpWhite;
    if (U < Tol || V < Tol || U >= S.W - Tol || V >= S.H - Tol)
        return fpUndecided;
    IU = static_cast<int>(U);
    IV = static_cast<int>(V);
    return IU >= MaxRowPixels - 1 ? fpUndecided : fpInside;
}

#if defined(__SSE2__)
// The usual blend: all three channels at once in single precision. Its value
// is within FloatSlack of the double blend's (bytes and their differences are exact in float; every
// product and sum below 510 rounds by at most 2^-24 of it, the fractions by
// 2^-25: about 2.2e-4 in all), so a channel rounds the same unless it lies
// within ValueTol + FloatSlack of a half; such a pixel goes to BlendDouble.
constexpr float FloatSlack = 5e-4f;

inline __m128 LoadPixel(const std::uint8_t* P)
{
    const __m128i Zero = _mm_setzero_si128();
    __m128i I = _mm_cvtsi32_si128(int(P[0] | (unsigned(P[1]) << 8) | (unsigned(P[2]) << 16)));
    I = _mm_unpacklo_epi16(_mm_unpacklo_epi8(I, Zero), Zero);
    return _mm_cvtepi32_ps(I);
}

inline bool BlendFloat(const TCell& Cell, double DU, double DV, double ValueTol, std::uint8_t* Out)
{
    const __m128 FU = _mm_set1_ps(static_cast<float>(DU));
    const __m128 FV = _mm_set1_ps(static_cast<float>(DV));
    const __m128 C00 = LoadPixel(Cell.R0), C10 = LoadPixel(Cell.R0 + Cell.Next);
    const __m128 C01 = LoadPixel(Cell.R1), C11 = LoadPixel(Cell.R1 + Cell.Next);
    const __m128 Top = _mm_add_ps(C00, _mm_mul_ps(FU, _mm_sub_ps(C10, C00)));
    const __m128 Bottom = _mm_add_ps(C01, _mm_mul_ps(FU, _mm_sub_ps(C11, C01)));
    const __m128 Value = _mm_add_ps(Top, _mm_mul_ps(FV, _mm_sub_ps(Bottom, Top)));
    // Rounded half up by truncation; a value near a half (where half up and
    // half to even could differ, or the exact value could lie on the other
    // side) is left to the double blend.
    const __m128 Half = _mm_add_ps(Value, _mm_set1_ps(0.5f));
    const __m128i Whole = _mm_cvttps_epi32(Half);
    const __m128 Frac = _mm_sub_ps(Half, _mm_cvtepi32_ps(Whole));
    const __m128 Near = _mm_set1_ps(static_cast<float>(ValueTol) + FloatSlack);
    const __m128 Unsure =
        _mm_or_ps(_mm_cmplt_ps(Frac, Near), _mm_cmpgt_ps(Frac, _mm_sub_ps(_mm_set1_ps(1.0f), Near)));
    if ((_mm_movemask_ps(Unsure) & 7) != 0)
        return false;
    const __m128i Bytes = _mm_packus_epi16(_mm_packs_epi32(Whole, Whole), Whole);
    const int Packed = _mm_cvtsi128_si32(Bytes);
    Out[0] = static_cast<std::uint8_t>(Packed);
    Out[1] = static_cast<std::uint8_t>(Packed >> 8);
    Out[2] = static_cast<std::uint8_t>(Packed >> 16);
    return true;
}
#else
inline bool BlendFloat(const TCell&, double, double, double, std::uint8_t*) { return false; }
#endif

// One output pixel from the double map. Returns false, having written
// nothing, when the double result cannot decide it (or the sample would read
// past the addressable bytes of a row): the caller evaluates it exactly.
//
// Only the outside tests need the exact position: the blend itself is
// continuous across cell borders (a sample on a border gives the border
// pixel's bytes from either side, and the last column and row repeat
// themselves), and moves by at most 255 per pixel of u or v in each channel.
// So a double position in another cell than the exact one still gives a value
// within ValueTol of the exact blend.
inline bool FastPixel(const TFastMap& M, const TSourceRows& S, double U, double V, std::uint8_t* Out)
{
    int IU = 0, IV = 0;
    switch (PlaceFast(M, S, U, V, IU, IV)) {
    case fpWhite:
        Out[0] = Out[1] = Out[2] = 255;
        return true;
    case fpUndecided:
        return false;
    case fpInside:
        break;
    }
    const TCell Cell = CellAt(S, IU, IV);
    const double FU = U - IU, FV = V - IV;
    return BlendFloat(Cell, FU, FV, M.ValueTol, Out) || BlendDouble(Cell, FU, FV, M.ValueTol, Out);
}

// A pixel whose position the double map cannot decide (on or near the
// picture's edge, as every pixel of the first row and column is at angle 0):
// the position traced exactly, the blend in double from the exact fractions,
// which differs from the extended blend by a few roundings only. Returns
// false, having written nothing, when a channel lies near a half or the
// sample would read past a row's addressable bytes.
bool TracedPixel(const TBackTrace& T, const TSourceRows& S, std::int32_t X, std::int32_t Y, std::uint8_t* Out)
{
    long double U, V;
    TraceBack(T, X, Y, U, V);
    std::int32_t IU = 0, IV = 0;
    long double FU = 0, FV = 0;
    if (!Locate(U, V, S.W, S.H, IU, IV, FU, FV)) {
        Out[0] = Out[1] = Out[2] = 255;
        return true;
    }
    if (IU >= MaxRowPixels - 1)
        return false;
    return BlendDouble(CellAt(S, IU, IV), static_cast<double>(FU), static_cast<double>(FV), 1e-9, Out);
}

// Renders output rows 0 .. Rows - 1, columns 0 .. Cols - 1 of the box into Dst
// (at least that large, 24-bit), in row order, as the exact evaluation would:
// the first failed check raises at its pixel with the bytes before it written.
void FillRows(const TPlan& P, const TBitmap& Src, TBitmap& Dst, std::int32_t Rows, std::int32_t Cols)
{
    if (Rows <= 0 || Cols <= 0)
        return;
    const TFastMap M = MakeFastMap(P);
    // When Src is Dst the samples read what the fill has just written, in
    // exactly the order the pixels are visited; only the exact path follows it.
    const bool Fast = M.Usable && &Src != &Dst;
    TSourceRows S;
    if (Fast) {
        S.W = Src.Width();
        S.H = Src.Height();
        S.Rows.resize(static_cast<std::size_t>(std::max(S.H, 0)));
        for (std::int32_t I = 0; I < S.H; ++I)
            S.Rows[static_cast<std::size_t>(I)] = Src.ScanLine(I);
    }
    // Only the first MaxRowPixels pixels of a row are addressable; the next one
    // raises, from the exact path, with its first bytes written.
    const std::int32_t FastCols = std::min(Cols, MaxRowPixels);
    for (std::int32_t DY = 0; DY < Rows; ++DY) {
        const std::int32_t Y = P.Bounds.Top + DY;
        TByteRow Row = Dst.ScanLine(DY);
        auto Exact = [&](std::int32_t DX) {
            ExactPixel(P.Trace, Src, P.Bounds.Left + DX, Y, [&](int Ch, std::uint8_t Value) {
                Row[CheckedAdd(CheckedMul(3, DX), Ch)] = Value;
            });
        };
        std::int32_t DX = 0;
        if (Fast) {
            std::uint8_t* Out = Row.data();
            const double BaseU = M.U00 + M.UY * DY;
            const double BaseV = M.V00 + M.VY * DY;
            for (; DX < FastCols; ++DX) {
                const double U = BaseU + M.UX * DX;
                const double V = BaseV + M.VX * DX;
                if (!FastPixel(M, S, U, V, Out + 3 * DX) &&
                    !TracedPixel(P.Trace, S, P.Bounds.Left + DX, Y, Out + 3 * DX))
                    Exact(DX);
            }
        }
        for (; DX < Cols; ++DX)
            Exact(DX);
    }
}

void Resize(TBitmap& Dst, std::int32_t W, std::int32_t H)
{
    Dst.SetWidth(W);
    Dst.SetHeight(H);
}

} // namespace

void RotateBitmap(const TBitmap* Src, const TRect& Rect, TBitmap* Dst, long double AngleX, long double AngleY,
                  long double AngleZ, long double ViewZ)
{
    TPlan P;
    if (!Plan(Src, Rect, Dst, AngleX, AngleY, AngleZ, ViewZ, P))
        return;
    Resize(*Dst, P.OutW, P.OutH);
    Dst->SetPixelFormat(pf24bit);
    FillRows(P, *Src, *Dst, P.OutH, P.OutW);
}

void RotateBitmapDeg(const TBitmap* Src, const TRect& Rect, TBitmap* Dst, long double AngleX, long double AngleY,
                     long double AngleZ, long double ViewZ)
{
    RotateBitmap(Src, Rect, Dst, AngleX * DegToRad, AngleY * DegToRad, AngleZ * DegToRad, ViewZ);
}

void RotateBitmapViewDeg(const TBitmap* Src, const TRect& Rect, TBitmap* Dst, long double AngleX,
                         long double AngleY, long double AngleZ, long double ViewZ, int ViewW, int ViewH)
{
    if (ViewW < 0 || ViewH < 0)
        throw ERangeError();
    TPlan P;
    if (!Plan(Src, Rect, Dst, AngleX * DegToRad, AngleY * DegToRad, AngleZ * DegToRad, ViewZ, P)) {
        if (Dst != nullptr)
            Resize(*Dst, ViewW, ViewH);
        return;
    }

    // A source wider than a row's addressable bytes can fail a read anywhere
    // in the box, and a source that is Dst changes with every size: render
    // those in full, then cut.
    if (Src == Dst || Src->Width() > MaxRowPixels) {
        Resize(*Dst, P.OutW, P.OutH);
        Dst->SetPixelFormat(pf24bit);
        try {
            FillRows(P, *Src, *Dst, P.OutH, P.OutW);
        } catch (...) {
            Resize(*Dst, ViewW, ViewH);
            throw;
        }
        Resize(*Dst, ViewW, ViewH);
        return;
    }

    // Otherwise the only check that can fail in the whole box is the byte
    // index of output pixel MaxRowPixels of row 0. The view keeps what the box
    // holds at its top-left: sizing Dst to the smaller of the two keeps the
    // same old pixels there, and new ones take the same brush colour.
    const std::int32_t Cols = std::min(P.OutW, ViewW);
    const std::int32_t Rows = std::min(P.OutH, ViewH);
    const bool RowTooWide = P.OutW > MaxRowPixels && P.OutH > 0;
    // Raised at a pixel the view does not hold: the view keeps what was
    // rendered before it, row 0 only.
    const bool FailsOutsideView = RowTooWide && !(Cols > MaxRowPixels && Rows > 0);
    Resize(*Dst, Cols, Rows);
    Dst->SetPixelFormat(pf24bit);
    try {
        FillRows(P, *Src, *Dst, FailsOutsideView ? std::min(Rows, 1) : Rows, Cols);
    } catch (...) {
        Resize(*Dst, ViewW, ViewH);
        throw;
    }
    Resize(*Dst, ViewW, ViewH);
    if (FailsOutsideView)
        throw ERangeError();
}
