#pragma once
// The graphs of the capture component after its base part (the device
// source): the preview graph, the capture graph with its AVI file, and
// their life: the capture file's name and checks, writing held until the
// application lets it start, stopping a capture and finishing its file,
// and what a cleared graph leaves behind.
#include <QString>

#include "platform/video/media_graph.h"

class TVG;
class TVideoCap;

namespace endo::capture {

// Plugs the builders, the teardown, the window layout and the frame timer
// into the control's engine.
void InstallCaptureGraph(TVideoCap& cap);

// StoragePath + AutoFilePrefix + a six-digit sequence number (or a time
// stamp "yymmdd_hhmmss_zzz") + "." + ext. A sequence number taken is
// returned with its slot in the sequence table (else slot -1).
QString MakeAutoFileName(TVideoCap& cap, const QString& ext, int& slot, int& number);

// Hands OnDrawOverFrame to the frame path (while no frame flows).
void WireDrawHook(TVideoCap& cap);
// The builders (the graph is cleared and its base built by them).
bool BuildPreviewGraph(TVideoCap& cap);
bool BuildCaptureGraph(TVideoCap& cap);
// Lets a held capture write: its file is created now.
bool StartWriting(TVideoCap& cap);
// Command 26.
void StopCaptureCommand(TVideoCap& cap);
// The 100 ms tick of a TV auto-tuning scan (its timer's "Tag" property 1
// asks it to stop; nothing in the component starts a scan).
void TuningScanTick(TVideoCap& cap);
// What clearing does to the capture of the graph (called before its stages go).
void TearDownCapture(TVideoCap& cap);

// The free-running frame path: connects a grabber tap fed by the engine's frame tap on pin.
bool InsertFrameTap(TVG& engine, endo::video::graph::Pin*& pin);

}  // namespace endo::capture
