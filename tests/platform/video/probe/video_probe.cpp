// Lists the video devices the capture layer sees, with their formats,
// inputs, standards and controls, and saves one frame of a device.
//
//   video_probe                       list every device
//   video_probe --synthetic           the synthetic device as well (no camera needed)
//   video_probe --save frame.png [--device N] [--format MJPG] [--size 1280x720]
#include <QImage>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/video/device_registry.h"
#include "platform/video/frame_convert.h"
#include "platform/video/video_device.h"

using namespace endo::video;

namespace {

constexpr int kFrameTimeoutSeconds = 5;  // a device that sends nothing in this time is reported

// A device that cannot be opened prints its reason and returns, so the listing in main goes on
// with the next one.
void PrintDevice(size_t index, const DeviceInfo& info) {
  std::printf("[%zu] %s\n    id: %s%s%s\n", index, info.name.c_str(), info.id.c_str(),
              info.path.empty() ? "" : "\n    file: ", info.path.c_str());
  std::unique_ptr<VideoDevice> dev;
  try {
    dev = OpenDevice(info.id);
  } catch (const VideoError& e) {
    std::printf("    cannot open: %s\n", e.what());
    return;
  }
  StreamFormat now = dev->GetFormat();
  std::printf("    current: %s %dx%d at %d/%d fps\n", FourCCText(now.pixelFormat).c_str(), now.width, now.height,
              now.rate.numerator, now.rate.denominator);
  std::printf("    formats:\n");
  for (const FormatMode& m : dev->Formats()) {
    std::string rates;
    // A whole rate is shown without its denominator: 25/1 becomes " 25", while 30000/1001 is
    // printed in full.
    for (const Fraction& r : m.rates)
      rates += " " + std::to_string(r.numerator) + (r.denominator == 1 ? "" : "/" + std::to_string(r.denominator));
    std::printf("      %s %dx%d fps:%s%s\n", FourCCText(m.pixelFormat).c_str(), m.width, m.height, rates.c_str(),
                CanConvert(m.pixelFormat) ? "" : "  (not converted)");
  }
  std::vector<VideoInput> inputs = dev->Inputs();
  std::printf("    inputs (current %d):\n", dev->CurrentInput());
  for (const VideoInput& in : inputs)
    std::printf("      %s  type %d  standards 0x%llx\n", in.name.c_str(), static_cast<int>(in.type),
                static_cast<unsigned long long>(in.standards));
  std::printf("    standard now: 0x%llx\n", static_cast<unsigned long long>(dev->CurrentStandard()));
  std::printf("    controls:\n");
  for (ControlFamily family : {ControlFamily::ProcAmp, ControlFamily::Camera})
    for (int i = 0; i < ControlCount(family); ++i) {
      ControlRange r = dev->QueryControl(family, i);
      // Controls the device does not offer are left out; an offered one whose value cannot be read
      // is still listed, with "?" as its value.
      if (!r.available) continue;
      ControlValue v;
      bool read = dev->GetControl(family, i, v);
      std::printf("      %-14s %d..%d step %d default %d value %s%s\n", ControlName(family, i), r.minimum, r.maximum,
                  r.step, r.defaultValue, read ? std::to_string(v.value).c_str() : "?",
                  r.canAuto ? (v.automatic ? " (auto)" : " (manual)") : "");
    }
}

// Streams until one frame converts, then writes it to `file`. The result is the process exit code;
// a VideoError from opening or setting the format passes through to main.
int SaveFrame(const DeviceInfo& info, const std::string& file, const std::string& format, int width, int height) {
  std::unique_ptr<VideoDevice> dev = OpenDevice(info.id);
  StreamFormat request;
  // Zero in the pixel format, width or height means the option was not given. The format SetFormat
  // returns is the one printed, as it may differ from the request.
  request.pixelFormat = format.empty() ? 0 : FourCCFromText(format);
  request.width = width;
  request.height = height;
  StreamFormat f = dev->SetFormat(request);
  std::printf("streaming %s %dx%d\n", FourCCText(f.pixelFormat).c_str(), f.width, f.height);
  std::mutex m;
  std::condition_variable cv;
  QImage image;
  std::string failure;
  FrameConverter converter;
  // Both callbacks refer to the locals above, so streaming is stopped before the function reads
  // them without the lock and returns.
  dev->StartStreaming(
      [&](const Frame& frame) {
        std::lock_guard lock(m);
        // The first converted frame is kept; later ones return here before any conversion work.
        if (!image.isNull()) return;
        std::vector<uint8_t> rows(static_cast<size_t>(BgrRowBytes(frame.width)) * frame.height);
        try {
          converter.Convert(frame, rows.data(), BgrRowBytes(frame.width));
        } catch (const VideoError& e) {
          // The reason is noted without waking the waiter, so a later good frame can still
          // succeed. The text is printed only if no image came at all.
          failure = e.what();
          return;  // try the next frame
        }
        QImage img(frame.width, frame.height, QImage::Format_BGR888);
        for (int y = 0; y < frame.height; ++y)
          std::memcpy(img.scanLine(y), &rows[static_cast<size_t>(frame.height - 1 - y) * BgrRowBytes(frame.width)],
                      static_cast<size_t>(frame.width) * 3);
        image = img;
        cv.notify_all();
      },
      [&](const VideoError& e) {
        std::lock_guard lock(m);
        failure = e.what();
        cv.notify_all();
      });
  std::unique_lock lock(m);
  // An error ends the wait early only if its text contains "lost"; after other errors the wait
  // goes on for a frame until the timeout.
  cv.wait_for(lock, std::chrono::seconds(kFrameTimeoutSeconds),
              [&] { return !image.isNull() || failure.find("lost") != std::string::npos; });
  // A callback may be waiting for `m`; if StopStreaming waits for that callback, holding the lock
  // here would block both.
  lock.unlock();
  dev->StopStreaming();
  if (image.isNull()) {
    std::fprintf(stderr, "no frame: %s\n", failure.empty() ? "the device sent nothing" : failure.c_str());
    return 1;
  }
  if (!image.save(QString::fromStdString(file))) {
    std::fprintf(stderr, "cannot save %s\n", file.c_str());
    return 1;
  }
  std::printf("saved %s\n", file.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string save, format;
  size_t device = 0;
  int width = 0, height = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the value after the current option and moves the loop's `i` past it, so the value is
    // not parsed as an option itself. A missing value ends the program with code 2.
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--synthetic") {
      // A setting already in the environment is kept. This has to happen before ListDevices is
      // called below.
      if (!std::getenv(kSyntheticEnvironment)) setenv(kSyntheticEnvironment, "1", 1);
    } else if (a == "--save") {
      save = next();
    } else if (a == "--device") {
      device = std::strtoul(next().c_str(), nullptr, 10);
    } else if (a == "--format") {
      format = next();
    } else if (a == "--size") {
      std::string s = next();
      if (std::sscanf(s.c_str(), "%dx%d", &width, &height) != 2) {
        std::fprintf(stderr, "size must be WIDTHxHEIGHT\n");
        return 2;
      }
    } else {
      std::printf(
          "usage: video_probe [--synthetic] [--save FILE [--device N] [--format FOURCC] [--size WxH]]\n"
          "  %s=<setting> chooses the synthetic device (see the capture layer)\n",
          kSyntheticEnvironment);
      return a == "--help" ? 0 : 2;
    }
  }
  std::vector<DeviceInfo> devices = ListDevices();
  if (devices.empty()) std::printf("no video devices (try --synthetic)\n");
  for (size_t i = 0; i < devices.size(); ++i) PrintDevice(i, devices[i]);
  if (save.empty()) return 0;
  // Also covers an empty list: the default device 0 is not below a size of 0.
  if (device >= devices.size()) {
    std::fprintf(stderr, "no device %zu\n", device);
    return 1;
  }
  try {
    return SaveFrame(devices[device], save, format, width, height);
  } catch (const VideoError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
