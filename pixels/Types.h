#pragma once
// Plain integer point and rectangle shared by the geometry and the window.
// Screen convention: X grows to the right, Y grows downwards, in pixels.
#include <cstdint>
#include <vector>

struct TPoint {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

// A rectangle is kept exactly as given: Left > Right or Top > Bottom is allowed
// (a selection dragged leftwards or upwards), and nothing here reorders it.
struct TRect {
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Right = 0;
    std::int32_t Bottom = 0;
    friend bool operator==(const TRect&, const TRect&) = default;
};

constexpr TPoint Point(std::int32_t X, std::int32_t Y) { return TPoint{X, Y}; }
constexpr TRect Rect(std::int32_t Left, std::int32_t Top, std::int32_t Right, std::int32_t Bottom)
{
    return TRect{Left, Top, Right, Bottom};
}

// Zero-based dynamic array of integer points; drawing calls take it with the
// index of its last element.
using TPointArray = std::vector<TPoint>;
