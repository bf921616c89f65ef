// Sound in the capture layer: the synthetic microphone's tone in real
// time, AVI files with an audio stream (PCM and compressed) written beside
// the frames from another thread, and the AVI mux's settings.
#include "platform/video/audio_stages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/video/avi_file.h"
#include "platform/video/frame_convert.h"

using namespace endo::video;
using namespace endo::video::graph;
using ::testing::HasSubstr;

namespace {

// The backend is gone when this returns, so the device has to work without it. The tests of levels
// and timing count on the default of 440 Hz.
std::unique_ptr<AudioDevice> OpenTone(int toneHz = 440) {
  SyntheticAudioConfig config;
  config.toneHz = toneHz;
  SyntheticAudioBackend backend({config});
  return backend.Open(backend.Devices().front().id);
}

// The fields go in the order tag, rate, bits, channels, block, bytes a second. 22050 Hz, 16 bits
// and 2 channels give a block of 4 and 88200 bytes a second.
WaveFormat Pcm(int rate, int bits, int channels) {
  const int block = channels * bits / 8;
  return {kWaveFormatPcm, rate, bits, channels, block, block * rate};
}

// Collects a device's blocks until bytes have come.
struct Collector {
  // Runs on the device's thread, so the fields change only under the lock, and the bytes are
  // copied because the block only points at them.
  void Take(const AudioBlock& b) {
    std::lock_guard lock(m);
    sequences.push_back(b.sequence);
    timestamps.push_back(b.timestampUs);
    bytes.insert(bytes.end(), b.data, b.data + b.size);
    cv.notify_all();
  }
  // Returns false if the bytes have not come within 10 seconds. More than count may be there,
  // since whole blocks are added.
  bool WaitFor(size_t count) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return bytes.size() >= count; });
  }
  std::mutex m;
  std::condition_variable cv;
  std::vector<uint64_t> sequences;
  std::vector<int64_t> timestamps;
  std::vector<uint8_t> bytes;
};

// The defaults are also the answer for a file that cannot be opened, so such a failure shows up in
// the caller's comparisons.
struct AudioOfFile {
  std::string codec;
  int rate = 0;
  int channels = 0;
  int64_t samples = 0;  // PCM: from the bytes; compressed: from the packet durations
  int64_t videoFrames = 0;
  std::vector<uint8_t> pcm;  // PCM: the bytes in order
};

// Reads the file with FFmpeg rather than the project's own reader, so a mistake shared by writer
// and reader does not go unseen. Packets outside the chosen audio stream are counted as video
// frames, which suits files with one stream of each kind.
AudioOfFile ReadAudio(const std::string& path) {
  AudioOfFile r;
  AVFormatContext* f = nullptr;
  if (avformat_open_input(&f, path.c_str(), nullptr, nullptr) < 0) return r;
  avformat_find_stream_info(f, nullptr);
  int audio = -1;
  for (unsigned i = 0; i < f->nb_streams; ++i) {
    const AVCodecParameters* p = f->streams[i]->codecpar;
    if (p->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    audio = static_cast<int>(i);
    r.codec = avcodec_get_name(p->codec_id);
    r.rate = p->sample_rate;
    r.channels = p->ch_layout.nb_channels;
  }
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(f, packet) >= 0) {
    if (packet->stream_index == audio) {
      const AVCodecParameters* p = f->streams[audio]->codecpar;
      const bool pcm = r.codec.rfind("pcm_", 0) == 0;
      // A PCM packet holds its size divided by the block: 1764 bytes of 4-byte frames are 441.
      // Compressed sizes say nothing about length, so there the duration is converted from the
      // stream's time base to samples.
      r.samples += pcm ? packet->size / p->block_align
                       : av_rescale_q(packet->duration, f->streams[audio]->time_base, AVRational{1, p->sample_rate});
      if (pcm) r.pcm.insert(r.pcm.end(), packet->data, packet->data + packet->size);
    } else {
      ++r.videoFrames;
    }
    // Releases the packet's data before the next read reuses the same packet.
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&f);
  return r;
}

// A source of one media type the test thread drives as its streaming thread.
class HandSource : public Filter {
 public:
  // The source offers exactly the type it was given and accepts none, since it has only an output
  // pin. out_ points at the pin that AddPin returned by reference, so it is valid only as long as
  // the filter.
  explicit HandSource(MediaType type) : Filter(Guid{}), type_(type) { out_ = &AddPin("Out", PINDIR_OUTPUT); }
  std::vector<MediaType> OutputTypes(const Pin&) const override { return {type_}; }
  bool Accepts(const Pin&, const MediaType&) const override { return false; }
  // Runs on the caller's thread. The sample only points at the caller's bytes, so they must stay
  // valid during the call. Sequence numbers start at 1, as they do for the devices' blocks.
  void Push(const std::vector<uint8_t>& bytes, int64_t timeUs) {
    Sample s;
    s.timeUs = timeUs;
    s.data = bytes.data();
    s.size = bytes.size();
    s.stride = BgrRowBytes(type_.width);
    s.type = out_->ConnectionMediaType();
    s.sequence = ++sequence_;
    Deliver(*out_, s);
  }
  Pin* out_;

 private:
  MediaType type_;
  uint64_t sequence_ = 0;
};

}  // namespace

// The mux starts the file's sound at its picture's first moment, by the
// capture times of the first sound and the first frame: a sound taken after
// the first frame follows silence, one taken before it (and come before it)
// loses what lies before it; a sound without a capture time starts with the
// file. Sound beyond the last frame's end (the picture's source stopped
// first) is left out, so that the sound stops with the picture.
TEST(AudioStages, TheMuxPlacesTheFirstSoundByItsCaptureTime) {
  QTemporaryDir dir;
  // At 1000 Hz one sample frame lasts a millisecond, so a difference of 100000 us in capture time
  // is exactly 100 frames in the file.
  constexpr int W = 32, H = 24, kRate = 1000, kSoundFrames = 500;
  constexpr int64_t kFirstFrameUs = 5000000, kFrameUs = 40000;
  // Sound taken 100 ms early loses 100 of its 500 frames. In the last case 200 frames of silence
  // and 800 of sound fill the second of picture, and the other 700 of the 1500 given are left out.
  const struct {
    const char* name;
    int64_t soundUs;  // capture time of the first sample
    bool soundFirst;  // comes to the mux before the first frame
    size_t silence;   // sample frames of the file before the sound
    size_t sound;
    size_t given = kSoundFrames;
  } cases[] = {
      {"taken after the first frame", kFirstFrameUs + 100000, false, 100, kSoundFrames},
      {"taken and come before the first frame", kFirstFrameUs - 100000, true, 0, kSoundFrames - 100},
      {"without a capture time", 0, false, 0, kSoundFrames},
      // 25 frames of 40 ms: a second of picture.
      {"lasting beyond the last frame", kFirstFrameUs + 200000, false, 200, 800, 1500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.filePath(QString(c.name) + ".avi").toStdString();
    Graph g;
    // The frame time goes in as units of 100 ns: 40000 us become 400000.
    auto video = std::make_unique<HandSource>(MediaType{mediatype::Video, pixfmt::BGR24, W, H, kFrameUs * 10});
    auto sound = std::make_unique<HandSource>(AudioMediaType(Pcm(kRate, 16, 1)));
    // The graph takes over the filters, so plain pointers are kept to push samples later. They are
    // valid while g exists.
    HandSource* v = video.get();
    HandSource* a = sound.get();
    ASSERT_TRUE(g.AddFilter(std::move(video), "video"));
    ASSERT_TRUE(g.AddFilter(std::move(sound), "sound"));
    ASSERT_TRUE(g.AddFilter(CreateFilter(clsid::AviMux), "mux"));
    ASSERT_TRUE(g.AddFilter(CreateFilter(clsid::FileWriter), "writer"));
    Filter* mux = g.FindFilterByName("mux");
    Filter* writer = g.FindFilterByName("writer");
    ASSERT_TRUE(SetWriterFileName(writer, path));
    // Pin 0 of the mux takes the picture, pin 2 the sound, and pin 1 leads to the writer.
    ASSERT_TRUE(g.ConnectDirect(*v->out_, *mux->Pins()[0]));
    ASSERT_TRUE(g.ConnectDirect(*a->out_, *mux->Pins()[2]));
    ASSERT_TRUE(g.ConnectDirect(*mux->Pins()[1], *writer->Pins()[0]));
    ASSERT_TRUE(g.Run());
    // No sample of the sound is 0, so zeros at the start of the file can only be silence put in by
    // the mux.
    const std::vector<uint8_t> pcm(c.given * 2, 0x11);
    // Both sources are pushed from this thread, so the order of the calls fixes which stream
    // reaches the mux first.
    if (c.soundFirst) a->Push(pcm, c.soundUs);
    const std::vector<uint8_t> frame(static_cast<size_t>(BgrRowBytes(W)) * H, 0x40);
    for (int i = 0; i < 25; ++i) v->Push(frame, kFirstFrameUs + i * kFrameUs);
    if (!c.soundFirst) a->Push(pcm, c.soundUs);
    // The graph is stopped before the file is read, because only then are both streams known to
    // have ended.
    g.Stop();
    const AudioOfFile file = ReadAudio(path);
    size_t silence = 0;
    while (silence * 2 + 1 < file.pcm.size() && file.pcm[silence * 2] == 0 && file.pcm[silence * 2 + 1] == 0) ++silence;
    EXPECT_EQ(silence, c.silence);
    EXPECT_EQ(file.pcm.size() / 2 - silence, c.sound);
  }
}

// Checks pace, stamps, loudness and pitch of the tone in one recording for each level. The peak at
// level 1.0 is half of 32767, and at 0.5 it is half of that.
TEST(SyntheticAudio, StreamsTheToneAtTheInputsLevelInRealTime) {
  const struct {
    double level;
    int peak;  // of 16-bit samples: half of full scale at level 1.0
  } cases[] = {{1.0, 16383}, {0.5, 8191}};
  for (const auto& c : cases) {
    auto device = OpenTone();
    ASSERT_TRUE(device->SetFormat(Pcm(8000, 16, 1)));
    ASSERT_TRUE(device->SetMixLevel(0, c.level));
    Collector got;
    const auto start = std::chrono::steady_clock::now();
    // No error callback is given here, so an empty one has to be accepted.
    device->StartStreaming([&](const AudioBlock& b) { got.Take(b); }, {});
    // A refused format matters because the checks below cut the bytes into samples by the format
    // set before the start.
    EXPECT_FALSE(device->SetFormat(Pcm(22050, 16, 1))) << "no format change while streaming";
    try {
      device->StartStreaming([](const AudioBlock&) {}, {});
      ADD_FAILURE() << "started twice";
    } catch (const VideoError& e) {
      EXPECT_EQ(e.Code(), VideoErrorCode::Busy);
    }
    // This is 4000 bytes. Blocks of 320 bytes come whole, so the wait ends with the 13th.
    const size_t wanted = 8000 * 2 / 4;  // a quarter of a second
    ASSERT_TRUE(got.WaitFor(wanted));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    device->StopStreaming();
    // Streaming has stopped, and the lock makes the device thread's last writes visible to this
    // thread.
    std::lock_guard lock(got.m);
    // Never ahead of the clock: each 20 ms block comes when it is due.
    EXPECT_GE(elapsed, std::chrono::milliseconds(250) - std::chrono::milliseconds(1));
    for (size_t i = 0; i < got.sequences.size(); ++i) {
      EXPECT_EQ(got.sequences[i], i + 1);
      EXPECT_EQ(got.timestamps[i], static_cast<int64_t>(i) * 20000);
    }
    EXPECT_EQ(got.bytes.size() % 320, 0u) << "160 samples a block";
    int peak = 0;
    int crossings = 0;
    int16_t previous = 0;
    const size_t samples = got.bytes.size() / 2;
    for (size_t i = 0; i < samples; ++i) {
      // Joins two little-endian bytes into a signed sample. The shift binds tighter than the or,
      // so only the high byte is moved.
      const auto v = static_cast<int16_t>(got.bytes[2 * i] | got.bytes[2 * i + 1] << 8);
      peak = std::max(peak, std::abs(static_cast<int>(v)));
      // The sign changes twice in each period. 13 blocks are 2080 samples, which makes about 229
      // changes.
      if (i > 0 && (previous < 0) != (v < 0)) ++crossings;
      previous = v;
    }
    EXPECT_NEAR(peak, c.peak, c.peak / 100) << c.level;
    // 440 Hz: 880 sign changes a second.
    EXPECT_NEAR(crossings, 880.0 * samples / 8000, 3) << c.level;
  }
}

// A consumer that holds the device's thread back (a busy machine does the
// same) loses none of the sound due before the stop: the blocks it fell
// behind on are made before StopStreaming returns.
TEST(SyntheticAudio, ALateThreadStillGivesTheSoundUpToTheStop) {
  auto device = OpenTone();
  ASSERT_TRUE(device->SetFormat(Pcm(8000, 16, 1)));
  Collector got;
  // Written by the device's thread and read by this one without a lock, hence atomic.
  std::atomic<bool> entered{false};
  const auto before = std::chrono::steady_clock::now();
  device->StartStreaming(
      [&](const AudioBlock& b) {
        if (b.sequence == 1) {
          // Set before the sleep, so that this thread goes on while the callback is still held.
          entered = true;
          std::this_thread::sleep_for(std::chrono::milliseconds(400));
        }
        got.Take(b);
      },
      {});
  const auto after = std::chrono::steady_clock::now();
  // Waits at most about 10 seconds, so a stream that never starts fails the test instead of
  // hanging it.
  for (int i = 0; i < 1000 && !entered; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(entered) << "no first block";
  // The stop comes while the first block's consumer still holds the thread.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto stopping = std::chrono::steady_clock::now();
  device->StopStreaming();
  const auto stopped = std::chrono::steady_clock::now();
  // Counts whole blocks of 20 ms: 200 ms make 10, and 219 ms still make 10.
  auto blocksDue = [](std::chrono::steady_clock::duration d) {
    return static_cast<size_t>(std::chrono::duration_cast<std::chrono::microseconds>(d).count() / 20000);
  };
  std::lock_guard lock(got.m);
  // The lower bound uses the shortest span the stream surely ran, from the return of the start to
  // the call of the stop. The upper bound uses the longest possible span, so delays between the
  // clock readings cannot break either check.
  EXPECT_GE(got.sequences.size(), blocksDue(stopping - after)) << "sound due before the stop left out";
  EXPECT_LE(got.sequences.size(), blocksDue(stopped - before)) << "sound beyond the stop";
  for (size_t i = 0; i < got.sequences.size(); ++i) EXPECT_EQ(got.timestamps[i], static_cast<int64_t>(i) * 20000);
}

// The writer is called from two threads at once, one for sound and one for frames, and both
// streams must come back complete.
TEST(AviAudio, SoundWrittenFromAnotherThreadReadsBackWhole) {
  QTemporaryDir dir;
  constexpr int W = 32, H = 24, kFrames = 25;
  const struct {
    std::string compressor;
    int bits;
    const char* codec;
    int64_t extraSamples;  // a compressor pads its last frame
  } cases[] = {{"", 16, "pcm_s16le", 0}, {"", 8, "pcm_u8", 0}, {"mp2", 16, "mp2", 1152}};
  for (const auto& c : cases) {
    const std::string path = dir.filePath(QString::fromStdString(c.codec) + ".avi").toStdString();
    AviWriterOptions o;
    o.compressor = "rawvideo";
    o.width = W;
    o.height = H;
    o.rate = {25, 1};
    // The order is compressor, rate, channels, bits. An empty compressor stores plain PCM.
    o.audio = {c.compressor, 22050, 2, c.bits};
    o.interleave = false;
    AviWriter writer(path, o);
    // One second of sound in pieces that split sample frames, on a thread
    // of its own, while the frames are written here.
    std::vector<uint8_t> pcm(static_cast<size_t>(22050) * 2 * c.bits / 8);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<uint8_t>(i * 7);
    std::thread sound([&] {
      // 16-bit stereo gives 88200 / 100 = 882 bytes a piece, or 220 and a half frames of 4 bytes,
      // so the writer has to carry the cut frame over to the next call. At 8 bits the 441 bytes
      // also end in the middle of a frame.
      const size_t piece = pcm.size() / 100;
      for (size_t at = 0; at < pcm.size(); at += piece)
        writer.WriteAudio(pcm.data() + at, std::min(piece, pcm.size() - at));
    });
    std::vector<uint8_t> frame(static_cast<size_t>(BgrRowBytes(W)) * H, 0x40);
    for (int i = 0; i < kFrames; ++i) writer.WriteFrame(frame.data(), BgrRowBytes(W));
    // The sound thread uses the writer and pcm, so it has to end before the file is finished.
    sound.join();
    writer.Finish();
    const AudioOfFile a = ReadAudio(path);
    EXPECT_EQ(a.codec, c.codec);
    EXPECT_EQ(a.rate, 22050) << c.codec;
    EXPECT_EQ(a.channels, 2) << c.codec;
    // PCM must match exactly. The mp2 stream consists of frames of 1152 samples, so 22050 samples
    // need 20 of them, or 23040, which stays below the bound of 23202.
    EXPECT_GE(a.samples, 22050) << c.codec;
    EXPECT_LE(a.samples, 22050 + c.extraSamples) << c.codec;
    EXPECT_EQ(a.videoFrames, kFrames) << c.codec;
  }
}

TEST(AviAudio, CompressorsAreCheckedAgainstTheSound) {
  const std::vector<std::string> names = AviAudioCompressorNames();
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_NE(std::find(names.begin(), names.end(), "mp2"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "mjpeg"), names.end()) << "video encoders are not listed";
  const struct {
    AviAudioOptions options;
    bool takes;
    const char* why;
  } cases[] = {
      {{"mp2", 44100, 2, 16}, true, ""},
      {{"", 8000, 1, 8}, true, ""},
      {{"mp2", 8000, 1, 16}, false, "Compressor mp2 does not take 8000 Hz, 16-bit, 1 channels"},
      {{"nope", 44100, 2, 16}, false, "Unknown audio compressor \"nope\""},
      {{"", 44100, 2, 12}, false, "Audio of 44100 Hz, 12-bit, 2 channels cannot be recorded"},
      {{"", 0, 2, 16}, false, "cannot be recorded"},
  };
  // A row that is taken has an empty reason, which matches any text, so the message is really
  // checked only in the refused rows.
  for (const auto& c : cases) {
    std::string why;
    EXPECT_EQ(AviAudioCompressorTakes(c.options, why), c.takes) << c.why;
    EXPECT_THAT(why, HasSubstr(c.why));
  }
  QTemporaryDir dir;
  AviWriterOptions o;
  o.compressor = "rawvideo";
  o.width = 16;
  o.height = 16;
  o.audio = {"mp2", 8000, 1, 16};
  // The constructor makes the same check and throws, so an unsuitable compressor is reported
  // before any frame is written.
  try {
    AviWriter w(dir.filePath("refused.avi").toStdString(), o);
    ADD_FAILURE() << "an unsuitable audio compressor was taken";
  } catch (const VideoError& e) {
    EXPECT_THAT(e.what(), HasSubstr("Compressor mp2 does not take"));
  }
}

TEST(AviMuxSettings, SettersCheckWhatTheMuxHas) {
  Graph graph;
  ASSERT_TRUE(graph.AddFilter(CreateFilter(clsid::AviMux), "mux"));
  Filter* mux = graph.FindFilterByName("mux");
  auto tone = std::shared_ptr<AudioDevice>(OpenTone());
  ASSERT_TRUE(graph.AddFilter(CreateAudioSource(tone), "mic"));
  Filter* mic = graph.FindFilterByName("mic");
  ASSERT_TRUE(graph.AddFilter(CreateFilter(clsid::NullRenderer), "null"));
  Filter* other = graph.FindFilterByName("null");

  ASSERT_NE(QueryAviConfig(mux), nullptr);
  EXPECT_EQ(QueryAviConfig(other), nullptr);
  EXPECT_TRUE(SetOutputCompatibilityIndex(mux, false));
  EXPECT_FALSE(QueryAviConfig(mux)->compatibilityIndex);
  EXPECT_FALSE(SetOutputCompatibilityIndex(other, true));
  // Stream 0 stands for the video input, 1 for the sound input and -1 for no master. A stream can
  // be chosen only when its input is connected.
  EXPECT_FALSE(SetMasterStream(mux, 1)) << "no sound reaches the mux yet";
  // Sound on the mux's second input: it can be the master.
  ASSERT_TRUE(graph.ConnectDirect(*mic->Pins()[0], *mux->Pins()[2]));
  // No format was set on the device, so the connection carries its default of 44100 Hz, 16 bits
  // and 2 channels.
  EXPECT_EQ(mux->Pins()[2]->ConnectionMediaType(), AudioMediaType(Pcm(44100, 16, 2)));
  EXPECT_TRUE(SetMasterStream(mux, 1));
  EXPECT_EQ(QueryAviConfig(mux)->masterStream, 1);
  EXPECT_FALSE(SetMasterStream(mux, 0)) << "the video input is not connected";
  EXPECT_FALSE(SetMasterStream(mux, -2));
  EXPECT_TRUE(SetMasterStream(mux, -1));
  for (int mode : {0, 3}) EXPECT_TRUE(SetInterleavingMode(mux, mode)) << mode;
  for (int mode : {-1, 4}) EXPECT_FALSE(SetInterleavingMode(mux, mode)) << mode;
  // The last accepted mode was 3, so the refused -1 and 4 left it alone.
  EXPECT_EQ(QueryAviConfig(mux)->interleaving, 3);

  const struct {
    AviConfigStep step;
    std::function<bool()> call;
  } faults[] = {
      {AviConfigStep::Query, [&] { return QueryAviConfig(mux) != nullptr; }},
      {AviConfigStep::CompatibilityIndex, [&] { return SetOutputCompatibilityIndex(mux, true); }},
      {AviConfigStep::MasterStream, [&] { return SetMasterStream(mux, -1); }},
      {AviConfigStep::Interleaving, [&] { return SetInterleavingMode(mux, 0); }},
  };
  // The fault is shared state, so it is cleared inside the loop before the next step runs. The
  // same call succeeding afterwards shows that the fault alone made it fail.
  for (const auto& f : faults) {
    SetAviConfigFaultForTests(f.step);
    EXPECT_FALSE(f.call()) << static_cast<int>(f.step);
    SetAviConfigFaultForTests(AviConfigStep::None);
    EXPECT_TRUE(f.call()) << static_cast<int>(f.step);
  }
}

TEST(AudioStages, CompressedSoundReachesOnlyANullRenderer) {
  Graph graph;
  SyntheticAudioConfig packed;
  packed.formatTag = 0x55;
  SyntheticAudioBackend backend({packed});
  ASSERT_TRUE(graph.AddFilter(CreateAudioSource(backend.Open(backend.Devices().front().id)), "mic"));
  Filter* mic = graph.FindFilterByName("mic");
  // Each filter is named by the text of its own id, which is how the lines below find it again.
  for (const Guid* id : {&clsid::AudioRender, &clsid::AudioCompressor, &clsid::AviMux, &clsid::NullRenderer}) {
    ASSERT_TRUE(graph.AddFilter(CreateFilter(*id), id->ToText()));
  }
  Filter* mux = graph.FindFilterByName(clsid::AviMux.ToText());
  EXPECT_FALSE(graph.ConnectDirect(*mic->Pins()[0], *graph.FindFilterByName(clsid::AudioRender.ToText())->Pins()[0]));
  EXPECT_FALSE(
      graph.ConnectDirect(*mic->Pins()[0], *graph.FindFilterByName(clsid::AudioCompressor.ToText())->Pins()[0]));
  EXPECT_FALSE(graph.ConnectDirect(*mic->Pins()[0], *mux->Pins()[2]));
  // Comes last because a successful connection takes the microphone's pin. It also shows that the
  // three refusals left the pin free.
  EXPECT_TRUE(graph.ConnectDirect(*mic->Pins()[0], *graph.FindFilterByName(clsid::NullRenderer.ToText())->Pins()[0]));
}

TEST(AviAudio, DiskFillingWithSoundLeavesAPlayableFileWithItsSound) {
  QTemporaryDir dir;
  constexpr int W = 32, H = 24;
  const std::string path = dir.filePath("full.avi").toStdString();
  // The limit is set before the writer is made and lifted right after. The writer still runs out
  // of space later, so it must take the limit when it is constructed.
  SetAviDiskLimitForTests(600 * 1024);
  AviWriterOptions o;
  o.compressor = "rawvideo";
  o.width = W;
  o.height = H;
  o.audio = {"", 22050, 2, 16};
  int frames = 0;
  std::string why;
  {
    // The writer is destroyed at the end of this block without a call to Finish, so the file has
    // to be closed properly before it is read below.
    AviWriter writer(path, o);
    SetAviDiskLimitForTests(-1);
    std::vector<uint8_t> frame(static_cast<size_t>(BgrRowBytes(W)) * H, 0x40);
    // One frame lasts 1/25 s, which is 882 sample frames or 3528 bytes of sound. The sound alone
    // would reach the limit of 614400 bytes within 175 rounds, so the loop ends.
    std::vector<uint8_t> pcm(22050 * 4 / 25, 0x11);  // a frame's worth
    try {
      // The counter rises only after both writes, so it holds complete rounds. The checks below
      // allow one round less, since the last data may not have fitted.
      for (;; ++frames) {
        writer.WriteFrame(frame.data(), BgrRowBytes(W));
        writer.WriteAudio(pcm.data(), pcm.size());
      }
    } catch (const VideoError& e) {
      why = e.what();
    }
  }
  EXPECT_THAT(why, HasSubstr("No space left on device"));
  ASSERT_GT(frames, 10);
  AviReader reader(path);
  EXPECT_GE(reader.FrameCount(), frames - 1);
  const AudioOfFile a = ReadAudio(path);
  EXPECT_EQ(a.codec, "pcm_s16le");
  EXPECT_GE(a.samples, static_cast<int64_t>(frames - 1) * 22050 / 25);
}

TEST(AviAudio, SoundAsMasterStretchesFramesTheDeviceDropped) {
  QTemporaryDir dir;
  constexpr int W = 32, H = 24;
  // With sound as master the frames are spread over its one second: 20 frames get 1 / 20 = 0.05 s
  // each, and 25 keep 0.04 s. Without a master the nominal rate stays, and the picture ends after
  // 0.8 s.
  const struct {
    const char* name;
    bool audioMaster;
    int frames;           // written at 25 a second, beside one second of sound
    double frameSeconds;  // as the file reads
  } cases[] = {{"sound master, five frames dropped", true, 20, 0.05},
               {"no master stream", false, 20, 0.04},
               {"sound master, within a frame", true, 25, 0.04}};
  for (const auto& c : cases) {
    const std::string path = dir.filePath(QString(c.name) + ".avi").toStdString();
    AviWriterOptions o;
    o.compressor = "rawvideo";
    o.width = W;
    o.height = H;
    o.audio = {"", 8000, 1, 16};
    o.audioMaster = c.audioMaster;
    {
      AviWriter writer(path, o);
      std::vector<uint8_t> frame(static_cast<size_t>(BgrRowBytes(W)) * H, 0x40);
      for (int i = 0; i < c.frames; ++i) writer.WriteFrame(frame.data(), BgrRowBytes(W));
      std::vector<uint8_t> pcm(8000 * 2, 0);
      // The sound comes after the last frame, so the frame time can be settled only once both
      // streams are complete.
      writer.WriteAudio(pcm.data(), pcm.size());
      writer.Finish();
    }
    AviReader reader(path);
    EXPECT_EQ(reader.FrameCount(), c.frames) << c.name;
    // Scale divided by rate is the length of a frame in seconds.
    EXPECT_NEAR(static_cast<double>(reader.Scale()) / reader.Rate(), c.frameSeconds, 1e-6) << c.name;
    // Only the picture is stretched: the sound keeps its 8000 samples in every case.
    EXPECT_EQ(ReadAudio(path).samples, 8000) << c.name;
  }
}
