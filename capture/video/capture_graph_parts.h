#pragma once
// Steps the capture builders share (capture_graph.cpp), for the builders
// kept in files of their own (the DV native capture graph).
#include <QString>

#include "platform/video/media_graph.h"

class TVG;
class TVideoCap;

namespace endo::capture::graph_parts {

using endo::video::graph::Pin;

// A two-output smart tee on pin; its capture and preview outputs.
bool InsertSmartTee(TVG& e, const QString& name, Pin* pin, Pin*& captureOut, Pin*& previewOut);
// The renderer chain on a video pin.
bool InsertRendererChain(TVideoCap& cap, Pin*& pin);
// Runs the graph, logging the tag; the run state follows.
bool RunGraph(TVG& e, const QString& tag);
// The run-time wiring every built graph gets.
void WireRunningGraph(TVideoCap& cap);
// The mux and file writer after the engine's capture path, writing WriteTarget.
bool AttachMux(TVideoCap& cap);
// Logs and reports a failed capture build; false.
bool FailCapture(TVG& e);

}  // namespace endo::capture::graph_parts
