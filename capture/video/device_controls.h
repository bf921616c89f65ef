#pragma once
// What the engine learns of its video capture device and how it adjusts
// it: the capture source of the current graph with its interfaces (stream
// configuration, proc amp, camera control, crossbar, analog decoder), the
// base of every graph build, the discovery made the first time a device
// is selected, and the control calls of the component (proc amp, camera,
// input, standard, audio input and level).
#include <QString>
#include <memory>

#include "capture/video/crossbar.h"
#include "capture/video/video_formats.h"
#include "platform/video/audio_device.h"
#include "platform/video/media_graph.h"

class TVG;

namespace endo::capture {

using endo::video::graph::Filter;
using endo::video::graph::Pin;

// The device's inputs as a crossbar: one video output (the decoder, 0)
// routed to the current input; inputs typed Tuner, SVideo or Composite.
class TDeviceCrossbar : public IAMCrossbar {
 public:
  explicit TDeviceCrossbar(endo::video::VideoDevice* device);
  bool get_PinCounts(int& outputs, int& inputs) override;
  bool get_CrossbarPinInfo(bool isInput, int index, int& related, int& physicalType) override;
  bool get_IsRoutedTo(int output, int& input) override;
  bool CanRoute(int output, int input) override;
  bool Route(int output, int input) override;

 private:
  endo::video::VideoDevice* device_;
  std::vector<endo::video::VideoInput> inputs_;
};
// Physical type of a device input: tuner 1, S-video 3, anything else composite 2.
int PhysicalTypeOfInput(const endo::video::VideoInput& input);
// A device has a crossbar when one of its inputs is an analog connector.
bool DeviceHasCrossbar(endo::video::VideoDevice* device);

struct TControlRanges {
  bool Available = false;
  int Min = 0;
  int Max = 0;
  int Step = 0;
  int Default = 0;
};

// The capture source of the current graph and what it offers; released
// when the graph is cleared.
struct TCaptureItems {
  Filter* CaptureFilter = nullptr;
  endo::video::VideoDevice* Device = nullptr;
  Pin* CapturePin = nullptr;
  std::unique_ptr<TStreamConfig> StreamConfig;
  bool ProcAmp = false;
  bool CameraControl = false;
  bool AnalogDecoder = false;
  std::unique_ptr<TDeviceCrossbar> VideoCrossbar;
  IAMCrossbar* AudioCrossbar = nullptr;
  std::unique_ptr<TCrossbarTree> CrossbarTree;
  TControlRanges ProcAmpRanges[10];
  TControlRanges CameraRanges[7];
  // The audio capture device of a graph with sound (its inputs and levels).
  // (shared with the graph's audio source, which streams from it).
  std::shared_ptr<endo::video::AudioDevice> AudioCapture;
  // The DV splitter's "auds" output (a DV device's graph), the graph's
  // audio source when the DV sound is used (DVAudioSourcePin).
  Pin* DVAudioPin = nullptr;
  bool DVFullResolution = false;  // the graph's DV decoder decodes at full resolution
  int ClaimedVideoDevice = -1;    // entries of the device lists whose InUse this graph set
  int ClaimedAudioDevice = -1;
};

// Releases what the current graph holds of its devices (their InUse
// claims included); the crossbar snapshots are cleared.
void ReleaseCaptureItems(TVG& engine);

bool CreateVideoCaptureFilter(TVG& engine);
bool FindCaptureInterfaces(TVG& engine);
bool BuildBaseGraph(TVG& engine, bool withAudio);
bool AddFilterToGraph(TVG& engine, std::unique_ptr<Filter> filter, const QString& name);
void ReadProcAmpRanges(TVG& engine);
void ReadCameraRanges(TVG& engine);
bool DiscoverVideoDevice(TVG& engine);
bool DiscoverAudioDevice(TVG& engine);

// Proc amp family (index 0..9); $7FFFFFFF / false without the property.
int GetProcAmpMin(TVG& engine, int index);
int GetProcAmpMax(TVG& engine, int index);
int GetProcAmpStep(TVG& engine, int index);
int GetProcAmpDefault(TVG& engine, int index);
int GetProcAmpValue(TVG& engine, int index);
bool SetProcAmpValue(TVG& engine, int index, int value);
bool IsProcAmpAvailable(TVG& engine, int index);
void SetProcAmpAuto(TVG& engine, bool value);
// Applies the stored (or, with the family's auto setting, the default)
// values of both families; failures are ignored.
void ApplyControlSettings(TVG& engine);
// Stores the current value of every property that reads.
void ReadControlSettings(TVG& engine);

// Video input (command 17) and its routing; the crossbar processing of a build.
void SetVideoInputCommand(TVG& engine, int index);
bool RouteVideoInput(TVG& engine);
void ProcessCrossbars(TVG& engine, bool autoConnectRelatedPins);
// Analog standards: the names of "ANTVFormats" and command 10's application.
QStringList AnalogStandardList(TVG& engine);
void ApplyAnalogStandardIndex(TVG& engine, int index);
int CurrentAnalogStandardIndex(TVG& engine);
// Audio input and level; false with the report when refused.
bool SetAudioInput(TVG& engine, int index);
bool SetAudioInputLevel(TVG& engine, int level);
// The stored audio input and level on the graph's audio device.
void ApplyAudioSettings(TVG& engine);
// Mix level (0.0 to 1.0) of an input level (-10000 to 0).
double AudioMixLevel(int level);
// TV tuner calls. The capture layer has no tuner: each call stores its
// setting and reports that the tuner did not take it; all are refused
// while the auto-tuning scan runs.
bool SetTVChannel(TVG& engine, int channel);
bool SetTVCountryCode(TVG& engine, int code);
bool SetTVInputType(TVG& engine, int input, int type);
bool ConnectTVInput(TVG& engine, int input);

// The device's state into the settings, first step of every graph clear's save.
void SaveDeviceState(TVG& engine);

// While idle: the video size of the window from the effective size entry
// (320 x 240 when it does not read), and the window laid out again.
void ApplyIdleVideoSize(TVG& engine);

// Installs the engine's default hooks (discovery, cache, standards, input).
void InstallDeviceHooks(TVG& engine);

}  // namespace endo::capture
