/*
 * Implements what the image controls share: the listener list, the border with its margins, the
 * DPI pair and the mouse enter and leave callbacks. Listener records are held by shared pointers,
 * so a round of calls can go on while callbacks change the list. Border style and 3D look both
 * feed BorderWidth, from which the content margins and the painted frame follow.
 */
#include "image/view/ie_view.h"

#include <QPainter>

#include "image/core/ie_utils.h"

namespace {
constexpr TColor kBtnFace = static_cast<TColor>(0xFF00000Fu);  // system colour 15
}

TIEView::TIEView(QWidget* Owner) : QWidget(Owner), background_(kBtnFace) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
  int b = BorderWidth();
  setContentsMargins(b, b, b, b);
}

TIEView::~TIEView() { NotifyListenersDestroying(); }

TIEView::TIEListenerHandle TIEView::AddBitmapListener(TIEBitmapListener Callback) {
  auto record = std::make_shared<ListenerRecord>();
  record->callback = std::move(Callback);
  listeners_.push_back(record);
  // The handle is the record's address and is used for comparison alone, so it names one
  // registration even when the same callback was added twice.
  return record.get();
}

void TIEView::RemoveBitmapListener(TIEListenerHandle Handle) {
  for (auto it = listeners_.begin(); it != listeners_.end(); ++it)
    if (it->get() == Handle) {
      (*it)->removed = true;
      listeners_.erase(it);
      return;
    }
}

void TIEView::NotifyBitmapListeners() {
  // A snapshot keeps every record alive through the round; a record removed
  // meanwhile is marked and skipped.
  std::vector<std::shared_ptr<ListenerRecord>> round = listeners_;
  for (const auto& record : round)
    if (!record->removed && record->callback) record->callback(this, false);
}

void TIEView::NotifyListenersDestroying() {
  while (!listeners_.empty()) {
    std::shared_ptr<ListenerRecord> first = listeners_.front();
    // The record leaves the list before its callback runs, so a callback that removes its own
    // handle finds nothing and isn't called again.
    listeners_.erase(listeners_.begin());
    first->removed = true;
    if (first->callback) first->callback(this, true);
  }
}

void TIEView::SetBackground(TColor Color) { background_ = Color; }

void TIEView::SetBorderStyle(TBorderStyle Value) {
  if (Value == borderStyle_) return;
  borderStyle_ = Value;
  RebuildBorder();
}

void TIEView::SetCtl3D(bool Value) {
  if (Value == ctl3D_) return;
  ctl3D_ = Value;
  RebuildBorder();
}

int TIEView::BorderWidth() const {
  if (borderStyle_ != bsSingle) return 0;
  return ctl3D_ ? 2 : 1;
}

void TIEView::RebuildBorder() {
  ++borderRebuilds_;
  int b = BorderWidth();
  setContentsMargins(b, b, b, b);
  update();
}

void TIEView::PaintBorder(QPainter& Painter) {
  int b = BorderWidth();
  if (b == 0) return;
  QRect r = rect();
  if (b == 1) {
    Painter.setPen(Qt::black);
    Painter.setBrush(Qt::NoBrush);
    // A one-pixel pen draws the right and bottom lines at left + width and top + height, so the
    // rectangle is shrunk by one to keep them inside the widget.
    Painter.drawRect(r.adjusted(0, 0, -1, -1));
    return;
  }
  // Sunken client edge: dark outside top-left, light outside bottom-right.
  IEDraw3DFrame(Painter, r.left(), r.top(), r.right(), r.bottom(), static_cast<TColor>(0xFF000010u),
                static_cast<TColor>(0xFF000014u));
  IEDraw3DFrame(Painter, r.left() + 1, r.top() + 1, r.right() - 1, r.bottom() - 1, static_cast<TColor>(0xFF000015u),
                static_cast<TColor>(0xFF000016u));
}

void TIEView::SetDPIX(int Value) {
  if (Value != 0) dpiX_ = Value;
}

void TIEView::SetDPIY(int Value) {
  if (Value != 0) dpiY_ = Value;
}

void TIEView::SetDPIXY(int X, int Y) {
  SetDPIX(X);
  SetDPIY(Y);
}

void TIEView::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  if (OnMouseEnter) OnMouseEnter(this);
}

void TIEView::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  if (OnMouseLeave) OnMouseLeave(this);
}
