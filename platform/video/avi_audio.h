#pragma once
// The sound of an AVI recording: PCM as it arrives, or compressed with one
// of FFmpeg's audio encoders an AVI file can carry. The writer (avi_file.h)
// owns one of these per file; the packets go to its muxer.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/video/video_types.h"

struct AVFormatContext;
struct AVPacket;

namespace endo::video {

// The PCM that reaches the writer, and what it becomes in the file.
struct AviAudioOptions {
  std::string compressor;  // an audio compressor name; empty: the PCM is stored as it is
  int sampleRate = 0;      // 0: the file has no audio stream
  int channels = 0;
  int bitsPerSample = 0;  // 8 (unsigned), 16, 24 or 32 (signed little-endian)
};

// Names of FFmpeg's audio encoders an AVI file can carry, sorted.
std::vector<std::string> AviAudioCompressorNames();
// Whether the compressor takes PCM of the options' layout (its encoder is
// opened on it); the reason when it does not. An empty compressor takes
// any PCM layout the options can describe.
bool AviAudioCompressorTakes(const AviAudioOptions& options, std::string& why);

// The sound of an AVI file as interleaved PCM: stored PCM as it is (8, 16,
// 24 or 32 bits), compressed sound decoded to 16 bits.
class AviAudioReader {
 public:
  // VideoError FileError when the file cannot be read as AVI; a file
  // without sound (or with sound no decoder takes) reads as none.
  explicit AviAudioReader(const std::string& fileName);
  ~AviAudioReader();
  AviAudioReader(const AviAudioReader&) = delete;
  AviAudioReader& operator=(const AviAudioReader&) = delete;

  bool HasAudio() const;
  // The PCM Read gives (compressor empty), for a writer to take it.
  AviAudioOptions Layout() const;
  // The encoder of the stored sound when it is compressed (empty for PCM
  // or a sound no encoder of the list writes again).
  std::string Compressor() const;
  // The next piece of whole sample frames; false at the end of the sound.
  // Damaged packets are left out.
  bool Read(std::vector<uint8_t>& pcm);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// The sound as the file's clock: when the frames of a finished file last
// longer or shorter than its sound by more than a frame (frames the device
// dropped), the video stream's rate in the headers (avih, strh) is set so
// that they last as long as the sound. fd is the open file, fileEnd its
// data's end. False when the headers are not found or cannot be written.
bool MatchVideoToSound(int fd, int64_t fileEnd, int64_t frames, int64_t samples, int sampleRate);

class AviAudioStream {
 public:
  // Adds the stream to the format context (before its header). VideoError
  // FileError for a compressor or layout that cannot be written.
  AviAudioStream(AVFormatContext* format, const AviAudioOptions& options);
  ~AviAudioStream();
  AviAudioStream(const AviAudioStream&) = delete;
  AviAudioStream& operator=(const AviAudioStream&) = delete;

  // A packet for the muxer (stream index and time stamps in the stream's
  // time base set); returns a negative FFmpeg error to stop.
  using PacketSink = std::function<int(AVPacket*)>;
  // Turns interleaved PCM into packets. Bytes short of a whole sample frame
  // wait for the next call. VideoError FileError on an encoder or muxer
  // failure (the muxer's error text).
  void Add(const uint8_t* pcm, size_t bytes, const PacketSink& sink);
  // Encodes what waits (padded to a whole frame where the encoder needs it)
  // and drains the encoder.
  void Flush(const PacketSink& sink);
  // Sample frames taken so far.
  int64_t Samples() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace endo::video
