#include "platform/video/avi_file.h"

#include "platform/video/avi_sink.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/video/frame_convert.h"

namespace endo::video {
namespace {

using namespace avi_sink;

constexpr int kMaxDimension = 16384;  // larger frames are treated as damage
constexpr int kPaddedRows = 2;        // rows of a written frame copied before conversion

std::string AvText(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

// FFmpeg's own console chatter (deprecated-format notes and the like) is
// not for the user; failures reach the caller as errors.
void QuietLibraries() {
  static const bool once = [] {
    av_log_set_level(AV_LOG_QUIET);
    return true;
  }();
  (void)once;
}

[[noreturn]] void FileFail(const std::string& message) { throw VideoError(VideoErrorCode::FileError, message); }

struct CodecContextDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsDeleter {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using SwsPtr = std::unique_ptr<SwsContext, SwsDeleter>;

// Bytes a test lets the next writers put on their disk (-1: the real disk).
std::atomic<int64_t> diskLimitForTests{-1};

FramePtr NewFrame() {
  FramePtr f(av_frame_alloc());
  if (!f) throw VideoError(VideoErrorCode::FileError, "Out of memory");
  return f;
}
PacketPtr NewPacket() {
  PacketPtr p(av_packet_alloc());
  if (!p) throw VideoError(VideoErrorCode::FileError, "Out of memory");
  return p;
}

}  // namespace

void SetAviDiskLimitForTests(int64_t bytes) { diskLimitForTests.store(bytes); }
int64_t avi_sink::DiskLimitForTests() { return diskLimitForTests.load(); }

std::vector<std::string> AviCompressorNames() {
  const AVOutputFormat* avi = av_guess_format("avi", nullptr, nullptr);
  std::set<std::string> names;
  void* it = nullptr;
  while (const AVCodec* c = av_codec_iterate(&it)) {
    if (!av_codec_is_encoder(c) || c->type != AVMEDIA_TYPE_VIDEO) continue;
    if (c->capabilities & AV_CODEC_CAP_EXPERIMENTAL) continue;
    if (avi && avformat_query_codec(avi, c->id, FF_COMPLIANCE_NORMAL) == 1) names.insert(c->name);
  }
  return {names.begin(), names.end()};
}

// ---------------------------------------------------------------- writer

struct AviWriter::State {
  std::string fileName;
  AviWriterOptions options;
  AVFormatContext* format = nullptr;
  AVStream* stream = nullptr;
  CodecContext codec;
  FramePtr frame;
  FramePtr bgr;  // the caller's top rows, padded
  PacketPtr packet;
  SwsPtr sws;
  AVPixelFormat pixelFormat = AV_PIX_FMT_NONE;
  int64_t frames = 0;
  int64_t length = 0;  // frame times the video stream spans (frames and the held ones between them)
  int64_t holdTo = 0;  // the length the stream is held to at the end
  bool finished = false;
  std::string failure;  // first write error; repeated by later calls
  FileSink sink;
  int64_t largestPacket = 0;
  std::unique_ptr<AviAudioStream> audio;
  int64_t audioPackets = 0;  // each takes index room like a frame
  // The muxer, the sink and the finishing are shared by the frame and the
  // sound writers.
  std::mutex muxMutex;

  // Hands a packet to the muxer (a frame's packet counts for the room kept
  // ahead); a negative FFmpeg error when it failed.
  int Mux(AVPacket* p, bool frame = false) {
    std::lock_guard lock(muxMutex);
    if (finished) return AVERROR(EINVAL);
    if (frame) {
      largestPacket = std::max<int64_t>(largestPacket, p->size);
    } else {
      ++audioPackets;
    }
    const int r = options.interleave ? av_interleaved_write_frame(format, p) : av_write_frame(format, p);
    if (r < 0) return r;
    return format->pb && format->pb->error < 0 ? format->pb->error : 0;
  }

  ~State() {
    if (format) {
      FreeIo();
      avformat_free_context(format);
    }
    sink.Close();
  }

  void FreeIo() {
    if (!format->pb) return;
    av_freep(&format->pb->buffer);
    avio_context_free(&format->pb);
  }

  // Room for the next frame and for finishing after it; false when the disk
  // cannot give it (the frame is then refused and the file finished).
  // A frame at position takes index entries for the frame times held before it.
  bool RoomForFrame(int64_t position = -1) {
    const int64_t frameBytes =
        std::max<int64_t>(largestPacket, static_cast<int64_t>(options.width) * options.height * 3 + 64);
    const int64_t entries = std::max(position, length) + audioPackets + 2;
    const int64_t finish = kFinishReserveFixed + entries * kIndexBytesPerFrame;
    return sink.Allocate(sink.end + kIoBufferSize + 2 * frameBytes + finish);
  }

  // Reports a write failure: the file is completed as far as possible first.
  [[noreturn]] void WriteFailed(const std::string& why) {
    std::string message;
    {
      std::lock_guard lock(muxMutex);
      if (failure.empty()) failure = "Cannot write " + fileName + ": " + why;
      message = failure;
    }
    Close(false);
    FileFail(message);
  }

  // Sends one frame (nullptr flushes) and writes every packet it yields.
  void Encode(AVFrame* f) {
    if (int r = avcodec_send_frame(codec.get(), f); r < 0) WriteFailed(AvText(r));
    for (;;) {
      int r = avcodec_receive_packet(codec.get(), packet.get());
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
      if (r < 0) WriteFailed(AvText(r));
      av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      r = Mux(packet.get(), true);
      if (r < 0) WriteFailed(AvText(r));
    }
  }

  // The frame times up to holdTo hold the last frame: it goes to the
  // compressor once more at the last of them (still in `frame`), the muxer
  // filling those before it with empty chunks as between frames. A frame of
  // its own at the end makes every player keep the picture until the sound
  // ends. It is no frame written.
  void HoldToTheEnd() {
    int64_t at = 0;
    {
      std::lock_guard lock(muxMutex);
      // Without the room for it the stream ends with its last frame, as
      // without the hold.
      if (frames == 0 || holdTo <= length || !failure.empty() || !RoomForFrame(holdTo - 1)) return;
      at = holdTo - 1;
    }
    AVFrame* f = frame.get();
    f->pts = at;
    Encode(f);
    std::lock_guard lock(muxMutex);
    length = at + 1;
  }

  // The caller's bottom-up BGR rows into the compressor's layout by libswscale.
  void Scale(const uint8_t* block, int stride);

  // A frame or a piece of sound is refused (raises) on a failed or finished
  // file, and while the room to finish the file is still there.
  void RefuseWithoutRoom(int64_t position = -1) {
    bool room = false;
    {
      std::lock_guard lock(muxMutex);
      if (!failure.empty()) FileFail(failure);
      if (finished) FileFail("The file " + fileName + " is already finished");
      room = RoomForFrame(position);
    }
    if (!room) WriteFailed(AvText(AVERROR(ENOSPC)));
  }

  // Writes the trailer (index) and closes; with report, failures raise.
  void Close(bool report) {
    std::unique_lock lock(muxMutex);
    if (finished) return;
    finished = true;
    int r = av_write_trailer(format);
    if (format->pb) avio_flush(format->pb);
    int ioError = format->pb ? format->pb->error : 0;
    FreeIo();
    if (r >= 0 && ioError >= 0 && options.audioMaster && audio) {
      MatchVideoToSound(sink.fd, sink.end, length, audio->Samples(), options.audio.sampleRate);
    }
    const bool closed = sink.Close();
    const int closeResult = closed ? 0 : AVERROR(errno);
    lock.unlock();
    if (!report) return;
    if (r < 0) FileFail("Cannot write " + fileName + ": " + AvText(r));
    if (ioError < 0) FileFail("Cannot write " + fileName + ": " + AvText(ioError));
    if (closeResult < 0) FileFail("Cannot write " + fileName + ": " + AvText(closeResult));
  }
};

AviWriter::AviWriter(const std::string& fileName, const AviWriterOptions& o) : s_(std::make_unique<State>()) {
  QuietLibraries();
  s_->fileName = fileName;
  s_->options = o;
  if (o.width <= 0 || o.height <= 0 || o.width > kMaxDimension || o.height > kMaxDimension)
    FileFail("Frame size " + std::to_string(o.width) + "x" + std::to_string(o.height) + " cannot be recorded");
  if (o.rate.numerator <= 0 || o.rate.denominator <= 0) FileFail("Frame rate must be above 0");
  const AVCodec* encoder = avcodec_find_encoder_by_name(o.compressor.c_str());
  std::vector<std::string> names = AviCompressorNames();
  if (!encoder || std::find(names.begin(), names.end(), o.compressor) == names.end())
    FileFail("Unknown compressor \"" + o.compressor + "\"");

  if (int r = avformat_alloc_output_context2(&s_->format, nullptr, "avi", fileName.c_str()); r < 0)
    FileFail("Cannot create " + fileName + ": " + AvText(r));
  s_->stream = avformat_new_stream(s_->format, nullptr);
  s_->codec.reset(avcodec_alloc_context3(encoder));
  s_->frame = NewFrame();
  s_->packet = NewPacket();
  if (!s_->stream || !s_->codec) FileFail("Out of memory");

  AVCodecContext* c = s_->codec.get();
  s_->pixelFormat = AV_PIX_FMT_NONE;
  if (encoder->pix_fmts) {
    s_->pixelFormat = encoder->pix_fmts[0];
    for (const AVPixelFormat* p = encoder->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
      if (*p == AV_PIX_FMT_BGR24) s_->pixelFormat = AV_PIX_FMT_BGR24;  // raw frames stay exact
  } else {
    s_->pixelFormat = AV_PIX_FMT_BGR24;  // an encoder taking any layout (raw frames)
  }
  c->pix_fmt = s_->pixelFormat;
  c->width = o.width;
  c->height = o.height;
  c->time_base = {o.rate.denominator, o.rate.numerator};
  c->framerate = {o.rate.numerator, o.rate.denominator};
  c->gop_size = 12;
  if (s_->pixelFormat == AV_PIX_FMT_YUVJ420P || s_->pixelFormat == AV_PIX_FMT_YUVJ422P)
    c->color_range = AVCOL_RANGE_JPEG;
  if (o.quality > 0) {
    c->flags |= AV_CODEC_FLAG_QSCALE;
    c->global_quality = FF_QP2LAMBDA * std::clamp(o.quality, 1, 31);
  } else {
    c->bit_rate = o.bitRate > 0 ? o.bitRate : static_cast<int64_t>(o.width) * o.height * 4;
  }
  if (s_->format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (int r = avcodec_open2(c, encoder, nullptr); r < 0)
    FileFail("Cannot start compressor " + o.compressor + ": " + AvText(r));
  if (int r = avcodec_parameters_from_context(s_->stream->codecpar, c); r < 0) FileFail(AvText(r));
  s_->stream->time_base = c->time_base;
  s_->stream->avg_frame_rate = c->framerate;
  if (o.audio.sampleRate > 0) s_->audio = std::make_unique<AviAudioStream>(s_->format, o.audio);

  s_->sink.fd = open(fileName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | (o.keepFileSize ? 0 : O_TRUNC), 0644);
  if (s_->sink.fd < 0) FileFail("Cannot create " + fileName + ": " + AvText(AVERROR(errno)));
  // The preallocated blocks count as allocated ahead already.
  if (o.keepFileSize && !s_->sink.TakeKeptFile()) FileFail("Cannot write " + fileName + ": " + AvText(AVERROR(errno)));
  s_->sink.limit = DiskLimitForTests();
  auto* ioBuffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
  if (!ioBuffer) FileFail("Out of memory");
  s_->format->pb =
      avio_alloc_context(ioBuffer, kIoBufferSize, 1, &s_->sink, nullptr, &FileSink::Write, &FileSink::Seek);
  if (!s_->format->pb) {
    av_free(ioBuffer);
    FileFail("Out of memory");
  }
  s_->format->flags |= AVFMT_FLAG_CUSTOM_IO;
  if (!s_->sink.Allocate(kFinishReserveFixed + kIoBufferSize)) {
    s_->finished = true;
    FileFail("Cannot write " + fileName + ": " + AvText(AVERROR(ENOSPC)));
  }
  if (int r = avformat_write_header(s_->format, nullptr); r < 0) {
    s_->finished = true;  // no header: nothing to complete
    FileFail("Cannot write " + fileName + ": " + AvText(r));
  }

  AVFrame* f = s_->frame.get();
  f->format = s_->pixelFormat;
  f->width = o.width;
  f->height = o.height;
  if (av_frame_get_buffer(f, 0) < 0) FileFail("Out of memory");
  s_->bgr = NewFrame();
  s_->bgr->format = AV_PIX_FMT_BGR24;
  s_->bgr->width = o.width;
  s_->bgr->height = kPaddedRows;
  if (av_frame_get_buffer(s_->bgr.get(), 0) < 0) FileFail("Out of memory");
  // Full-range 4:2:0 (the JPEG compressors) has a direct conversion; any
  // other layout goes through libswscale.
  if (s_->pixelFormat == AV_PIX_FMT_YUVJ420P) return;
  s_->sws.reset(sws_getContext(o.width, o.height, AV_PIX_FMT_BGR24, o.width, o.height, s_->pixelFormat, SWS_BILINEAR,
                               nullptr, nullptr, nullptr));
  if (!s_->sws) FileFail("No conversion to the compressor's pixel format");
}

AviWriter::~AviWriter() {
  if (!s_->finished) {
    try {
      Finish();
    } catch (const VideoError&) {
      // Destruction cannot report; the file was completed as far as possible.
    }
  }
}

void AviWriter::WriteFrame(const uint8_t* block, int stride, int64_t position) {
  int64_t at = 0;
  {
    std::lock_guard lock(s_->muxMutex);
    at = std::max(position, s_->length);
  }
  s_->RefuseWithoutRoom(at);
  AVFrame* f = s_->frame.get();
  if (av_frame_make_writable(f) < 0) FileFail("Out of memory");
  if (!s_->sws) {
    BgrToYuv420Full(block, stride, s_->options.width, s_->options.height,
                    {f->data[0], f->data[1], f->data[2], f->linesize[0], f->linesize[1], f->linesize[2]});
  } else {
    s_->Scale(block, stride);
  }
  f->pts = at;
  f->quality = s_->codec->global_quality;
  s_->Encode(f);
  std::lock_guard lock(s_->muxMutex);
  ++s_->frames;
  s_->length = at + 1;
}

void AviWriter::WriteAudio(const uint8_t* pcm, size_t bytes) {
  if (!s_->audio) FileFail("The file " + s_->fileName + " has no audio stream");
  s_->RefuseWithoutRoom();
  try {
    s_->audio->Add(pcm, bytes, [this](AVPacket* p) { return s_->Mux(p); });
  } catch (const VideoError& e) {
    s_->WriteFailed(e.what());
  }
}

void AviWriter::State::Scale(const uint8_t* block, int stride) {
  AVFrame* f = frame.get();
  // libswscale may read past a row's last pixel (vector loads). Bottom-up,
  // only the top rows lie at the block's end, so they (one slice of two
  // rows, keeping 4:2:0 chroma pairs whole) go through a padded copy; the
  // other rows are read in place, walking backwards from the third.
  AVFrame* in = bgr.get();
  const int h = options.height, top = std::min(h, kPaddedRows);
  for (int y = 0; y < top; ++y)
    std::memcpy(in->data[0] + static_cast<ptrdiff_t>(y) * in->linesize[0],
                block + static_cast<ptrdiff_t>(h - 1 - y) * stride, static_cast<size_t>(options.width) * 3);
  sws_scale(sws.get(), in->data, in->linesize, 0, top, f->data, f->linesize);
  if (h > top) {
    const uint8_t* rest[1] = {block + static_cast<ptrdiff_t>(h - 1 - top) * stride};
    const int restStride[1] = {-stride};
    sws_scale(sws.get(), rest, restStride, top, h - top, f->data, f->linesize);
  }
}

void AviWriter::Finish() {
  {
    std::lock_guard lock(s_->muxMutex);
    if (!s_->failure.empty()) FileFail(s_->failure);
    if (s_->finished) return;
  }
  s_->HoldToTheEnd();
  s_->Encode(nullptr);
  if (s_->audio) {
    try {
      s_->audio->Flush([this](AVPacket* p) { return s_->Mux(p); });
    } catch (const VideoError& e) {
      s_->WriteFailed(e.what());
    }
  }
  s_->Close(true);
}

void AviWriter::HoldLastFrameTo(int64_t length) {
  std::lock_guard lock(s_->muxMutex);
  s_->holdTo = std::max(s_->holdTo, length);
}

int64_t AviWriter::FramesWritten() const { return s_->frames; }
const std::string& AviWriter::FileName() const { return s_->fileName; }

// ---------------------------------------------------------------- reader

namespace {

// One frame of a stream as the demuxer hands it out, in decode order.
struct FrameEntry {
  int64_t pos = -1;  // the packet's position in the file
  int64_t dts = AV_NOPTS_VALUE;
  int size = 0;
  bool key = false;
};

// Packets read after a seek before giving up finding a known one there.
constexpr int kPacketsAfterSeek = 256;

// A picture shown for files of sound alone, black, at 24 frames a second.
constexpr int kSoundPictureWidth = 320;
constexpr int kSoundPictureHeight = 240;
constexpr int64_t kSoundFrameTime = 416666;  // 100 ns
constexpr int64_t kChunkHeader = 8;          // an AVI chunk's identifier and size
// The longest run of empty chunks read as holds of the frame before: a
// minute (the longest a recording holds) at up to 240 frames a second.
constexpr int64_t kMostHeldFrameTimes = 60 * 240;

uint32_t ReadLE32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// True when the first RIFF of the file is complete up to an "idx1" chunk:
// the top-level chunks are walked by their sizes. A recording that was never
// finished (killed, power cut) has no index and a movie list without a size.
bool HasLegacyIndex(AVIOContext* pb) {
  const int64_t size = avio_size(pb);
  const int64_t saved = avio_tell(pb);
  bool found = false;
  uint8_t h[12];
  if (size > 12 && avio_seek(pb, 0, SEEK_SET) == 0 && avio_read(pb, h, 12) == 12 && std::memcmp(h, "RIFF", 4) == 0) {
    const int64_t end = std::min<int64_t>(size, 8 + int64_t(ReadLE32(h + 4)));
    for (int64_t at = 12; at + 8 <= end;) {
      uint8_t c[8];
      if (avio_seek(pb, at, SEEK_SET) != at || avio_read(pb, c, 8) != 8) break;
      const int64_t length = ReadLE32(c + 4);
      if (std::memcmp(c, "idx1", 4) == 0) {
        found = length > 0 && at + 8 + length <= size;
        break;
      }
      at += 8 + length + (length & 1);
    }
  }
  avio_seek(pb, saved, SEEK_SET);
  return found;
}

}  // namespace

bool WholePacket(const AVPacket* packet, int64_t fileSize) {
  if (packet->flags & AV_PKT_FLAG_CORRUPT) return false;
  return packet->pos < 0 || fileSize <= 0 || packet->pos + packet->size <= fileSize;
}

struct AviReader::State {
  std::string fileName;
  bool isAvi = true;  // an AVI file (any container FFmpeg reads when the reader is asked for any media)
  AVFormatContext* format = nullptr;
  AVStream* stream = nullptr;  // null for a file of sound alone
  CodecContext codec;
  FramePtr frame;
  PacketPtr packet;
  SwsPtr sws;
  FramePtr rgb;  // the decoded frame as BGR rows, padded
  int64_t frameCount = 0;
  int width = 0, height = 0;
  int rate = 0, scale = 0;
  bool scanned = false;
  // Frames with data, in decode order; with frames stored out of display
  // order, decoding from a key frame yields them in display order, the k-th
  // picture after key frame i being display frame i + k.
  std::vector<FrameEntry> frames;
  // The frame each frame time shows, where the file holds frames (empty
  // chunks: the frame before is shown on); empty when every frame time has
  // a frame of its own.
  std::vector<int64_t> shown;
  std::vector<int64_t> keys;             // indices of key frames in frames
  int64_t lastDecoded = -1;              // the frame in `frame` (an index into frames), -1 when none
  int64_t previousDts = AV_NOPTS_VALUE;  // of the video packet read before (HoldUpTo)
  int64_t nextOut = -1;                  // display frame the decoder yields next (-1: unknown)
  int64_t nextFeed = 0;                  // decode index of the next packet to send
  bool pending = false;                  // packet holds the next packet to send
  // Frames come out in the order they are stored: each picture carries the
  // index of its packet, so a frame that does not decode is noticed.
  bool inOrder = true;
  bool draining = false;
  bool dtsRising = false;  // every frame has a time stamp, each above the one before
  bool decoded = false;    // frame holds the picture DecodeFrame decoded last
  AVPixelFormat swsFormat = AV_PIX_FMT_NONE;
  // Palette of an 8-bit stream from its format chunk (0xAARRGGBB entries),
  // given with every packet: the demuxer attaches it to the first packet
  // only, which a seek skips.
  std::vector<uint8_t> palette;

  ~State() {
    if (format) avformat_close_input(&format);
  }

  void BuildFromIndex() {
    const int64_t fileSize = avio_size(format->pb);
    const int entries = avformat_index_get_entries_count(stream);
    for (int i = 0; i < entries; ++i) {
      const AVIndexEntry* e = avformat_index_get_entry(stream, i);
      if (!e || e->pos < 0 || e->size < 0 || (fileSize > 0 && e->pos + e->size > fileSize)) break;
      if (e->size == 0) continue;
      HoldUpTo(e->timestamp);
      frames.push_back({e->pos, e->timestamp, e->size, (e->flags & AVINDEX_KEYFRAME) != 0});
      shown.push_back(int64_t(frames.size()) - 1);
    }
    // A header count beyond the index (a truncated recording) is not believed.
    if (stream->nb_frames > 0 && int64_t(shown.size()) > stream->nb_frames) {
      shown.resize(size_t(stream->nb_frames));
      if (!shown.empty()) frames.resize(size_t(shown.back()) + 1);
    }
    Settle();
  }

  // The frame times before a frame at dts that hold the frame before it:
  // in an AVI file a video time stamp counts chunks, and the demuxer leaves
  // out the empty ones (a frame time showing the frame before), so a step
  // of more than one is that many holds. Only the frame times of a few
  // seconds are believed (a damaged time stamp is no hold); none before the
  // first frame.
  void HoldUpTo(int64_t dts) {
    const int64_t last = previousDts;
    previousDts = dts;
    if (!isAvi || frames.empty() || dts == AV_NOPTS_VALUE || last == AV_NOPTS_VALUE || dts - last <= 1) return;
    const int64_t holds = dts - last - 1;
    if (holds > kMostHeldFrameTimes) return;
    shown.insert(shown.end(), static_cast<size_t>(holds), int64_t(frames.size()) - 1);
  }
  // Every frame time showing its own frame needs no table.
  void Settle() {
    if (shown.size() == frames.size()) shown.clear();
  }

  // Reads every packet of the file once: the frames and their key flags.
  void Scan() {
    scanned = true;
    PacketPtr p = NewPacket();
    const int64_t fileSize = avio_size(format->pb);
    while (av_read_frame(format, p.get()) >= 0) {
      if (p->stream_index == stream->index && p->size > 0 && WholePacket(p.get(), fileSize)) {
        HoldUpTo(p->dts);
        frames.push_back({p->pos, p->dts, p->size, (p->flags & AV_PKT_FLAG_KEY) != 0});
        shown.push_back(int64_t(frames.size()) - 1);
      } else if (p->stream_index == stream->index) {
        previousDts = p->dts;  // a frame left out is no hold
      }
      av_packet_unref(p.get());
    }
    Settle();
    // The demuxer seeks through these entries from now on. Its index holds
    // the positions of the chunk headers, 8 bytes before a packet's data.
    if (isAvi)
      for (const FrameEntry& f : frames)
        if (f.pos >= kChunkHeader && f.dts != AV_NOPTS_VALUE)
          av_add_index_entry(stream, f.pos - kChunkHeader, f.dts, 0, 0, f.key ? AVINDEX_KEYFRAME : 0);
  }

  // The packet read is frame j of the table, j in [from, to]: the same
  // time stamp and size (time stamps that a container's parser interpolates
  // after a seek may belong to a neighbour; the size tells them apart);
  // -1 when it is none of them.
  int64_t Locate(const AVPacket* p, int64_t from, int64_t to) const {
    from = std::max<int64_t>(from, 0);
    to = std::min<int64_t>(to, int64_t(frames.size()) - 1);
    if (from > to) return -1;
    if (dtsRising && p->dts != AV_NOPTS_VALUE) {
      // Time stamps that rise frame by frame: found by halving.
      const auto first = frames.begin() + from, last = frames.begin() + to + 1;
      const auto it =
          std::lower_bound(first, last, p->dts, [](const FrameEntry& f, int64_t dts) { return f.dts < dts; });
      return it != last && it->dts == p->dts && it->size == p->size ? int64_t(it - frames.begin()) : -1;
    }
    for (int64_t j = from; j <= to; ++j) {
      const FrameEntry& f = frames[size_t(j)];
      if (p->size != f.size) continue;
      if (p->dts != AV_NOPTS_VALUE && f.dts != AV_NOPTS_VALUE ? p->dts == f.dts : (p->pos >= 0 && p->pos == f.pos))
        return j;
    }
    return -1;
  }

  // Reads the next packet of the video stream with data; false at the end.
  bool NextVideoPacket() {
    for (;;) {
      av_packet_unref(packet.get());
      if (av_read_frame(format, packet.get()) < 0) return false;
      if (packet->stream_index == stream->index && packet->size > 0) return true;
    }
  }

  // Positions the demuxer so that the next packet sent is key frame k:
  // a seek to the key frame's time (or to the file's start), then packets
  // read until a known one comes, and on to frame k.
  void SeekToFrame(int64_t k) {
    const FrameEntry& key = frames[size_t(k)];
    avcodec_flush_buffers(codec.get());
    pending = false;
    draining = false;
    nextOut = -1;
    const auto seekTime = [&](int64_t dts) {
      return dts != AV_NOPTS_VALUE && av_seek_frame(format, stream->index, dts, AVSEEK_FLAG_BACKWARD) >= 0;
    };
    const auto seekStart = [&] {
      return seekTime(frames.front().dts) || av_seek_frame(format, -1, 0, AVSEEK_FLAG_BYTE) >= 0;
    };
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (!(attempt == 0 ? seekTime(key.dts) : seekStart())) continue;
      int64_t at = -1;
      for (int n = 0; n < kPacketsAfterSeek && at < 0 && NextVideoPacket(); ++n) at = Locate(packet.get(), 0, k);
      if (at < 0) continue;
      while (at < k && NextVideoPacket()) ++at;
      if (at != k || Locate(packet.get(), k, k) != k) continue;
      pending = true;
      nextFeed = k;
      nextOut = k;
      return;
    }
    FileFail("Cannot seek to frame " + std::to_string(k) + " of " + fileName);
  }

  // The key frame at or before display frame index.
  int64_t KeyFor(int64_t index) const {
    auto it = std::upper_bound(keys.begin(), keys.end(), index);
    return it == keys.begin() ? 0 : *(it - 1);
  }
};

AviReader::AviReader(const std::string& fileName, bool anyMedia) : s_(std::make_unique<State>()) {
  QuietLibraries();
  s_->fileName = fileName;
  const AVInputFormat* avi = anyMedia ? nullptr : av_find_input_format("avi");
  if (int r = avformat_open_input(&s_->format, fileName.c_str(), avi, nullptr); r < 0) {
    if (r == AVERROR(ENOENT)) FileFail("File not found: " + fileName);
    FileFail(fileName + (anyMedia ? " cannot be read (" : " is not an AVI file (") + AvText(r) + ")");
  }
  s_->isAvi = std::strcmp(s_->format->iformat->name, "avi") == 0;
  if (int r = avformat_find_stream_info(s_->format, nullptr); r < 0) FileFail(fileName + " is damaged: " + AvText(r));
  int index = av_find_best_stream(s_->format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  // A picture attached to a sound file (a cover) is no video.
  if (index >= 0 && (s_->format->streams[index]->disposition & AV_DISPOSITION_ATTACHED_PIC)) index = -1;
  if (index < 0) {
    // An AVI file is a recording: without video it is refused as ever.
    const int sound =
        anyMedia && !s_->isAvi ? av_find_best_stream(s_->format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) : -1;
    if (sound < 0) FileFail(fileName + " holds no video stream");
    // Sound alone: a black picture for every 24th of a second of it.
    const int64_t duration = s_->format->duration;
    if (duration <= 0) FileFail(fileName + " holds no frames");
    s_->frameCount = std::max<int64_t>(1, std::llround(double(duration) * 10.0 / kSoundFrameTime));
    s_->width = kSoundPictureWidth;
    s_->height = kSoundPictureHeight;
    s_->rate = 10000000;
    s_->scale = int(kSoundFrameTime);
    return;
  }
  s_->stream = s_->format->streams[index];
  for (unsigned i = 0; i < s_->format->nb_streams; ++i)
    if (static_cast<int>(i) != index) s_->format->streams[i]->discard = AVDISCARD_ALL;
  AVCodecParameters* par = s_->stream->codecpar;
  if (par->width <= 0 || par->height <= 0 || par->width > kMaxDimension || par->height > kMaxDimension)
    FileFail(fileName + " is damaged: frame size " + std::to_string(par->width) + "x" + std::to_string(par->height));
  s_->width = par->width;
  s_->height = par->height;
  if (!s_->isAvi) {
    // Containers with fine time stamps (MPEG, ASF): the frame rate the
    // demuxer found.
    AVRational r = s_->stream->avg_frame_rate;
    if (r.num <= 0 || r.den <= 0) r = s_->stream->r_frame_rate;
    if (r.num <= 0 || r.den <= 0) r = AVRational{24, 1};
    s_->rate = r.num;
    s_->scale = r.den;
  } else {
    // The stream header's rate and scale are the time base upside down.
    if (s_->stream->time_base.num <= 0 || s_->stream->time_base.den <= 0)
      FileFail(fileName + " is damaged: no frame rate");
    s_->rate = s_->stream->time_base.den;
    s_->scale = s_->stream->time_base.num;
  }

  // Frames: the index's entries whose data lies inside the file; a file
  // without an index (a recording cut short) or of another container is read
  // through once.
  if (s_->isAvi && HasLegacyIndex(s_->format->pb)) s_->BuildFromIndex();
  if (s_->frames.empty()) s_->Scan();
  if (s_->frames.empty()) FileFail(fileName + " holds no frames");
  s_->frames.front().key = true;  // decoding starts there in any case
  s_->dtsRising = std::adjacent_find(s_->frames.begin(), s_->frames.end(),
                                     [](const FrameEntry& a, const FrameEntry& b) {
                                       return a.dts == AV_NOPTS_VALUE || b.dts == AV_NOPTS_VALUE || b.dts <= a.dts;
                                     }) == s_->frames.end() &&
                  s_->frames.front().dts != AV_NOPTS_VALUE;
  for (size_t i = 0; i < s_->frames.size(); ++i)
    if (s_->frames[i].key) s_->keys.push_back(int64_t(i));
  s_->frameCount = int64_t(s_->shown.empty() ? s_->frames.size() : s_->shown.size());

  const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
  if (!decoder) FileFail(fileName + ": no decoder for " + std::string(avcodec_get_name(par->codec_id)));
  s_->codec.reset(avcodec_alloc_context3(decoder));
  if (!s_->codec) FileFail("Out of memory");
  if (int r = avcodec_parameters_to_context(s_->codec.get(), par); r < 0) FileFail(AvText(r));
  s_->codec->thread_count = 1;
  if (int r = avcodec_open2(s_->codec.get(), decoder, nullptr); r < 0) FileFail(fileName + ": " + AvText(r));
  s_->inOrder = par->video_delay <= 0;
  s_->frame = NewFrame();
  s_->packet = NewPacket();
  // The colour table ends the format chunk's extra bytes, before the
  // "BottomUp" mark the demuxer appends for bottom-up raw frames.
  static constexpr char kBottomUp[] = "BottomUp";  // 9 bytes with its zero
  int tableBytes = par->extradata_size;
  if (tableBytes >= int(sizeof kBottomUp) &&
      std::memcmp(par->extradata + tableBytes - sizeof kBottomUp, kBottomUp, sizeof kBottomUp) == 0)
    tableBytes -= int(sizeof kBottomUp);
  if (par->bits_per_coded_sample > 0 && par->bits_per_coded_sample <= 8 && tableBytes >= 4) {
    const int entries = std::min(1 << par->bits_per_coded_sample, tableBytes / 4);
    const uint8_t* src = par->extradata + tableBytes - entries * 4;
    s_->palette.assign(AVPALETTE_SIZE, 0);
    for (int i = 0; i < entries; ++i) {
      const uint32_t argb =
          0xFF000000u | uint32_t(src[i * 4]) | uint32_t(src[i * 4 + 1]) << 8 | uint32_t(src[i * 4 + 2]) << 16;
      std::memcpy(&s_->palette[static_cast<size_t>(i) * 4], &argb, 4);
    }
  }
}

AviReader::~AviReader() = default;

int64_t AviReader::FrameCount() const { return s_->frameCount; }
int AviReader::Rate() const { return s_->rate; }
int AviReader::Scale() const { return s_->scale; }
int AviReader::Width() const { return s_->width; }
int AviReader::Height() const { return s_->height; }
bool AviReader::HasVideo() const { return s_->stream != nullptr; }
bool AviReader::ScannedWithoutIndex() const { return s_->scanned && s_->isAvi; }
std::string AviReader::CompressorName() const {
  return s_->stream ? avcodec_get_name(s_->stream->codecpar->codec_id) : "";
}
int AviReader::BitCount() const {
  if (!s_->stream) return 24;
  const AVCodecParameters* par = s_->stream->codecpar;
  if (par->codec_id != AV_CODEC_ID_RAWVIDEO) return 24;
  switch (par->bits_per_coded_sample) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 32:
      return par->bits_per_coded_sample;
    default:
      return 24;
  }
}

void AviReader::ReadFrame(int64_t index, uint8_t* block, int stride) {
  DecodeFrame(index);
  const int bottom = Height() - 1;
  ConvertFrame([&](int y) { return block + static_cast<ptrdiff_t>(bottom - y) * stride; });
}

void AviReader::DecodeFrame(int64_t index) {
  s_->decoded = false;
  if (index < 0 || index >= s_->frameCount)
    throw VideoError(VideoErrorCode::BadArgument, "Frame " + std::to_string(index) + " is outside the " +
                                                      std::to_string(s_->frameCount) + " frames of " + s_->fileName);
  if (!s_->stream) {
    s_->decoded = true;  // sound alone: a black picture
    return;
  }
  const int64_t wanted = index;
  index = s_->shown.empty() ? index : s_->shown[size_t(index)];
  if (index == s_->lastDecoded) {
    s_->decoded = true;  // a frame time holding the frame before: decoded already
    return;
  }
  s_->lastDecoded = -1;
  // Forward with no key frame between: decoding goes on; anything else
  // starts again from the key frame before the frame.
  const int64_t key = s_->KeyFor(index);
  if (s_->nextOut < 0 || index < s_->nextOut || key > s_->nextOut) s_->SeekToFrame(key);
  const auto cannot = [&] {
    FileFail("Frame " + std::to_string(wanted) + " of " + s_->fileName + " cannot be decoded");
  };
  for (;;) {
    int r = avcodec_receive_frame(s_->codec.get(), s_->frame.get());
    if (r == 0) {
      if (s_->inOrder) {
        // The picture's own packet index tells which frame it is.
        const int64_t at = s_->frame->pts != AV_NOPTS_VALUE ? s_->frame->pts : s_->nextOut;
        if (at > index) {
          s_->nextOut = -1;
          av_frame_unref(s_->frame.get());
          cannot();
        }
        s_->nextOut = at + 1;
        if (at == index) break;
      } else if (s_->nextOut++ == index) {
        break;
      }
      av_frame_unref(s_->frame.get());
      continue;
    }
    if (r == AVERROR_EOF || (r == AVERROR(EAGAIN) && s_->draining)) {
      s_->nextOut = -1;
      cannot();
    }
    if (r != AVERROR(EAGAIN)) {
      s_->nextOut = -1;
      FileFail(s_->fileName + " is damaged at frame " + std::to_string(wanted) + ": " + AvText(r));
    }
    if (!s_->pending && (s_->nextFeed >= int64_t(s_->frames.size()) || !s_->NextVideoPacket())) {
      s_->draining = true;
      avcodec_send_packet(s_->codec.get(), nullptr);
      continue;
    }
    s_->pending = false;
    AVPacket* p = s_->packet.get();
    p->pts = s_->nextFeed++;
    p->dts = AV_NOPTS_VALUE;
    if (!s_->palette.empty() && !av_packet_get_side_data(p, AV_PKT_DATA_PALETTE, nullptr))
      if (uint8_t* pal = av_packet_new_side_data(p, AV_PKT_DATA_PALETTE, AVPALETTE_SIZE))
        std::memcpy(pal, s_->palette.data(), AVPALETTE_SIZE);
    const int sr = avcodec_send_packet(s_->codec.get(), p);
    av_packet_unref(p);
    if (sr < 0 && sr != AVERROR(EAGAIN) && sr != AVERROR_INVALIDDATA) {
      s_->nextOut = -1;
      FileFail(s_->fileName + " is damaged at frame " + std::to_string(wanted) + ": " + AvText(sr));
    }
  }
  AVFrame* f = s_->frame.get();
  if (f->width != Width() || f->height != Height()) {
    av_frame_unref(f);
    FileFail(s_->fileName + " is damaged: frame " + std::to_string(wanted) + " has another size");
  }
  // The converter is made here, so that converting cannot fail.
  if (!s_->sws || s_->swsFormat != f->format) {
    s_->sws.reset(sws_getContext(f->width, f->height, static_cast<AVPixelFormat>(f->format), f->width, f->height,
                                 AV_PIX_FMT_BGR24, SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
    s_->swsFormat = static_cast<AVPixelFormat>(f->format);
    if (!s_->sws) FileFail(s_->fileName + ": pixel format cannot be converted");
  }
  s_->lastDecoded = index;
  // libswscale may write past a row's last pixel (vector stores), so it
  // fills a padded picture of its own and the rows are copied from there.
  if (!s_->rgb) {
    s_->rgb = NewFrame();
    s_->rgb->format = AV_PIX_FMT_BGR24;
    s_->rgb->width = Width();
    s_->rgb->height = Height();
    if (av_frame_get_buffer(s_->rgb.get(), 0) < 0) FileFail("Out of memory");
  }
  s_->decoded = true;
}

void AviReader::ConvertFrame(const std::function<uint8_t*(int)>& row) {
  if (!s_->decoded) throw VideoError(VideoErrorCode::BadArgument, "No frame of " + s_->fileName + " is decoded");
  if (!s_->stream) {
    for (int y = 0; y < s_->height; ++y) std::memset(row(y), 0, size_t(s_->width) * 3);
    return;
  }
  const AVFrame* f = s_->frame.get();
  sws_scale(s_->sws.get(), f->data, f->linesize, 0, f->height, s_->rgb->data, s_->rgb->linesize);
  for (int y = 0; y < f->height; ++y)
    std::memcpy(row(y), s_->rgb->data[0] + static_cast<ptrdiff_t>(y) * s_->rgb->linesize[0],
                static_cast<size_t>(f->width) * 3);
}

}  // namespace endo::video
