#pragma once
// The graph's DV stages, for a DV camcorder's interleaved frames
// (pixfmt::DVSD, dv_format.h).
//
// DV splitter: takes each interleaved frame apart. Its video output
// ("vids") passes the frame on as a DV video packet; it can discard
// alternate frames, halving the rate (the output's frame time is then
// doubled). Its audio output ("auds") delivers the frame's first channel
// pair as 16-bit PCM (kPcm16). A frame without a readable DV header goes
// nowhere and is counted as damaged; one without readable sound still
// gives its picture.
//
// DV decoder: decodes DV video packets (FFmpeg's DV decoder) into
// bottom-up blue-green-red rows at one of four display resolutions: full
// (1000, 720 wide), half (1001), quarter (1002) or DC (1003, 88 wide: the
// eighth-size picture without its outermost columns). A packet that does
// not decode is dropped and counted.
//
// One streaming thread feeds each stage; settings are made while the graph
// is stopped.
#include <cstdint>
#include <memory>

#include "platform/video/audio_device.h"
#include "platform/video/media_graph.h"

namespace endo::video::graph {

namespace clsid {
extern const Guid DVSplitter;
extern const Guid DVDecoder;
}  // namespace clsid

// The audio the splitter's "auds" output carries: major type Audio, this
// pixel format (interleaved little-endian 16-bit samples), width = samples
// a second, height = channels, frameTime = the video frame time. Each
// sample of the stream carries its own rate in its type.
inline constexpr uint32_t kPcm16 = FourCC('s', '1', '6', 'l');
// The wave format of an audio type of the splitter; false for other types.
bool WaveFormatOfAudioType(const MediaType& type, WaveFormat& format);

// The stage of a DV class identifier; null for any other.
std::unique_ptr<Filter> CreateDVStage(const Guid& clsid);

// False for another filter.
bool SetDVSplitterDiscardsAlternateFrames(Filter* splitter, bool discard);
struct DVSplitterCounters {
  int64_t frames = 0;   // interleaved frames taken apart
  int64_t video = 0;    // video packets delivered (or due while unconnected)
  int64_t audio = 0;    // audio blocks delivered (or due while unconnected)
  int64_t damaged = 0;  // inputs that were no DV frame of the connected system
};
DVSplitterCounters DVSplitterCountersOf(Filter* splitter);

// Display resolutions of the decoder.
inline constexpr int kDVResolutionFull = 1000;
inline constexpr int kDVResolutionHalf = 1001;
inline constexpr int kDVResolutionQuarter = 1002;
inline constexpr int kDVResolutionDC = 1003;
// False for another filter or a value outside 1000..1003.
bool SetDVDecoderResolution(Filter* decoder, int resolution);
int DVDecoderResolution(Filter* decoder);  // 0 for another filter
// The picture size the decoder gives for a frame of width x height; false
// for a resolution outside 1000..1003.
bool DVDecodedSize(int resolution, int width, int height, int& outWidth, int& outHeight);
// Packets that did not decode (-1 for another filter).
int64_t DVDecoderFailures(Filter* decoder);

}  // namespace endo::video::graph
