// Creates one video capture component as the workstation does and prints the
// device lists it built; then selects a video device and prints what its
// discovery found: sizes ("default" first), subtypes, inputs, analog
// standards and proc-amp ranges. With --input the chosen video input is
// routed on a base graph and kept in the device's settings, so the next run
// shows it again. ENDO_AUDIO_SYNTHETIC=1 lists a synthetic audio device.
// With RUdoZaviZur=<file> set, the component's log goes to
// that file. With --preview=FILE the device previews for two seconds with
// the date and time written over the video, in a window on screen (or
// offscreen), whose picture is then saved to FILE (PNG); --record also
// records the preview into the current folder, MJPEG, and prints the file.
//
//   capture_probe [--synthetic[=SETTING]] [--device=N] [--input=K] [--preview=FILE [--record]]
//
// SETTING is the synthetic device's setting text, for example
// "name=Card;formats=UYVY;sizes=720x576,640x480;inputs=Composite:composite:PAL|NTSC,S-Video:svideo:PAL".
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "capture/video/cap_devices.h"
#include "capture/video/device_controls.h"
#include "capture/video/video_cap.h"
#include "capture/video/video_engine.h"
#include "capture/video/video_log.h"

namespace {

int Usage(bool asked) {
  std::printf("usage: capture_probe [--synthetic[=SETTING]] [--device=N] [--input=K] [--preview=FILE [--record]]\n");
  return asked ? 0 : 2;
}

void PrintList(const char* title, const QString& text) {
  std::printf("%s:\n", title);
  for (const QString& line : text.split('\n', Qt::SkipEmptyParts)) std::printf("  %s\n", qPrintable(line));
}

}  // namespace

int main(int argc, char** argv) {
  int device = 0;
  int input = -1;
  QString preview;
  bool record = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--synthetic") == 0) {
      qputenv("ENDO_VIDEO_SYNTHETIC", "1");
    } else if (std::strncmp(arg, "--synthetic=", 12) == 0) {
      qputenv("ENDO_VIDEO_SYNTHETIC", arg + 12);
    } else if (std::strncmp(arg, "--device=", 9) == 0) {
      device = std::atoi(arg + 9);
    } else if (std::strncmp(arg, "--input=", 8) == 0) {
      input = std::atoi(arg + 8);
    } else if (std::strncmp(arg, "--preview=", 10) == 0) {
      preview = QString::fromLocal8Bit(arg + 10);
    } else if (std::strcmp(arg, "--record") == 0) {
      record = true;
    } else {
      return Usage(std::strcmp(arg, "--help") == 0);
    }
  }
  QApplication app(argc, argv);
  TVideoCap cap;
  cap.OnErrorLog = [](TVideoCap*, int code, const QString& severity, const QString& msg) {
    std::printf("report %d %s: %s\n", code, qPrintable(severity), qPrintable(msg));
  };
  const QString video = GetVideoDeviceNames();
  const QString compressors = GetVideoCompressorNames();
  endo::capture::WriteProcessLog("-", "video devices");
  for (const QString& line : video.split('\n', Qt::SkipEmptyParts)) endo::capture::WriteProcessLog(line);
  endo::capture::WriteProcessLog("-", "video compressors");
  for (const QString& line : compressors.split('\n', Qt::SkipEmptyParts)) endo::capture::WriteProcessLog(line);
  std::printf("video devices:\n%s", qPrintable(video));
  std::printf("video compressors:\n%s", qPrintable(compressors));
  std::printf("audio devices:\n%s", qPrintable(AudioDevices().GetNamesText()));

  if (device >= 0 && device < VideoDevices().GetCount()) {
    cap.SetVideoDevice(device);
    std::printf("device %d: %s\n", device, qPrintable(VideoDevices().GetName(device)));
    PrintList("sizes", cap.GetVideoSizes());
    PrintList("subtypes", cap.GetVideoSubtypes());
    PrintList("inputs", cap.GetVideoInputs());
    std::printf("video input: %d\n", cap.GetVideoInput());
    PrintList("analog standards", cap.GetAnalogVideoStandards());
    std::printf("proc amp (min max step default):\n");
    static const char* const kProcAmp[] = {"Brightness", "Contrast",     "Hue",  "Saturation",  "Sharpness",
                                           "Gamma",      "WhiteBalance", "Gain", "ColorEnable", "BacklightComp"};
    for (int i = 0; i < 10; ++i) {
      if (cap.GetProcAmpMin(i) == 0x7FFFFFFF) continue;
      std::printf("  %s %d %d %d %d\n", kProcAmp[i], cap.GetProcAmpMin(i), cap.GetProcAmpMax(i), cap.GetProcAmpStep(i),
                  cap.GetProcAmpDefault(i));
    }
    if (input >= 0) {
      cap.SetVideoInput(input);
      // A base graph routes the input; clearing it keeps the routing in the settings.
      if (endo::capture::BuildBaseGraph(cap.Engine(), false)) cap.Engine().ClearGraph();
      std::printf("video input now: %d\n", cap.GetVideoInput());
    }
  }
  if (!preview.isEmpty()) {
    cap.SetBorderStyle(bsNone);
    cap.SetTextOnFrameString("%now_DDMMYY% %now_24H%");
    cap.SetTextOnFrameFont(QFont(QStringLiteral("Sans"), 14, QFont::Bold), Qt::red);
    cap.SetTextOnFrame_Left(5);
    cap.SetTextOnFrame_Top(5);
    cap.SetTextOnFrame_Right(500);
    cap.SetTextOnFrameEnabled(true);
    cap.setWindowTitle(QStringLiteral("capture_probe"));
    cap.show();
    if (record) {
      for (int i = 0; i < VideoCompressors().GetCount(); ++i) {
        if (VideoCompressors().Items[static_cast<size_t>(i)].Id == "mjpeg") cap.SetVideoCompressor(i);
      }
      cap.SetCompressionMode(cm_CompressOnTheFly);
      cap.StartCapture();
    } else {
      cap.StartPreview();
    }
    QTimer::singleShot(2000, &app, [&] {
      const bool saved = cap.grab().save(preview, "PNG");
      std::printf("preview %s: %s\n", saved ? "saved" : "not saved", qPrintable(preview));
      if (record) {
        cap.StopCapture();
        std::printf("recorded: %s\n", qPrintable(cap.GetLastCaptureFileName()));
      }
      app.quit();
    });
    return app.exec();
  }
  // Lets the start-up pass run once, as at the workstation's first idle moment.
  QTimer::singleShot(0, &app, &QCoreApplication::quit);
  return app.exec();
}
