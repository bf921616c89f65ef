#pragma once
// The video window of the capture component: a borderless child widget of
// the control that paints the newest frame of the renderer scaled to its
// size, or a frameless screen-sized window in full screen. Its sizes follow
// AutoSize, PreviewZoomSize, BorderStyle and the control's alignment; its
// mouse events reach the control's events, in source pixels when
// TranslateMouseCoordinates is set.
#include <QImage>
#include <QWidget>
#include <vector>

class TVideoCap;

namespace endo::capture {

class TVideoWindow : public QWidget {
  Q_OBJECT

 public:
  explicit TVideoWindow(TVideoCap& cap);

  // Re-layout: the parent (the control, or none in full screen), the
  // window's size, its place.
  void Layout();
  // Computes WindowWidth x WindowHeight and resizes the control under AutoSize.
  void ApplyWindowSize();
  // Takes the renderer's newest frame (frame timer).
  void Poll();
  // A frame to show (bottom-up blue-green-red rows).
  void ShowFrame(const uint8_t* rows, int width, int height, int stride);
  // The graph went: hidden, full screen left, its picture dropped.
  void GraphCleared();
  const QImage& CurrentFrame() const { return frame_; }

  int WindowWidth = 0;
  int WindowHeight = 0;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;

 private:
  QPoint SourcePoint(const QPoint& p) const;
  TVideoCap& cap_;
  QImage frame_;
  std::vector<uint8_t> bytes_;
  bool inLayout_ = false;
  bool inSize_ = false;
};

// The control's video window, made on first need.
TVideoWindow* VideoWindowOf(TVideoCap& cap);

}  // namespace endo::capture
