/*
 * Takes DV camcorder frames apart and turns them into pictures and sound. An interleaved frame
 * enters the splitter, which checks its header against the connected type, hands the frame on as a
 * video packet, then unpacks its sound to PCM. The decoder turns such packets into bottom-up BGR
 * rows through FFmpeg and libswscale. Both reuse member buffers from frame to frame, so delivered
 * data holds only until the stage's next frame. The free functions at the end reach settings and
 * counters by casting a Filter to its concrete stage.
 */
#include "platform/video/dv_stages.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <atomic>
#include <cstring>
#include <vector>

#include "platform/video/dv_format.h"
#include "platform/video/frame_convert.h"

namespace endo::video::graph {

namespace clsid {
// The identifiers callers know these stages by.
const Guid DVSplitter = Guid::FromText("{4EB31670-9FC6-11CF-AF6E-00AA00B67A42}");
const Guid DVDecoder = Guid::FromText("{B1B77C00-C3E4-11CF-AF79-00AA00B67A42}");
}  // namespace clsid

namespace {

// The splitter's sound: 16-bit PCM, described both as a wave format and by
// rate (width) and channels (height) as the DV stages read it.
MediaType SplitterAudioType(int sampleRate, int channels, int64_t frameTime) {
  MediaType t{mediatype::Audio, kPcm16, sampleRate, channels, frameTime};
  t.formatTag = kWaveFormatPcm;
  t.sampleRate = sampleRate;
  t.channels = channels;
  t.bitsPerSample = 16;
  return t;
}

constexpr int kDCWidth = 88;  // the DC picture keeps 88 of the eighth-size 90 columns
constexpr int kDefaultSampleRate = 48000;
constexpr int kDefaultChannels = 2;

bool IsDVVideo(const MediaType& t) {
  return t.major == mediatype::Video && t.pixelFormat == pixfmt::DVSD && dv::FrameBytesForHeight(t.height) != 0 &&
         t.width == 720;
}

class DVSplitterFilter : public Filter {
 public:
  DVSplitterFilter() : Filter(clsid::DVSplitter) {
    input_ = &AddPin("Input", PINDIR_INPUT);
    video_ = &AddPin("DVVidOut0", PINDIR_OUTPUT);
    audio_ = &AddPin("AudOut00", PINDIR_OUTPUT);
  }
  // Both outputs derive from the input's type, so nothing is offered until the input is connected.
  // Discarding alternate frames doubles the video frame time: 400000 (25 frames a second, in 100
  // ns units) becomes 800000. The sound's real format is known only once a frame arrives, so
  // defaults stand in here and Receive puts the true format on each audio sample.
  std::vector<MediaType> OutputTypes(const Pin& output) const override {
    if (!input_->ConnectedTo()) return {};
    const MediaType in = input_->ConnectionMediaType();
    if (&output == video_) {
      MediaType t = in;
      if (discard_) t.frameTime *= 2;
      return {t};
    }
    return {SplitterAudioType(kDefaultSampleRate, kDefaultChannels, in.frameTime)};
  }
  bool Accepts(const Pin&, const MediaType& type) const override { return IsDVVideo(type); }
  // Starting from zero makes the first good frame of a run a kept one. The atomic counters are not
  // reset here and add up over runs.
  void Run() override { count_ = 0; }

  void Receive(Pin&, const Sample& sample) override {
    dv::FrameHeader header;
    const MediaType& in = input_->ConnectionMediaType();
    if (!dv::ReadFrameHeader(sample.data, sample.size, header) || header.height != in.height) {
      damaged_.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    frames_.fetch_add(1, std::memory_order_relaxed);
    // count_ moves only while discarding, and damaged frames never reach it: good frames 0, 2, 4
    // are kept, 1 and 3 left out.
    const bool keep = !discard_ || count_++ % 2 == 0;
    if (keep) {
      Sample v = sample;
      // Drops any bytes behind the frame; ReadFrameHeader has already refused a buffer shorter
      // than header.bytes.
      v.size = header.bytes;
      // Frames left out on purpose are no gap in the stream downstream.
      if (discard_) v.sequence = sample.sequence / 2;
      v.type = video_->ConnectionMediaType();
      Deliver(*video_, v);
      videoOut_.fetch_add(1, std::memory_order_relaxed);
    }
    // Sound is taken from frames whose picture was discarded too, so it stays complete at half the
    // video rate.
    dv::AudioFormat format;
    if (!dv::ExtractAudio(sample.data, header.bytes, pcm_, format)) return;
    Sample a = sample;
    a.data = reinterpret_cast<const uint8_t*>(pcm_.data());
    a.size = pcm_.size() * sizeof(int16_t);
    // Bytes from one sample frame to the next: 4 for 16-bit stereo.
    a.stride = format.channels * static_cast<int>(sizeof(int16_t));
    a.type = SplitterAudioType(format.sampleRate, format.channels, in.frameTime);
    Deliver(*audio_, a);
    audioOut_.fetch_add(1, std::memory_order_relaxed);
  }

  DVSplitterCounters Counters() const {
    return {frames_.load(std::memory_order_relaxed), videoOut_.load(std::memory_order_relaxed),
            audioOut_.load(std::memory_order_relaxed), damaged_.load(std::memory_order_relaxed)};
  }
  bool discard_ = false;

 private:
  Pin* input_;
  Pin* video_;
  Pin* audio_;
  uint64_t count_ = 0;  // streaming thread
  std::vector<int16_t> pcm_;
  std::atomic<int64_t> frames_{0};
  std::atomic<int64_t> videoOut_{0};
  std::atomic<int64_t> audioOut_{0};
  std::atomic<int64_t> damaged_{0};
};

class DVDecoderFilter : public Filter {
 public:
  DVDecoderFilter() : Filter(clsid::DVDecoder) {
    input_ = &AddPin("XForm In", PINDIR_INPUT);
    output_ = &AddPin("XForm Out", PINDIR_OUTPUT);
  }
  ~DVDecoderFilter() override { Stop(); }
  std::vector<MediaType> OutputTypes(const Pin&) const override {
    if (!input_->ConnectedTo()) return {};
    MediaType t = input_->ConnectionMediaType();
    int w = 0;
    int h = 0;
    DVDecodedSize(resolution_, t.width, t.height, w, h);
    t.pixelFormat = pixfmt::BGR24;
    t.width = w;
    t.height = h;
    return {t};
  }
  bool Accepts(const Pin&, const MediaType& type) const override { return IsDVVideo(type); }

  // Stop comes first so that a repeated Run frees the previous decoder. Every failure path leaves
  // codec_ null, which Receive relies on.
  void Run() override {
    Stop();
    const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_DVVIDEO);
    if (!decoder) throw VideoError(VideoErrorCode::Unsupported, "No DV decoder");
    codec_ = avcodec_alloc_context3(decoder);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!codec_ || !frame_ || !packet_) {
      Stop();
      throw VideoError(VideoErrorCode::Unsupported, "Out of memory");
    }
    // lowres halves both sides once per step and must be set before avcodec_open2: 1000 gives 0
    // (full size), 1003 gives 3 (an eighth).
    codec_->lowres = resolution_ - kDVResolutionFull;
    // Decode expects a picture straight after each packet, which decoding several frames in
    // parallel would delay.
    codec_->thread_count = 1;
    if (avcodec_open2(codec_, decoder, nullptr) < 0) {
      Stop();
      throw VideoError(VideoErrorCode::Unsupported, "The DV decoder cannot start");
    }
  }
  // Can be called repeatedly: the FFmpeg free calls accept null and clear the pointers they are
  // given. sws_freeContext takes the pointer by value, so sws_ is cleared by hand.
  void Stop() override {
    avcodec_free_context(&codec_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    sws_freeContext(sws_);
    sws_ = nullptr;
    av_frame_free(&rgb_);
  }

  // A packet that arrives while no decoder is open counts as a failure, like one that does not
  // decode.
  void Receive(Pin&, const Sample& sample) override {
    if (!codec_ || !Decode(sample)) {
      failures_.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    Sample out = sample;
    out.data = block_.data();
    out.size = block_.size();
    out.stride = BgrRowBytes(outWidth_);
    out.type = output_->ConnectionMediaType();
    Deliver(*output_, out);
  }

  int resolution_ = kDVResolutionHalf;
  std::atomic<int64_t> failures_{0};

 private:
  // Decodes one packet into block_; false when it yields no picture of the
  // connected size.
  bool Decode(const Sample& sample) {
    const MediaType& want = output_->ConnectionMediaType();
    // FFmpeg reads a little past the end of its input; av_new_packet supplies that padding, which
    // the sample's own buffer may lack.
    if (av_new_packet(packet_, static_cast<int>(sample.size)) < 0) return false;
    std::memcpy(packet_->data, sample.data, sample.size);
    const int sent = avcodec_send_packet(codec_, packet_);
    av_packet_unref(packet_);
    if (sent < 0 || avcodec_receive_frame(codec_, frame_) < 0) return false;
    const int fullWidth = frame_->width;
    // Cuts the same number of columns from each side. At DC the decoder gives 90 columns for 88
    // wanted, so crop is 1; at the other resolutions it is 0. Any size this cannot reconcile is
    // refused below.
    const int crop = want.width < fullWidth ? (fullWidth - want.width) / 2 : 0;
    if (fullWidth - 2 * crop != want.width || frame_->height != want.height) {
      av_frame_unref(frame_);
      return false;
    }
    // The converter and its picture are kept until the decoded format or size changes.
    if (!sws_ || swsFormat_ != frame_->format || !rgb_ || rgb_->width != fullWidth || rgb_->height != frame_->height) {
      sws_freeContext(sws_);
      sws_ = sws_getContext(fullWidth, frame_->height, static_cast<AVPixelFormat>(frame_->format), fullWidth,
                            frame_->height, AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
      swsFormat_ = frame_->format;
      av_frame_free(&rgb_);
      rgb_ = av_frame_alloc();
      if (!sws_ || !rgb_) return false;
      rgb_->format = AV_PIX_FMT_BGR24;
      rgb_->width = fullWidth;
      rgb_->height = frame_->height;
      if (av_frame_get_buffer(rgb_, 0) < 0) {
        // Without this, the next call would find a picture of the right size but with no buffer
        // and skip the rebuild.
        av_frame_free(&rgb_);
        return false;
      }
    }
    // libswscale may store past a row's end: it fills a padded picture and
    // the rows are copied from there, bottom-up.
    sws_scale(sws_, frame_->data, frame_->linesize, 0, frame_->height, rgb_->data, rgb_->linesize);
    outWidth_ = want.width;
    const int stride = BgrRowBytes(want.width);
    block_.resize(static_cast<size_t>(stride) * want.height);
    for (int y = 0; y < want.height; ++y) {
      // Row 0 lands in the last row. At DC with 72 rows it goes to row 71, read from byte 3 on,
      // 264 bytes long.
      std::memcpy(block_.data() + static_cast<ptrdiff_t>(want.height - 1 - y) * stride,
                  rgb_->data[0] + static_cast<ptrdiff_t>(y) * rgb_->linesize[0] + crop * 3,
                  static_cast<size_t>(want.width) * 3);
    }
    av_frame_unref(frame_);
    return true;
  }

  Pin* input_;
  Pin* output_;
  AVCodecContext* codec_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVFrame* rgb_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* sws_ = nullptr;
  int swsFormat_ = -1;
  int outWidth_ = 0;
  std::vector<uint8_t> block_;
};

}  // namespace

// Reads rate and channels from width and height, not from the type's wave fields. 48000 and 2 give
// a blockAlign of 4 and 192000 bytes a second. On false, format is left untouched.
bool WaveFormatOfAudioType(const MediaType& type, WaveFormat& format) {
  if (type.major != mediatype::Audio || type.pixelFormat != kPcm16 || type.width <= 0 || type.height <= 0) {
    return false;
  }
  format = WaveFormat{};
  format.formatTag = kWaveFormatPcm;
  format.sampleRate = type.width;
  format.bitsPerSample = 16;
  format.channels = type.height;
  format.blockAlign = 2 * type.height;
  format.bytesPerSecond = format.blockAlign * type.width;
  return true;
}

std::unique_ptr<Filter> CreateDVStage(const Guid& id) {
  if (id == clsid::DVSplitter) return std::make_unique<DVSplitterFilter>();
  if (id == clsid::DVDecoder) return std::make_unique<DVDecoderFilter>();
  return nullptr;
}

bool SetDVSplitterDiscardsAlternateFrames(Filter* filter, bool discard) {
  auto* s = dynamic_cast<DVSplitterFilter*>(filter);
  if (!s) return false;
  s->discard_ = discard;
  return true;
}

DVSplitterCounters DVSplitterCountersOf(Filter* filter) {
  auto* s = dynamic_cast<DVSplitterFilter*>(filter);
  return s ? s->Counters() : DVSplitterCounters{};
}

// Run takes the decoder's scale from this value and OutputTypes the picture size. Set it before
// the output is connected: if the connected size differs from the decoded one, Decode refuses
// every picture.
bool SetDVDecoderResolution(Filter* filter, int resolution) {
  auto* d = dynamic_cast<DVDecoderFilter*>(filter);
  if (!d || resolution < kDVResolutionFull || resolution > kDVResolutionDC) return false;
  d->resolution_ = resolution;
  return true;
}

int DVDecoderResolution(Filter* filter) {
  auto* d = dynamic_cast<DVDecoderFilter*>(filter);
  return d ? d->resolution_ : 0;
}

// For 720 x 576: half gives 360 x 288, quarter 180 x 144, DC 88 x 72. DC's width is fixed instead
// of shifted, as 720 >> 3 would give 90. On false the outputs stay unchanged.
bool DVDecodedSize(int resolution, int width, int height, int& outWidth, int& outHeight) {
  if (resolution < kDVResolutionFull || resolution > kDVResolutionDC) return false;
  const int shift = resolution - kDVResolutionFull;
  outWidth = resolution == kDVResolutionDC ? kDCWidth : width >> shift;
  outHeight = height >> shift;
  return true;
}

// The count runs on over restarts, since neither Run nor Stop clears it.
int64_t DVDecoderFailures(Filter* filter) {
  auto* d = dynamic_cast<DVDecoderFilter*>(filter);
  return d ? d->failures_.load(std::memory_order_relaxed) : -1;
}

}  // namespace endo::video::graph
