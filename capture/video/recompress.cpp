#include "capture/video/recompress.h"

#include <QCoreApplication>
#include <QFile>
#include <chrono>
#include <climits>
#include <functional>
#include <future>
#include <memory>
#include <vector>

#include "capture/video/audio_graph.h"
#include "capture/video/cap_devices.h"
#include "capture/video/device_dialogs.h"
#include "capture/video/video_cap.h"
#include "capture/video/video_engine.h"
#include "capture/video/video_log.h"
#include "platform/base/atomic_file.h"
#include "platform/video/avi_file.h"
#include "platform/video/avi_packets.h"
#include "platform/video/frame_convert.h"

namespace endo::capture {

namespace {

// The GUI thread's wait step while a worker recompresses.
constexpr auto kWaitStep = std::chrono::milliseconds(50);

std::string Local(const QString& name) { return QFile::encodeName(name).toStdString(); }

// The source's sound copied into the writer in time order with the frames.
class SoundCopy {
 public:
  SoundCopy(endo::video::AviAudioReader& sound, const endo::video::AviWriterOptions& o) : sound_(sound), o_(o) {}
  // Copies until the sound covers the first frames frames (all of it for -1).
  void UpTo(endo::video::AviWriter& writer, int64_t frames) {
    if (!sound_.HasAudio()) return;
    const int64_t frameBytes = static_cast<int64_t>(o_.audio.channels) * o_.audio.bitsPerSample / 8;
    const int64_t wanted =
        frames < 0 ? INT64_MAX : frames * o_.rate.denominator * o_.audio.sampleRate / o_.rate.numerator * frameBytes;
    while (copied_ < wanted && sound_.Read(piece_)) {
      writer.WriteAudio(piece_.data(), piece_.size());
      copied_ += static_cast<int64_t>(piece_.size());
    }
  }

 private:
  endo::video::AviAudioReader& sound_;
  const endo::video::AviWriterOptions& o_;
  std::vector<uint8_t> piece_;
  int64_t copied_ = 0;
};

// Writes dest through a temporary file beside it that takes its place in one
// step once complete (flushed to the disk first): the old file or the new
// one is there at every moment. False with the reason when it fails; the
// old file is then untouched and the temporary file gone.
bool ReplaceFile(const QString& dest, const std::function<void(const std::string& temporary)>& write, QString& error) {
  try {
    std::unique_ptr<endo::AtomicFile> file;
    try {
      file = std::make_unique<endo::AtomicFile>(Local(dest));
    } catch (const EFCreateError& e) {
      error = "cannot create " + dest + ": " + QString::fromUtf8(e.what());
      return false;
    }
    write(file->TemporaryName());
    file->Commit();
    return true;
  } catch (const Exception& e) {
    error = QString::fromUtf8(e.what());
    return false;
  }
}

}  // namespace

bool RecompressAviFile(const QString& source, const QString& dest, const std::string& compressor, QString& error,
                       int quality, const std::string& audioCompressor) {
  if (compressor.empty() && audioCompressor.empty()) return CopyAviFile(source, dest, error);
  try {
    endo::video::AviReader reader(Local(source));
    if (reader.ScannedWithoutIndex())
      WriteProcessLog("no index in " + source + ": its " + QString::number(reader.FrameCount()) +
                      " frames were found by reading it through");
    endo::video::AviWriterOptions options;
    options.compressor = compressor.empty() ? reader.CompressorName() : compressor;
    options.width = reader.Width();
    options.height = reader.Height();
    options.rate = {reader.Rate(), reader.Scale()};
    if (quality > 0) options.quality = quality;
    // The sound goes along: with the audio compressor when one is chosen,
    // else stored PCM as it is and compressed sound with its own compressor.
    endo::video::AviAudioReader sound(Local(source));
    if (sound.HasAudio()) {
      options.audio = sound.Layout();
      options.audio.compressor = audioCompressor.empty() ? sound.Compressor() : audioCompressor;
    }
    options.interleave = false;  // the sound is fed in time order below
    return ReplaceFile(
        dest,
        [&](const std::string& temporary) {
          endo::video::AviWriter writer(temporary, options);
          SoundCopy soundCopy(sound, options);
          const int stride = endo::video::BgrRowBytes(reader.Width());
          std::vector<uint8_t> block(static_cast<size_t>(stride) * reader.Height());
          for (int64_t i = 0; i < reader.FrameCount(); ++i) {
            try {
              reader.ReadFrame(i, block.data(), stride);
            } catch (const endo::video::VideoError& e) {
              if (e.Code() != endo::video::VideoErrorCode::FileError) throw;
              continue;  // a damaged frame is left out
            }
            writer.WriteFrame(block.data(), stride);
            soundCopy.UpTo(writer, i + 1);
          }
          soundCopy.UpTo(writer, -1);
          writer.Finish();
        },
        error);
  } catch (const endo::video::VideoError& e) {
    error = QString::fromUtf8(e.what());
    return false;
  }
}

bool CopyAviFile(const QString& source, const QString& dest, QString& error) {
  return ReplaceFile(
      dest, [&](const std::string& temporary) { endo::video::RemuxAviFile(Local(source), temporary); }, error);
}

bool RecompressWaiting(const QString& source, const QString& dest, const std::string& compressor, QString& error,
                       int quality, const std::string& audioCompressor) {
  QString workerError;
  auto done = std::async(std::launch::async, [&] {
    return RecompressAviFile(source, dest, compressor, workerError, quality, audioCompressor);
  });
  while (done.wait_for(kWaitStep) != std::future_status::ready) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
  const bool ok = done.get();
  error = workerError;
  return ok;
}

namespace {

// The selected video compressor and its stored quality.
std::string SelectedCompressor(TVG& e, int& quality) {
  quality = 0;
  if (!DeviceListsReady() || VideoCompressors().GetCount() == 0) return {};
  int index = e.VideoCompressor;
  if (index < 0 || index >= VideoCompressors().GetCount()) index = 0;
  const TCapDeviceInfo& entry = VideoCompressors().Items[static_cast<size_t>(index)];
  quality = LoadCompressorQuality(entry.UniqueKey);
  return entry.Id;
}

// The selected audio compressor under ct_Audio or ct_AudioVideo; empty
// (the sound kept as stored) otherwise.
std::string AudioCompressorFor(TVideoCap& cap) {
  const bool audio = cap.CompressionType() == ct_Audio || cap.CompressionType() == ct_AudioVideo;
  return audio ? AudioCompressorName(cap.Engine()).toStdString() : std::string();
}

}  // namespace

void RecompressCommand(TVideoCap& cap, const QString& source, const QString& dest) {
  TVG& e = cap.Engine();
  if (!CheckStateAllows(e, kAllowPreview | 1)) return;
  if (cap.OnRecompressStarted) cap.OnRecompressStarted(&cap);
  bool success = false;
  {
    ScopedBusy busy(e);
    e.ClearGraph();
    e.State = vsRecompress;
    const bool video = cap.CompressionType() == ct_Video || cap.CompressionType() == ct_AudioVideo;
    int quality = 0;
    const std::string compressor = video ? SelectedCompressor(e, quality) : std::string();
    QString error;
    success = RecompressWaiting(source, dest, compressor, error, quality, AudioCompressorFor(cap));
    if (!success) {
      WriteProcessLog("recompression failed: " + error);
      ReportError(e, false, kError, 16, "video compressor " + QString::fromStdString(compressor) + " not suitable");
    }
  }
  e.State = vsIdle;
  if (cap.OnRecompressCompleted) cap.OnRecompressCompleted(&cap, success);
}

bool FinishCaptureFile(TVideoCap& cap) {
  TVG& e = cap.Engine();
  bool result = true;
  if (e.WriteTarget != e.CaptureTarget && !e.WriteTarget.isEmpty()) {
    QString error;
    if (e.RecompressPending) {
      const bool video = cap.CompressionType() == ct_Video || cap.CompressionType() == ct_AudioVideo;
      const int saved = e.State;
      e.State = vsRecompress;
      int quality = 0;
      const std::string compressor = video ? SelectedCompressor(e, quality) : std::string();
      result = RecompressWaiting(e.WriteTarget, e.CaptureTarget, compressor, error, quality, AudioCompressorFor(cap));
      e.State = saved;
    } else {
      if (cap.OnCopyPreallocDataStarted) cap.OnCopyPreallocDataStarted(&cap);
      result = RecompressWaiting(e.WriteTarget, e.CaptureTarget, std::string(), error);
      if (cap.OnCopyPreallocDataCompleted) cap.OnCopyPreallocDataCompleted(&cap, result);
    }
    if (!result) WriteProcessLog("finishing " + e.CaptureTarget + " failed: " + error);
    const bool preallocated = cap.PreallocCapFileEnabled();
    // The written data goes only once it is safely in the capture file.
    if (result && (!preallocated || cap.PreallocCapFileRecreate())) QFile::remove(e.WriteTarget);
  }
  e.RecompressPending = false;
  return result;
}

}  // namespace endo::capture
