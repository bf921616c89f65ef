#pragma once
// The DV parts of the capture component's graphs: a DV camcorder's
// interleaved frames taken apart by a "DV Splitter" and decoded by a
// "DV Codec" at the resolution the selected size names, the splitter's
// sound as the graph's audio source, the DV native capture graph (the
// interleaved stream written to the AVI file as it comes), and the DV
// steps of device discovery.
#include "platform/video/media_graph.h"

class TVG;
class TVideoCap;

namespace endo::capture {

// Discovery of a DV device: "_IsDVPal" from the device's frame time, and a
// "DV Splitter" tried on the capture pin; true when it offers an
// unconnected video output.
bool DiscoverDVSplitter(TVG& engine);

// "DV Splitter" on pin and "DV Codec" on its video output (decoding at the
// resolution of the selected size entry); pin becomes the codec's output.
// With reduceFrameRate the splitter is set up for DVReduceFrameRate.
// Then the DV format is applied. The splitter's audio output is kept for
// the graph (DVAudioSourcePin).
bool InsertDVDecoding(TVG& engine, endo::video::graph::Pin*& pin, bool reduceFrameRate);

// The graph's audio source from the DV splitter: its "auds" output when the
// DV sound is used (DVUseExternalAudio False and, previewing, audio
// rendered, or, capturing, audio rendered or captured) and not yet
// connected; null otherwise.
endo::video::graph::Pin* DVAudioSourcePin(TVG& engine);

// The DV native capture graph (a DV device with DVNativeInterleavedToAVI),
// after the capture file's checks: a "Smart Tee" whose preview output is
// split, decoded and rendered and whose capture output (the interleaved DV
// stream) goes to the AVI mux.
bool BuildDVNativeCaptureGraph(TVideoCap& cap);

}  // namespace endo::capture
