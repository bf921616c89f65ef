// Painting of the grid: lines by region, the indicator with its marks,
// titles (plain, vertical, multi-level, with images and sort markers), data
// cells (text, images, check boxes, always-shown buttons, highlights), the
// separator and the footers.
#include <QApplication>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>

#include "grid/core/db_grid.h"
#include "grid/core/grid_draw_text.h"
#include "platform/base/scoped_value.h"
#include "platform/db/display_format.h"

namespace {
constexpr TColor kInvertedColor = RGBColor(64, 64, 64);  // selected rows and columns in fixed cells
constexpr TColor kGreyLine = RGBColor(128, 128, 128);
constexpr TColor kSilverLine = RGBColor(192, 192, 192);
// Pixels taken from the right of a title's text area to make room for the sort marker.
constexpr int kSortMarkerArea = 16;

QColor Q(TColor c) { return endo::ColorToQColor(c); }

// A bitmap of the grid's resources with one colour made transparent.
QImage WithTransparent(const QImage& source, QRgb transparent) {
  // The conversion gives 32 bits per pixel, which the cast to QRgb below relies on. The source
  // image stays untouched.
  QImage image = source.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    // The masks drop the alpha byte, so a pixel matches by colour alone. Writing 0 clears the
    // alpha as well, which makes the pixel fully transparent.
    for (int x = 0; x < image.width(); ++x)
      if ((line[x] & 0xFFFFFF) == (transparent & 0xFFFFFF)) line[x] = 0;
  }
  return image;
}

// The indicator images, made once: the current-record arrow, edit, insert,
// multi dot, multi arrow, the white arrow, and the white arrow on the
// incremental-search colour.
const std::vector<QImage>& IndicatorImages() {
  // The list is built on the first call and then kept, so the search colour blended into the last
  // image is the one set at that moment.
  static const std::vector<QImage> images = [] {
    std::vector<QImage> v;
    // The order matters: DrawIndicatorCell picks images by index, 0 for browse, 1 for edit, 2 for
    // insert and 5 for a selected current row. The search image appended below becomes index 6.
    for (const char* name : {"DBGARROWEH", "DBEDITEH", "DBINSERTEH", "DBMULTIDOTEH", "DBMULTIARROWEH", "DBGARROWEHW"})
      v.push_back(LoadGridBitmap(name).toImage());
    QImage search(v[5].size(), QImage::Format_ARGB32_Premultiplied);
    TColor back = GridUnitValues().IncSearchColor;
    if (back == clTeal) back = RGBColor(0, 127, 127);
    search.fill(Q(back));
    QPainter p(&search);
    p.drawImage(0, 0, v[5]);
    // Painting must be finished before the image is copied into the list.
    p.end();
    v.push_back(search);
    return v;
  }();
  return images;
}

const QImage& SortMarkerImage(TSortMarkerEh marker) {
  constexpr QRgb kMagenta = 0xFF00FF;  // the marker bitmaps' transparent colour
  static const QImage down = WithTransparent(LoadGridBitmap("DBSMDOWNEH").toImage(), kMagenta);
  static const QImage up = WithTransparent(LoadGridBitmap("DBSMUPEH").toImage(), kMagenta);
  // Any value other than smDownEh yields the up image, smNoneEh included, so callers test for
  // smNoneEh before they draw.
  return marker == smDownEh ? down : up;
}

// Makes the link's active record a buffer row for a scope, restored also
// when an exception passes.
class ActiveRecordScope {
 public:
  explicit ActiveRecordScope(TGridDataLinkEh& link) : link_(link), saved_(link.ActiveRecord()) {}
  // Restores the record that was active at construction, however often Set was called in between.
  ~ActiveRecordScope() { link_.SetActiveRecord(saved_); }
  void Set(int row) { link_.SetActiveRecord(row); }
  ActiveRecordScope(const ActiveRecordScope&) = delete;
  ActiveRecordScope& operator=(const ActiveRecordScope&) = delete;

 private:
  TGridDataLinkEh& link_;
  int saved_;
};

// Any style without a face of its own gets the drop-down face. DrawDataCell tests for eisPlainEh
// first, so a plain editor gets no button at all.
TButtonDrawStyleEh FaceOf(TInplaceEditorStyleEh style) {
  switch (style) {
    case eisEllipsisEh:
      return bdsEllipsisEh;
    case eisSpinEh:
      return bdsUpDownEh;
    default:
      return bdsDropDownEh;
  }
}
}  // namespace

// Walks up from the focused widget, so the grid also counts as focused while a child of it, such
// as an editor, holds the focus. Without a focused widget the answer is false.
bool TCustomDBGridEh::HasActiveFocus() const {
  QWidget* w = QApplication::focusWidget();
  for (; w; w = w->parentWidget())
    if (w == this) return true;
  return false;
}

void TCustomDBGridEh::CalcGridLayoutInfo(TGridLayoutInfoEh& info) const {
  auto axis = [](TGridAxisLayoutEh& a, int line, int fixedCount, int frozen, int first, int count, int extent,
                 std::function<int(int)> get, int footers) {
    a.EffectiveLineWidth = line;
    a.FixedCellCount = fixedCount;
    a.FirstGridCell = first;
    a.GridCellCount = count;
    a.GridExtent = extent;
    a.GetExtent = get;
    int b = 0;
    for (int i = 0; i < fixedCount - frozen; ++i) b += get(i) + line;
    int fz = 0;
    for (int i = fixedCount - frozen; i < fixedCount; ++i) fz += get(i) + line;
    a.FixedBoundary = b + fz;
    a.FrozenExtent = fz;
    a.GridBoundary = a.FixedBoundary;
    // One less than the first cell means that no scrolling cell is fully visible yet.
    a.LastFullVisibleCell = first - 1;
    int footerStart = -1;
    int footerSum = 0;
    for (int i = first; i < count; ++i) {
      // Must run before the row's height is added, so that it records the top of the first footer
      // row.
      if (footers > 0 && footerStart < 0 && i >= count - footers) footerStart = a.GridBoundary;
      a.GridBoundary += get(i) + line;
      if (a.GridBoundary > extent + line) {
        a.GridBoundary = extent;
        break;
      }
      a.LastFullVisibleCell = i;
      if (footers > 0 && i >= count - footers) footerSum += get(i);
    }
    a.FullVisBoundary = a.GridBoundary;
    // Measured from the top of the first footer row to the boundary, lines between the rows
    // included. It is 0 when the loop reaches no footer row.
    a.FooterExtent = footerStart >= 0 ? a.GridBoundary - footerStart : footerSum;
  };
  // Frozen columns are the fixed ones after the indicator: 3 fixed columns with an indicator
  // offset of 1 give 2 frozen ones.
  const int frozen = std::max(0, fixedCols_ - indicatorOffset_);
  axis(
      info.Horz, LineV(), fixedCols_, frozen, leftCol_, ColCount(), ClientWidth(),
      [this](int i) { return std::max(ColWidths(i), 0); }, 0);
  // Rows always start right after the titles, since a data row's number stands for a position in
  // the link's record buffer and not for a record of the whole set.
  axis(
      info.Vert, LineH(), fixedRows_, 0, fixedRows_, RowCount(), ClientHeight(),
      [this](int i) { return RowHeights(i); }, footerRowCount_);
}

// Fills the gaps between cells as thin rectangles, vertical ones first, so the horizontal ones win
// at the crossings. The cells painted afterwards leave these gaps alone, apart from the title
// groups, which cover the column lines they span.
void TCustomDBGridEh::DrawLines(QPainter& p, const TGridLayoutInfoEh& info) {
  const TColor fixedLine = flat_ ? kGreyLine : clBlack;
  // Silver lines would vanish on a silver grid, so grey ones are used there.
  const TColor dataLine = ColorToRGB(color_) == clSilver ? kGreyLine : kSilverLine;
  const int lw = gridLineWidth_;
  const int right = info.Horz.GridBoundary, bottom = info.Vert.GridBoundary;
  // Vertical lines: after each shown column, fixed colour in the title rows
  // and fixed columns, data colour elsewhere.
  const int titleBottom = info.Vert.FixedBoundary;
  const int footerTop = footerRowCount_ > 0 ? RowTop(RowCount() - footerRowCount_) : bottom;
  const bool footerFixedLines = (optionsEh_ & dghFooter3D) || footerColor_ == clBtnFace;
  // When a line is switched off its strip is still filled, with the background passed in off,
  // because the cell painting does not reach it.
  auto vline = [&](int x, int y0, int y1, TColor c, bool on, TColor off) {
    if (y1 > y0) p.fillRect(QRect(x, y0, lw, y1 - y0), Q(on ? c : off));
  };
  auto hline = [&](int y, int x0, int x1, TColor c, bool on, TColor off) {
    if (x1 > x0) p.fillRect(QRect(x0, y, x1 - x0, lw), Q(on ? c : off));
  };
  const bool vOn = options_ & dgColLines, hOn = options_ & dgRowLines;
  if (!vOn && !hOn) return;
  int x = 0;
  auto colLine = [&](int c) {
    // A column of negative width takes no room here, not even for its line.
    if (ColWidths(c) < 0) return;
    x += ColWidths(c);
    const bool fixedCol = c < fixedCols_;
    const bool frozenCol = fixedCol && c >= indicatorOffset_;
    vline(x, 0, titleBottom, fixedLine, vOn, fixedColor_);
    // Indicator columns get the fixed line colour. Frozen columns get it only with dghFrozen3D and
    // otherwise look like data columns.
    const TColor body = fixedCol && !(frozenCol && !(optionsEh_ & dghFrozen3D)) ? fixedLine : dataLine;
    const TColor bodyBack = fixedCol && !frozenCol ? fixedColor_ : color_;
    // With fixed-style footer lines the body line stops at the footer, and the rest is drawn
    // separately in the fixed colour. Otherwise it runs to the bottom.
    vline(x, titleBottom, footerFixedLines ? footerTop : bottom, body, vOn, bodyBack);
    if (footerFixedLines && footerRowCount_ > 0) vline(x, footerTop, bottom, fixedLine, vOn, fixedColor_);
    x += lw;
  };
  for (int c = 0; c < fixedCols_ && c < ColCount(); ++c) colLine(c);
  // Continues at leftCol_ with x kept from the fixed columns, so columns scrolled out of view take
  // no space.
  for (int c = leftCol_; c < ColCount() && x < right; ++c) colLine(c);
  // The right edge of the indicator alone: the frozen columns are taken off, so their row lines
  // are drawn like those of data cells.
  const int fixedRight = info.Horz.FixedBoundary - info.Horz.FrozenExtent;
  int y = 0;
  for (int r = 0; r < RowCount() && y < bottom; ++r) {
    y += RowHeights(r);
    const bool title = r < fixedRows_;
    // The extra 1 includes the separator row above the footers. With 12 rows and 2 footers, rows
    // 9, 10 and 11 qualify.
    const bool footer = footerRowCount_ > 0 && r >= RowCount() - footerRowCount_ - 1;
    if (title) {
      hline(y, 0, right, fixedLine, hOn, fixedColor_);
    } else {
      hline(y, 0, fixedRight, fixedLine, hOn, fixedColor_);
      hline(y, fixedRight, right, footer && footerFixedLines ? fixedLine : dataLine, hOn, color_);
    }
    y += lw;
  }
}

// Paints in layers: lines, cells, the empty area around them, then the sizing line, the move
// marker and the row's focus frame. The overlays must come last, or the cells would cover them.
void TCustomDBGridEh::paintEvent(QPaintEvent* e) {
  if (suppressPaint_) return;
  QPainter p(viewport());
  // DrawCell and its helpers draw through canvas_.Painter, and several of them return at once
  // while it is null. The scope is declared after the painter, so it ends first.
  endo::ScopedValue painter(canvas_.Painter, &p);
  TGridLayoutInfoEh info;
  CalcGridLayoutInfo(info);
  const QRect dirty = e->rect();
  DrawLines(p, info);
  const bool focus = HasActiveFocus();
  const bool editing = InplaceEditorVisible();
  auto paintCell = [&](int c, int r) {
    const QRect rect = CellRect(c, r);
    // Cells outside the dirty rectangle are skipped, which keeps small updates cheap.
    if (rect.isEmpty() || !rect.intersects(dirty)) return;
    TGridDrawState state = 0;
    if (c < fixedCols_ || r < fixedRows_) state |= gdFixed;
    const bool current = c == Col() && r == row_;
    if (focus && current) state |= gdFocused;
    // Fixed cells, frozen columns included, are not marked selected here. With dgRowSelect the
    // other cells of the current row are, without it just the current cell.
    if (r == row_ && (current || (options_ & dgRowSelect)) && !(state & gdFixed)) state |= gdSelected;
    // The visible inplace editor stands in for the focused cell, so nothing is painted beneath it.
    if ((state & gdFocused) && editing) return;
    // Save and restore enclose each cell so that its pen, font and clip do not reach the next one.
    // The failure branch runs before the restore, so its fill is clipped to the cell too.
    p.save();
    p.setClipRect(rect);
    try {
      DrawCell(c, r, rect, state);
    } catch (const std::exception& ex) {
      // A cell that cannot be drawn stays empty; its failure is told once.
      p.fillRect(rect, Q(state & gdFixed ? fixedColor_ : color_));
      ReportPaintError(c, r, QString::fromUtf8(ex.what()));
    }
    p.restore();
  };
  for (int r = 0; r < RowCount(); ++r) {
    if (RowTop(r) > info.Vert.GridBoundary) break;
    for (int c = 0; c < fixedCols_ && c < ColCount(); ++c) paintCell(c, r);
    for (int c = leftCol_; c < ColCount(); ++c) {
      const int left = ColumnLeft(c);
      // Columns run from left to right, so the first one beyond the boundary ends the row. A
      // negative position ends it as well.
      if (left < 0 || left > info.Horz.GridBoundary) break;
      paintCell(c, r);
    }
  }
  // The area beyond the last column and row.
  const QColor back = Q(color_);
  if (info.Horz.GridBoundary < ClientWidth())
    p.fillRect(QRect(info.Horz.GridBoundary, 0, ClientWidth() - info.Horz.GridBoundary, ClientHeight()), back);
  if (info.Vert.GridBoundary < ClientHeight())
    p.fillRect(QRect(0, info.Vert.GridBoundary, ClientWidth(), ClientHeight() - info.Vert.GridBoundary), back);
  if (sizingLineShown_) {
    // The sizing line inverts what it crosses.
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    p.setPen(QPen(Qt::white, 1, Qt::DotLine));
    if (rowSizing_)
      p.drawLine(0, sizingPos_, ClientWidth(), sizingPos_);
    else
      p.drawLine(sizingPos_, 0, sizingPos_, ClientHeight());
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
  if (hostMoving_ && moveToCol_ >= 0) {
    // Where a moved column will go: a silver insertion line.
    const QRect target = CellRect(moveToCol_, 0);
    if (!target.isEmpty()) p.fillRect(QRect(target.left() - 1, 0, 2, ClientHeight()), Q(clSilver));
  }
  // With dgRowSelect one dotted frame surrounds the whole row. DrawDataCell leaves out its own
  // cell frame under the same option, so the two do not overlap.
  if ((options_ & dgRowSelect) && defaultDrawing_ && focus && dataLink_->Active()) {
    // The column index works out as the smaller of fixedCols_ and indicatorOffset_, the first
    // column after the indicator. With 3 fixed columns and an offset of 1 it is 3 - 2 = 1.
    QRect r = CellRect(fixedCols_ - std::max(0, fixedCols_ - indicatorOffset_), row_);
    int right = std::min(info.Horz.GridBoundary, ClientWidth()) - 1;
    if (!r.isEmpty()) {
      QPen pen(Q(clWindowText), 1, Qt::DotLine);
      p.setPen(pen);
      p.setBrush(Qt::NoBrush);
      // A one-pixel pen makes drawRect cover one pixel more than the rectangle's width and height,
      // hence the shrink at the right and bottom.
      p.drawRect(QRect(QPoint(r.left(), r.top()), QPoint(right, r.bottom())).adjusted(0, 0, -1, -1));
    }
  }
}

void TCustomDBGridEh::ReportPaintError(int col, int row, const QString& message) {
  // Footer cells are told once per cell, data cells once per column, so a
  // failure does not repeat on every repaint.
  const bool footerRow = footerRowCount_ > 0 && row >= RowCount() - footerRowCount_;
  // Rows other than footers share the key -2, titles included. Failures in column 3 on rows 2 and
  // 5 both give {3, -2}, so the second insert finds the key present and nothing more is told.
  if (!reportedPaintErrors_.insert({col, footerRow ? row : -2}).second) return;
  if (OnPaintError)
    OnPaintError(message);
  else
    qWarning("%s", qUtf8Printable(message));
}

// Draws the raised or sunken edge; either pressed flag swaps light and dark. DrawCell passes its
// inverted and pressed flags here. A caller that paints one part of a wider frame turns off the
// left or right edge where the frame goes on.
void TCustomDBGridEh::DrawCellFrame(const QRect& rect, bool pressed1, bool pressed2, bool leftEdge, bool rightEdge) {
  if (!canvas_.Painter) return;
  QPainter& p = *canvas_.Painter;
  const bool sunken = pressed1 || pressed2;
  const QColor light = Q(sunken ? clBtnShadow : clBtnHighlight);
  const QColor dark = Q(sunken ? clBtnHighlight : clBtnShadow);
  // The last pixels inside the rectangle, since the lines are drawn through both end points.
  const int l = rect.left(), t = rect.top(), r = rect.left() + rect.width() - 1, b = rect.top() + rect.height() - 1;
  if (flat_) {
    // In flat mode the right and bottom edges are drawn in the canvas brush colour, so callers
    // must set BrushColor to the cell's background first.
    p.setPen(Q(canvas_.BrushColor));
    if (rightEdge) {
      p.drawLine(l, b, r, b);
      p.drawLine(r, b, r, t);
    } else {
      p.drawLine(l, b, r + 1, b);
    }
    p.setPen(light);
    p.drawLine(l, t, r - 1, t);
    if (leftEdge) p.drawLine(l, t, l, b - 1);
    return;
  }
  p.setPen(light);
  p.drawLine(l, t, r - 1, t);
  if (leftEdge) p.drawLine(l, t, l, b - 1);
  p.setPen(dark);
  p.drawLine(l, b, r, b);
  if (rightEdge) p.drawLine(r, t, r, b);
}

// Takes font, text colour and background from canvas_, so these must be set before the call. Mind
// the parameter order: the right margin comes before the left one, and dy before dx.
void TCustomDBGridEh::DrawCellText(const QRect& rect, int rightMargin, int leftMargin, bool endEllipsis, bool wordWrap,
                                   Qt::Alignment layout, TAlignment alignment, const QString& text, int dy, int dx,
                                   bool fillRect) {
  QPainter& p = *canvas_.Painter;
  p.setFont(canvas_.Font.Font());
  p.setPen(Q(canvas_.Font.Color()));
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  TAlignment a = alignment;
  // In a right-to-left layout left and right alignment trade places, and so do the margins in the
  // call below. Centred text keeps its alignment.
  if (rtl && a != taCenter) a = a == taLeftJustify ? taRightJustify : taLeftJustify;
  DrawAlignedText(p, rect, fillRect, canvas_.BrushColor, dx, dy, text, a, layout, wordWrap, endEllipsis,
                  rtl ? rightMargin : leftMargin, rtl ? leftMargin : rightMargin, rtl);
}

// Draws the column's own value with the current canvas font and colour. Called from a handler such
// as OnDrawColumnCell, it runs while DrawDataCell still holds the active record on the painted
// row. It reads the column directly, so text or images replaced through the column's cell
// parameters do not show.
void TCustomDBGridEh::DefaultDrawColumnCell(const QRect& rect0, int dataCol, TColumnEh* column, TGridDrawState state) {
  if (!canvas_.Painter || !column) return;
  QPainter& p = *canvas_.Painter;
  QRect rect = rect0;
  int margin = 2;
  if (optionsEh_ & dghFooter3D) {
    rect.adjust(1, 1, -1, -1);
    margin = 1;
  }
  const int vmargin = flat_ ? margin - 1 : margin;
  switch (column->CellKind()) {
    case cckKeyImageListEh: {
      p.fillRect(rect, Q(canvas_.BrushColor));
      if (column->ImageList()) DrawImageInRect(*column->ImageList(), p, rect, column->KeyImageIndex(), 0, taCenter);
      break;
    }
    case cckCheckboxesEh: {
      p.fillRect(rect, Q(canvas_.BrushColor));
      QSize box(GridUnitValues().CheckBoxCellWidth, GridUnitValues().CheckBoxCellHeight);
      // The box shrinks to fit a small cell, which keeps the centring offsets from going negative.
      box = box.boundedTo(rect.size());
      QRect r(QPoint(rect.left() + (rect.width() - box.width()) / 2, rect.top() + (rect.height() - box.height()) / 2),
              box);
      PaintEditButton(p, r, canvas_.BrushColor, bdsCheckBoxEh, 0, flat_, true, true, column->CheckboxState());
      break;
    }
    default:
      p.setFont(canvas_.Font.Font());
      p.setPen(Q(canvas_.Font.Color()));
      DrawAlignedText(p, rect, true, canvas_.BrushColor, margin, vmargin, column->CellDisplayText(),
                      column->Alignment(), Qt::AlignTop, column->WordWrap() && wordWrapAllowed_, column->EndEllipsis(),
                      0, 0, layoutDirection() == Qt::RightToLeft);
      break;
  }
  (void)dataCol;
  (void)state;
}

// Decides whether a data cell gets the highlight colours, and may add gdSelected to the caller's
// state. The link's active record must already be on the row, because the bookmark for the
// selection test is read from the dataset.
bool TCustomDBGridEh::IsCellHighlighted(int dataCol, int dataRow, TGridDrawState& state, const QString&) {
  (void)dataRow;
  // A multi-selected cell is highlighted whatever the focus or the current row.
  if ((options_ & dgMultiSelect) && dataLink_->Active() && dataCol >= 0 && dataCol < columns_->Count() &&
      selection_->IsDataCellSelected(dataCol, dataLink_->DataSet()->GetBookmark()))
    return true;
  bool focusHighlight = HasActiveFocus() && (optionsEh_ & dghHighlightFocus);
  const bool currentRow = dataRow + titleOffset_ == row_;
  // Row highlighting covers the current row's cells outside the current column, even without
  // focus, as long as nothing is selected. The current cell is left to the general rule below.
  if ((optionsEh_ & dghRowHighlight) && currentRow && selection_->Kind() == gstNon &&
      dataCol + indicatorOffset_ != Col()) {
    focusHighlight = true;
    state |= gdSelected;
  }
  // The cell must be selected or lie in a row-selected current row, and the grid must either keep
  // its selection visible or have a reason to highlight. While updateLock_ is set, just row
  // selection still shows.
  return ((state & gdSelected) || (currentRow && (options_ & dgRowSelect))) &&
         ((options_ & dgAlwaysShowSelection) || focusHighlight) && (updateLock_ == 0 || (options_ & dgRowSelect));
}

// Fills the indicator cell and adds the state image for the current row. Titles and an inactive
// link get the plain background.
void TCustomDBGridEh::DrawIndicatorCell(QPainter& p, int aRow, const QRect& rect, int dx) {
  const int f = footerRowCount_;
  const int dataRow = aRow - titleOffset_;
  const bool separator = f > 0 && aRow == RowCount() - f - 1;
  TColor back = separator && !(optionsEh_ & dghFrozen3D) ? color_ : fixedColor_;
  if (!dataLink_->Active() || dataRow < 0) {
    p.fillRect(rect, Q(back));
    return;
  }
  bool selected = false;
  // True for rows that hold a fetched record. The separator and footer rows are excluded even if
  // the record count reaches their numbers.
  const bool inBuffer = dataRow < dataLink_->RecordCount() && !(f > 0 && aRow >= RowCount() - f - 1);
  if (selection_->Kind() == gstAll && inBuffer) {
    selected = true;
  } else if ((options_ & dgMultiSelect) && inBuffer) {
    // The selection is asked about the link's active record, so the painted row is made active for
    // this block alone. It is restored before the dataset's state is read below.
    ActiveRecordScope scope(*dataLink_);
    scope.Set(dataRow);
    selected = selectedRows_->IsCurrentRowSelected();
  }
  if (selected) back = kInvertedColor;
  p.fillRect(rect, Q(back));
  const bool current = aRow == row_ && inBuffer;
  if (!current && !selected) return;
  // Stays -1 for a selected row that is not current, so that row shows just its dark fill.
  int image = -1;
  TDataSet* ds = dataLink_->DataSet();
  if (current) {
    switch (ds->State()) {
      case dsBrowse:
        // Selection goes before incremental search. A selected row has the dark background and
        // takes the white arrow.
        image = selected ? 5 : incSearchActive_ ? 6 : 0;
        break;
      case dsEdit:
        image = 1;
        break;
      case dsInsert:
        image = 2;
        break;
      default:
        image = 0;
    }
    indicatorRow_ = aRow;
  } else if (ds->State() != dsBrowse) {
    image = -1;
  }
  if (image < 0) return;
  const QImage& img = IndicatorImages()[size_t(image)];
  // Placed against the right edge at a distance of dx and centred vertically.
  p.drawImage(rect.left() + rect.width() - img.width() - dx, rect.top() + (rect.height() - img.height()) / 2, img);
}

// Paints a column's own title and hands back what DrawCell needs for the frame: the area painted,
// and whether it is inverted or pressed. Group titles above it are left to DrawGroupCells.
void TCustomDBGridEh::DrawTitleCell(QPainter& p, int dataCol, const QRect& cell, QRect& textRect, int dx, int dy,
                                    bool& inverted, bool& pressed) {
  TColumnEh* column = columns_->Items(dataCol);
  TColumnTitleEh& title = column->Title();
  THeadTreeNode* leaf = useMultiTitle_ ? LeafOf(dataCol) : nullptr;
  pressed = pressedDown_ && pressedCol_ == dataCol + indicatorOffset_;
  QString caption = leaf ? leaf->Text : title.Caption();
  QRect area = cell;
  // In a multi-level title the column's own caption takes just the bottom of the cell. With a cell
  // 60 high at top 0 and a leaf height of 20, the area starts at 60 - 20 + 2 = 42.
  if (leaf) area.setTop(cell.top() + cell.height() - leaf->Height + 3 - 1);
  canvas_.Font.Assign(title.Font());
  canvas_.BrushColor = title.Color();
  TSortMarkerEh marker = title.SortMarker();
  if (column->Field() && OnGetBtnParams) {
    TColor back = canvas_.BrushColor;
    OnGetBtnParams(this, column, &canvas_.Font, back, marker, pressed);
    canvas_.BrushColor = back;
    OnGetBtnParams(this, column, &canvas_.Font, back, marker, pressed);
  }
  const bool image = titleImages_ && title.ImageIndex() != -1;
  // A title image replaces the caption.
  if (image) caption.clear();
  // A pressed title shifts its contents by 2 pixels when it can have several lines, else by 1.
  const int press = pressed ? ((useMultiTitle_ || titleHeight_ || titleLines_) ? 2 : 1) : 0;
  int markerW = 0, indexW = 0;
  QRect text = area;
  if (marker != smNoneEh) {
    text.setRight(text.right() - kSortMarkerArea);
    markerW = SortMarkerImage(marker).width();
    // The sort number is shown only when more than one column is sorted, as it would tell nothing
    // for a single one.
    if (sortMarkedColumns_.Count() > 1 && title.SortIndex() > 0)
      indexW =
          QFontMetrics(GridUnitValues().SortIndexFont->Font()).horizontalAdvance(QString::number(title.SortIndex()));
    text.setRight(text.right() - indexW);
    const int imageW = image ? titleImages_->Width() : 0;
    // The marker gives way when the remaining width is too small for the image. Without an image
    // the limit is 0: a text area 20 wide keeps 4 pixels and its marker, one 12 wide falls to -4
    // and loses it.
    if (text.width() < imageW) {
      markerW = 0;
      text.setRight(text.right() + 14 - indexW);
      if (text.width() < imageW) {
        text.setRight(text.right() + indexW + 2);
        indexW = 0;
      }
    }
  }
  // Comes after the title's own colours are set, so that the selection colours win.
  if (selection_->Kind() == gstAll || selection_->Columns().IndexOf(column) >= 0) {
    canvas_.BrushColor = kInvertedColor;
    canvas_.Font.SetColor(clWhite);
    inverted = true;
  }
  p.fillRect(area, Q(canvas_.BrushColor));
  if (title.Orientation() == tohVertical) {
    p.setPen(Q(canvas_.Font.Color()));
    DrawVerticalText(&p, canvas_.Font.Font(), text, false, canvas_.BrushColor, dx, dy + 2, caption,
                     useMultiTitle_ ? taCenter : title.Alignment(), Qt::AlignBottom, title.EndEllipsis(), false);
  } else if (useMultiTitle_) {
    DrawCellText(text, press, press, title.EndEllipsis(), true, Qt::AlignVCenter, taCenter, caption, dy, dx, false);
  } else if (titleHeight_ || titleLines_) {
    DrawCellText(text, press, press, title.EndEllipsis(), true, Qt::AlignVCenter, title.Alignment(), caption, dy, dx,
                 false);
  } else {
    DrawCellText(text.translated(press, press), 0, 0, title.EndEllipsis(), false, Qt::AlignTop, title.Alignment(),
                 caption, dy, dx, false);
  }
  if (image)
    DrawImageInRect(*titleImages_, p, text, title.ImageIndex(), dx + press,
                    useMultiTitle_ ? taCenter : title.Alignment());
  if (marker != smNoneEh && markerW > 0) {
    const QImage& img = SortMarkerImage(marker);
    const int right = cell.left() + cell.width();
    // The marker stands to the left of the sort number. With a right edge of 100, a marker 8 wide,
    // a number 6 wide and no press, the marker starts at 84 and the number at 92.
    p.drawImage(right + press - img.width() - indexW - 2, area.top() + (area.height() - img.height()) / 2 + press, img);
    if (indexW > 0) {
      p.setFont(GridUnitValues().SortIndexFont->Font());
      p.setPen(Q(inverted ? clWhite : clWindowText));
      p.drawText(QRect(right + press - indexW - 2, area.top() + press, indexW, area.height()), Qt::AlignVCenter,
                 QString::number(title.SortIndex()));
    }
  }
  textRect = area;
}

// Climbs from the leaf through its groups and paints the slice of each that lies over this column.
// A group spanning several columns is thus put together from the title cells below it.
void TCustomDBGridEh::DrawGroupCells(QPainter& p, int aCol, const QRect& cell, THeadTreeNode* leaf, bool inverted,
                                     bool fixed) {
  THeadTreeNode* n = leaf;
  int nTop = cell.top() + cell.height() - leaf->Height + 2;
  int nLeft = cell.left();
  const int colLine = (options_ & dgColLines) ? 1 : 0;
  // Stops at the children of the root, so the root node itself is not painted.
  while (n->Parent && n->Parent->Parent) {
    THeadTreeNode* parent = n->Parent;
    int left = nLeft;
    // Finds the group's left edge by stepping back over the siblings before n. With a cell at 200,
    // siblings 50 and 70 wide and column lines on, the group starts at 200 - 51 - 71 = 78.
    for (THeadTreeNode* s = parent->FirstChild; s != n; s = s->NextSibling) left -= s->Width + colLine;
    const int bottom = nTop - ((options_ & dgRowLines) ? 1 : 0);
    QRect group(left, bottom - parent->Height, parent->Width, parent->Height);
    if (group.top() < cell.top()) group.setTop(cell.top());
    // Only the part inside this cell (plus the column line) is drawn here.
    QRect visible = group.intersected(QRect(cell.left(), cell.top(), cell.width() + colLine, cell.height()));
    if (visible.isEmpty()) break;
    // The frame gets a side edge only in the cell where the group really starts or ends.
    const bool starts = group.left() >= cell.left();
    const bool ends = group.left() + group.width() <= cell.left() + cell.width() + colLine;
    canvas_.Font.Assign(*titleFont_);
    canvas_.BrushColor = inverted ? kInvertedColor : fixedColor_;
    if (inverted) canvas_.Font.SetColor(clWhite);
    p.save();
    p.setClipRect(visible);
    p.fillRect(visible, Q(canvas_.BrushColor));
    // The text is laid out in the whole group rectangle and cut by the clip, so the slices of
    // neighbouring cells join into one centred caption.
    DrawCellText(group, 0, 0, true, true, Qt::AlignVCenter, taCenter, parent->Text, 0, 2, false);
    if (fixed && (optionsEh_ & dghFixed3D)) {
      QRect frame = visible.adjusted(0, 0, 0, -1);
      // An open side is widened past the clip, so the frame's lines run through to the
      // neighbouring slice without a gap.
      if (!starts) frame.setLeft(frame.left() - 2);
      if (!ends) frame.setRight(frame.right() + 2);
      DrawCellFrame(frame, false, false, starts, ends);
    }
    if (options_ & dgRowLines) {
      p.setPen(Q(flat_ ? kGreyLine : clBlack));
      p.drawLine(visible.left(), group.bottom() + 1, visible.right(), group.bottom() + 1);
    }
    p.restore();
    // The group becomes the child for the next level up, with its own top and left as the new
    // starting point.
    n = parent;
    nTop = group.top();
    nLeft = left;
  }
  (void)aCol;
}

// Paints the matched beginning of the text again in the search colours, on top of the text already
// drawn. The letters come from the displayed text and just their number from the search text, so
// upper and lower case stay as shown.
void TCustomDBGridEh::DrawIncSearchText(QPainter& p, TColumnEh* column, const QRect& rect, int dx, int dy) {
  const QString full = column->CellDisplayText();
  const QString typed = full.left(incSearchText_.size());
  QFontMetrics fm(canvas_.Font.Font());
  int x = rect.left() + dx;
  const int w = fm.horizontalAdvance(typed);
  // The match is a prefix, so its position follows from the width of the whole text. In a cell 100
  // wide at left 0 a right-aligned text of 40 starts at 57.
  if (column->Alignment() == taRightJustify) x = rect.left() + rect.width() - 3 - fm.horizontalAdvance(full);
  if (column->Alignment() == taCenter) x = rect.left() + rect.width() / 2 - fm.horizontalAdvance(full) / 2;
  const QRect r(x, rect.top() + dy, w, fm.height());
  p.fillRect(r.intersected(rect), Q(GridUnitValues().IncSearchColor));
  p.setPen(Q(GridUnitValues().IncSearchFontColor));
  p.setFont(canvas_.Font.Font());
  p.drawText(x, rect.top() + dy + fm.ascent(), typed);
}

// Handles the separator, the footers and the records in turn. A record cell collects its colours
// and text first, lets the handlers change them, then draws the content, the buttons and the
// marks.
void TCustomDBGridEh::DrawDataCell(QPainter& p, int aCol, int aRow, int dataCol, int dataRow, const QRect& rect,
                                   TGridDrawState state, int dx, int dy, bool& inverted) {
  TColumnEh* column = columns_->Items(dataCol);
  const int f = footerRowCount_;
  // With 10 rows and 2 footers the separator is row 7, and rows 8 and 9 become footer rows 0 and
  // 1.
  const int sepRow = RowCount() - f - 1;
  if (f > 0 && aRow >= sepRow) {
    if (aRow == sepRow) {
      const bool sel = selection_->Kind() == gstAll || selection_->Columns().IndexOf(column) >= 0;
      p.fillRect(rect, Q(sel ? clHighlight : color_));
      return;
    }
    TColumnFooterEh& footer = column->FooterForRow(aRow - sepRow - 1);
    canvas_.Font.Assign(footer.Font());
    canvas_.BrushColor = footer.Color();
    if (defaultDrawing_) {
      TColor back = canvas_.BrushColor;
      TAlignment alignment = footer.Alignment();
      QString text = FooterValueText(aRow - sepRow - 1, column);
      GetFooterParams(dataCol, aRow - sepRow - 1, column, &canvas_.Font, back, alignment, state, text);
      canvas_.BrushColor = back;
      // Applied after GetFooterParams, so a handler cannot override the colours of a selected
      // column.
      if (selection_->Kind() == gstAll || selection_->Columns().IndexOf(column) >= 0) {
        canvas_.BrushColor = clHighlight;
        canvas_.Font.SetColor(clHighlightText);
        inverted = true;
      }
      DrawCellText(rect, 0, 0, footer.EndEllipsis(), footer.WordWrap() && wordWrapAllowed_, Qt::AlignTop, alignment,
                   text, dy, dx, true);
    }
    if (OnDrawFooterCell) OnDrawFooterCell(this, dataCol, aRow - sepRow - 1, column, rect, state);
    return;
  }
  // Rows past the fetched records are blank. This test must come before the scope below, which
  // would otherwise be given a row outside the buffer.
  if (dataRow >= dataLink_->RecordCount()) {
    p.fillRect(rect, Q(color_));
    return;
  }
  // Held to the end of the method, because the column's values and the draw handlers all depend on
  // the active record.
  ActiveRecordScope scope(*dataLink_);
  scope.Set(dataRow);
  canvas_.Font.Assign(column->Font());
  canvas_.BrushColor = column->Color();
  QRect textArea = rect;
  TInplaceEditorStyleEh style = eisPlainEh;
  int buttons = 0;
  if (column->AlwaysShowEditButton()) {
    style = ColumnEditorStyle(column);
    buttons = column->EditButtonsWidth();
    // The text area gives up the width of the buttons, which are then drawn in the strip to its
    // right.
    textArea.setRight(textArea.right() - buttons);
  }
  const QString text = column->CellDisplayText();
  if (IsCellHighlighted(dataCol, dataRow, state, text)) {
    canvas_.BrushColor = clHighlight;
    canvas_.Font.SetColor(clHighlightText);
    state |= gdSelected;
  }
  TColCellParamsEh params;
  params.State = state;
  params.Font = &canvas_.Font;
  params.Alignment = column->Alignment();
  params.Background = canvas_.BrushColor;
  params.Text = text;
  params.Col = aCol;
  params.Row = aRow;
  if (defaultDrawing_) {
    params.ImageIndex = column->CellKind() == cckKeyImageListEh ? column->KeyImageIndex() : -1;
    params.CheckboxState = column->CellKind() == cckCheckboxesEh ? column->CheckboxState() : cbUnchecked;
  }
  TColor back = params.Background;
  // The grid's handler goes first and the column's parameters second, so the column has the last
  // word on the background. Both work on the canvas font itself, so font changes need no copying
  // back.
  GetCellParams(column, &canvas_.Font, back, state);
  params.Background = back;
  column->GetColCellParams(false, &params);
  canvas_.BrushColor = params.Background;
  // With default drawing off, the handlers further down must paint the content.
  if (defaultDrawing_ && !textArea.isEmpty()) {
    switch (column->CellKind()) {
      case cckKeyImageListEh:
        p.fillRect(textArea, Q(canvas_.BrushColor));
        if (column->ImageList()) DrawImageInRect(*column->ImageList(), p, textArea, params.ImageIndex, 0, taCenter);
        break;
      case cckCheckboxesEh: {
        p.fillRect(textArea, Q(canvas_.BrushColor));
        QSize box(GridUnitValues().CheckBoxCellWidth, GridUnitValues().CheckBoxCellHeight);
        // Limits the box to the area, then centres it.
        box = box.boundedTo(textArea.size());
        QRect r(QPoint(textArea.left() + (textArea.width() - box.width()) / 2,
                       textArea.top() + (textArea.height() - box.height()) / 2),
                box);
        PaintEditButton(p, r, canvas_.BrushColor, bdsCheckBoxEh, 0, flat_, true, true, params.CheckboxState);
        break;
      }
      default:
        DrawCellText(textArea, 0, 0, column->EndEllipsis(), column->WordWrap() && wordWrapAllowed_, Qt::AlignTop,
                     params.Alignment, params.Text, dy, dx, true);
    }
  }
  if (buttons > 0) {
    QRect b(textArea.left() + textArea.width(), rect.top(), editButtonWidth_,
            std::min(editButtonHeight_, rect.height()));
    if (style != eisPlainEh) {
      PaintEditButton(p, b, canvas_.BrushColor, FaceOf(style), 0, flat_, false, dataLink_->Active(), cbUnchecked);
      b.translate(editButtonWidth_, 0);
    }
    TEditButtonsEh& extra = column->EditButtons();
    for (int i = 0; i < extra.Count(); ++i) {
      TEditButtonEh* item = extra.Items(i);
      if (!item->Visible()) continue;
      // A width below 1 stands for the grid's standard button width. In flat mode an explicit
      // width gets one pixel more.
      const int w = item->Width() >= 1 ? item->Width() + (flat_ ? 1 : 0) : editButtonWidth_;
      b.setWidth(w);
      PaintEditButton(p, b, canvas_.BrushColor, EditButtonDrawStyle(item->Style()), 0, flat_, false,
                      dataLink_->Active(), cbUnchecked);
      b.translate(w, 0);
    }
    // Buttons may be lower than the cell, and the strip below them still needs the background.
    // With a cell 40 high and buttons 17 high, the lower 23 pixels are filled.
    if (b.bottom() < rect.bottom())
      p.fillRect(QRect(textArea.right() + 1, b.bottom() + 1, buttons, rect.bottom() - b.bottom()),
                 Q(canvas_.BrushColor));
  }
  // This event is raised only while the columns are not customized; OnDrawColumnCell below does
  // not depend on that.
  if (!columns_->IsCustomized() && OnDrawDataCell) OnDrawDataCell(this, rect, column->Field(), state);
  if (OnDrawColumnCell) OnDrawColumnCell(this, rect, dataCol, column, state);
  // Comes after the draw handlers, so the search mark stays visible on top of whatever they
  // painted.
  if (incSearchActive_ && (state & gdSelected) && aCol == Col() && updateLock_ == 0 &&
      (HasActiveFocus() || (options_ & dgAlwaysShowSelection)))
    DrawIncSearchText(p, column, rect, dx, dy);
  if (defaultDrawing_ && (state & gdFocused) && !(options_ & dgRowSelect) && updateLock_ == 0 && HasActiveFocus()) {
    QPen pen(Q(clWindowText), 1, Qt::DotLine);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect.adjusted(0, 0, -1, -1));
  }
}

// Sorts the cell by its position into indicator, title or data, has it painted, and adds the 3D
// frame last. The column and row offsets turn grid numbers into column and buffer indexes, where
// negative values mean the indicator and the titles.
void TCustomDBGridEh::DrawCell(int aCol, int aRow, const QRect& aRect, TGridDrawState aState) {
  if (aRect.isEmpty() || !canvas_.Painter) return;
  QPainter& p = *canvas_.Painter;
  if (loading_) {
    p.fillRect(aRect, Q(color_));
    return;
  }
  const int dataCol = aCol - indicatorOffset_;
  const int dataRow = aRow - titleOffset_;
  const int f = footerRowCount_;
  const bool separator = f > 0 && aRow == RowCount() - f - 1;
  const bool footer = f > 0 && aRow > RowCount() - f - 1;
  const bool fixed = aState & gdFixed;
  // Frozen columns arrive marked as fixed although they show records. They are told apart here
  // because they follow dghFrozen3D and not dghFixed3D.
  const bool frozenData = fixed && dataCol >= 0 && dataRow >= 0;
  const bool d3 = (fixed && (optionsEh_ & dghFixed3D) && !separator && !frozenData) ||
                  ((optionsEh_ & dghFooter3D) && footer) || ((optionsEh_ & dghData3D) && !fixed && !footer) ||
                  ((optionsEh_ & dghFixed3D) && (optionsEh_ & (dghData3D | dghFrozen3D)) && separator && dataCol < 0) ||
                  ((optionsEh_ & dghFrozen3D) && frozenData && !separator);
  QRect rect = aRect;
  int dx = 2;
  if (d3) {
    // The frame takes one pixel on each side and the margin drops from 2 to 1, so the text keeps
    // its place: 1 + 1 = 2.
    rect.adjust(1, 1, -1, -1);
    dx = 1;
  }
  const int dy = flat_ ? dx - 1 : dx;
  bool inverted = false, pressed = false;
  QRect frameRect = aRect;
  // Starts from the grid's font, so that the font set for the previous cell does not carry over.
  canvas_.Font.Assign(*font_);
  if (dataCol < 0) {
    DrawIndicatorCell(p, aRow, rect, dx);
  } else if (dataCol >= columns_->Count()) {
    p.fillRect(aRect, Q(fixed ? fixedColor_ : color_));
    // Leaves before the frame is drawn, as there is no column to frame.
    return;
  } else if (dataRow < 0) {
    QRect textRect;
    DrawTitleCell(p, dataCol, rect, textRect, dx, dy, inverted, pressed);
    // In a multi-level title the frame encloses just the column's own caption. The 1 makes up for
    // the inset of rect.
    if (useMultiTitle_ && LeafOf(dataCol)) frameRect.setTop(textRect.top() - 1);
  } else if (dataLink_->Active()) {
    DrawDataCell(p, aCol, aRow, dataCol, dataRow, rect, aState, dx, dy, inverted);
  } else {
    // Without an active link there are no footer values or records to draw:
    // every row of a column, the separator and the footer rows included, is
    // filled with the column's colour, as its data cells would be.
    p.fillRect(aRect, Q(columns_->Items(dataCol)->Color()));
  }
  if (d3) {
    // The flat frame is drawn with the brush colour, which the content painting may have changed.
    canvas_.BrushColor = fixed ? fixedColor_ : color_;
    DrawCellFrame(frameRect, inverted, pressed, true, true);
  }
  // Comes after the frame and uses the full cell rectangle, because groups paint their own frames
  // and also cover the column line.
  if (dataCol >= 0 && dataRow < 0 && useMultiTitle_)
    if (THeadTreeNode* leaf = LeafOf(dataCol)) DrawGroupCells(p, aCol, aRect, leaf, inverted, fixed);
}

// Gives a footer's text by its value type. Sums and averages show "0" when the dataset, the field
// or the collected sum is missing.
QString TCustomDBGridEh::FooterValueText(int row, TColumnEh* column) {
  TColumnFooterEh& ft = column->FooterForRow(row);
  TDataSet* ds = DataSource() ? DataSource()->DataSet() : nullptr;
  switch (ft.ValueType()) {
    case fvtSum:
    case fvtAvg: {
      if (!ds) return "0";
      // The footer's own field name wins, and the column's field is used when it has none.
      TField* fld = ds->FindField(ft.FieldName().isEmpty() ? column->FieldName() : ft.FieldName());
      if (!fld) return "0";
      TDBSum* sum =
          sumList_->SumCollection().GetSumByOpAndFName(ft.ValueType() == fvtSum ? goSum : goAvg, fld->FieldName());
      if (!sum) return "0";
      // An overflowed sum is replaced by a fixed text, so no wrong number is shown.
      if (sum->Overflow) return QString::fromUtf8(kFooterOverflowText);
      // Sums are kept as whole numbers scaled by 10000, so a stored 123456 stands for 12.3456.
      const double v = double(sum->SumValue) / 10000.0;
      QString fmt;
      if (auto* num = dynamic_cast<TNumericField*>(fld)) fmt = num->DisplayFormat();
      switch (fld->DataType()) {
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftAutoInc:
        case ftLargeint:
          // Integer fields show a rounded value, which matters for averages. In the default
          // rounding mode halves go to the even number, so 2.5 gives 2.
          return fmt.isEmpty() ? QString::number(qint64(std::nearbyint(v))) : endo::db::FormatFloat(fmt, v);
        case ftFloat:
        case ftCurrency:
        case ftBCD: {
          if (!fmt.isEmpty()) return endo::db::FormatFloat(fmt, v);
          auto* ff = dynamic_cast<TFloatField*>(fld);
          if (ff && ff->Currency()) return QString::number(v, 'f', 2);
          // A float field supplies its own precision. Other types, and a precision that is not
          // positive, fall back to 15 digits.
          const int precision = ff ? ff->Precision() : 15;
          return QString::number(v, 'g', precision > 0 ? precision : 15);
        }
        default:
          return "0";
      }
    }
    case fvtCount: {
      TDBSum* sum = sumList_->SumCollection().GetSumByOpAndFName(goCount, QString());
      if (sum && sum->Overflow) return QString::fromUtf8(kFooterOverflowText);
      // The count uses the same scale of 10000, so a stored 30000 is shown as 3. Without a count
      // entry the result is 0.
      return QString::number(sum ? double(sum->SumValue) / 10000.0 : 0.0, 'g', 15);
    }
    case fvtFieldValue:
      // Shows the field of the dataset's current record, so the dataset must be open and the
      // footer must name a field.
      if (ds && ds->Active() && !ft.FieldName().isEmpty()) return ds->FieldByName(ft.FieldName())->DisplayText();
      return QString();
    case fvtStaticText:
      return ft.Value();
    default:
      return QString();
  }
}

// Background, alignment and text are passed by reference and the font by pointer, so a handler can
// change them before the footer is drawn. Without a handler they stay as they were.
void TCustomDBGridEh::GetFooterParams(int dataCol, int row, TColumnEh* column, TFont* font, TColor& background,
                                      TAlignment& alignment, TGridDrawState state, QString& text) {
  if (OnGetFooterParams) OnGetFooterParams(this, dataCol, row, column, font, background, alignment, state, text);
}

// The state is passed by value, so a handler can change font and background but not the selection
// or focus marks.
void TCustomDBGridEh::GetCellParams(TColumnEh* column, TFont* font, TColor& background, TGridDrawState state) {
  if (OnGetCellParams) OnGetCellParams(this, column, font, background, state);
}
