#pragma once
// The drop-down lookup list: a lookup list box turned into a frameless tool
// window that never takes the focus, with a size grip in its outer corner
// and hot tracking.
#include "grid/editors/drop_down_owner.h"
#include "grid/editors/lookup_control.h"
#include "grid/editors/size_grip.h"

class TPopupDataListEh : public TDBLookupListBoxEh {
  Q_OBJECT
 public:
  explicit TPopupDataListEh(QWidget* owner);

  TSizeGripEh* SizeGrip() const { return sizeGrip_; }
  bool WasResized = false;
  bool InUserAction() const { return inUserAction_; }
  // The side of its edit the list opened on (what CM_SETGRIPSIDEEH carries).
  void SetGripSide(TGripSideEh side) { sizeGrip_->MoveToSide(side); }
  // A size given by the program, not by the user.
  void SetSizeByProgram(const QSize& size);

  void AfterKeyValueChange() override;

  // Fired when the key value changes through the user's keys or mouse.
  std::function<void(QObject*)> OnListSelectByUser;
  // A release of the left button, and whether it was inside the list.
  std::function<void(bool inside)> OnMouseUp;

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  TSizeGripEh* sizeGrip_;
  bool inUserAction_ = false;
  bool programSize_ = false;
};
