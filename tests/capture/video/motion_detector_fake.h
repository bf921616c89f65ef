#pragma once
// A motion detector as the capture component sees one: its class name
// begins with "TMotionDetector", it takes frames through FrameInput and
// may ask for a copy of its own.
#include <QImage>
#include <QObject>

class TMotionDetectorFake : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool NeedsCopy MEMBER needsCopy)

 public:
  Q_INVOKABLE void FrameInput(const QImage& frame) {
    ++frames;
    lastBits = frame.constBits();
    lastSize = frame.size();
  }
  bool needsCopy = false;
  int frames = 0;
  const uchar* lastBits = nullptr;
  QSize lastSize;
};
