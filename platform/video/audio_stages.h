#pragma once
// The graph's audio stages.
//
// Audio source: an open audio device; its output "Capture" (capture
// category) offers the device's current wave format and carries its sample
// blocks, on the device's thread, in real time.
//
// Audio compressor: names the compressor of the recording's sound, one of
// AviAudioCompressorNames(); PCM passes through it unchanged and the AVI
// mux after it encodes (as the video encoder stage does for frames).
//
// Audio renderer: plays PCM (8, 16 or 32 bits) on the default sound output
// through Qt Multimedia. Without a sound output it takes the samples and
// drops them, as a renderer without a device does: the source's clock
// paces the stream, so the graph runs in real time either way. Samples
// that meet a full playback buffer (half a second) are dropped, the
// stream's time never waits for the sound card.
//
// AVI mux settings: the mux's AVI configuration (file_stages.h) with the
// checks of its setters.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/video/audio_device.h"
#include "platform/video/file_stages.h"
#include "platform/video/media_graph.h"

namespace endo::video::graph {

namespace clsid {
extern const Guid AudioSource;
extern const Guid AudioCompressor;
}  // namespace clsid

// The type of audio in a wave format.
MediaType AudioMediaType(const WaveFormat& format);
bool IsPcmAudio(const MediaType& type);

// The stage of an audio class identifier (compressor, renderer); null for any other.
std::unique_ptr<Filter> CreateAudioStage(const Guid& clsid);
// The audio source over an open device (shared with the controls that
// change its inputs and levels while it streams).
std::unique_ptr<Filter> CreateAudioSource(std::shared_ptr<AudioDevice> device);

// False for a name outside the audio compressor list or another filter.
bool SetAudioEncoderCompressor(Filter* compressor, const std::string& name);
// The compressor an audio compressor stage names; empty for any other filter (PCM).
std::string AudioEncoderCompressor(Filter* filter);

// Bytes an audio renderer took since it last started; -1 for another filter.
int64_t AudioRendererBytes(Filter* renderer);
// Whether the renderer plays on a sound output (false: it drops the samples).
bool AudioRendererHasOutput(Filter* renderer);

// The steps of setting up a mux's AVI configuration, for tests that make one fail.
enum class AviConfigStep { None, Query, CompatibilityIndex, MasterStream, Interleaving };
void SetAviConfigFaultForTests(AviConfigStep step);

// The mux's configuration (null for another filter, or when a test made the query fail).
AviMuxConfig* QueryAviConfig(Filter* mux);
bool SetOutputCompatibilityIndex(Filter* mux, bool compatibilityIndex);
// -1 (none) or the index of a connected input of the mux.
bool SetMasterStream(Filter* mux, int stream);
// 0 none, 1 capture, 2 full, 3 none buffered.
bool SetInterleavingMode(Filter* mux, int mode);

}  // namespace endo::video::graph
