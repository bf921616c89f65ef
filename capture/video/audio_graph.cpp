#include "capture/video/audio_graph.h"

#include "capture/video/cap_devices.h"
#include "capture/video/device_controls.h"
#include "capture/video/extra_filters.h"
#include "capture/video/grabber_slots.h"
#include "capture/video/graph_helpers.h"
#include "capture/video/video_cap.h"
#include "capture/video/video_engine.h"
#include "capture/video/video_log.h"
#include "platform/video/audio_stages.h"
#include "platform/video/avi_audio.h"

namespace endo::capture {

namespace g = endo::video::graph;

namespace {

constexpr int kAudioInputIndex = 1;  // the mux's second input carries the sound

// The bound audio device's output in a new audio source stage; null when
// the graph has no audio device. Its format was applied when the base
// graph opened it.
Pin* DeviceAudioPin(TVG& e) {
  if (!e.Items || !e.Items->AudioCapture || e.AudioOffForGraph) return nullptr;
  const int index = e.BoundAudioDevice >= 0 ? e.BoundAudioDevice : e.AudioDevice;
  QString name = QString::number(index);
  if (DeviceListsReady() && index >= 0 && index < AudioDevices().GetCount()) {
    name += ' ' + AudioDevices().Items[static_cast<size_t>(index)].DisplayName;
  }
  std::unique_ptr<Filter> made = g::CreateAudioSource(e.Items->AudioCapture);
  Filter* source = made.get();
  if (!AddFilterToGraph(e, std::move(made), name)) return nullptr;
  Pin* pin = nullptr;
  if (!FindPin(source, g::PINDIR_OUTPUT, g::category::Capture, g::mediatype::Audio, true, 0, pin)) {
    WriteProcessLog("ERROR: no audio output on " + name);
    e.MediaGraph->RemoveFilter(source);
    return nullptr;
  }
  return pin;
}

// Extra filters of the render location, then an audio renderer.
bool RenderAudio(TVG& e, Pin* pin) {
  InsertExtraFilters(e, 4, pin);
  if (InsertAudioRenderer(e, pin, MakeUniqueFilterName("Audio Renderer"))) return true;
  WriteProcessLog("ERROR: cannot render audio");
  return false;
}

// The compressor after pin, when it takes the sound there.
bool InsertAudioCompressor(TVG& e, Pin*& pin) {
  const QString name = AudioCompressorName(e);
  const std::vector<g::MediaType> types = pin->Owner()->OutputTypes(*pin);
  bool ok = !name.isEmpty() && !types.empty();
  if (ok) {
    const g::MediaType& t = types.front();
    const endo::video::AviAudioOptions options{name.toStdString(), t.sampleRate, t.channels, t.bitsPerSample};
    std::string why;
    ok = endo::video::AviAudioCompressorTakes(options, why);
    if (!ok) WriteProcessLog(QString::fromStdString(why));
  }
  Filter* compressor = nullptr;
  ok = ok && InsertFilterInline(e, g::clsid::AudioCompressor, MakeUniqueFilterName(name), pin, compressor) &&
       g::SetAudioEncoderCompressor(compressor, name.toStdString());
  return ReportError(e, ok, kError, 15, "audio compressor " + name + " not suitable");
}

}  // namespace

QString AudioCompressorName(TVG& e) {
  if (!DeviceListsReady() || AudioCompressors().GetCount() == 0) return {};
  int index = e.AudioCompressor;
  if (index < 0 || index >= AudioCompressors().GetCount()) {
    ReportError(e, false, kError, 35, AudioCompressors().ListName + " index out of range, index 0 used instead");
    index = 0;
  }
  return QString::fromStdString(AudioCompressors().Items[static_cast<size_t>(index)].Id);
}

void BuildPreviewAudio(TVideoCap& cap, Pin* dvAudio) {
  TVG& e = cap.Engine();
  if (!e.AudioRendering) return;
  Pin* pin = dvAudio != nullptr ? dvAudio : DeviceAudioPin(e);
  if (pin == nullptr) return;
  InsertExtraFilters(e, 3, pin);
  InsertExtraFilters(e, 4, pin);
  if (InsertAudioRenderer(e, pin, MakeUniqueFilterName("Audio Renderer"))) return;
  // The preview goes on with its sound taken and dropped.
  Filter* nullRenderer = nullptr;
  if (!InsertFilter(e, g::clsid::NullRenderer, pin, nullRenderer, MakeUniqueFilterName("Null Renderer"))) {
    WriteProcessLog("ERROR: audio not rendered");
  }
}

bool BuildCaptureAudio(TVideoCap& cap, Pin* dvAudio) {
  TVG& e = cap.Engine();
  ForgetAudioGraph(e);
  e.CaptureSoundLostRuns = 0;
  e.CaptureSoundLostUs = 0;
  const bool captured = cap.AudioCapture();
  const bool rendered = e.AudioRendering;
  Pin* source = nullptr;
  if (e.IsDV() && !e.DVUseExternalAudio) {
    if (captured || rendered) source = dvAudio;
  } else if (captured || rendered) {
    source = DeviceAudioPin(e);
  }
  e.MasterStream = source != nullptr && captured && !e.IsDV() ? kAudioInputIndex : -1;
  if (source == nullptr) return true;

  InsertExtraFilters(e, 3, source);
  Pin* capturePath = source;
  if (captured && rendered) {
    // The tee's first output feeds the renderer; connecting it opens the
    // next output, which carries the recorded sound.
    Filter* tee = nullptr;
    if (!InsertFilterInline(e, g::clsid::InfiniteTee, MakeUniqueFilterName("Audio Tee"), source, tee)) return false;
    if (!RenderAudio(e, source)) return false;
    if (!FindPin(tee, g::PINDIR_OUTPUT, Guid{}, Guid{}, true, 0, capturePath)) return false;
  } else if (rendered) {
    return RenderAudio(e, source);
  }

  InsertExtraFilters(e, 5, capturePath);
  const bool canPause = cap.AVICaptureCanPause();
  // As on the video path, the compressor stays the mux's neighbour (the mux
  // encodes what it names): the Lock grabber comes before it, the Clear
  // grabber right before it.
  if (canPause && !e.Grabbers->Insert(e, capturePath, GRB_Lock, kLockAudioGrabberSlot)) return false;
  const bool compress = cap.CompressionMode() == cm_CompressOnTheFly &&
                        (cap.CompressionType() == ct_Audio || cap.CompressionType() == ct_AudioVideo);
  if (compress) {
    WriteProcessLog("inserting audio compressor");
    if (canPause && !e.Grabbers->Insert(e, capturePath, GRB_Clear, kClearAudioGrabberSlot)) return false;
    if (!InsertAudioCompressor(e, capturePath)) return false;
  }
  e.AudioCapturePathPin = capturePath;
  return true;
}

bool AttachAudioToMux(TVideoCap& cap, Filter* mux) {
  TVG& e = cap.Engine();
  if (e.AudioCapturePathPin == nullptr) return true;
  Pin* input = nullptr;
  const bool ok =
      FindPin(mux, g::PINDIR_INPUT, Guid{}, Guid{}, true, 0, input) && ConnectPins(e, e.AudioCapturePathPin, input);
  if (!ok) WriteProcessLog("ERROR: audio connection to file mux failed");
  return ok;
}

bool ApplyAviMuxSettings(TVideoCap& cap, Filter* mux) {
  TVG& e = cap.Engine();
  return ReportError(e, g::QueryAviConfig(mux) != nullptr, kError, 39, "query config avi F_FileMux") &&
         ReportError(e, g::SetOutputCompatibilityIndex(mux, !cap.AVIFormatOpenDML()), kError, 45,
                     "set output Compatibility Index") &&
         ReportError(e, g::SetMasterStream(mux, e.MasterStream), kError, 44, "set master stream") &&
         ReportError(e, g::SetInterleavingMode(mux, 0), kError, 43, "set interleaving mode");
}

void ForgetAudioGraph(TVG& engine) {
  // A recording's sound that the sound system lost went on as silence of
  // its length; the log tells how often and how long, as it tells the
  // frames dropped, and the engine keeps it for the user.
  if (engine.AudioCapturePathPin != nullptr && engine.Items && engine.Items->AudioCapture) {
    engine.CaptureSoundLostRuns = engine.Items->AudioCapture->Overruns();
    engine.CaptureSoundLostUs = engine.Items->AudioCapture->LostUs();
    WriteProcessLog("AVI capture: sound lost " + QString::number(engine.CaptureSoundLostRuns) + " times, " +
                    QString::number(engine.CaptureSoundLostUs / 1000) + " ms (filled with silence)");
  }
  engine.AudioCapturePathPin = nullptr;
  engine.MasterStream = -1;
}

}  // namespace endo::capture
