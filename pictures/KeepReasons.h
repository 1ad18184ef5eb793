#pragma once
// Why a turned selection cannot be kept, one line each, worded in this one
// place for rot3d-render and the window: the same request fails with the same
// reason in both. Each reason names what was asked for in the user's terms
// and ends with the text of the error the library raised.
#include "pixels/Errors.h"
#include "pixels/Types.h"

#include <cstdint>
#include <string>

namespace KeepReasons {

// The selection's own width or height does not fit in 32 bits.
std::string SelectionSpan(const TRect& Selection, const EError& E);
// The turn cannot be planned: its box is wider or taller than 32 bits hold
// (EIntOverflow), or its edges lie beyond 32-bit coordinates (any other).
std::string Plan(const EError& E);
// The box covers no pixel.
std::string NothingToRender(const TRect& Bounds, std::int64_t W, std::int64_t H);
// The picture cannot be held in memory as the renderer takes it (24 bits a
// pixel), beside what the caller holds.
std::string PictureTooLarge(std::int64_t W, std::int64_t H, const EError& E);
// The whole box, or a view of W x H of it, cannot be held in memory.
std::string BoxTooLarge(std::int64_t W, std::int64_t H, const EError& E);
std::string ViewTooLarge(std::int64_t W, std::int64_t H, const EError& E);
// The renderer left its result alone without an error.
std::string Declined(const TRect& Selection, std::int64_t PictureW, std::int64_t PictureH);
// Any other error of the renderer.
std::string RenderFailed(const EError& E);

} // namespace KeepReasons
