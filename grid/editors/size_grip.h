#pragma once
// The small triangular grip in a corner of a drop-down list: dragging it
// resizes the list, never past the edges of the work area.
#include <QPoint>
#include <QRect>
#include <QWidget>
#include <climits>
#include <functional>

enum TGripCornerEh { gcTopLeftEh, gcTopRightEh, gcBottomRightEh, gcBottomLeftEh };
// The side of its control on which a popup opened (sent to the popup so its
// grip sits in the outer corner).
enum TGripSideEh { gsLeftEh, gsRightEh, gsTopEh, gsBottomEh };

// The corner a grip in corner takes when its popup opened on side.
TGripCornerEh GripCornerOnSide(TGripCornerEh corner, TGripSideEh side);

class TSizeGripEh : public QWidget {
  Q_OBJECT
 public:
  explicit TSizeGripEh(QWidget* host);

  TGripCornerEh Corner() const { return corner_; }
  void SetCorner(TGripCornerEh v);
  bool TriangleShape() const { return triangleShape_; }
  void SetTriangleShape(bool v);
  // Moves the grip into its corner of the host's client area.
  void PlaceInCorner();
  void MoveToSide(TGripSideEh side);
  // Shows or hides the grip without changing whether it counts as visible.
  void ShowGrip(bool visible);
  bool GripShown() const { return shown_; }

  // The drag, in screen coordinates against the work area; what the mouse
  // handlers call, and tests.
  void StartDrag(const QPoint& screenPos);
  void DragTo(const QPoint& screenPos, const QRect& workArea);

  std::function<void(TSizeGripEh*)> OnHostResized;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void moveEvent(QMoveEvent* e) override;

 private:
  void ApplyShape();
  QWidget* Host() const { return parentWidget(); }

  TGripCornerEh corner_ = gcBottomRightEh;
  bool triangleShape_ = true;
  bool shown_ = true;
  bool dragging_ = false;
  QPoint dragStartScreenPos_;
  int startWidth_ = 0, startHeight_ = 0;
  QPoint lastScreenPos_{INT_MIN, INT_MIN};
  bool repositioning_ = false;
};
