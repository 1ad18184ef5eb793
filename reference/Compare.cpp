// Snapshots, differences and seeded pictures for the comparisons with the
// literal renderer; plain byte work, independent of the renderer.
#include "reference/Compare.h"

#include "pixels/Errors.h"

#include <cstddef>
#include <random>
#include <sstream>

// Copies bitmaps into packed byte shots and compares those, so a picture can be held against
// another or against its own earlier state. The bitmap overloads take two shots and pass them on;
// size and format are settled before any byte is looked at. Formats other than pf8bit and pf24bit
// count as four bytes a pixel.
int BytesPerPixel(TPixelFormat F) { return F == pf8bit ? 1 : F == pf24bit ? 3 : 4; }

TShot Shot(const TBitmap& B)
{
    TShot S{B.Width(), B.Height(), B.PixelFormat(), {}};
    const std::size_t Row = std::size_t(B.Width()) * std::size_t(BytesPerPixel(B.PixelFormat()));
    // A row whose ScanLine is null adds nothing, so Bytes can be shorter than the size suggests;
    // Difference ends with a length check for that.
    for (int Y = 0; Y < B.Height(); ++Y)
        if (const std::uint8_t* P = B.ScanLine(Y))
            S.Bytes.insert(S.Bytes.end(), P, P + Row);
    return S;
}

std::string Difference(const TShot& A, const TShot& B)
{
    std::ostringstream Os;
    if (A.W != B.W || A.H != B.H || A.Format != B.Format) {
        Os << "size " << A.W << "x" << A.H << " (format " << A.Format << ") vs " << B.W << "x" << B.H << " (format "
           << B.Format << ")";
        return Os.str();
    }
    for (std::size_t I = 0; I < A.Bytes.size() && I < B.Bytes.size(); ++I)
        if (A.Bytes[I] != B.Bytes[I]) {
            // Row cannot be 0 here, as a zero width leaves Bytes empty. With W = 2 in 24-bit, Row
            // is 6 and I = 8 reads as row 1 byte 2.
            const std::size_t Row = std::size_t(A.W) * std::size_t(BytesPerPixel(A.Format));
            Os << "row " << I / Row << " byte " << I % Row << ": " << int(A.Bytes[I]) << " vs " << int(B.Bytes[I]);
            return Os.str();
        }
    if (A.Bytes.size() != B.Bytes.size()) {
        Os << A.Bytes.size() << " bytes vs " << B.Bytes.size();
        return Os.str();
    }
    return "";
}

std::string Difference(const TBitmap& A, const TBitmap& B) { return Difference(Shot(A), Shot(B)); }

bool SameBytes(const TBitmap& A, const TBitmap& B) { return Shot(A) == Shot(B); }

std::string Outcome(const std::function<void()>& Call)
{
    try {
        Call();
        return "ok";
    } catch (const EError& E) {
        return E.what();
    }
}

void MakeBitmap(TBitmap& B, int W, int H, std::uint32_t Seed, TColor Brush)
{
    B.Canvas().Brush.Color = Brush;
    B.SetPixelFormat(pf24bit);
    B.SetSize(W, H);
    // One draw per byte, row by row, keeping the low eight bits; another order would change the
    // seeded pictures.
    std::mt19937 Rng(Seed);
    for (int Y = 0; Y < H; ++Y) {
        TByteRow R = B.ScanLine(Y);
        for (int I = 0; I < 3 * W; ++I)
            R.data()[I] = static_cast<std::uint8_t>(Rng());
    }
}
