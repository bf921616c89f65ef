/*
 * Shows the renderer's frames in a widget that is a child of the control or a top-level
 * full-screen window. Poll takes a frame from the renderer's mailbox, ShowFrame copies it upright
 * into frame_, and paintEvent stretches that image over the widget. Layout picks the parent, has
 * ApplyWindowSize compute WindowWidth and WindowHeight, then places and shows the window;
 * SourcePoint later uses the same two numbers to map mouse positions to video pixels.
 * VideoWindowOf creates the window and keeps it in the engine.
 */
#include "capture/video/video_window.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <cmath>
#include <cstring>

#include "capture/video/video_cap.h"
#include "capture/video/video_engine.h"
#include "platform/video/media_graph.h"

namespace endo::capture {

namespace {
constexpr int kDefaultWidth = 320;
constexpr int kDefaultHeight = 240;
constexpr int kEscapeKey = 27;
constexpr int kSpaceKey = 32;
}  // namespace

TVideoWindow::TVideoWindow(TVideoCap& cap) : QWidget(&cap), cap_(cap) {
  setObjectName(QStringLiteral("VideoWindow"));
  // Qt no longer clears the background, so paintEvent has to cover the whole rectangle each time.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  // Delivers move events without a pressed button as well.
  setMouseTracking(true);
  hide();
}

void TVideoWindow::ApplyWindowSize() {
  // Resizing the control or running the OnResizeVideo handler below can lead back here; the flag
  // ends such a nested call at once.
  if (inSize_) return;
  inSize_ = true;
  TVG& e = cap_.Engine();
  int srcW = e.VideoWidth > 0 ? e.VideoWidth : kDefaultWidth;
  int srcH = e.VideoHeight > 0 ? e.VideoHeight : kDefaultHeight;
  // An exact nearest size takes the place of the video size as the base for zooming.
  if (e.NearestWidth > 0 && e.NearestHeight > 0 && e.NearestExact) {
    srcW = e.NearestWidth;
    srcH = e.NearestHeight;
  }
  if (cap_.FullScreenPreview()) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize size = screen ? screen->size() : QSize(srcW, srcH);
    WindowWidth = size.width();
    WindowHeight = size.height();
  } else {
    const int border = cap_.BorderStyle() == bsSingle ? 2 : 0;
    if (cap_.AutoSize() && cap_.Align() != alClient) {
      const int zoom = cap_.PreviewZoomSize();
      // A 640x480 source at zoom 50 gives a 320x240 window, and with a single border the control
      // becomes 322x242.
      WindowWidth = static_cast<int>(std::lround(srcW * zoom / 100.0));
      WindowHeight = static_cast<int>(std::lround(srcH * zoom / 100.0));
      cap_.resize(WindowWidth + border, WindowHeight + border);
    } else {
      WindowWidth = std::max(0, cap_.width() - border);
      WindowHeight = std::max(0, cap_.height() - border);
    }
  }
  // Passes the engine's video size, not the window size just computed, and fires on each pass even
  // when nothing changed.
  if (cap_.OnResizeVideo) cap_.OnResizeVideo(&cap_, e.VideoWidth, e.VideoHeight);
  inSize_ = false;
}

void TVideoWindow::Layout() {
  if (inLayout_) return;
  inLayout_ = true;
  TVG& e = cap_.Engine();
  const bool shown = e.State == vsPreview || e.State == vsCapture || e.State == vsPlayer;
  const bool full = cap_.FullScreenPreview() && shown;
  QWidget* wantedParent = full ? nullptr : &cap_;
  if (parentWidget() != wantedParent) {
    // setParent hides the widget and may turn it into a top-level window, so it comes before the
    // geometry and before setVisible.
    setParent(wantedParent, full ? Qt::Window | Qt::FramelessWindowHint : Qt::Widget);
  }
  ApplyWindowSize();
  if (full) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    setGeometry(screen ? screen->geometry() : QRect(0, 0, WindowWidth, WindowHeight));
  } else {
    // One pixel on each side, matching the border of 2 that ApplyWindowSize takes off or adds in
    // total.
    const int inset = cap_.BorderStyle() == bsSingle ? 1 : 0;
    setGeometry(inset, inset, WindowWidth, WindowHeight);
  }
  setVisible(shown);
  if (full) {
    raise();
    activateWindow();
  }
  cap_.update();
  inLayout_ = false;
}

void TVideoWindow::ShowFrame(const uint8_t* rows, int width, int height, int stride) {
  if (frame_.width() != width || frame_.height() != height) frame_ = QImage(width, height, QImage::Format_BGR888);
  for (int y = 0; y < height; ++y) {
    // Source row 0 is the bottom line, so it lands in the last scan line. Only the pixels are
    // copied because both sides may pad their rows differently: at width 10 that is 30 bytes of a
    // 32-byte stride.
    std::memcpy(frame_.scanLine(height - 1 - y), rows + static_cast<ptrdiff_t>(y) * stride,
                static_cast<size_t>(width) * 3);
  }
  update();
}

void TVideoWindow::Poll() {
  auto* mailbox = endo::video::graph::MailboxOf(cap_.Engine().VideoRendererFilter);
  if (!mailbox) return;
  endo::video::graph::MediaType type;
  int stride = 0;
  // The buffer must hold stride x height bytes before ShowFrame, which does no checking of its
  // own, reads from it.
  if (mailbox->Take(bytes_, type, stride) && type.width > 0 && type.height > 0 &&
      bytes_.size() >= static_cast<size_t>(stride) * type.height) {
    ShowFrame(bytes_.data(), type.width, type.height, stride);
  }
  // Asked on each poll that finds a mailbox, even when no usable frame was taken.
  mailbox->Request();
}

// Undoes full screen without going through Layout; the control's FullScreenPreview setting is not
// touched.
void TVideoWindow::GraphCleared() {
  if (parentWidget() != &cap_) setParent(&cap_, Qt::Widget);
  hide();
  // The next graph starts without the last one's picture.
  frame_ = QImage();
}

void TVideoWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (frame_.isNull()) {
    p.fillRect(rect(), Qt::black);
    return;
  }
  p.drawImage(rect(), frame_);
}

QPoint TVideoWindow::SourcePoint(const QPoint& pt) const {
  if (!cap_.TranslateMouseCoordinates()) return pt;
  const TVG& e = cap_.Engine();
  // A window without size keeps the window's coordinates.
  if (WindowWidth <= 0 || WindowHeight <= 0 || e.VideoWidth <= 0 || e.VideoHeight <= 0) return pt;
  // In a 320x240 window showing 640x480 video, point (100, 50) becomes (200, 100). Nothing is
  // clamped, so a drag that leaves the window can give negative or too large values.
  return {static_cast<int>(std::lround(static_cast<double>(pt.x()) / WindowWidth * e.VideoWidth)),
          static_cast<int>(std::lround(static_cast<double>(pt.y()) / WindowHeight * e.VideoHeight))};
}

void TVideoWindow::mousePressEvent(QMouseEvent* e) {
  const QPoint p = SourcePoint(e->position().toPoint());
  if (cap_.OnMouseDown) cap_.OnMouseDown(&cap_, e->button(), e->modifiers(), p.x(), p.y());
}

void TVideoWindow::mouseMoveEvent(QMouseEvent* e) {
  const QPoint p = SourcePoint(e->position().toPoint());
  if (cap_.OnMouseMove) cap_.OnMouseMove(&cap_, e->modifiers(), p.x(), p.y());
}

void TVideoWindow::mouseReleaseEvent(QMouseEvent* e) {
  const QPoint p = SourcePoint(e->position().toPoint());
  if (cap_.OnMouseUp) cap_.OnMouseUp(&cap_, e->button(), e->modifiers(), p.x(), p.y());
  // Follows OnMouseUp for whichever button was released. Qt sends a release after a double click
  // too, so a double click brings OnClick twice.
  if (cap_.OnClick) cap_.OnClick(&cap_);
}

void TVideoWindow::mouseDoubleClickEvent(QMouseEvent*) {
  if (cap_.OnDblClick) cap_.OnDblClick(&cap_);
}

void TVideoWindow::keyReleaseEvent(QKeyEvent* e) {
  // Keys without text, such as the arrows, give 0. The handler gets the key first, in full screen
  // or not, and then Escape and space take their built-in effect.
  char key =
      static_cast<char>(e->key() == Qt::Key_Escape ? kEscapeKey : (e->text().isEmpty() ? 0 : e->text()[0].toLatin1()));
  if (cap_.OnFullScreenKeyPress) cap_.OnFullScreenKeyPress(&cap_, key);
  if (key == kEscapeKey) {
    cap_.SetFullScreenPreview(false);
  } else if (key == kSpaceKey) {
    cap_.SetVideoPortEnabled(!cap_.VideoPortEnabled());
  }
}

TVideoWindow* VideoWindowOf(TVideoCap& cap) {
  TVG& e = cap.Engine();
  if (e.VideoWindow == nullptr) e.VideoWindow = new TVideoWindow(cap);
  // The cast relies on VideoWindow holding nothing but a TVideoWindow.
  return static_cast<TVideoWindow*>(e.VideoWindow);
}

}  // namespace endo::capture
