#pragma once
// What the window draws into its back buffers, without a widget: the plain
// picture, the rubber band, the selection, the turned outline with its
// bounds, and the right view's rendering; also how a large picture is fitted
// to the left view and how a selection on that view maps back onto the
// picture. The window's handlers call these, and so do the tests' own
// expectations, so a test holds the screen to the same canvas calls in the
// same order rather than to a copy of them.
//
// Each function leaves the canvas's brush as the handler it serves leaves it:
// the brush of one event carries over to the next.
#include "iRotate/iRotate.h"
#include "pixels/Graphics.h"
#include "pixels/Types.h"

#include <QImage>
#include <QRegion>

#include <cstdint>
#include <future>
#include <list>
#include <memory>
#include <vector>

class QPainter;

// A new bitmap: width, then height, then the 24-bit format; it starts white.
void CreateBitmap24(std::unique_ptr<TBitmap>& Bitmap, int Width, int Height);
// Fills the whole bitmap with Color and Style, then puts the brush back.
void FillBitmap(TBitmap& Bitmap, TColor Color, TBrushStyle Style);

// The left view's start of every drawing: white, then Source at the top-left.
void DrawPicture(TBitmap& Buffer, TBitmap& Source);
// The picture with the hatched rubber band from Start to End; the black
// diagonal hatch stays on the brush.
void DrawRubberBand(TBitmap& Buffer, TBitmap& Source, TPoint Start, TPoint End);
// The picture with Selection drawn with the pen and the brush as they stand.
void DrawSelection(TBitmap& Buffer, TBitmap& Source, const TRect& Selection);
// The picture with the turned selection's outline in the pen and the frame of
// its bounds in the brush, made blue (its style is kept). Returns the bounds.
// An error leaves the buffer with what was drawn before it. In perspective
// nothing raises: the outline and bounds are those of PlanRenderQuietly's
// plan, and when it has none only the picture is drawn (empty bounds).
TRect DrawTurnedSelection(TBitmap& Buffer, TBitmap& Source, const TRect& Selection, const TTurn& Turn);
// Where DrawTurnedSelection's drawing on a Width x Height buffer may differ
// from DrawPicture's, given the bounds it returned for Selection and Turn:
// along the edges of the outline it draws (TurnedOutline's points rounded as
// drawn, in perspective those of the quiet plan's turn) and of the frame of
// Bounds, each widened by two pixels; so a redraw that moves the outline
// changes the view only there and where the outline was before. The whole
// buffer when the outline cannot be traced. Raises nothing.
QRegion TurnedSelectionArea(const TRect& Selection, const TTurn& Turn, const TRect& Bounds, int Width, int Height);
// DrawTurnedSelection on a buffer that holds DrawPicture's drawing of Source
// but within Changed (as the last such drawing's TurnedSelectionArea leaves
// it): the same pixels and brush, the picture drawn afresh only within
// Changed. The whole picture when either bitmap is not 24-bit.
TRect RedrawTurnedSelection(TBitmap& Buffer, TBitmap& Source, const QRegion& Changed, const TRect& Selection,
                            const TTurn& Turn);
// The right view: the top-left ViewW x ViewH of the turned selection's
// rendering, white where it does not reach. In perspective nothing raises:
// the quiet plan's rendering, or a white view when it has none.
void DrawTurnedView(TBitmap& Buffer, TBitmap& Source, const TRect& Selection, const TTurn& Turn, int ViewW,
                    int ViewH);

// A view's paint: the top-left Width x Height of Buffer onto Painter at
// (0, 0), a plain copy of its pixels, drawn where the buffer lies (no copy of
// the buffer is made first).
void PaintBuffer(QPainter& Painter, int Width, int Height, const TBitmap& Buffer);

// ------------------------------------------------------------ fitting

// The largest picture the left view shows 1:1 on either side.
constexpr int ViewSide = 250;

// Picture as the left view shows it: unchanged when both sides are at most
// ViewSide, otherwise scaled down smoothly to fit ViewSide x ViewSide with its
// aspect kept (each side rounded to nearest, at least 1). Raises
// EOutOfResources when the copy cannot be held.
void FitPicture(const TBitmap& Picture, TBitmap& Fitted);
// The same for a view of MaxW x MaxH (each at least 1): unchanged when the
// picture fits, otherwise scaled by the smaller of MaxW / width and
// MaxH / height, so that FitPicture is FitPictureTo(ViewSide, ViewSide).
void FitPictureTo(const TBitmap& Picture, TBitmap& Fitted, int MaxW, int MaxH);
// A picture halved again and again (each pixel the rounded mean of a 2 x 2
// block, a last odd column or row paired with itself), kept so that copies
// of several sizes start from the halving nearest above them.
class TPictureHalves {
public:
    // The smallest halving of Picture still at least twice Size on both
    // sides (Picture itself, in 24 bits, when none is).
    const QImage& Level(const TBitmap& Picture, TPoint Size);
    void Clear() { FLevels.clear(); }

private:
    std::vector<QImage> FLevels;
};

// Picture scaled smoothly to exactly Size (24-bit), as the fits scale it: to
// a smaller size, the halving Level gives for Size box-filtered to Size (each
// pixel the mean of the area it covers, weighed in 256ths); to a larger one,
// as Qt scales smoothly. Raises EOutOfResources when the copy cannot be held.
void ScalePicture(const TBitmap& Picture, TBitmap& Scaled, TPoint Size);
// The same, keeping the halvings in Halves for the next size (Halves must
// belong to Picture).
void ScalePicture(const TBitmap& Picture, TPictureHalves& Halves, TBitmap& Scaled, TPoint Size);

// The selection on the fitted copy (Fitted pixels) as picture pixels: each
// coordinate c on a side of Fitted length f and picture length p becomes
// floor(c * p / f + 1/2), computed exactly. Corners keep their order, 0 stays
// 0 and f becomes p, so the whole fitted copy maps to the whole picture; 1:1
// when the sizes agree. ERangeError when a result leaves 32 bits.
TRect PictureRect(const TRect& Selection, TPoint Fitted, TPoint Picture);
// A view depth on the fitted copy (Fitted pixels) in picture pixels, so that
// the perspective of the picture at full size is the view's scaled up: scaled
// as the longer side of Fitted maps onto the picture's (the width when they
// are square) and rounded as PictureRect rounds, a whole number of pixels
// that rot3d-render's command line carries exactly. Unchanged when the sizes
// agree; a depth below 0 stays below 0. ERangeError as PictureRect.
std::int32_t PictureDepth(std::int32_t Depth, TPoint Fitted, TPoint Picture);

// The depth a copy of the picture (Copy pixels) renders at to show what
// saving renders at the picture's full size: PictureDepth's depth scaled to
// the copy along the same side, and not rounded. Rounded to the copy's
// pixels, a small depth lost its effect on a much smaller copy (-5 on the
// picture became -1 on a copy of 5 %, an eye four times as close). The
// picture's own depth when Copy is the picture. ERangeError as PictureDepth.
long double CopyDepth(std::int32_t Depth, TPoint Fitted, TPoint Picture, TPoint Copy);

// ------------------------------------------------------------ the grown right view

// Copies of one picture scaled to the sizes the right view has needed, kept
// (up to a budget of bytes) so that a slider step renders from a copy it
// already has. Reset when the picture changes.
class TScaledPictures {
public:
    // Picture scaled to Size: Picture itself at its own size, Fitted when
    // that is its size, otherwise a kept copy (made on first use, or taken
    // from Prepare's worker, waiting for it when it is not done).
    const TBitmap& At(const TBitmap& Picture, const TBitmap& Fitted, TPoint Size);
    // Starts making the copy of Size (no larger than Picture) on a worker
    // thread, unless it is kept or on its way, so that a later At of that
    // size finds it made: the same bytes At would make. A copy that cannot be
    // started is left for At. Picture and Fitted as At takes them.
    void Prepare(const TBitmap& Picture, const TBitmap& Fitted, TPoint Size);
    // Waits for the copies on their way, then drops every copy.
    void Clear()
    {
        FPending.clear();
        FKept.clear();
        FHalves.Clear();
    }
    // After Clear: the halvings of the picture, made beforehand (on a worker
    // while the picture is read), so that no slider step makes them.
    void TakeHalves(TPictureHalves&& Halves) { FHalves = std::move(Halves); }

private:
    TPictureHalves FHalves;
    struct TKept {
        TPoint Size;
        TBitmap Bitmap;
    };
    struct TPending {
        TPoint Size;
        std::future<QImage> Image;  // a null image when it could not be made
    };
    // The most bytes the kept copies take together (the newest is kept
    // whatever its size).
    static constexpr std::int64_t KeptBytes = std::int64_t(128) << 20;
    void Keep(std::list<TKept>& Made);
    std::list<TKept> FKept;  // the most recently used first
    // The oldest first; destroyed before FKept and FHalves, each waiting for
    // its worker.
    std::list<TPending> FPending;
};

// How the grown right view shows the turned selection: the picture scaled to
// Size (Scale of its full size, at most 1), the selection and turn on that
// copy, and their plan, whose box fits the view.
struct TFittedView {
    bool Planned = false;  // false: nothing to show (a white view)
    long double Scale = 1;
    TPoint Size;
    TRenderPlan Plan;
    // Scale is FittedScale(Start, Step): the next larger scale a step may
    // need is Step - 1 (when at least 0), the next smaller Step + 1.
    long double Start = 1;
    int Step = 0;
};

// The steps between the scales of the grown right view: 2^(1/16) apart.
constexpr int FittedSteps = 16;
// Start * 2^(-Step / FittedSteps).
long double FittedScale(long double Start, int Step);
// The size of the picture's copy at that scale: PictureSize itself at 1,
// otherwise each side scaled and rounded to nearest (at least 1).
TPoint FittedCopySize(TPoint PictureSize, long double Start, int Step);

// The scale at which the whole turned selection fits a ViewW x ViewH view:
// the largest of Start, Start * 2^(-1/16), Start * 2^(-2/16), ... whose box
// fits, where Start is 1 or the scale that fits the unturned selection into
// the view, whichever is smaller. Selection is on Fitted (the left view's
// copy, FittedSize) and Picture on the picture's full size (PictureSize); the
// depth of a perspective Turn is in Fitted pixels and is scaled with the
// copy, as saving scales it. A copy of the fitted size uses Selection
// itself, so that the right view turns exactly what the left one outlines.
TFittedView PlanFittedView(const TRect& Selection, const TRect& Picture, TPoint FittedSize, TPoint PictureSize,
                           const TTurn& Turn, int ViewW, int ViewH);

// Draws that plan into Buffer (ViewW x ViewH): the rendering at the top-left,
// white elsewhere; a white view when nothing is planned. Threads renders as
// RenderPlanned does.
void DrawFittedView(TBitmap& Buffer, const TFittedView& View, const TBitmap& Scaled, int ViewW, int ViewH,
                    int Threads = 0);
