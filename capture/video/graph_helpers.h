#pragma once
// Pin searches, connection with its fallbacks, filter insertion and graph
// teardown over the media graph. Graph building is a chain of insertions:
// take the current output pin, put a filter after it, go on from the
// filter's output. Every operation logs its outcome; none raises.
#include <QString>

#include "platform/video/media_graph.h"

class TVG;

namespace endo::capture {

using endo::video::graph::Filter;
using endo::video::graph::Graph;
using endo::video::graph::Guid;
using endo::video::graph::Pin;
using endo::video::graph::PinDirection;

// Name of an extra filter's insertion location (0..5); empty for others.
QString ThirdPartyLocationName(int location);

// The index-th pin (from 0) of the direction that matches: unconnected (or
// connected, when mustBeUnconnected is false), of the category and offering
// the major type (null GUIDs match anything).
bool FindPin(Filter* filter, PinDirection direction, const Guid& category, const Guid& majorType,
             bool mustBeUnconnected, int index, Pin*& pin);
bool FindNthPin(Filter* filter, PinDirection direction, int index, Pin*& pin);
bool CountPins(Filter* filter, int& inputs, int& outputs);
// Names of the filter's pins of the direction, one per line.
QString GetPinNames(PinDirection direction, Filter* filter);
bool FindPinByName(PinDirection direction, Filter* filter, const QString& name, Pin*& pin);
// A filter of the graph with one input, no output, connected with that
// major type. With readVideoSize the connection's size becomes the engine's
// video size.
bool FindRendererByMajorType(TVG& engine, const Guid& majorType, Filter*& filter, bool readVideoSize, Pin*& pin);

// The identifier of a 38-character registry text (trimmed); null otherwise.
Guid TextToGuid(const QString& text);
// Prefix, a blank, the millisecond tick count and a random number below 1,000,000.
QString MakeUniqueFilterName(const QString& prefix);

// Direct, else through a converter, else after renegotiating upstream.
bool ConnectPins(TVG& engine, Pin* output, Pin* input);
bool ConnectToFilter(TVG& engine, Pin* output, Filter* filter, Pin** usedInput = nullptr);

bool AddFilterGetInput(TVG& engine, const Guid& clsid, const QString& name, Pin*& input, Filter*& filter);
bool AddFilterGetInputOutput(TVG& engine, const Guid& clsid, const QString& name, Pin*& output, Pin*& input,
                             Filter*& filter);
bool AddFilterGetInput2Outputs(TVG& engine, const Guid& clsid, const QString& name, Pin*& output2, Pin*& output1,
                               Pin*& input, Filter*& filter);

// pin is the chain's current output; on success it moves on (or ends, null).
bool InsertFilter(TVG& engine, const Guid& clsid, Pin*& pin, Filter*& filter, const QString& name);
bool InsertFilterInline(TVG& engine, const Guid& clsid, const QString& name, Pin*& pin, Filter*& filter);
bool InsertFilter2(TVG& engine, const Guid& clsid, const QString& name, Pin*& output1, Pin*& output2, Pin*& pin);
bool InsertExistingFilter(TVG& engine, Filter* filter, Pin*& pin);

bool AddRenderer(TVG& engine, bool allowVmr, Pin*& input, Filter*& renderer, const QString& name);
bool InsertVideoRenderer(TVG& engine, Pin*& pin, bool allowVmr);
bool InsertAudioRenderer(TVG& engine, Pin*& pin, const QString& name);

// Lets the pin's stream flow or blocks it; true when a pin was given.
bool SetStreamActive(Pin* pin, bool active);

void DisconnectFilterPins(Filter* filter);
void DisconnectAllFilters(Graph& graph);
void RemoveDownstream(Graph& graph, Pin* pin, bool fromOutput);
void RemoveDirectDownstream(TVG& engine, Filter* filter);
// Removes every filter; stops at the first one that cannot be removed.
bool RemoveAllFilters(Graph& graph);

}  // namespace endo::capture
