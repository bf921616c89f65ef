/*
 * Reads a crossbar through the IAMCrossbar interface and turns its pins and routing into names,
 * snapshots, saved text and paths. TCrossbar keeps one crossbar's pins as indexed lists, while the
 * free functions query the crossbar directly and keep nothing. TCrossbarTree first collects the
 * paths through chained crossbars in Create, and RouteRelated later applies one of them. Snapshots
 * and paths hold plain pointers, so the crossbars have to outlive them or the holder must be
 * cleared first.
 */
#include "capture/video/crossbar.h"

#include <algorithm>
#include <map>

#include "capture/video/cap_settings.h"

namespace endo::capture {

namespace {

// Also the mark for "none" in a packed half: -1 masked to 16 bits is 0xFFFF.
constexpr uint32_t kLow16 = 0xFFFF;
constexpr int kHighShift = 16;

}  // namespace

// Video types count from 1 and audio types from 4096, so each table has its own offset: 2 gives
// "Composite" and 4097 gives "Audio Line". Types in neither table, such as 0 or 16, give an empty
// string.
QString PhysicalConnectorName(int type) {
  static const char* const kVideo[] = {
      "Tuner", "Composite", "SVideo", "RGB", "YRYBY",         "Serial Digital", "Parallel Digital",
      "SCSI",  "AUX",       "1394",   "USB", "Video Decoder", "Video Encoder",  "SCART",
      "black"};
  static const char* const kAudio[] = {"Audio Tuner",         "Audio Line",   "Audio Mic", "Audio AES Digital",
                                       "Audio SPDIF Digital", "Audio SCSI",   "Audio AUX", "Audio 1394",
                                       "Audio USB",           "Audio Decoder"};
  if (type >= 1 && type <= static_cast<int>(std::size(kVideo))) return kVideo[type - 1];
  const int audio = type - kFirstAudioPinType;
  if (audio >= 0 && audio < static_cast<int>(std::size(kAudio))) return kAudio[audio];
  return QString();
}

void TCrossbar::Refresh(IAMCrossbar* crossbar) {
  InputCount = 0;
  OutputCount = 0;
  if (crossbar == nullptr) return;
  Crossbar = crossbar;
  int outputs = 0;
  int inputs = 0;
  if (!crossbar->get_PinCounts(outputs, inputs) || outputs < 0 || inputs < 0) return;
  InputCount = inputs;
  OutputCount = outputs;
  auto fill = [&](bool isInput, int count, QStringList& names, std::vector<uint32_t>& objects) {
    names.clear();
    objects.assign(static_cast<size_t>(count), 0);
    for (int i = 0; i < count; ++i) {
      int related = -1;
      int type = 0;
      // A pin whose query fails keeps its line, so lines stay pin indexes.
      if (crossbar->get_CrossbarPinInfo(isInput, i, related, type)) {
        names << PhysicalConnectorName(type);
        objects[static_cast<size_t>(i)] = static_cast<uint32_t>(related) & kLow16;
      } else {
        names << QString();
        objects[static_cast<size_t>(i)] = kLow16;
      }
    }
  };
  fill(true, inputs, Inputs, InputObjects);
  fill(false, outputs, Outputs, OutputObjects);
  // Needs the output list filled above, because it adds the routed input to the high half and
  // keeps the related pin in the low half. Related pin 5 with routed input 2 becomes 0x00020005; a
  // failed query stores 0xFFFF as the high half.
  for (int o = 0; o < outputs; ++o) {
    int input = -1;
    if (!crossbar->get_IsRoutedTo(o, input)) input = -1;
    uint32_t& object = OutputObjects[static_cast<size_t>(o)];
    object = (object & kLow16) | ((static_cast<uint32_t>(input) & kLow16) << kHighShift);
  }
}

void TCrossbar::Clear() {
  Crossbar = nullptr;
  InputCount = 0;
  OutputCount = 0;
  Inputs.clear();
  Outputs.clear();
  InputObjects.clear();
  OutputObjects.clear();
}

// An index outside the snapshot and a pin without a partner both give -1.
int TCrossbar::RelatedInput(int input) const {
  if (input < 0 || input >= static_cast<int>(InputObjects.size())) return -1;
  const uint32_t related = InputObjects[static_cast<size_t>(input)] & kLow16;
  return related == kLow16 ? -1 : static_cast<int>(related);
}

int TCrossbar::RoutedInput(int output) const {
  if (output < 0 || output >= static_cast<int>(OutputObjects.size())) return -1;
  const uint32_t routed = OutputObjects[static_cast<size_t>(output)] >> kHighShift;
  return routed == kLow16 ? -1 : static_cast<int>(routed);
}

// A first pass looks for a video output and stops at the first one; the second lists the inputs.
// Audio pins and pins whose query fails get no line here, unlike in TCrossbar::Refresh.
QString GetVideoInputNames(IAMCrossbar* crossbar) {
  if (crossbar == nullptr) return QString();
  int outputs = 0;
  int inputs = 0;
  if (!crossbar->get_PinCounts(outputs, inputs)) return QString();
  bool videoOutput = false;
  for (int o = 0; o < outputs && !videoOutput; ++o) {
    int related = -1;
    int type = 0;
    videoOutput = crossbar->get_CrossbarPinInfo(false, o, related, type) && type < kFirstAudioPinType;
  }
  if (!videoOutput) return QString();
  std::map<int, int> seen;  // physical type -> inputs of it listed so far
  QString text;
  for (int i = 0; i < inputs; ++i) {
    int related = -1;
    int type = 0;
    if (!crossbar->get_CrossbarPinInfo(true, i, related, type) || type >= kFirstAudioPinType) continue;
    QString name = PhysicalConnectorName(type);
    // The counter is read before it is raised, so the first input of a type keeps its plain name.
    // Composite, Tuner, Composite gives "Composite", "Tuner", "Composite 1".
    if (const int earlier = seen[type]++; earlier > 0) name += ' ' + QString::number(earlier);
    text += name + '\n';
  }
  return text;
}

// Callers cannot tell the fallback 0 from a real route to input 0.
int GetRoutedVideoInput(IAMCrossbar* crossbar) {
  int input = 0;
  if (crossbar == nullptr || !crossbar->get_IsRoutedTo(0, input) || input < 0) return 0;
  return input;
}

IAMCrossbar* FindUpstreamCrossbar(IAMCrossbar* crossbar) {
  int outputs = 0;
  int inputs = 0;
  if (crossbar == nullptr || !crossbar->get_PinCounts(outputs, inputs)) return nullptr;
  for (int i = 0; i < inputs; ++i) {
    int output = -1;
    // The first crossbar found wins; one that feeds itself is no upstream.
    if (IAMCrossbar* up = crossbar->UpstreamOfInput(i, output); up != nullptr && up != crossbar) return up;
  }
  return nullptr;
}

// An output that cannot be read is saved as -1 rather than skipped, so each entry's position stays
// its output index.
QString SaveCrossbarRouting(IAMCrossbar* crossbar) {
  int outputs = 0;
  int inputs = 0;
  if (crossbar == nullptr || !crossbar->get_PinCounts(outputs, inputs) || outputs < 0) return QString();
  std::vector<int> routed;
  for (int o = 0; o < outputs; ++o) {
    int input = -1;
    if (!crossbar->get_IsRoutedTo(o, input)) input = -1;
    routed.push_back(input);
  }
  return RoutingText(routed);
}

// The whole text is checked against the crossbar's counts before the first Route call, so a
// rejected text leaves the routing untouched.
bool RestoreCrossbarRouting(IAMCrossbar* crossbar, const QString& text) {
  int outputs = 0;
  int inputs = 0;
  if (crossbar == nullptr || !crossbar->get_PinCounts(outputs, inputs)) return false;
  std::vector<int> routed;
  if (!ParseRoutingText(text, outputs, routed)) return false;
  // An input the crossbar does not have marks the text as damaged.
  if (std::any_of(routed.begin(), routed.end(), [&](int input) { return input >= inputs; })) return false;
  for (int o = 0; o < outputs; ++o)
    crossbar->Route(o, routed[static_cast<size_t>(o)]);  // refusals keep the old routing
  return true;
}

// Drops the paths of an earlier search first, so Create can be called again for another start.
void TCrossbarTree::Create(IAMCrossbar* startCrossbar, int startOutput) {
  Paths.clear();
  LastApplied = -1;
  std::vector<TRouting> chain;
  Search(startCrossbar, startOutput, 0, chain);
}

// Walks upstream depth first, with chain holding the steps from the device to here. Complete means
// the pin itself ended the path, and the caller then saves it; Searched means a crossbar was
// examined, so only full paths are saved, not their beginnings. If input 1 of crossbar D is fed by
// U, and U's input 3 by nothing, the one path saved is U then D. Failed comes only from the start
// call, when there is no crossbar to search.
TCrossbarTree::SearchResult TCrossbarTree::Search(IAMCrossbar* crossbar, int output, int depth,
                                                  std::vector<TRouting>& chain) {
  const bool onPath =
      std::any_of(chain.begin(), chain.end(), [&](const TRouting& r) { return r.Crossbar == crossbar; });
  // The pin ends the path when nothing (or no crossbar) feeds it; a loop
  // back to a crossbar on the path, or a chain past the bound, ends it too.
  if (crossbar == nullptr || onPath || depth >= kMaxCrossbarDepth) {
    return depth > 0 ? SearchResult::Complete : SearchResult::Failed;
  }
  int outputs = 0;
  int inputs = 0;
  int relatedOutput = -1;
  int outputType = 0;
  if (!crossbar->get_PinCounts(outputs, inputs) ||
      !crossbar->get_CrossbarPinInfo(false, output, relatedOutput, outputType)) {
    return SearchResult::Searched;
  }
  for (int i = 0; i < inputs; ++i) {
    int relatedInput = -1;
    int inputType = 0;
    if (!crossbar->get_CrossbarPinInfo(true, i, relatedInput, inputType) || inputType >= kFirstAudioPinType) continue;
    if (!crossbar->CanRoute(output, i)) continue;
    chain.push_back({i, output, relatedInput, relatedOutput, crossbar, inputType, outputType, depth});
    int upstreamOutput = -1;
    IAMCrossbar* upstream = crossbar->UpstreamOfInput(i, upstreamOutput);
    if (Search(upstream, upstreamOutput, depth + 1, chain) == SearchResult::Complete) {
      // The chain runs from the device upstream, so it is copied in reverse to give the order
      // Paths promises.
      Paths.emplace_back(chain.rbegin(), chain.rend());
    }
    // Takes this input's step off again, so the next input starts from the same chain.
    chain.pop_back();
  }
  return SearchResult::Searched;
}

// Matches by the physical type of the input now routed to output 0, and the first path of that
// type is applied. Without a match nothing is routed and LastApplied keeps its value.
void TCrossbarTree::RouteRelated(IAMCrossbar* videoCrossbar) {
  int input = -1;
  int related = -1;
  int type = 0;
  if (videoCrossbar == nullptr || !videoCrossbar->get_IsRoutedTo(0, input) ||
      !videoCrossbar->get_CrossbarPinInfo(true, input, related, type)) {
    return;
  }
  for (size_t p = 0; p < Paths.size(); ++p) {
    const std::vector<TRouting>& path = Paths[p];
    // The path's first step is the one next to the device, its last element.
    if (path.empty() || path.back().InputPhysicalType != type) continue;
    for (const TRouting& step : path) {
      // The related pins follow only when the step's own route was accepted and both partners
      // exist.
      if (step.Crossbar->Route(step.OutputIndex, step.InputIndex) && step.RelatedInputIndex != -1 &&
          step.RelatedOutputIndex != -1) {
        step.Crossbar->Route(step.RelatedOutputIndex, step.RelatedInputIndex);
      }
    }
    LastApplied = static_cast<int>(p);
    return;
  }
}

}  // namespace endo::capture
