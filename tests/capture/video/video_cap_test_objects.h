#pragma once
// Objects whose class names the motion-detector setter compares.
#include <QObject>

class TMotionDetectorEx : public QObject {  // 15 characters of "TMotionDetector", then more
  Q_OBJECT
};
class TMotionDetecto : public QObject {  // only the first 14
  Q_OBJECT
};
