#pragma once
// AVI files through FFmpeg: writing frames of bottom-up blue-green-red rows
// with any video encoder FFmpeg offers for AVI, and reading with frame
// count, rate and scale and frame-exact seeking. Recording, playback,
// recompression and single-frame reading all stand on these two classes.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/video/avi_audio.h"
#include "platform/video/video_types.h"

struct AVPacket;

namespace endo::video {

// True when a packet read from a file of fileSize bytes holds all its data:
// a recording cut short (killed, a power cut) can end inside its last chunk,
// and the demuxer then gives what there is. Such a packet is no frame.
bool WholePacket(const AVPacket* packet, int64_t fileSize);

// Names of FFmpeg's video encoders an AVI file can carry ("mjpeg",
// "rawvideo", ...): the compressor list, sorted.
std::vector<std::string> AviCompressorNames();

struct AviWriterOptions {
  std::string compressor = "mjpeg";
  int width = 0;
  int height = 0;
  Fraction rate{25, 1};  // frames per second
  int quality = 3;       // 1 (best) .. 31 for encoders with a quantiser scale; 0 = bit rate
  int64_t bitRate = 0;   // bits per second when quality is 0 (0: a size-based default)
  // Writes into an existing (preallocated) file: the file keeps its size and
  // its allocated space, but is emptied first, so that past the recording
  // (finished, or cut short by a crash) it holds only zeros and no older
  // recording's data reads on.
  bool keepFileSize = false;
  // The sound recorded beside the frames (no audio stream when its rate is 0).
  AviAudioOptions audio{};
  // Packets are held back to interleave the streams by time; false writes
  // each as it comes.
  bool interleave = true;
  // The sound is the master stream: a file whose frames do not last as
  // long as its sound gets the frame rate that makes them (MatchVideoToSound).
  bool audioMaster = false;
};

// Makes the writers created afterwards see a disk of this many bytes (the
// file's own size; -1 restores the real disk), for tests of a full disk.
void SetAviDiskLimitForTests(int64_t bytes);

class AviWriter {
 public:
  // Creates the file. VideoError FileError: unknown compressor, bad size or
  // rate, or the file cannot be created.
  AviWriter(const std::string& fileName, const AviWriterOptions& options);
  // Finishes the file when Finish was not called (errors then go unreported).
  ~AviWriter();
  AviWriter(const AviWriter&) = delete;
  AviWriter& operator=(const AviWriter&) = delete;

  // Adds one frame: options' size, rows bottom-up (block starts with the
  // bottom row), stride bytes apart. position: the frame's place in frame
  // times from the first frame (-1: right after the previous one); the
  // frame times skipped before it hold the previous frame (AVI's empty
  // chunks, which players show as the frame before them), so the stream
  // lasts as long as the frames' times say. A place not after the previous
  // frame's is taken as the next one. Space to finish the file is kept
  // allocated ahead of the data: a frame that would eat into it is refused
  // ("disk full") and the file finished with the frames before it. On any
  // write error the file is finished as far as it goes and VideoError
  // FileError is raised; later calls raise it again.
  void WriteFrame(const uint8_t* block, int stride, int64_t position = -1);
  // Adds PCM of options.audio to the audio stream; may be called from
  // another thread than WriteFrame (not concurrently with Finish). Refused
  // like a frame when the disk is full.
  void WriteAudio(const uint8_t* pcm, size_t bytes);
  // Makes the video stream last length frame times at least, the frame
  // times after the last frame holding it (frames lost at the end of a
  // recording, whose time the sound covers): at Finish the last frame is
  // compressed once more at the last of them. Not counted in FramesWritten.
  void HoldLastFrameTo(int64_t length);
  // Flushes the encoder, writes index and trailer and closes the file.
  // VideoError FileError when any of it could not be written.
  void Finish();
  int64_t FramesWritten() const;
  const std::string& FileName() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

class AviReader {
 public:
  // VideoError FileError: missing file, not an AVI file, no video stream,
  // no frames, or counts and sizes that do not hold. A file without an index
  // (a recording cut short) is read through once to find its frames.
  // anyMedia: any container FFmpeg reads (MPEG, ASF, WMV, sound files);
  // a file of sound alone gives black frames at 24 a second for its length.
  explicit AviReader(const std::string& fileName, bool anyMedia = false);
  ~AviReader();
  AviReader(const AviReader&) = delete;
  AviReader& operator=(const AviReader&) = delete;

  // Frames whose data lies inside the file, in display order.
  int64_t FrameCount() const;
  // False for a file of sound alone.
  bool HasVideo() const;
  // True when an AVI file had no index and its frames were found by reading
  // it through.
  bool ScannedWithoutIndex() const;
  // Frames per second = Rate / Scale (the stream header's fields).
  int Rate() const;
  int Scale() const;
  int Width() const;
  int Height() const;
  std::string CompressorName() const;
  // Bits a pixel of the frames as the file stores them uncompressed (1, 4,
  // 8, 16, 24 or 32, from the format chunk); 24 for frames a decoder expands.
  // ReadFrame delivers 24-bit rows whatever this says.
  int BitCount() const;

  // Decodes frame Index (0-based, display order) into bottom-up rows (block
  // starts with the bottom row): reading on from the frame before, or
  // decoding from the key frame before Index until Index comes out. VideoError BadArgument for an index outside the
  // frames, FileError when the frame cannot be decoded; the block is then untouched or partly written.
  void ReadFrame(int64_t index, uint8_t* block, int stride);
  // ReadFrame in two steps: decoding (which may fail, as ReadFrame does)
  // and converting the decoded frame into blue-green-red rows, row(y) being
  // where picture row y (top row 0) goes, which does not fail once a frame
  // is decoded (BadArgument before any).
  void DecodeFrame(int64_t index);
  void ConvertFrame(const std::function<uint8_t*(int)>& row);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace endo::video
