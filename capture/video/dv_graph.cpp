#include "capture/video/dv_graph.h"

#include "capture/video/capture_graph.h"
#include "capture/video/capture_graph_parts.h"
#include "capture/video/device_controls.h"
#include "capture/video/extra_filters.h"
#include "capture/video/frame_tap.h"
#include "capture/video/grabber_slots.h"
#include "capture/video/graph_helpers.h"
#include "capture/video/video_cap.h"
#include "capture/video/video_engine.h"
#include "capture/video/video_formats.h"
#include "capture/video/video_log.h"
#include "platform/video/dv_stages.h"

namespace endo::capture {

namespace g = endo::video::graph;

namespace {

// The input signal a DV device's format stands for (625/50 or 525/60
// lines and fields); 0 when it is neither.
int DVSignalOfDevice(endo::video::VideoDevice* device) {
  if (device == nullptr) return 0;
  const endo::video::StreamFormat f = device->GetFormat();
  if (f.height == 576 || (f.rate.numerator == 25 && f.rate.denominator == 1)) return 5040;
  if (f.height == 480) return 5038;
  return 0;
}

bool AddDVSplitter(TVG& e, Pin*& pin, Filter*& splitter) {
  Pin* input = nullptr;
  splitter = nullptr;
  if (!AddFilterGetInput(e, g::clsid::DVSplitter, MakeUniqueFilterName("DV Splitter"), input, splitter)) return false;
  if (!ConnectPins(e, pin, input)) {
    e.MediaGraph->RemoveFilter(splitter);
    splitter = nullptr;
    return false;
  }
  return true;
}

// The DV sound is used by this graph.
bool DVSoundUsed(TVG& e) {
  if (e.DVUseExternalAudio) return false;
  const bool capturing = e.Owner != nullptr && e.Owner->AudioCapture();
  if (e.State == vsPreview) return e.AudioRendering;
  return e.State == vsCapture && (e.AudioRendering || capturing);
}

}  // namespace

bool DiscoverDVSplitter(TVG& engine) {
  int64_t frameTime = 0;
  bool pal = false;
  DVStandardOfSignal(DVSignalOfDevice(engine.Items->Device), frameTime, pal);
  engine.Flag("_IsDVPal") = pal;
  Pin* pin = engine.Items->CapturePin;
  Filter* splitter = nullptr;
  Pin* video = nullptr;
  const bool ok = pin != nullptr && AddDVSplitter(engine, pin, splitter) &&
                  FindPin(splitter, g::PINDIR_OUTPUT, Guid{}, g::mediatype::Video, true, 0, video);
  if (!ok) WriteProcessLog("DV Splitter not available");
  return ok;
}

bool InsertDVDecoding(TVG& e, Pin*& pin, bool reduceFrameRate) {
  Filter* splitter = nullptr;
  if (pin == nullptr || !AddDVSplitter(e, pin, splitter)) return false;
  g::SetDVSplitterDiscardsAlternateFrames(splitter, reduceFrameRate && DVSplitterDiscardsAlternateFrames(e));
  Pin* video = nullptr;
  Pin* audio = nullptr;
  if (!FindPin(splitter, g::PINDIR_OUTPUT, Guid{}, g::mediatype::Video, true, 0, video)) return false;
  FindPin(splitter, g::PINDIR_OUTPUT, Guid{}, g::mediatype::Audio, true, 0, audio);
  // The decoder's resolution is fixed before it is connected: its output
  // type carries the decoded size.
  Pin* input = nullptr;
  Filter* codec = nullptr;
  if (!AddFilterGetInput(e, g::clsid::DVDecoder, MakeUniqueFilterName("DV Codec"), input, codec)) return false;
  const TDVDecoderSetup setup = DVDecoderSetup(e, false);
  if (setup.Ok) g::SetDVDecoderResolution(codec, setup.Resolution);
  Pin* output = nullptr;
  if (!ConnectPins(e, video, input) || !FindPin(codec, g::PINDIR_OUTPUT, Guid{}, Guid{}, true, 0, output)) {
    e.MediaGraph->RemoveFilter(codec);
    return false;
  }
  e.Items->DVAudioPin = audio;
  e.Items->DVFullResolution = setup.Ok && setup.FullResolution;
  pin = output;
  ApplyDVFormat(e);
  return true;
}

Pin* DVAudioSourcePin(TVG& e) {
  Pin* pin = e.Items ? e.Items->DVAudioPin : nullptr;
  if (pin == nullptr || pin->ConnectedTo() != nullptr || !DVSoundUsed(e)) return nullptr;
  return pin;
}

bool BuildDVNativeCaptureGraph(TVideoCap& cap) {
  using namespace graph_parts;
  TVG& e = cap.Engine();
  // The DV format is applied with the preview's decoding below (the device
  // takes it before the graph runs).
  if (!BuildBaseGraph(e, false) || e.Items->CapturePin == nullptr) return FailCapture(e);
  Pin* pin = e.Items->CapturePin;
  InsertExtraFilters(e, 0, pin);
  Pin* capturePath = nullptr;
  Pin* previewPath = nullptr;
  if (!InsertSmartTee(e, "Smart Tee", pin, capturePath, previewPath)) return FailCapture(e);

  // Preview: the interleaved stream split and decoded (at the full frame rate).
  if (!InsertDVDecoding(e, previewPath, false)) return FailCapture(e);
  InsertExtraFilters(e, 1, previewPath);
  if (e.FrameGrabber != fg_Disabled && !InsertFrameTap(e, previewPath)) return FailCapture(e);
  if (!InsertRendererChain(cap, previewPath)) return FailCapture(e);
  // The splitter's sound: heard when audio is rendered, else ended.
  if (Pin* audio = e.Items->DVAudioPin; audio != nullptr) {
    if (e.AudioRendering) {
      InsertExtraFilters(e, 4, audio);
      // An audio renderer that cannot be inserted leaves the sound unheard.
      if (audio != nullptr) InsertAudioRenderer(e, audio, MakeUniqueFilterName("Audio Renderer"));
    } else {
      Filter* nullRenderer = nullptr;
      InsertFilter(e, g::clsid::NullRenderer, audio, nullRenderer, MakeUniqueFilterName("Null Renderer"));
    }
  }

  // Capture: the interleaved DV stream itself goes to the file.
  InsertExtraFilters(e, 2, capturePath);
  if (cap.AVICaptureCanPause() && !e.Grabbers->Insert(e, capturePath, GRB_Lock, kLockVideoGrabberSlot)) {
    return FailCapture(e);
  }
  e.CapturePathPin = capturePath;
  e.Tap->ResetStatistics();
  e.Tap->SetEnabled(true);
  WireRunningGraph(cap);
  if (e.HoldWriting || cap.OnCaptureReadyToStart) {
    // Writing held: the mux joins when writing starts.
    if (!RunGraph(e, "bldcapdv2")) return FailCapture(e);
  } else {
    if (!AttachMux(cap)) {
      WriteProcessLog("ERROR: video connection to file mux failed");
      return FailCapture(e);
    }
    e.WritingStarted = RunGraph(e, "bldcapdv");
    if (!e.WritingStarted) return FailCapture(e);
  }
  WriteProcessLog("Capture build end");
  return true;
}

}  // namespace endo::capture
