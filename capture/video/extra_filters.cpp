/*
 * Chains the application's enabled filters into a graph while it is being built, one table row per
 * place. InsertExtraFilters creates, adds and connects each slot's filter, then moves the caller's
 * pin on to that filter's output, so the next slot or the rest of the build continues from there.
 * The slots hold plain pointers to filters the graph owns, so ForgetExtraFilters has to follow
 * when the graph is cleared.
 */
#include "capture/video/extra_filters.h"

#include "capture/video/cap_settings.h"
#include "capture/video/graph_helpers.h"
#include "capture/video/video_cap.h"
#include "capture/video/video_engine.h"
#include "capture/video/video_log.h"

namespace endo::capture {

namespace g = endo::video::graph;

void ResetExtraFilters(TExtraFilterTable& table) {
  for (auto& location : table) location.fill(TExtraFilterSlot{});
}

void ForgetExtraFilters(TExtraFilterTable& table) {
  for (auto& location : table) {
    for (auto& slot : location) slot.Filter = nullptr;
  }
}

void InsertExtraFilters(TVG& e, int location, g::Pin*& pin) {
  if (pin == nullptr || location < 0 || location >= kExtraFilterLocations || !e.ExtraFilters) return;
  auto& place = (*e.ExtraFilters)[static_cast<size_t>(location)];
  for (int index = 0; index < kExtraFilterSlots; ++index) {
    TExtraFilterSlot& slot = place[static_cast<size_t>(index)];
    if (!slot.Enabled || slot.Clsid.IsNull()) continue;
    slot.Filter = nullptr;
    std::unique_ptr<g::Filter> made = g::CreateFilter(slot.Clsid);
    if (!made) {
      ReportError(e, false, kWarning, 11,
                  "cannot instantiate " + slot.Name + ", check its CLSID and/or register it using regsvr32");
      continue;
    }
    // Kept before the move below hands ownership to the graph; the later steps need the raw
    // pointer.
    g::Filter* filter = made.get();
    if (!e.MediaGraph->AddFilter(std::move(made), MakeUniqueFilterName(slot.Name).toStdString())) {
      ReportError(e, false, kError, 65, "cannot add " + slot.Name);
      continue;
    }
    g::Pin* input = nullptr;
    g::Pin* output = nullptr;
    bool ok = FindPin(filter, g::PINDIR_INPUT, g::Guid{}, g::Guid{}, true, 0, input);
    ReportError(e, ok, kError, 38, "cannot find input pin: " + slot.Name);
    if (ok) {
      ok = FindPin(filter, g::PINDIR_OUTPUT, g::Guid{}, g::Guid{}, true, 0, output);
      ReportError(e, ok, kError, 38, "cannot find output pin: " + slot.Name);
    }
    if (ok) {
      ok = ConnectPins(e, pin, input);
      ReportError(e, ok, kWarning, 9, "cannot connect third-party filter " + slot.Name);
    }
    if (!ok) {
      // Pin has not moved yet, so the next slot starts from the same output as this one did.
      e.MediaGraph->RemoveFilter(filter);
      continue;
    }
    ReportError(e, false, kInformational, 33,
                "filter inserted on " + ThirdPartyLocationName(location) + ":" + slot.Name);
    pin = output;
    slot.Filter = filter;
    if (e.Owner && e.Owner->OnThirdPartyFilterConnected) {
      e.Owner->OnThirdPartyFilterConnected(e.Owner, location, index, filter);
    }
    // Loaded last, after the event handler has run, so saved state can replace what the handler
    // set on the filter.
    if (slot.RestoreState) LoadFilterState(filter, ThirdPartyFilterKey(QString::fromStdString(slot.Clsid.ToText())));
  }
}

}  // namespace endo::capture
