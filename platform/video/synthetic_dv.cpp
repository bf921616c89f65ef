/*
 * Turns one pattern state into the bytes of one DV frame per call: the pattern is drawn as BGR,
 * converted to the encoder's YUV layout, compressed, and muxed with the slice of sawtooth sound
 * that belongs to it. The muxer writes through a callback into a vector in memory, and that vector
 * is handed out as the frame. The counters of frames and samples kept in the state give the
 * timestamps, so successive calls form one continuous stream whatever frame number the pattern
 * carries. Nothing here locks, so calls on one object must not overlap.
 */
#include "platform/video/synthetic_dv.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswscale/swscale.h>
}

#include "platform/video/frame_convert.h"

namespace endo::video {

namespace {

constexpr int kSampleRate = 48000;
constexpr int kIoBufferSize = 16 * 1024;
constexpr int kSawtoothPeriod = 20000;  // keeps every value clear of the error code 0x8000

[[noreturn]] void Unsupported(const std::string& what) {
  throw VideoError(VideoErrorCode::Unsupported, "The synthetic DV camcorder cannot start: " + what);
}

}  // namespace

// The camcorder owns this before its constructor body runs, so a throw halfway through the setup
// still ends in the destructor below, which therefore has to cope with members that are still
// null.
struct SyntheticDVCamcorder::State {
  bool pal = true;
  int width = 720;
  int height = 576;
  AVCodecContext* codec = nullptr;
  AVFormatContext* mux = nullptr;
  AVStream* video = nullptr;
  AVStream* audio = nullptr;
  AVFrame* picture = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* sws = nullptr;
  std::vector<uint8_t> bgr;
  std::vector<uint8_t> out;  // what the muxer wrote since the last frame
  uint64_t frames = 0;
  uint64_t samples = 0;  // per channel, handed to the muxer so far

  ~State() {
    if (mux) {
      if (mux->pb) {
        // Freed through the context, since FFmpeg may have replaced the buffer first given to it.
        // The format context does not free custom I/O, so this has to happen before it goes.
        av_freep(&mux->pb->buffer);
        avio_context_free(&mux->pb);
      }
      avformat_free_context(mux);
    }
    avcodec_free_context(&codec);
    av_frame_free(&picture);
    av_packet_free(&packet);
    sws_freeContext(sws);
  }

  static int Write(void* opaque, uint8_t* buf, int size) {
    auto* s = static_cast<State*>(opaque);
    s->out.insert(s->out.end(), buf, buf + size);
    return size;
  }

  // Samples per channel due by the end of frame n (exact for PAL's 1920 a
  // frame; NTSC's 1601.6 rounded down, never behind what the muxer takes).
  uint64_t SamplesDueAfter(uint64_t frame) const {
    // For NTSC the totals are 1601, 3203, 4804, 6406 and 8008 after the first five frames, so a
    // frame carries 1601 or 1602 samples. Working from the total keeps the rounding from adding
    // up.
    return pal ? (frame + 1) * 1920 : (frame + 1) * kSampleRate * 1001 / 30000;
  }
};

SyntheticDVCamcorder::SyntheticDVCamcorder(bool pal) : s_(std::make_unique<State>()) {
  State& s = *s_;
  s.pal = pal;
  s.height = pal ? 576 : 480;
  const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_DVVIDEO);
  if (!encoder) Unsupported("no DV encoder");
  s.codec = avcodec_alloc_context3(encoder);
  s.picture = av_frame_alloc();
  s.packet = av_packet_alloc();
  if (!s.codec || !s.picture || !s.packet) Unsupported("out of memory");
  s.codec->width = s.width;
  s.codec->height = s.height;
  // The DV encoder finds its system by size and pixel format together, so this choice has to match
  // the height.
  s.codec->pix_fmt = pal ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV411P;
  s.codec->time_base = pal ? AVRational{1, 25} : AVRational{1001, 30000};
  s.codec->framerate = av_inv_q(s.codec->time_base);
  if (avcodec_open2(s.codec, encoder, nullptr) < 0) Unsupported("the DV encoder refuses the format");

  if (avformat_alloc_output_context2(&s.mux, nullptr, "dv", nullptr) < 0 || !s.mux) Unsupported("no DV muxer");
  s.video = avformat_new_stream(s.mux, nullptr);
  s.audio = avformat_new_stream(s.mux, nullptr);
  if (!s.video || !s.audio) Unsupported("out of memory");
  avcodec_parameters_from_context(s.video->codecpar, s.codec);
  s.video->time_base = s.codec->time_base;
  s.audio->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
  s.audio->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
  s.audio->codecpar->sample_rate = kSampleRate;
  av_channel_layout_default(&s.audio->codecpar->ch_layout, 2);
  s.audio->time_base = {1, kSampleRate};
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
  if (!buffer) Unsupported("out of memory");
  // The state is the callback's opaque pointer; it lives on the heap behind s_, so the address
  // holds as long as the muxer does.
  s.mux->pb = avio_alloc_context(buffer, kIoBufferSize, 1, &s, nullptr, &State::Write, nullptr);
  if (!s.mux->pb) {
    // Without a context the buffer has no owner yet, and the destructor would not find it.
    av_free(buffer);
    Unsupported("out of memory");
  }
  s.mux->flags |= AVFMT_FLAG_CUSTOM_IO;
  if (avformat_write_header(s.mux, nullptr) < 0) Unsupported("the DV muxer refuses the streams");
  avio_flush(s.mux->pb);
  s.out.clear();

  s.picture->format = s.codec->pix_fmt;
  s.picture->width = s.width;
  s.picture->height = s.height;
  if (av_frame_get_buffer(s.picture, 0) < 0) Unsupported("out of memory");
  // Both sides have the same size, so only the pixel format changes.
  s.sws = sws_getContext(s.width, s.height, AV_PIX_FMT_BGR24, s.width, s.height, s.codec->pix_fmt, SWS_BILINEAR,
                         nullptr, nullptr, nullptr);
  if (!s.sws) Unsupported("no conversion into the DV pixel format");
  s.bgr.resize(static_cast<size_t>(BgrRowBytes(s.width)) * s.height + 64);  // room for vector reads
}

SyntheticDVCamcorder::~SyntheticDVCamcorder() = default;

int16_t SyntheticDVCamcorder::SampleValue(uint64_t index, int channel) {
  // The modulus limits the value, not the time: index 0 gives -10000, index 1 gives -9903, and the
  // ramp restarts after about 206 samples. The extremes are -10000 and 9999, so the negation fits
  // 16 bits too.
  const int v = static_cast<int>((index * 97) % kSawtoothPeriod) - kSawtoothPeriod / 2;
  return static_cast<int16_t>(channel == 0 ? v : -v);
}

std::vector<uint8_t> SyntheticDVCamcorder::Frame(const PatternState& state) {
  State& s = *s_;
  PatternState p = state;
  p.width = s.width;
  p.height = s.height;
  const int stride = BgrRowBytes(s.width);
  RenderSyntheticPattern(p, s.bgr.data(), stride);
  // The block is bottom-up: the top row is its last one.
  const uint8_t* top[1] = {s.bgr.data() + static_cast<ptrdiff_t>(s.height - 1) * stride};
  // The negative stride makes swscale walk backwards through memory, which turns the picture
  // upright without a copy.
  const int topStride[1] = {-stride};
  // The encoder may still hold a reference to the previous picture's buffer; writing into it needs
  // a buffer of our own.
  if (av_frame_make_writable(s.picture) < 0) return {};
  sws_scale(s.sws, top, topStride, 0, s.height, s.picture->data, s.picture->linesize);
  s.picture->pts = static_cast<int64_t>(s.frames);

  // The frame's sound first: the muxer completes a frame when its picture
  // arrives and enough sound waits.
  const uint64_t due = s.SamplesDueAfter(s.frames);
  const int count = static_cast<int>(due - s.samples);
  // Four bytes per index: two channels of 16 bits. A PAL frame takes 1920 * 4 = 7680 bytes.
  if (av_new_packet(s.packet, count * 4) < 0) return {};
  auto* pcm = reinterpret_cast<int16_t*>(s.packet->data);
  for (int i = 0; i < count; ++i) {
    pcm[2 * i] = SampleValue(s.samples + static_cast<uint64_t>(i), 0);
    pcm[2 * i + 1] = SampleValue(s.samples + static_cast<uint64_t>(i), 1);
  }
  s.packet->stream_index = s.audio->index;
  s.packet->pts = s.packet->dts = static_cast<int64_t>(s.samples);
  s.samples = due;
  s.out.clear();
  const bool soundTaken = av_write_frame(s.mux, s.packet) >= 0;
  av_packet_unref(s.packet);
  if (!soundTaken) return {};

  // DV codes each picture by itself, so one picture sent gives its packet at once, with no delay
  // to drain.
  if (avcodec_send_frame(s.codec, s.picture) < 0 || avcodec_receive_packet(s.codec, s.packet) < 0) return {};
  s.packet->stream_index = s.video->index;
  s.packet->pts = s.packet->dts = static_cast<int64_t>(s.frames);
  const bool written = av_write_frame(s.mux, s.packet) >= 0;
  av_packet_unref(s.packet);
  // The I/O buffer may still hold the tail of the frame; without the flush it would be missing
  // from out.
  avio_flush(s.mux->pb);
  ++s.frames;
  if (!written) return {};
  std::vector<uint8_t> frame;
  frame.swap(s.out);
  return frame;
}

}  // namespace endo::video
