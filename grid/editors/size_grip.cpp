/*
 * Keeps a small drag handle in one corner of its host widget and resizes the host as the handle is
 * dragged. Corner, mask, cursor and position change together: the setters go through ApplyShape,
 * which ends in PlaceInCorner. A drag runs from mousePressEvent, where StartDrag notes the pointer
 * and the host's size, through DragTo on the moves, until mouseReleaseEvent. The flag
 * repositioning_ tells the grip's own moves from those made from outside.
 */
#include "grid/editors/size_grip.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QScreen>
#include <QStyle>

#include "grid/editors/edit_buttons.h"

// Changes one axis of the corner and keeps the other: gcBottomRightEh on gsTopEh becomes
// gcTopRightEh. A corner already on that side comes back unchanged.
TGripCornerEh GripCornerOnSide(TGripCornerEh corner, TGripSideEh side) {
  switch (side) {
    case gsLeftEh:
      return corner == gcTopRightEh ? gcTopLeftEh : corner == gcBottomRightEh ? gcBottomLeftEh : corner;
    case gsRightEh:
      return corner == gcTopLeftEh ? gcTopRightEh : corner == gcBottomLeftEh ? gcBottomRightEh : corner;
    case gsTopEh:
      return corner == gcBottomRightEh ? gcTopRightEh : corner == gcBottomLeftEh ? gcTopLeftEh : corner;
    case gsBottomEh:
      return corner == gcTopRightEh ? gcBottomRightEh : corner == gcTopLeftEh ? gcBottomLeftEh : corner;
  }
  return corner;
}

TSizeGripEh::TSizeGripEh(QWidget* host) : QWidget(host) {
  const int side = SystemVScrollWidth();
  resize(side, side);
  setAutoFillBackground(true);
  QPalette pal = palette();
  // The background takes the colour paintEvent uses for the fourth line of each group, so that
  // line reads as a gap between ridges.
  pal.setColor(QPalette::Window, pal.color(QPalette::Button));
  setPalette(pal);
  setFocusPolicy(Qt::NoFocus);
  ApplyShape();
}

void TSizeGripEh::SetCorner(TGripCornerEh v) {
  if (v == corner_) return;
  corner_ = v;
  ApplyShape();
  update();
}

void TSizeGripEh::SetTriangleShape(bool v) {
  if (v == triangleShape_) return;
  triangleShape_ = v;
  ApplyShape();
}

void TSizeGripEh::ApplyShape() {
  const int w = width(), h = height();
  // Opposite corners lie on the same diagonal and so share a resize cursor.
  const bool nwse = corner_ == gcBottomRightEh || corner_ == gcTopLeftEh;
  setCursor(nwse ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
  if (triangleShape_) {
    QPolygon tri;
    switch (corner_) {
      case gcBottomRightEh:
        tri << QPoint(0, h) << QPoint(w, h) << QPoint(w, 0);
        break;
      case gcBottomLeftEh:
        tri << QPoint(w, h) << QPoint(0, h) << QPoint(0, 0);
        break;
      case gcTopLeftEh:
        tri << QPoint(w - 1, 0) << QPoint(0, 0) << QPoint(0, h - 1);
        break;
      case gcTopRightEh:
        tri << QPoint(w, h - 1) << QPoint(w, 0) << QPoint(1, 0);
        break;
    }
    // The mask keeps the half whose right angle lies in the host's corner; the other half neither
    // paints nor takes the mouse, so the host's content shows there.
    setMask(QRegion(tri, Qt::WindingFill));
  } else {
    clearMask();
  }
  PlaceInCorner();
}

void TSizeGripEh::PlaceInCorner() {
  QWidget* host = Host();
  if (!host || repositioning_) return;
  // move() can call moveEvent, which would come back here; the flag stops that recursion.
  repositioning_ = true;
  const int cw = host->width(), ch = host->height();
  switch (corner_) {
    case gcTopLeftEh:
      move(0, 0);
      break;
    case gcTopRightEh:
      move(cw - width(), 0);
      break;
    case gcBottomRightEh:
      move(cw - width(), ch - height());
      break;
    case gcBottomLeftEh:
      move(0, ch - height());
      break;
  }
  raise();
  repositioning_ = false;
}

void TSizeGripEh::moveEvent(QMoveEvent* e) {
  QWidget::moveEvent(e);
  // A move from outside, such as the host scrolling its children, is undone by putting the grip
  // back in its corner.
  if (!repositioning_) PlaceInCorner();
}

void TSizeGripEh::MoveToSide(TGripSideEh side) { SetCorner(GripCornerOnSide(corner_, side)); }

void TSizeGripEh::ShowGrip(bool visible) {
  shown_ = visible;
  QWidget::setVisible(visible);
  if (visible) PlaceInCorner();
}

void TSizeGripEh::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int w = width();
  const QColor colors[4] = {palette().color(QPalette::Light), palette().color(QPalette::Mid),
                            palette().color(QPalette::Mid), palette().color(QPalette::Button)};
  // Lines parallel to the hypotenuse, in groups of four per 4 pixels.
  for (int start = 1, k = 0; start < w; start += 4) {
    for (int j = 0; j < 4; ++j, ++k) {
      p.setPen(colors[j]);
      switch (corner_) {
        case gcBottomRightEh:
          p.drawLine(k, w, w, k);
          break;
        case gcBottomLeftEh:
          p.drawLine(0, 1 + k, w - 1 - k, w);
          break;
        case gcTopRightEh:
          p.drawLine(w, w - 1 - k, k, -1);
          break;
        case gcTopLeftEh:
          p.drawLine(w - 1 - k, -1, -1, w - 1 - k);
          break;
      }
    }
  }
}

void TSizeGripEh::StartDrag(const QPoint& screenPos) {
  QWidget* host = Host();
  dragStartScreenPos_ = screenPos;
  startWidth_ = host ? host->width() : 0;
  startHeight_ = host ? host->height() : 0;
  // A position no pointer reports, so the first DragTo is not taken for a repeat.
  lastScreenPos_ = QPoint(INT_MIN, INT_MIN);
}

void TSizeGripEh::DragTo(const QPoint& m, const QRect& wa) {
  QWidget* host = Host();
  if (!host || repositioning_ || m == lastScreenPos_) return;
  const QSize before = host->size();
  QRect g = host->geometry();  // a top-level host: screen coordinates
  const bool right = corner_ == gcTopRightEh || corner_ == gcBottomRightEh;
  const bool top = corner_ == gcTopLeftEh || corner_ == gcTopRightEh;
  const int minSide = SystemVScrollWidth();
  if (right) {
    // Sizes are measured from the start of the drag, not from the last move, so a pointer that
    // overshoots a limit and returns meets the edge where it left it.
    int w = startWidth_ + (m.x() - dragStartScreenPos_.x());
    // QRect::right() is the last pixel inside, hence the + 1. With a work area of 0 to 1919 and a
    // left edge at 1800, a width of 200 is cut to 120.
    if (g.left() + w > wa.right() + 1) w = wa.right() + 1 - g.left();
    g.setWidth(std::max(w, minSide));
  } else {
    int w = startWidth_ + (dragStartScreenPos_.x() - m.x());
    const int rightEdge = g.right();
    if (rightEdge + 1 - w < wa.left()) w = rightEdge + 1 - wa.left();
    // The minimum comes after the work-area limit and wins over it, so the host stays at least as
    // wide as the grip.
    w = std::max(w, minSide);
    // The right edge stays put while the left one moves: a right edge of 299 and a width of 100
    // put the left at 200.
    g.setLeft(rightEdge + 1 - w);
  }
  if (top) {
    int h = startHeight_ + (dragStartScreenPos_.y() - m.y());
    const int bottomEdge = g.bottom();
    if (bottomEdge + 1 - h < wa.top()) h = bottomEdge + 1 - wa.top();
    h = std::max(h, minSide);
    g.setTop(bottomEdge + 1 - h);
  } else {
    int h = startHeight_ + (m.y() - dragStartScreenPos_.y());
    if (g.top() + h > wa.bottom() + 1) h = wa.bottom() + 1 - g.top();
    g.setHeight(std::max(h, minSide));
  }
  host->setGeometry(g);
  lastScreenPos_ = m;
  // Compares the size the host really took, since its own size limits may have refused the change.
  if (host->size() != before && OnHostResized) OnHostResized(this);
  PlaceInCorner();
}

void TSizeGripEh::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  dragging_ = true;
  StartDrag(e->globalPosition().toPoint());
}

void TSizeGripEh::mouseMoveEvent(QMouseEvent* e) {
  if (!dragging_ || !(e->buttons() & Qt::LeftButton)) return;
  const QScreen* scr = screen() ? screen() : QGuiApplication::primaryScreen();
  const QRect wa = scr ? scr->availableGeometry() : QRect(0, 0, 1 << 16, 1 << 16);
  DragTo(e->globalPosition().toPoint(), wa);
}

void TSizeGripEh::mouseReleaseEvent(QMouseEvent*) { dragging_ = false; }
