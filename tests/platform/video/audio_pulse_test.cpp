// The sound server's sources as audio devices, against a real PulseAudio
// server: a 1 kHz tone played into a null sink and recorded from a source
// over its monitor.
#include "platform/video/audio_pulse.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pulse/introspect.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <condition_variable>
#include <mutex>

#include "tests/platform/video/sound_server.h"

using namespace endo::video;
using endo::test::MeasureTone;
using endo::test::TestSoundServer;
using ::testing::HasSubstr;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kToneHz = 1000;
constexpr double kToneAmplitude = 0.5;

// What a stream delivered, collected on the device's thread.
struct Collected {
  // Guards all the fields below. The device's thread fills them while the test thread waits, so
  // they are read under the lock until streaming has stopped.
  std::mutex m;
  std::condition_variable cv;
  std::vector<uint8_t> bytes;
  std::vector<AudioBlock> blocks;  // data not kept
  std::vector<std::string> errors;
  std::vector<VideoErrorCode> codes;

  // The function returned holds a pointer to this object, so the object has to outlive the stream.
  // The bytes are copied out and the stored block gets a null data pointer, so that nobody reads
  // the device's buffer after the callback has returned.
  AudioBlockCallback OnBlock() {
    return [this](const AudioBlock& b) {
      std::lock_guard lock(m);
      bytes.insert(bytes.end(), b.data, b.data + b.size);
      blocks.push_back({nullptr, b.size, b.sequence, b.timestampUs, b.captureUs});
      cv.notify_all();
    };
  }
  AudioErrorCallback OnError() {
    return [this](const VideoError& e) {
      std::lock_guard lock(m);
      errors.emplace_back(e.what());
      codes.push_back(e.Code());
      cv.notify_all();
    };
  }
  // The condition runs with m held: it may read the fields directly but must not lock m again. It
  // is checked again when a callback notifies and once more at the time limit, and false means the
  // limit passed with the condition still unmet.
  bool WaitFor(const std::function<bool()>& done, std::chrono::seconds bound = std::chrono::seconds(30)) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, bound, done);
  }
};

// 16-bit samples of what was recorded in format f, the first skipSeconds left out.
std::vector<int16_t> Samples(const std::vector<uint8_t>& bytes, const WaveFormat& f, double skipSeconds) {
  std::vector<int16_t> out;
  // The skipped time is cut to whole frames before it becomes bytes, so reading starts at the
  // first channel of a frame. Half a second of 16-bit mono at 22050 Hz is 11025 frames, or 22050
  // bytes.
  const size_t skip = static_cast<size_t>(skipSeconds * f.sampleRate) * static_cast<size_t>(f.blockAlign);
  const size_t width = static_cast<size_t>(f.bitsPerSample / 8);
  // A sample cut off at the end of the bytes is left out.
  for (size_t i = skip; i + width <= bytes.size(); i += width) {
    if (width == 1) {
      // 8-bit PCM is unsigned with its middle at 128, so 128 becomes 0, 255 becomes 32512 and 0
      // becomes -32768.
      out.push_back(static_cast<int16_t>((bytes[i] - 128) * 256));
    } else {
      // Takes the two highest bytes of a little-endian sample. For 16 bits that is the whole
      // sample; for 24 bits the lowest byte is dropped.
      out.push_back(static_cast<int16_t>(bytes[i + width - 2] | (bytes[i + width - 1] << 8)));
    }
  }
  return out;
}

// Derives the block and byte rate so that they fit the layout: 44100 Hz, 16 bits and 2 channels
// give 4 bytes a frame and 176400 a second. The tag keeps its default.
WaveFormat Pcm(int rate, int bits, int channels) {
  WaveFormat f;
  f.sampleRate = rate;
  f.bitsPerSample = bits;
  f.channels = channels;
  f.blockAlign = channels * bits / 8;
  f.bytesPerSecond = f.blockAlign * rate;
  return f;
}

// Each test gets its own server with a tone already playing into a sink, and a source that records
// it. A fatal failure in SetUp keeps the test body from running, so the tests can rely on the
// source and the backend being there.
class PulseFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ENDO_START_SOUND_SERVER_OR_SKIP(server_);
    tone_ = server_->AddToneSource("Tone Mic");
    ASSERT_GE(tone_.sourceModule, 0) << "the test source was not made";
    ASSERT_GT(server_->PlayTone(tone_.sink, kToneHz, kToneAmplitude), 0);
    backend_ = std::make_unique<PulseAudioBackend>(server_->Server());
  }
  std::unique_ptr<AudioDevice> OpenTone() { return backend_->Open("pulse:" + tone_.source); }

  // Streams until seconds of sound came; what came.
  void Record(AudioDevice& device, double seconds, Collected& got) {
    // The byte count follows the format in force, so the device must be set up before the call: 3
    // seconds of 8-bit mono at 8000 Hz are 24000 bytes. The wait is only an EXPECT, so that
    // StopStreaming still runs when too little sound comes; otherwise the device could go on
    // calling into got after the test has left it.
    WaveFormat f;
    ASSERT_TRUE(device.GetFormat(f));
    device.StartStreaming(got.OnBlock(), got.OnError());
    const auto wanted = static_cast<size_t>(seconds * f.bytesPerSecond);
    EXPECT_TRUE(got.WaitFor([&] { return got.bytes.size() >= wanted; }));
    device.StopStreaming();
  }

  // Members are destroyed in reverse order, so the backend goes while its server still exists.
  std::unique_ptr<TestSoundServer> server_;
  TestSoundServer::ToneSource tone_;
  std::unique_ptr<PulseAudioBackend> backend_;
};

}  // namespace

TEST(AudioBlockAssembler, CutsWholeBlocksAndFillsHolesWithSilence) {
  // 8-bit stereo at 1000 Hz, blocks of 4 frames (8 bytes).
  const WaveFormat f = Pcm(1000, 8, 2);
  // In the first row 3 + 5 bytes fill a block, 8 fill the next, and the last 2 come out with the
  // flush. In the second, 6 bytes of sound take 2 of the hole's 6 to fill a block, and the other 4
  // go before the next 4 of sound; 6 bytes of hole are 3 lost frames.
  const struct {
    const char* name;
    std::vector<int> parts;     // bytes of sound (value 7), or a hole when negative
    std::vector<size_t> sizes;  // of the blocks, the flushed rest last
    int64_t overruns;
    int64_t framesLost;  // of 2 bytes each
    std::string sound;   // '7' for sound, 's' for silence
  } cases[] = {
      {"pieces join into blocks", {3, 5, 8, 2}, {8, 8, 2}, 0, 0, "777777777777777777"},
      {"a hole is silence of its length", {6, -6, 4}, {8, 8}, 1, 3, "777777ssssss7777"},
      {"an odd byte at the end is no frame", {9}, {8}, 0, 0, "77777777"},
      {"two holes", {-4, 4, -8}, {8, 8}, 2, 6, "ssss7777ssssssss"},
  };
  for (const auto& c : cases) {
    std::vector<AudioBlock> blocks;
    std::string sound;
    // The bytes are turned into letters inside the callback, since only the sizes and stamps are
    // kept. Silence in unsigned 8-bit sound is 0x80, and a byte that is neither shows as '?'.
    AudioBlockAssembler a(f, 4, [&](const AudioBlock& b) {
      blocks.push_back({nullptr, b.size, b.sequence, b.timestampUs, b.captureUs});
      for (size_t i = 0; i < b.size; ++i) sound += b.data[i] == 7 ? '7' : b.data[i] == 0x80 ? 's' : '?';
    });
    for (int p : c.parts) {
      if (p < 0) {
        a.AddHole(static_cast<size_t>(-p));
      } else {
        const std::vector<uint8_t> bytes(static_cast<size_t>(p), 7);
        a.Add(bytes.data(), bytes.size());
      }
    }
    // Delivers the unfinished block, but only its whole frames: of 9 bytes, 8 have already gone
    // out as a block and the single one left is dropped.
    a.Flush();
    std::vector<size_t> sizes;
    for (size_t i = 0; i < blocks.size(); ++i) {
      sizes.push_back(blocks[i].size);
      EXPECT_EQ(blocks[i].sequence, i + 1) << c.name;
      // 4 frames of 1 ms each per block.
      EXPECT_EQ(blocks[i].timestampUs, static_cast<int64_t>(i) * 4000) << c.name;
    }
    EXPECT_EQ(sizes, c.sizes) << c.name;
    EXPECT_EQ(a.Overruns(), c.overruns) << c.name;
    EXPECT_EQ(a.FramesLost(), c.framesLost) << c.name;
    EXPECT_EQ(sound, c.sound) << c.name;
  }
}

// Signed 16-bit silence is 0, unlike the 0x80 of 8-bit sound. The hole asks for 2^40 bytes, and
// the assembler has to stop at kMaxHoleSeconds instead of filling it all.
TEST(AudioBlockAssembler, SilenceOfWideSamplesIsZeroAndHugeHolesAreBounded) {
  const WaveFormat f = Pcm(8000, 16, 1);
  int64_t bytes = 0;
  bool allZero = true;
  AudioBlockAssembler a(f, 160, [&](const AudioBlock& b) {
    bytes += static_cast<int64_t>(b.size);
    for (size_t i = 0; i < b.size; ++i) allZero = allZero && b.data[i] == 0;
  });
  a.AddHole(size_t{1} << 40);  // a count no server sends
  a.Flush();
  EXPECT_TRUE(allZero);
  // Each second of the bound is 16000 bytes, or 8000 frames of 2 bytes.
  EXPECT_EQ(bytes, int64_t{f.bytesPerSecond} * AudioBlockAssembler::kMaxHoleSeconds);
  EXPECT_EQ(a.FramesDelivered(), int64_t{8000} * AudioBlockAssembler::kMaxHoleSeconds);
  EXPECT_EQ(a.FramesLost(), a.FramesDelivered()) << "what was filled counts as lost";
}

// The inputs of a source with ports, as the server reports them in its
// source information (no null sink has ports, so the server is not asked).
TEST(PulseAudio, TheInputsAreTheSourcesPortsByTheirDescriptions) {
  pa_source_port_info mic{}, line{}, bare{};
  mic.name = const_cast<char*>("analog-input-mic");
  mic.description = const_cast<char*>("Microphone");
  line.name = const_cast<char*>("analog-input-linein");
  line.description = const_cast<char*>("Line In");
  bare.name = const_cast<char*>("analog-input-aux");
  bare.description = const_cast<char*>("");
  pa_source_port_info* ports[] = {&mic, &line, &bare};
  // A port with an empty description is titled by its name. Without ports the source is one input,
  // titled by its description or, failing that, its name, and portNames stays empty because there
  // is no port to switch to. With no active port the index is 0.
  const struct {
    const char* what;
    uint32_t ports;
    pa_source_port_info* active;
    const char* description;
    std::vector<std::string> titles;
    std::vector<std::string> portNames;
    int active_index;
  } cases[] = {
      {"ports, the second active",
       3,
       &line,
       "Built-in Audio",
       {"Microphone", "Line In", "analog-input-aux"},
       {"analog-input-mic", "analog-input-linein", "analog-input-aux"},
       1},
      {"ports, the last active",
       3,
       &bare,
       "Built-in Audio",
       {"Microphone", "Line In", "analog-input-aux"},
       {"analog-input-mic", "analog-input-linein", "analog-input-aux"},
       2},
      {"ports, none active",
       2,
       nullptr,
       "Built-in Audio",
       {"Microphone", "Line In"},
       {"analog-input-mic", "analog-input-linein"},
       0},
      {"no ports", 0, nullptr, "USB Microphone", {"USB Microphone"}, {}, 0},
      {"no ports, no description", 0, nullptr, "", {"alsa_input.usb"}, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pa_source_info info{};
    info.name = "alsa_input.usb";
    info.description = c.description;
    info.n_ports = c.ports;
    // All rows share one array; n_ports limits how much of it counts, so the row with 2 ports
    // never shows the third.
    info.ports = c.ports > 0 ? ports : nullptr;
    info.active_port = c.active;
    const PulseSourceInputs in = InputsOfSource(info);
    EXPECT_EQ(in.titles, c.titles);
    EXPECT_EQ(in.portNames, c.portNames);
    EXPECT_EQ(in.active, c.active_index);
  }
}

// Both failures must carry the server's address and the reason, whether they come through
// LastError after an empty list or as the exception of Open.
TEST(PulseAudio, ARefusedOrSilentServerFailsInTimeWithTheReason) {
  char pattern[] = "/tmp/endo-sound-refuse-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  // Nothing listens at the first socket; the second takes connections and never answers.
  const std::string nobody = dir + "/nobody";
  const std::string silent = dir + "/silent";
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address was zeroed and at most one byte less than its size is copied, so the path always
  // ends in a zero.
  std::strncpy(address.sun_path, silent.c_str(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  // The socket listens but accept is never called. The kernel still completes connections from the
  // queue, so the client connects and then waits for an answer that does not come. The queue of 4
  // has room for the connections of both calls.
  ASSERT_EQ(listen(fd, 4), 0);
  const struct {
    std::string server;
    const char* reason;
  } cases[] = {{"unix:" + nobody, "Connection refused"}, {"unix:" + silent, "no answer within 5 s"}};
  for (const auto& c : cases) {
    PulseAudioBackend backend(c.server);
    // The clock covers Devices and Open together, since each has to run into its own time limit.
    const auto start = Clock::now();
    EXPECT_TRUE(backend.Devices().empty()) << c.server;
    EXPECT_THAT(backend.LastError(), HasSubstr("Cannot reach the sound server " + c.server + ": " + c.reason));
    try {
      backend.Open("pulse:anything");
      ADD_FAILURE() << c.server;
    } catch (const VideoError& e) {
      EXPECT_EQ(e.Code(), VideoErrorCode::OpenFailed) << c.server;
      EXPECT_THAT(e.what(), HasSubstr(std::string("Cannot reach the sound server ") + c.server + ": " + c.reason));
    }
    // Two calls, each bounded by the call timeout (with room for a loaded machine).
    EXPECT_LT(Clock::now() - start, 2 * kPulseCallTimeout + std::chrono::seconds(20)) << c.server;
  }
  close(fd);
  std::system(("rm -rf '" + dir + "'").c_str());
}

TEST_F(PulseFixture, ListsTheSourcesButNotTheMonitors) {
  const std::vector<AudioDeviceInfo> devices = backend_->Devices();
  EXPECT_EQ(backend_->LastError(), "");
  EXPECT_THAT(devices, ::testing::Contains(AudioDeviceInfo{"pulse:" + tone_.source, "Tone Mic"}));
  // A PulseAudio sink brings a monitor source with it, so the tone's sink gives the server a
  // monitor that the list has to leave out.
  for (const AudioDeviceInfo& d : devices) EXPECT_THAT(d.id, ::testing::Not(HasSubstr(".monitor"))) << d.name;
  try {
    // The name is that of a real source, so NotFound shows that Open applies the same rule as the
    // list.
    backend_->Open("pulse:" + tone_.sink + ".monitor");
    ADD_FAILURE() << "a monitor opened";
  } catch (const VideoError& e) {
    EXPECT_EQ(e.Code(), VideoErrorCode::NotFound);
    EXPECT_THAT(e.what(), HasSubstr("No audio device pulse:" + tone_.sink + ".monitor"));
  }
  // A source without ports is its own single input.
  auto mic = OpenTone();
  EXPECT_EQ(mic->Inputs(), std::vector<std::string>{"Tone Mic"});
  EXPECT_EQ(mic->EnabledInput(), 0);
  EXPECT_TRUE(mic->EnableInput(0));
  EXPECT_FALSE(mic->EnableInput(1));
  EXPECT_FALSE(mic->EnableInput(-1));
}

// Each format is recorded and measured for pitch and loudness, which would expose wrong sample
// widths, channel orders or rates that byte counts alone do not show.
TEST_F(PulseFixture, RecordsTheToneInTheFormatsOfTheList) {
  auto mic = OpenTone();
  WaveFormat own;
  ASSERT_TRUE(mic->GetFormat(own));
  EXPECT_EQ(own, Pcm(44100, 16, 2)) << "the source's own rate and channels at 16 bits";
  WaveFormat compressed = own;
  compressed.formatTag = 0x55;
  WaveFormat uneven = Pcm(22050, 16, 2);
  uneven.blockAlign = 2;
  // Refused in turn for another tag, a block of 2 where 2 channels of 16 bits need 4, 12-bit
  // samples, a rate of 0, and 9 channels.
  for (const WaveFormat& bad : {compressed, uneven, Pcm(44100, 12, 2), Pcm(0, 16, 1), Pcm(44100, 16, 9)}) {
    EXPECT_FALSE(mic->SetFormat(bad)) << bad.sampleRate << " " << bad.bitsPerSample << " " << bad.channels;
  }
  for (const WaveFormat& f : {Pcm(8000, 8, 1), Pcm(22050, 16, 1), Pcm(44100, 16, 2)}) {
    SCOPED_TRACE(std::to_string(f.sampleRate) + " Hz " + std::to_string(f.bitsPerSample) + " bits " +
                 std::to_string(f.channels) + " channels");
    ASSERT_TRUE(mic->SetFormat(f));
    Collected got;
    Record(*mic, 3, got);
    const auto tone = MeasureTone(Samples(got.bytes, f, 0), f.channels, f.sampleRate);
    // Allows 10 Hz either way. The amplitude is a share of full scale, so one value serves 8-bit
    // and 16-bit sound.
    EXPECT_NEAR(tone.hz, kToneHz, kToneHz * 0.01);
    EXPECT_NEAR(tone.amplitude, kToneAmplitude, 0.05);
    // Blocks in order, each stamped where its first sample lies.
    int64_t frames = 0;
    for (size_t i = 0; i < got.blocks.size(); ++i) {
      EXPECT_EQ(got.blocks[i].sequence, i + 1);
      // The stamp counts the frames of all earlier blocks: with 800 frames before it, a block at
      // 8000 Hz is stamped 100000. Computing it from the running total avoids adding up rounding
      // errors from block to block.
      EXPECT_EQ(got.blocks[i].timestampUs, frames * 1000000 / f.sampleRate);
      EXPECT_EQ(got.blocks[i].size % static_cast<size_t>(f.blockAlign), 0u);
      frames += static_cast<int64_t>(got.blocks[i].size) / f.blockAlign;
    }
    EXPECT_EQ(mic->Overruns(), 0);
    EXPECT_TRUE(got.errors.empty());
  }
}

TEST_F(PulseFixture, TheMixLevelIsTheSourcesVolume) {
  auto mic = OpenTone();
  ASSERT_TRUE(mic->SetFormat(Pcm(22050, 16, 1)));
  // The level scales the recorded sound in proportion: 0.5 gives an amplitude near 0.25, and 1.0
  // gives the full 0.5.
  for (double level : {0.5, 1.0}) {
    ASSERT_TRUE(mic->SetMixLevel(0, level));
    EXPECT_NEAR(mic->MixLevel(0), level, 0.01);
    Collected got;
    Record(*mic, 3, got);
    EXPECT_NEAR(MeasureTone(Samples(got.bytes, Pcm(22050, 16, 1), 0), 1, 22050).amplitude, kToneAmplitude * level, 0.03)
        << level;
  }
  // The volume is the server's: a new opening reads it back.
  ASSERT_TRUE(mic->SetMixLevel(0, 0.25));
  // The second device is opened while the first still exists, so the level it reads can only come
  // from the server.
  EXPECT_NEAR(OpenTone()->MixLevel(0), 0.25, 0.01);
  const struct {
    int input;
    double level;
  } refused[] = {{1, 0.5}, {-1, 0.5}, {0, 1.5}, {0, -0.1}, {0, std::nan("")}};
  for (const auto& r : refused) EXPECT_FALSE(mic->SetMixLevel(r.input, r.level)) << r.input << " " << r.level;
  EXPECT_NEAR(mic->MixLevel(0), 0.25, 0.01) << "a refused level changes nothing";
  EXPECT_EQ(mic->MixLevel(1), -1);
}

// Follows one device through a refused second start, the loss of its source, the stop and a failed
// restart. The errors differ by stage: Busy while streaming, DeviceLost to the error callback,
// OpenFailed on restart and NotFound on a new opening.
TEST_F(PulseFixture, ASourceRemovedWhileStreamingEndsTheStreamWithTheReason) {
  auto mic = OpenTone();
  Collected got;
  mic->StartStreaming(got.OnBlock(), got.OnError());
  try {
    mic->StartStreaming(got.OnBlock(), got.OnError());
    ADD_FAILURE() << "a second stream started";
  } catch (const VideoError& e) {
    EXPECT_EQ(e.Code(), VideoErrorCode::Busy);
  }
  // Ten blocks show that sound is flowing before the source goes, and that the refused second
  // start did not end the first stream.
  ASSERT_TRUE(got.WaitFor([&] { return got.blocks.size() >= 10; }));
  ASSERT_TRUE(server_->RemoveSource(tone_));
  ASSERT_TRUE(got.WaitFor([&] { return !got.errors.empty(); }));
  EXPECT_EQ(got.codes.front(), VideoErrorCode::DeviceLost);
  EXPECT_THAT(got.errors.front(), HasSubstr("The sound source Tone Mic was removed while recording"));
  // The stream is stopped by hand even after it has ended with an error. Stopping must not report
  // the loss a second time.
  mic->StopStreaming();
  {
    std::lock_guard lock(got.m);
    EXPECT_EQ(got.errors.size(), 1u);
  }
  try {
    // The device object outlives its source, so the failure shows up only when recording is
    // started again. No format was set, so the message names the source's own.
    mic->StartStreaming(got.OnBlock(), got.OnError());
    ADD_FAILURE() << "a removed source streams";
  } catch (const VideoError& e) {
    EXPECT_EQ(e.Code(), VideoErrorCode::OpenFailed);
    EXPECT_THAT(e.what(), HasSubstr("Cannot record 44100 Hz, 16-bit, 2 channels from Tone Mic"));
  }
  try {
    OpenTone();
    ADD_FAILURE() << "a removed source opened";
  } catch (const VideoError& e) {
    EXPECT_EQ(e.Code(), VideoErrorCode::NotFound);
  }
}

TEST_F(PulseFixture, ASlowConsumerLosesNothingUntilTheBacklogIsFullThenTheLossKeepsItsTime) {
  auto mic = OpenTone();
  const WaveFormat f = Pcm(8000, 16, 1);
  ASSERT_TRUE(mic->SetFormat(f));
  // A stall of 3.5 s fits the 10 s backlog and loses nothing. One of 12.5 s goes over it by 2.5 s,
  // which is the loss expected.
  const struct {
    int stallMs;
    bool loses;
    double lostSeconds;                                // what the stall takes beyond the backlog
  } cases[] = {{3500, false, 0}, {12500, true, 2.5}};  // the device keeps 10 s for a consumer that falls behind
  for (const auto& c : cases) {
    Collected got;
    auto collect = got.OnBlock();
    // The sound keeps the clock's time from a little before the start of streaming.
    const Clock::time_point first = Clock::now() - kPulseStreamLead;
    mic->StartStreaming(
        [&](const AudioBlock& b) {
          // Sleeping in the callback holds the device's thread, so no block is delivered during
          // the stall and the sound has to wait in the backlog.
          if (b.sequence == 5) std::this_thread::sleep_for(std::chrono::milliseconds(c.stallMs));
          collect(b);
        },
        got.OnError());
    // Two seconds of sound after the stall came.
    ASSERT_TRUE(got.WaitFor([&] { return got.blocks.size() > 5; }, std::chrono::seconds(60)));
    const auto resumed = Clock::now();
    // Used as a timer that lets blocks keep coming: the condition looks only at the clock and is
    // checked as blocks arrive. The result is not needed.
    got.WaitFor([&] { return Clock::now() - resumed > std::chrono::seconds(2); });
    // The sound runs to the moment of the stop (what is still on its way is awaited).
    const double elapsed = std::chrono::duration<double>(Clock::now() - first).count();
    mic->StopStreaming();
    // Filled silence is delivered as ordinary bytes, so the length of the sound should match the
    // elapsed time even where some was lost.
    const double sound = static_cast<double>(got.bytes.size()) / f.bytesPerSecond;
    EXPECT_EQ(mic->Overruns() > 0, c.loses) << c.stallMs;
    EXPECT_NEAR(static_cast<double>(mic->LostUs()) / 1e6, c.lostSeconds, 0.5) << c.stallMs << ": how long was lost";
    EXPECT_NEAR(sound, elapsed, 0.5) << c.stallMs << ": the lost sound went on as silence";
    EXPECT_TRUE(got.errors.empty());
  }
}
