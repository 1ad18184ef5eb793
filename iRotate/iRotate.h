#pragma once
// Geometry of a rectangle turned in three dimensions, and the renderer that
// draws the turned picture.
//
// Conventions:
// - X grows to the right and Y downwards, in pixels of the source picture (the
//   same numbers as mouse coordinates over the left view); Z is depth, Z = 0 is
//   the screen plane.
// - Angles are radians unless the name ends in Deg (DrawRotatedRect takes
//   degrees too). A positive angle about Z turns +X towards +Y (clockwise on
//   screen); about X it turns +Y towards +Z; about Y it turns +Z towards +X.
// - A rectangle is turned about its own centre, first about X, then Y, then Z,
//   then projected orthographically onto the screen plane; with a TTurn (at
//   the end) it may be projected in perspective instead.
// - All arithmetic is long double (x87 extended) in a fixed order of
//   operations; the results, including every rendered byte, are exact
//   functions of that arithmetic. Extremes are taken over values narrowed to
//   double.
// - Failed checks raise the errors of pixels/Errors.h.
#include "pixels/Errors.h"
#include "pixels/Graphics.h"
#include "pixels/Types.h"

#include <cstdint>
#include <vector>

struct TPoint3D {
    long double X = 0;
    long double Y = 0;
    long double Z = 0;
    friend bool operator==(const TPoint3D&, const TPoint3D&) = default;
};

using TPoint3DArray = std::vector<TPoint3D>;
using TDoubleArray = std::vector<double>;

// pi/180 in extended precision.
constexpr long double DegToRad = 0.017453292519943295769L;

TPoint3D Point3D(long double X, long double Y, long double Z);
TPoint3D Point3D(long double X, long double Y);
TPoint3D AddPoint3D(const TPoint3D& A, const TPoint3D& B);
TPoint3D SubPoint3D(const TPoint3D& A, const TPoint3D& B);

// P turned about the axis through Center; each call takes its own sine and
// cosine of Angle.
TPoint3D RotateX(const TPoint3D& P, const TPoint3D& Center, long double Angle);
TPoint3D RotateY(const TPoint3D& P, const TPoint3D& Center, long double Angle);
TPoint3D RotateZ(const TPoint3D& P, const TPoint3D& Center, long double Angle);
TPoint3D RotateXDeg(const TPoint3D& P, const TPoint3D& Center, long double Angle);
TPoint3D RotateYDeg(const TPoint3D& P, const TPoint3D& Center, long double Angle);
TPoint3D RotateZDeg(const TPoint3D& P, const TPoint3D& Center, long double Angle);

// Orthographic: (P.X, P.Y, 0). ViewPoint is accepted and not used.
TPoint3D Project3D(const TPoint3D& P, const TPoint3D& ViewPoint);
// X and Y rounded to nearest, ties to even; ERangeError beyond 32 bits.
TPoint Point3DToPoint(const TPoint3D& P);

// (Left, Top), (Left, Bottom), (Right, Bottom), (Right, Top), as given.
TPointArray RectCorners(const TRect& R);
TPoint3DArray RectCorners3D(const TRect& R);
// (mean X, mean Y, 0); an empty array raises EInvalidOp.
TPoint3D PolygonCentroid(const TPointArray& Points);
TPoint3D RectCentroid(const TRect& R);

// Integer box around the turned and projected corners: smallest coordinates
// truncated toward zero, largest raised to their ceiling; always normalised.
// Bounds is written only when nothing failed.
void RotatedBounds(const TRect& Rect, TRect& Bounds, long double AngleX, long double AngleY, long double AngleZ,
                   long double ViewZ);
void RotatedBoundsDeg(const TRect& Rect, TRect& Bounds, long double AngleX, long double AngleY, long double AngleZ,
                      long double ViewZ);

// Closed: polygon (pen outline, brush fill); otherwise an open polyline.
void DrawPointArray(TCanvas& Canvas, const TPointArray& Points, bool Closed);
// Rounds every point first, so a range error leaves the canvas untouched.
void DrawPoint3DArray(TCanvas& Canvas, const TPoint3DArray& Points, bool Closed);
// The turned outline as five points, the first repeated at the end.
void DrawRotatedRect(TCanvas& Canvas, const TRect& Rect, bool Closed, long double AngleX, long double AngleY,
                     long double AngleZ, long double ViewZ);

// Plane A*x + B*y + C*z + D = 0 through three points (normal (P2-P1) x (P3-P1)).
void PlaneFromPoints(const TPoint3D& P1, const TPoint3D& P2, const TPoint3D& P3, long double& A, long double& B,
                     long double& C, long double& D);
// The point of the plane above (X, Y); depth 0 when C is zero.
TPoint3D PointOnPlane(long double A, long double B, long double C, long double D, long double X, long double Y);

// Renders the selection Rect of Src, turned about its centre (X, then Y, then
// Z) and projected, into Dst, which becomes as large as the turned selection's
// bounds; Dst pixel (0, 0) is the bounds' top-left corner. Every output pixel
// is traced back onto Src and sampled bilinearly; a trace that leaves the
// picture (or does not land on a finite point) gives white.
// Silently does nothing when Src or Dst is absent or Src is not 24-bit.
//
// Rows: these functions, the window's own, address a row's bytes 0 .. 32,767
// only, so a pixel past column 10,921 of the output, or a sample that reads
// past that column of Src, raises ERangeError. Plans (RenderPlanned,
// RenderPlannedView) render rows of any width, every pixel by the same
// definition.
//
// Threads: how many threads render bands of rows side by side (0: one per
// core of the machine; a negative count raises ERangeError before anything
// changes). Outputs too small to pay for a thread use fewer. The bytes and
// the errors are the same for every count: an error is the one the first
// failing pixel in row order raises, with exactly the bytes before that pixel
// written and every row after it as the resize left it.
void RotateBitmap(const TBitmap* Src, const TRect& Rect, TBitmap* Dst, long double AngleX, long double AngleY,
                  long double AngleZ, long double ViewZ, int Threads = 1);
void RotateBitmapDeg(const TBitmap* Src, const TRect& Rect, TBitmap* Dst, long double AngleX, long double AngleY,
                     long double AngleZ, long double ViewZ, int Threads = 1);

// What RotateBitmapDeg followed by Dst.SetWidth(ViewW) and Dst.SetHeight(ViewH)
// leaves in Dst, byte for byte, for a window that only ever shows the top-left
// ViewW x ViewH of the rendering: only those pixels are rendered, so the cost
// does not grow with the bounds beyond the view. Raises the same errors as the
// full rendering would; an error in the pixel loop leaves Dst at the view size
// with the part of the rendering done before it.
void RotateBitmapViewDeg(const TBitmap* Src, const TRect& Rect, TBitmap* Dst, long double AngleX,
                         long double AngleY, long double AngleZ, long double ViewZ, int ViewW, int ViewH);

// ---------------------------------------------------------------------------
// The turn as one value, and the perspective projection (docs/perspective.md
// defines it step by step).
//
// Orthographic (the default) ignores ViewZ: every function below then gives
// exactly what RotatedBoundsDeg, DrawRotatedRect, RotateBitmapDeg and
// RotateBitmapViewDeg give. Perspective puts the eye at (centre X, centre Y,
// ViewZ), in front of the picture for ViewZ < 0, and projects towards it: the
// outline is clipped at a near plane between the eye and the picture, the box
// reaches to each side of the centre at most the larger of 4096 pixels and
// 16 times the selection's longer side, and a ray that meets the turned plane
// behind the eye, or not at all, gives white.

enum class TProjection { Orthographic, Perspective };

// How a traced point is sampled (docs/sampling.md defines each to the bit):
// the bilinear blend of its four pixels (the default, as every function
// above samples), the nearest pixel, a 4 x 4 Catmull-Rom convolution, or the
// bilinear picture averaged over the pixel's footprint where the turn shrinks
// it (bilinear where it does not).
enum class TSampling { Bilinear, Nearest, Bicubic, Area };

struct TTurn {
    long double AngleX = 0;  // degrees
    long double AngleY = 0;
    long double AngleZ = 0;
    long double ViewZ = -500;
    TProjection Projection = TProjection::Orthographic;
    // Used by plans (RenderPlanned, RenderPlannedView, RenderTurnedView);
    // the defaults render every byte as the functions above do. SmoothEdges
    // blends a pixel the turned picture covers in part with white, by the
    // share it covers, instead of a hard edge.
    TSampling Sampling = TSampling::Bilinear;
    bool SmoothEdges = false;
};

// "bilinear", "nearest", "bicubic" or "area": the names rot3d-render takes.
const char* SamplingName(TSampling Sampling);
// The sampling a name gives; false, leaving Sampling alone, for any other.
bool SamplingFromName(const char* Name, TSampling& Sampling);

// The turned outline's points as drawn: projected (and in perspective clipped
// at the near plane), the first repeated at the end; empty when nothing of the
// selection lies in front of the near plane. Perspective with ViewZ not a
// finite number below 0 raises ERangeError.
TPoint3DArray TurnedOutline(const TRect& Rect, const TTurn& Turn);
// DrawPoint3DArray of TurnedOutline; an empty outline draws nothing.
void DrawTurnedRect(TCanvas& Canvas, const TRect& Rect, bool Closed, const TTurn& Turn);
// The integer box the rendering fills (as RotatedBoundsDeg); Bounds is
// written only when nothing failed.
void TurnedBounds(const TRect& Rect, TRect& Bounds, const TTurn& Turn);

// What a rendering of Rect turned by Turn will produce, computed once: the
// box (its pixel (0, 0) is Bounds' top-left corner) and the output size.
struct TRenderPlan {
    TRect Rect;
    TTurn Turn;
    TRect Bounds;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
};

// Raises what the rendering would raise before touching any bitmap: a bound
// beyond 32 bits (ERangeError), an overflowing size (EIntOverflow), a
// non-finite angle (EInvalidOp), and in perspective a ViewZ that is not a
// finite number below 0 (ERangeError). For rot3d-render and library callers.
TRenderPlan PlanRender(const TRect& Rect, const TTurn& Turn);
// The window's plan: never raises. In perspective a ViewZ of 0 or more (or
// not a number) is taken as -1, the closest whole depth in front of the
// picture; Plan.Turn holds the turn actually planned. Returns false, leaving
// Plan alone, when PlanRender would raise even so (then there is nothing to
// render or draw).
bool PlanRenderQuietly(const TRect& Rect, const TTurn& Turn, TRenderPlan& Plan) noexcept;

// For a window that shows a turn live, in either projection: the outline
// drawn (with Canvas' pen) and its box framed (with its brush), and the
// top-left ViewW x ViewH of the rendering. Orthographic with the default
// sampling: exactly what DrawRotatedRect, FrameRect of RotatedBoundsDeg and
// RotateBitmapViewDeg do, raising what they raise; with another sampling or
// smooth edges, RenderTurnedView renders through the plan, as perspective
// does. Perspective: through PlanRenderQuietly, so that no
// depth, selection or angle the window can reach raises; with nothing to
// plan, DrawTurnedOutline draws nothing and returns an empty box, and
// RenderTurnedView leaves Dst alone and returns false (there is nothing to
// show).
TRect DrawTurnedOutline(TCanvas& Canvas, const TRect& Rect, const TTurn& Turn);
bool RenderTurnedView(const TBitmap* Src, const TRect& Rect, const TTurn& Turn, TBitmap* Dst, int ViewW,
                      int ViewH);

// Rows First .. First + Count - 1 of Plan's box as a plan of their own:
// RenderPlanned on it gives exactly those rows of Plan's rendering, since
// every pixel is defined by where it lies, and raises what Plan's rendering
// raises first among them. For rendering a large box band by band. Raises
// ERangeError unless 0 <= First, 0 <= Count and First + Count <= Plan.Height.
TRenderPlan PlanRows(const TRenderPlan& Plan, std::int32_t First, std::int32_t Count);

// How many of a W x H picture's rows, counted from the top, rendering Plan
// (or any of its rows, or its view) may read, in any sampling: a picture
// decoded from the top down can be rendered band by band while the rest of it
// is still decoding, each band once this many rows of PlanRows' plan are in.
// Never fewer than the rendering reads; H whenever that cannot be told
// cheaply (perspective, a turn that shrinks the picture to nothing).
std::int32_t RowsReadFrom(const TRenderPlan& Plan, std::int32_t W, std::int32_t H);

// RotateBitmapDeg for a plan: Dst becomes Plan.Width x Plan.Height (24-bit)
// and holds the rendering; silently nothing when Src or Dst is absent or Src
// is not 24-bit. Rows of any width, every pixel by the definition of
// RotateBitmap without its row limit: nothing in the pixel loop raises.
// Threads as for RotateBitmap, in either projection.
void RenderPlanned(const TRenderPlan& Plan, const TBitmap* Src, TBitmap* Dst, int Threads = 1);
// RotateBitmapViewDeg for a plan: the top-left ViewW x ViewH of the
// rendering, as RenderPlanned followed by resizing Dst to the view leaves it.
// Raises nothing in the pixel loop either.
void RenderPlannedView(const TRenderPlan& Plan, const TBitmap* Src, TBitmap* Dst, int ViewW, int ViewH);
// The same on Threads threads (0: one a processor), as RenderPlanned takes
// them: the same bytes. A Dst already of the view's size and in 24 bits is
// rendered in place, without new memory.
void RenderPlannedView(const TRenderPlan& Plan, const TBitmap* Src, TBitmap* Dst, int ViewW, int ViewH,
                       int Threads);

// The renderer's kernel in this process, by name: the fastest this processor
// runs ("avx512", "avx2" or "scalar"), or the one the environment variable
// ROT3D_KERNEL names ("exact" renders every pixel by the definition alone).
// Every kernel gives the same bytes. Chosen once, on first use; when
// ROT3D_KERNEL names no kernel, or one this processor lacks, this and every
// rendering raise EError with a line that says so.
const char* RenderKernelInUse();
