/*
 * Shows a small frameless window during long work that blocks the GUI thread, and moves its
 * animation on from inside that work. A BusyScope opens the window through ShowNow, the work calls
 * Tick between its steps, and the scope's destructor closes the window. No timer drives the
 * frames: they advance only in Tick, and only while the window is visible. Showing, hiding and
 * closing switch animating_, which NextFrame checks.
 */
#include "app/shell/wait_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <cmath>

#include "platform/core/application.h"
#include "skin/aa_label.h"

namespace {

constexpr int kFrameCount = 25;  // the animation's stop frame
constexpr int kFrameSide = 60;

}  // namespace

TWait_form::TWait_form(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("Wait_form"));
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setFixedSize(428, 64);
  setStyleSheet(QStringLiteral("TWait_form { background: white; }"));
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);

  auto* panel = new QFrame(this);
  panel->setFrameShape(QFrame::Panel);
  panel->setFrameShadow(QFrame::Sunken);
  panel->setGeometry(0, 0, 428, 64);

  Animate1 = new QLabel(panel);
  Animate1->setObjectName(QStringLiteral("Animate1"));
  Animate1->setGeometry(4, 2, kFrameSide, kFrameSide);

  // Anti-aliased caption: blue 24-pixel font, shadow on, other effect
  // settings at their defaults; the label sizes itself to the text.
  AALabel1 = new TAALabel(panel);
  AALabel1->setObjectName(QStringLiteral("AALabel1"));
  QFont font = AALabel1->font();
  font.setPixelSize(24);
  AALabel1->setFont(font);
  QPalette labelPalette = AALabel1->palette();
  labelPalette.setColor(QPalette::WindowText, Qt::blue);
  labelPalette.setColor(QPalette::Window, Qt::white);
  AALabel1->setPalette(labelPalette);
  AALabel1->SetCaption(QStringLiteral("正在进行数据处理，请稍等........"));
  AALabel1->AAType.Effect.Shadow().SetEnabled(true);
  AALabel1->move(70, 14);
  AALabel1->Loaded();

  frames_ = AnimationFrames();
  Animate1->setPixmap(QPixmap::fromImage(frames_.front()));
}

std::vector<QImage> TWait_form::AnimationFrames() {
  // A lens sweeping over a page, one step per frame.
  std::vector<QImage> frames;
  for (int i = 0; i < kFrameCount; ++i) {
    QImage image(kFrameSide, kFrameSide, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::gray, 1));
    for (int y = 12; y < 52; y += 6) p.drawLine(10, y, 50, y);
    // The angle runs through one full turn in 25 steps. Frame 0 has the lens at (42, 30), and a
    // frame 25 would equal frame 0, so the loop closes without a jump.
    const double step = 6.2831853 * i / kFrameCount;
    const QPointF centre(30 + 12 * std::cos(step), 30 + 12 * std::sin(step));
    p.setPen(QPen(Qt::darkBlue, 3));
    p.setBrush(QColor(160, 200, 255, 120));
    p.drawEllipse(centre, 10, 10);
    p.drawLine(centre + QPointF(7, 7), centre + QPointF(15, 15));
    frames.push_back(image);
  }
  return frames;
}

void TWait_form::FormActivate() {
  animating_ = true;
  frame_ = 0;
}

void TWait_form::FormClose() { animating_ = false; }

void TWait_form::NextFrame() {
  if (!animating_ || frames_.empty()) return;
  // After frame 24 the index returns to 0.
  frame_ = (frame_ + 1) % static_cast<int>(frames_.size());
  Animate1->setPixmap(QPixmap::fromImage(frames_[static_cast<size_t>(frame_)]));
}

void TWait_form::ShowNow() {
  if (const QScreen* screen = QGuiApplication::primaryScreen()) move(screen->geometry().center() - rect().center());
  show();
  raise();
  // repaint() draws at once instead of queueing an update that the blocked event loop could not
  // deliver. User input is held back, so a click cannot start other work in the middle of this
  // one.
  repaint();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  sinceRepaint_.start();
}

// Cheap to call often: with steps of 5 ms, about every eighth call repaints. Timers and other
// events that are not user input do run in processEvents, so the work must be in a consistent
// state whenever it calls this.
void TWait_form::Tick() {
  if (!isVisible()) return;
  if (sinceRepaint_.isValid() && sinceRepaint_.elapsed() < kRepaintMs) return;
  NextFrame();
  repaint();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  sinceRepaint_.restart();
}

void TWait_form::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormActivate();
}

void TWait_form::closeEvent(QCloseEvent* event) {
  FormClose();
  QDialog::closeEvent(event);
}

void TWait_form::keyPressEvent(QKeyEvent* event) {
  // QDialog answers Escape with reject(), which would hide the window while the work is still
  // running.
  if (event->key() == Qt::Key_Escape) return;
  QDialog::keyPressEvent(event);
}

void TWait_form::hideEvent(QHideEvent* event) {
  FormClose();
  QDialog::hideEvent(event);
}

namespace endo::app {

TWait_form* WaitForm() { return endo::Application()->FindOrCreate<TWait_form>(QStringLiteral("Wait_form")); }

BusyScope::BusyScope() : form_(WaitForm()) {
  // Override cursors form a stack, so each scope must restore exactly the one it set.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  if (form_) form_->ShowNow();
}

BusyScope::~BusyScope() {
  if (form_) form_->close();
  QApplication::restoreOverrideCursor();
}

void BusyScope::Tick() {
  if (form_) form_->Tick();
}

}  // namespace endo::app
