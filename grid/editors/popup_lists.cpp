/*
 * Holds a pick-list window that selects under the mouse and by typed text, and the free functions
 * grid editors use for searching strings, testing fields and placing a drop-down. Typed keys go
 * from keyPressEvent to TypeChar, which collects them and looks up the result with
 * FindStringIndex. Placement is pure arithmetic on rectangles and touches no widget.
 */
#include "grid/editors/popup_lists.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <algorithm>

#include "grid/editors/short_cuts.h"
#include "platform/base/scoped_value.h"
#include "platform/db/fields.h"

bool AllFieldsModifiable(const std::vector<TField*>& fields) {
  return std::all_of(fields.begin(), fields.end(), [](TField* f) { return f && f->CanModify(); });
}

bool PointInGridRect(int col, int row, const QRect& rect) {
  return rect.left() <= col && col <= rect.right() && rect.top() <= row && row <= rect.bottom();
}

int FindStringIndex(const QStringList& strings, const QString& text, int options) {
  // An empty text with loPartialKey matches the first entry, since every string begins with it.
  const bool partial = options & loPartialKey;
  for (int i = 0; i < strings.size(); ++i) {
    const QString& s = strings[i];
    if (partial ? s.startsWith(text, Qt::CaseInsensitive) : s.compare(text, Qt::CaseInsensitive) == 0) return i;
  }
  return -1;
}

TDropDownPlacementEh PlaceDropDownList(const QRect& editorRect, const QSize& listSize, const QRect& workArea,
                                       int minHeight, TAlignment align) {
  TDropDownPlacementEh out;
  const int top = editorRect.top();
  // QRect::bottom is the last row inside the rectangle, so the first free row is one further.
  const int below = editorRect.bottom() + 1;
  const int waTop = workArea.top(), waBottom = workArea.bottom() + 1;
  int height = std::max(listSize.height(), 1);
  int y = below;
  const bool above =
      (below + height > waBottom && top - height >= waTop) || (top - height < waTop && waBottom - below < top - waTop);
  // The list goes above if it fits only there, or if it fits on neither side and above has more
  // room. With an editor at 500 to 519 and a work area of 0 to 599, a list of 200 would end at 720
  // below, so it opens at 300.
  if (above) {
    if (top - height < waTop) height = top - waTop;
    out.verticalSide = gsTopEh;
    height = std::max(height, minHeight);
    y = top - height;
  } else {
    if (below + height > waBottom) height = waBottom - below;
    out.verticalSide = gsBottomEh;
    height = std::max(height, minHeight);
  }
  const int width = std::max(std::min(listSize.width(), workArea.width()), 1);
  int x = editorRect.left();
  if (align == taRightJustify) x = editorRect.right() + 1 - width;
  if (align == taCenter) x = editorRect.left() - (width - editorRect.width()) / 2;
  if (x + width > workArea.right() + 1) {
    // The right edge is now the fixed one, so the grip goes to the left.
    x = workArea.right() + 1 - width;
    out.horizontalSide = gsLeftEh;
  } else if (x < workArea.left()) {
    // Inside the work area on every side, also when the editor is not.
    x = workArea.left();
    out.horizontalSide = gsRightEh;
  } else {
    out.horizontalSide = align == taRightJustify ? gsLeftEh : gsRightEh;
  }
  // Raising the height to minHeight can push the list out of the work area; this moves it back. If
  // it is taller than the area, its top edge stays visible.
  y = std::clamp(y, waTop, std::max(waTop, waBottom - height));
  out.pos = {x, y};
  out.size = {width, height};
  return out;
}

TPopupListbox::TPopupListbox(QWidget* owner) : QListWidget(owner) {
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  setMouseTracking(true);
  setFrameShape(QFrame::Box);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  sizeGrip_ = new TSizeGripEh(this);
  sizeGrip_->OnHostResized = [this](TSizeGripEh*) { WasResized = true; };
  clock_.start();
}

int TPopupListbox::ItemHeight() const {
  // An empty font never gives a height of 0 that callers divide by.
  const int h = count() > 0 ? sizeHintForRow(0) : fontMetrics().height();
  return std::max(h, 1);
}

void TPopupListbox::SetSizeByProgram(const QSize& size) {
  endo::ScopedValue byProgram(programSize_, true);
  const int scroll = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  resize(std::max(size.width(), scroll), std::max(size.height(), scroll));
}

void TPopupListbox::TypeChar(QChar c, qint64 nowMs) {
  if (c == endo::keys::kBackspaceChar || c == endo::keys::kEscapeChar) {
    SearchText.clear();
    return;
  }
  if (c < QChar(' ')) return;
  // The first key and a pause of more than 2000 ms start a new text. "b" and then "e" within that
  // time look for "be"; without a match the current row stays.
  if (LastKeyTime < 0 || nowMs - LastKeyTime > kSearchPause) SearchText.clear();
  LastKeyTime = nowMs;
  // At 32 characters further ones are dropped, though they still renew the time.
  if (SearchText.size() < kMaxSearchLength) SearchText += c;
  QStringList items;
  for (int i = 0; i < count(); ++i) items << item(i)->text();
  const int found = FindStringIndex(items, SearchText, loPartialKey);
  if (found >= 0) setCurrentRow(found);
}

void TPopupListbox::keyPressEvent(QKeyEvent* e) {
  const QString t = e->text();
  if (e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Escape) SearchText.clear();
  // Printable characters end here, so the list widget's own keyboard search does not run as well.
  if (t.size() == 1 && t[0] >= QChar(' ')) {
    TypeChar(t[0], clock_.elapsed());
    return;
  }
  QListWidget::keyPressEvent(e);
}

void TPopupListbox::mouseMoveEvent(QMouseEvent* e) {
  if (e->buttons() == Qt::NoButton) {
    if (QListWidgetItem* it = itemAt(e->position().toPoint())) setCurrentItem(it);
    return;
  }
  QListWidget::mouseMoveEvent(e);
}

void TPopupListbox::mouseReleaseEvent(QMouseEvent* e) {
  QListWidget::mouseReleaseEvent(e);
  if (e->button() == Qt::LeftButton && OnMouseUp) OnMouseUp(rect().contains(e->position().toPoint()));
}

void TPopupListbox::resizeEvent(QResizeEvent* e) {
  QListWidget::resizeEvent(e);
  sizeGrip_->PlaceInCorner();
  // Size events that arrive before the list is shown do not count as the user's.
  if (!programSize_ && isVisible()) WasResized = true;
}
