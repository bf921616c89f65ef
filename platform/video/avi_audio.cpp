/*
 * Turns PCM into audio packets for an AVI muxer, reads an AVI file's sound back as PCM, and
 * stretches or shrinks a finished file's video rate to the length of its sound. When writing,
 * bytes collect in a waiting buffer until they make whole sample frames, which become packets
 * directly or through an encoder and reach the muxer by the caller's sink. Flush comes last,
 * because it ends the encoder's input. When reading, the constructor settles the layout and Read
 * then pulls pieces until demuxer and decoder run dry. Conversions between sample formats pass
 * through doubles in -1.0 .. 1.0.
 */
#include "platform/video/avi_audio.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <set>

namespace endo::video {
namespace {

std::string AvText(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

[[noreturn]] void FileFail(const std::string& message) { throw VideoError(VideoErrorCode::FileError, message); }

AVCodecID PcmCodec(int bits) {
  switch (bits) {
    case 8:
      return AV_CODEC_ID_PCM_U8;
    case 16:
      return AV_CODEC_ID_PCM_S16LE;
    case 24:
      return AV_CODEC_ID_PCM_S24LE;
    case 32:
      return AV_CODEC_ID_PCM_S32LE;
    default:
      return AV_CODEC_ID_NONE;
  }
}

// The limit of 8 channels also keeps WriteSample inside AVFrame::data, which has 8 plane pointers.
bool LayoutValid(const AviAudioOptions& o) {
  return o.sampleRate > 0 && o.sampleRate <= 192000 && o.channels >= 1 && o.channels <= 8 &&
         PcmCodec(o.bitsPerSample) != AV_CODEC_ID_NONE;
}

// Sample n of a little-endian integer PCM block as -1.0 .. 1.0.
double ReadSample(const uint8_t* p, int bytes) {
  // 8-bit PCM is unsigned with silence at 128: 0 gives -1.0, 128 gives 0.0 and 255 gives 0.992.
  if (bytes == 1) return (static_cast<int>(p[0]) - 128) / 128.0;
  // 64 bits wide, so that the sign step below can subtract 2^32 for 32-bit samples.
  int64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<int64_t>(p[i]) << (8 * i);
  const int bits = bytes * 8;
  // The bytes were joined as an unsigned number. For 16 bits, 00 80 gives 32768; its top bit is
  // set, so 65536 is taken off and the result is -32768, or -1.0.
  if (v & (int64_t{1} << (bits - 1))) v -= int64_t{1} << bits;  // sign
  return static_cast<double>(v) / static_cast<double>(int64_t{1} << (bits - 1));
}

// Stores v in the encoder's sample format at sample i of channel c.
void WriteSample(AVFrame* f, AVSampleFormat fmt, int channels, int i, int c, double v) {
  // Keeps the integer casts below in range whatever the caller passes.
  v = std::clamp(v, -1.0, 1.0);
  const bool planar = av_sample_fmt_is_planar(fmt);
  // Planar formats have one plane per channel, packed ones a single plane with the channels side
  // by side. In stereo, sample 3 of channel 1 is element 3 of plane 1, or element 3 * 2 + 1 = 7 of
  // plane 0.
  const int index = planar ? i : i * channels + c;
  uint8_t* base = f->data[planar ? c : 0];
  switch (av_get_packed_sample_fmt(fmt)) {
    case AV_SAMPLE_FMT_U8:
      // Scaling by 127 keeps both ends in a byte: -1.0 gives 1 and 1.0 gives 255.
      base[index] = static_cast<uint8_t>(std::lround(128.0 + v * 127.0));
      break;
    case AV_SAMPLE_FMT_S16:
      // 1.0 must land on 32767, the largest int16_t; a factor of 32768 would overflow there.
      reinterpret_cast<int16_t*>(base)[index] = static_cast<int16_t>(std::lround(v * 32767.0));
      break;
    case AV_SAMPLE_FMT_S32:
      reinterpret_cast<int32_t*>(base)[index] = static_cast<int32_t>(std::llround(v * 2147483647.0));
      break;
    case AV_SAMPLE_FMT_S64:
      // The factor lies just under 2^63, so the cast still fits at 1.0.
      reinterpret_cast<int64_t*>(base)[index] = static_cast<int64_t>(v * 9.223372036854775e18);
      break;
    case AV_SAMPLE_FMT_FLT:
      reinterpret_cast<float*>(base)[index] = static_cast<float>(v);
      break;
    case AV_SAMPLE_FMT_DBL:
      reinterpret_cast<double*>(base)[index] = v;
      break;
    default:
      break;
  }
}

// The encoder's sample format closest to what arrives (integer PCM).
AVSampleFormat PickSampleFormat(const AVCodec* encoder, int bits) {
  const AVSampleFormat* list = encoder->sample_fmts;
  // An encoder may publish no list of formats; the choice then rests on the bit depth alone.
  if (list == nullptr) return bits == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16;
  // 24-bit input asks for S32 as 32-bit does, since FFmpeg has no 24-bit sample format. ReadSample
  // and WriteSample rescale it on the way.
  const AVSampleFormat wanted = bits == 8 ? AV_SAMPLE_FMT_U8 : bits == 16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S32;
  for (const AVSampleFormat* p = list; *p != AV_SAMPLE_FMT_NONE; ++p) {
    // Comparing the packed form accepts a planar variant too. The format is returned as the
    // encoder lists it, so WriteSample still sees whether it is planar.
    if (av_get_packed_sample_fmt(*p) == wanted) return *p;
  }
  // No integer match, as with encoders that take only float: the first listed format is used and
  // the samples are converted to it.
  return list[0];
}

struct CodecDeleter {
  // FFmpeg's free functions take the address of the pointer and null it; here that is only the
  // deleter's own copy.
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// Opens the encoder of the options on their layout; null with the reason.
std::unique_ptr<AVCodecContext, CodecDeleter> OpenEncoder(const AviAudioOptions& o, std::string& why) {
  const AVCodec* encoder = avcodec_find_encoder_by_name(o.compressor.c_str());
  const std::vector<std::string> names = AviAudioCompressorNames();
  // Finding the encoder by name is not enough: it could be a video encoder or one AVI cannot
  // carry. The binary search relies on AviAudioCompressorNames returning sorted names.
  if (encoder == nullptr || !std::binary_search(names.begin(), names.end(), o.compressor)) {
    why = "Unknown audio compressor \"" + o.compressor + "\"";
    return nullptr;
  }
  std::unique_ptr<AVCodecContext, CodecDeleter> c(avcodec_alloc_context3(encoder));
  if (!c) {
    why = "Out of memory";
    return nullptr;
  }
  c->sample_rate = o.sampleRate;
  av_channel_layout_default(&c->ch_layout, o.channels);
  // The format has to be settled before avcodec_open2, and EncodeFront later builds its frames
  // from this same field.
  c->sample_fmt = PickSampleFormat(encoder, o.bitsPerSample);
  // One tick is one sample frame, so EncodeFront can use its running sample count as the time
  // stamp.
  c->time_base = {1, o.sampleRate};
  // Opening is the actual test of rate and channel count, which is why AviAudioCompressorTakes
  // opens an encoder just to answer its question.
  if (int r = avcodec_open2(c.get(), encoder, nullptr); r < 0) {
    why = "Compressor " + o.compressor + " does not take " + std::to_string(o.sampleRate) + " Hz, " +
          std::to_string(o.bitsPerSample) + "-bit, " + std::to_string(o.channels) + " channels: " + AvText(r);
    return nullptr;
  }
  return c;
}

}  // namespace

std::vector<std::string> AviAudioCompressorNames() {
  const AVOutputFormat* avi = av_guess_format("avi", nullptr, nullptr);
  // The set sorts the names and drops duplicates; callers search the result by halving.
  std::set<std::string> names;
  void* it = nullptr;
  while (const AVCodec* c = av_codec_iterate(&it)) {
    if (!av_codec_is_encoder(c) || c->type != AVMEDIA_TYPE_AUDIO) continue;
    // avcodec_open2 refuses experimental encoders at the default compliance level, so they are not
    // offered.
    if (c->capabilities & AV_CODEC_CAP_EXPERIMENTAL) continue;
    // Only 1 means the container can store the codec; 0 is a no and a negative value means
    // unknown. Without an AVI muxer the list stays empty.
    if (avi && avformat_query_codec(avi, c->id, FF_COMPLIANCE_NORMAL) == 1) names.insert(c->name);
  }
  return {names.begin(), names.end()};
}

bool AviAudioCompressorTakes(const AviAudioOptions& o, std::string& why) {
  // Comes first so that OpenEncoder sees only a positive rate, 1 to 8 channels and a known bit
  // depth.
  if (!LayoutValid(o)) {
    why = "Audio of " + std::to_string(o.sampleRate) + " Hz, " + std::to_string(o.bitsPerSample) + "-bit, " +
          std::to_string(o.channels) + " channels cannot be recorded";
    return false;
  }
  if (o.compressor.empty()) return true;
  // The encoder opened here is closed again at once; the stream's constructor opens its own.
  return OpenEncoder(o, why) != nullptr;
}

struct AviAudioStream::State {
  AviAudioOptions options;
  AVStream* stream = nullptr;
  std::unique_ptr<AVCodecContext, CodecDeleter> codec;  // null: PCM stored as it arrives
  std::unique_ptr<AVFrame, FrameDeleter> frame;
  std::unique_ptr<AVPacket, PacketDeleter> packet;
  int frameBytes = 0;            // one sample frame of the arriving PCM
  int encoderFrameSamples = 0;   // 0: any number of samples a call
  std::vector<uint8_t> waiting;  // arriving PCM not yet encoded
  uint64_t receivedBytes = 0;    // PCM bytes taken
  int64_t storedSamples = 0;     // sample frames stored as PCM packets
  int64_t encodedSamples = 0;    // sample frames handed to the encoder

  // Writes every packet the encoder has ready.
  void Drain(const PacketSink& sink) {
    // Runs until the encoder wants more input (EAGAIN) or, after a flush, has nothing left (EOF).
    for (;;) {
      const int r = avcodec_receive_packet(codec.get(), packet.get());
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
      if (r < 0) FileFail("Audio compressor " + options.compressor + " failed: " + AvText(r));
      // The muxer may choose another time base for the stream when the header is written, so the
      // encoder's ticks are converted here.
      av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      const int w = sink(packet.get());
      // Released before the result is checked, so that the packet is empty for its next use even
      // when the failure throws.
      av_packet_unref(packet.get());
      if (w < 0) FileFail(AvText(w));
    }
  }

  // Encodes count sample frames from the front of waiting (padding with
  // silence up to the frame the encoder needs).
  void EncodeFront(int count, int padTo, const PacketSink& sink) {
    AVFrame* f = frame.get();
    // The encoder may still hold a reference to the previous buffer. Dropping ours and allocating
    // a new one below avoids overwriting samples it has yet to read.
    av_frame_unref(f);
    // With 300 samples left and padTo 1024, the frame holds 1024: 300 real ones and 724 of
    // silence. Size, format and layout must be set before av_frame_get_buffer, which computes the
    // buffer from them.
    f->nb_samples = std::max(count, padTo);
    f->format = codec->sample_fmt;
    f->sample_rate = codec->sample_rate;
    av_channel_layout_copy(&f->ch_layout, &codec->ch_layout);
    if (av_frame_get_buffer(f, 0) < 0) FileFail("Out of memory");
    const int bytes = options.bitsPerSample / 8;
    const uint8_t* p = waiting.data();
    for (int i = 0; i < f->nb_samples; ++i) {
      for (int c = 0; c < options.channels; ++c) {
        const double v = i < count ? ReadSample(p, bytes) : 0.0;
        // The read position moves only for real samples; padding must not read past the waiting
        // bytes.
        if (i < count) p += bytes;
        WriteSample(f, codec->sample_fmt, options.channels, i, c, v);
      }
    }
    f->pts = encodedSamples;
    // Advances by the real samples only, so silence added as padding is not counted.
    encodedSamples += count;
    waiting.erase(waiting.begin(), waiting.begin() + static_cast<ptrdiff_t>(count) * frameBytes);
    if (int r = avcodec_send_frame(codec.get(), f); r < 0) {
      FileFail("Audio compressor " + options.compressor + " failed: " + AvText(r));
    }
    // Emptying the encoder after each frame leaves it ready to accept the next one without EAGAIN.
    Drain(sink);
  }
};

AviAudioStream::AviAudioStream(AVFormatContext* format, const AviAudioOptions& o) : s_(std::make_unique<State>()) {
  s_->options = o;
  std::string why;
  // Checked before the stream is added, so a refused layout leaves the format context untouched.
  if (!AviAudioCompressorTakes(o, why)) FileFail(why);
  // 16-bit stereo gives 2 * 16 / 8 = 4 bytes. The layout check above ensures this is never 0,
  // which Add and Samples divide by.
  s_->frameBytes = o.channels * o.bitsPerSample / 8;
  s_->stream = avformat_new_stream(format, nullptr);
  s_->packet.reset(av_packet_alloc());
  s_->frame.reset(av_frame_alloc());
  if (!s_->stream || !s_->packet || !s_->frame) FileFail("Out of memory");
  s_->stream->time_base = {1, o.sampleRate};
  AVCodecParameters* par = s_->stream->codecpar;
  if (o.compressor.empty()) {
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = PcmCodec(o.bitsPerSample);
    par->sample_rate = o.sampleRate;
    av_channel_layout_default(&par->ch_layout, o.channels);
    par->bits_per_coded_sample = o.bitsPerSample;
    // AviAudioReader takes stored PCM only when this equals channels * bits / 8.
    par->block_align = s_->frameBytes;
    par->bit_rate = static_cast<int64_t>(o.sampleRate) * s_->frameBytes * 8;
    return;
  }
  s_->codec = OpenEncoder(o, why);
  if (!s_->codec) FileFail(why);
  const AVCodec* encoder = s_->codec->codec;
  // 0 lets Add pass on whatever has arrived; otherwise each frame except the last must have
  // exactly frame_size samples.
  s_->encoderFrameSamples =
      (encoder->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) ? 0 : std::max(0, s_->codec->frame_size);
  // Must follow the opening of the encoder, which fills in values such as the extra data and frame
  // size.
  if (int r = avcodec_parameters_from_context(par, s_->codec.get()); r < 0) FileFail(AvText(r));
}

AviAudioStream::~AviAudioStream() = default;

void AviAudioStream::Add(const uint8_t* pcm, size_t bytes, const PacketSink& sink) {
  s_->waiting.insert(s_->waiting.end(), pcm, pcm + bytes);
  s_->receivedBytes += bytes;
  // With 4-byte sample frames, 10 waiting bytes give 2 whole ones; the other 2 bytes stay for the
  // next call.
  const int whole = static_cast<int>(s_->waiting.size() / static_cast<size_t>(s_->frameBytes));
  if (whole == 0) return;
  if (!s_->codec) {
    AVPacket* p = s_->packet.get();
    if (av_new_packet(p, whole * s_->frameBytes) < 0) FileFail("Out of memory");
    std::memcpy(p->data, s_->waiting.data(), static_cast<size_t>(whole) * s_->frameBytes);
    // The time stamp is the number of sample frames stored before this packet, in the 1/sampleRate
    // time base set by the constructor.
    p->pts = p->dts = s_->storedSamples;
    p->duration = whole;
    p->stream_index = s_->stream->index;
    s_->storedSamples += whole;
    s_->waiting.erase(s_->waiting.begin(), s_->waiting.begin() + static_cast<ptrdiff_t>(whole) * s_->frameBytes);
    const int w = sink(p);
    av_packet_unref(p);
    if (w < 0) FileFail(AvText(w));
    return;
  }
  const int step = s_->encoderFrameSamples;
  for (;;) {
    const int available = static_cast<int>(s_->waiting.size() / static_cast<size_t>(s_->frameBytes));
    // With a step of 1152 and 3000 samples waiting, two frames are encoded and 696 samples stay.
    // With step 0 one pass takes everything and the next ends the loop.
    if (available == 0 || (step > 0 && available < step)) break;
    s_->EncodeFront(step > 0 ? step : available, 0, sink);
  }
}

void AviAudioStream::Flush(const PacketSink& sink) {
  // Add has already stored each whole sample frame of plain PCM; an incomplete one at the end is
  // not written.
  if (!s_->codec) return;
  const int available = static_cast<int>(s_->waiting.size() / static_cast<size_t>(s_->frameBytes));
  if (available > 0) {
    const bool small = (s_->codec->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
    // What is left here is shorter than the encoder's frame. Encoders that accept a short last
    // frame get it as it is, others get it filled up with silence.
    s_->EncodeFront(available, small ? 0 : s_->encoderFrameSamples, sink);
  }
  // A null frame ends the input and releases what the encoder held back; it takes no more frames
  // afterwards, so Add must not follow. EOF means it was already ended.
  if (int r = avcodec_send_frame(s_->codec.get(), nullptr); r < 0 && r != AVERROR_EOF) {
    FileFail("Audio compressor " + s_->options.compressor + " failed: " + AvText(r));
  }
  s_->Drain(sink);
}

namespace {

constexpr int64_t kHeaderSearchBytes = 64 * 1024;  // the AVI headers lie within the file's start
constexpr int64_t kRateUnits = 10000000;           // the patched rate counts 100 ns units

uint32_t ReadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Offset of the first chunk id in the bytes for which match holds; -1 when none.
int64_t FindChunk(const std::vector<uint8_t>& bytes, const char* id, const std::function<bool(size_t)>& match) {
  // Looks at every byte offset instead of walking the chunks, since the headers sit nested inside
  // lists. The bound leaves room for the id and size; match checks what lies beyond.
  for (size_t at = 0; at + 8 <= bytes.size(); ++at) {
    if (std::memcmp(bytes.data() + at, id, 4) == 0 && match(at)) return static_cast<int64_t>(at);
  }
  return -1;
}

}  // namespace

bool MatchVideoToSound(int fd, int64_t fileEnd, int64_t frames, int64_t samples, int sampleRate) {
  // The values are divisors or lengths further down, so 0 or less means there is nothing to match.
  if (fd < 0 || frames <= 0 || samples <= 0 || sampleRate <= 0) return false;
  std::vector<uint8_t> head(static_cast<size_t>(std::min(fileEnd, kHeaderSearchBytes)));
  // pread and pwrite leave the descriptor's file position alone. A short read counts as failure.
  if (pread(fd, head.data(), head.size(), 0) != static_cast<ssize_t>(head.size())) return false;
  // The video stream header: "strh", its size, "vids", handler, flags,
  // priority and language, initial frames, then scale and rate.
  constexpr size_t kScaleAt = 28, kRateAt = 32, kMicrosecondsAt = 8;
  // Each stream has its own "strh"; requiring "vids" skips the one of the sound.
  const int64_t strh = FindChunk(head, "strh", [&](size_t at) {
    return at + kRateAt + 4 <= head.size() && std::memcmp(head.data() + at + 8, "vids", 4) == 0;
  });
  const int64_t avih = FindChunk(head, "avih", [&](size_t at) { return at + kMicrosecondsAt + 4 <= head.size(); });
  if (strh < 0 || avih < 0) return false;
  const uint8_t* h = head.data() + strh;
  const uint32_t scale = ReadLe32(h + kScaleAt);
  const uint32_t rate = ReadLe32(h + kRateAt);
  if (scale == 0 || rate == 0) return false;
  const double frameSeconds = static_cast<double>(scale) / rate;
  const double videoSeconds = frameSeconds * static_cast<double>(frames);
  const double soundSeconds = static_cast<double>(samples) / sampleRate;
  // 100 frames at 25 a second last 4 s. Against 240000 samples at 48000 Hz, or 5 s, they are 1 s
  // short, far more than the 0.04 s allowed, so the rate is patched.
  if (std::abs(videoSeconds - soundSeconds) <= frameSeconds) return true;  // in step already
  const double newFrame = soundSeconds / static_cast<double>(frames);
  // In that example a frame must last 5 / 100 = 0.05 s, giving scale 500000 over rate 10000000.
  // The lower bound of 1 prevents a zero scale.
  const auto newScale = static_cast<uint32_t>(std::clamp<int64_t>(std::llround(newFrame * kRateUnits), 1, UINT32_MAX));
  uint8_t patch[8];
  PutLe32(patch, newScale);
  PutLe32(patch + 4, static_cast<uint32_t>(kRateUnits));
  uint8_t micro[4];
  // The main header holds the same duration in whole microseconds, 50000 in the example.
  PutLe32(micro, static_cast<uint32_t>(std::clamp<int64_t>(std::llround(newFrame * 1e6), 1, UINT32_MAX)));
  // The two writes are separate: if the second fails, the result is false although the stream
  // header has already changed. AviWriter::Close calls this after the trailer and before closing
  // the file, and ignores the result.
  return pwrite(fd, patch, sizeof patch, strh + static_cast<int64_t>(kScaleAt)) == sizeof patch &&
         pwrite(fd, micro, sizeof micro, avih + static_cast<int64_t>(kMicrosecondsAt)) == sizeof micro;
}

struct AviAudioReader::State {
  AVFormatContext* format = nullptr;
  int stream = -1;
  std::unique_ptr<AVCodecContext, CodecDeleter> codec;  // null: stored PCM
  std::unique_ptr<AVFrame, FrameDeleter> frame;
  std::unique_ptr<AVPacket, PacketDeleter> packet;
  AviAudioOptions layout;
  std::string compressor;
  bool draining = false;
  bool done = false;

  // Also runs when the reader's constructor throws, because s_ is complete by then, so the input
  // is closed on that path too.
  ~State() {
    if (format) avformat_close_input(&format);
  }

  // The decoded frame as interleaved 16-bit samples.
  void Interleave(const AVFrame* f, std::vector<uint8_t>& pcm) const {
    const auto fmt = static_cast<AVSampleFormat>(f->format);
    const bool planar = av_sample_fmt_is_planar(fmt);
    const int channels = layout.channels;
    // Two bytes per sample. Read calls this only for frames whose channel count equals the
    // layout's, which keeps the indexing below within the frame.
    pcm.resize(static_cast<size_t>(f->nb_samples) * channels * 2);
    uint8_t* out = pcm.data();
    for (int i = 0; i < f->nb_samples; ++i) {
      for (int c = 0; c < channels; ++c) {
        const int index = planar ? i : i * channels + c;
        const uint8_t* base = f->extended_data[planar ? c : 0];
        double v = 0;
        switch (av_get_packed_sample_fmt(fmt)) {
          case AV_SAMPLE_FMT_U8:
            v = (base[index] - 128) / 128.0;
            break;
          case AV_SAMPLE_FMT_S16:
            v = reinterpret_cast<const int16_t*>(base)[index] / 32768.0;
            break;
          case AV_SAMPLE_FMT_S32:
            v = reinterpret_cast<const int32_t*>(base)[index] / 2147483648.0;
            break;
          case AV_SAMPLE_FMT_FLT:
            v = reinterpret_cast<const float*>(base)[index];
            break;
          case AV_SAMPLE_FMT_DBL:
            v = reinterpret_cast<const double*>(base)[index];
            break;
          default:
            break;
        }
        // Float decoders can go beyond full scale, and the clamp makes 1.2 come out as 32767
        // instead of wrapping. Halfway values round away from zero: 16384 reads as 0.5, becomes
        // 16383.5 and is stored as 16384.
        const auto x = static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0));
        *out++ = static_cast<uint8_t>(x & 0xFF);
        *out++ = static_cast<uint8_t>((x >> 8) & 0xFF);
      }
    }
  }
};

AviAudioReader::AviAudioReader(const std::string& fileName) : s_(std::make_unique<State>()) {
  const AVInputFormat* avi = av_find_input_format("avi");
  if (int r = avformat_open_input(&s_->format, fileName.c_str(), avi, nullptr); r < 0) {
    FileFail(fileName + " is not an AVI file (" + AvText(r) + ")");
  }
  if (int r = avformat_find_stream_info(s_->format, nullptr); r < 0) FileFail(fileName + " is damaged: " + AvText(r));
  s_->packet.reset(av_packet_alloc());
  s_->frame.reset(av_frame_alloc());
  if (!s_->packet || !s_->frame) FileFail("Out of memory");
  const int index = av_find_best_stream(s_->format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  // This and the later early returns leave stream at -1, which HasAudio and Read take as a file
  // without sound.
  if (index < 0) return;
  for (unsigned i = 0; i < s_->format->nb_streams; ++i) {
    // The demuxer can then skip the packets of the other streams.
    if (static_cast<int>(i) != index) s_->format->streams[i]->discard = AVDISCARD_ALL;
  }
  const AVCodecParameters* par = s_->format->streams[index]->codecpar;
  // The bit depth of 0 stands for compressed until a PCM codec matches in the loop below.
  AviAudioOptions layout{"", par->sample_rate, par->ch_layout.nb_channels, 0};
  for (int bits : {8, 16, 24, 32}) {
    if (par->codec_id == PcmCodec(bits)) layout.bitsPerSample = bits;
  }
  if (layout.bitsPerSample == 0) {
    // Compressed: decoded to 16 bits.
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    if (decoder == nullptr) return;
    std::unique_ptr<AVCodecContext, CodecDeleter> c(avcodec_alloc_context3(decoder));
    if (!c || avcodec_parameters_to_context(c.get(), par) < 0) return;
    c->thread_count = 1;
    if (avcodec_open2(c.get(), decoder, nullptr) < 0) return;
    layout.bitsPerSample = 16;
    s_->codec = std::move(c);
    const std::string name = avcodec_get_name(par->codec_id);
    const std::vector<std::string> names = AviAudioCompressorNames();
    // The codec's general name is looked up among encoder names, so the field is filled only when
    // an encoder bears that very name.
    if (std::binary_search(names.begin(), names.end(), name)) s_->compressor = name;
  } else if (par->block_align != layout.channels * layout.bitsPerSample / 8) {
    return;  // stored PCM whose block does not follow from its layout
  }
  if (!LayoutValid(layout)) return;
  s_->layout = layout;
  // Set last, so that a stream index of 0 or more implies a checked layout and, for compressed
  // sound, an open decoder.
  s_->stream = index;
}

AviAudioReader::~AviAudioReader() = default;

bool AviAudioReader::HasAudio() const { return s_->stream >= 0; }
AviAudioOptions AviAudioReader::Layout() const { return s_->layout; }
std::string AviAudioReader::Compressor() const { return s_->compressor; }

bool AviAudioReader::Read(std::vector<uint8_t>& pcm) {
  pcm.clear();
  if (s_->stream < 0) return false;
  // Cannot be 0 here, since the stream is set only after LayoutValid has passed.
  const size_t frameBytes = static_cast<size_t>(s_->layout.channels * s_->layout.bitsPerSample / 8);
  while (!s_->done) {
    if (s_->codec) {
      // The decoder is asked before it is fed, because one packet may yield several frames. Only
      // EAGAIN leads on to reading another packet.
      const int r = avcodec_receive_frame(s_->codec.get(), s_->frame.get());
      if (r == 0) {
        // A frame whose channel count changed midway would not fit the announced layout, so it is
        // skipped.
        const bool fits = s_->frame->ch_layout.nb_channels == s_->layout.channels;
        if (fits) s_->Interleave(s_->frame.get(), pcm);
        av_frame_unref(s_->frame.get());
        if (fits && !pcm.empty()) return true;
        continue;
      }
      // While draining no further input will come, so EAGAIN means the end just as EOF does.
      if (r == AVERROR_EOF || (r == AVERROR(EAGAIN) && s_->draining)) {
        s_->done = true;
        break;
      }
      if (r != AVERROR(EAGAIN)) {
        s_->done = true;  // the decoder gave up: the sound ends here
        break;
      }
    }
    AVPacket* p = s_->packet.get();
    if (av_read_frame(s_->format, p) < 0) {
      if (!s_->codec) {
        s_->done = true;
        break;
      }
      // The file has ended, but the decoder may still hold frames. The null packet makes it give
      // them up, and the loop goes on until it reports EOF.
      s_->draining = true;
      avcodec_send_packet(s_->codec.get(), nullptr);
      continue;
    }
    if (p->stream_index != s_->stream) {
      av_packet_unref(p);
      continue;
    }
    if (!s_->codec) {
      // Rounds down to whole sample frames: 10 bytes with 4-byte frames give 8, and the rest of
      // the packet is dropped.
      const size_t whole = static_cast<size_t>(p->size) / frameBytes * frameBytes;
      pcm.assign(p->data, p->data + whole);
      av_packet_unref(p);
      if (!pcm.empty()) return true;
      continue;
    }
    avcodec_send_packet(s_->codec.get(), p);  // a damaged packet is left out
    av_packet_unref(p);
  }
  return false;
}

int64_t AviAudioStream::Samples() const {
  // Counts what arrived, whether or not it is encoded yet, and without padding. An incomplete
  // sample frame is rounded away. AviWriter::Close uses this as the length of the sound.
  return static_cast<int64_t>(s_->receivedBytes / static_cast<uint64_t>(s_->frameBytes));
}

}  // namespace endo::video
