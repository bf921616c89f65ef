// DV camcorder frames: the synthetic camcorder's interleaved frames, the
// sound read out of them (checked against FFmpeg's own DV demuxer), and the
// DV splitter and decoder stages of the graph.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <QDeadlineTimer>
#include <QSize>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

#include "platform/video/dv_format.h"
#include "platform/video/dv_stages.h"
#include "platform/video/media_graph.h"
#include "platform/video/synthetic_device.h"
#include "platform/video/synthetic_dv.h"

using namespace endo::video;
namespace g = endo::video::graph;

namespace {

// One camcorder makes the whole run and the frame index goes into the pattern, so the frames form
// a continuous stream whose sound can be compared across frame borders.
std::vector<std::vector<uint8_t>> CamcorderFrames(bool pal, int count) {
  SyntheticDVCamcorder camcorder(pal);
  std::vector<std::vector<uint8_t>> frames;
  for (int i = 0; i < count; ++i) {
    frames.push_back(camcorder.Frame(PatternState{720, pal ? 576 : 480, static_cast<uint64_t>(i), 0, 0}));
  }
  return frames;
}

// The sound of a DV stream as FFmpeg's DV demuxer reads it, and the number of video packets.
std::vector<int16_t> DemuxedSound(const std::string& file, int& videoPackets) {
  // Has to start as null: avformat_open_input then allocates the context itself, and on failure
  // frees it, so the early return below has nothing to release.
  AVFormatContext* format = nullptr;
  std::vector<int16_t> sound;
  videoPackets = 0;
  // Naming the "dv" demuxer skips FFmpeg's format probing. A file that won't open gives no sound
  // and zero video packets, which the caller's comparisons then catch.
  if (avformat_open_input(&format, file.c_str(), av_find_input_format("dv"), nullptr) < 0) return sound;
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(format, packet) >= 0) {
    const AVStream* stream = format->streams[packet->stream_index];
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      const auto* s = reinterpret_cast<const int16_t*>(packet->data);
      // The packet size is in bytes and a sample takes two, so size / 2 counts the samples of both
      // channels, interleaved as left, right.
      sound.insert(sound.end(), s, s + packet->size / 2);
    } else if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      ++videoPackets;
    }
    // Each read hands over a reference to new data; it has to be dropped before the packet is used
    // again, or the data leaks.
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&format);
  return sound;
}

}  // namespace

TEST(DVFormat, CamcorderFramesCarryTheirSoundAsFFmpegReadsIt) {
  for (const bool pal : {true, false}) {
    SCOPED_TRACE(pal ? "PAL" : "NTSC");
    const int kFrames = 6;
    const auto frames = CamcorderFrames(pal, kFrames);
    QTemporaryDir dir;
    const std::string file = dir.filePath("stream.dv").toStdString();
    FILE* out = std::fopen(file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::vector<int16_t> extracted;
    for (const auto& frame : frames) {
      dv::FrameHeader header;
      ASSERT_TRUE(dv::ReadFrameHeader(frame.data(), frame.size(), header));
      EXPECT_EQ(header.pal, pal);
      EXPECT_EQ(frame.size(), pal ? dv::kPalFrameBytes : dv::kNtscFrameBytes);
      std::vector<int16_t> pcm;
      dv::AudioFormat format;
      ASSERT_TRUE(dv::ExtractAudio(frame.data(), frame.size(), pcm, format));
      EXPECT_EQ(format, (dv::AudioFormat{48000, 2}));
      extracted.insert(extracted.end(), pcm.begin(), pcm.end());
      std::fwrite(frame.data(), 1, frame.size(), out);
    }
    // Closing flushes the buffered bytes; the demuxer opens the file by name and would otherwise
    // miss the end of the stream.
    std::fclose(out);
    int videoPackets = 0;
    // Both sides are the whole stream in one vector, so a sample missing or moved at any frame
    // border makes them differ.
    EXPECT_EQ(DemuxedSound(file, videoPackets), extracted);
    EXPECT_EQ(videoPackets, kFrames);
    // The sound is the camcorder's sawtooth, sample for sample.
    ASSERT_GE(extracted.size(), 2u * 1600 * kFrames);
    // Here i counts left and right pairs over the whole stream, not per frame, so the sawtooth has
    // to run on from frame to frame. The lower bound above is 2 * 1600 * 6 = 19200 samples; PAL at
    // 48 kHz has 48000 / 25 = 1920 pairs a frame. Every seventh pair is checked.
    for (size_t i = 0; i < extracted.size() / 2; i += 7) {
      ASSERT_EQ(extracted[2 * i], SyntheticDVCamcorder::SampleValue(i, 0)) << i;
      ASSERT_EQ(extracted[2 * i + 1], SyntheticDVCamcorder::SampleValue(i, 1)) << i;
    }
  }
}

TEST(DVFormat, FramesWithoutReadableSoundGiveNone) {
  const std::vector<uint8_t> good = CamcorderFrames(true, 1).front();
  // The audio source pack of the first (even) sequence: fourth audio block.
  const size_t pack = 6 * dv::kBlockBytes + 3 * 16 * dv::kBlockBytes + 3;
  // Six blocks come before the first audio block and audio blocks lie 16 apart, so the offset is
  // (6 + 48) * 80 + 3 = 4323, past the block's three id bytes. 0x50 marks the audio source pack;
  // checking it here makes sure that the damage below hits the right bytes.
  ASSERT_EQ(good[pack], 0x50);
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    // How many bytes are handed to ExtractAudio; the short frame case is whole in memory but
    // announced one byte too small.
    size_t keep;
  } cases[] = {
      {"no audio source pack",
       [](std::vector<uint8_t>& f) {
         // A PAL frame has 12 sequences, and the pack may sit in the first or the fourth audio
         // block of each, so both places are overwritten in all of them. One pack left over could
         // still describe the sound.
         for (size_t s = 0; s < 12; ++s) {
           for (size_t b : {0, 3}) f[s * dv::kSequenceBytes + 6 * 80 + b * 16 * 80 + 3] = 0xFF;
         }
       },
       dv::kPalFrameBytes},
      {"12-bit sound", [&](std::vector<uint8_t>& f) { f[pack + 4] = static_cast<uint8_t>((f[pack + 4] & ~7) | 1); },
       dv::kPalFrameBytes},
      {"unknown sampling rate",
       [&](std::vector<uint8_t>& f) { f[pack + 4] = static_cast<uint8_t>(f[pack + 4] | 0x38); }, dv::kPalFrameBytes},
      {"more samples than the frame holds", [&](std::vector<uint8_t>& f) { f[pack + 1] |= 0x3F; }, dv::kPalFrameBytes},
      {"short frame", [](std::vector<uint8_t>&) {}, dv::kPalFrameBytes - 1},
      {"no header block", [](std::vector<uint8_t>& f) { f[0] = 0x9F; }, dv::kPalFrameBytes},
  };
  // Each case damages its own copy. In byte pack + 4 the low three bits give the sample size, set
  // to 1 for 12 bits, and the next three the rate, set to 7 by 0x38. In byte pack + 1 the low six
  // bits carry the sample count, set to 63.
  for (const Case& c : cases) {
    std::vector<uint8_t> frame = good;
    c.damage(frame);
    // Filled beforehand, so that the check for empty shows that a failing ExtractAudio clears what
    // the caller passed in.
    std::vector<int16_t> pcm{1, 2};
    dv::AudioFormat format;
    EXPECT_FALSE(dv::ExtractAudio(frame.data(), c.keep, pcm, format)) << c.name;
    EXPECT_TRUE(pcm.empty()) << c.name;
  }
  // The error code 0x8000 is silence.
  std::vector<uint8_t> frame = good;
  // The offset is 6 * 80 + 8 = 488: the block's three id bytes and its five-byte pack come before
  // the samples.
  const size_t firstSample = 6 * dv::kBlockBytes + 8;  // sequence 0, audio block 0: left sample 0
  // DV stores the high byte first, so 0x80 then 0x00 is the code 0x8000.
  frame[firstSample] = 0x80;
  frame[firstSample + 1] = 0x00;
  std::vector<int16_t> pcm;
  dv::AudioFormat format;
  ASSERT_TRUE(dv::ExtractAudio(frame.data(), frame.size(), pcm, format));
  EXPECT_EQ(pcm[0], 0);
  // Index 2 is the left sample of the second pair: the error code silences its own sample and
  // leaves the next one as it was.
  EXPECT_EQ(pcm[2], SyntheticDVCamcorder::SampleValue(1, 0));
}

namespace {

// Device source, DV splitter and DV decoder, and a renderer after it.
struct DVChain {
  explicit DVChain(SyntheticConfig config, int resolution, bool discard = false) : backend({std::move(config)}) {
    source = Add(g::CreateDeviceSource(backend.Open("synthetic:0")), "source");
    splitter = Add(g::CreateFilter(g::clsid::DVSplitter), "DV Splitter");
    decoder = Add(g::CreateFilter(g::clsid::DVDecoder), "DV Codec");
    renderer = Add(g::CreateFilter(g::clsid::VideoRenderer), "renderer");
    // Both settings come before the connections, because they shape the media types agreed on
    // there: the frame time behind the splitter and the picture size behind the decoder. EXPECT is
    // used since gtest's ASSERT cannot return from a constructor.
    EXPECT_TRUE(g::SetDVSplitterDiscardsAlternateFrames(splitter, discard));
    EXPECT_TRUE(g::SetDVDecoderResolution(decoder, resolution));
    // The splitter has its input at 0, video at 1 and sound at 2; the sound output stays
    // unconnected in this chain. The first connection that fails skips the others and leaves
    // connected false.
    connected = graph.ConnectDirect(*source->Pins()[0], *splitter->Pins()[0]) &&
                graph.ConnectDirect(*splitter->Pins()[1], *decoder->Pins()[0]) &&
                graph.ConnectDirect(*decoder->Pins()[1], *renderer->Pins()[0]);
  }
  // The graph takes ownership, so the returned pointer is good only as long as the graph keeps the
  // filter.
  g::Filter* Add(std::unique_ptr<g::Filter> f, const std::string& name) {
    g::Filter* raw = f.get();
    EXPECT_TRUE(graph.AddFilter(std::move(f), name));
    return raw;
  }
  // The next frame at the renderer (bottom-up rows); false after 10 s.
  bool NextFrame(std::vector<uint8_t>& bytes, g::MediaType& type, int& stride) {
    g::RendererMailbox* mailbox = g::MailboxOf(renderer);
    // One frame is asked for, then the mailbox is polled every 5 ms until it has been filled from
    // the streaming side.
    mailbox->Request();
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
      if (mailbox->Take(bytes, type, stride)) return true;
      QThread::msleep(5);
    }
    return false;
  }
  // Declared before the graph and so destroyed after it: the device opened from this backend goes
  // first.
  SyntheticBackend backend;
  g::Graph graph;
  g::Filter* source = nullptr;
  g::Filter* splitter = nullptr;
  g::Filter* decoder = nullptr;
  g::Filter* renderer = nullptr;
  bool connected = false;
};

}  // namespace

TEST(DVStages, DecodedPicturesHaveTheChosenResolutionAndTheBars) {
  // Half and quarter divide both sides by 2 and 4. At the DC setting the height is an eighth, 576
  // / 8 = 72 or 480 / 8 = 60, but the width is 88 and not 720 / 8 = 90.
  struct Case {
    bool pal;
    int resolution;
    int width, height;
  } cases[] = {
      {true, g::kDVResolutionFull, 720, 576},    {true, g::kDVResolutionHalf, 360, 288},
      {true, g::kDVResolutionQuarter, 180, 144}, {true, g::kDVResolutionDC, 88, 72},
      {false, g::kDVResolutionFull, 720, 480},   {false, g::kDVResolutionDC, 88, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.resolution) + (c.pal ? " PAL" : " NTSC"));
    DVChain chain(SyntheticDVConfig(c.pal), c.resolution);
    ASSERT_TRUE(chain.connected);
    const g::MediaType out = chain.decoder->Pins()[1]->ConnectionMediaType();
    EXPECT_EQ(out.pixelFormat, pixfmt::BGR24);
    EXPECT_EQ(QSize(out.width, out.height), QSize(c.width, c.height));
    ASSERT_TRUE(chain.graph.Run()) << chain.graph.LastError();
    std::vector<uint8_t> bytes;
    g::MediaType type;
    int stride = 0;
    ASSERT_TRUE(chain.NextFrame(bytes, type, stride));
    ASSERT_EQ(QSize(type.width, type.height), QSize(c.width, c.height));
    ASSERT_EQ(bytes.size(), static_cast<size_t>(stride) * c.height);
    // Bars 1 to 7 in the lower part of the picture (the moving bar, white,
    // may cover one of them).
    int matching = 0;
    const int y = c.height * 3 / 4;
    for (int k = 1; k < 8; ++k) {
      // The middle of bar k when eight equal bars fill the width: for k = 1 and 720 pixels, 3 *
      // 720 / 16 = 135, halfway between 90 and 180. Sampling there keeps clear of the blurred
      // edges.
      const int x = (2 * k + 1) * c.width / 16;
      // Rows are stored bottom-up, so row y from the top is row height - 1 - y in memory: for 576
      // lines, y = 432 is found at row 143.
      const uint8_t* p = bytes.data() + static_cast<ptrdiff_t>(c.height - 1 - y) * stride + x * 3;
      bool near = true;
      // DV compression is lossy, so each colour channel may be off by up to 48 levels.
      for (int ch = 0; ch < 3; ++ch) near = near && std::abs(p[ch] - kSyntheticBarsBgr[k][ch]) <= 48;
      matching += near;
    }
    EXPECT_GE(matching, 6);
    chain.graph.Stop();
    EXPECT_EQ(g::DVDecoderFailures(chain.decoder), 0);
  }
}

TEST(DVStages, SplitterDiscardingAlternateFramesHalvesTheVideoRate) {
  for (const bool discard : {false, true}) {
    SCOPED_TRACE(discard);
    SyntheticConfig config = SyntheticDVConfig(true);
    DVChain chain(config, g::kDVResolutionQuarter, discard);
    ASSERT_TRUE(chain.connected);
    // Frame times are in units of 100 ns: 25 frames per second give 400000, and dropping every
    // other frame doubles that to 800000.
    EXPECT_EQ(chain.splitter->Pins()[1]->ConnectionMediaType().frameTime, discard ? 800000 : 400000);
    // The sound output offers the camcorder's 48 kHz stereo.
    WaveFormat wave;
    ASSERT_TRUE(g::WaveFormatOfAudioType(chain.splitter->Pins()[2]->MediaTypes().front(), wave));
    // Two channels of 16 bits make 4 bytes per pair, and 4 * 48000 gives 192000 bytes per second.
    EXPECT_EQ(wave, (WaveFormat{kWaveFormatPcm, 48000, 16, 2, 4, 192000}));
    EXPECT_FALSE(g::WaveFormatOfAudioType(chain.splitter->Pins()[1]->ConnectionMediaType(), wave));
    ASSERT_TRUE(chain.graph.Run());
    QDeadlineTimer deadline(10000);
    while (g::DVSplitterCountersOf(chain.splitter).frames < 10 && !deadline.hasExpired()) QThread::msleep(5);
    // Stopped before the counters are read, so that they no longer move and can be compared with
    // each other.
    chain.graph.Stop();
    const g::DVSplitterCounters counters = g::DVSplitterCountersOf(chain.splitter);
    ASSERT_GE(counters.frames, 10);
    // The first frame is passed on and the second discarded, so an odd count rounds up: 11 frames
    // in give 6 out.
    EXPECT_EQ(counters.video, discard ? (counters.frames + 1) / 2 : counters.frames);
    EXPECT_EQ(counters.audio, counters.frames);  // the sound of every frame
    EXPECT_EQ(counters.damaged, 0);
  }
}

TEST(DVStages, DamagedFramesAreCountedAndGoNoFurther) {
  SyntheticConfig config = SyntheticDVConfig(true);
  config.faults = fault::ShortFrames;
  DVChain chain(config, g::kDVResolutionHalf);
  ASSERT_TRUE(chain.connected);
  ASSERT_TRUE(chain.graph.Run());
  QDeadlineTimer deadline(10000);
  while (g::DVSplitterCountersOf(chain.splitter).damaged < 3 && !deadline.hasExpired()) QThread::msleep(5);
  chain.graph.Stop();
  const g::DVSplitterCounters counters = g::DVSplitterCountersOf(chain.splitter);
  EXPECT_GE(counters.damaged, 3);
  // The fault spoils each frame of the device, so not one picture may pass the splitter or reach
  // the renderer.
  EXPECT_EQ(counters.video, 0);
  EXPECT_EQ(g::MailboxOf(chain.renderer)->Delivered(), 0u);
}

TEST(DVStages, SyntheticCamcorderIsChosenBySettingText) {
  const SyntheticConfig pal = ParseSyntheticConfig("dv=pal;name=Handycam");
  EXPECT_EQ(pal.name, "Handycam");
  EXPECT_EQ(pal.pixelFormats, std::vector<uint32_t>{pixfmt::DVSD});
  EXPECT_EQ(pal.sizes, (std::vector<std::pair<int, int>>{{720, 576}}));
  const SyntheticConfig ntsc = ParseSyntheticConfig("dv=ntsc");
  EXPECT_EQ(ntsc.sizes, (std::vector<std::pair<int, int>>{{720, 480}}));
  // The exact NTSC rate, about 29.97 frames per second, kept as a fraction and not rounded to 30.
  EXPECT_EQ(ntsc.rates, (std::vector<Fraction>{{30000, 1001}}));
  try {
    ParseSyntheticConfig("dv=secam");
    ADD_FAILURE();
  } catch (const VideoError& e) {
    EXPECT_THAT(e.what(), ::testing::HasSubstr("dv=secam"));
  }
}
