#pragma once
// The sound side of the component's graphs: the audio source of a graph
// (the bound audio device, or the audio output of a DV splitter), the
// audio renderer of a preview, the audio path of a capture (tee, extra
// filters, compressor, grabbers) up to the AVI mux, and the mux's AVI
// settings.
#include <QString>

#include "platform/video/media_graph.h"

class TVG;
class TVideoCap;

namespace endo::capture {

// Preview: with AudioRendering, the sound of dvAudio (a DV splitter's audio
// output; null when the graph has none) or else of the bound audio device
// goes through the extra filters of locations 3 and 4 to an audio
// renderer, or to a null renderer when no renderer takes it. Never fails
// the preview.
void BuildPreviewAudio(TVideoCap& cap, endo::video::graph::Pin* dvAudio);

// Capture: chooses the audio source (dvAudio for a DV device using its own
// sound, else the bound audio device) and the mux's master stream, and
// builds the rendered and the captured audio paths. False (reported) when
// a step fails, which fails the capture build.
bool BuildCaptureAudio(TVideoCap& cap, endo::video::graph::Pin* dvAudio);

// Connects the captured audio path to the mux (nothing without one).
bool AttachAudioToMux(TVideoCap& cap, endo::video::graph::Filter* mux);

// The mux's AVI settings: AVI 1.0 compatibility index unless
// AVIFormatOpenDML, the master stream chosen by BuildCaptureAudio, no
// interleaving. False after the failing step's Error (codes 39, 45, 44, 43).
bool ApplyAviMuxSettings(TVideoCap& cap, endo::video::graph::Filter* mux);

// The selected audio compressor's name (index 0, reported with code 35,
// for one outside the list); empty when the list is.
QString AudioCompressorName(TVG& engine);

// What a cleared graph leaves of the audio path; after a recording with
// sound, keeps and logs how often and how long the sound system lost some
// of it.
void ForgetAudioGraph(TVG& engine);

}  // namespace endo::capture
