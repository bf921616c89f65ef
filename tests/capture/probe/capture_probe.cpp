// Creates one video capture component as the workstation does and prints the
// device lists it built. With RUdoZaviZur=<file> set, the component's log
// goes to that file (its opening line, "component initialized", the lists).
//
//   capture_probe [--synthetic]
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "capture/cap_devices.h"
#include "capture/video_cap.h"
#include "capture/video_log.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--synthetic") == 0) {
      qputenv("ENDO_VIDEO_SYNTHETIC", "1");
    } else {
      std::printf("usage: capture_probe [--synthetic]\n");
      return std::strcmp(argv[i], "--help") == 0 ? 0 : 2;
    }
  }
  QApplication app(argc, argv);
  TVideoCap cap;
  const QString video = GetVideoDeviceNames();
  const QString compressors = GetVideoCompressorNames();
  endo::capture::WriteProcessLog("-", "video devices");
  for (const QString& line : video.split('\n', Qt::SkipEmptyParts)) endo::capture::WriteProcessLog(line);
  endo::capture::WriteProcessLog("-", "video compressors");
  for (const QString& line : compressors.split('\n', Qt::SkipEmptyParts)) endo::capture::WriteProcessLog(line);
  std::printf("video devices:\n%s", qPrintable(video));
  std::printf("video compressors:\n%s", qPrintable(compressors));
  // Lets the start-up pass run once, as at the workstation's first idle moment.
  QTimer::singleShot(0, &app, &QCoreApplication::quit);
  return app.exec();
}
