#pragma once
// AVI files written packet by packet, from streams that are already
// encoded: a DV camcorder's frames as they come, or the streams of another
// file copied without decoding. Space to finish the file is kept allocated
// ahead of the data, as for AviWriter: a packet that would eat into it is
// refused ("disk full") and the file is finished with the packets before.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/video/video_types.h"

struct AVCodecParameters;
struct AVPacket;

namespace endo::video {

struct AviPacketStream {
  // The codec parameters to copy (a stream of another file); when null, a
  // video stream of the codec named below (an FFmpeg codec name, "dvvideo").
  const AVCodecParameters* parameters = nullptr;
  std::string codec;
  int width = 0;
  int height = 0;
  // The time base of the timestamps given (1 / frames per second for video).
  Fraction timeBase{1, 25};
};

class AviPacketWriter {
 public:
  // Creates the file with the streams in order. VideoError FileError: an
  // unknown codec, a stream AVI cannot carry, or the file cannot be made.
  // keepFileSize: writes into an existing (preallocated) file as AviWriter does.
  AviPacketWriter(const std::string& fileName, const std::vector<AviPacketStream>& streams, bool keepFileSize = false);
  // Finishes the file when Finish was not called (errors then go unreported).
  ~AviPacketWriter();
  AviPacketWriter(const AviPacketWriter&) = delete;
  AviPacketWriter& operator=(const AviPacketWriter&) = delete;

  // Writes a packet of stream packet->stream_index, its timestamps in that
  // stream's time base (the packet's timestamps are changed). VideoError
  // FileError on a write failure or a full disk; the file is then finished
  // as far as it goes, and later calls raise the failure again.
  void Write(AVPacket* packet);
  // One key-frame packet of stream 0 at position (frame times from the
  // first; -1 or a place not after the previous packet's: the next one),
  // the frame times skipped holding the packet before, as AviWriter does.
  void WriteVideoPacket(const uint8_t* data, size_t size, int64_t position = -1);
  // Writes index and trailer and closes the file; FileError when that fails.
  void Finish();
  int64_t PacketsWritten() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// Copies the video and audio streams of an AVI file into a new AVI file
// packet by packet, without decoding: the packets, codecs and frame rates
// stay as they are (other streams are left out). VideoError FileError: the
// source cannot be read (missing, not AVI, no video stream, no frames) or
// the destination cannot be written; the destination is then incomplete.
void RemuxAviFile(const std::string& source, const std::string& dest);

}  // namespace endo::video
