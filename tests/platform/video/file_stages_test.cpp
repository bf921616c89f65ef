// The graph's recording and file stages and its events: frames through
// encoder, AVI mux and file writer into a file that reads back; the
// writer's queue that drops and counts; the device's sequence gaps; files
// that cannot be made or written; the file source; one notification per
// burst of events; every thread joined by Stop.
#include "platform/video/file_stages.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

extern "C" {
#include <libavformat/avformat.h>
}
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/video/avi_file.h"
#include "platform/video/frame_convert.h"
#include "platform/video/synthetic_device.h"

using namespace endo::video;
using namespace endo::video::graph;

namespace {

constexpr int kW = 64;
constexpr int kH = 48;
// In units of 100 ns: 10000000 / 400000 = 25.
constexpr int64_t kFrameTime = 400000;  // 25 per second

// A source the test drives by hand: the test thread plays the streaming thread.
class HandSource : public Filter {
 public:
  HandSource() : Filter(Guid{}) { out_ = &AddPin("Out", PINDIR_OUTPUT); }
  std::vector<MediaType> OutputTypes(const Pin&) const override {
    return {MediaType{mediatype::Video, pixfmt::BGR24, kW, kH, kFrameTime}};
  }
  bool Accepts(const Pin&, const MediaType&) const override { return false; }
  // Deliver runs on the calling thread, and the sample only points at bytes, which must stay alive
  // until Push returns. The buffer is always kW by kH with the stride of a full row; a smaller
  // width changes only the announced type, so a receiver sees the left part of each row. That is
  // how a test changes the picture size without connecting again.
  void Push(const std::vector<uint8_t>& bytes, uint64_t sequence, uint32_t dropped = 0, int width = kW,
            int64_t timeUs = 0) {
    Sample s;
    s.timeUs = timeUs;
    s.data = bytes.data();
    s.size = bytes.size();
    s.stride = BgrRowBytes(kW);
    s.type = out_->ConnectionMediaType();
    s.type.width = width;
    s.sequence = sequence;
    s.dropped = dropped;
    Deliver(*out_, s);
  }
  Pin* out_;
};

// A sound source the test drives by hand: 8000 Hz, mono, 16 bits.
class HandSound : public Filter {
 public:
  static constexpr int kRate = 8000;
  HandSound() : Filter(Guid{}) { out_ = &AddPin("Out", PINDIR_OUTPUT); }
  std::vector<MediaType> OutputTypes(const Pin&) const override {
    MediaType t{mediatype::Audio};
    // Format tag 1 is plain PCM.
    t.formatTag = 1;
    t.sampleRate = kRate;
    t.channels = 1;
    t.bitsPerSample = 16;
    return {t};
  }
  bool Accepts(const Pin&, const MediaType&) const override { return false; }
  // samples of a steady level, taken at timeUs.
  void Push(int samples, int64_t timeUs) {
    // The samples live only until this call returns, so whatever a receiver wants to keep it has
    // to copy during Deliver.
    const std::vector<int16_t> pcm(static_cast<size_t>(samples), 1000);
    Sample s;
    s.timeUs = timeUs;
    s.data = reinterpret_cast<const uint8_t*>(pcm.data());
    s.size = pcm.size() * sizeof(int16_t);
    s.type = out_->ConnectionMediaType();
    Deliver(*out_, s);
  }
  Pin* out_;
};

// A picture that tells the seed apart: it starts at seed * 40 and rises by 7 every 300 bytes,
// wrapping at 256. Seed 1 begins with 40 and has 47 from byte 300 on. A row takes 192 bytes, so
// the steps do not line up with the rows, and a shifted or flipped picture does not match.
std::vector<uint8_t> Bytes(uint8_t seed) {
  std::vector<uint8_t> bytes(static_cast<size_t>(BgrRowBytes(kW)) * kH);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(seed * 40 + (i / 300) * 7);
  return bytes;
}

// Gives null for an unknown name. The callers dereference the result at once, so the names they
// pass must be the filter's exact pin names.
Pin* PinOf(Filter* f, const std::string& name) {
  for (const auto& p : f->Pins()) {
    if (p->Name() == name) return p.get();
  }
  return nullptr;
}

// The graph owns the filter from here on; the returned pointer is valid as long as the graph keeps
// it.
Filter* Add(Graph& g, const Guid& id, const std::string& name) {
  auto f = CreateFilter(id);
  Filter* raw = f.get();
  EXPECT_TRUE(g.AddFilter(std::move(f), name)) << name;
  return raw;
}

// An uncompressed clip of the test frames 1..frames.
void WriteClip(const std::string& file, int frames, Fraction rate = {25, 1}) {
  AviWriterOptions o;
  o.compressor = "rawvideo";
  o.width = kW;
  o.height = kH;
  o.rate = rate;
  AviWriter w(file, o);
  for (int i = 1; i <= frames; ++i) w.WriteFrame(Bytes(static_cast<uint8_t>(i)).data(), BgrRowBytes(kW));
  // Completes the file; the readers that open it afterwards depend on the frame count and index
  // being written.
  w.Finish();
}

// source -> encoder -> mux -> writer(file).
struct Recording {
  Graph g;
  HandSource* source = nullptr;
  Filter* encoder = nullptr;
  Filter* mux = nullptr;
  Filter* writer = nullptr;
  // Compressor and file name are set before the pins are connected, the compressor because it
  // decides the type the encoder offers the mux. An empty compressor means uncompressed video; an
  // empty file name is accepted here and only makes Run fail.
  explicit Recording(const std::string& file, const std::string& compressor = "") {
    auto s = std::make_unique<HandSource>();
    source = s.get();
    EXPECT_TRUE(g.AddFilter(std::move(s), "source"));
    encoder = Add(g, clsid::Encoder, "encoder");
    mux = Add(g, clsid::AviMux, "mux");
    writer = Add(g, clsid::FileWriter, "writer");
    EXPECT_TRUE(SetEncoderCompressor(encoder, compressor));
    EXPECT_TRUE(SetWriterFileName(writer, file));
    EXPECT_TRUE(g.Connect(*source->out_, *PinOf(encoder, "Input")));
    EXPECT_TRUE(g.Connect(*PinOf(encoder, "Output"), *PinOf(mux, "Input 01")));
    EXPECT_TRUE(g.Connect(*PinOf(mux, "AVI Out"), *PinOf(writer, "in")));
  }
};

// Counts notifications and waits for events with a bound.
struct EventWatch {
  std::mutex m;
  std::condition_variable cv;
  int notifications = 0;
  // The graph keeps a callback that points at this object, so nothing may post events once the
  // watch is gone. The tests declare it after the graph and stop the graph before they end.
  explicit EventWatch(Graph& g) {
    g.SetNotify([this] {
      std::lock_guard lock(m);
      ++notifications;
      cv.notify_all();
    });
  }
  // Counts from the watch's construction, not from this call, so a notification that came before
  // the wait is not missed. A false return means ten seconds went by.
  bool WaitNotified(int n) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return notifications >= n; });
  }
};

// Empties the queue, which also makes the graph notify again for the next event.
std::vector<GraphEvent> TakeAll(Graph& g) {
  std::vector<GraphEvent> out;
  GraphEvent e;
  while (g.GetEvent(e)) out.push_back(e);
  return out;
}

}  // namespace

TEST(FileStages, RecordingReadsBackFrameForFrame) {
  struct Case {
    std::string compressor;
    std::string stored;
    int tolerance;  // largest mean difference per byte
  } cases[] = {{"", "rawvideo", 0}, {"mjpeg", "mjpeg", 6}};
  for (const Case& c : cases) {
    QTemporaryDir dir;
    const std::string file = dir.filePath("rec.avi").toStdString();
    Recording r(file, c.compressor);
    EXPECT_EQ(EncoderCompressor(r.encoder), c.stored);
    ASSERT_TRUE(r.g.Run()) << r.g.LastError();
    for (uint8_t i = 1; i <= 3; ++i) r.source->Push(Bytes(i), i);
    // Stop writes out the frames still queued and closes the file. The counters and the file are
    // final only after it, which is why they are read below and not before.
    r.g.Stop();
    const MuxCounters counters = MuxCountersOf(r.mux);
    EXPECT_EQ(counters.written, 3) << c.compressor;
    EXPECT_EQ(counters.queueDropped + counters.sequenceGaps, 0) << c.compressor;
    EXPECT_EQ(counters.error, "") << c.compressor;
    AviReader reader(file);
    ASSERT_EQ(reader.FrameCount(), 3) << c.compressor;
    EXPECT_EQ(reader.Width(), kW);
    EXPECT_EQ(reader.Height(), kH);
    EXPECT_EQ(reader.CompressorName(), c.stored);
    EXPECT_DOUBLE_EQ(static_cast<double>(reader.Rate()) / reader.Scale(), 25.0);
    std::vector<uint8_t> back(Bytes(0).size());
    for (uint8_t i = 1; i <= 3; ++i) {
      // The reader counts frames from 0, the seeds start at 1.
      reader.ReadFrame(i - 1, back.data(), BgrRowBytes(kW));
      const std::vector<uint8_t> sent = Bytes(i);
      int64_t diff = 0;
      // Widened to int first, so that a darker byte minus a brighter one gives a negative number
      // and not a wrapped one.
      for (size_t k = 0; k < sent.size(); ++k) diff += std::abs(int(sent[k]) - int(back[k]));
      EXPECT_LE(diff / static_cast<int64_t>(sent.size()), c.tolerance) << c.compressor << " frame " << int(i);
    }
  }
}

TEST(FileStages, EncoderTakesOnlyListedCompressors) {
  auto encoder = CreateFilter(clsid::Encoder);
  auto mux = CreateFilter(clsid::AviMux);
  // The cases run in order on the same encoder, so each "after" builds on the one before: the
  // unknown codec is refused and mjpeg stays set, then the empty name turns it back to rawvideo.
  // The mux shows what a filter of another kind gives: false, and an empty name.
  struct Case {
    Filter* filter;
    std::string name;
    bool ok;
    std::string after;
  } cases[] = {
      {encoder.get(), "mjpeg", true, "mjpeg"},
      {encoder.get(), "no-such-codec", false, "mjpeg"},
      {encoder.get(), "", true, "rawvideo"},
      {mux.get(), "mjpeg", false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SetEncoderCompressor(c.filter, c.name), c.ok) << c.name;
    EXPECT_EQ(EncoderCompressor(c.filter), c.after) << c.name;
  }
}

TEST(FileStages, FrameMeetingAFullQueueIsDroppedAndCounted) {
  QTemporaryDir dir;
  const std::string file = dir.filePath("held.avi").toStdString();
  Recording r(file);
  ASSERT_TRUE(SetMuxFrameBuffers(r.mux, 2));
  // A queue without room is refused and the earlier setting of 2 stays in force, as the counts
  // below show.
  EXPECT_FALSE(SetMuxFrameBuffers(r.mux, 0));
  std::mutex m;
  std::condition_variable cv;
  bool entered = false;
  bool release = false;
  std::vector<uint64_t> order;
  // The mux calls this on its writing side just before each frame is written. Holding it there
  // stands in for a slow disk. Waiting on the condition lets go of the mutex, so the test can look
  // at the flags meanwhile, and the ten second bound lets a failing test end.
  ASSERT_TRUE(SetMuxBeforeWrite(r.mux, [&](uint64_t seq) {
    std::unique_lock lock(m);
    order.push_back(seq);
    entered = true;
    cv.notify_all();
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
  }));
  ASSERT_TRUE(r.g.Run());
  r.source->Push(Bytes(1), 1);
  {
    std::unique_lock lock(m);
    // Frame 1 has to be out of the queue before more are pushed. Otherwise it could still take one
    // of the two places, and three frames would be dropped instead of two.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return entered; }));
  }
  // The writer holds frame 1: two frames fit the queue, two meet it full.
  for (uint8_t i = 2; i <= 5; ++i) r.source->Push(Bytes(i), i);
  // Frames 2 and 3 wait in the queue, 4 and 5 were dropped. Push came back without waiting for
  // room, so the count is already final here.
  EXPECT_EQ(MuxCountersOf(r.mux).queueDropped, 2);
  {
    std::lock_guard lock(m);
    // Never set back, so the hook lets the queued frames through without a pause.
    release = true;
  }
  cv.notify_all();
  r.g.Stop();
  const MuxCounters counters = MuxCountersOf(r.mux);
  EXPECT_EQ(counters.written, 3);
  EXPECT_EQ(counters.queueDropped, 2);
  // The oldest frames survive: a full queue turns away the newcomer and does not push out what
  // already waits.
  EXPECT_EQ(order, (std::vector<uint64_t>{1, 2, 3}));
  EXPECT_EQ(AviReader(file).FrameCount(), 3);
}

TEST(FileStages, SequenceGapsCountAsLostFrames) {
  struct Push {
    uint64_t sequence;
    uint32_t dropped;
  };
  // Losses show in two ways, as a jump in the sequence and as the device's own count. From 1 to 4
  // the jump gives 4 - 1 - 1 = 2. From 5 to 9 it gives 3 and the device also says 3, which is one
  // loss and not six. The first frame only sets the starting point, so beginning at 7 is no gap.
  struct Case {
    const char* name;
    std::vector<Push> pushes;
    int64_t gaps;
  } cases[] = {
      {"in order", {{1, 0}, {2, 0}, {3, 0}}, 0},       {"two missing", {{1, 0}, {4, 0}}, 2},
      {"device says three lost", {{1, 0}, {2, 3}}, 3}, {"both tell the same loss once", {{5, 0}, {9, 3}}, 3},
      {"first frame not at one", {{7, 0}, {8, 0}}, 0},
  };
  for (const Case& c : cases) {
    QTemporaryDir dir;
    Recording r(dir.filePath("gaps.avi").toStdString());
    // Roomy enough for all pushes, so nothing is lost at the queue and the gaps are counted on
    // their own.
    ASSERT_TRUE(SetMuxFrameBuffers(r.mux, 16));
    ASSERT_TRUE(r.g.Run());
    for (const Push& p : c.pushes) r.source->Push(Bytes(1), p.sequence, p.dropped);
    r.g.Stop();
    EXPECT_EQ(MuxCountersOf(r.mux).sequenceGaps, c.gaps) << c.name;
    // Gaps do not add to the written count; it holds just the frames that were really pushed.
    EXPECT_EQ(MuxCountersOf(r.mux).written, static_cast<int64_t>(c.pushes.size())) << c.name;
  }
}

namespace {

// The video packets ffmpeg reads from a file: their time stamps in frame
// times (an empty chunk, a frame time holding the frame before, is no
// packet but a step of its time stamps), and the stream's length in frame
// times as the header gives it; the sound's bytes.
struct VideoPackets {
  std::vector<int64_t> pts;
  int64_t length = 0;
  int64_t soundBytes = 0;
};
VideoPackets ReadVideoPackets(const std::string& file) {
  VideoPackets v;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) return v;
  avformat_find_stream_info(format, nullptr);
  // Negative when the file has no such stream. No packet carries a negative index, so a file
  // without sound simply leaves soundBytes at 0.
  const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  // Taken from the stream header, so it can be checked apart from the packets that are really in
  // the file.
  if (video >= 0) v.length = format->streams[video]->nb_frames;
  const int sound = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == video) v.pts.push_back(packet->pts);
    if (packet->stream_index == sound) v.soundBytes += packet->size;
    // Drops the packet's data before the next read fills it again.
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&format);
  return v;
}

}  // namespace

// Frames lost before the writer (gaps in the capture times) or at its full
// queue, at the end too, leave their frame times in the file, holding the
// frame before them: the recording lasts as long as the time it took, every
// reader shows the frame before for a lost one, the file's holds are the
// frames lost, and the sound lasts as long as the picture.
TEST(FileStages, LostFramesAreHeldSoTheRecordingLastsItsTime) {
  struct Case {
    const char* name;
    std::vector<uint64_t> pushed;  // sequences; capture time (sequence - 1) frame times
    uint64_t releaseAfter;         // the writer takes its time over the first frame until this one is pushed
    std::vector<int64_t> shows;    // the pushed frame each frame time of the file shows
    // The frame times with a frame of their own: each showing another frame
    // than the one before, and the last, where frames were lost at the end.
    std::vector<int64_t> ownFrames;
    int64_t queueDropped;
  } cases[] = {
      {"lost before the writer", {1, 2, 5, 6, 10}, 0, {1, 2, 2, 2, 5, 6, 6, 6, 6, 10}, {0, 1, 4, 5, 9}, 0},
      {"lost at the writer's queue", {1, 2, 3, 4, 5, 6}, 5, {1, 2, 3, 3, 3, 6}, {0, 1, 2, 5}, 2},
      {"lost at the writer's queue at the end", {1, 2, 3, 4, 5, 6}, 6, {1, 2, 3, 3, 3, 3}, {0, 1, 2, 5}, 3},
  };
  // In the second case the writer holds frame 1 while 2 and 3 fill the queue, so 4 and 5 are
  // dropped; after the release frame 6 finds room. The file then shows 1, 2, 3, 3, 3, 6. In the
  // third case 6 is lost as well, yet the file still has six frame times, and the last one is
  // stored as a frame of its own although it shows 3 again.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    const std::string file = dir.filePath("held.avi").toStdString();
    Recording r(file, "rawvideo");
    auto sound = std::make_unique<HandSound>();
    HandSound* soundSource = sound.get();
    ASSERT_TRUE(r.g.AddFilter(std::move(sound), "sound"));
    ASSERT_TRUE(r.g.Connect(*soundSource->out_, *PinOf(r.mux, "Input 02")));
    // A held writer gets the small queue, so that frames are lost there; otherwise 16 places keep
    // the queue out of the picture.
    ASSERT_TRUE(SetMuxFrameBuffers(r.mux, c.releaseAfter ? 2 : 16));
    std::mutex m;
    std::condition_variable cv;
    // True from the start in the case without a held writer, so the hook never waits there.
    bool entered = false, release = c.releaseAfter == 0;
    ASSERT_TRUE(SetMuxBeforeWrite(r.mux, [&](uint64_t) {
      std::unique_lock lock(m);
      entered = true;
      cv.notify_all();
      cv.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
    }));
    ASSERT_TRUE(r.g.Run());
    for (uint64_t sequence : c.pushed) {
      // Capture times are in microseconds while kFrameTime is in 100 ns, hence the division by 10:
      // sequence 5 is taken at 4 * 40000 = 160000. These times are what lets the mux place a frame
      // after a loss.
      r.source->Push(Bytes(static_cast<uint8_t>(sequence)), sequence, 0, kW,
                     static_cast<int64_t>(sequence - 1) * kFrameTime / 10);
      // As soon as the writer has the first frame in hand the queue is empty, and the number of
      // frames that still fit is certain.
      if (sequence == c.pushed.front()) {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return entered; }));
      }
      if (sequence == c.releaseAfter) {
        {
          std::lock_guard lock(m);
          release = true;
        }
        cv.notify_all();
        // The queue empties before the next frame comes.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Frames 1 to 3 have to be written before the next push, or frame 6 could meet a queue
        // that is still full and be dropped too.
        while (MuxCountersOf(r.mux).written < 3 && std::chrono::steady_clock::now() < deadline)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    // Sound from the first frame's moment, two seconds more than the
    // picture lasts, in one piece, as a source that makes its sound ahead
    // hands it over.
    constexpr int kSamplesPerFrame = HandSound::kRate * kFrameTime / 10000000;
    // One frame time holds 8000 * 400000 / 10000000 = 320 samples. With ten frame times, 3200 +
    // 16000 = 19200 samples go in, and only the first 3200 may end up in the file.
    soundSource->Push(static_cast<int>(c.shows.size()) * kSamplesPerFrame + 2 * HandSound::kRate, 0);
    r.g.Stop();
    const MuxCounters counters = MuxCountersOf(r.mux);
    EXPECT_EQ(counters.queueDropped, c.queueDropped);
    const int64_t frameTimes = static_cast<int64_t>(c.shows.size());
    // Each frame time of the file is a frame written, one missing from the sequence or one dropped
    // at the queue. The first case gives 5 + 5 + 0 = 10, the second 4 + 0 + 2 = 6.
    EXPECT_EQ(counters.written + (c.pushed.back() - c.pushed.front() + 1 - c.pushed.size()) + c.queueDropped,
              frameTimes);
    const VideoPackets packets = ReadVideoPackets(file);
    EXPECT_EQ(packets.length, frameTimes) << "the stream's length in the header";
    EXPECT_EQ(packets.pts, c.ownFrames) << "each frame at its frame time, the lost ones held";
    // Two bytes for each mono sample: ten frame times make 10 * 320 * 2 = 6400 bytes.
    EXPECT_EQ(packets.soundBytes, frameTimes * kSamplesPerFrame * 2) << "the sound ends with the picture";
    AviReader reader(file);
    ASSERT_EQ(reader.FrameCount(), frameTimes);
    std::vector<uint8_t> block(static_cast<size_t>(BgrRowBytes(kW)) * kH);
    for (int64_t i = 0; i < frameTimes; ++i) {
      // Unlike the packet list above, this reader gives a picture for every frame time, so a held
      // one has to return the frame before it.
      reader.ReadFrame(i, block.data(), BgrRowBytes(kW));
      EXPECT_EQ(block, Bytes(static_cast<uint8_t>(c.shows[static_cast<size_t>(i)]))) << "frame time " << i;
    }
  }
}

TEST(FileStages, RunFailsWhenTheFileCannotBeCreated) {
  QTemporaryDir dir;
  struct Case {
    const char* name;
    bool connectWriter;
    std::string file;
    std::string error;
  } cases[] = {
      {"no writer", false, "", "mux: The AVI mux has no file writer with a file name"},
      {"no name", true, "", "mux: The AVI mux has no file writer with a file name"},
      {"missing folder", true, dir.filePath("none/rec.avi").toStdString(),
       "mux: Cannot create " + dir.filePath("none/rec.avi").toStdString()},
  };
  for (const Case& c : cases) {
    Recording r(c.file);
    // Leaves the writer in the graph but unreachable from the mux, which then reports the same
    // error as for a missing file name.
    if (!c.connectWriter) r.g.Disconnect(*PinOf(r.writer, "in"));
    EXPECT_FALSE(r.g.Run()) << c.name;
    // Only the beginning is compared, since the system's reason may follow the path. The part
    // before the colon is the name the failing filter has in the graph.
    EXPECT_EQ(r.g.LastError().substr(0, c.error.size()), c.error) << c.name;
    EXPECT_FALSE(r.g.Running()) << c.name;
    // The graph can be taken apart and run again once the fault is gone.
    const std::string good = dir.filePath(QString(c.name) + ".avi").toStdString();
    // The same graph and filters are used again, so a failed Run must not leave a started filter
    // or a half-open file behind.
    ASSERT_TRUE(SetWriterFileName(r.writer, good));
    if (!c.connectWriter) {
      ASSERT_TRUE(r.g.Connect(*PinOf(r.mux, "AVI Out"), *PinOf(r.writer, "in")));
    }
    EXPECT_TRUE(r.g.Run()) << c.name << ": " << r.g.LastError();
    r.source->Push(Bytes(1), 1);
    r.g.Stop();
    EXPECT_EQ(AviReader(good).FrameCount(), 1) << c.name;
  }
}

TEST(FileStages, WriteFailurePostsErrorAbortAndDropsTheRest) {
  // On Linux this device can be opened like a file, but each write to it fails as if the disk were
  // full. So Run succeeds and the fault shows up only while recording.
  Recording r("/dev/full");
  // Larger than the 60 frames pushed, so none of them is turned away by a full queue; the drops
  // counted below come from the failure.
  ASSERT_TRUE(SetMuxFrameBuffers(r.mux, 64));
  EventWatch watch(r.g);
  ASSERT_TRUE(r.g.Run()) << r.g.LastError();  // the header waits in the write buffer
  // Queued whole, far more than the file's write buffer holds.
  for (uint8_t i = 1; i <= 60; ++i) r.source->Push(Bytes(i), i);
  ASSERT_TRUE(watch.WaitNotified(1));
  // Pushed when the failure is already known: the frame is dropped and counted, and must neither
  // block nor post a second event.
  r.source->Push(Bytes(1), 100);
  r.g.Stop();
  const MuxCounters counters = MuxCountersOf(r.mux);
  // Looks for the text at position 0 only; the system's reason may follow it.
  EXPECT_EQ(counters.error.rfind("Cannot write /dev/full", 0), 0u) << counters.error;
  EXPECT_GE(counters.queueDropped, 1);
  const std::vector<GraphEvent> events = TakeAll(r.g);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().code, event::ErrorAbort);
  EXPECT_EQ(events.size(), 1u);  // one failure, one event
  // The next run is a recording of its own.
  QTemporaryDir dir;
  const std::string good = dir.filePath("again.avi").toStdString();
  ASSERT_TRUE(SetWriterFileName(r.writer, good));
  // Running again clears the error and the counters of the failed run, so the figures below belong
  // to the new file alone.
  ASSERT_TRUE(r.g.Run());
  r.source->Push(Bytes(1), 1);
  r.g.Stop();
  const MuxCounters again = MuxCountersOf(r.mux);
  EXPECT_EQ(again.error, "");
  EXPECT_EQ(again.written, 1);
  EXPECT_EQ(again.queueDropped, 0);
  EXPECT_EQ(AviReader(good).FrameCount(), 1);
}

TEST(FileStages, FileSourcePlaysAFileToItsEnd) {
  QTemporaryDir dir;
  const std::string file = dir.filePath("clip.avi").toStdString();
  WriteClip(file, 4);
  // Unpaced, the frames follow each other without waiting; paced, they keep the clip's 25 per
  // second. Either way each frame arrives and the end is reported once.
  for (bool paced : {false, true}) {
    Graph g;
    EventWatch watch(g);
    Filter* source = Add(g, clsid::FileSource, "file");
    Filter* sink = Add(g, clsid::NullRenderer, "null");
    std::string error;
    ASSERT_TRUE(OpenFileSource(source, file, error)) << error;
    ASSERT_TRUE(SetFileSourcePaced(source, paced));
    EXPECT_EQ(FileSourceFrameCount(source), 4);
    const MediaType type = PinOf(source, "Output")->MediaTypes().front();
    EXPECT_EQ(type, (MediaType{mediatype::Video, pixfmt::BGR24, kW, kH, kFrameTime}));
    ASSERT_TRUE(g.Connect(*PinOf(source, "Output"), *PinOf(sink, "In")));
    ASSERT_TRUE(g.Run());
    // The only event expected is the one for the end of the file, so this notification means that
    // the source has played it all.
    ASSERT_TRUE(watch.WaitNotified(1)) << paced;
    g.Stop();
    EXPECT_EQ(NullRendererFrames(sink), 4) << paced;
    EXPECT_EQ(TakeAll(g), (std::vector<GraphEvent>{{event::Complete, 0, 0}})) << paced;
  }
}

TEST(FileStages, FileSourceRefusesWhatItCannotRead) {
  QTemporaryDir dir;
  const QString junk = dir.filePath("junk.avi");
  {
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The length is given because the text holds zero bytes and would otherwise end at the first:
    // 4 for RIFF, 4 for the size, 4 for the AVI mark and 4 of junk make 16. The start looks like
    // an AVI file, so the reader has to look further than the signature.
    f.write("RIFF\x10\0\0\0AVI junk", 16);
  }
  auto source = CreateFilter(clsid::FileSource);
  auto mux = CreateFilter(clsid::AviMux);
  struct Case {
    Filter* filter;
    std::string file;
    std::string error;
  } cases[] = {
      {source.get(), dir.filePath("missing.avi").toStdString(), dir.filePath("missing.avi").toStdString()},
      {source.get(), junk.toStdString(), junk.toStdString() + " is not an AVI file"},
      {mux.get(), junk.toStdString(), "Not a file source"},
  };
  // The expected text is searched for anywhere in the message, as for the missing file only its
  // path is fixed.
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(OpenFileSource(c.filter, c.file, error)) << c.file;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  // Neither failed attempt leaves a file half open in the source; -1 stands for no file.
  EXPECT_EQ(FileSourceFrameCount(source.get()), -1);
  Graph g;
  // Ownership moves to the graph here, so the unique_ptr is empty from now on.
  ASSERT_TRUE(g.AddFilter(std::move(source), "file"));
  EXPECT_FALSE(g.Run());
  EXPECT_EQ(g.LastError(), "file: The file source has no file");
}

TEST(FileStages, StopJoinsAPacedSourceMidFile) {
  QTemporaryDir dir;
  const std::string file = dir.filePath("long.avi").toStdString();
  WriteClip(file, 5, {1, 1});  // one frame a second: the source waits between frames
  Graph g;
  Filter* source = Add(g, clsid::FileSource, "file");
  // The tap sits between source and sink to tell the test when the first frame passes, so that
  // Stop comes in the middle of the file.
  Filter* tap = Add(g, clsid::GrabberTap, "tap");
  Filter* sink = Add(g, clsid::NullRenderer, "null");
  std::string error;
  ASSERT_TRUE(OpenFileSource(source, file, error)) << error;
  ASSERT_TRUE(g.Connect(*PinOf(source, "Output"), *PinOf(tap, "Input")));
  ASSERT_TRUE(g.Connect(*PinOf(tap, "Output"), *PinOf(sink, "In")));
  std::mutex m;
  std::condition_variable cv;
  int seen = 0;
  // Called while frames are streaming, on a thread other than the test's, so the counter is
  // guarded by the mutex.
  SetTapCallback(tap, [&](const Sample&) {
    std::lock_guard lock(m);
    ++seen;
    cv.notify_all();
  });
  ASSERT_TRUE(g.Run());
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return seen >= 1; }));
  }
  g.Stop();  // returns with the source's thread joined, before the file's end
  // At one frame a second the whole clip would take seconds. A Stop that waited for the end of the
  // file would let all five frames through.
  EXPECT_LT(NullRendererFrames(sink), 5);
  EXPECT_TRUE(TakeAll(g).empty());  // stopped, not complete
}

TEST(FileStages, RecompressionChainCopiesEveryFrame) {
  QTemporaryDir dir;
  const std::string in = dir.filePath("in.avi").toStdString();
  const std::string out = dir.filePath("out.avi").toStdString();
  WriteClip(in, 6);
  Graph g;
  EventWatch watch(g);
  Filter* source = Add(g, clsid::FileSource, "file");
  Filter* encoder = Add(g, clsid::Encoder, "encoder");
  Filter* mux = Add(g, clsid::AviMux, "mux");
  Filter* writer = Add(g, clsid::FileWriter, "writer");
  std::string error;
  ASSERT_TRUE(OpenFileSource(source, in, error)) << error;
  // Without pacing the file is read as fast as it decodes, which is why the mux needs a queue that
  // holds the whole clip.
  SetFileSourcePaced(source, false);
  SetEncoderCompressor(encoder, "mjpeg");
  SetMuxFrameBuffers(mux, 64);  // a recompression loses nothing
  SetWriterFileName(writer, out);
  ASSERT_TRUE(g.Connect(*PinOf(source, "Output"), *PinOf(encoder, "Input")));
  ASSERT_TRUE(g.Connect(*PinOf(encoder, "Output"), *PinOf(mux, "Input 01")));
  ASSERT_TRUE(g.Connect(*PinOf(mux, "AVI Out"), *PinOf(writer, "in")));
  ASSERT_TRUE(g.Run());
  // Waits for the source's end of file before stopping; an earlier Stop would cut the copy short.
  ASSERT_TRUE(watch.WaitNotified(1));
  g.Stop();
  AviReader reader(out);
  EXPECT_EQ(reader.FrameCount(), 6);
  EXPECT_EQ(reader.CompressorName(), "mjpeg");
}

TEST(GraphEvents, OneNotificationWaitsAtATime) {
  Graph g;
  EventWatch watch(g);
  g.PostEvent({event::DeviceLost, 0, 0});
  g.PostEvent({event::Complete, 1, 2});
  g.PostEvent({event::Paused, 0, 0});
  // The first event notifies; the other two join a queue that was not empty and stay silent. A
  // receiver therefore has to take events until none is left, or it will hear of no more.
  EXPECT_EQ(watch.notifications, 1);
  EXPECT_EQ(TakeAll(g),
            (std::vector<GraphEvent>{{event::DeviceLost, 0, 0}, {event::Complete, 1, 2}, {event::Paused, 0, 0}}));
  // Taken to the end: the next event notifies again.
  g.PostEvent({event::ErrorAbort, 0, 0});
  EXPECT_EQ(watch.notifications, 2);
  // A receiver attached while events wait hears of them at once.
  g.SetNotify({});
  g.PostEvent({event::VideoSizeChanged, 320, 240});
  EXPECT_EQ(watch.notifications, 2);
  // Takes the place of the first watch and is notified during its construction, because the size
  // event is still waiting.
  EventWatch second(g);
  EXPECT_EQ(second.notifications, 1);
  // Drops the waiting event without handing it out.
  g.ClearEvents();
  EXPECT_TRUE(TakeAll(g).empty());
  // A receiver that never takes them keeps a bounded queue.
  for (int i = 0; i < 1000; ++i) g.PostEvent({event::Paused, i, 0});
  // Of the 1000 posted, 256 are kept, so a receiver that stopped listening cannot make the queue
  // grow without end.
  EXPECT_EQ(TakeAll(g).size(), 256u);
}

TEST(GraphEvents, EventsFromManyThreadsNotifyOncePerDrain) {
  Graph g;
  EventWatch watch(g);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The thread number is copied, as the loop variable changes while the threads run; the graph
    // is shared by reference.
    threads.emplace_back([&g, t] {
      for (int i = 0; i < 50; ++i) g.PostEvent({event::Paused, t, i});
    });
  }
  int taken = 0;
  GraphEvent e;
  // All posting is over before the first event is taken, so the drain below sees the full 4 * 50 =
  // 200. That stays under the queue's bound of 256, so none is lost.
  for (auto& t : threads) t.join();
  while (g.GetEvent(e)) ++taken;
  EXPECT_EQ(taken, 200);
  EXPECT_GE(watch.notifications, 1);
  // Never more notifications than events; how many there are exactly is left open.
  EXPECT_LE(watch.notifications, taken);
}

TEST(GraphEvents, LostDeviceIsPosted) {
  SyntheticConfig config;
  config.pixelFormats = {pixfmt::BGR24};
  config.sizes = {{160, 120}};
  config.faults = fault::LostWhileStreaming;
  // The device streams two frames and then disappears, so the loss happens in a running graph and
  // not at the start.
  config.lostAfterFrames = 2;
  SyntheticBackend backend({config});
  Graph g;
  EventWatch watch(g);
  auto source = CreateDeviceSource(backend.Open("synthetic:0"));
  Filter* raw = source.get();
  ASSERT_TRUE(g.AddFilter(std::move(source), "source"));
  Filter* sink = Add(g, clsid::NullRenderer, "null");
  ASSERT_TRUE(g.Connect(*PinOf(raw, "Capture"), *PinOf(sink, "In")));
  ASSERT_TRUE(g.Run());
  ASSERT_TRUE(watch.WaitNotified(1));
  g.Stop();
  // A lost device is reported once, and neither as the end of a file nor as a failed recording.
  EXPECT_EQ(TakeAll(g), (std::vector<GraphEvent>{{event::DeviceLost, 0, 0}}));
}

TEST(GraphEvents, RendererAnnouncesANewSize) {
  Graph g;
  auto s = std::make_unique<HandSource>();
  HandSource* source = s.get();
  ASSERT_TRUE(g.AddFilter(std::move(s), "source"));
  Filter* renderer = Add(g, clsid::VideoRenderer, "renderer");
  ASSERT_TRUE(g.Connect(*source->out_, *PinOf(renderer, "Input")));
  ASSERT_TRUE(g.Run());
  source->Push(Bytes(1), 1);
  source->Push(Bytes(2), 2);
  EXPECT_TRUE(TakeAll(g).empty());  // the first size is no change
  // The announced width drops to 32 while the buffer stays the same. Only the first frame of the
  // new size posts an event; frame 4 repeats the size and is silent, and frame 5 goes back to 64
  // and posts again.
  source->Push(Bytes(3), 3, 0, kW / 2);
  source->Push(Bytes(4), 4, 0, kW / 2);
  source->Push(Bytes(5), 5);
  EXPECT_EQ(TakeAll(g),
            (std::vector<GraphEvent>{{event::VideoSizeChanged, kW / 2, kH}, {event::VideoSizeChanged, kW, kH}}));
  g.Stop();
  // The last size of the first run was 64 wide. If it were remembered, the 32 wide frame below
  // would post a change.
  ASSERT_TRUE(g.Run());  // a new run starts without a size
  source->Push(Bytes(1), 1, 0, kW / 2);
  EXPECT_TRUE(TakeAll(g).empty());
  g.Stop();
}

TEST(FileStages, LiveDeviceRecordingThroughTheSmartTee) {
  SyntheticConfig config;
  // The encoder does not take this format directly, so connecting it to the tee makes the graph
  // add a converter.
  config.pixelFormats = {pixfmt::YUYV};
  config.sizes = {{160, 120}};
  SyntheticBackend backend({config});
  QTemporaryDir dir;
  const std::string file = dir.filePath("live.avi").toStdString();
  Graph g;
  auto source = CreateDeviceSource(backend.Open("synthetic:0"));
  Filter* device = source.get();
  ASSERT_TRUE(g.AddFilter(std::move(source), "source"));
  Filter* tee = Add(g, clsid::SmartTee, "tee");
  Filter* renderer = Add(g, clsid::VideoRenderer, "renderer");
  Filter* encoder = Add(g, clsid::Encoder, "encoder");
  Filter* mux = Add(g, clsid::AviMux, "mux");
  Filter* writer = Add(g, clsid::FileWriter, "writer");
  SetEncoderCompressor(encoder, "mjpeg");
  SetWriterFileName(writer, file);
  ASSERT_TRUE(g.Connect(*PinOf(device, "Capture"), *PinOf(tee, "Input")));
  ASSERT_TRUE(g.Connect(*PinOf(tee, "Capture"), *PinOf(encoder, "Input")));  // converter put in between
  ASSERT_TRUE(g.Connect(*PinOf(encoder, "Output"), *PinOf(mux, "Input 01")));
  ASSERT_TRUE(g.Connect(*PinOf(mux, "AVI Out"), *PinOf(writer, "in")));
  ASSERT_TRUE(g.Connect(*PinOf(tee, "Preview"), *PinOf(renderer, "Input")));
  std::mutex m;
  std::condition_variable cv;
  uint64_t written = 0;
  // Only counts here and returns at once, so the writer is not slowed down as in the tests that
  // hold it.
  SetMuxBeforeWrite(mux, [&](uint64_t) {
    std::lock_guard lock(m);
    ++written;
    cv.notify_all();
  });
  ASSERT_TRUE(g.Run());
  {
    std::unique_lock lock(m);
    // Waits for frames that reached the writer, not only the device, so the file is sure to have
    // some before Stop.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return written >= 5; }));
  }
  g.Stop();
  // Read after Stop, which has written out what was queued; before that the count could still lag
  // behind the file.
  const MuxCounters c = MuxCountersOf(mux);
  AviReader reader(file);
  EXPECT_EQ(reader.FrameCount(), c.written);
  EXPECT_GE(c.written, 5);
  EXPECT_EQ(reader.Width(), 160);
  // Nothing asks the mailbox for a frame in this test, so this counts what arrived at the preview
  // branch while the other branch was recording.
  EXPECT_GE(MailboxOf(renderer)->Delivered(), 1u);
}
