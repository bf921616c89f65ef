// fuzz-deps: endo_capture_video
// The text the application writes over video frames: placeholders parsed
// and every kind formatted for a frame. Properties: at most 40 segments;
// a text without a percent sign comes back unchanged.
#include <QDateTime>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>

#include "capture/video/frame_overlay.h"
#include "fuzz/fuzz_support.h"

namespace {

endo::fuzz::Seeds MakeSeeds() {
  return {{"frame.txt", "Frame %frame_count% at %now_24H%"},
          {"all.txt", "%time_code%%time_ns%%time_sec%%time_full%%now_AMPM%%now_DDMMYY%%now_MMDDYY%"},
          {"unknown.txt", "a %bogus% b"},
          {"open.txt", "100%"}};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  endo::fuzz::WriteSeedsIfAsked(MakeSeeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const auto segments = endo::capture::ParseTextOnFrame(text);
  if (segments.size() > static_cast<size_t>(endo::capture::kMaxTextSegments)) __builtin_trap();
  TFrameInfo info = endo::capture::MakeFrameInfo(static_cast<int>(size), 0, static_cast<int64_t>(size) * 400000);
  info.TimeCodeHours = static_cast<int>(size % 3) - 1;
  const QString built = endo::capture::BuildFrameText(segments, info, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
  if (!text.contains('%') && !text.isEmpty() && built != text) __builtin_trap();
  return 0;
}
