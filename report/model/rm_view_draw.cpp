// Drawing of TRMView: scaling of one draw, background, frame lines with
// double lines and diagonals, the clip region, the frame allowances of the
// text objects and band alignment against the page, band and neighbours.
//
// Rectangles follow the canvas convention of the templates: (left, top,
// right, bottom) with right and bottom outside the filled area.
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <array>
#include <cmath>

#include "report/model/rm_designer.h"
#include "report/model/rm_globals.h"
#include "report/model/rm_page.h"
#include "report/model/rm_report.h"
#include "report/model/rm_view.h"

namespace {

// Rounding of the drawing rules: to the nearest integer, halves to even.
// Values from a damaged record stay inside the int range (NaN reads as 0).
int Rnd(double x) {
  if (std::isnan(x)) return 0;
  // The clamp must come before the cast, because converting a double outside the int range is
  // undefined. Halves go to the even side: 0.5 gives 0, 1.5 gives 2 and 2.5 gives 2.
  return int(std::nearbyint(std::clamp(x, -1e9, 1e9)));
}

// QRect takes a width and a height, so the right and bottom edges stay exclusive. Two results of
// Rnd differ by at most 2e9, which still fits an int.
QRect FromEdges(int left, int top, int right, int bottom) { return QRect(left, top, right - left, bottom - top); }

constexpr int kPenStyleCount = 7;  // solid, dash, dot, dash-dot, dash-dot-dot, none, inside-frame

Qt::PenStyle PenStyleOf(quint8 style) {
  static constexpr std::array<Qt::PenStyle, kPenStyleCount> styles = {
      Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine, Qt::DashDotDotLine, Qt::NoPen, Qt::SolidLine};
  // Only the double-line bit is masked off, so $11 is a dashed double line. Bits 5-7 stay in the
  // index and push it past the table, which ends in the solid style.
  const int index = style & ~0x10;
  // Values past the seven styles (the property list's "psDouble" among
  // them) draw solid.
  return index < kPenStyleCount ? styles[size_t(index)] : Qt::SolidLine;
}

QPen LinePen(const TRMFrameLine& line) {
  QPen pen(endo::ColorToQColor(line.Color));
  pen.setStyle(PenStyleOf(line.Style));
  // Qt draws a pen of width 0 as a one-pixel line, so a thin visible line that rounds to 0 still
  // appears.
  pen.setWidth(std::max(0, Rnd(line.Width)));
  // Square caps extend a wide line by half its width at both ends, which fills the corners where
  // two frame lines meet.
  pen.setCapStyle(Qt::SquareCap);
  pen.setJoinStyle(Qt::MiterJoin);
  return pen;
}

// A line from (x1, y1) to (x2, y2) without its end point, as the canvas
// of the templates draws lines.
void DrawLineTo(QPainter* p, int x1, int y1, int x2, int y2) {
  // Without this return, steps would be 0 and the divisions below would divide by zero.
  if (x1 == x2 && y1 == y2) return;
  // In 64 bits: the ends of a damaged record's lines can be far apart.
  const qint64 dx = qint64(x2) - x1, dy = qint64(y2) - y1;
  // The longer axis sets the number of pixels. From (0, 0) to (10, 5) there are 10 steps, so the
  // last pixel lies at 9/10 of the way: (9, 4.5), rounded to (9, 5).
  const qint64 steps = std::max(std::abs(dx), std::abs(dy));
  // The last pixel of the line is the one before the end point.
  const double ex = x1 + double(dx) * (steps - 1) / steps;
  const double ey = y1 + double(dy) * (steps - 1) / steps;
  // With a single step the start is also the last pixel, so a point is drawn instead of a line of
  // zero length.
  if (steps == 1)
    p->drawPoint(x1, y1);
  else
    p->drawLine(QPointF(x1, y1), QPointF(std::round(ex), std::round(ey)));
}

// The page whose margins and objects alignment uses: the designer's current page in design mode,
// otherwise the page being processed. It can be null, which ApplyBandAlign checks.
TRMPage* AlignmentPage() {
  if (RMDocumentMode == 0 && RMActiveDesigner && RMActiveDesigner->CurrentPage())
    return RMActiveDesigner->CurrentPage();
  return RMCurrentPage;
}

}  // namespace

bool TRMView::IsDoubleLine(const TRMFrameLine& Line) { return (Line.Style & 0x10) || (Line.Style & ~0x10) == 7; }

// Both edges read the bounds saved by BeginDraw, so they are valid only after it. The unscaled
// edge is rounded once, so adjacent objects meet: Left 3 and Width 3 at scale 0.5 give 3, where an
// object with Left 6 starts, while the rounded Left and Width would add up to 4. The sum is made
// in double so that it can't overflow.
int TRMView::ScaledRight() const { return Rnd((double(SavedLeft) + SavedWidth) * ScaleX + OffsetX); }
int TRMView::ScaledBottom() const { return Rnd((double(SavedTop) + SavedHeight) * ScaleY + OffsetY); }

// Overwrites the object's own geometry for the duration of one draw, so each call needs its
// EndDraw. A second call before that would save the scaled values as the design values.
void TRMView::BeginDraw() {
  SavedGapX = GapX;
  SavedGapY = GapY;
  SavedLeft = Left;
  SavedTop = Top;
  SavedWidth = Width;
  SavedHeight = Height;
  TRMFrameLine* lines[4] = {&LeftLine, &TopLine, &RightLine, &BottomLine};
  for (int i = 0; i < 4; ++i) SavedLineWidths[i] = lines[i]->Width;
  if (RMDocumentMode == 0) {
    ScaleX = ScaleY = 1.0;
    OffsetX = OffsetY = 0;
  }
  Left = Rnd(double(Rnd(Left * ScaleX)) + OffsetX);
  Top = Rnd(double(Rnd(Top * ScaleY)) + OffsetY);
  Width = Rnd(Width * ScaleX);
  Height = Rnd(Height * ScaleY);
  // A hidden line gets width 0, so neither the half widths nor the double-line insets below take
  // space for it. EndDraw brings the width back.
  for (TRMFrameLine* line : lines)
    if (!line->Visible) line->Width = 0;
  // The half widths apply the scale themselves, so they must be computed before the line widths
  // are scaled further down. The left and top sides take the larger half: width 2 at scale 1 gives
  // 1 on the left and Rnd(0.5) = 0 on the right.
  const int hl = Rnd(LeftLine.Width * ScaleX / 2);
  const int hr = Rnd((RightLine.Width * ScaleX - 1) / 2);
  const int ht = Rnd(TopLine.Width * ScaleY / 2);
  const int hb = Rnd((BottomLine.Width * ScaleY - 1) / 2);
  // The added half pushes fractional gaps up: 2 at scale 1.2 gives Rnd(2.9) = 3. At scale 1 the
  // default 2 stays 2, because 2.5 rounds to the even side.
  GapX = Rnd(GapX * ScaleX + 0.5);
  GapY = Rnd(GapY * ScaleY + 0.5);
  for (TRMFrameLine* line : lines) line->Width = float(line->Width * ScaleX);
  // In floating point: a damaged record may carry any bounds and widths.
  double left = double(Left) + hl, top = double(Top) + ht;
  // The added 1 makes the edges exclusive. Left 10 and Width 100 without frame lines give the
  // edges 10 and 111, so column 110, where DrawFrame puts a right line, belongs to the rectangle.
  double right = double(ScaledRight()) - hr + 1, bottom = double(ScaledBottom()) - hb + 1;
  // DrawFrame puts the second stroke of a double line two line widths further in, so the inner
  // rectangle shrinks by the same amount. The widths are already scaled here.
  if (IsDoubleLine(LeftLine)) left += Rnd(LeftLine.Width * 2);
  if (IsDoubleLine(RightLine)) right -= Rnd(RightLine.Width * 2);
  if (IsDoubleLine(TopLine)) top += Rnd(TopLine.Width * 2);
  if (IsDoubleLine(BottomLine)) bottom -= Rnd(BottomLine.Width * 2);
  DrawRect = FromEdges(Rnd(left), Rnd(top), Rnd(right), Rnd(bottom));
}

// Puts back what BeginDraw saved. The scales and offsets are not among it: after a draw in design
// mode they stay at 1 and 0.
void TRMView::EndDraw() {
  Left = SavedLeft;
  Top = SavedTop;
  Width = SavedWidth;
  Height = SavedHeight;
  GapX = SavedGapX;
  GapY = SavedGapY;
  TRMFrameLine* lines[4] = {&LeftLine, &TopLine, &RightLine, &BottomLine};
  for (int i = 0; i < 4; ++i) lines[i]->Width = SavedLineWidths[i];
}

// Must run before DrawFrame, because the filled area includes pixels that the frame lines are
// drawn on.
void TRMView::DrawBackground() {
  if (!Canvas || RMFirstPassFlag) return;
  const bool design = RMDocumentMode == 0;
  // In a prepared report an object without a fill colour stays transparent, while the designer
  // paints it white.
  if (!design && FillColor == clNone) return;
  if (IsPrinting && RMActiveReport && !RMActiveReport->PrintBackColor) return;
  const int right = ScaledRight(), bottom = ScaledBottom();
  if (design) {
    // Erases the object including the outer halves of its frame lines. The added 1 covers the
    // pixels on the right and bottom edges, since FromEdges excludes those edges.
    const QRect r = FromEdges(Left - Rnd((LeftLine.Width - 1) / 2), Top - Rnd((TopLine.Width - 1) / 2),
                              right + Rnd(RightLine.Width / 2) + 1, bottom + Rnd(BottomLine.Width / 2) + 1);
    Canvas->fillRect(r, Qt::white);
  }
  const QColor fill = FillColor == clNone ? QColor(Qt::white) : endo::ColorToQColor(FillColor);
  // In design mode the colour stays inside the frame lines; otherwise it covers the whole scaled
  // object.
  Canvas->fillRect(design ? DrawRect : FromEdges(Left, Top, right, bottom), fill);
}

void TRMView::DrawFrame() {
  if (!Canvas || RMFirstPassFlag) return;
  if (RMActiveReport && RMActiveReport->PrintVisibleOnly && !PrintFrame()) return;
  const bool design = RMDocumentMode == 0;
  const bool anyLine = LeftLine.Visible || TopLine.Visible || RightLine.Visible || BottomLine.Visible;
  QPainter* p = Canvas;
  // The pen, brush and render hint changed below belong to the caller's painter. A return added
  // after this point must restore it first.
  p->save();
  p->setRenderHint(QPainter::Antialiasing, false);
  const int L = Left, T = Top;
  // Corner marks show the object's extent in the designer even without a frame. Each arm covers
  // four pixels including the corner, and since DrawLineTo omits the end point, the corner pixel
  // is drawn once, by the second line of each pair.
  if (design && Width > 0 && Height > 0) {
    p->setPen(QPen(Qt::black, 1));
    const int R = L + Width, B = T + Height;
    DrawLineTo(p, L, T + 3, L, T);
    DrawLineTo(p, L, T, L + 4, T);
    DrawLineTo(p, L, B - 3, L, B);
    DrawLineTo(p, L, B, L + 4, B);
    DrawLineTo(p, R - 3, T, R, T);
    DrawLineTo(p, R, T, R, T + 4);
    DrawLineTo(p, R - 3, B, R, B);
    DrawLineTo(p, R, B, R, B - 4);
  }
  const int right = ScaledRight(), bottom = ScaledBottom();
  // In printing mode an object without frame lines draws only its diagonals.
  if (design || anyLine || (LineKind & 8)) {
    p->setBrush(Qt::NoBrush);
    const bool allEqual =
        LeftLine.Visible && TopLine.Visible && RightLine.Visible && BottomLine.Visible &&
        LeftLine.Style == TopLine.Style && LeftLine.Style == RightLine.Style && LeftLine.Style == BottomLine.Style &&
        LeftLine.Color == TopLine.Color && LeftLine.Color == RightLine.Color && LeftLine.Color == BottomLine.Color &&
        LeftLine.Width == TopLine.Width && LeftLine.Width == RightLine.Width && LeftLine.Width == BottomLine.Width;
    // Four identical lines are drawn as a closed outline. Each side leaves out its end point, and
    // the next side starts there.
    if (allEqual) {
      p->setPen(LinePen(LeftLine));
      const int strokes = IsDoubleLine(LeftLine) ? 2 : 1;
      for (int k = 0; k < strokes; ++k) {
        // The second outline of a double frame lies two line widths inside the first on all sides:
        // 2 pixels for width 1.
        const int s = k == 0 ? 0 : Rnd(LeftLine.Width * 2);
        const int l = L + s, t = T + s, r = right - s, b = bottom - s;
        DrawLineTo(p, l, t, r, t);
        DrawLineTo(p, r, t, r, b);
        DrawLineTo(p, r, b, l, b);
        DrawLineTo(p, l, b, l, t);
      }
    } else {
      // Differing lines are drawn one by one, each with its own pen. Later ones paint over earlier
      // ones at shared corners, so the bottom line ends up on top.
      if (LeftLine.Visible) {
        p->setPen(LinePen(LeftLine));
        DrawLineTo(p, L, T, L, bottom);
        if (IsDoubleLine(LeftLine)) {
          const int d = Rnd(LeftLine.Width * 2);
          DrawLineTo(p, L + d, T, L + d, bottom);
        }
      }
      if (TopLine.Visible) {
        p->setPen(LinePen(TopLine));
        DrawLineTo(p, L, T, right, T);
        if (IsDoubleLine(TopLine)) {
          const int d = Rnd(TopLine.Width * 2);
          DrawLineTo(p, L, T + d, right, T + d);
        }
      }
      // For the right and bottom lines the second stroke is offset by subtraction, so that it too
      // falls inside the object.
      if (RightLine.Visible) {
        p->setPen(LinePen(RightLine));
        DrawLineTo(p, right, T, right, bottom);
        if (IsDoubleLine(RightLine)) {
          const int d = Rnd(RightLine.Width * 2);
          DrawLineTo(p, right - d, T, right - d, bottom);
        }
      }
      if (BottomLine.Visible) {
        p->setPen(LinePen(BottomLine));
        DrawLineTo(p, L, bottom, right, bottom);
        if (IsDoubleLine(BottomLine)) {
          const int d = Rnd(BottomLine.Width * 2);
          DrawLineTo(p, L, bottom - d, right, bottom - d);
        }
      }
    }
  }
  if (LineKind != 0) {
    // The diagonals use a fixed thin black pen, whatever the frame lines look like.
    p->setPen(QPen(Qt::black, 1));
    const int W = Width, H = Height;
    // Kinds 1 to 3 start at the top left corner: 1 is the full diagonal, 2 is two lines to the
    // middles of the bottom and right edges, 3 is both. Kinds 4 to 6 mirror them towards the top
    // right corner. Other values draw no diagonal.
    const quint16 kind = LineKind;
    if (kind == 1 || kind == 3) DrawLineTo(p, L, T, right, bottom);
    if (kind == 2 || kind == 3) {
      DrawLineTo(p, L, T, L + W / 2, bottom);
      DrawLineTo(p, L, T, right, T + H / 2);
    }
    if (kind == 4 || kind == 6) DrawLineTo(p, L, bottom, right, T);
    if (kind == 5 || kind == 6) {
      DrawLineTo(p, L, T + H / 2, right, T);
      DrawLineTo(p, L + W / 2, bottom, right, T);
    }
  }
  p->restore();
}

// The right and bottom edges come from the saved bounds, so BeginDraw must have run for the
// object.
QRegion TRMView::GetClipRegion(bool Extended) {
  int left = Left, top = Top;
  if (LeftLine.Visible) left = Left - Rnd(LeftLine.Width * ScaleX / 2);
  if (TopLine.Visible) top = Top - Rnd(TopLine.Width * ScaleY / 2);
  int right = ScaledRight() + 1, bottom = ScaledBottom() + 1;
  if (RightLine.Visible) right += Rnd((RightLine.Width * ScaleX - 1) / 2);
  if (BottomLine.Visible) bottom += Rnd((BottomLine.Width * ScaleY - 1) / 2);
  if (Extended) {
    left -= 10;
    top -= 10;
    right += 10;
    bottom += 10;
  }
  return QRegion(FromEdges(left, top, right, bottom));
}

// The caller passes the widths; the object supplies only visibility and style. A single line of
// width 1 takes Rnd(0.5) = 0 pixels, and a double line of width 2 takes 1 + 4 = 5.
int TRMView::FrameHeightAllowance(double BottomWidth, double TopWidth) const {
  int result = 0;
  if (TopLine.Visible) result += Rnd(TopWidth / 2) + (IsDoubleLine(TopLine) ? Rnd(TopWidth * 2) : 0);
  if (BottomLine.Visible) result += Rnd(BottomWidth / 2) + (IsDoubleLine(BottomLine) ? Rnd(BottomWidth * 2) : 0);
  return result;
}

int TRMView::FrameWidthAllowance(double RightWidth, double LeftWidth) const {
  int result = 0;
  if (LeftLine.Visible) result += Rnd(LeftWidth / 2) + (IsDoubleLine(LeftLine) ? Rnd(LeftWidth * 2) : 0);
  if (RightLine.Visible) result += Rnd(RightWidth / 2) + (IsDoubleLine(RightLine) ? Rnd(RightWidth * 2) : 0);
  return result;
}

// Changes the object's bounds themselves. Called before BeginDraw, the new place is saved with
// them; called between BeginDraw and EndDraw, it would be lost when EndDraw restores them.
void TRMView::ApplyBandAlign(QPainter* ACanvas) {
  Canvas = ACanvas;
  RMCurrentObject = this;
  TRMPage* page = AlignmentPage();
  // The canvas and the current object are set even when there is nothing to align.
  if (!page || BandAlign == baNone) return;
  const bool design = RMDocumentMode == 0;
  const int lm = page->LeftMarginX(), rm = page->RightMarginX();
  const int tm = page->TopMarginY(), bm = page->BottomMarginY();
  // No page is a hundred million pixels large: the margins or bounds of a
  // damaged record beyond that are not aligned (their sums would overflow).
  constexpr qint64 kMaxExtent = 100000000;
  for (qint64 v :
       {qint64(lm), qint64(rm), qint64(tm), qint64(bm), qint64(Left), qint64(Top), qint64(Width), qint64(Height)})
    if (std::abs(v) > kMaxExtent) return;
  // Other objects' bounds enter the sums below as neighbours or bands, so they are checked too,
  // before anything moves. One object out of range leaves this one where it is.
  for (int i = 0; i < page->ObjectCount(); ++i) {
    const TRMView* v = page->Object(i);
    if (std::abs(qint64(v->Left)) > kMaxExtent || std::abs(qint64(v->Width)) > kMaxExtent ||
        std::abs(qint64(v->Top)) > kMaxExtent || std::abs(qint64(v->Height)) > kMaxExtent)
      return;
  }

  // Neighbours on the same row: the nearest left-aligned object to the
  // left and right-aligned object to the right.
  auto neighbour = [&](quint8 align, bool left) -> TRMView* {
    TRMView* best = nullptr;
    for (int i = 0; i < page->ObjectCount(); ++i) {
      TRMView* v = page->Object(i);
      // A row means exactly the same Top; an object one pixel higher is no neighbour. Bands (type
      // code 2) never count.
      if (v == this || v->TypeCode == 2 || v->BandAlign != align || v->Top != Top) continue;
      if (left ? v->Left >= Left : v->Left <= Left) continue;
      // Among left neighbours with the same Left the last in page order wins, among right
      // neighbours the first.
      if (!best || (left ? v->Left >= best->Left : v->Left < best->Left)) best = v;
    }
    return best;
  };
  auto alignLeft = [&] {
    TRMView* n = neighbour(baLeft, true);
    // The object starts where its neighbour ends: a neighbour at 20 with width 50 gives Left 70.
    // Without one it starts at the left margin.
    Left = n ? n->Left + n->Width : lm;
  };
  auto alignWidth = [&] {
    TRMView* band = design ? FindBandUnder() : nullptr;
    // A band keeps its band kind in LineKind, the field that selects diagonals in DrawFrame. Over
    // a cross band the object takes the band's width instead of the page's.
    if (design && band && RMIsCrossBand(quint8(band->LineKind))) {
      Left = band->Left;
      Width = band->Width;
    } else if (design) {
      Left = lm;
      Width = rm - lm;
    } else if (!RMCurrentBand) {
      Left = lm;
      Width = rm - lm - 1;
    }
  };
  auto alignHeight = [&] {
    // Vertical alignment here is for the designer only; outside it Top and Height stay as they
    // are.
    if (!design) return;
    if (TRMView* band = FindBandUnder()) {
      Top = band->Top;
      Height = band->Height;
    } else {
      Top = tm;
      Height = bm - tm - 1;
    }
  };
  auto alignTop = [&] {
    if (!design) return;
    if (TRMView* band = FindBandUnder()) Top = band->Top;
  };
  switch (BandAlign) {
    case baLeft:
      alignLeft();
      break;
    case baRight: {
      TRMView* n = neighbour(baRight, false);
      // The extra 1 keeps the right edge off the neighbour: with the neighbour at 500 and Width
      // 80, Left is 419 and the right edge 499.
      Left = n ? n->Left - Width - 1 : rm - Width;
      break;
    }
    case baCenter:
      // An object wider than the space between the margins sticks out on both sides, as the
      // difference turns negative.
      Left = lm + (rm - lm - Width) / 2;
      break;
    case baWidth:
      alignWidth();
      break;
    case baBottom:
      if (design)
        if (TRMView* band = FindBandUnder()) Top = band->Top + band->Height - Height;
      break;
    case baTop:
      alignTop();
      break;
    case baClient:
      // Each step looks up the band again from the object's current top left point, so a step that
      // moves the object can affect which band the next one finds.
      alignTop();
      alignWidth();
      alignHeight();
      break;
    case baHeight:
      alignHeight();
      break;
    case baRest: {
      // Both neighbours are those of the object's place before it moves.
      TRMView* right = neighbour(baRight, false);
      alignLeft();
      // Uses the Left just set, so alignLeft has to come first. With Left 70 and a right neighbour
      // at 500 the width is 429, which puts the right edge at 499.
      Width = right ? right->Left - Left - 1 : rm - Left;
      break;
    }
    // BandAlign is a plain byte, so it can hold values beyond the enumeration; those leave the
    // position unchanged.
    default:
      break;
  }
  // Neighbours or margins in the wrong order never give a negative size.
  Width = std::max(Width, 0);
  Height = std::max(Height, 0);
}
