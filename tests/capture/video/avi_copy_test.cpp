// Copying a recording (a preallocated capture file into its capture file,
// or a recompression that compresses nothing) moves the streams over packet
// by packet: the packets stay byte for byte, sound included, and a copy
// that fails leaves the recording where it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "capture/video/cap_devices.h"
#include "capture/video/recompress.h"
#include "capture/video/video_cap.h"
#include "capture/video/video_engine.h"
#include "platform/video/avi_file.h"
#include "platform/video/avi_packets.h"
#include "platform/video/device_registry.h"
#include "platform/video/file_stages.h"
#include "platform/video/frame_convert.h"
#include "platform/video/synthetic_device.h"
#include "platform/video/synthetic_dv.h"
#include "tests/support/replace_watch.h"

using namespace endo::capture;
using ::testing::HasSubstr;

namespace {

std::string Local(const QString& name) { return QFile::encodeName(name).toStdString(); }

// The defaulted equality compares codec names, packet counts, packet order and bytes, so one
// comparison of two lists covers a whole file. Timestamps and key flags are not held and so not
// compared.
struct StreamPackets {
  std::string codec;
  std::vector<std::vector<uint8_t>> packets;
  bool operator==(const StreamPackets&) const = default;
};

// Every stream of a file: its codec and its packets' bytes.
std::vector<StreamPackets> Packets(const QString& file) {
  std::vector<StreamPackets> streams;
  AVFormatContext* format = nullptr;
  // A file that does not open gives an empty list, and two empty lists are equal. Callers
  // therefore assert the stream count of one side before they compare.
  if (avformat_open_input(&format, Local(file).c_str(), nullptr, nullptr) < 0) return streams;
  avformat_find_stream_info(format, nullptr);
  // One entry per stream in the file's order, made before reading, so that a packet's stream_index
  // can index the vector directly and a stream without packets still counts.
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    streams.push_back({avcodec_get_name(format->streams[i]->codecpar->codec_id), {}});
  }
  AVPacket* packet = av_packet_alloc();
  // Packets of the streams arrive interleaved. FFmpeg returns a negative result at the end of the
  // file and on an error alike, so either ends the loop.
  while (av_read_frame(format, packet) >= 0) {
    // The bytes are copied out here because the unref that follows gives up the packet's buffer.
    streams[static_cast<size_t>(packet->stream_index)].packets.emplace_back(packet->data, packet->data + packet->size);
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&format);
  return streams;
}

// A recording of frames of the synthetic pattern through the AVI writer.
void WriteRecording(const QString& file, const std::string& compressor, int frames) {
  // The frame rate stays at the option's default, which the first test reads back from the copy as
  // 25.
  endo::video::AviWriterOptions o;
  o.compressor = compressor;
  o.width = 64;
  o.height = 48;
  endo::video::AviWriter writer(Local(file), o);
  const int stride = endo::video::BgrRowBytes(64);
  std::vector<uint8_t> block(static_cast<size_t>(stride) * 48);
  for (int i = 0; i < frames; ++i) {
    endo::video::RenderSyntheticPattern({64, 48, static_cast<uint64_t>(i), 0, 3}, block.data(), stride);
    writer.WriteFrame(block.data(), stride);
  }
  // Completes the file before returning, because the callers open it again at once.
  writer.Finish();
}

// Decodes one picture, counted from 0, with a reader of its own. The buffer takes its size from
// the file's width and height, so the caller need not know them.
std::vector<uint8_t> DecodedFrame(const QString& file, int64_t index) {
  endo::video::AviReader reader(Local(file));
  const int stride = endo::video::BgrRowBytes(reader.Width());
  std::vector<uint8_t> block(static_cast<size_t>(stride) * reader.Height());
  reader.ReadFrame(index, block.data(), stride);
  return block;
}

}  // namespace

TEST(AviCopy, PacketsCodecsAndPicturesStayAsTheyAre) {
  for (const char* compressor : {"mjpeg", "rawvideo"}) {
    SCOPED_TRACE(compressor);
    QTemporaryDir dir;
    const QString source = dir.filePath("raw.avi");
    const QString copy = dir.filePath("copy.avi");
    WriteRecording(source, compressor, 5);
    QString error;
    ASSERT_TRUE(CopyAviFile(source, copy, error)) << error.toStdString();
    const std::vector<StreamPackets> before = Packets(source);
    // An assertion rather than an expectation, since the next lines index before[0]. It also rules
    // out the empty list of an unreadable source.
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before[0].codec, compressor);
    EXPECT_EQ(before[0].packets.size(), 5u);
    // Byte-identical packets: nothing was decoded or encoded again.
    EXPECT_EQ(Packets(copy), before);
    endo::video::AviReader reader(Local(copy));
    EXPECT_EQ(reader.FrameCount(), 5);
    EXPECT_EQ(reader.Rate() / reader.Scale(), 25);
    // Equal packets do not prove equal pictures: for raw frames an AVI file states the row order
    // in its header, by the sign of the height, not in the packet. Decoding frame 3 from both
    // files covers this.
    EXPECT_EQ(DecodedFrame(copy, 3), DecodedFrame(source, 3));  // rows keep their order
    // A recompression without a compressor is the same copy.
    ASSERT_TRUE(RecompressAviFile(source, dir.filePath("again.avi"), std::string(), error));
    EXPECT_EQ(Packets(dir.filePath("again.avi")), before);
  }
}

TEST(AviCopy, SoundStreamsAreCopiedToo) {
  QTemporaryDir dir;
  const QString source = dir.filePath("dv.avi");
  {
    AVCodecParameters* pcm = avcodec_parameters_alloc();
    pcm->codec_type = AVMEDIA_TYPE_AUDIO;
    pcm->codec_id = AV_CODEC_ID_PCM_S16LE;
    pcm->sample_rate = 48000;
    av_channel_layout_default(&pcm->ch_layout, 2);
    pcm->block_align = 4;
    pcm->bits_per_coded_sample = 16;
    // The order of this list sets the stream numbers: DV video is 0, sound is 1. Timestamps count
    // in each stream's time base, 1/25 s for video and 1/48000 s for sound.
    endo::video::AviPacketWriter writer(Local(source),
                                        {{nullptr, "dvvideo", 720, 576, {1, 25}}, {pcm, {}, 0, 0, {1, 48000}}});
    // The test frees its parameters as soon as the writer is built, so the writer has to take what
    // it needs from them in its constructor.
    avcodec_parameters_free(&pcm);
    endo::video::SyntheticDVCamcorder camcorder(true);
    AVPacket* packet = av_packet_alloc();
    for (int i = 0; i < 4; ++i) {
      const std::vector<uint8_t> frame = camcorder.Frame({720, 576, static_cast<uint64_t>(i), 0, 0});
      ASSERT_EQ(av_new_packet(packet, static_cast<int>(frame.size())), 0);
      std::copy(frame.begin(), frame.end(), packet->data);
      // av_packet_unref resets the fields along with the data, so index, timestamps and flags are
      // set again for each use of the shared packet.
      packet->stream_index = 0;
      packet->pts = packet->dts = i;
      packet->flags |= AV_PKT_FLAG_KEY;
      writer.Write(packet);
      av_packet_unref(packet);
      // Sound for one video frame: 48000 / 25 = 1920 samples, each 2 channels of 2 bytes, so 7680
      // bytes.
      ASSERT_EQ(av_new_packet(packet, 1920 * 4), 0);
      // The loop number shifts each byte, so no two sound packets are equal and a repeated or
      // swapped one would show.
      for (int b = 0; b < 1920 * 4; ++b) packet->data[b] = static_cast<uint8_t>(b * 7 + i);
      packet->stream_index = 1;
      // Keeps sound level with the picture: packet 3 starts at 5760 / 48000 = 0.12 s, as frame 3
      // does at 3 / 25.
      packet->pts = packet->dts = i * 1920;
      writer.Write(packet);
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
    writer.Finish();
  }
  QString error;
  ASSERT_TRUE(CopyAviFile(source, dir.filePath("copy.avi"), error)) << error.toStdString();
  const std::vector<StreamPackets> before = Packets(source);
  ASSERT_EQ(before.size(), 2u);
  EXPECT_EQ(before[0].codec, "dvvideo");
  EXPECT_EQ(before[1].codec, "pcm_s16le");
  EXPECT_EQ(Packets(dir.filePath("copy.avi")), before);
}

TEST(AviCopy, FailuresSayWhyAndLeaveTheDestinationAlone) {
  QTemporaryDir dir;
  const QString good = dir.filePath("good.avi");
  WriteRecording(good, "mjpeg", 2);
  QFile text(dir.filePath("notes.avi"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("not a recording at all");
  text.close();
  // A plain file used below as if it were a folder, so that creating blocker/copy.avi fails
  // whatever the user's rights.
  QFile blocker(dir.filePath("blocker"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  // A recording whose video chunks are all empty holds no picture to copy.
  const QString empty = dir.filePath("empty.avi");
  {
    endo::video::AviPacketWriter writer(Local(empty), {{nullptr, "mjpeg", 16, 16, {1, 25}}});
    AVPacket* packet = av_packet_alloc();
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(av_new_packet(packet, 0), 0);
      packet->stream_index = 0;
      packet->pts = packet->dts = i;
      packet->flags |= AV_PKT_FLAG_KEY;
      writer.Write(packet);
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
    writer.Finish();
  }
  // A raw recording whose header lost its pixel depth (biBitCount 0).
  const QString depthless = dir.filePath("depthless.avi");
  WriteRecording(depthless, "rawvideo", 2);
  {
    QFile file(depthless);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    const qsizetype strf = bytes.indexOf("strf");
    // indexOf gives -1 when nothing is found, and the patch would then hit unrelated bytes. The
    // recording has one stream, so the first strf is the video's.
    ASSERT_GT(strf, 0);
    // Within the header, biSize, biWidth and biHeight take 4 bytes each and biPlanes 2, which puts
    // biBitCount at offset 14. It is 16 bits wide, so bytes 14 and 15 are both cleared.
    bytes[strf + 8 + 14] = 0;  // BITMAPINFOHEADER.biBitCount, after the chunk's id and size
    bytes[strf + 8 + 15] = 0;
    // readAll left the position at the end; without the seek the patched bytes would be appended
    // instead of replacing the old ones.
    file.seek(0);
    file.write(bytes);
  }
  QFile existing(dir.filePath("existing.avi"));
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.write("keep me");
  existing.close();
  struct Case {
    QString source, dest;
    const char* reason;
  } cases[] = {
      {dir.filePath("missing.avi"), dir.filePath("existing.avi"), "File not found"},
      {dir.filePath("notes.avi"), dir.filePath("existing.avi"), "is not an AVI file"},
      {good, dir.filePath("blocker/copy.avi"), "cannot create"},
      {empty, dir.filePath("existing.avi"), "holds no frames"},
      {depthless, dir.filePath("existing.avi"), "no pixel depth"},
  };
  for (const Case& c : cases) {
    QString error;
    EXPECT_FALSE(CopyAviFile(c.source, c.dest, error)) << c.reason;
    EXPECT_THAT(error.toStdString(), HasSubstr(c.reason));
  }
  QFile check(dir.filePath("existing.avi"));
  ASSERT_TRUE(check.open(QIODevice::ReadOnly));
  EXPECT_EQ(check.readAll(), "keep me");
  EXPECT_EQ(QDir(dir.path()).entryList({"copy*"}, QDir::Files), QStringList{});
}

// A recording cut inside its last frame's data (the recording process
// killed, a power cut) is copied with the frames whose data is whole: as
// many as the player shows, byte for byte. The cut frame is left out, not
// copied short.
TEST(AviCopy, AFrameCutByTheEndOfTheFileIsLeftOut) {
  QTemporaryDir dir;
  const QString whole = dir.filePath("whole.avi"), cut = dir.filePath("cut.avi"), copy = dir.filePath("copy.avi");
  const std::string command =
      "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=25 "
      "-frames:v 6 -c:v rawvideo -pix_fmt bgr24 '" +
      Local(whole) + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  QFile in(whole);
  ASSERT_TRUE(in.open(QIODevice::ReadOnly));
  const QByteArray bytes = in.readAll();
  // Searched from the end, where the index lies, since raw picture data could hold the same four
  // bytes by chance.
  const qsizetype idx1 = bytes.lastIndexOf("idx1");
  ASSERT_GT(idx1, 64 * 48 * 3);
  QFile out(cut);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  // A frame takes 64 * 48 * 3 = 9216 bytes, so ending 100 bytes before the index falls within the
  // sixth frame and leaves five whole.
  out.write(bytes.left(idx1 - 100));  // the index gone, the last frame cut
  out.close();
  ASSERT_EQ(endo::video::AviReader(Local(cut)).FrameCount(), 5);

  QString error;
  ASSERT_TRUE(CopyAviFile(cut, copy, error)) << error.toStdString();
  EXPECT_EQ(endo::video::AviReader(Local(copy)).FrameCount(), 5);
  std::vector<StreamPackets> first = Packets(whole);
  ASSERT_EQ(first.size(), 1u);
  // Drops the sixth packet of the uncut file, so that the copy is compared with the original five
  // and not with the cut file.
  first[0].packets.resize(5);
  EXPECT_EQ(Packets(copy), first);
}

// Copying or recompressing into the name of an earlier clip replaces it in
// one step: the folder never lacks the clip, and afterwards it is the new
// one, whole.
TEST(AviCopy, ReplacingAnEarlierClipNeverLeavesTheNameEmpty) {
  QTemporaryDir dir;
  const QString source = dir.filePath("new.avi");
  WriteRecording(source, "mjpeg", 5);
  const struct {
    const char* name;
    std::function<bool(const QString& dest, QString& error)> replace;
  } cases[] = {
      {"copy", [&](const QString& dest, QString& error) { return CopyAviFile(source, dest, error); }},
      {"recompression",
       [&](const QString& dest, QString& error) { return RecompressAviFile(source, dest, "rawvideo", error); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString dest = dir.filePath("clip.avi");
    // Written anew in each round and before the watch begins, so the test's own writing is not
    // taken for a replacement. Two frames against the source's five tell the old clip from the
    // new.
    WriteRecording(dest, "mjpeg", 2);
    endo::test::ReplaceWatch watch(Local(dir.path()), "clip.avi");
    ASSERT_TRUE(watch.Ready());
    QString error;
    ASSERT_TRUE(c.replace(dest, error)) << error.toStdString();
    EXPECT_EQ(endo::video::AviReader(Local(dest)).FrameCount(), 5);
    EXPECT_FALSE(watch.NameWasGone()) << "the earlier clip was removed before the new one took its name";
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"clip.avi", "new.avi"})) << "no temporary left";
  }
}

namespace {

// Runs the Qt event loop in slices of up to 20 ms. The result is the condition's own state at the
// end, so one that comes true just as the time runs out still counts.
bool ProcessUntil(const std::function<bool()>& done, int ms = 10000) {
  QDeadlineTimer deadline(ms);
  while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

}  // namespace

TEST(AviCopy, PreallocatedRecordingIsCopiedOrKeptWhenTheCopyFails) {
  endo::video::SyntheticConfig c;
  c.name = "Copy Cam";
  c.pixelFormats = {endo::video::pixfmt::YUYV};
  c.sizes = {{160, 120}};
  c.rates = {{30, 1}};
  endo::video::SetBackends({std::make_shared<endo::video::SyntheticBackend>(std::vector{c})});
  struct Case {
    bool blocked;
  } cases[] = {{false}, {true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.blocked);
    QTemporaryDir dir;
    TVideoCap cap;
    VideoDevices().Rebuild();
    // The device list is shared within the process and keeps entries of absent devices, so the
    // camera is looked up by name. The list adds a suffix to the name, hence startsWith.
    for (int i = 0; i < VideoDevices().GetCount(); ++i) {
      if (VideoDevices().Items[static_cast<size_t>(i)].DisplayName.startsWith("Copy Cam")) cap.SetVideoDevice(i);
    }
    cap.SetStoragePath(dir.path());
    cap.SetPreallocCapFileEnabled(true);
    cap.SetPreallocCapFileSizeInMB(3);
    QFile blocker(dir.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString target = k.blocked ? dir.filePath("blocker/take.avi") : dir.filePath("take.avi");
    cap.SetCaptureFileName(target);
    // Empty means the callback did not run, which is different from a reported failure.
    std::optional<bool> copied, completed;
    cap.OnCopyPreallocDataCompleted = [&](TVideoCap*, bool ok) { copied = ok; };
    cap.OnCaptureCompleted = [&](TVideoCap*, const QString&, bool ok) { completed = ok; };
    cap.StartCapture();
    ASSERT_EQ(cap.GetCurrentState(), vsCapture);
    // At least three frames must be in the file before stopping, since the packet count is checked
    // against 3 below.
    ASSERT_TRUE(ProcessUntil([&] { return endo::video::graph::MuxCountersOf(cap.Engine().CaptureMux).written >= 3; }));
    cap.StopCapture();
    const QString raw = dir.filePath("prealloc.avi");
    // No events are processed after StopCapture, so the copy and its callback have to be done by
    // the time it returns.
    ASSERT_TRUE(copied.has_value());
    EXPECT_EQ(*copied, !k.blocked);
    EXPECT_EQ(*completed, !k.blocked);
    // The preallocated file stays (PreallocCapFileRecreate is False) and
    // holds the recording; a good copy carries its packets unchanged.
    const std::vector<StreamPackets> recorded = Packets(raw);
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_GE(recorded[0].packets.size(), 3u);
    if (k.blocked) {
      // After a failed copy no file bears the target name, and the component reports no last
      // capture file instead of a name that leads nowhere.
      EXPECT_FALSE(QFileInfo::exists(target));
      EXPECT_TRUE(cap.GetLastCaptureFileName().isEmpty());
    } else {
      EXPECT_EQ(Packets(target), recorded);
      EXPECT_EQ(cap.GetLastCaptureFileName(), target);
    }
  }
  endo::video::SetBackends({});
}

// A longer recording and then a shorter one through the same preallocated
// file: ffmpeg, reading the preallocated file through, finds exactly the
// packets of the shorter recording (those of its copy), none of the older.
TEST(AviCopy, AShorterRecordingLeavesNoOlderFrameInThePreallocatedFile) {
  endo::video::SyntheticConfig c;
  c.name = "Reuse Cam";
  c.pixelFormats = {endo::video::pixfmt::YUYV};
  c.sizes = {{160, 120}};
  c.rates = {{30, 1}};
  endo::video::SetBackends({std::make_shared<endo::video::SyntheticBackend>(std::vector{c})});
  QTemporaryDir dir;
  {
    TVideoCap cap;
    VideoDevices().Rebuild();
    for (int i = 0; i < VideoDevices().GetCount(); ++i) {
      if (VideoDevices().Items[static_cast<size_t>(i)].DisplayName.startsWith("Reuse Cam")) cap.SetVideoDevice(i);
    }
    cap.SetStoragePath(dir.path());
    cap.SetPreallocCapFileEnabled(true);
    cap.SetPreallocCapFileSizeInMB(3);
    // Lengths come from the finished files, since a recording goes on until StopCapture and can
    // hold more frames than were waited for.
    size_t lengths[2] = {};
    const struct {
      const char* name;
      int frames;
    } takes[] = {{"long.avi", 20}, {"short.avi", 3}};
    for (int t = 0; t < 2; ++t) {
      cap.SetCaptureFileName(dir.filePath(takes[t].name));
      cap.StartCapture();
      ASSERT_EQ(cap.GetCurrentState(), vsCapture);
      ASSERT_TRUE(ProcessUntil(
          [&] { return endo::video::graph::MuxCountersOf(cap.Engine().CaptureMux).written >= takes[t].frames; }));
      cap.StopCapture();
      const std::vector<StreamPackets> copy = Packets(dir.filePath(takes[t].name));
      ASSERT_EQ(copy.size(), 1u);
      lengths[t] = copy[0].packets.size();
    }
    // Guards the setup: a second take as long as the first could overwrite it completely, and the
    // comparison below would prove nothing.
    ASSERT_LT(lengths[1], lengths[0]) << "the second recording is not the shorter";
    EXPECT_EQ(Packets(dir.filePath("prealloc.avi")), Packets(dir.filePath("short.avi")));
  }
  endo::video::SetBackends({});
}
