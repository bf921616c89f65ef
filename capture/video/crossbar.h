#pragma once
// Crossbars: switches in front of a capture device that connect one of its
// physical inputs (tuner, composite, S-video, audio lines) to the decoder.
// The component names the video inputs, saves and restores the whole
// routing across runs, and makes the audio follow the chosen video input,
// on one crossbar or along chained crossbars (the routing tree).
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace endo::capture {

// A pin's physical type below this is video, from it on audio.
inline constexpr int kFirstAudioPinType = 4096;
// Physical connector types of the pins the device crossbar offers.
inline constexpr int kPinTuner = 1;
inline constexpr int kPinComposite = 2;
inline constexpr int kPinSVideo = 3;
inline constexpr int kPinVideoDecoder = 12;
inline constexpr int kPinAudioLine = 4097;
inline constexpr int kPinAudioDecoder = 4105;
// A routing tree longer than this is a damaged chain, not a card.
inline constexpr int kMaxCrossbarDepth = 8;

// What a crossbar answers. Every call reports failure instead of raising.
class IAMCrossbar {
 public:
  virtual ~IAMCrossbar() = default;
  virtual bool get_PinCounts(int& outputs, int& inputs) = 0;
  // The pin's related pin (its audio or video partner, -1 when none) and physical type.
  virtual bool get_CrossbarPinInfo(bool isInput, int index, int& related, int& physicalType) = 0;
  // The input routed to the output (-1 when none).
  virtual bool get_IsRoutedTo(int output, int& input) = 0;
  virtual bool CanRoute(int output, int input) = 0;
  virtual bool Route(int output, int input) = 0;
  // The crossbar whose output the input pin is connected to, and that
  // output's index; null when the pin is unconnected or fed by another kind
  // of filter.
  virtual IAMCrossbar* UpstreamOfInput(int input, int& upstreamOutput) {
    upstreamOutput = -1;
    return nullptr;
  }
};

// "Tuner", "Composite", "Audio Line" ...; empty for a type without a name.
QString PhysicalConnectorName(int type);

// A snapshot of one crossbar: one line per pin, in pin order, even for a
// pin whose query failed (its name then empty), so a line's index is the
// pin's index.
class TCrossbar {
 public:
  int InputCount = 0;
  int OutputCount = 0;
  IAMCrossbar* Crossbar = nullptr;
  QStringList Inputs;
  std::vector<uint32_t> InputObjects;  // low 16 bits: the related pin
  QStringList Outputs;
  std::vector<uint32_t> OutputObjects;  // high 16 bits: the routed input, 0xFFFF none

  // Re-reads counts and lists; nothing when crossbar is null.
  void Refresh(IAMCrossbar* crossbar);
  void Clear();
  int RelatedInput(int input) const;
  int RoutedInput(int output) const;
};

// The names of the crossbar's video inputs, one per line; empty without a
// crossbar or without a video output. Repeated types are numbered
// ("Composite", "Composite 1").
QString GetVideoInputNames(IAMCrossbar* crossbar);
// The input routed to output 0; 0 without a crossbar or when the call fails.
int GetRoutedVideoInput(IAMCrossbar* crossbar);
// The first crossbar connected to one of the crossbar's inputs; null when none.
IAMCrossbar* FindUpstreamCrossbar(IAMCrossbar* crossbar);
// "N!" and the input routed to each output followed by "!"; empty when the counts cannot be read.
QString SaveCrossbarRouting(IAMCrossbar* crossbar);
// Routes every output as the text says when the text fits the crossbar;
// false (nothing routed) for a damaged text, a count that differs or an
// input beyond the crossbar's inputs.
bool RestoreCrossbarRouting(IAMCrossbar* crossbar, const QString& text);

// One step of a path through chained crossbars.
struct TRouting {
  int InputIndex = -1;
  int OutputIndex = -1;
  int RelatedInputIndex = -1;
  int RelatedOutputIndex = -1;
  IAMCrossbar* Crossbar = nullptr;
  int InputPhysicalType = 0;
  int OutputPhysicalType = 0;
  int Depth = 0;
};

class TCrossbarTree {
 public:
  // Builds the paths from the crossbar output that feeds the capture
  // device (startCrossbar null: the start pin is not connected).
  void Create(IAMCrossbar* startCrossbar, int startOutput);
  // Routes the saved path whose first step starts at the video input now
  // routed on videoCrossbar, with the related pins of every step.
  void RouteRelated(IAMCrossbar* videoCrossbar);

  // Each path runs from its most upstream step to the step next to the device.
  std::vector<std::vector<TRouting>> Paths;
  int LastApplied = -1;

 private:
  enum class SearchResult { Failed, Complete, Searched };
  SearchResult Search(IAMCrossbar* crossbar, int output, int depth, std::vector<TRouting>& chain);
};

}  // namespace endo::capture
