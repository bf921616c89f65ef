#pragma once
// Filters the application adds to the component's graphs at six places
// (0 video source, 1 video preview, 2 video capture, 3 audio source,
// 4 audio render, 5 audio capture), ten slots each. A graph build puts the
// enabled ones of a place, in slot order, after the pin it has reached
// there; one that cannot be made, added or connected is reported and
// left out, and the graph is built without it.
#include <QString>
#include <array>

#include "platform/video/media_graph.h"

class TVG;

namespace endo::capture {

inline constexpr int kExtraFilterLocations = 6;
inline constexpr int kExtraFilterSlots = 10;

struct TExtraFilterSlot {
  endo::video::graph::Guid Clsid;
  QString Name;
  bool Enabled = false;
  bool RestoreState = false;
  // The filter of the current graph (null when not inserted).
  endo::video::graph::Filter* Filter = nullptr;
};

using TExtraFilterTable = std::array<std::array<TExtraFilterSlot, kExtraFilterSlots>, kExtraFilterLocations>;

// Every slot empty.
void ResetExtraFilters(TExtraFilterTable& table);
// Inserts the location's filters after pin (nothing when pin is null); pin
// moves on to the last one inserted. Fires OnThirdPartyFilterConnected for
// each.
void InsertExtraFilters(TVG& engine, int location, endo::video::graph::Pin*& pin);
// Forgets the filters of a cleared graph (the graph freed them).
void ForgetExtraFilters(TExtraFilterTable& table);

}  // namespace endo::capture
