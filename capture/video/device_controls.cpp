/*
 * Opens the selected capture device, finds out what it can do, and applies, reads and saves its
 * picture controls, inputs, analog standard and audio settings. BuildBaseGraph runs the steps for
 * a real graph: claim and open the device, find its interfaces, then apply format, controls,
 * standard and audio. DiscoverVideoDevice runs the first two steps only to learn the device's
 * abilities, and clears the graph again on leaving. Both work through the engine's Items, which
 * ReleaseCaptureItems saves from and then replaces, giving the claimed devices back. Stored
 * settings live in the engine and outlast Items, so setters can be used with no graph and take
 * effect at a later build.
 */
#include "capture/video/device_controls.h"

#include <QTimer>
#include <algorithm>

#include "capture/video/cap_devices.h"
#include "capture/video/cap_settings.h"
#include "capture/video/dv_graph.h"
#include "capture/video/graph_helpers.h"
#include "capture/video/video_cap.h"
#include "capture/video/video_engine.h"
#include "capture/video/video_log.h"
#include "platform/video/device_registry.h"

namespace endo::capture {

namespace {

using endo::video::ControlFamily;
using endo::video::ControlRange;
using endo::video::ControlValue;
using endo::video::VideoDevice;
using endo::video::VideoError;

constexpr int kInterfaceLogCode = 64;
constexpr int kInUseCode = 63;
constexpr int kRejectedCode = 65;
constexpr int kProcAmpCount = 10;
constexpr int kCameraCount = 7;
// Lowest audio input level; together with the maximum of 0 it spans the scale that AudioMixLevel
// maps to 0.0 through 1.0.
constexpr int kMinAudioLevel = -10000;
constexpr int kMaxAudioLevel = 0;
constexpr int kAudioCrossbarSetting = 4;  // "AIsAudioCrossbarAvail"

// The list entry of the engine's current video device; null when none.
TCapDeviceInfo* CurrentVideoEntry(TVG& engine, int* indexOut = nullptr) {
  // A bound device goes before the selected one. The result points into the device list itself, so
  // a claim made through it is seen by everyone who uses the list.
  const int index = engine.BoundVideoDevice >= 0 ? engine.BoundVideoDevice : engine.VideoDevice;
  if (!DeviceListsReady() || index < 0 || index >= VideoDevices().GetCount()) return nullptr;
  if (indexOut) *indexOut = index;
  return &VideoDevices().Items[static_cast<size_t>(index)];
}

TCapDeviceInfo* CurrentAudioEntry(TVG& engine, int* indexOut = nullptr) {
  const int index = engine.BoundAudioDevice >= 0 ? engine.BoundAudioDevice : engine.AudioDevice;
  if (!DeviceListsReady() || index < 0 || index >= AudioDevices().GetCount()) return nullptr;
  if (indexOut) *indexOut = index;
  return &AudioDevices().Items[static_cast<size_t>(index)];
}

// The graph needs audio: previewing with audio rendering, or capturing with
// audio rendering or audio capture; a DV device only with external audio.
bool GraphNeedsAudio(TVG& engine) {
  // CreateVideoCaptureFilter sets this flag when the audio device is already taken, which makes
  // the later check in BuildBaseGraph skip audio as well.
  if (engine.AudioOffForGraph) return false;
  const bool capture = engine.Owner && engine.Owner->AudioCapture();
  const bool wanted = (engine.State == vsPreview && engine.AudioRendering) ||
                      (engine.State == vsCapture && (engine.AudioRendering || capture));
  return wanted && (!engine.IsDV() || engine.DVUseExternalAudio);
}

// Null until CreateVideoCaptureFilter has put the opened device into the graph, so callers must
// check the result.
VideoDevice* DeviceOfEngine(TVG& engine) { return engine.Items ? engine.Items->Device : nullptr; }

void LogSearch(TVG& engine, const char* what, bool found) {
  if (!found) ReportError(engine, false, kLogOnly, kInterfaceLogCode, what);
}

// Joins the standards of all inputs into one mask; 0 means that no input reports an analog
// standard.
uint64_t AllStandards(const std::vector<endo::video::VideoInput>& inputs) {
  uint64_t mask = 0;
  for (const endo::video::VideoInput& in : inputs) mask |= in.standards;
  return mask;
}

uint64_t AllStandards(VideoDevice* device) { return AllStandards(device->Inputs()); }

// One input that is not a plain camera is enough. A device with camera inputs only, or with none
// at all, gets no crossbar.
bool InputsNeedCrossbar(const std::vector<endo::video::VideoInput>& inputs) {
  return std::any_of(inputs.begin(), inputs.end(),
                     [](const endo::video::VideoInput& in) { return in.type != endo::video::InputType::Camera; });
}

// The position in the table is the control's index in its family, so ranges must have room for
// count entries. Unavailable controls are stored too, with their availability flag off.
void ReadRanges(VideoDevice* device, ControlFamily family, TControlRanges* ranges, int count) {
  for (int i = 0; i < count; ++i) {
    const ControlRange r = device->QueryControl(family, i);
    ranges[i] = {r.available, r.minimum, r.maximum, r.step, r.defaultValue};
  }
}

const char* FamilyAutoSetting(ControlFamily family) {
  return family == ControlFamily::ProcAmp ? "ProcAmp_Auto" : "CameraControl_Auto";
}

// Maps a control to its place in VideoSettings; -1 means a camera control that has no setting,
// which callers must skip.
int SettingIndexOf(ControlFamily family, int index) {
  if (family == ControlFamily::ProcAmp) return ProcAmpSlot(index).setting;
  TControlSlot slot{};
  return CameraControlSlot(index, slot) ? slot.setting : -1;
}

// Sends one family of controls to the device, either all automatic or from the stored settings.
// Controls the device lacks are passed over in both cases.
void ApplyFamily(TVG& engine, ControlFamily family) {
  VideoDevice* device = DeviceOfEngine(engine);
  if (device == nullptr) return;
  const bool automatic = engine.Flag(FamilyAutoSetting(family));
  const int count = family == ControlFamily::ProcAmp ? kProcAmpCount : kCameraCount;
  for (int i = 0; i < count; ++i) {
    const ControlRange range = device->QueryControl(family, i);
    if (!range.available) continue;
    if (automatic) {
      // The companion automatic switch where the device has one, else the default value.
      device->SetControl(family, i, ControlValue{range.defaultValue, range.canAuto});
      continue;
    }
    const int setting = SettingIndexOf(family, i);
    if (setting < 0) continue;
    const int stored = engine.VideoSettings[static_cast<size_t>(setting)].IntValue;
    // A setting that was never stored leaves the device's own value alone instead of overwriting
    // it with the marker.
    if (stored != kSettingNotSet) device->SetControl(family, i, ControlValue{stored, false});
  }
}

// Copies the device's current values into the stored settings. A control that cannot be read keeps
// the value stored before.
void ReadFamily(TVG& engine, ControlFamily family) {
  VideoDevice* device = DeviceOfEngine(engine);
  if (device == nullptr) return;
  const int count = family == ControlFamily::ProcAmp ? kProcAmpCount : kCameraCount;
  for (int i = 0; i < count; ++i) {
    ControlValue value;
    const int setting = SettingIndexOf(family, i);
    if (setting >= 0 && device->GetControl(family, i, value)) {
      engine.VideoSettings[static_cast<size_t>(setting)].IntValue = value.value;
    }
  }
}

// Clears the graph and the discovering flag on every way out of a discovery.
class DiscoveryScope {
 public:
  explicit DiscoveryScope(TVG& engine) : engine_(engine) {
    // The flag goes up before the first clear and comes down after the last one, so both clears
    // run with it set. ReleaseCaptureItems saves no device state while it is set, which keeps a
    // mere discovery from overwriting the user's stored settings.
    engine_.DiscoveryRunning = true;
    engine_.ClearGraph();
  }
  ~DiscoveryScope() {
    engine_.ClearGraph();
    engine_.DiscoveryRunning = false;
  }
  DiscoveryScope(const DiscoveryScope&) = delete;
  DiscoveryScope& operator=(const DiscoveryScope&) = delete;

 private:
  TVG& engine_;
};

// Routes the audio output of the video crossbar to the related pin of the
// routed video input.
void RouteRelatedDirect(TVG& engine, IAMCrossbar* crossbar) {
  int outputs = 0;
  int inputs = 0;
  if (!crossbar->get_PinCounts(outputs, inputs)) return;
  // The first output of each kind is used. Without both a video and an audio output there is
  // nothing to pair, and the routing stays as it is.
  int videoOutput = -1;
  int audioOutput = -1;
  for (int o = 0; o < outputs; ++o) {
    int related = -1;
    int type = 0;
    if (!crossbar->get_CrossbarPinInfo(false, o, related, type)) continue;
    if (type < kFirstAudioPinType && videoOutput < 0) videoOutput = o;
    if (type >= kFirstAudioPinType && audioOutput < 0) audioOutput = o;
  }
  if (videoOutput < 0 || audioOutput < 0) return;
  int input = -1;
  int related = -1;
  int type = 0;
  if (!crossbar->get_IsRoutedTo(videoOutput, input) || !crossbar->get_CrossbarPinInfo(true, input, related, type) ||
      related < 0) {
    return;
  }
  ReportError(engine, crossbar->Route(audioOutput, related), kWarning, 0, "cannot route audio crossbar");
}

// The tree exists only when an upstream crossbar was found and related pins are to be connected;
// otherwise the pairing is done on the video crossbar alone.
void RouteRelatedAudio(TVG& engine) {
  IAMCrossbar* crossbar = engine.Items->VideoCrossbar.get();
  if (crossbar == nullptr) return;
  if (engine.Items->CrossbarTree) {
    engine.Items->CrossbarTree->RouteRelated(crossbar);
  } else {
    RouteRelatedDirect(engine, crossbar);
  }
}

// Each line ends with a newline, so empty parts are skipped: "Mic\nLine\n" counts 2, not 3.
int LineCount(const QString& text) { return static_cast<int>(text.split('\n', Qt::SkipEmptyParts).size()); }

}  // namespace

// The inputs are read once here, and all index checks use this copy. The device is not owned and
// must outlive the crossbar.
TDeviceCrossbar::TDeviceCrossbar(VideoDevice* device) : device_(device), inputs_(device->Inputs()) {}

// Everything but a tuner or S-video input is presented as composite, so each input has a type with
// a name.
int PhysicalTypeOfInput(const endo::video::VideoInput& input) {
  if (input.type == endo::video::InputType::Tuner) return kPinTuner;
  if (input.type == endo::video::InputType::SVideo) return kPinSVideo;
  return kPinComposite;
}

bool DeviceHasCrossbar(VideoDevice* device) { return InputsNeedCrossbar(device->Inputs()); }

// The device is shown as a crossbar with a single output, the decoder, whose index is 0.
bool TDeviceCrossbar::get_PinCounts(int& outputs, int& inputs) {
  outputs = 1;
  inputs = static_cast<int>(inputs_.size());
  return true;
}

// No pin has a partner and there is no audio output, so RouteRelatedDirect changes nothing on this
// crossbar.
bool TDeviceCrossbar::get_CrossbarPinInfo(bool isInput, int index, int& related, int& physicalType) {
  related = -1;
  if (isInput) {
    if (index < 0 || index >= static_cast<int>(inputs_.size())) return false;
    physicalType = PhysicalTypeOfInput(inputs_[static_cast<size_t>(index)]);
    return true;
  }
  if (index != 0) return false;
  physicalType = kPinVideoDecoder;
  return true;
}

// Asks the device each time instead of remembering the last Route, so a change made elsewhere is
// seen.
bool TDeviceCrossbar::get_IsRoutedTo(int output, int& input) {
  if (output != 0) return false;
  input = device_->CurrentInput();
  return true;
}

// Also turns away -1, which a saved routing uses for an output that had no input.
bool TDeviceCrossbar::CanRoute(int output, int input) {
  return output == 0 && input >= 0 && input < static_cast<int>(inputs_.size());
}

bool TDeviceCrossbar::Route(int output, int input) {
  if (!CanRoute(output, input)) return false;
  // The device raises errors, while a crossbar call has to report failure by its result, so the
  // exception ends here.
  try {
    device_->SetInput(input);
    return true;
  } catch (const VideoError& e) {
    WriteProcessLog(QString("input not routed: ") + e.what());
    return false;
  }
}

// Ends the use of the current device: saves its state, gives the claims back, then swaps in empty
// Items. The saving must come first because it reads the device and the crossbars through the old
// Items.
void ReleaseCaptureItems(TVG& engine) {
  if (!engine.Items) return;
  // Without an opened device there is nothing to read back, and during a discovery the device's
  // values are not the user's choice.
  if (engine.Items->Device != nullptr && !engine.DiscoveryRunning) {
    SaveDeviceState(engine);
    SaveVideoSettings(engine);
  }
  if (DeviceListsReady()) {
    // Claims are undone by the index noted when they were made, not by the current selection,
    // which may have changed since.
    const int video = engine.Items->ClaimedVideoDevice;
    if (video >= 0 && video < VideoDevices().GetCount()) VideoDevices().Items[static_cast<size_t>(video)].InUse = false;
    const int audio = engine.Items->ClaimedAudioDevice;
    if (audio >= 0 && audio < AudioDevices().GetCount()) AudioDevices().Items[static_cast<size_t>(audio)].InUse = false;
  }
  // The range tables describe the device, not the graph: they stay.
  auto fresh = std::make_unique<TCaptureItems>();
  std::copy(std::begin(engine.Items->ProcAmpRanges), std::end(engine.Items->ProcAmpRanges), fresh->ProcAmpRanges);
  std::copy(std::begin(engine.Items->CameraRanges), std::end(engine.Items->CameraRanges), fresh->CameraRanges);
  // The old Items go here and take the video crossbar with them. The two snapshots still hold
  // plain crossbar pointers, so they are cleared right after.
  engine.Items = std::move(fresh);
  engine.VideoCrossbarInfo->Clear();
  engine.AudioCrossbarInfo->Clear();
  engine.AudioOffForGraph = false;
  engine.AudioUnavailable = 0;
}

// A filter that could not be created is reported the same way as one the graph refuses, so callers
// need only the one check.
bool AddFilterToGraph(TVG& engine, std::unique_ptr<Filter> filter, const QString& name) {
  const bool ok = filter != nullptr && engine.MediaGraph->AddFilter(std::move(filter), name.toStdString());
  return ReportError(engine, ok, kError, kRejectedCode, "rejected: " + name);
}

// Claims the selected devices in the shared lists, then opens the video device and adds it to the
// graph. A video device in use fails the build, while an audio device in use only turns the sound
// off for this graph.
bool CreateVideoCaptureFilter(TVG& engine) {
  int index = -1;
  TCapDeviceInfo* entry = CurrentVideoEntry(engine, &index);
  if (entry == nullptr) {
    WriteProcessLog("no video device to create");
    return false;
  }
  if (ReportIf(engine, entry->InUse, kError, kInUseCode, entry->DisplayName + " in already in use")) return false;
  // The claim is made and noted before the device is opened. When opening fails it stays in place
  // until ReleaseCaptureItems gives it back.
  entry->InUse = true;
  engine.Items->ClaimedVideoDevice = index;
  if (GraphNeedsAudio(engine)) {
    int audioIndex = -1;
    if (TCapDeviceInfo* audio = CurrentAudioEntry(engine, &audioIndex)) {
      if (ReportIf(engine, audio->InUse, kError, kInUseCode, audio->DisplayName + " in already in use")) {
        engine.AudioOffForGraph = true;
        engine.AudioUnavailable = static_cast<int>(endo::video::VideoErrorCode::Busy);
      } else {
        audio->InUse = true;
        engine.Items->ClaimedAudioDevice = audioIndex;
      }
    }
  }
  std::unique_ptr<VideoDevice> device;
  try {
    device = endo::video::OpenDevice(entry->Id);
  } catch (const VideoError& e) {
    WriteProcessLog("cannot open " + entry->DisplayName + ": " + e.what());
    return false;
  }
  // Plain pointers are taken before ownership moves on, first from the device to the filter and
  // then from the filter to the graph.
  VideoDevice* raw = device.get();
  std::unique_ptr<Filter> filter = endo::video::graph::CreateDeviceSource(std::move(device));
  Filter* filterRaw = filter.get();
  if (!AddFilterToGraph(engine, std::move(filter), QString::number(index) + ' ' + entry->DisplayName)) return false;
  // Set only after the graph has accepted the filter, so a Device that is not null can be relied
  // on to be part of the graph.
  engine.Items->CaptureFilter = filterRaw;
  engine.Items->Device = raw;
  // The capture layer has no video port pins.
  engine.Flag("_IsVideoPortAvailable") = false;
  return true;
}

// Needs the filter and device that CreateVideoCaptureFilter stored. Fills in Items and the
// engine's availability flags, then sets the flips and the crossbar routing. Only a missing device
// or a missing video capture pin makes it fail; other interfaces not found are just noted as
// unavailable.
bool FindCaptureInterfaces(TVG& engine) {
  TCaptureItems& items = *engine.Items;
  VideoDevice* device = items.Device;
  if (device == nullptr) return false;
  engine.Flag("_IsAnalogVideoIn") = false;
  LogYesNo("AnalogVideoIn", false);
  Pin* pin = nullptr;
  if (!FindPin(items.CaptureFilter, endo::video::graph::PINDIR_OUTPUT, endo::video::graph::category::Capture,
               endo::video::graph::mediatype::Video, true, 0, pin)) {
    WriteProcessLog("ERROR: NO MEDIATYPE FOUND");
    ReportError(engine, false, kLogOnly, kInterfaceLogCode, "failed to retrieve common interfaces");
    return false;
  }
  WriteProcessLog("MEDIATYPE_Video");
  items.CapturePin = pin;
  items.StreamConfig = std::make_unique<TStreamConfig>(device);
  WriteProcessLog("find stream config");
  LogSearch(engine, "find propertyset", false);
  LogSearch(engine, "find pinpropertyset", false);

  // A family counts as available as soon as one of its controls is; single controls are still
  // checked when they are used.
  auto anyAvailable = [&](ControlFamily family, int count) {
    for (int i = 0; i < count; ++i) {
      if (device->QueryControl(family, i).available) return true;
    }
    return false;
  };
  items.ProcAmp = anyAvailable(ControlFamily::ProcAmp, kProcAmpCount);
  items.CameraControl = anyAvailable(ControlFamily::Camera, kCameraCount);
  engine.Flag("_IsProcampAvail") = items.ProcAmp;
  engine.Flag("_IsCameraControlAvail") = items.CameraControl;
  // Video control: the picture flips (horizontal 1, vertical 2).
  const int flipCaps = device->FlipCapabilities();
  engine.Flag("_IsVideoControlAvail") = flipCaps != 0;
  LogSearch(engine, "find proc amp", items.ProcAmp);
  LogSearch(engine, "find proc amp", items.CameraControl);
  LogSearch(engine, "find proc amp", flipCaps != 0);
  engine.Flag("ExtTransportAvail") = false;
  LogSearch(engine, "find ext transport", false);
  engine.Flag("TimeCodeReaderAvail") = false;
  LogSearch(engine, "find time code reader", false);

  // The inputs are listed once for the decoder and the crossbar.
  const std::vector<endo::video::VideoInput> inputs = device->Inputs();
  items.AnalogDecoder = AllStandards(inputs) != 0;
  engine.Flag("_IsAnalogVideoDecoderAvail") = items.AnalogDecoder;
  engine.Flag("_IsVCRHorizontalLockingAvail") = false;

  if (InputsNeedCrossbar(inputs)) items.VideoCrossbar = std::make_unique<TDeviceCrossbar>(device);
  engine.Flag("_IsVideoCrossbarAvail") = items.VideoCrossbar != nullptr;
  engine.Flag("_IsTVTunerAvail") = false;
  LogYesNo("tv tuner available", false);

  if (items.VideoCrossbar) {
    engine.Text("VideoInputs") = GetVideoInputNames(items.VideoCrossbar.get());
    // The stored input is the user's choice and the build routes it below;
    // only one the crossbar does not have is replaced by the routed input.
    const int inputCount = static_cast<int>(engine.Text("VideoInputs").count('\n'));
    // Each name ends with a newline, so the count of newlines is the count of inputs. With
    // "Tuner\nComposite\n" the stored inputs 0 and 1 are kept, while 2 is replaced by the routed
    // one.
    if (engine.VideoInput() < 0 || engine.VideoInput() >= inputCount) {
      engine.VideoInput() = GetRoutedVideoInput(items.VideoCrossbar.get());
    }
    WriteProcessLog("video crossbar inputs");
    WriteProcessLog(engine.Text("VideoInputs"));
    items.AudioCrossbar = FindUpstreamCrossbar(items.VideoCrossbar.get());
    engine.Flag("_IsAudioCrossbarAvail") = items.AudioCrossbar != nullptr;
    LogYesNo("audio crossbar on video available", items.AudioCrossbar != nullptr);
    if (items.AudioCrossbar) {
      WriteProcessLog("processing audio crossbar found");
      if (engine.Owner && engine.Owner->AutoConnectRelatedPins()) {
        WriteProcessLog("auto routing audio crossbar");
        // Built before ProcessCrossbars runs below, because RouteRelatedAudio chooses its way by
        // whether the tree exists.
        items.CrossbarTree = std::make_unique<TCrossbarTree>();
        items.CrossbarTree->Create(items.VideoCrossbar.get(), 0);
      }
    }
  } else {
    engine.Text("VideoInputs").clear();
    engine.Flag("_IsAudioCrossbarAvail") = false;
  }
  LogYesNo("AnalogVideoDecoderAvail available", items.AnalogDecoder);
  engine.Setting("_VideoControlCaps") = flipCaps;
  if (engine.Flag("_IsVideoControlAvail") && flipCaps != 0) {
    // Only flips the device offers are asked for: a stored mode of 3 (both) on a device with
    // capability 1 sends 1.
    device->SetFlip(engine.Setting("_VideoControlMode") & flipCaps);
  }
  if (items.VideoCrossbar) ProcessCrossbars(engine, engine.Owner == nullptr || engine.Owner->AutoConnectRelatedPins());
  engine.Flag("_IsTVAudioAvail") = false;
  LogYesNo("TVAudioAvail available", false);
  return true;
}

// Without the device or its controls the table keeps what it held, since it may come from an
// earlier discovery.
void ReadProcAmpRanges(TVG& engine) {
  if (VideoDevice* device = DeviceOfEngine(engine); device && engine.Items->ProcAmp) {
    ReadRanges(device, ControlFamily::ProcAmp, engine.Items->ProcAmpRanges, kProcAmpCount);
  }
}

void ReadCameraRanges(TVG& engine) {
  if (VideoDevice* device = DeviceOfEngine(engine); device && engine.Items->CameraControl) {
    ReadRanges(device, ControlFamily::Camera, engine.Items->CameraRanges, kCameraCount);
  }
}

// Builds the device part shared by the graphs. The order matters: the interfaces need the opened
// device, and every later step needs what they found. Only the first two steps can fail the build;
// trouble with the standard or with audio is logged or reported and the build goes on.
bool BuildBaseGraph(TVG& engine, bool withAudio) {
  WriteProcessLog("BASEGR BEGIN");
  if (!CreateVideoCaptureFilter(engine) || !FindCaptureInterfaces(engine)) return false;
  // The frame rate is applied separately only when applying the video format returned false; a DV
  // device skips both.
  if (!engine.IsDV() && !ApplyVideoFormat(engine)) ApplyFrameRate(engine);
  ReadProcAmpRanges(engine);
  ReadCameraRanges(engine);
  if (engine.StoreDeviceSettingsInRegistry) ApplyControlSettings(engine);
  VideoDevice* device = engine.Items->Device;
  // The stored standard is used when an earlier device state was saved with one, or when settings
  // are not kept in the registry. A value of 0 means no standard is stored, and the device keeps
  // its own.
  if (engine.Items->AnalogDecoder &&
      (engine.Flag("ANALOGVIDEODECODERAVAIL") || !engine.StoreDeviceSettingsInRegistry)) {
    if (const auto standard = static_cast<uint32_t>(engine.Setting("ANTVFormat")); standard != 0) {
      try {
        device->SetStandard(standard);
      } catch (const VideoError& e) {
        WriteProcessLog(QString("standard not set: ") + e.what());
      }
    }
  }
  // Asked again on purpose: creating the capture filter may have found the audio device busy and
  // switched audio off for this graph.
  if (withAudio && GraphNeedsAudio(engine)) {
    const bool haveAudio = DeviceListsReady() && AudioDevices().GetCount() > 0;
    if (!ReportError(engine, haveAudio, kWarning, 1, "no audio device found")) {
      engine.AudioOffForGraph = true;
    } else if (TCapDeviceInfo* audio = CurrentAudioEntry(engine)) {
      try {
        engine.Items->AudioCapture = endo::video::OpenAudioDevice(audio->Id);
        ApplyAudioSettings(engine);
        ApplyAudioFormat(engine, engine.Items->AudioCapture.get());
      } catch (const VideoError& e) {
        // A sound device that cannot be opened does not stop the video. The error code is kept in
        // AudioUnavailable until ReleaseCaptureItems resets it.
        WriteProcessLog("cannot open " + audio->DisplayName + ": " + e.what());
        engine.AudioOffForGraph = true;
        engine.AudioUnavailable = static_cast<int>(e.Code());
      }
    }
  }
  ReportError(engine, false, kLogOnly, kInterfaceLogCode, "t audio device");
  if (ProcessLogEnabled()) {
    WriteProcessLog("Subtypes:");
    WriteProcessLog(engine.SubtypeList.join('\n'));
    WriteProcessLog("analog standards:");
    WriteProcessLog(AnalogStandardList(engine).join('\n'));
    WriteProcessLog("sizes");
    WriteProcessLog(engine.SizeList.join('\n'));
  }
  WriteProcessLog("BASEGR END");
  return true;
}

// Opens the device in a temporary graph and records its inputs, control ranges, standards and
// formats in the engine. The scope object clears that graph on every return, so what has to last
// is stored in the engine or in the range tables, which ReleaseCaptureItems carries over.
bool DiscoverVideoDevice(TVG& engine) {
  TCapDeviceInfo* entry = CurrentVideoEntry(engine);
  const QString name = entry ? entry->DisplayName : QString();
  if (ProcessLogEnabled()) WriteProcessLog("~", "BEGIN Discovering " + name);
  DiscoveryScope scope(engine);
  if (!CreateVideoCaptureFilter(engine)) return false;
  entry = CurrentVideoEntry(engine);
  engine.Flag("_IsVfw") = entry != nullptr && !entry->IsWdm;
  if (ProcessLogEnabled()) WriteProcessLog(GetPinNames(endo::video::graph::PINDIR_OUTPUT, engine.Items->CaptureFilter));
  if (!FindCaptureInterfaces(engine) || engine.Items->CapturePin == nullptr) return false;
  // The range tables outlive the discovery's graph (the adjustment lists read them).
  ReadProcAmpRanges(engine);
  ReadCameraRanges(engine);
  engine.Flag("_VfwCaptureDialogFormat") = false;
  engine.Flag("_VfwCaptureDialogSource") = false;
  engine.Flag("_VfwCaptureDialogDisplay") = false;
  VideoDevice* device = engine.Items->Device;
  if (engine.Items->AnalogDecoder) {
    engine.Setting("ANTVFormats") = static_cast<int>(AllStandards(device));
    engine.Setting("ANTVFormat") = static_cast<int>(device->CurrentStandard());
  }
  // Reset before the formats are read, so an earlier device's answer cannot reach the DV test
  // further down.
  engine.IsDV() = false;
  if (engine.Flag("_IsVfw")) {
    DiscoverVfwFormats(engine);
  } else {
    DiscoverWdmFormats(engine);
  }
  // A device that answered with no format (one lost midway among them)
  // stays undiscovered, so the next selection tries again.
  if (engine.SizeList.isEmpty() || engine.SubtypeList.isEmpty()) {
    WriteProcessLog("ERROR: NO FORMATS");
    return false;
  }
  if (engine.IsDV() && !DiscoverDVSplitter(engine)) return false;
  LogYesNo("Digital video in", engine.IsDV());
  if (ProcessLogEnabled()) WriteProcessLog("~", "END Discovering " + name);
  return true;
}

// Opens the audio device only long enough to list its inputs; it is closed again on return. The
// selected input goes back to 0, because an index from another device may not exist on this one.
bool DiscoverAudioDevice(TVG& engine) {
  TCapDeviceInfo* entry = CurrentAudioEntry(engine);
  const QString name = entry ? entry->DisplayName : QString();
  if (ProcessLogEnabled()) WriteProcessLog("~", "BEGIN Discovering " + name);
  // A graph streaming sound lets go of its device first; one without sound
  // (a preview) runs on.
  if (engine.Items && engine.Items->AudioCapture) engine.ClearGraph();
  if (entry == nullptr) return false;
  std::unique_ptr<endo::video::AudioDevice> device;
  try {
    device = endo::video::OpenAudioDevice(entry->Id);
  } catch (const VideoError& e) {
    WriteProcessLog("cannot open " + name + ": " + e.what());
    return false;
  }
  engine.AudioSettings[static_cast<size_t>(kAudioCrossbarSetting)].BoolValue = false;
  LogYesNo("audio crossbar available on audio device", false);
  QString inputs;
  for (const std::string& input : device->Inputs()) inputs += QString::fromStdString(input) + '\n';
  engine.AudioText("AudioInputs") = inputs;
  engine.AudioSetting("AudioInput") = 0;
  WriteProcessLog(inputs);
  if (ProcessLogEnabled()) WriteProcessLog("~", "END Discovering " + name);
  return true;
}

// This and the three getters after it read the stored range table, not the device, so they also
// answer after a discovery has closed it. kSettingNotSet stands for a bad index or an unavailable
// control.
int GetProcAmpMin(TVG& engine, int index) {
  if (!engine.Flag("_IsProcampAvail") || index < 0 || index >= kProcAmpCount) return kSettingNotSet;
  const TControlRanges& r = engine.Items->ProcAmpRanges[index];
  return r.Available ? r.Min : kSettingNotSet;
}

int GetProcAmpMax(TVG& engine, int index) {
  if (!engine.Flag("_IsProcampAvail") || index < 0 || index >= kProcAmpCount) return kSettingNotSet;
  const TControlRanges& r = engine.Items->ProcAmpRanges[index];
  return r.Available ? r.Max : kSettingNotSet;
}

int GetProcAmpStep(TVG& engine, int index) {
  if (!engine.Flag("_IsProcampAvail") || index < 0 || index >= kProcAmpCount) return kSettingNotSet;
  const TControlRanges& r = engine.Items->ProcAmpRanges[index];
  return r.Available ? r.Step : kSettingNotSet;
}

int GetProcAmpDefault(TVG& engine, int index) {
  if (!engine.Flag("_IsProcampAvail") || index < 0 || index >= kProcAmpCount) return kSettingNotSet;
  const TControlRanges& r = engine.Items->ProcAmpRanges[index];
  return r.Available ? r.Default : kSettingNotSet;
}

// Unlike the range getters, this asks the device itself, so it needs an open one and gives
// kSettingNotSet otherwise.
int GetProcAmpValue(TVG& engine, int index) {
  VideoDevice* device = DeviceOfEngine(engine);
  ControlValue value;
  if (device == nullptr || !engine.Items->ProcAmp || index < 0 || index >= kProcAmpCount ||
      !device->GetControl(ControlFamily::ProcAmp, index, value)) {
    return kSettingNotSet;
  }
  return value.value;
}

// The new value is stored only after the device has accepted it, so a refused value is not sent
// again by the next build. The value is set with the automatic mode off.
bool SetProcAmpValue(TVG& engine, int index, int value) {
  VideoDevice* device = DeviceOfEngine(engine);
  if (device == nullptr || !engine.Items->ProcAmp || index < 0 || index >= kProcAmpCount) return false;
  const TControlRanges& r = engine.Items->ProcAmpRanges[index];
  // A value outside the range never reaches the device.
  if (!r.Available || value < r.Min || value > r.Max) return false;
  if (!device->SetControl(ControlFamily::ProcAmp, index, ControlValue{value, false})) return false;
  engine.VideoSettings[static_cast<size_t>(ProcAmpSlot(index).setting)].IntValue = value;
  return true;
}

// Needs both a known range and a value that can be read now, so it is false while no device is
// open.
bool IsProcAmpAvailable(TVG& engine, int index) {
  return GetProcAmpMin(engine, index) != kSettingNotSet && GetProcAmpValue(engine, index) != kSettingNotSet;
}

void SetProcAmpAuto(TVG& engine, bool value) {
  bool& stored = engine.Flag("ProcAmp_Auto");
  // Only the change from off to on touches the device. Switching off just stores the flag, and the
  // controls stay as they are until something sets them.
  const bool switchedOn = value && !stored;
  stored = value;
  if (switchedOn) ApplyFamily(engine, ControlFamily::ProcAmp);
}

void ApplyControlSettings(TVG& engine) {
  if (engine.Items->ProcAmp) ApplyFamily(engine, ControlFamily::ProcAmp);
  if (engine.Items->CameraControl) ApplyFamily(engine, ControlFamily::Camera);
}

// Counterpart of ApplyControlSettings, used by SaveDeviceState to keep the values in force when
// the device is let go.
void ReadControlSettings(TVG& engine) {
  if (engine.Items->ProcAmp) ReadFamily(engine, ControlFamily::ProcAmp);
  if (engine.Items->CameraControl) ReadFamily(engine, ControlFamily::Camera);
}

// Changes the input at the user's request, on the running graph if there is one. A negative index
// or one past the last input is reported and changes nothing; the index already stored returns at
// once.
void SetVideoInputCommand(TVG& engine, int index) {
  constexpr char kOutOfRange[] = "Video crossbar input index out of range";
  if (ReportIf(engine, index < 0, kError, 35, kOutOfRange)) return;
  if (index == engine.VideoInput()) return;
  // The input is kept only when the crossbar has it: a refused index would
  // fail every later build.
  const int count =
      engine.Items->VideoCrossbar ? engine.VideoCrossbarInfo->InputCount : LineCount(engine.Text("VideoInputs"));
  if (ReportIf(engine, index >= count, kError, 35, kOutOfRange)) return;
  engine.VideoInput() = index;
  // With no crossbar open the index is only stored, and the next build routes it.
  if (!engine.Items->VideoCrossbar) return;
  // The graph is stopped while the crossbar is switched, and the earlier run state is kept to be
  // restored afterwards.
  const int runState = engine.GraphRunState;
  if (runState > 0) {
    WriteProcessLog("psvi");
    engine.MediaGraph->Stop();
    engine.GraphRunState = 0;
  }
  RouteVideoInput(engine);
  if (runState > 0) {
    WriteProcessLog("psvi2");
    // The old state comes back only when the graph really runs again; after a failed start it
    // stays 0, stopped.
    if (engine.MediaGraph->Run()) engine.GraphRunState = runState;
  }
}

// Routes the stored video input to output 0, then lets the related audio follow. False means no
// crossbar, an input it does not have, or a refused route.
bool RouteVideoInput(TVG& engine) {
  IAMCrossbar* crossbar = engine.Items->VideoCrossbar.get();
  if (crossbar == nullptr) return false;
  // The snapshot may be empty or belong to another crossbar, and its InputCount is needed for the
  // check below.
  if (engine.VideoCrossbarInfo->Crossbar != crossbar) engine.VideoCrossbarInfo->Refresh(crossbar);
  if (ReportIf(engine, engine.VideoInput() >= engine.VideoCrossbarInfo->InputCount, kError, 35,
               "Video crossbar input index out of range")) {
    return false;
  }
  if (!ReportError(engine, crossbar->Route(0, engine.VideoInput()), kError, 34, "Cannot route video crossbar input")) {
    return false;
  }
  // The route just made is not in the snapshot yet, so it is read again.
  engine.VideoCrossbarInfo->Refresh(crossbar);
  RouteRelatedAudio(engine);
  return true;
}

// Brings a new graph's crossbars to their stored state. The saved routing is restored first and
// the stored video input is routed after it, so for output 0 the stored input wins where the two
// differ. The snapshots are read last to show the final routing.
void ProcessCrossbars(TVG& engine, bool autoConnectRelatedPins) {
  IAMCrossbar* crossbar = engine.Items->VideoCrossbar.get();
  WriteProcessLog("begin process crossbars");
  RestoreCrossbarRouting(crossbar, engine.Text("AMVideoCrossbar"));
  WriteProcessLog("process crossbars set input");
  engine.VideoCrossbarInfo->Refresh(crossbar);
  RouteVideoInput(engine);
  WriteProcessLog("process crossbars process auto connect");
  if (autoConnectRelatedPins) RouteRelatedAudio(engine);
  engine.VideoCrossbarInfo->Refresh(crossbar);
  // With no audio crossbar this passes null, which leaves the snapshot with counts of 0.
  engine.AudioCrossbarInfo->Refresh(engine.Items->AudioCrossbar);
  WriteProcessLog("end process crossbars");
}

QStringList AnalogStandardList(TVG& engine) {
  return AnalogStandardNames(static_cast<uint32_t>(engine.Setting("ANTVFormats")));
}

// The index counts within the names of the standards the device offers, not the bits of the mask.
// The choice is stored even with no device open, and a device that refuses it is only logged.
void ApplyAnalogStandardIndex(TVG& engine, int index) {
  const QStringList names = AnalogStandardList(engine);
  if (index < 0 || index >= names.size()) return;
  const uint32_t bit = AnalogStandardBit(names[index]);
  engine.Setting("ANTVFormat") = static_cast<int>(bit);
  if (VideoDevice* device = DeviceOfEngine(engine); device && engine.Items->AnalogDecoder) {
    try {
      device->SetStandard(bit);
    } catch (const VideoError& e) {
      WriteProcessLog(QString("standard not set: ") + e.what());
    }
  }
}

// Gives 0 when the stored standard is not in the list, which looks the same as the first entry
// being chosen.
int CurrentAnalogStandardIndex(TVG& engine) {
  const QStringList names = AnalogStandardList(engine);
  for (qsizetype i = 0; i < names.size(); ++i) {
    if (AnalogStandardBit(names[i]) == static_cast<uint32_t>(engine.Setting("ANTVFormat"))) return static_cast<int>(i);
  }
  return 0;
}

// The index is checked against the names listed by DiscoverAudioDevice, so that has to come first.
// An open audio device switches at once; otherwise the index is only stored.
bool SetAudioInput(TVG& engine, int index) {
  if (index < 0 || CurrentAudioEntry(engine) == nullptr) return false;
  const int count = LineCount(engine.AudioText("AudioInputs"));
  if (ReportIf(engine, index >= count, kError, 35, "Audio input index out of range")) return false;
  engine.AudioSetting("AudioInput") = index;
  if (engine.Items->AudioCapture) engine.Items->AudioCapture->EnableInput(index);
  return true;
}

// Levels run from -10000 to 0, both included. The level is stored first, and is sent on only when
// an audio device is open.
bool SetAudioInputLevel(TVG& engine, int level) {
  if (ReportIf(engine, level < kMinAudioLevel || level > kMaxAudioLevel, kError, 36,
               "Audio level value out of range")) {
    return false;
  }
  engine.AudioSetting("AudioInputLevel") = level;
  if (engine.Items->AudioCapture) {
    engine.Items->AudioCapture->SetMixLevel(engine.AudioSetting("AudioInput"), AudioMixLevel(level));
  }
  return true;
}

void ApplyAudioSettings(TVG& engine) {
  const int input = engine.AudioSetting("AudioInput");
  // The input goes first, because setting the level addresses the input stored in "AudioInput".
  if (input >= 0) SetAudioInput(engine, input);
  SetAudioInputLevel(engine, engine.AudioSetting("AudioInputLevel"));
}

// Moves the range up to start at 0 and divides by its width: -10000 gives 0.0, -5000 gives 0.5 and
// 0 gives 1.0.
double AudioMixLevel(int level) { return (level - kMinAudioLevel) / static_cast<double>(-kMinAudioLevel); }

namespace {

constexpr int kTunerCode = 4;

// Counts as tuning both while the timer is active and inside one of its ticks, so a command made
// from within a tick is refused too.
bool TuningRefuses(TVG& engine) {
  const bool tuning = engine.TuningTickActive || (engine.TuningTimer && engine.TuningTimer->isActive());
  return ReportIf(engine, tuning, kError, 24, "tv commands not allowed during tv auto tuning");
}

}  // namespace

// The channel is stored although the result is false, so the setting holds the last number asked
// for. During a scan it is left unchanged.
bool SetTVChannel(TVG& engine, int channel) {
  if (TuningRefuses(engine)) return false;
  engine.Setting("TVChannel") = channel;
  return ReportError(engine, false, kWarning, kTunerCode, "tv channel not set");
}

bool SetTVCountryCode(TVG& engine, int code) {
  if (TuningRefuses(engine)) return false;
  engine.Setting("TVCountryCode") = code;
  engine.Setting("TVTuningSpace") = code;
  return false;
}

bool SetTVInputType(TVG& engine, int input, int type) {
  if (TuningRefuses(engine)) return false;
  engine.Setting("TVInputType") = type;
  return ReportError(engine, false, kError, kTunerCode, "cannot set tv input type");
}

bool ConnectTVInput(TVG& engine, int input) {
  if (TuningRefuses(engine)) return false;
  return ReportError(engine, false, kError, kTunerCode, "cannot connect tv input");
}

// Copies what the open device currently uses into the stored settings. The availability flags tell
// a later build that the stored values come from a real device: BuildBaseGraph checks the
// decoder's flag before it uses the standard. The video routing text is what ProcessCrossbars
// restores.
void SaveDeviceState(TVG& engine) {
  TCaptureItems& items = *engine.Items;
  if (items.AnalogDecoder && items.Device) {
    engine.Setting("ANTVFormat") = static_cast<int>(items.Device->CurrentStandard());
    engine.Flag("ANALOGVIDEODECODERAVAIL") = true;
  }
  if (items.VideoCrossbar) {
    engine.Flag("VIDEOCROSSBARAVAIL") = true;
    engine.Text("AMVideoCrossbar") = SaveCrossbarRouting(items.VideoCrossbar.get());
  }
  if (items.AudioCrossbar) {
    engine.Flag("AUDIOCROSSBARAVAIL") = true;
    engine.Text("AMAudioCrossbar") = SaveCrossbarRouting(items.AudioCrossbar);
  }
  ReadControlSettings(engine);
}

// Gives the window a size while no graph runs: that of the format entry if it can be read, else
// 320 by 240.
void ApplyIdleVideoSize(TVG& engine) {
  constexpr int kFallbackWidth = 320;
  constexpr int kFallbackHeight = 240;
  int width = 0;
  int height = 0;
  if (!GetSizeOfEntry(engine, -1, width, height)) {
    width = kFallbackWidth;
    height = kFallbackHeight;
  }
  engine.VideoWidth = width;
  engine.VideoHeight = height;
  if (engine.LayoutVideoWindow) engine.LayoutVideoWindow();
}

// Connects the engine to the functions here through callbacks. They hold a reference to the
// engine, so they must not be called after it is gone.
void InstallDeviceHooks(TVG& engine) {
  engine.DiscoverVideoDevice = [&engine] { return DiscoverVideoDevice(engine); };
  engine.DiscoverAudioDevice = [&engine] { return DiscoverAudioDevice(engine); };
  engine.LoadFormatCache = [&engine] { return LoadFormatCache(engine); };
  engine.AnalogStandardCount = [&engine] { return static_cast<int>(AnalogStandardList(engine).size()); };
  engine.ApplyAnalogStandard = [&engine](int index) { ApplyAnalogStandardIndex(engine, index); };
}

}  // namespace endo::capture
