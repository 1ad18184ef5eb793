#pragma once
// Bitmaps held side by side, byte for byte: what the tests, the benchmark and
// the fuzzer compare the renderer's output with. Nothing here renders.
//
// A test of the renderer typically reads:
//
//   TBitmap Src, Dst, Want;
//   MakeBitmap(Src, 20, 10, 1);                       // seeded noise, 24-bit
//   EXPECT_EQ(Outcome([&] { RotateBitmapDeg(&Src, R, &Dst, 0, 0, 30, 0); }), "ok");
//   LiteralRotateBitmapDeg(&Src, R, &Want, 0, 0, 30, 0);
//   EXPECT_EQ(Difference(Dst, Want), "");             // else where they first differ
#include "pixels/Graphics.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Bytes a pixel takes in a bitmap of format F.
int BytesPerPixel(TPixelFormat F);

// Everything a bitmap shows: size, format and the bytes of every row (no
// padding), so that a bitmap can be compared with what it was before a call.
struct TShot {
    int W = 0, H = 0;
    TPixelFormat Format = pfDevice;
    std::vector<std::uint8_t> Bytes;
    bool operator==(const TShot&) const = default;
};

TShot Shot(const TBitmap& B);

// "" when both show the same, else the first difference: the sizes and
// formats, or the row and byte where the bytes part.
std::string Difference(const TShot& A, const TShot& B);
std::string Difference(const TBitmap& A, const TBitmap& B);
bool SameBytes(const TBitmap& A, const TBitmap& B);

// "ok" when Call returns, else the text of the program's error it raised
// ("Range check error"); any other exception passes through.
std::string Outcome(const std::function<void()>& Call);

// B made a 24-bit W x H bitmap of noise seeded by Seed, with brush colour
// Brush (the colour a later enlargement fills with). The same seed gives the
// same bytes on every machine.
void MakeBitmap(TBitmap& B, int W, int H, std::uint32_t Seed, TColor Brush = clWhite);
