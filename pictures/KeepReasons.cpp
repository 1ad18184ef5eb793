// The reasons a turned selection cannot be kept, shared by rot3d-render and
// the window.
#include "pictures/KeepReasons.h"

namespace KeepReasons {

namespace {

// Sides come in as 64 bits, so a width past 2147483647 prints exactly instead of wrapping.
std::string Size(std::int64_t W, std::int64_t H) { return std::to_string(W) + " x " + std::to_string(H); }

// Edges go left, top, right, bottom with no spaces, so 10,20,110,70 has its right edge at 110;
// that is not a width.
std::string RectText(const TRect& R)
{
    return std::to_string(R.Left) + "," + std::to_string(R.Top) + "," + std::to_string(R.Right) + "," +
           std::to_string(R.Bottom);
}

// Sits between a size and the error's text, hence the space it begins with and the colon and space
// it ends with.
constexpr const char* MemoryLimit = " pixels is more than this program will hold in memory: ";

} // namespace

std::string SelectionSpan(const TRect& Selection, const EError& E)
{
    return "the selection " + RectText(Selection) + " spans more than 2147483647 pixels: " + E.what();
}

std::string Plan(const EError& E)
{
    // The cast looks at the error's dynamic type, so E must be the caught object itself: a copy
    // sliced to EError would get the coordinates wording below.
    if (dynamic_cast<const EIntOverflow*>(&E))
        return "the turned selection's box spans more than 2147483647 pixels: " + std::string(E.what());
    return "the turned selection reaches beyond 32-bit pixel coordinates: " + std::string(E.what());
}

// W and H are printed as given, not worked out from Bounds; the caller keeps the two in agreement.
std::string NothingToRender(const TRect& Bounds, std::int64_t W, std::int64_t H)
{
    return "the turned selection's box " + RectText(Bounds) + " is " + Size(W, H) +
           " pixels: there is nothing to render";
}

std::string PictureTooLarge(std::int64_t W, std::int64_t H, const EError& E)
{
    return "the picture of " + Size(W, H) + MemoryLimit + E.what();
}

std::string BoxTooLarge(std::int64_t W, std::int64_t H, const EError& E)
{
    return "the turned selection's box of " + Size(W, H) + MemoryLimit + E.what();
}

std::string ViewTooLarge(std::int64_t W, std::int64_t H, const EError& E)
{
    return "the view of " + Size(W, H) + MemoryLimit + E.what();
}

// Takes no error, since the renderer raised none whose text could end the line.
std::string Declined(const TRect& Selection, std::int64_t PictureW, std::int64_t PictureH)
{
    return "the renderer declined the selection " + RectText(Selection) + " on a picture of " +
           Size(PictureW, PictureH) + " and rendered nothing";
}

std::string RenderFailed(const EError& E)
{
    return "the renderer failed on this selection and these angles: " + std::string(E.what());
}

} // namespace KeepReasons
