// The lookup list box: rows of the list data set with optional titles and a
// special row, incremental search, mouse tracking with timer scrolling and a
// vertical scroll bar.
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include "grid/editors/edit_buttons.h"
#include "grid/editors/lookup_control.h"
#include "platform/base/scoped_value.h"
#include "platform/core/color.h"

namespace {

constexpr int kMaxRows = 100;             // RowCount is held to 1..100
constexpr int kScrollTimerBase = 200;     // ms between timer scrolls at the edge
constexpr int kScrollTimerPerPixel = 15;  // ms less per pixel beyond the edge
constexpr int kTimerMinimum = 10;         // an interval of 0 runs at the system timer's minimum
const QColor kTitleLineColor(128, 128, 128);

// The list's active record for a scope (painting reads every buffer row),
// restored also when an exception passes.
class ListRowScope {
 public:
  // The record is saved here, so a scope has to open before the first SetActiveRecord of the loop
  // it guards.
  explicit ListRowScope(TDataLink& link) : link_(link), saved_(link.ActiveRecord()) {}
  ~ListRowScope() { link_.SetActiveRecord(saved_); }
  ListRowScope(const ListRowScope&) = delete;
  ListRowScope& operator=(const ListRowScope&) = delete;

 private:
  TDataLink& link_;
  int saved_;
};

// Gives the left edge of a text inside its column. For a column of 80 pixels and a text of 30 that
// is 47 when right-aligned, 25 when centred and 2 otherwise.
int TextX(TAlignment a, int colWidth, int textWidth) {
  switch (a) {
    case taRightJustify:
      return colWidth - textWidth - 3;
    case taCenter:
      return (colWidth - textWidth) / 2;
    default:
      return 2;
  }
}

}  // namespace

TDBLookupListBoxEh::TDBLookupListBoxEh(QWidget* parent) : TDBLookupControlEh(parent) {
  scrollBar_ = new QScrollBar(Qt::Vertical, this);
  scrollBar_->setFocusPolicy(Qt::NoFocus);
  scrollBar_->setRange(0, 0);
  connect(scrollBar_, &QScrollBar::actionTriggered, this, &TDBLookupListBoxEh::ScrollBarAction);
  connect(&scrollTimer_, &QTimer::timeout, this, &TDBLookupListBoxEh::ScrollTimerTick);
  setMouseTracking(true);
  resize(121, 10);
  SetRowCount(7);
}

TDBLookupListBoxEh::~TDBLookupListBoxEh() { scrollTimer_.stop(); }

int TDBLookupListBoxEh::BorderHeight() const { return borderSingle_ ? 2 : 0; }

// isVisibleTo tells whether the bar will show together with this widget, so its width is already
// taken off before the list itself is shown.
QRect TDBLookupListBoxEh::ClientRect() const {
  const int b = borderSingle_ ? 1 : 0;
  const int sb = scrollBar_ && scrollBar_->isVisibleTo(this) ? scrollBar_->width() : 0;
  return QRect(b, b, std::max(width() - 2 * b - sb, 0), std::max(height() - 2 * b, 0));
}

// Turns a wanted height into whole rows and snaps the widget to them. With a border of 2, rows of
// 16 and neither titles nor special row, a height of 100 gives (100 - 2) / 16 = 6 rows and a
// snapped height of 98. Too small a height still gives one row.
void TDBLookupListBoxEh::ApplyBounds(int w, int h) {
  titleHeight_ = showTitles_ ? TextHeight() + 1 : 0;
  specRowHeight_ = SpecRow().Visible() ? SpecRowTextHeight() : 0;
  const int rows = std::max((h - BorderHeight() - titleHeight_ - specRowHeight_) / TextHeight(), 1);
  const bool changed = rows != rowCount_;
  rowCount_ = rows;
  const int snapped = BorderHeight() + rows * TextHeight() + titleHeight_ + specRowHeight_;
  {
    // The resize can come back through resizeEvent; the flag keeps that event from calling
    // ApplyBounds again.
    endo::ScopedValue applying(applyingBounds_, true);
    if (size() != QSize(w, snapped)) resize(w, snapped);
  }
  const int b = borderSingle_ ? 1 : 0;
  scrollBar_->setGeometry(width() - b - SystemVScrollWidth(), b, SystemVScrollWidth(), std::max(height() - 2 * b, 0));
  if (changed) ApplyRowCountToLink();
}

// The active record and record count kept here are copies of the link's, so they are read again
// once its buffer has a new length.
void TDBLookupListBoxEh::ApplyRowCountToLink() {
  ListLink().SetBufferCount(rowCount_);
  ListDataChanged();
}

// Builds a height from n rows, which ApplyBounds divides back into n because both use the same
// title and special row heights. With rows of 16, titles of 17 and no border, 7 rows make 129, and
// (129 - 17) / 16 is 7. Called with the current count, it keeps the rows and changes the height.
void TDBLookupListBoxEh::SetRowCount(int n) {
  n = std::clamp(n, 1, kMaxRows);
  titleHeight_ = showTitles_ ? TextHeight() + 1 : 0;
  specRowHeight_ = SpecRow().Visible() ? SpecRowTextHeight() : 0;
  ApplyBounds(width(), BorderHeight() + n * TextHeight() + titleHeight_ + specRowHeight_);
}

void TDBLookupListBoxEh::SetShowTitles(bool v) {
  if (v == showTitles_) return;
  showTitles_ = v;
  SetRowCount(rowCount_);
}

void TDBLookupListBoxEh::SetBorderSingle(bool v) {
  if (v == borderSingle_) return;
  borderSingle_ = v;
  SetRowCount(rowCount_);
}

void TDBLookupListBoxEh::SpecRowChanged() {
  SetRowCount(rowCount_);
  update();
}

void TDBLookupListBoxEh::resizeEvent(QResizeEvent* e) {
  TDBLookupControlEh::resizeEvent(e);
  if (!applyingBounds_) ApplyBounds(width(), height());
}

void TDBLookupListBoxEh::changeEvent(QEvent* e) {
  TDBLookupControlEh::changeEvent(e);
  if (e->type() == QEvent::FontChange) SetRowCount(rowCount_);
}

// displayField_ is cleared first so that no earlier field pointer is left if resolving throws. In
// that case the list is still refreshed before the exception goes on.
void TDBLookupListBoxEh::ResolveListFields() {
  displayField_ = nullptr;
  try {
    TDBLookupControlEh::ResolveListFields();
    if (ListActive()) displayField_ = ListFieldRef();
  } catch (...) {
    ListActive() ? AfterKeyValueChange() : ListDataChanged();
    throw;
  }
  ListActive() ? AfterKeyValueChange() : ListDataChanged();
}

// Searches only the records in the link's buffer, so a key whose record is scrolled out of view
// gives -1 just as a missing one does.
int TDBLookupListBoxEh::RowOfKey() {
  if (!ListActive()) return -1;
  ListRowScope scope(ListLink());
  const int n = ListLink().RecordCount();
  for (int i = 0; i < n; ++i) {
    ListLink().SetActiveRecord(i);
    if (VarEquals(CurrentListKey(), KeyValue())) return i;
  }
  return -1;
}

// The display field reads the list's current record, so its text is used only if that record
// carries the chosen key; otherwise the text is empty.
void TDBLookupListBoxEh::UpdateSelectedText() {
  TSpecRowEh& spec = SpecRow();
  if (spec.Visible() && spec.Selected)
    selectedText_ = spec.CellText(ListFieldIndex());
  else if (displayField_ && ListActive() && !KeyValue().isNull() && VarEquals(CurrentListKey(), KeyValue()))
    selectedText_ = displayField_->DisplayText();
  else
    selectedText_.clear();
}

// Moves the list to the chosen key, or to the first record when the key is not found and no
// visible special row is selected. The text is updated after the move because it depends on the
// current record.
void TDBLookupListBoxEh::AfterKeyValueChange() {
  TDBLookupControlEh::AfterKeyValueChange();
  if (ListActive() && !selectingInternally_) {
    TSpecRowEh& spec = SpecRow();
    const bool found = !spec.Selected && FindKeyInList();
    if (!found && !(spec.Visible() && spec.Selected)) {
      if (TDataSet* ds = ListDataSet()) ds->First();
    }
  }
  UpdateSelectedText();
  ListDataChanged();
}

void TDBLookupListBoxEh::ListDataChanged() {
  if (ListActive()) {
    activeRecord_ = ListLink().ActiveRecord();
    recordCount_ = ListLink().RecordCount();
    TDataSet* ds = ListDataSet();
    // In an active list, only a Null key with the data set at its beginning counts as no
    // selection.
    hasSelection_ = !(KeyValue().isNull() && ds && ds->Bof());
  } else {
    activeRecord_ = recordCount_ = 0;
    hasSelection_ = false;
  }
  UpdateScrollBar();
  update();
}

// Record numbers start at 1 and scroll positions at 0: record 10 of 50 gives a range of 0 to 49
// and a value of 9. Outside browse and edit the range is empty.
void TDBLookupListBoxEh::UpdateScrollBar() {
  TDataSet* ds = ListDataSet();
  int max = 0, pos = 0;
  if (ds && (ds->State() == dsBrowse || ds->State() == dsEdit)) {
    max = std::max(ds->RecordCount() - 1, 0);
    pos = std::max(ds->RecNo() - 1, 0);
  }
  if (scrollBar_->maximum() != max) scrollBar_->setRange(0, max);
  if (scrollBar_->pageStep() != rowCount_) scrollBar_->setPageStep(rowCount_);
  if (scrollBar_->value() != pos) {
    const QSignalBlocker block(scrollBar_);
    scrollBar_->setValue(pos);
  }
}

// Line and page steps are counted from the edge of the view, not from the active row. With 7 rows
// and active row 3, a line down moves by 4, just below the view, and a page down by 9. The signal
// comes before the slider takes its new value, so UpdateScrollBar is queued to run afterwards and
// show the real record.
void TDBLookupListBoxEh::ScrollBarAction(int action) {
  TDataSet* ds = ListDataSet();
  if (!ds) return;
  searchText_.clear();
  const int active = ListLink().ActiveRecord();
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
      ds->MoveBy(-active - 1);
      break;
    case QAbstractSlider::SliderSingleStepAdd:
      ds->MoveBy(rowCount_ - active);
      break;
    case QAbstractSlider::SliderPageStepSub:
      ds->MoveBy(-active - rowCount_ + 1);
      break;
    case QAbstractSlider::SliderPageStepAdd:
      ds->MoveBy(rowCount_ - active + rowCount_ - 2);
      break;
    case QAbstractSlider::SliderMove:
      ds->SetRecNo(scrollBar_->sliderPosition() + 1);
      break;
    case QAbstractSlider::SliderToMinimum:
      ds->First();
      break;
    case QAbstractSlider::SliderToMaximum:
      ds->Last();
      break;
    default:
      return;
  }
  // The scroll bar moves the list, not the value.
  QMetaObject::invokeMethod(this, &TDBLookupListBoxEh::UpdateScrollBar, Qt::QueuedConnection);
}

// With titles of 17, rows of 16 and no special row, y = 50 gives (50 - 17) / 16 = row 2. From
// active row 0 the data set then moves by 2 before SelectCurrent is called.
void TDBLookupListBoxEh::SelectAt(int y) {
  TSpecRowEh& spec = SpecRow();
  if (spec.Visible() && y > titleHeight_ && y <= titleHeight_ + specRowHeight_) {
    SelectSpecRow();
    return;
  }
  if (y < titleHeight_ + specRowHeight_) return;
  TDataSet* ds = ListDataSet();
  if (!ds) return;
  // A mouse below the list counts as being on the last visible row; the timer scrolls further.
  y = std::min(y, ClientHeight() - 1);
  const int row = (y - titleHeight_ - specRowHeight_) / TextHeight();
  const int delta = row - ListLink().ActiveRecord();
  if (delta != 0) ds->MoveBy(delta);
  SelectCurrent();
}

// The distance d beyond the edge sets the scroll speed. At 5 pixels the interval is 200 - 15 * 5 =
// 125 ms; from 14 pixels on it is 0, which the timer runs as kTimerMinimum.
void TDBLookupListBoxEh::TrackMouse(int y) {
  if (!tracking_) return;
  SelectAt(y);
  mouseY_ = y;
  int d = 0;
  if (y < 0)
    d = -y;
  else if (y >= ClientHeight())
    d = y - ClientHeight() + 1;
  if (d == 0) {
    scrollTimer_.stop();
    return;
  }
  timerInterval_ = std::max(kScrollTimerBase - kScrollTimerPerPixel * d, 0);
  scrollTimer_.start(std::max(timerInterval_, kTimerMinimum));
}

// A still mouse sends no move events, so the step is repeated from the mouseY_ that TrackMouse
// stored. When MoveBy returns 0 nothing has moved, and nothing is selected again.
void TDBLookupListBoxEh::ScrollTimerTick() {
  TDataSet* ds = ListDataSet();
  if (!ds || !tracking_) {
    scrollTimer_.stop();
    return;
  }
  if (mouseY_ < 0) {
    if (SpecRow().Visible() && ds->RecNo() <= 1) {
      SelectSpecRow();
    } else if (ds->MoveBy(-1) != 0) {
      SelectCurrent();
    }
  } else if (mouseY_ >= ClientHeight()) {
    if (ds->MoveBy(1) != 0) SelectCurrent();
  } else {
    scrollTimer_.stop();
  }
}

void TDBLookupListBoxEh::StopTracking() {
  tracking_ = false;
  scrollTimer_.stop();
}

void TDBLookupListBoxEh::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  searchText_.clear();
  // A popup does not ask for the focus. A plain list must really get it, or the press selects
  // nothing.
  if (!popupMode_) {
    setFocus(Qt::MouseFocusReason);
    if (!hasFocus()) return;
  }
  if (!ValueModifiable()) return;
  const int y = ClientY(e->position().toPoint());
  tracking_ = true;
  if (y > titleHeight_) SelectAt(y);
}

void TDBLookupListBoxEh::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !ValueModifiable()) return;
  const int y = ClientY(e->position().toPoint());
  const int row = (y - titleHeight_ - specRowHeight_) / TextHeight();
  // The test of y is needed because integer division rounds toward zero: 5 pixels above the first
  // row, -5 / 16 is row 0 as well.
  if (y > titleHeight_ + specRowHeight_ && row == ListLink().ActiveRecord() && OnDblClick) OnDblClick(this);
}

void TDBLookupListBoxEh::mouseMoveEvent(QMouseEvent* e) {
  if (tracking_) TrackMouse(ClientY(e->position().toPoint()));
}

void TDBLookupListBoxEh::mouseReleaseEvent(QMouseEvent* e) {
  if (!tracking_) return;
  StopTracking();
  const int y = ClientY(e->position().toPoint());
  if (y > titleHeight_) SelectAt(y);
}

// Returns true for a key the list handles, even when it changes nothing, so keyPressEvent passes
// on only the others. The key becomes a distance or an end of the list, the branches place the
// data set, and SelectCurrent follows.
bool TDBLookupListBoxEh::ListKeyDown(int key, Qt::KeyboardModifiers mods) {
  int delta = 0;
  bool home = false, end = false;
  switch (key) {
    case Qt::Key_PageUp:
      delta = 1 - rowCount_;
      break;
    case Qt::Key_PageDown:
      delta = rowCount_ - 1;
      break;
    case Qt::Key_Home:
      home = true;
      break;
    case Qt::Key_End:
      end = true;
      break;
    case Qt::Key_Left:
    case Qt::Key_Up:
      delta = -1;
      break;
    case Qt::Key_Right:
    case Qt::Key_Down:
      delta = 1;
      break;
    default:
      return false;
  }
  Q_UNUSED(mods);
  if (!ValueModifiable()) return true;
  searchText_.clear();
  TDataSet* ds = ListDataSet();
  if (!ds) return true;
  TSpecRowEh& spec = SpecRow();
  const bool specSelected = spec.Visible() && spec.Selected;
  if (home) {
    ds->First();
  } else if (end) {
    ds->Last();
  } else if (delta < 0 && spec.Visible() && (specSelected || (ds->RecNo() <= 1 && RowOfKey() <= 0))) {
    ds->First();
    SelectSpecRow();
    return true;
  } else if (delta > 0 && specSelected) {
    ds->First();
  } else if (!hasSelection_ && KeyValue().isNull()) {
    // Nothing chosen yet: the first step down chooses the first record.
    if (delta < 0) ds->First();
  } else {
    // The scroll bar may have moved the data set away from the chosen key, so the step starts from
    // the key's row. With the key in row 2 and row 5 active, Down moves by -3 and then by 1.
    const int row = RowOfKey();
    if (row < 0) {
      // With the key out of view, this press only positions the list again and takes no step.
      AfterKeyValueChange();
      return true;
    }
    ds->MoveBy(row - ListLink().ActiveRecord());
    ds->MoveBy(delta);
  }
  SelectCurrent();
  return true;
}

void TDBLookupListBoxEh::keyPressEvent(QKeyEvent* e) {
  if (ListKeyDown(e->key(), e->modifiers())) return;
  TDBLookupControlEh::keyPressEvent(e);
}

void TDBLookupListBoxEh::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QPalette& pal = palette();
  const QColor color = pal.color(QPalette::Base);
  p.fillRect(rect(), color);
  if (borderSingle_) {
    p.setPen(pal.color(QPalette::Shadow));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }
  const QRect client = ClientRect();
  p.setClipRect(client);
  p.translate(client.topLeft());
  const int cw = client.width();
  const QFontMetrics fm(font());
  const int w0 = fm.horizontalAdvance(QLatin1Char('0'));
  const int th = TextHeight();
  const TFieldsArrEh& fields = ListFields();
  // Column widths: each field's display width in "0"s, the last takes the rest.
  std::vector<int> widths;
  for (size_t i = 0; i < fields.size(); ++i) {
    const bool last = i + 1 == fields.size();
    int x = 0;
    for (int w : widths) x += w + 1;
    // A display width of 10 with a "0" of 7 pixels gives 74. The x above adds one pixel per
    // earlier column for its line.
    widths.push_back(last ? std::max(cw - x, 0) : fields[i]->DisplayWidth() * w0 + 4);
  }
  auto drawCells = [&](int y, int h, const std::function<QString(size_t)>& text, const QColor& line) {
    int x = 0;
    for (size_t i = 0; i < fields.size() && x < cw; ++i) {
      const QString t = text(i);
      const int tw = fm.horizontalAdvance(t);
      p.drawText(QRect(x + TextX(fields[i]->Alignment(), widths[i], tw), y, std::max(tw, 1), h),
                 Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, t);
      x += widths[i];
      if (i + 1 < fields.size()) {
        // The pen holds the text colour, which the next cell needs again after the line.
        const QPen saved = p.pen();
        p.setPen(line);
        p.drawLine(x, y, x, y + h - 1);
        p.setPen(saved);
        x += 1;
      }
    }
  };
  int y = 0;
  if (showTitles_) {
    p.fillRect(QRect(0, 0, cw, titleHeight_), pal.color(QPalette::Button));
    p.setPen(pal.color(QPalette::ButtonText));
    int x = 0;
    for (size_t i = 0; i < fields.size() && x < cw; ++i) {
      p.drawText(QRect(x, 0, widths[i], th), Qt::AlignCenter | Qt::TextSingleLine, fields[i]->DisplayLabel());
      x += widths[i];
      p.setPen(kTitleLineColor);
      p.drawLine(x, 0, x, titleHeight_ - 1);
      p.setPen(pal.color(QPalette::ButtonText));
      x += 1;
    }
    p.setPen(kTitleLineColor);
    p.drawLine(0, titleHeight_ - 1, cw, titleHeight_ - 1);
    y = titleHeight_;
  }
  const bool focusFrame = hasFocus() || popupMode_;
  TSpecRowEh& spec = SpecRow();
  if (spec.Visible()) {
    const bool sel = spec.Selected;
    const QRect r(0, y, cw, specRowHeight_);
    p.fillRect(r, sel ? pal.color(QPalette::Highlight) : endo::ColorToQColor(spec.Color()));
    p.save();
    if (spec.FontAssigned()) p.setFont(spec.Font().Font());
    p.setPen(sel ? pal.color(QPalette::HighlightedText) : endo::ColorToQColor(spec.Font().Color()));
    drawCells(
        y, specRowHeight_, [&](size_t i) { return spec.CellText(int(i)); }, kTitleLineColor);
    p.restore();
    if (sel && focusFrame) {
      p.setPen(QPen(pal.color(QPalette::HighlightedText), 1, Qt::DotLine));
      p.drawRect(r.adjusted(0, 0, -1, -1));
    }
    y += specRowHeight_;
  }
  const QColor lineColor = pal.color(QPalette::Mid);
  const QColor textColor = isEnabled() ? pal.color(QPalette::Text) : pal.color(QPalette::PlaceholderText);
  const int count = ListActive() ? ListLink().RecordCount() : 0;
  int focusRow = -1;
  {
    // Keys and field texts are read from the link's active record, so the loop sets it for each
    // row.
    ListRowScope scope(ListLink());
    for (int row = 0; row < rowCount_; ++row, y += th) {
      const QRect r(0, y, cw, th);
      if (row >= count) {
        p.fillRect(r, color);
        continue;
      }
      ListLink().SetActiveRecord(row);
      // The Null test keeps a record whose own key is Null from being highlighted while nothing is
      // chosen.
      const bool sel = !spec.Selected && VarEquals(CurrentListKey(), KeyValue()) && !KeyValue().isNull();
      if (sel) focusRow = row;
      p.fillRect(r, sel ? pal.color(QPalette::Highlight) : color);
      p.setPen(sel ? pal.color(QPalette::HighlightedText) : textColor);
      drawCells(
          y, th, [&](size_t i) { return fields[i]->DisplayText(); }, lineColor);
    }
  }
  if (focusFrame && count > 0) {
    // With nothing chosen, the frame marks the first row instead.
    if (focusRow < 0 && !hasSelection_ && !spec.Selected) focusRow = 0;
    if (focusRow >= 0) {
      const int fy = titleHeight_ + specRowHeight_ + focusRow * th;
      p.setPen(QPen(pal.color(focusRow >= 0 ? QPalette::Text : QPalette::HighlightedText), 1, Qt::DotLine));
      p.drawRect(QRect(0, fy, cw, th).adjusted(0, 0, -1, -1));
    }
  }
}
