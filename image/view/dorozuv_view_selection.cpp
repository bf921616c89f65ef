// TDorozUvView selections: the polygon list, the mask filled from it, the
// selection tools, moving and grip resizing, zoom to selection and the
// snapshot stream.
#include <QGuiApplication>
#include <QMouseEvent>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <numbers>

#include "image/core/ie_magic_wand.h"
#include "image/view/dorozuv_view.h"
#include "platform/base/stream.h"

namespace {

// Distance below which a point lies on a selection edge, pixels.
constexpr int kEdgeGripDistance = 3;
// Fewest points of a circle selection.
constexpr int kMinCirclePoints = 50;
// A constrained polygon step snaps to an axis when one extent exceeds the
// other by more than this, pixels; otherwise it goes at 45 degrees.
constexpr int kSnapSlack = 30;
// Fixed part of a snapshot: sizes, count, box, flag, depth, mask box, full flag.
constexpr int64_t kSnapshotFixedBytes = 12 + 16 + 1 + 4 + 16 + 1;

// Only x is compared; AddSeparator writes the sentinel into both coordinates.
bool IsSeparator(const QPoint& p) { return p.x() == IESelectionSeparator; }

void WriteInt(TStream& s, int32_t v) { s.WriteBuffer(&v, 4); }
void WriteByte(TStream& s, uint8_t v) { s.WriteBuffer(&v, 1); }

// Reads little-endian values from a byte buffer with bounds checks.
struct Reader {
  // Borrowed, not owned: the buffer has to outlive the Reader.
  const uint8_t* data;
  int64_t size;
  int64_t pos = 0;
  // Stays false after the first short read. Failed reads return 0 and do not advance, so a caller
  // can read a run of fields and test this once at the end.
  bool ok = true;
  int32_t Int() {
    if (pos + 4 > size) {
      ok = false;
      return 0;
    }
    int32_t v;
    // Copied rather than cast, because the single-byte flags leave later integers at unaligned
    // offsets.
    std::memcpy(&v, data + pos, 4);
    pos += 4;
    return v;
  }
  uint8_t Byte() {
    if (pos + 1 > size) {
      ok = false;
      return 0;
    }
    return data[pos++];
  }
};

}  // namespace

// ---- polygon building blocks

void TDorozUvView::AddPolygonPoint(int X, int Y) {
  auto& pts = polygon_.points;
  // Capacity grows in steps of 64 points.
  if (pts.size() % 64 == 0) pts.reserve(pts.size() + 64);
  pts.emplace_back(X, Y);
  // The box is first computed from two points, so a lone point leaves it as it was. Later points
  // can only widen it, and with several sub-polygons it spans them all.
  if (pts.size() == 2) {
    polygon_.x1 = std::min(pts[0].x(), pts[1].x());
    polygon_.y1 = std::min(pts[0].y(), pts[1].y());
    polygon_.x2 = std::max(pts[0].x(), pts[1].x());
    polygon_.y2 = std::max(pts[0].y(), pts[1].y());
  } else if (pts.size() > 2) {
    polygon_.x1 = std::min(polygon_.x1, X);
    polygon_.y1 = std::min(polygon_.y1, Y);
    polygon_.x2 = std::max(polygon_.x2, X);
    polygon_.y2 = std::max(polygon_.y2, Y);
  }
  // Set from the first point on, before the mask holds anything; ApplySelectionPolygon takes it
  // back if the fill covers no pixel.
  hasSelection_ = true;
}

// Starts a new sub-polygon. Two separators never stand side by side, but an empty list does get
// one, so the callers here test for points first.
void TDorozUvView::AddSeparator() {
  auto& pts = polygon_.points;
  if (!pts.empty() && IsSeparator(pts.back())) return;
  pts.emplace_back(IESelectionSeparator, IESelectionSeparator);
}

// Cuts the list at the last separator and drops that separator too: A, B, C, sep, D, E becomes A,
// B, C. Without a separator the whole list goes. The box is not recomputed.
void TDorozUvView::RemoveLastSubPolygon() {
  auto& pts = polygon_.points;
  for (size_t i = pts.size(); i-- > 0;)
    if (IsSeparator(pts[i])) {
      pts.resize(i);
      return;
    }
  pts.clear();
}

// Strips trailing separators, which would otherwise open a sub-polygon with no points. No closing
// point is appended.
void TDorozUvView::CloseOpenPolygon() {
  auto& pts = polygon_.points;
  while (!pts.empty() && IsSeparator(pts.back())) pts.pop_back();
}

// Empties the point list only; the mask, the box and hasSelection_ stay, and ClearSelection is the
// full reset. A nonzero paintLock_ holds back the repaint.
void TDorozUvView::ClearPolygon() {
  polygon_.points.clear();
  if (paintLock_ == 0) update();
}

// True for exactly four points whose edges alternate between horizontal and vertical. The list may
// start with either kind, so (0,0) (5,0) (5,3) (0,3) and (0,0) (0,3) (5,3) (5,0) both pass.
bool TDorozUvView::SelectionIsRectangular() const {
  const auto& p = polygon_.points;
  if (p.size() != 4) return false;
  // Three points and a separator also make four entries, and are no rectangle.
  for (const QPoint& q : p)
    if (IsSeparator(q)) return false;
  bool firstHorizontal = p[0].y() == p[1].y();
  for (int i = 0; i < 4; ++i) {
    const QPoint& a = p[size_t(i)];
    const QPoint& b = p[size_t((i + 1) % 4)];
    bool horizontal = ((i % 2) == 0) == firstHorizontal;
    if (horizontal ? a.y() != b.y() : a.x() != b.x()) return false;
  }
  return true;
}

QPoint TDorozUvView::ToBitmap(QPoint C) { return QPoint(ClientToBitmapX(C.x()), ClientToBitmapY(C.y())); }

// ---- rectangles and points

void TDorozUvView::MakeRectangle(int X1, int Y1, int X2, int Y2, int Op, bool Constrain) {
  // A zero extent returns before anything changes, so the polygon and mask from an earlier call
  // stay in place.
  if (X1 == X2 || Y1 == Y2) return;
  // From here on the coordinates are bitmap pixels, whichever base the caller used.
  if (SelectionBase == iesbClientArea) {
    X1 = ClientToBitmapX(X1);
    Y1 = ClientToBitmapY(Y1);
    X2 = ClientToBitmapX(X2);
    Y2 = ClientToBitmapY(Y2);
  }
  hasSelection_ = true;
  // Op 1 appends a sub-polygon; other values replace the list. Only Op 0 also empties the mask.
  if (Op == 1 && !polygon_.points.empty())
    AddSeparator();
  else
    polygon_.points.clear();
  if (Op == 0) mask_->Clear();
  // The height follows from the signed width: 100 wide with ratio 0.5 gives 50, and a drag to the
  // left gives a negative height, so the box goes up. A negative ratio makes a square. Ratio 0
  // changes nothing here; the mouse code sends that case to FixedRectangleAt.
  if (Constrain) {
    if (ConstrainRatio < 0)
      Y2 = Y1 + (X2 - X1);
    else if (ConstrainRatio > 0)
      Y2 = Y1 + static_cast<int>(std::lround((X2 - X1) * ConstrainRatio));
  }
  int w = bitmap_->Width(), h = bitmap_->Height();
  // Clamped as pixel indexes, ordered, then the right and bottom sides move one further to become
  // exclusive. X1 = 10 and X2 = 4 end as 4 and 11, seven columns including both end pixels. The
  // sides can therefore reach w and h but not pass them.
  X1 = std::clamp(X1, 0, w - 1);
  X2 = std::clamp(X2, 0, w - 1);
  Y1 = std::clamp(Y1, 0, h - 1);
  Y2 = std::clamp(Y2, 0, h - 1);
  if (X2 < X1) std::swap(X1, X2);
  if (Y2 < Y1) std::swap(Y1, Y2);
  ++X2;
  ++Y2;
  AddPolygonPoint(X1, Y1);
  AddPolygonPoint(X2, Y1);
  AddPolygonPoint(X2, Y2);
  AddPolygonPoint(X1, Y2);
  polygon_.visible = true;
  update();
}

// Works in client pixels at the current zoom: a ConstrainWidth of 40 at factor 0.5 gives hw = 10,
// a span of 20 client pixels. MakeRectangle turns it back into bitmap pixels when SelectionBase is
// the client area.
void TDorozUvView::FixedRectangleAt(QPoint Centre, int Op) {
  // ConstrainWidth × ConstrainHeight bitmap pixels, in client pixels.
  int hw = static_cast<int>(ConstrainWidth * zoomD100_ / 2), hh = static_cast<int>(ConstrainHeight * zoomD100_ / 2);
  MakeRectangle(Centre.x() - hw, Centre.y() - hh, Centre.x() + hw, Centre.y() + hh, Op, false);
}

void TDorozUvView::SelectRectangle(int X1, int Y1, int X2, int Y2, int Op) {
  if (IsEmpty()) return;
  // MakeRectangle makes the same test but returns silently; without this one the old polygon would
  // be applied again.
  if (X1 == X2 || Y1 == Y2) return;
  MakeRectangle(X1, Y1, X2, Y2, Op, false);
  if (Op == 0) mask_->Clear();
  // Unlike a mouse drag, which fills the mask on release, this call fills it at once.
  ApplySelectionPolygon();
  backBufferDirty_ = true;
  update();
}

void TDorozUvView::AddSelectionPoint(int X, int Y) {
  if (IsEmpty()) return;
  if (SelectionBase == iesbClientArea) {
    // The upper limits are Width and Height themselves, since vertices mark pixel borders and the
    // far side is exclusive. With another SelectionBase the point is taken as given.
    X = std::clamp(ClientToBitmapX(X), 0, bitmap_->Width());
    Y = std::clamp(ClientToBitmapY(Y), 0, bitmap_->Height());
  }
  AddPolygonPoint(X, Y);
  polygon_.visible = true;
  // Each further vertex can change the whole shape, so the mask is emptied and filled again from
  // the full list.
  if (polygon_.points.size() > 2) {
    mask_->Clear();
    ApplySelectionPolygon();
  }
  backBufferDirty_ = true;
  update();
}

// Fills on top of what the mask already holds; callers that want a replacement clear it first.
void TDorozUvView::ApplySelectionPolygon() {
  if (IsEmpty() || mask_->Width() <= 0) return;
  std::vector<int> flat;
  flat.reserve(polygon_.points.size() * 2);
  for (const QPoint& p : polygon_.points) {
    flat.push_back(p.x());
    flat.push_back(p.y());
  }
  // The count is in points, not in ints, and separators go along as ordinary pairs.
  mask_->FillPolygons(MaskFillValue, flat.data(), static_cast<int>(polygon_.points.size()));
  // A polygon that covers no pixel is no selection, so the flag and the points are dropped
  // together.
  if (mask_->IsEmpty()) {
    hasSelection_ = false;
    ClearPolygon();
  }
}

void TDorozUvView::ClearSelection() {
  hasSelection_ = false;
  polygon_.visible = false;
  ClearPolygon();
  mask_->Clear();
  polygonOpen_ = lasso_ = false;
  // Scrolling and layer drags have nothing to do with the selection and go on; the selection's own
  // drags end here.
  drag_ = drag_ == Drag::Scroll || drag_ == Drag::Layer || drag_ == Drag::LayerGrip ? drag_ : Drag::None;
  selGrip_ = 0;
  ApplyShownCursor(cursor_);
  backBufferDirty_ = true;
  update();
}

// Keeps the mask the same size as the bitmap, which MoveTest and the snapshot code count on.
void TDorozUvView::ResetMaskForImage() {
  if (hasSelection_) ClearSelection();
  mask_->Allocate(std::max(0, bitmap_->Width()), std::max(0, bitmap_->Height()), MaskBitDepth);
}

// The full point list is filled either way. Additive keeps the pixels already set, which matters
// for wand selections that exist in the mask but have no outline.
void TDorozUvView::RebuildMaskFromPolygon(bool Additive) {
  if (!Additive) mask_->Clear();
  ApplySelectionPolygon();
}

// Rectangle and circle drags fill the mask only on release, so until then the polygon alone knows
// the current extent.
bool TDorozUvView::SelectionBusy() const {
  return drag_ == Drag::Rectangle || drag_ == Drag::Circle || drag_ == Drag::Move || polygonOpen_;
}

// While a drag, move or open polygon runs: the polygon's box; otherwise the mask's.
int TDorozUvView::SelectionLeft() { return SelectionBusy() ? polygon_.x1 : mask_->BoxLeft; }
int TDorozUvView::SelectionTop() { return SelectionBusy() ? polygon_.y1 : mask_->BoxTop; }
// The polygon's right side is exclusive and the mask's is inclusive, hence the 1: a polygon from 4
// to 11 reports 10. SelectionBottom does the same.
int TDorozUvView::SelectionRight() { return SelectionBusy() ? polygon_.x2 - 1 : mask_->BoxRight; }
int TDorozUvView::SelectionBottom() { return SelectionBusy() ? polygon_.y2 - 1 : mask_->BoxBottom; }

// The animated and grip options are copied into polygon_; moving, cutting and scrolling are tested
// on selectionOptions_ when they are needed.
void TDorozUvView::SetSelectionOptions(TIESelectionOptions Value) {
  selectionOptions_ = Value;
  polygon_.animated = Value & IESO(iesoAnimated);
  polygon_.grips = Value & IESO(iesoSizeable);
  Update();
}

// ---- circle

void TDorozUvView::MakeCircle(QPoint Press, QPoint Now, bool Additive, bool Constrain) {
  // Runs again for each mouse move: cutting back to the count taken at the press drops the
  // previous circle and keeps the earlier sub-polygons.
  if (Additive) {
    polygon_.points.resize(std::min(polygon_.points.size(), additiveStart_));
    if (!polygon_.points.empty()) AddSeparator();
  } else {
    polygon_.points.clear();
  }
  int dx = std::abs(Press.x() - Now.x()), dy = std::abs(Press.y() - Now.y());
  double rx, ry;
  QPoint centre = Press;
  // Fixed size: the circle is centred on the mouse instead of the press point, and its radii are
  // scaled to client pixels because the common code below scales them back.
  if (Constrain && ConstrainRatio == 0) {
    rx = ConstrainWidth / 2.0 * zoomD100_;
    ry = ConstrainHeight / 2.0 * zoomD100_;
    centre = Now;
  } else if (!Constrain) {
    // Unconstrained, the press point is the centre and the mouse distance on each axis is that
    // axis's radius.
    rx = dx;
    ry = dy;
  } else if (ConstrainRatio > 0) {
    rx = std::max(dx, dy);
    ry = std::nearbyint(rx * ConstrainRatio);
  } else {
    rx = ry = std::max(dx, dy);
  }
  int e = static_cast<int>(rx * zoomInv_), f = static_cast<int>(ry * zoomInv_);
  // About one point per pixel along a circle of the smaller radius, with a minimum: radii 100 and
  // 20 give 125 points, radii 5 and 5 would give 31 and are raised to 50.
  int n = std::max(kMinCirclePoints, static_cast<int>(std::min(e, f) * 2 * std::numbers::pi));
  QPoint c = ToBitmap(centre);
  int w = bitmap_->Width(), h = bitmap_->Height();
  for (int k = 0; k < n; ++k) {
    double a = 2 * std::numbers::pi * k / n;
    int x = static_cast<int>(std::lround(c.x() + std::cos(a) * e));
    int y = static_cast<int>(std::lround(c.y() + std::sin(a) * f));
    // Points beyond the image are pressed onto its border, so an overlapping circle gets flat
    // sides there.
    AddPolygonPoint(std::clamp(x, 0, w), std::clamp(y, 0, h));
  }
  polygon_.visible = true;
  update();
  if (OnSelectionChanging) OnSelectionChanging(this);
}

// ---- moving and grips

bool TDorozUvView::MoveTest(QPoint P, Qt::KeyboardModifiers Mods) {
  // Shift is left for adding to the selection, so with it held a press inside the selection does
  // not start a move.
  if ((Mods & Qt::ShiftModifier) || mask_->IsEmpty() || drag_ != Drag::None) return false;
  if (!(selectionOptions_ & IESO(iesoMoveable))) return false;
  QPoint b = ToBitmap(P);
  // The mask is tested rather than the polygon, so wand selections without an outline can be moved
  // too. The range tests must come before the pixel lookup.
  return b.x() >= 0 && b.y() >= 0 && b.x() < mask_->Width() && b.y() < mask_->Height() &&
         mask_->IsPixelSet(b.x(), b.y());
}

void TDorozUvView::MoveSelection(int DX, int DY) {
  bool rect = SelectionIsRectangular();
  bool cut = selectionOptions_ & IESO(iesoCutBorders);
  // A rectangle moves by its points alone, and SelectionMouseRelease refills the mask afterwards.
  // Other shapes have their mask shifted on each step, as their polygon may be empty or not
  // describe the mask.
  if (!rect) {
    mask_->Translate(DX, DY, cut);
    if (DX == 0 && DY == 0) return;
  }
  int w = bitmap_->Width(), h = bitmap_->Height();
  int x1 = polygon_.x1, y1 = polygon_.y1, x2 = polygon_.x2, y2 = polygon_.y2;
  // One row or column always stays inside. With x1 = 10, x2 = 30 and DX = -50, DX becomes -29; the
  // box would run from -19 to 1 and is clamped to 0 to 1.
  if (cut) {
    // Only a move that would take the box off the image entirely is reduced.
    if (x2 + DX <= 0) DX = 1 - x2;
    if (x1 + DX >= w) DX = w - 1 - x1;
    if (y2 + DY <= 0) DY = 1 - y2;
    if (y1 + DY >= h) DY = h - 1 - y1;
  } else {
    // Without cutting, the step is shortened until the box touches the border: x1 = 10 with DX =
    // -15 moves by -10.
    if (x1 + DX < 0) DX = -x1;
    if (x2 + DX > w) DX = w - x2;
    if (y1 + DY < 0) DY = -y1;
    if (y2 + DY > h) DY = h - y2;
    // Still outside after the correction means the box is larger than the image, so no step fits
    // and the polygon stays put.
    if (x1 + DX < 0 || x2 + DX > w || y1 + DY < 0 || y2 + DY > h) return;
  }
  for (QPoint& p : polygon_.points) {
    if (IsSeparator(p)) continue;
    // Vertices past the border are flattened onto it for good; moving back does not restore the
    // part cut off.
    p = QPoint(std::clamp(p.x() + DX, 0, w), std::clamp(p.y() + DY, 0, h));
  }
  polygon_.x1 = std::clamp(x1 + DX, 0, w);
  polygon_.x2 = std::clamp(x2 + DX, 0, w);
  polygon_.y1 = std::clamp(y1 + DY, 0, h);
  polygon_.y2 = std::clamp(y2 + DY, 0, h);
  backBufferDirty_ = true;
  update();
}

// Returns 1 to 4 for the corners in point-list order, 5 left, 6 right, 7 top, 8 bottom and 0 for
// none. ResizeSelectionByGrip relies on the corners running clockwise from the top left, as
// MakeRectangle writes them.
TIEGrip TDorozUvView::FindSelectionGrip(int X, int Y) {
  if (!polygon_.grips || !polygon_.visible || !SelectionIsRectangular()) return 0;
  QPoint c[4];
  for (int i = 0; i < 4; ++i)
    c[i] = QPoint(BitmapToClientX(polygon_.points[size_t(i)].x()), BitmapToClientY(polygon_.points[size_t(i)].y()));
  // Corners come before edges, because a point near a corner also lies near two edges.
  for (int i = 0; i < 4; ++i)
    if (std::abs(X - c[i].x()) <= HandleHalfSize && std::abs(Y - c[i].y()) <= HandleHalfSize) return i + 1;
  // Points 0 and 2 are opposite corners, so together they give all four sides.
  int left = std::min(c[0].x(), c[2].x()), right = std::max(c[0].x(), c[2].x());
  int top = std::min(c[0].y(), c[2].y()), bottom = std::max(c[0].y(), c[2].y());
  bool inY = Y >= top && Y <= bottom, inX = X >= left && X <= right;
  if (inY && std::abs(X - left) < kEdgeGripDistance) return 5;
  if (inY && std::abs(X - right) < kEdgeGripDistance) return 6;
  if (inX && std::abs(Y - top) < kEdgeGripDistance) return 7;
  if (inX && std::abs(Y - bottom) < kEdgeGripDistance) return 8;
  return 0;
}

void TDorozUvView::ResizeSelectionByGrip(int C, int D, bool Constrain) {
  // This box has inclusive sides, unlike polygon_. It supplies the proportions and the fixed
  // corner for the constraint; the free resize below starts from the live polygon.
  int bx1 = selGripBox_[0], by1 = selGripBox_[1], bx2 = selGripBox_[2], by2 = selGripBox_[3];
  TIEGrip g = selGrip_;
  TIEGrip eff = g;  // the corner an edge grip acts as under the constraint
  if (Constrain) {
    // Width over height as at the start of the drag: a box from 0,0 to 99,49 gives 2.
    double m = double(bx2 - bx1 + 1) / double(by2 - by1 + 1);
    // An edge grip has to change both extents to keep the ratio, so left and top act as the top
    // left corner, right and bottom as the bottom right one. The opposite corner stays fixed.
    if (g == 5 || g == 7) eff = 1;
    if (g == 6 || g == 8) eff = 3;
    // For the top and bottom grips the mouse's y leads and x is derived: with box 0,0 to 99,49 and
    // D = 99, C becomes 198. For the other grips x leads.
    if (g == 7 || g == 8) {
      C = eff == 1 ? static_cast<int>(std::lround(bx2 - (by2 - D) * m))
                   : static_cast<int>(std::lround(bx1 + (D - by1) * m));
    } else {
      switch (eff) {
        case 1:
          D = static_cast<int>(std::lround(by2 - (bx2 - C) / m));
          break;
        case 2:
          D = static_cast<int>(std::lround(by2 - (C - bx1) / m));
          break;
        case 3:
          D = static_cast<int>(std::lround(by1 + (C - bx1) / m));
          break;
        default:
          D = static_cast<int>(std::lround(by1 + (bx2 - C) / m));
          break;
      }
    }
  }
  // The mouse names a pixel that belongs to the selection, while the polygon's right and bottom
  // sides are exclusive.
  if (eff == 2 || eff == 3 || eff == 6) ++C;
  if (eff == 3 || eff == 4 || eff == 8) ++D;
  int x1 = polygon_.x1, y1 = polygon_.y1, x2 = polygon_.x2, y2 = polygon_.y2;
  // Only the sides held by the grip move. Landing exactly on the opposite side is shifted by one,
  // so the box does not collapse before the clamp.
  if (eff == 1 || eff == 4 || eff == 5) x1 = C == x2 ? C - 1 : C;
  if (eff == 2 || eff == 3 || eff == 6) x2 = C == x1 ? C + 1 : C;
  if (eff == 1 || eff == 2 || eff == 7) y1 = D == y2 ? D - 1 : D;
  if (eff == 3 || eff == 4 || eff == 8) y2 = D == y1 ? D + 1 : D;
  // Dragged across the opposite side: the sides are swapped and the grip becomes its mirror image,
  // so 3 (bottom right) turns into 4 (bottom left). The vertical case below turns 3 into 2.
  if (x2 < x1) {
    static const TIEGrip mirrorH[9] = {0, 2, 1, 4, 3, 6, 5, 7, 8};
    g = mirrorH[g];
    std::swap(x1, x2);
  }
  if (y2 < y1) {
    static const TIEGrip mirrorV[9] = {0, 4, 3, 2, 1, 5, 6, 8, 7};
    g = mirrorV[g];
    std::swap(y1, y2);
  }
  int w = bitmap_->Width(), h = bitmap_->Height();
  x1 = std::clamp(x1, 0, w);
  x2 = std::clamp(x2, 0, w);
  y1 = std::clamp(y1, 0, h);
  y2 = std::clamp(y2, 0, h);
  polygon_.points = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
  polygon_.x1 = x1;
  polygon_.y1 = y1;
  polygon_.x2 = x2;
  polygon_.y2 = y2;
  if (g != selGrip_) {
    // Mirrored: the new grip's drag continues from the box as it is now.
    selGrip_ = g;
    selGripBox_[0] = x1;
    selGripBox_[1] = y1;
    // Back to inclusive sides, as the press handler stores them.
    selGripBox_[2] = x2 - 1;
    selGripBox_[3] = y2 - 1;
  }
  update();
}

void TDorozUvView::ZoomSelection() {
  if (!hasSelection_ || SelectionLeft() < 0 || SelectionTop() < 0) return;
  // Read before ClearSelection, which empties the mask and the polygon these values come from.
  int left = SelectionLeft(), top = SelectionTop();
  int w = SelectionRight() + 1 - left, h = SelectionBottom() + 1 - top;
  if (w < 2 || h < 2) return;
  ClearSelection();
  // The smaller of the two fits, in percent: a 200 by 100 selection in an 800 by 600 window gives
  // min(600, 400) = 400.
  SetZoom(std::min(height() / (h / 100.0), width() / (w / 100.0)));
  double z = zoomD100_;
  // The scaled corner minus half the spare room centres the selection: top 100, h 100 and factor 4
  // in a view 600 high give 400 - (600 - 400) / 2 = 300.
  ScrollTo(static_cast<int>(left * z) - (GetViewWidth() - static_cast<int>(w * z)) / 2,
           static_cast<int>(top * z) - (GetViewHeight() - static_cast<int>(h * z)) / 2);
}

void TDorozUvView::CloseAndApplyPolygon(bool Additive) {
  CloseOpenPolygon();
  RebuildMaskFromPolygon(Additive);
  // Cleared before the event, so a handler that asks for the selection's box gets the mask's.
  polygonOpen_ = lasso_ = false;
  Update();
  if (OnSelectionChange) OnSelectionChange(this);
}

// ---- mouse

void TDorozUvView::SelectionMousePress(QMouseEvent* event, QPoint) {
  if (IsEmpty()) return;
  Qt::KeyboardModifiers mods = event->modifiers();
  bool constrain = (mods & Qt::AltModifier) || SelectionConstrained;
  // Fixed at the press for the whole drag, while the constraint is read again on each mouse move.
  dragAdditive_ = (mods & Qt::ShiftModifier) && AllowAdditiveSelection;
  QPoint P = pressPos_;
  const TIEMouseInteract mi = mouseInteract_;
  // The zoom tool is left out: its rectangle is temporary and the selection is restored
  // afterwards.
  if (mi & (IEMI(miSelect, miSelectCircle, miSelectPolygon, miSelectLasso) | IEMI(miSelectMagicWand)))
    if (OnBeforeSelectionChange) OnBeforeSelectionChange(this);
  // The moves of an additive drag cut the list back to this length before adding the new shape.
  additiveStart_ = polygon_.points.size();
  if (mi & (IEMI(miSelect) | IEMI(miSelectZoom))) {
    if (mi & IEMI(miSelectZoom)) {
      // Paired with the PopSelection in the release handler, which brings the user's selection
      // back.
      PushSelection();
      zoomToolActive_ = true;
      dragAdditive_ = false;
      drag_ = Drag::Rectangle;
      return;
    }
    // Grips are tried before moving, because they overlap selected pixels. Shift skips both, so an
    // additive rectangle can start anywhere.
    TIEGrip grip = (mods & Qt::ShiftModifier) ? 0 : FindSelectionGrip(P.x(), P.y());
    if (grip != 0) {
      drag_ = Drag::Grip;
      selGrip_ = grip;
      selGripBox_[0] = polygon_.x1;
      selGripBox_[1] = polygon_.y1;
      selGripBox_[2] = polygon_.x2 - 1;
      selGripBox_[3] = polygon_.y2 - 1;
    } else if (MoveTest(P, mods)) {
      drag_ = Drag::Move;
    } else {
      drag_ = Drag::Rectangle;
      if (constrain && ConstrainRatio == 0) FixedRectangleAt(P, dragAdditive_ ? 1 : 0);
    }
    if (OnSelectionChanging) OnSelectionChanging(this);
  } else if (mi & IEMI(miSelectCircle)) {
    if (MoveTest(P, mods)) {
      drag_ = Drag::Move;
    } else {
      drag_ = Drag::Circle;
      if (constrain && ConstrainRatio == 0) MakeCircle(P, P, dragAdditive_, true);
    }
    if (OnSelectionChanging) OnSelectionChanging(this);
  } else if (mi & (IEMI(miSelectPolygon) | IEMI(miSelectLasso))) {
    // While a polygon is open, a press inside the selection adds a vertex instead of starting a
    // move.
    if (!polygonOpen_ && MoveTest(P, mods)) {
      drag_ = Drag::Move;
      return;
    }
    // Measured in client pixels from the last vertex. From (100,100), a press at (180,110) differs
    // by 70 in extent and becomes (180,100); one at (140,130) differs by 10 and becomes (140,140).
    if (constrain && !polygon_.points.empty() && !IsSeparator(polygon_.points.back())) {
      QPoint last(BitmapToClientX(polygon_.points.back().x()), BitmapToClientY(polygon_.points.back().y()));
      int dx = P.x() - last.x(), dy = P.y() - last.y();
      if (std::abs(dy) - std::abs(dx) > kSnapSlack)
        P.setX(last.x());
      else if (std::abs(dx) - std::abs(dy) > kSnapSlack)
        P.setY(last.y());
      else
        P.setY(last.y() + (dy < 0 ? -1 : 1) * std::abs(dx));
    }
    // Only the first point of a polygon decides between adding and replacing; later presses just
    // append.
    if (!polygonOpen_) {
      if (dragAdditive_ && !polygon_.points.empty())
        AddSeparator();
      else
        ClearSelection();
    }
    QPoint b = ToBitmap(P);
    AddPolygonPoint(std::clamp(b.x(), 0, bitmap_->Width()), std::clamp(b.y(), 0, bitmap_->Height()));
    polygon_.visible = true;
    polygonOpen_ = true;
    lasso_ = (mi & IEMI(miSelectLasso)) != 0;
    update();
    if (OnSelectionChanging) OnSelectionChanging(this);
  } else if (mi & IEMI(miSelectMagicWand)) {
    // The wand itself runs on release; the press can only start a move.
    if (MoveTest(P, mods)) drag_ = Drag::Move;
  }
}

void TDorozUvView::SelectionMouseMove(QMouseEvent* event, QPoint Raw) {
  if (IsEmpty()) return;
  bool constrain = (event->modifiers() & Qt::AltModifier) || SelectionConstrained;
  QPoint P = Raw;
  if (drag_ == Drag::Move || drag_ == Drag::Rectangle || drag_ == Drag::Circle || drag_ == Drag::Grip || polygonOpen_) {
    // Done before the clamp below, so the scrolling sees the mouse's real position outside the
    // image area.
    if (selectionOptions_ & IESO(iesoCanScroll)) AutoScroll(P);
  }
  P = ClampToImageArea(P);
  prevPos_ = lastPos_;
  switch (drag_) {
    case Drag::Move: {
      // Each position is converted before subtracting, so when zoomed in the small client steps
      // that map to no bitmap pixel are not lost but add up. It needs lastPos_ before the update.
      QPoint d = ToBitmap(P) - ToBitmap(lastPos_);
      lastPos_ = P;
      MoveSelection(d.x(), d.y());
      if (OnSelectionChanging) OnSelectionChanging(this);
      return;
    }
    case Drag::Grip: {
      lastPos_ = P;
      QPoint b = ToBitmap(P);
      ResizeSelectionByGrip(b.x(), b.y(), constrain);
      if (OnSelectionChanging) OnSelectionChanging(this);
      return;
    }
    case Drag::Rectangle: {
      lastPos_ = P;
      if (dragAdditive_) {
        // Removes the rectangle of the previous move, along with its separator, which
        // MakeRectangle adds again.
        polygon_.points.resize(std::min(polygon_.points.size(), additiveStart_));
        if (constrain && ConstrainRatio == 0) {
          FixedRectangleAt(P, 1);
        } else {
          MakeRectangle(pressPos_.x(), pressPos_.y(), P.x(), P.y(), 1, constrain);
        }
      } else if (constrain && ConstrainRatio == 0) {
        FixedRectangleAt(P, 0);
      } else {
        MakeRectangle(pressPos_.x(), pressPos_.y(), P.x(), P.y(), 0, constrain);
      }
      if (OnSelectionChanging) OnSelectionChanging(this);
      return;
    }
    case Drag::Circle:
      lastPos_ = P;
      MakeCircle(pressPos_, P, dragAdditive_, constrain);
      return;
    default:
      break;
  }
  // No drag is set while a polygon is open, so each move arriving here adds a vertex and draws
  // freehand.
  if (polygonOpen_) {
    lastPos_ = P;
    QPoint b = ToBitmap(P);
    AddPolygonPoint(std::clamp(b.x(), 0, bitmap_->Width()), std::clamp(b.y(), 0, bitmap_->Height()));
    update();
  }
}

void TDorozUvView::FinishSelectionDrag(bool Additive) {
  RebuildMaskFromPolygon(Additive);
  Update();
  if (OnSelectionChange) OnSelectionChange(this);
}

void TDorozUvView::SelectionMouseRelease(QMouseEvent* event, QPoint Raw) {
  if (IsEmpty()) {
    drag_ = Drag::None;
    return;
  }
  QPoint P = ClampToImageArea(Raw);
  // Tells a click from a drag; moved_ covers a drag that ended back at the press point.
  bool changed = P != pressPos_ || moved_;
  Drag was = drag_;
  // Reset before any event or rebuild, so that the Selection getters read the mask's box again.
  drag_ = Drag::None;
  const TIEMouseInteract mi = mouseInteract_;
  if (zoomToolActive_) {
    zoomToolActive_ = false;
    if (changed) {
      // ZoomSelection takes its box from the mask, which the drag has not filled yet.
      RebuildMaskFromPolygon(false);
      ZoomSelection();
    }
    PopSelection();
    return;
  }
  if (was == Drag::Move) {
    // Catches up on the mask that MoveSelection left alone for rectangles.
    if (SelectionIsRectangular()) RebuildMaskFromPolygon(false);
    Update();
    if (OnSelectionChange) OnSelectionChange(this);
    return;
  }
  if (mi & IEMI(miSelect)) {
    // A click on a grip keeps the selection, while a plain click elsewhere clears it.
    if (changed || was == Drag::Grip) {
      FinishSelectionDrag(was == Drag::Rectangle && dragAdditive_);
    } else {
      ClearSelection();
      if (OnSelectionChange) OnSelectionChange(this);
    }
  } else if (mi & IEMI(miSelectCircle)) {
    if (!changed) {
      // With ratio 0 the press may already have placed a fixed-size circle, so a click applies the
      // polygon instead of clearing.
      if (ConstrainRatio != 0)
        ClearSelection();
      else
        FinishSelectionDrag(dragAdditive_);
      // FinishSelectionDrag raises the event itself; only the clearing path still needs it.
      if (ConstrainRatio != 0 && OnSelectionChange) OnSelectionChange(this);
    } else {
      FinishSelectionDrag(dragAdditive_);
    }
  } else if (mi & IEMI(miSelectLasso)) {
    if (!changed) {
      ClearSelection();
      if (OnSelectionChange) OnSelectionChange(this);
    } else {
      CloseAndApplyPolygon(dragAdditive_);
    }
  } else if (mi & IEMI(miSelectPolygon)) {
    // The polygon stays open between clicks, so the mask is not filled here.
    update();
  } else if (mi & IEMI(miSelectMagicWand)) {
    // The wand works at the point released, not clamped: a click beside the
    // image selects nothing.
    if (was != Drag::Move) RunMagicWand(ToBitmap(Raw), dragAdditive_);
  }
}

void TDorozUvView::RunMagicWand(QPoint B, bool Additive) {
  if (B.x() < 0 || B.y() < 0 || B.x() >= bitmap_->Width() || B.y() >= bitmap_->Height()) return;
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  // The destructor puts the cursor back on every way out, exceptions included.
  struct RestoreCursor {
    ~RestoreCursor() { QGuiApplication::restoreOverrideCursor(); }
  } restore;
  // Mode 0 produces an outline that becomes the polygon and is then filled. The other modes write
  // straight into the mask and leave no new outline.
  if (WandMode == 0) {
    std::vector<TIEWandPoint> outline = IEMagicWandOutline(*bitmap_, B.x(), B.y(), WandGrow, WandTolerance);
    if (Additive && !polygon_.points.empty())
      AddSeparator();
    else
      ClearPolygon();
    for (const TIEWandPoint& p : outline)
      AddPolygonPoint(std::clamp(p.x, 0, bitmap_->Width()), std::clamp(p.y, 0, bitmap_->Height()));
    polygon_.visible = !polygon_.points.empty();
    RebuildMaskFromPolygon(Additive);
  } else {
    if (!Additive) {
      ClearPolygon();
      mask_->Clear();
    }
    if (WandMode == 1)
      IEMagicWandFill(*bitmap_, B.x(), B.y(), WandGrow, WandTolerance, *mask_);
    else
      IEMagicWandGlobal(*bitmap_, B.x(), B.y(), WandTolerance, *mask_);
    // No point was added in these modes, so the flag has to be set here.
    if (!mask_->IsEmpty()) hasSelection_ = true;
  }
  backBufferDirty_ = true;
  update();
  Update();
  if (OnSelectionChange) OnSelectionChange(this);
}

void TDorozUvView::SelectionHover(QPoint P, Qt::KeyboardModifiers Mods) {
  bool selectMode = mouseInteract_ & (IEMI(miSelect, miSelectPolygon, miSelectCircle, miSelectLasso) |
                                      IEMI(miSelectZoom, miSelectMagicWand));
  if (polygonOpen_) update();  // the rubber band follows the mouse
  // An open click-by-click polygon gets no grip or move cursor, since a press would add a vertex.
  if (!selectMode || (polygonOpen_ && !lasso_)) return;
  TIEGrip g = FindSelectionGrip(P.x(), P.y());
  if (OnMouseInResizingGrip) OnMouseInResizingGrip(this, g);
  if (ShowGripCursor(g)) return;
  ApplyShownCursor(MoveTest(P, Mods) ? crIEMove : cursor_);
}

// ---- snapshots

void TDorozUvView::SaveSelectionToStream(TStream& Stream) {
  // LoadSelectionFromStream reads the fields in exactly this order, so a change here needs the
  // same change there and in kSnapshotFixedBytes.
  WriteInt(Stream, mask_->Width());
  WriteInt(Stream, mask_->Height());
  WriteInt(Stream, static_cast<int32_t>(polygon_.points.size()));
  for (const QPoint& p : polygon_.points) {
    WriteInt(Stream, p.x());
    WriteInt(Stream, p.y());
  }
  for (int v : {polygon_.x1, polygon_.y1, polygon_.x2, polygon_.y2}) WriteInt(Stream, v);
  WriteByte(Stream, hasSelection_ ? 1 : 0);
  WriteInt(Stream, mask_->BitsPerPixel());
  for (int v : {mask_->BoxLeft, mask_->BoxTop, mask_->BoxRight, mask_->BoxBottom}) WriteInt(Stream, v);
  WriteByte(Stream, mask_->Full() ? 1 : 0);
  // The rows as the mask keeps them in memory: the bottom row first.
  for (int y = mask_->Height() - 1; y >= 0; --y) Stream.WriteBuffer(mask_->GetScanline(y), mask_->RowLen());
}

bool TDorozUvView::LoadSelectionFromStream(TStream& Stream) {
  // Everything is read and checked before the selection changes.
  int64_t start = Stream.Position();
  int64_t available = Stream.Size() - start;
  if (available < 8) return false;
  int32_t head[2];
  Stream.ReadBuffer(head, 8);
  // A snapshot fits only a bitmap of the same size. Like fail(), this leaves the stream just after
  // the two sizes.
  if (head[0] != bitmap_->Width() || head[1] != bitmap_->Height()) return false;
  int w = head[0], h = head[1];
  // Takes in everything to the end of the stream, even data after the snapshot; the position is
  // set back at the end.
  std::vector<uint8_t> rest(static_cast<size_t>(available - 8));
  if (!rest.empty()) Stream.ReadBuffer(rest.data(), static_cast<int64_t>(rest.size()));
  auto fail = [&] {
    Stream.SetPosition(start + 8);
    return false;
  };
  Reader r{rest.data(), static_cast<int64_t>(rest.size())};
  int32_t n = r.Int();
  // The count is checked against the bytes left before memory is reserved for it, in 64 bits so
  // that n * 8 cannot overflow. Of the 50 fixed bytes, the 12 for sizes and count are already
  // read, so 38 must follow the points.
  if (!r.ok || n < 0 || int64_t(n) * 8 + (kSnapshotFixedBytes - 12) > r.size - r.pos) return fail();
  std::vector<QPoint> pts;
  pts.reserve(size_t(n));
  for (int32_t i = 0; i < n; ++i) {
    int32_t x = r.Int(), y = r.Int();
    bool sep = x == IESelectionSeparator && y == IESelectionSeparator;
    // Points may lie on w and h, the exclusive far sides.
    if (!sep && (x < 0 || y < 0 || x > w || y > h)) return fail();
    pts.emplace_back(x, y);
  }
  int32_t box[4];
  for (int32_t& v : box) v = r.Int();
  uint8_t has = r.Byte();
  int32_t bpp = r.Int();
  int32_t mbox[4];
  for (int32_t& v : mbox) v = r.Int();
  uint8_t full = r.Byte();
  if (!r.ok || has > 1 || full > 1 || (bpp != 1 && bpp != 8)) return fail();
  // The box of a mask with nothing set: minima at INT_MAX, maxima at 0.
  bool boxUnset = mbox[0] == INT_MAX && mbox[1] == INT_MAX && mbox[2] == 0 && mbox[3] == 0;
  // A minimum one past its maximum is accepted as an empty range; the sum is done in 64 bits
  // because the maximum could be INT_MAX.
  bool boxInside = mbox[0] >= 0 && mbox[1] >= 0 && mbox[0] <= int64_t(mbox[2]) + 1 && mbox[1] <= int64_t(mbox[3]) + 1 &&
                   mbox[2] < w && mbox[3] < h;
  if (!boxUnset && !boxInside) return fail();
  for (int v : {box[0], box[2]})
    if (v < 0 || v > w) return fail();
  for (int v : {box[1], box[3]})
    if (v < 0 || v > h) return fail();
  int64_t rowLen = (w > 0 && h > 0) ? IECheckedRowLen(w, bpp, 32) : 0;
  int64_t rows = rowLen * h;
  if (r.size - r.pos < rows) return fail();
  // Accepted: replace the selection.
  polygon_.points = std::move(pts);
  // AddPolygonPoint reserves only at multiples of 64, so spare room is made here for a list of
  // other length.
  polygon_.points.reserve(polygon_.points.size() + 64);
  polygon_.x1 = box[0];
  polygon_.y1 = box[1];
  polygon_.x2 = box[2];
  polygon_.y2 = box[3];
  hasSelection_ = has != 0;
  // The snapshot's depth becomes the view's, and ResetMaskForImage uses it for later masks too.
  MaskBitDepth = bpp;
  mask_->Allocate(w, h, bpp);
  mask_->BoxLeft = mbox[0];
  mask_->BoxTop = mbox[1];
  mask_->BoxRight = mbox[2];
  mask_->BoxBottom = mbox[3];
  mask_->SetFull(full != 0);
  for (int y = 0; y < h && rowLen > 0; ++y)
    std::memcpy(mask_->GetScanline(h - 1 - y), rest.data() + r.pos + rowLen * y, static_cast<size_t>(rowLen));
  // Leaves the stream right after this snapshot, so whatever follows can be read next.
  Stream.SetPosition(start + 8 + r.pos + rows);
  polygon_.visible = true;
  Update();
  return true;
}

// Snapshots form a stack, so nested calls restore in reverse order.
void TDorozUvView::PushSelection() {
  auto s = std::make_unique<TMemoryStream>();
  SaveSelectionToStream(*s);
  snapshots_.push_back(std::move(s));
}

bool TDorozUvView::PopSelection() {
  if (snapshots_.empty()) return false;
  std::unique_ptr<TMemoryStream> s = std::move(snapshots_.back());
  // The snapshot is used up even if loading then fails, for example because the bitmap's size has
  // changed.
  snapshots_.pop_back();
  // Saving left the position at the end of the stream.
  s->SetPosition(0);
  return LoadSelectionFromStream(*s);
}
