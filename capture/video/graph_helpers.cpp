/*
 * Builds and takes apart filter graphs: finds pins, creates filters and adds them to the engine's
 * graph, connects them and removes whole branches. The insert functions share a cursor, the pin
 * reference, which holds the open end of the chain. An inline insert moves it to the new filter's
 * output, and an insert that ends the chain sets it to null. They rest on FindPin for a free pin
 * and on ConnectPins for the link. The graph owns each added filter, so the Filter and Pin
 * pointers passed around are borrowed and end with the filter's removal.
 */
#include "capture/video/graph_helpers.h"

#include <QElapsedTimer>
#include <QRandomGenerator>

#include "capture/video/device_controls.h"
#include "capture/video/video_engine.h"
#include "capture/video/video_log.h"

namespace endo::capture {
namespace graph = endo::video::graph;
namespace {

// Exclusive bound: the random part of a filter name runs from 0 to 999999.
constexpr int kRandomBound = 1000000;
// Braced GUID text: 32 hex digits, 4 hyphens and 2 braces.
constexpr int kGuidTextLength = 38;

QString NameOf(const Filter* filter) { return filter ? QString::fromStdString(filter->Name()) : QString(); }

// Looks at the types the pin lists, not at the type of an existing connection; a pin that lists
// none offers nothing.
bool OffersMajor(const Pin& pin, const Guid& major) {
  for (const graph::MediaType& t : pin.MediaTypes()) {
    if (t.major == major) return true;
  }
  return false;
}

// Creates and adds a filter; logs the failures of the step with the
// operation's name.
Filter* CreateAndAdd(TVG& engine, const Guid& clsid, const QString& name, const char* operation) {
  std::unique_ptr<Filter> made = graph::CreateFilter(clsid);
  if (!made) {
    WriteProcessLog(QString("ERROR: %1 cocreate instance failed on filter ").arg(operation) + name);
    return nullptr;
  }
  // Taken before the move below, which hands ownership to the graph and leaves made empty.
  Filter* filter = made.get();
  if (!engine.MediaGraph->AddFilter(std::move(made), name.toStdString())) {
    WriteProcessLog(QString("ERROR: %1 cannot add filter ").arg(operation) + name);
    return nullptr;
  }
  return filter;
}

}  // namespace

// The table's order is the numbering of the locations: 2 gives "video capture", while -1 or 6
// gives a null string. The bound 6 must grow with the table.
QString ThirdPartyLocationName(int location) {
  static const char* const kNames[] = {"video source", "video preview", "video capture",
                                       "audio source", "audio render",  "audio capture"};
  return location >= 0 && location < 6 ? QString(kNames[location]) : QString();
}

// The index is zero-based and counts only pins that pass every test. With one connected and two
// free outputs, index 1 and mustBeUnconnected true give the third output. A null category or major
// type puts no condition on the pin. On failure pin is null.
bool FindPin(Filter* filter, PinDirection direction, const Guid& category, const Guid& majorType,
             bool mustBeUnconnected, int index, Pin*& pin) {
  pin = nullptr;
  if (filter == nullptr) return false;
  int matches = 0;
  for (const auto& p : filter->Pins()) {
    if (p->Direction() != direction) continue;
    // False does not mean "either": it accepts connected pins only, so each call sees just one of
    // the two groups.
    if (mustBeUnconnected == (p->ConnectedTo() != nullptr)) continue;
    if (!category.IsNull() && p->Category() != category) continue;
    if (!majorType.IsNull() && !OffersMajor(*p, majorType)) continue;
    if (matches++ == index) {
      pin = p.get();
      return true;
    }
  }
  return false;
}

// Unlike FindPin it counts pins whatever their connection, so an index keeps its meaning while the
// graph is being wired.
bool FindNthPin(Filter* filter, PinDirection direction, int index, Pin*& pin) {
  pin = nullptr;
  if (filter == nullptr) return false;
  int n = 0;
  for (const auto& p : filter->Pins()) {
    // The direction test must come first: n advances only on pins of the wanted direction.
    if (p->Direction() == direction && n++ == index) {
      pin = p.get();
      return true;
    }
  }
  return false;
}

bool CountPins(Filter* filter, int& inputs, int& outputs) {
  inputs = outputs = 0;
  if (filter == nullptr) return false;
  // The conditional picks the counter itself, so a pin that is not an input counts as an output.
  for (const auto& p : filter->Pins()) (p->Direction() == graph::PINDIR_INPUT ? inputs : outputs)++;
  return true;
}

QString GetPinNames(PinDirection direction, Filter* filter) {
  QString text;
  if (filter == nullptr) return text;
  for (const auto& p : filter->Pins()) {
    // Every name ends with a newline, the last one too, so a split at newlines yields an empty
    // last piece.
    if (p->Direction() == direction) text += QString::fromStdString(p->Name()) + '\n';
  }
  return text;
}

// The comparison is exact, including case; of several pins with the same name the first wins.
bool FindPinByName(PinDirection direction, Filter* filter, const QString& name, Pin*& pin) {
  pin = nullptr;
  if (filter == nullptr) return false;
  for (const auto& p : filter->Pins()) {
    if (p->Direction() == direction && QString::fromStdString(p->Name()) == name) {
      pin = p.get();
      return true;
    }
  }
  return false;
}

// Recognises a renderer by its shape, not its class: one input, no output, and the input connected
// with the wanted major type. Any other sink of that shape matches as well, and the first in the
// graph's order is returned. The engine's video size changes only when readVideoSize is set and
// the type is video.
bool FindRendererByMajorType(TVG& engine, const Guid& majorType, Filter*& filter, bool readVideoSize, Pin*& pin) {
  filter = nullptr;
  pin = nullptr;
  for (Filter* f : engine.MediaGraph->Filters()) {
    int inputs = 0;
    int outputs = 0;
    CountPins(f, inputs, outputs);
    Pin* in = nullptr;
    if (inputs != 1 || outputs != 0 || !FindNthPin(f, graph::PINDIR_INPUT, 0, in) || !in->ConnectedTo()) continue;
    if (in->ConnectionMediaType().major != majorType) continue;
    filter = f;
    pin = in;
    if (readVideoSize && majorType == graph::mediatype::Video) {
      engine.VideoWidth = in->ConnectionMediaType().width;
      engine.VideoHeight = in->ConnectionMediaType().height;
    }
    return true;
  }
  return false;
}

// Text of any other length after trimming gives the null GUID, which FindPin in turn takes as "no
// condition".
Guid TextToGuid(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.size() != kGuidTextLength) return Guid{};
  return Guid::FromText(trimmed.toStdString());
}

// Joins the milliseconds since the first call and a random number without a separator or padding:
// prefix "rndr", 1500 ms and 42 give "rndr 150042". The random part keeps names apart when several
// are made within one millisecond.
QString MakeUniqueFilterName(const QString& prefix) {
  static QElapsedTimer clock;
  if (!clock.isValid()) clock.start();
  const quint32 tick = static_cast<quint32>(clock.elapsed());
  return prefix + ' ' + QString::number(tick) + QString::number(QRandomGenerator::global()->bounded(kRandomBound));
}

// Tries a direct connection first, then the graph's Connect, and last Connect again after the
// output's filter has renewed its own input connection. Both pins are disconnected after a failed
// try so that the next one starts from free pins. The last step can change the media type
// upstream.
bool ConnectPins(TVG& engine, Pin* output, Pin* input) {
  if (output == nullptr || input == nullptr) return false;
  Graph& g = *engine.MediaGraph;
  if (g.ConnectDirect(*output, *input)) return true;
  g.Disconnect(*output);
  g.Disconnect(*input);
  if (g.Connect(*output, *input)) return true;
  g.Disconnect(*output);
  g.Disconnect(*input);
  // Let the upstream connection renegotiate, then try once more.
  Pin* upstreamInput = nullptr;
  // The false asks for a connected input, so partner below cannot be null. A source filter has no
  // such input and the attempt ends here.
  if (FindPin(output->Owner(), graph::PINDIR_INPUT, Guid{}, Guid{}, false, 0, upstreamInput)) {
    Pin* partner = upstreamInput->ConnectedTo();
    g.Disconnect(*upstreamInput);
    if (g.Connect(*partner, *upstreamInput)) return g.Connect(*output, *input);
  }
  return false;
}

// Uses the filter's first free input. usedInput is written before the connection is tried, so it
// being set does not mean success; it stays untouched when no input is free.
bool ConnectToFilter(TVG& engine, Pin* output, Filter* filter, Pin** usedInput) {
  Pin* input = nullptr;
  if (!FindPin(filter, graph::PINDIR_INPUT, Guid{}, Guid{}, true, 0, input)) return false;
  if (usedInput) *usedInput = input;
  return ConnectPins(engine, output, input);
}

// When the filter was added but has no free input, the result is false while filter stays set and
// in the graph, which lets the caller remove it. A null filter means that nothing was added.
bool AddFilterGetInput(TVG& engine, const Guid& clsid, const QString& name, Pin*& input, Filter*& filter) {
  input = nullptr;
  filter = CreateAndAdd(engine, clsid, name, "AddFilterGetInput");
  if (filter == nullptr) return false;
  if (!FindPin(filter, graph::PINDIR_INPUT, Guid{}, Guid{}, true, 0, input)) {
    WriteProcessLog("ERROR: AddFilterGetInput cannot find input pin in filter " + name);
    return false;
  }
  WriteProcessLog("AddFilterGetInput ok: " + name);
  return true;
}

bool AddFilterGetInputOutput(TVG& engine, const Guid& clsid, const QString& name, Pin*& output, Pin*& input,
                             Filter*& filter) {
  input = output = nullptr;
  filter = CreateAndAdd(engine, clsid, name, "AddFilterGetInputOutput");
  if (filter == nullptr) return false;
  if (!FindPin(filter, graph::PINDIR_INPUT, Guid{}, Guid{}, true, 0, input)) {
    WriteProcessLog("ERROR: AddFilterGetInputOutput cannot find input pin in filter " + name);
    return false;
  }
  if (!FindPin(filter, graph::PINDIR_OUTPUT, Guid{}, Guid{}, true, 0, output)) {
    WriteProcessLog("ERROR: AddFilterGetInputOutput cannot find output pin in filter " + name);
    return false;
  }
  WriteProcessLog("AddFilterGetInputOutput ok: " + name);
  return true;
}

// The second output comes before the first in the parameter list, and swapped arguments would
// still compile. Both outputs are looked up while nothing is connected, which is why indexes 0 and
// 1 give two different pins.
bool AddFilterGetInput2Outputs(TVG& engine, const Guid& clsid, const QString& name, Pin*& output2, Pin*& output1,
                               Pin*& input, Filter*& filter) {
  input = output1 = output2 = nullptr;
  filter = CreateAndAdd(engine, clsid, name, "AddFilterGetInput2Outputs");
  if (filter == nullptr) return false;
  if (!FindPin(filter, graph::PINDIR_INPUT, Guid{}, Guid{}, true, 0, input)) {
    WriteProcessLog("ERROR: AddFilterGetInput2Outputs cannot find input pin in filter " + name);
    return false;
  }
  if (!FindPin(filter, graph::PINDIR_OUTPUT, Guid{}, Guid{}, true, 0, output1)) {
    WriteProcessLog("ERROR: AddFilterGetInput2Outputs cannot find output pin #1 in filter " + name);
    return false;
  }
  if (!FindPin(filter, graph::PINDIR_OUTPUT, Guid{}, Guid{}, true, 1, output2)) {
    WriteProcessLog("ERROR: AddFilterGetInput2Outputs cannot find output pin #2 in filter " + name);
    return false;
  }
  return true;
}

// If the connection fails the new filter is removed and pin keeps its value, so the caller can go
// on from the same place with another filter.
bool InsertFilter(TVG& engine, const Guid& clsid, Pin*& pin, Filter*& filter, const QString& name) {
  Pin* input = nullptr;
  if (!AddFilterGetInput(engine, clsid, name, input, filter)) return false;
  if (ConnectPins(engine, pin, input)) {
    pin = nullptr;  // the chain ends in this filter
    return true;
  }
  engine.MediaGraph->RemoveFilter(filter);
  filter = nullptr;
  WriteProcessLog("ERROR: InsertFilter cannot connect " + name);
  return false;
}

bool InsertFilterInline(TVG& engine, const Guid& clsid, const QString& name, Pin*& pin, Filter*& filter) {
  Pin* input = nullptr;
  Pin* output = nullptr;
  if (!AddFilterGetInputOutput(engine, clsid, name, output, input, filter)) return false;
  if (ConnectPins(engine, pin, input)) {
    // The next insert continues from the new filter's output.
    pin = output;
    return true;
  }
  engine.MediaGraph->RemoveFilter(filter);
  filter = nullptr;
  WriteProcessLog("ERROR: InsertFilterInline cannot connect " + name);
  return false;
}

bool InsertFilter2(TVG& engine, const Guid& clsid, const QString& name, Pin*& output1, Pin*& output2, Pin*& pin) {
  Pin* input = nullptr;
  Filter* filter = nullptr;
  if (!AddFilterGetInput2Outputs(engine, clsid, name, output2, output1, input, filter)) return false;
  if (ConnectPins(engine, pin, input)) {
    // The chain forks here: the caller goes on from output1 and output2 instead of pin.
    pin = nullptr;
    return true;
  }
  engine.MediaGraph->RemoveFilter(filter);
  output1 = output2 = nullptr;
  WriteProcessLog("ERROR: InsertFilter2 cannot connect " + name);
  return false;
}

// The filter must already be in the graph, and on failure it stays there: removing it is the
// caller's task, as TGrabberSlots::Insert does. Both pins are looked up before connecting, so a
// filter without a free output leaves the chain untouched.
bool InsertExistingFilter(TVG& engine, Filter* filter, Pin*& pin) {
  Pin* input = nullptr;
  Pin* output = nullptr;
  if (!FindPin(filter, graph::PINDIR_INPUT, Guid{}, Guid{}, true, 0, input)) {
    WriteProcessLog("ERROR: InsertExistingFilter cannot find input pin  on " + NameOf(filter));
    return false;
  }
  if (!FindPin(filter, graph::PINDIR_OUTPUT, Guid{}, Guid{}, true, 0, output)) {
    WriteProcessLog("ERROR: InsertExistingFilter cannot find output pin on " + NameOf(filter));
    return false;
  }
  if (!ConnectPins(engine, pin, input)) return false;
  WriteProcessLog("InsertExistingFilter inserted  " + NameOf(filter));
  pin = output;
  return true;
}

// Mixing renderers are considered only when allowed, with the color key off and the grabber on the
// capture stream or disabled. Normally the order is VideoMixingRenderer9, VideoMixingRenderer,
// then VideoRenderer; each is created only if the one before could not be.
bool AddRenderer(TVG& engine, bool allowVmr, Pin*& input, Filter*& renderer, const QString& name) {
  WriteProcessLog("ADR begin");
  std::unique_ptr<Filter> made;
  if (allowVmr && !engine.ColorKeyEnabled &&
      (engine.FrameGrabber == fg_CaptureStream || engine.FrameGrabber == fg_Disabled)) {
    WriteProcessLog("cr VMR");
    // A DV decoder at full resolution goes to the older mixing renderer first.
    const bool dvFull = engine.Items && engine.Items->DVFullResolution;
    made = graph::CreateFilter(dvFull ? graph::clsid::VideoMixingRenderer : graph::clsid::VideoMixingRenderer9);
    if (!made)
      made = graph::CreateFilter(dvFull ? graph::clsid::VideoMixingRenderer9 : graph::clsid::VideoMixingRenderer);
  }
  if (!made) {
    WriteProcessLog("ADR cr normal");
    made = graph::CreateFilter(graph::clsid::VideoRenderer);
  }
  WriteProcessLog("ADR add filt");
  renderer = made.get();
  input = nullptr;
  if (!engine.MediaGraph->AddFilter(std::move(made), name.toStdString())) {
    WriteProcessLog("ERROR: AddFilterGetInput cannot add filter " + name);
    renderer = nullptr;
    return false;
  }
  if (!FindPin(renderer, graph::PINDIR_INPUT, Guid{}, Guid{}, true, 0, input)) {
    WriteProcessLog("ERROR: AddFilterGetInput cannot find input pin in filter " + name);
    return false;
  }
  WriteProcessLog("ADR find input ok: " + name);
  WriteProcessLog("ADR end");
  return true;
}

bool InsertVideoRenderer(TVG& engine, Pin*& pin, bool allowVmr) {
  WriteProcessLog("IVR begin");
  WriteProcessLog("IVR add rend");
  Pin* input = nullptr;
  Filter* renderer = nullptr;
  if (!AddRenderer(engine, allowVmr, input, renderer, MakeUniqueFilterName("rndr"))) {
    // Set only when the renderer was added but showed no free input; it must not stay behind in
    // the graph.
    if (renderer) engine.MediaGraph->RemoveFilter(renderer);
    engine.VideoRendererFilter = nullptr;
    return false;
  }
  engine.VideoRendererFilter = renderer;
  WriteProcessLog("IVR cx conn");
  if (!ConnectPins(engine, pin, input)) {
    WriteProcessLog("IVR cx fail");
    engine.MediaGraph->RemoveFilter(renderer);
    engine.VideoRendererFilter = nullptr;
    return false;
  }
  WriteProcessLog("IVR cx ok");
  pin = nullptr;
  // The size comes from the negotiated type, so it can be read only once the pins are connected.
  engine.VideoWidth = input->ConnectionMediaType().width;
  engine.VideoHeight = input->ConnectionMediaType().height;
  return true;
}

bool InsertAudioRenderer(TVG& engine, Pin*& pin, const QString& name) {
  Pin* input = nullptr;
  Filter* filter = nullptr;
  if (!AddFilterGetInput(engine, graph::clsid::AudioRender, name, input, filter)) {
    // AddFilterGetInput leaves a filter without a free input in the graph, so it is taken out
    // here.
    if (filter) engine.MediaGraph->RemoveFilter(filter);
    return false;
  }
  if (!ConnectPins(engine, pin, input)) {
    engine.MediaGraph->RemoveFilter(filter);
    return false;
  }
  pin = nullptr;
  return true;
}

// False reports a missing pin only; the outcome of SetActive is not checked.
bool SetStreamActive(Pin* pin, bool active) {
  if (pin == nullptr) return false;
  pin->SetActive(active);
  return true;
}

// Goes through the filter's own graph, so a filter that is in none is left alone.
void DisconnectFilterPins(Filter* filter) {
  if (filter == nullptr || filter->InGraph() == nullptr) return;
  for (const auto& p : filter->Pins()) filter->InGraph()->Disconnect(*p);
}

// Cuts the links only; the filters themselves stay in the graph.
void DisconnectAllFilters(Graph& graph) {
  for (Filter* f : graph.Filters()) DisconnectFilterPins(f);
}

// Removes a branch from its far end back. With fromOutput, pin is the output feeding the branch
// and its own filter stays; otherwise pin is an input and its filter goes too. For A to B to C,
// called with A's output, C is removed first, then B, and A remains with a free output. A filter
// with several inputs is removed even if the others are fed from elsewhere.
void RemoveDownstream(Graph& graph, Pin* pin, bool fromOutput) {
  if (pin == nullptr) return;
  Pin* start = fromOutput ? pin->ConnectedTo() : pin;
  if (start == nullptr) return;
  Filter* filter = start->Owner();
  for (const auto& p : filter->Pins()) {
    if (p->Direction() != graph::PINDIR_OUTPUT) continue;
    RemoveDownstream(graph, p.get(), true);
    graph.Disconnect(*p);
  }
  graph.Disconnect(*pin);
  // Comes after the loop, which walks this filter's own pins.
  graph.RemoveFilter(filter);
}

// Removes only the immediate neighbours fed by the filter; filters behind them stay in the graph.
// The filter's own inputs are skipped because their partners are outputs.
void RemoveDirectDownstream(TVG& engine, Filter* filter) {
  if (filter == nullptr) return;
  std::vector<Filter*> partners;
  for (const auto& p : filter->Pins()) {
    Pin* other = p->ConnectedTo();
    if (other == nullptr || other->Direction() != graph::PINDIR_INPUT) continue;
    partners.push_back(other->Owner());
    engine.MediaGraph->Disconnect(*p);
  }
  for (Filter* f : partners) engine.MediaGraph->RemoveFilter(f);
}

bool RemoveAllFilters(Graph& graph) {
  while (true) {
    // The list is read afresh each round because every removal changes it.
    const std::vector<Filter*> filters = graph.Filters();
    if (filters.empty()) return true;
    if (!graph.RemoveFilter(filters.front())) {
      WriteProcessLog("ERROR: cannot remove filter " + NameOf(filters.front()));
      // Giving up here keeps the loop finite: a filter that cannot be removed would come up again
      // and again.
      return false;
    }
  }
}

}  // namespace endo::capture
