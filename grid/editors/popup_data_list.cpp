/*
 * Turns the lookup list box into a drop-down window that tells its owner what the user does. Key
 * presses, mouse presses and mouse moves run inside a scope that sets inUserAction_, and
 * AfterKeyValueChange reads that flag to decide whether to call OnListSelectByUser. A second flag,
 * programSize_, separates sizes set by the program from those that set WasResized.
 */
#include "grid/editors/popup_data_list.h"

#include <QMouseEvent>

#include "grid/editors/edit_buttons.h"
#include "platform/base/scoped_value.h"

namespace {

// Sets a flag for a scope, cleared also when an exception passes.
class UserAction {
 public:
  explicit UserAction(bool& flag) : flag_(flag) { flag_ = true; }
  // Writes false, not the former value, so scopes on one flag must not nest.
  ~UserAction() { flag_ = false; }
  UserAction(const UserAction&) = delete;
  UserAction& operator=(const UserAction&) = delete;

 private:
  bool& flag_;
};

}  // namespace

TPopupDataListEh::TPopupDataListEh(QWidget* owner) : TDBLookupListBoxEh(owner) {
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  SetPopupMode(true);
  sizeGrip_ = new TSizeGripEh(this);
  sizeGrip_->SetTriangleShape(true);
  sizeGrip_->OnHostResized = [this](TSizeGripEh*) { WasResized = true; };
}

void TPopupDataListEh::SetSizeByProgram(const QSize& size) {
  endo::ScopedValue byProgram(programSize_, true);
  const int minSide = SystemVScrollWidth();
  ApplyBounds(std::max(size.width(), minSide), std::max(size.height(), minSide));
}

void TPopupDataListEh::resizeEvent(QResizeEvent* e) {
  const int minSide = SystemVScrollWidth();
  if (width() < minSide || height() < minSide) {
    // An undersized window is enlarged and left at once; the resize event this causes places the
    // grip.
    resize(std::max(width(), minSide), std::max(height(), minSide));
    return;
  }
  TDBLookupListBoxEh::resizeEvent(e);
  sizeGrip_->PlaceInCorner();
  if (!programSize_) WasResized = true;
}

void TPopupDataListEh::AfterKeyValueChange() {
  TDBLookupListBoxEh::AfterKeyValueChange();
  // The base call comes first, so the handler finds the list already updated.
  if (inUserAction_ && OnListSelectByUser) OnListSelectByUser(this);
}

void TPopupDataListEh::keyPressEvent(QKeyEvent* e) {
  UserAction scope(inUserAction_);
  TDBLookupListBoxEh::keyPressEvent(e);
}

void TPopupDataListEh::mousePressEvent(QMouseEvent* e) {
  UserAction scope(inUserAction_);
  TDBLookupListBoxEh::mousePressEvent(e);
}

void TPopupDataListEh::mouseMoveEvent(QMouseEvent* e) {
  UserAction scope(inUserAction_);
  // With a button down or a drag under way, the move goes to the base class, which tracks it.
  if (e->buttons() == Qt::NoButton && !ReadOnly() && !Tracking()) {
    // Hot tracking: the row under the mouse is chosen.
    const int y = ClientY(e->position().toPoint());
    if (y >= 0 && y < ClientHeight() && y > TitleHeight() && ClientRect().contains(e->position().toPoint()))
      SelectAt(y);
    return;
  }
  TDBLookupListBoxEh::mouseMoveEvent(e);
}

void TPopupDataListEh::mouseReleaseEvent(QMouseEvent* e) {
  TDBLookupListBoxEh::mouseReleaseEvent(e);
  // Called after the base class has made the final selection.
  if (e->button() == Qt::LeftButton && OnMouseUp) OnMouseUp(rect().contains(e->position().toPoint()));
}
