// Preview, recording, frame grabs, overlays and the clip player of the
// video capture component over the synthetic device.
#include "capture/video/capture_graph.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <optional>
#include <thread>

#include "capture/video/cap_devices.h"
#include "capture/video/cap_settings.h"
#include "capture/video/device_dialogs.h"
#include "capture/video/frame_overlay.h"
#include "capture/video/frame_tap.h"
#include "capture/video/player.h"
#include "capture/video/video_cap.h"
#include "capture/video/video_engine.h"
#include "capture/video/video_log.h"
#include "capture/video/video_window.h"
#include "platform/core/modal.h"
#include "platform/video/avi_file.h"
#include "platform/video/device_registry.h"
#include "platform/video/file_stages.h"
#include "platform/video/frame_convert.h"
#include "platform/video/synthetic_device.h"
#include "tests/capture/video/device_list_test_support.h"
#include "tests/capture/video/motion_detector_fake.h"
#include "tests/support/replace_watch.h"

using namespace endo::capture;
using endo::video::SyntheticConfig;
using ::testing::Contains;
using ::testing::HasSubstr;

namespace {

// The synthetic backend replaces the real ones for the life of this object. The destructor changes
// settings of the whole process, so a copy would take the backends away while the first object
// still needs them.
class BackendScope {
 public:
  explicit BackendScope(std::vector<SyntheticConfig> configs) {
    endo::video::SetBackends({std::make_shared<endo::video::SyntheticBackend>(std::move(configs))});
  }
  ~BackendScope() {
    // A free space query set by a test may refer to that test's local variables, so it is removed
    // here before another test can call it.
    SetFreeSpaceQuery({});
    endo::video::SetBackends({});
  }
  BackendScope(const BackendScope&) = delete;
  BackendScope& operator=(const BackendScope&) = delete;
};

// Timers and posted events of the control run inside this loop, on the test's thread, so a test
// that waits for a handler has to come through here. The condition is evaluated once more at the
// end: a condition met in the last pass still counts, and a time-out returns false.
bool ProcessUntil(const std::function<bool()>& done, int ms = 10000) {
  QDeadlineTimer deadline(ms);
  while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// Collects what the control reports. The handler keeps a pointer to this object, so it has to stay
// where it was built while the control can still report, and it takes the place of an OnErrorLog
// handler set before.
struct Reports {
  explicit Reports(TVideoCap& cap) {
    cap.OnErrorLog = [this](TVideoCap*, int code, const QString& severity, const QString& msg) {
      codes.push_back(code);
      messages << msg;
    };
  }
  std::vector<int> codes;
  QStringList messages;
};

// A control on a small synthetic camera (160 x 120), storing in folder.
class CamFixture : public ::testing::Test {
 protected:
  // The camera offers a single format, size and rate, so the frame size and pace of each test are
  // known without choosing them. The backend is installed before the control is made, and
  // recordings go to the temporary folder.
  void SetUp() override {
    SyntheticConfig c;
    c.name = "Graph Cam";
    c.pixelFormats = {endo::video::pixfmt::YUYV};
    c.sizes = {{160, 120}};
    c.rates = {{30, 1}};
    backend_ = std::make_unique<BackendScope>(std::vector<SyntheticConfig>{c});
    cap_ = std::make_unique<TVideoCap>();
    ASSERT_TRUE(UseVideoDevice(*cap_, "Graph Cam", dir_.path()));
    // Without a border the control is exactly as large as the video; a single border adds a pixel
    // on each side, as the sizing test shows with 322 x 242 for 320 x 240.
    cap_->SetBorderStyle(bsNone);
  }
  void TearDown() override {
    // The control goes before the backend whose device it may still have open.
    cap_.reset();
    backend_.reset();
  }
  // This is the number of the last frame reported, not a count of reports, and it stays 0 until
  // CountFrames has set the handler. Reports may skip numbers, so tests compare with >=.
  int FramesSeen() { return frames_; }
  // Frames the running capture's mux has put in the file (the tap sees a
  // frame before the writer thread has written it).
  int64_t FramesWritten() { return endo::video::graph::MuxCountersOf(cap_->Engine().CaptureMux).written; }
  void CountFrames() {
    // This takes over OnFrameProgress, so a test that needs the handler for itself cannot use
    // FramesSeen as well.
    cap_->OnFrameProgress = [this](TVideoCap*, const TFrameInfo& info) { frames_ = info.FrameNumber; };
  }
  QTemporaryDir dir_;
  std::unique_ptr<BackendScope> backend_;
  std::unique_ptr<TVideoCap> cap_;
  // The value outlives a run: a test that starts a second recording sets it to 0 first, or its
  // wait would be satisfied by the old number.
  int frames_ = 0;
};

// Pixel (x, y) of a frame read back from an AVI file, as blue-green-red.
QColor AviPixel(const QString& file, int64_t frame, int x, int y) {
  endo::video::AviReader reader(QFile::encodeName(file).toStdString());
  const int stride = endo::video::BgrRowBytes(reader.Width());
  std::vector<uint8_t> block(static_cast<size_t>(stride) * reader.Height());
  reader.ReadFrame(frame, block.data(), stride);
  // Rows are stored bottom-up. In a frame of 120 rows, y = 60 is stored row 119 - 60 = 59, and x =
  // 2 starts 6 bytes into it.
  const uint8_t* p = block.data() + static_cast<ptrdiff_t>(reader.Height() - 1 - y) * stride + x * 3;
  return QColor(p[2], p[1], p[0]);
}

}  // namespace

// A known name between two signs becomes a segment with its kind and no text. An unknown name
// stays as literal text with its signs, and a sign without a partner drops the rest:
// "100%frame_co" keeps just "100". The empty literals are the text found in front of an opening
// sign.
TEST(TextOnFrame, ParsingTable) {
  struct Case {
    const char* text;
    std::vector<TTextSegment> segments;
  } cases[] = {
      {"Frame %frame_count% at %now_24H%",
       {{"Frame ", tsLiteral}, {"", tsFrameCount}, {" at ", tsLiteral}, {"", tsNow24H}}},
      {"%bogus%", {{"", tsLiteral}, {"%bogus%", tsLiteral}}},
      {"100%", {{"100", tsLiteral}}},
      {"100%frame_co", {{"100", tsLiteral}}},
      {"plain", {{"plain", tsLiteral}}},
      {"%%", {{"", tsLiteral}, {"%%", tsLiteral}}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseTextOnFrame(c.text), c.segments) << c.text;
  // More than 40 segments are cut after the 40th.
  QString many;
  // Thirty repetitions of one letter and one variable would make 60 segments.
  for (int i = 0; i < 30; ++i) many += "a%frame_count%";
  EXPECT_EQ(ParseTextOnFrame(many).size(), 40u);
}

TEST(TextOnFrame, BuildsEachKind) {
  // The time counts units of 100 ns: 37234500000 / 10000000 = 3723.45 s, which is 3600 + 120 +
  // 3.45. The text %time_ns% prints the count unchanged.
  TFrameInfo info = MakeFrameInfo(12, 0, 37230000000LL + 4500000);  // 1 h 2 min 3.45 s
  info.TimeCodeHours = 1;
  info.TimeCodeMinutes = 2;
  info.TimeCodeSeconds = 3;
  info.TimeCodeFrames = 4;
  // A fixed moment makes the clock texts predictable. Day 7 and month 3 differ, so the two date
  // orders can be told apart, and an hour past noon does the same for the two clock forms.
  const QDateTime now(QDate(2026, 3, 7), QTime(15, 4, 5));
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"F%frame_count%", "F12"},     {"%time_code%", "01:02:03:04"}, {"%time_ns%", "37234500000"},
      {"%time_sec%", "3723.45"},     {"%time_full%", "01:02:03 45"}, {"%now_24H%", "15:04:05"},
      {"%now_AMPM%", "03:04:05 pm"}, {"%now_DDMMYY%", "07/03/26"},   {"%now_MMDDYY%", "03/07/26"},
      {"x%nope%y", "x%nope%y"},
  };
  for (const Case& c : cases) EXPECT_EQ(BuildFrameText(ParseTextOnFrame(c.text), info, now), c.expected) << c.text;
  // Negative hours mean that the frame has no time code; the variable then gives no text at all
  // and the brackets close up.
  info.TimeCodeHours = -1;
  EXPECT_EQ(BuildFrameText(ParseTextOnFrame("[%time_code%]"), info, now), "[]");
}

TEST_F(CamFixture, PreviewShowsFramesInTheWindowAndReportsProgress) {
  bool started = false;
  cap_->OnPreviewStarted = [&](TVideoCap*) { started = true; };
  CountFrames();
  cap_->StartPreview();
  ASSERT_EQ(cap_->GetCurrentState(), vsPreview);
  EXPECT_TRUE(started);
  ASSERT_TRUE(ProcessUntil([&] { return FramesSeen() >= 5; }));
  TVideoWindow* window = VideoWindowOf(*cap_);
  // Progress reports do not prove that the window has a picture yet, so the picture is awaited on
  // its own.
  ASSERT_TRUE(ProcessUntil([&] { return !window->CurrentFrame().isNull(); }));
  EXPECT_EQ(window->CurrentFrame().size(), QSize(160, 120));
  // The test does not show the control, and a child window cannot be visible in a hidden parent,
  // so visibility is demanded only when the control itself is visible.
  EXPECT_TRUE(window->isVisible() || !cap_->isVisible());
  cap_->StopPreview();
  EXPECT_EQ(cap_->GetCurrentState(), vsIdle);
}

// Inversion is switched on for both streams, for the preview alone and for the file alone. Each
// run compares one pixel of the shown frame with the same pixel of the first recorded frame, so a
// mode that draws on the wrong side fails in one of the two checks.
TEST_F(CamFixture, GrabberModesDrawInvertedFramesWhereTheyShould) {
  // The synthetic pattern's first bar at (2, 60) is white; inverted it is black.
  struct Case {
    TFrameGrabber mode;
    bool previewInverted, fileInverted;
  } cases[] = {{fg_BothStreams, true, true}, {fg_PreviewStream, true, false}, {fg_CaptureStream, false, true}};
  // The pattern's moving bar passes (2, 60) in the colour of bar "brightness
  // mod 8": brightness 0 keeps it white, whatever an earlier test stored.
  cap_->StartPreview();
  // Automatic adjustment goes off first so that the stored value is used for the graphs built
  // later. The preview is running because the value is set on an open device.
  cap_->SetProcAmpAuto(false);
  ASSERT_TRUE(cap_->SetProcAmpValue(endo::video::Brightness, 0));
  cap_->StopPreview();
  for (const Case& c : cases) {
    cap_->SetFrameGrabber(c.mode);
    cap_->SetInvertedColors(true);
    cap_->SetCaptureFileName(dir_.filePath(QString("mode%1.avi").arg(c.mode)));
    CountFrames();
    // The number left by the mode before would end the wait below at once.
    frames_ = 0;
    cap_->StartCapture();
    ASSERT_EQ(cap_->GetCurrentState(), vsCapture) << c.mode;
    TVideoWindow* window = VideoWindowOf(*cap_);
    ASSERT_TRUE(ProcessUntil([&] { return FramesSeen() >= 4 && !window->CurrentFrame().isNull(); })) << c.mode;
    // The tap reports a frame before the writer thread has stored it; without this wait the file
    // could still be empty when pixel (2, 60) of frame 0 is read.
    ASSERT_TRUE(ProcessUntil([&] { return FramesWritten() >= 1; })) << c.mode;
    const QColor shown = window->CurrentFrame().pixelColor(2, 60);
    cap_->StopCapture();
    const QColor pixel = AviPixel(cap_->GetLastCaptureFileName(), 0, 2, 60);
    // White has lightness 255 and its inversion 0, so the middle value 128 separates them with
    // plenty of room.
    EXPECT_EQ(pixel.lightness() < 128, c.fileInverted) << c.mode << " " << pixel.name().toStdString();
    EXPECT_EQ(shown.lightness() < 128, c.previewInverted) << c.mode << " " << shown.name().toStdString();
  }
}

TEST_F(CamFixture, SequentialNameFollowsTheHighestNumberAndTheFilePlays) {
  // Empty files will do, since only their names matter to the numbering. The gap between 7 and 12
  // shows that the highest number counts: the next name is 13, not 8.
  for (const char* name : {"vg000007.avi", "vg000012.avi"}) {
    QFile f(dir_.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  cap_->SetAutoFilePrefix("vg");  // rescans the folder
  QString completed;
  bool success = false;
  cap_->OnCaptureCompleted = [&](TVideoCap*, const QString& name, bool ok) {
    completed = name;
    success = ok;
  };
  CountFrames();
  cap_->StartCapture();
  ASSERT_EQ(cap_->GetCurrentState(), vsCapture);
  ASSERT_TRUE(ProcessUntil([&] { return FramesSeen() >= 5; }));
  ASSERT_TRUE(ProcessUntil([&] { return FramesWritten() >= 3; }));
  cap_->StopCapture();
  EXPECT_EQ(QFileInfo(completed).fileName(), "vg000013.avi");
  EXPECT_TRUE(success);
  // The name announced by the event and the one kept by the control must agree, as users may take
  // either.
  EXPECT_EQ(cap_->GetLastCaptureFileName(), completed);
  endo::video::AviReader reader(QFile::encodeName(completed).toStdString());
  EXPECT_GE(reader.FrameCount(), 3);
  EXPECT_EQ(reader.Width(), 160);
  // No compression was chosen, so the frames are stored raw.
  EXPECT_EQ(reader.CompressorName(), "rawvideo");
}

TEST_F(CamFixture, MjpegRecordingOnTheFly) {
  cap_->SetCompressionMode(cm_CompressOnTheFly);
  int mjpeg = -1;
  // The compressor is looked up by its Id because its position depends on the encoders present on
  // the machine.
  for (int i = 0; i < VideoCompressors().GetCount(); ++i) {
    if (VideoCompressors().Items[static_cast<size_t>(i)].Id == "mjpeg") mjpeg = i;
  }
  ASSERT_GE(mjpeg, 0);
  cap_->SetVideoCompressor(mjpeg);
  CountFrames();
  cap_->StartCapture();
  ASSERT_TRUE(ProcessUntil([&] { return FramesSeen() >= 4; }));
  // Seeing frames is not enough: they pass through the encoder and the writer's queue before the
  // file has them, and the check below asks for two.
  ASSERT_TRUE(ProcessUntil([&] { return FramesWritten() >= 2; }));
  cap_->StopCapture();
  endo::video::AviReader reader(QFile::encodeName(cap_->GetLastCaptureFileName()).toStdString());
  EXPECT_EQ(reader.CompressorName(), "mjpeg");
  EXPECT_GE(reader.FrameCount(), 2);
}

// The folder already holds number 4, so the held recording would be number 5. After the refusal no
// file with that number exists, and the next capture must get 5 again instead of 6.
TEST_F(CamFixture, HeldStartRefusedWritesNothingAndGivesTheNumberBack) {
  QFile existing(dir_.filePath("vg000004.avi"));
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.write("keep");
  existing.close();
  cap_->SetAutoFilePrefix("vg");
  Reports reports(*cap_);
  bool completed = false;
  cap_->OnCaptureCompleted = [&](TVideoCap*, const QString&, bool) { completed = true; };
  // The handler answers through its reference argument: false calls the prepared recording off
  // before anything is written.
  cap_->OnCaptureReadyToStart = [](TVideoCap*, bool& ok) { ok = false; };
  cap_->StartCapture();
  EXPECT_EQ(cap_->GetCurrentState(), vsIdle);
  EXPECT_FALSE(completed);
  EXPECT_FALSE(QFileInfo::exists(dir_.filePath("vg000005.avi")));
  EXPECT_THAT(reports.messages, Contains("capture cancelled"));
  // The number comes back: the next capture, let through, gets it.
  cap_->OnCaptureReadyToStart = [](TVideoCap*, bool& ok) { ok = true; };
  CountFrames();
  cap_->StartCapture();
  ASSERT_EQ(cap_->GetCurrentState(), vsCapture);
  ASSERT_TRUE(ProcessUntil([&] { return FramesSeen() >= 3; }));
  cap_->StopCapture();
  EXPECT_EQ(QFileInfo(cap_->GetLastCaptureFileName()).fileName(), "vg000005.avi");
  // The earlier recording is read back to show that neither the refused start nor the second one
  // touched it.
  QFile check(existing.fileName());
  ASSERT_TRUE(check.open(QIODevice::ReadOnly));
  EXPECT_EQ(check.readAll(), "keep");
}

TEST_F(CamFixture, DiskFullRefusesTheCapture) {
  // 24999999 bytes, one less than 25000000, is already too little to start. The query replaces the
  // real disk, so the test does not depend on the machine.
  SetFreeSpaceQuery([](const QString&) { return int64_t{24999999}; });
  Reports reports(*cap_);
  bool diskFull = false;
  cap_->OnDiskFull = [&](TVideoCap*) { diskFull = true; };
  cap_->StartCapture();
  EXPECT_EQ(cap_->GetCurrentState(), vsIdle);
  EXPECT_TRUE(diskFull);
  EXPECT_THAT(reports.messages, Contains("disk full!"));
  // The check comes before the file is made, so a refusal leaves no empty recording.
  EXPECT_TRUE(QDir(dir_.path()).entryList({"*.avi"}).isEmpty());
}

TEST_F(CamFixture, FolderThatCannotBeMadeRefusesTheCapture) {
  // A plain file stands where the parent folder would have to be, so making the folder fails even
  // for a user with full rights.
  QFile blocker(dir_.filePath("file"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  cap_->SetStoragePath(dir_.filePath("file/sub"));
  Reports reports(*cap_);
  cap_->StartCapture();
  EXPECT_EQ(cap_->GetCurrentState(), vsIdle);
  // Two messages are expected: the cause with the path, and the refusal of the capture that
  // follows from it.
  EXPECT_THAT(reports.messages, Contains("cannot create directory: " + dir_.filePath("file/sub")));
  EXPECT_THAT(reports.messages, Contains("cannot start AVI capture"));
}

namespace {

// The control on a camera that goes away after that many frames of every run.
void UseLostCamera(int lostAfterFrames, std::unique_ptr<BackendScope>& backend, std::unique_ptr<TVideoCap>& cap,
                   const QString& folder) {
  SyntheticConfig c;
  c.name = "Lost Cam";
  c.pixelFormats = {endo::video::pixfmt::YUYV};
  c.sizes = {{160, 120}};
  c.faults = endo::video::fault::LostWhileStreaming;
  c.lostAfterFrames = lostAfterFrames;
  // The old scope has to end before the new one is made. Assigning straight away would build the
  // new scope first and then destroy the old one, whose destructor would remove the backend just
  // installed.
  backend.reset();
  cap.reset();
  backend = std::make_unique<BackendScope>(std::vector<SyntheticConfig>{c});
  cap = std::make_unique<TVideoCap>();
  VideoDevices().Rebuild();
  for (int i = 0; i < VideoDevices().GetCount(); ++i) {
    if (VideoDevices().Items[static_cast<size_t>(i)].DisplayName.startsWith("Lost Cam")) {
      // Clearing the bound index makes SetVideoDevice bind the camera even if the control already
      // stands on that index.
      cap->Engine().BoundVideoDevice = -1;
      cap->SetVideoDevice(i);
    }
  }
  cap->SetStoragePath(folder);
}

}  // namespace

TEST_F(CamFixture, DeviceLostMidRecordingLeavesAPlayableFile) {
  // The camera goes after 8 frames, so the recording has content when it breaks off. The loss
  // counts as a regular end: the capture completes with success, and the file can be read.
  UseLostCamera(8, backend_, cap_, dir_.path());
  bool lost = false;
  bool completedOk = false;
  cap_->OnDeviceLost = [&](TVideoCap*) { lost = true; };
  cap_->OnCaptureCompleted = [&](TVideoCap*, const QString&, bool ok) { completedOk = ok; };
  cap_->StartCapture();
  ASSERT_EQ(cap_->GetCurrentState(), vsCapture);
  // The event alone is not enough: the control may still be closing the file, so its return to
  // idle is awaited too.
  ASSERT_TRUE(ProcessUntil([&] { return lost && cap_->GetCurrentState() == vsIdle; }));
  EXPECT_TRUE(completedOk);
  endo::video::AviReader reader(QFile::encodeName(cap_->GetLastCaptureFileName()).toStdString());
  EXPECT_GE(reader.FrameCount(), 1);
  std::vector<uint8_t> block(static_cast<size_t>(endo::video::BgrRowBytes(160)) * 120);
  // Reading the last frame shows that the index and the frame data were finished properly, which
  // the frame count alone would not.
  reader.ReadFrame(reader.FrameCount() - 1, block.data(), endo::video::BgrRowBytes(160));
}

// The device gone while a recording waits to write: the start of the
// writing fails, says so, and leaves no file (nothing was recorded into it).
TEST_F(CamFixture, AWritingStartThatFailsLeavesNoFile) {
  // With 0 frames allowed the camera goes at its very first one, before any writing has begun.
  UseLostCamera(0, backend_, cap_, dir_.path());
  Reports reports(*cap_);
  TVG& e = cap_->Engine();
  // The capture is built and runs, but its frames are not written until StartWriting is called.
  e.HoldWriting = true;
  cap_->StartCapture();
  ASSERT_EQ(cap_->GetCurrentState(), vsCapture);
  // The camera goes at its first frame; the control hears of it (its
  // handling waits for the next tick of its timer, which does not run here).
  QDeadlineTimer deadline(10000);
  while (!e.DeviceLostPending.load() && !deadline.hasExpired()) {
    // This delivers the events posted to the control but runs no timers. The loss therefore stays
    // pending, which is the state the test needs; ProcessUntil would let the timer handle it and
    // end the capture.
    QCoreApplication::sendPostedEvents(cap_.get(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(e.DeviceLostPending.load());
  // The failed start also takes the control back to idle, and the file prepared for the recording
  // is gone from the folder.
  EXPECT_FALSE(StartWriting(*cap_));
  EXPECT_THAT(reports.messages, Contains("cannot start AVI capture"));
  EXPECT_EQ(cap_->GetCurrentState(), vsIdle);
  EXPECT_TRUE(QDir(dir_.path()).entryList(QDir::Files).isEmpty())
      << QDir(dir_.path()).entryList(QDir::Files).join(' ').toStdString();
}

TEST_F(CamFixture, GrabsNamesZoomAndOverlayBeforeAndAfter) {
  cap_->SetAutoFilePrefix("vg");
  struct Grab {
    TFrameData data;
    QString name;
    bool success = false;
    bool done = false;
  } grab;
  cap_->OnFrameCaptureCompleted = [&](TVideoCap*, const TFrameData& d, TFrameCaptureDest, const QString& name,
                                      bool ok) {
    grab.data = d;
    // The picture is copied because the test looks at it after the handler has returned.
    grab.data.Bitmap = d.Bitmap.copy();
    grab.name = name;
    grab.success = ok;
    grab.done = true;
  };
  cap_->StartPreview();
  ASSERT_EQ(cap_->GetCurrentState(), vsPreview);
  auto grabTo = [&](TFrameCaptureDest dest, const QString& file) {
    // The result of the grab before is cleared, otherwise its done flag would end the wait at
    // once. The fields then hold what this grab delivered.
    grab = Grab{};
    EXPECT_TRUE(cap_->CaptureFrameTo(dest, file));
    return ProcessUntil([&] { return grab.done; });
  };
  // Automatic JPEG name.
  ASSERT_TRUE(grabTo(fc_JpegFile, ""));
  EXPECT_TRUE(grab.success);
  // Without a name given, the picture is numbered like a recording: the prefix and six digits.
  EXPECT_THAT(grab.name.toStdString(), ::testing::MatchesRegex(".*/vg[0-9]{6}\\.jpg"));
  EXPECT_EQ(QImage(grab.name).size(), QSize(160, 120));
  // A given name: the extension replaced or added, the folder made.
  ASSERT_TRUE(grabTo(fc_BmpFile, dir_.filePath("new/frame.png")));
  // The format decides the extension: frame.png asked for as a bitmap becomes frame.bmp. The
  // folder "new" did not exist before this grab.
  EXPECT_EQ(grab.name, dir_.filePath("new/frame.bmp"));
  EXPECT_TRUE(QFileInfo::exists(grab.name));
  ASSERT_TRUE(grabTo(fc_BmpFile, dir_.filePath("new/frame2")));
  EXPECT_EQ(grab.name, dir_.filePath("new/frame2.bmp"));
  // Zoom 50 %; 0 grabs at full size.
  cap_->SetFrameCaptureZoomSize(50);
  // Half of 160 x 120 is 80 x 60. A grab to memory has no file and so an empty name.
  ASSERT_TRUE(grabTo(fc_TBitmap, ""));
  EXPECT_EQ(grab.data.Bitmap.size(), QSize(80, 60));
  EXPECT_TRUE(grab.name.isEmpty());
  cap_->SetFrameCaptureZoomSize(0);
  ASSERT_TRUE(grabTo(fc_TBitmap, ""));
  EXPECT_EQ(grab.data.Bitmap.size(), QSize(160, 120));
  // Inversion drawn before the grab, or after it.
  cap_->SetInvertedColors(true);
  // The pattern is white at (2, 60). The grab normally shows the inversion, so the pixel is dark;
  // taken before the drawing it is light again, although the inversion is still switched on.
  ASSERT_TRUE(grabTo(fc_TBitmap, ""));
  EXPECT_LT(QColor(grab.data.Bitmap.pixel(2, 60)).lightness(), 128);
  cap_->SetFrameCaptureBeforeDrawing(true);
  ASSERT_TRUE(grabTo(fc_TBitmap, ""));
  EXPECT_GT(QColor(grab.data.Bitmap.pixel(2, 60)).lightness(), 128);
}

// A grab into the name of an earlier picture replaces it in one step: the
// folder never lacks the file (a removal before the rename would show), and
// the new picture is there whole afterwards.
TEST_F(CamFixture, AGrabOverAnEarlierPictureNeverLeavesTheNameEmpty) {
  bool done = false;
  bool success = false;
  cap_->OnFrameCaptureCompleted = [&](TVideoCap*, const TFrameData&, TFrameCaptureDest, const QString&, bool ok) {
    success = ok;
    done = true;
  };
  cap_->StartPreview();
  ASSERT_EQ(cap_->GetCurrentState(), vsPreview);
  const struct {
    TFrameCaptureDest dest;
    const char* name;
    const char* format;
  } cases[] = {{fc_BmpFile, "still.bmp", "BMP"}, {fc_JpegFile, "still.jpg", "JPEG"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QFile old(dir_.filePath(c.name));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // The old content is no picture, so loading the file further down succeeds only if the new one
    // has taken its place.
    old.write("an earlier picture");
    old.close();
    // The watch must run before the grab is asked for, or a short absence of the name at the start
    // could be missed.
    endo::test::ReplaceWatch watch(QFile::encodeName(dir_.path()).toStdString(), c.name);
    ASSERT_TRUE(watch.Ready());
    done = false;
    ASSERT_TRUE(cap_->CaptureFrameTo(c.dest, dir_.filePath(c.name)));
    ASSERT_TRUE(ProcessUntil([&] { return done; }));
    EXPECT_TRUE(success);
    // The format is passed along, so the content has to be of the kind the name promises and not
    // merely a picture of some kind.
    EXPECT_EQ(QImage(dir_.filePath(c.name), c.format).size(), QSize(160, 120));
    EXPECT_FALSE(watch.NameWasGone()) << "the earlier picture was removed before the new one took its name";
  }
}

// Frames lost anywhere between the camera and the file are counted where
// they are lost: a slow writer loses them at its queue, a slow stage before
// it (the application's drawing on the streaming thread) at the device
// source's queue. OnFrameProgress reports them while recording, the engine
// and the log by place afterwards, and the file holds the frame before for
// each of them (so it lasts as long as the recording).
//
// The stage is made slow by a wait on each frame, three times a frame time
// and more, so that it loses frames on any machine; besides, only the camera
// itself may lose some, when the machine leaves it no time.
TEST_F(CamFixture, DroppedFramesAreCountedWhereTheyAreLost) {
  qputenv("RUdoZaviZur", "LogToClipboard");
  const struct Case {
    const char* name;
    bool slowWriter;
    // A pointer to a member lets one loop check a different counter in each case.
    int64_t TDroppedFrames::*place;
    const char* logged;
    // Frames that reach the file behind a frame lost at the place, one more
    // than may be taken in already: the writer's queue and the frame it
    // writes; before them the device source's queue and the frame on the
    // streaming thread.
    int queuedBehind;
  } cases[] = {
      {"a slow writer", true, &TDroppedFrames::WriterQueue, "writer queue ", 5 + 1 + 1},
      {"a slow stage before the writer", false, &TDroppedFrames::DeviceQueue, "device queue ", 1 + 16 + 5 + 1 + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetProcessLogForTest();
    int reported = 0;
    // The highest number reported is kept, which makes the value usable after the capture has
    // ended.
    cap_->OnFrameProgress = [&](TVideoCap*, const TFrameInfo& info) {
      reported = std::max(reported, info.DroppedFrames);
    };
    if (c.slowWriter) {
      // Frames come every 33 ms at 30 per second. With 100 ms for each write the writer falls
      // behind by about two frames per write, so its queue soon overflows.
      endo::video::graph::SetMuxWriteDelayForTests(std::chrono::milliseconds(100));
    } else {
      cap_->OnDrawOverFrame = [](TVideoCap*, const TFrameInfo&, QImage&) {
        // The handler runs on the streaming thread, so its sleep holds up everything behind the
        // device source. The writer is then faster than its supply and loses nothing.
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
      };
    }
    cap_->StartCapture();
    ASSERT_EQ(cap_->GetCurrentState(), vsCapture);
    EXPECT_TRUE(ProcessUntil([&] { return reported >= 5; }, 30000)) << "OnFrameProgress reported " << reported;
    // The frames lost so far lie between frames in the file once the frames
    // taken in after them are written.
    endo::video::graph::SetMuxWriteDelayForTests(std::chrono::microseconds(0));
    // These numbers are taken before the wait: losses counted up to here are certain to lie
    // between written frames once queuedBehind more frames have reached the file.
    const int64_t lostBefore = cap_->Engine().DroppedFrames().Total();
    const int64_t writtenBefore = FramesWritten();
    // In the second case the stage is still slow: 24 frames at 120 ms take about 3 s, well inside
    // the limit of 30 s.
    EXPECT_TRUE(ProcessUntil([&] { return FramesWritten() >= writtenBefore + c.queuedBehind; }, 30000));
    cap_->StopCapture();
    // The handler has to go, or the following case would start with a slow stage.
    cap_->OnDrawOverFrame = nullptr;
    const TDroppedFrames lost = cap_->Engine().CaptureLosses;
    EXPECT_GE(lost.*c.place, 5);
    // The camera's own losses are left out, since a busy machine can cause them. What remains must
    // come from the one place under test.
    EXPECT_EQ(lost.Total() - lost.Device, lost.*c.place) << "frames lost elsewhere";
    EXPECT_LE(reported, lost.Total());
    // The character after the number belongs to the search, so 12 is not found inside 123. The
    // writer queue closes the list, hence the bracket; the device queue is followed by a comma.
    EXPECT_THAT(ProcessLogLines().join('\n').toStdString(),
                HasSubstr(c.logged + std::to_string(lost.*c.place) + (c.slowWriter ? ")" : ",")));
    // Each lost frame is a frame time holding the frame before, those lost
    // after the last frame written too.
    endo::video::AviReader reader(QFile::encodeName(cap_->GetLastCaptureFileName()).toStdString());
    // The file is longer than the number of frames written by the ones held in place of lost
    // frames: 40 in the file with 30 written makes 10. That number must lie between the losses
    // known before the wait and the losses in all.
    const int64_t held = reader.FrameCount() - cap_->Engine().CaptureFramesWritten;
    EXPECT_LE(held, lost.Total());
    EXPECT_GE(held, lostBefore);
  }
  qunsetenv("RUdoZaviZur");
  ResetProcessLogForTest();
}

// A new run reports its own frames only: before its first frame arrives
// (a camera slow to start, a busy machine) no progress repeats the last
// record of the run before, its frame number or its dropped frames.
TEST(FrameProgress, ANewRunReportsNothingOfTheRunBefore) {
  // The camera waits 1500 ms before its first frame. In that gap the second run has nothing of its
  // own to report, so a leftover record would be seen.
  SyntheticConfig c;
  c.name = "Slow Start Cam";
  c.pixelFormats = {endo::video::pixfmt::YUYV};
  c.sizes = {{160, 120}};
  c.rates = {{30, 1}};
  c.faults = endo::video::fault::LateFirstFrame;
  c.firstFrameDelayMs = 1500;
  BackendScope backend({c});
  QTemporaryDir dir;
  TVideoCap cap;
  ASSERT_TRUE(UseVideoDevice(cap, "Slow Start Cam", dir.path()));
  std::vector<int> numbers;
  cap.OnFrameProgress = [&](TVideoCap*, const TFrameInfo& info) { numbers.push_back(info.FrameNumber); };
  cap.StartPreview();
  // The first run goes to frame 20 at least, so a report left over from it is easy to tell from a
  // first report of the new run.
  ASSERT_TRUE(ProcessUntil([&] { return !numbers.empty() && numbers.back() >= 20; }, 30000));
  cap.StopPreview();
  // The list is cleared after the preview has stopped, so reports of the first run cannot slip in.
  numbers.clear();
  cap.StartPreview();
  ASSERT_TRUE(ProcessUntil([&] { return !numbers.empty(); }, 30000));
  // The limit is 20 and not 1 because a busy machine may let several frames pass before the first
  // report.
  EXPECT_LT(numbers.front(), 20) << "the first progress of the new run was the run before's";
  EXPECT_GE(numbers.front(), 1);
  cap.StopPreview();
}

// An interval of 2 leaves two frames out between grabs, so neighbouring numbers differ by at least
// 3, for example 1, 4, 7. The distance may be larger when frames are skipped. Burst mode switches
// itself off after the third picture.
TEST_F(CamFixture, BurstTakesOneFrameInThreeThenEnds) {
  std::vector<int> numbers;
  cap_->OnFrameCaptureCompleted = [&](TVideoCap*, const TFrameData& d, TFrameCaptureDest, const QString&, bool) {
    numbers.push_back(d.FrameNumber);
  };
  cap_->StartPreview();
  cap_->SetBurstCount(3);
  cap_->SetBurstInterval(2);
  cap_->SetBurstMode(true);
  ASSERT_TRUE(ProcessUntil([&] { return !cap_->BurstMode() && numbers.size() == 3; }));
  ASSERT_EQ(numbers.size(), 3u);
  EXPECT_GE(numbers[1] - numbers[0], 3);
  EXPECT_GE(numbers[2] - numbers[1], 3);
}

// With the grabber disabled a grab is refused at once by its return value, but frames are still
// counted, so the progress display keeps working.
TEST_F(CamFixture, DisabledGrabberRefusesGrabsButProgressGoesOn) {
  cap_->SetFrameGrabber(fg_Disabled);
  CountFrames();
  cap_->StartPreview();
  EXPECT_FALSE(cap_->CaptureFrame(fc_TBitmap));
  ASSERT_TRUE(ProcessUntil([&] { return FramesSeen() >= 3; }));
}

TEST_F(CamFixture, TextOverlayReachesTheRecording) {
  cap_->SetTextOnFrameFont(QFont(), QColor(255, 0, 0));
  // An opaque background fills the text's box with one colour, so the test can check a pixel
  // without knowing the shapes of the letters. Blue for the box and red for the font keep the two
  // apart.
  cap_->SetTextOnFrameTransparent(false);
  cap_->SetTextOnFrameBkColor(QColor(0, 0, 255));
  cap_->SetTextOnFrameString("Frame %frame_count% at %now_24H%");
  cap_->SetTextOnFrameEnabled(true);
  CountFrames();
  cap_->StartCapture();
  ASSERT_TRUE(ProcessUntil([&] { return FramesSeen() >= 4; }));
  ASSERT_TRUE(ProcessUntil([&] { return FramesWritten() >= 1; }));
  cap_->StopCapture();
  // The opaque background is blue at the text's top-left corner, in every frame.
  endo::video::AviReader reader(QFile::encodeName(cap_->GetLastCaptureFileName()).toStdString());
  // Each recorded frame is looked at, because a drawing that missed single frames would flicker in
  // the recording.
  for (int64_t f = 0; f < reader.FrameCount(); ++f) {
    const QColor p = AviPixel(cap_->GetLastCaptureFileName(), f, 1, 1);
    EXPECT_GT(p.blue(), 200) << f;
    EXPECT_LT(p.green(), 60) << f;
  }
}

// No device is used: the video size is set by hand, and ApplyWindowSize does the computing. 50 %
// of 640 x 480 is 320 x 240, and the border adds 2 in both directions to the control.
TEST(VideoWindowSizing, AutoSizeZoomBorderAndClientAlign) {
  TVideoCap cap;
  TVG& e = cap.Engine();
  cap.SetBorderStyle(bsSingle);
  cap.SetPreviewZoomSize(50);
  e.VideoWidth = 640;
  e.VideoHeight = 480;
  QSize reported;
  cap.OnResizeVideo = [&](TVideoCap*, int width, int height) { reported = {width, height}; };
  TVideoWindow* w = VideoWindowOf(cap);
  w->ApplyWindowSize();
  EXPECT_EQ(QSize(w->WindowWidth, w->WindowHeight), QSize(320, 240));
  EXPECT_EQ(cap.size(), QSize(322, 242));
  EXPECT_EQ(reported, QSize(640, 480));  // the source's size
  // Filling its parent, the control keeps the size it was given, and the window takes what the
  // border leaves: 500 - 2 = 498 and 400 - 2 = 398. The zoom no longer matters.
  cap.SetAlign(alClient);
  cap.resize(500, 400);
  w->ApplyWindowSize();
  EXPECT_EQ(QSize(w->WindowWidth, w->WindowHeight), QSize(498, 398));
  EXPECT_EQ(cap.size(), QSize(500, 400));
}

TEST(VideoWindowSizing, MouseTranslationAndKeys) {
  TVideoCap cap;
  TVG& e = cap.Engine();
  e.VideoWidth = 640;
  e.VideoHeight = 480;
  cap.SetBorderStyle(bsNone);
  cap.SetPreviewZoomSize(50);
  TVideoWindow* w = VideoWindowOf(cap);
  w->ApplyWindowSize();
  // The window gets the computed size at once here, as no layout or event loop runs in this test.
  w->resize(320, 240);
  QPoint seen;
  cap.OnMouseDown = [&](TVideoCap*, Qt::MouseButton, Qt::KeyboardModifiers, int x, int y) { seen = {x, y}; };
  auto click = [&] {
    // The event is sent straight to the window. A click at (160, 120) in a window of 320 x 240 is
    // reported in the video's 640 x 480 as (320, 240).
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(160, 120), QPointF(160, 120), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
  };
  click();
  EXPECT_EQ(seen, QPoint(320, 240));
  cap.SetTranslateMouseCoordinates(false);
  click();
  EXPECT_EQ(seen, QPoint(160, 120));
  // A window without size keeps the window's coordinates.
  cap.SetTranslateMouseCoordinates(true);
  // Scaling divides by the window's size, so a width of 0 must switch the translation off.
  w->WindowWidth = 0;
  click();
  EXPECT_EQ(seen, QPoint(160, 120));
  // Esc leaves full screen after the handler; Space flips the video port.
  cap.SetFullScreenPreview(true);
  char handled = 0;
  cap.OnFullScreenKeyPress = [&](TVideoCap*, char& key) { handled = key; };
  // Keys act on release. The handler gets the character 27 for Esc, and the preview leaves full
  // screen after that.
  QKeyEvent esc(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &esc);
  EXPECT_EQ(handled, 27);
  EXPECT_FALSE(cap.FullScreenPreview());
  // The flag is compared with its earlier value because the test is about the change, not about
  // the default.
  const bool port = cap.VideoPortEnabled();
  QKeyEvent space(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ");
  QCoreApplication::sendEvent(w, &space);
  EXPECT_EQ(cap.VideoPortEnabled(), !port);
}

// Times are in units of 100 ns. At 24 frames per second one frame lasts 10000000 / 24 = 416666
// after truncation, and 41666600 / 416666 = 100 frames. With a count given the frame time follows
// from it: 10000000 / 25 = 400000.
TEST(ClipTimingTest, WithoutFrameCountTwentyFourPerSecond) {
  const TClipTiming t = ClipTiming(41666600, 0);
  EXPECT_EQ(t.AvgFrameTime, 416666);
  EXPECT_EQ(t.FrameCount, 100);
  const TClipTiming u = ClipTiming(10000000, 25);
  EXPECT_EQ(u.AvgFrameTime, 400000);
  EXPECT_EQ(u.FrameCount, 25);
}

// Makes a clip of ten frames of 64 x 48 at 25 per second, which is 400000 units of 100 ns per
// frame and 0.4 s in all, so the player tests know positions and times exactly.
class PlayerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    clip_ = dir_.filePath("clip.avi");
    endo::video::AviWriterOptions o;
    o.compressor = "mjpeg";
    o.width = 64;
    o.height = 48;
    o.rate = {25, 1};
    endo::video::AviWriter writer(QFile::encodeName(clip_).toStdString(), o);
    const int stride = endo::video::BgrRowBytes(64);
    std::vector<uint8_t> block(static_cast<size_t>(stride) * 48);
    for (int i = 0; i < 10; ++i) {
      // The pattern is drawn with the frame's index, so the frames are not copies of one picture.
      endo::video::PatternState s{64, 48, static_cast<uint64_t>(i), 0, 0};
      endo::video::RenderSyntheticPattern(s, block.data(), stride);
      writer.WriteFrame(block.data(), stride);
    }
    // The file is complete only after this call; the player tests open it for reading.
    writer.Finish();
  }
  QTemporaryDir dir_;
  QString clip_;
};

TEST_F(PlayerFixture, OpensPausedSeeksAndRestartsAtTheEnd) {
  TVideoCap cap;
  bool started = false;
  bool ended = false;
  cap.OnPlayerStarted = [&](TVideoCap*) { started = true; };
  cap.OnPlayerEndOfStream = [&](TVideoCap*) { ended = true; };
  cap.SetPlayerFileName(clip_);
  cap.SetAutoStartPlayer(false);
  cap.OpenPlayer();
  ASSERT_EQ(cap.GetCurrentState(), vsPlayer);
  EXPECT_TRUE(started);
  EXPECT_EQ(cap.GetPlayerFrameCount(), 10);
  // The run state is 1 for a clip that is opened but not started, and the same value is expected
  // after the end is reached.
  EXPECT_EQ(cap.Engine().GraphRunState, 1);
  cap.SetPlayerFramePosition(5);
  EXPECT_EQ(cap.GetPlayerFramePosition(), 5);
  // Frame positions count from 1 while times count from 0, so frame 5 begins after four frame
  // times.
  EXPECT_EQ(cap.GetPlayerTimePosition(), 4 * 400000);
  // Positions below 1 lead to the first frame. The player goes to frame 7 before each try, so that
  // arriving at frame 1 is seen to be a move.
  for (int64_t frame : {int64_t{0}, int64_t{-5}}) {
    cap.SetPlayerFramePosition(7);
    cap.SetPlayerFramePosition(frame);
    EXPECT_EQ(cap.GetPlayerFramePosition(), 1) << frame;
    EXPECT_EQ(cap.GetPlayerTimePosition(), 0) << frame;
  }
  cap.RunPlayer();
  ASSERT_TRUE(ProcessUntil([&] { return ended; }));
  EXPECT_EQ(cap.GetPlayerFramePosition(), 10);
  EXPECT_EQ(cap.Engine().GraphRunState, 1);
  // Running at the end starts again from the beginning.
  ended = false;
  cap.RunPlayer();
  // Starting over may already have passed a frame by the time of the check, so 2 is accepted as
  // well; a player still standing at the end would say 10.
  EXPECT_LE(cap.GetPlayerFramePosition(), 2);
  ASSERT_TRUE(ProcessUntil([&] { return ended; }));
  cap.ClosePlayer();
  EXPECT_EQ(cap.GetCurrentState(), vsIdle);
}

TEST_F(PlayerFixture, GrabWhilePausedTakesTheShownFrame) {
  TVideoCap cap;
  cap.SetPlayerFileName(clip_);
  cap.SetAutoStartPlayer(false);
  cap.OpenPlayer();
  ASSERT_EQ(cap.GetCurrentState(), vsPlayer);
  // In a paused clip no further frame arrives, so the grab has to take the one on display. It must
  // therefore have reached the window first.
  ASSERT_TRUE(ProcessUntil([&] { return !VideoWindowOf(cap)->CurrentFrame().isNull(); }));
  QSize size;
  cap.OnFrameCaptureCompleted = [&](TVideoCap*, const TFrameData& d, TFrameCaptureDest, const QString&, bool) {
    size = d.Bitmap.size();
  };
  ASSERT_TRUE(cap.CaptureFrame(fc_TBitmap));
  // The size doubles as the signal: it is invalid until the handler has stored the picture's size.
  ASSERT_TRUE(ProcessUntil([&] { return size.isValid(); }));
  EXPECT_EQ(size, QSize(64, 48));
}

// OpenPlayer makes two attempts before it gives up, so the event and the message for each attempt
// come twice, and one closing message with the name follows them.
TEST_F(PlayerFixture, MissingAndBadFilesReportBothAttempts) {
  TVideoCap cap;
  Reports reports(cap);
  int notFound = 0;
  cap.OnPlayerFileNotFound = [&](TVideoCap*, const QString&) { ++notFound; };
  const QString missing = dir_.filePath("missing.avi");
  cap.SetPlayerFileName(missing);
  cap.OpenPlayer();
  EXPECT_EQ(cap.GetCurrentState(), vsIdle);
  EXPECT_EQ(notFound, 2);
  EXPECT_EQ(reports.messages.count("file not found: " + missing), 2);
  EXPECT_EQ(reports.messages.last(), "cannot play " + missing);

  const QString bad = dir_.filePath("bad.avi");
  QFile f(bad);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // The content begins like an AVI file and then stops, so the file is found and opened but cannot
  // be rendered. This reaches a later failure than the missing file does.
  f.write("RIFF....AVI LIST");
  f.close();
  // Earlier messages are dropped, so the counts below belong to this file alone.
  reports.messages.clear();
  cap.SetPlayerFileName(bad);
  cap.OpenPlayer();
  EXPECT_EQ(cap.GetCurrentState(), vsIdle);
  EXPECT_EQ(reports.messages.count("cannot render file"), 2);
  EXPECT_EQ(reports.messages.last(), "cannot play " + bad);
  reports.messages.clear();
  cap.SetPlayerFileName("");
  cap.OpenPlayer();
  EXPECT_EQ(reports.messages.count("file name not specified"), 2);
}

// Why the last opening failed, for the one who shows it: the reader's
// reason, or the missing file; nothing once a clip opens.
TEST_F(PlayerFixture, AFailedOpeningKeepsItsReason) {
  const QString text = dir_.filePath("notes.mpg");
  QFile f(text);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("only text");
  f.close();
  const QString missing = dir_.filePath("missing.avi");
  // The clip that opens comes last on purpose: it shows that success wipes out the reason the two
  // failures left. An empty reason stands for an opening that must succeed.
  struct Case {
    QString file;
    QString reason;
  } const cases[] = {
      {text, text + " cannot be read ("},
      {missing, "file not found: " + missing},
      {clip_, QString()},
  };
  TVideoCap cap;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.toStdString());
    cap.SetPlayerFileName(c.file);
    cap.OpenPlayer();
    EXPECT_EQ(cap.GetCurrentState(), c.reason.isEmpty() ? vsPlayer : vsIdle);
    if (c.reason.isEmpty()) {
      EXPECT_EQ(cap.GetPlayerOpenError(), QString());
    } else {
      // Only the beginning is compared, because the words in the bracket come from the reader and
      // may vary with the library.
      EXPECT_TRUE(cap.GetPlayerOpenError().startsWith(c.reason)) << cap.GetPlayerOpenError().toStdString();
    }
  }
}

// A ratio of zero or less would mean no movement or playing backwards. It is dropped without an
// error and the earlier ratio, here the initial 1.0, stays.
TEST(PlayerSpeed, ZeroAndNegativeRatiosAreIgnored) {
  TVideoCap cap;
  for (double v : {0.0, -2.0}) {
    cap.SetPlayerSpeedRatio(v);
    EXPECT_EQ(cap.PlayerSpeedRatio(), 1.0) << v;
  }
  cap.SetPlayerSpeedRatio(2.5);
  EXPECT_EQ(cap.PlayerSpeedRatio(), 2.5);
}

TEST_F(CamFixture, CompressAfterCaptureKeepsTheRawFileOnlyOnFailure) {
  int mjpeg = -1;
  for (int i = 0; i < VideoCompressors().GetCount(); ++i) {
    if (VideoCompressors().Items[static_cast<size_t>(i)].Id == "mjpeg") mjpeg = i;
  }
  ASSERT_GE(mjpeg, 0);
  cap_->SetVideoCompressor(mjpeg);
  // In this mode the frames are first written raw to prealloc.avi and compressed into the final
  // file when the capture stops.
  cap_->SetCompressionMode(cm_CompressAfterCapture);
  bool success = false;
  cap_->OnCaptureCompleted = [&](TVideoCap*, const QString&, bool ok) { success = ok; };
  CountFrames();
  cap_->StartCapture();
  ASSERT_EQ(cap_->GetCurrentState(), vsCapture);
  ASSERT_TRUE(ProcessUntil([&] { return FramesSeen() >= 4; }));
  ASSERT_TRUE(ProcessUntil([&] { return FramesWritten() >= 2; }));
  cap_->StopCapture();
  // The flag is read right after StopCapture without running events, so the compression has to be
  // finished when that call returns.
  EXPECT_TRUE(success);
  endo::video::AviReader reader(QFile::encodeName(cap_->GetLastCaptureFileName()).toStdString());
  EXPECT_EQ(reader.CompressorName(), "mjpeg");
  EXPECT_GE(reader.FrameCount(), 2);
  // After a successful compression the raw file is deleted; the test with h261 shows that a failed
  // one keeps it.
  EXPECT_FALSE(QFileInfo::exists(dir_.filePath("prealloc.avi")));
}

TEST_F(CamFixture, PreallocatedFileIsCopiedAndKept) {
  cap_->SetPreallocCapFileEnabled(true);
  // The file lies in a folder that does not exist yet, so the folder has to be made as well.
  cap_->SetPreallocCapFileName(dir_.filePath("pre/space.avi"));
  cap_->SetPreallocCapFileSizeInMB(3);
  bool copied = false;
  std::vector<bool> allocated;
  cap_->OnCopyPreallocDataCompleted = [&](TVideoCap*, bool ok) { copied = ok; };
  // One entry for each allocation, so the list shows both how often the file was made and with
  // what result.
  cap_->OnCreatePreallocFileCompleted = [&](TVideoCap*, bool ok) { allocated.push_back(ok); };
  CountFrames();
  cap_->StartCapture();
  ASSERT_EQ(cap_->GetCurrentState(), vsCapture);
  ASSERT_TRUE(ProcessUntil([&] { return FramesSeen() >= 4; }));
  ASSERT_TRUE(ProcessUntil([&] { return FramesWritten() >= 1; }));
  cap_->StopCapture();
  EXPECT_TRUE(copied);
  EXPECT_EQ(allocated, std::vector<bool>{true});
  // The preallocated file keeps its size (PreallocCapFileRecreate is False).
  EXPECT_EQ(QFileInfo(dir_.filePath("pre/space.avi")).size(), 3 * 1048576);
  endo::video::AviReader reader(QFile::encodeName(cap_->GetLastCaptureFileName()).toStdString());
  const int64_t first = reader.FrameCount();
  EXPECT_GE(first, 2);
  // A second, shorter capture reuses the file without allocating it again.
  frames_ = 0;
  cap_->StartCapture();
  ASSERT_TRUE(ProcessUntil([&] { return FramesSeen() >= 2; }));
  // One written frame is enough here: the second recording should be short, while the space still
  // holds data of the first.
  ASSERT_TRUE(ProcessUntil([&] { return FramesWritten() >= 1; }));
  cap_->StopCapture();
  EXPECT_EQ(allocated.size(), 1u);
  endo::video::AviReader second(QFile::encodeName(cap_->GetLastCaptureFileName()).toStdString());
  EXPECT_GE(second.FrameCount(), 1);
  endo::video::AviReader raw(QFile::encodeName(dir_.filePath("pre/space.avi")).toStdString());
  // The reused file must show the second recording alone. Frames of the first one behind it would
  // make its count larger than that of the copy.
  EXPECT_EQ(raw.FrameCount(), second.FrameCount());
}

TEST_F(CamFixture, RecompressionStopsThePreviewAndReportsFailure) {
  // A raw recording first.
  CountFrames();
  cap_->StartCapture();
  ASSERT_TRUE(ProcessUntil([&] { return FramesSeen() >= 3; }));
  ASSERT_TRUE(ProcessUntil([&] { return FramesWritten() >= 1; }));
  cap_->StopCapture();
  const QString raw = cap_->GetLastCaptureFileName();
  // The compressor is chosen after the recording, so the source file is raw.
  for (int i = 0; i < VideoCompressors().GetCount(); ++i) {
    if (VideoCompressors().Items[static_cast<size_t>(i)].Id == "mjpeg") cap_->SetVideoCompressor(i);
  }
  std::vector<bool> results;
  cap_->OnRecompressCompleted = [&](TVideoCap*, bool ok) { results.push_back(ok); };
  cap_->StartPreview();
  ASSERT_EQ(cap_->GetCurrentState(), vsPreview);
  cap_->Recompress(raw, dir_.filePath("copy.avi"));
  // Recompress ends the running preview by itself, and no events are run in between, so the state
  // is already idle when it returns.
  EXPECT_EQ(cap_->GetCurrentState(), vsIdle);
  // A source that is not an AVI file fails, and nothing is written.
  QFile bad(dir_.filePath("bad.avi"));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("not a clip");
  bad.close();
  cap_->Recompress(bad.fileName(), dir_.filePath("copy2.avi"));
  // The first entry is the good source, the second the bad one: the failed call still announces
  // its end, with false.
  EXPECT_EQ(results, (std::vector<bool>{true, false}));
  endo::video::AviReader copy(QFile::encodeName(dir_.filePath("copy.avi")).toStdString());
  EXPECT_GE(copy.FrameCount(), 2);
  EXPECT_FALSE(QFileInfo::exists(dir_.filePath("copy2.avi")));
  // The source is left in place after a successful run, unlike the raw file of a capture that
  // compresses afterwards.
  EXPECT_TRUE(QFileInfo::exists(raw));
}

TEST_F(CamFixture, DiskFillingMidRecordingStopsWithAPlayableFile) {
  // The value is atomic because the query may be asked from another thread while the test changes
  // it. 2 to the power of 40 bytes is ample for the check at the start.
  std::atomic<int64_t> freeBytes{int64_t{1} << 40};
  SetFreeSpaceQuery([&](const QString&) { return freeBytes.load(); });
  // The limit is in force just around StartCapture, so it meets the file opened there and not one
  // opened later.
  endo::video::SetAviDiskLimitForTests(700 * 1024);  // about ten raw frames of 160 x 120
  bool diskFull = false;
  cap_->OnDiskFull = [&](TVideoCap*) { diskFull = true; };
  cap_->StartCapture();
  endo::video::SetAviDiskLimitForTests(-1);
  ASSERT_EQ(cap_->GetCurrentState(), vsCapture);
  // The query now tells of a nearly full disk as well, so a check of the free space and a failing
  // write lead to the same end.
  freeBytes = 1000;
  ASSERT_TRUE(ProcessUntil([&] { return diskFull; }));
  EXPECT_EQ(cap_->GetCurrentState(), vsIdle);
  const QString file = cap_->GetLastCaptureFileName();
  ASSERT_FALSE(file.isEmpty());
  endo::video::AviReader reader(QFile::encodeName(file).toStdString());
  EXPECT_GE(reader.FrameCount(), 3);
  std::vector<uint8_t> block(static_cast<size_t>(endo::video::BgrRowBytes(160)) * 120);
  // The last frame is read in full, because a file cut off in the middle of a write would fail
  // here and not at the frame count.
  reader.ReadFrame(reader.FrameCount() - 1, block.data(), endo::video::BgrRowBytes(160));
}

TEST_F(CamFixture, DrawOverFrameReachesTheFile) {
  // The handler runs on the streaming thread while the test reads the counter, hence the atomic.
  std::atomic<int> calls{0};
  cap_->OnDrawOverFrame = [&](TVideoCap*, const TFrameInfo&, QImage& frame) {
    // The whole picture is painted over, so any pixel of the file can serve as proof; the one
    // checked is the centre.
    frame.fill(QColor(0, 255, 0));
    ++calls;
  };
  CountFrames();
  cap_->StartCapture();
  ASSERT_TRUE(ProcessUntil([&] { return FramesSeen() >= 3; }));
  ASSERT_TRUE(ProcessUntil([&] { return FramesWritten() >= 1; }));
  cap_->StopCapture();
  // A frame is drawn on before it is reported, so three frames seen mean at least three calls.
  EXPECT_GE(calls.load(), 3);
  const QColor p = AviPixel(cap_->GetLastCaptureFileName(), 0, 80, 60);
  EXPECT_EQ(p, QColor(0, 255, 0));
}

TEST_F(CamFixture, ColorKeyAndReducedLoadAreReported) {
  Reports reports(*cap_);
  // A colour key cannot work while the grabber is active on the preview stream, and the message
  // names the two settings that allow it. The preview starts all the same.
  cap_->SetColorKeyEnabled(true);
  cap_->SetReducePreviewCPULoad(true);
  CountFrames();
  cap_->StartPreview();
  ASSERT_EQ(cap_->GetCurrentState(), vsPreview);
  EXPECT_THAT(
      reports.messages,
      Contains("window transparency failed, try FrameGrabber = fg_Disabled or FrameGrabber = fg_CaptureStream"));
  ASSERT_TRUE(ProcessUntil([&] { return FramesSeen() >= 6; }));
}

TEST_F(CamFixture, SecondGrabIsRefusedAndTheFirstKeepsItsFile) {
  QStringList names;
  cap_->OnFrameCaptureCompleted = [&](TVideoCap*, const TFrameData&, TFrameCaptureDest, const QString& name, bool) {
    names << QFileInfo(name).fileName();
  };
  TMotionDetectorFake detector;
  cap_->SetMotionDetector(&detector);
  cap_->StartPreview();
  ASSERT_TRUE(cap_->CaptureFrameTo(fc_BmpFile, dir_.filePath("first")));
  // One grab can wait at a time. The refusal must not change the name or the format of the one
  // under way, so the file is first.bmp and no second.jpg appears.
  EXPECT_FALSE(cap_->CaptureFrameTo(fc_JpegFile, dir_.filePath("second")));
  ASSERT_TRUE(ProcessUntil([&] { return names.size() == 1; }));
  EXPECT_EQ(names, QStringList{"first.bmp"});
  EXPECT_FALSE(QFileInfo::exists(dir_.filePath("second.jpg")));
  // One grab hands the detector one frame, at the full size of the video.
  EXPECT_EQ(detector.frames, 1);
  EXPECT_EQ(detector.lastSize, QSize(160, 120));
}

// A still asked for just before the graph is built again (the window that
// starts its preview anew each time it comes to the front) is stored, whether
// its frame was still to come or already taken; one asked for before the
// preview stops is dropped, and the next preview does not store it later.
TEST_F(CamFixture, AStillAskedForJustBeforeThePreviewStartsAgainIsStored) {
  enum Moment { kFrameToCome, kFrameTaken, kPreviewStopped };
  for (const Moment moment : {kFrameToCome, kFrameTaken, kPreviewStopped}) {
    SCOPED_TRACE(moment);
    QStringList names;
    cap_->OnFrameCaptureCompleted = [&](TVideoCap*, const TFrameData&, TFrameCaptureDest, const QString& name,
                                        bool success) {
      if (success) names << QFileInfo(name).fileName();
    };
    int frames = 0;
    // Reports are counted here instead of looking at frame numbers, because the numbers start
    // again with each run.
    cap_->OnFrameProgress = [&](TVideoCap*, const TFrameInfo&) { ++frames; };
    cap_->StartPreview();
    ASSERT_TRUE(ProcessUntil([&] { return frames > 0; }));
    const QString name = QStringLiteral("still%1").arg(moment);
    ASSERT_TRUE(cap_->CaptureFrameTo(fc_BmpFile, dir_.filePath(name)));
    if (moment == kFrameTaken) {
      // The streaming thread takes the frame; nothing here lets the frame
      // timer hand it over before the graph goes.
      QDeadlineTimer deadline(10000);
      // The wait sleeps without running events, so the frame stays with the tap. That is the
      // moment between taking the frame and handing it over.
      while (cap_->Engine().Tap->GrabPending() && !deadline.hasExpired())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ASSERT_FALSE(cap_->Engine().Tap->GrabPending());
    }
    if (moment == kPreviewStopped) cap_->StopPreview();
    // For the first two moments the preview is still running, so this call builds the graph again
    // under a grab that is not finished.
    cap_->StartPreview();
    ASSERT_EQ(cap_->GetCurrentState(), vsPreview);
    frames = 0;
    if (moment == kPreviewStopped) {
      // Well past the frame a kept still would have taken.
      ASSERT_TRUE(ProcessUntil([&] { return frames > 5; }));
      EXPECT_TRUE(names.isEmpty());
      // The same name is asked for again, which shows that the dropped request neither blocks a
      // new one nor leaves a file behind.
      EXPECT_TRUE(cap_->CaptureFrameTo(fc_BmpFile, dir_.filePath(name)));
      ASSERT_TRUE(ProcessUntil([&] { return names.size() == 1; }));
    } else {
      ASSERT_TRUE(ProcessUntil([&] { return names.size() == 1; }));
    }
    // Exactly one name is expected, so a still that was stored twice would fail too.
    EXPECT_EQ(names, QStringList{name + QStringLiteral(".bmp")});
    EXPECT_EQ(QImage(dir_.filePath(name + QStringLiteral(".bmp"))).size(), QSize(160, 120));
    cap_->StopPreview();
  }
}

TEST_F(CamFixture, FullScreenTakesTheScreenAndEscReturns) {
  cap_->StartPreview();
  ASSERT_EQ(cap_->GetCurrentState(), vsPreview);
  TVideoWindow* w = VideoWindowOf(*cap_);
  cap_->SetFullScreenPreview(true);
  // In full screen the video window is taken out of the control and becomes a window of its own;
  // Esc has to give it back its parent, not merely its size.
  EXPECT_TRUE(w->isWindow());
  EXPECT_EQ(w->size(), QGuiApplication::primaryScreen()->size());
  QKeyEvent esc(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &esc);
  EXPECT_FALSE(cap_->FullScreenPreview());
  EXPECT_FALSE(w->isWindow());
  EXPECT_EQ(w->parentWidget(), cap_.get());
}

TEST_F(PlayerFixture, SteppingBackwardsAndForwardsStopsAtTheEnds) {
  TVideoCap cap;
  cap.SetPlayerFileName(clip_);
  cap.SetAutoStartPlayer(false);
  cap.SetPlayerFastSeekSpeedRatio(3);
  cap.OpenPlayer();
  ASSERT_EQ(cap.GetCurrentState(), vsPlayer);
  cap.SetPlayerFramePosition(5);
  cap.PlayerStepBackward();
  // Stepping goes on from a timer, one step at each tick, so the timer falling silent marks the
  // end of the movement.
  QTimer* timer = cap.Engine().PlayerTimer;
  ASSERT_TRUE(ProcessUntil([&] { return !timer->isActive(); }));
  // Stepping back goes on by itself from frame 5 and stops at frame 1, not at 0, as positions
  // count from 1.
  EXPECT_EQ(cap.GetPlayerFramePosition(), 1);
  cap.PlayerFastForward();
  ASSERT_TRUE(ProcessUntil([&] { return !timer->isActive(); }));
  EXPECT_EQ(cap.GetPlayerFramePosition(), 10);
  // Fast backwards from the end goes down in steps of three to the first frame.
  std::vector<int64_t> seen;
  cap.OnFrameProgress = [&](TVideoCap* c, const TFrameInfo&) { seen.push_back(c->GetPlayerFramePosition()); };
  cap.PlayerFastBackward();
  ASSERT_TRUE(ProcessUntil([&] { return !timer->isActive(); }));
  EXPECT_EQ(cap.GetPlayerFramePosition(), 1);
  // With a ratio of 3 the way from the end is 10, 7, 4, 1. Finding 7 shows the size of the step,
  // which the end position alone would not.
  EXPECT_THAT(seen, Contains(7));
}

// The same frame and settings go through two taps, one drawing just the bands it needs and one
// forced to draw on the whole frame. The outputs must be equal byte by byte, so the faster way
// cannot change the picture.
TEST(FrameTapTest, BandDrawingMatchesWholeFrameDrawing) {
  const int w = 96;
  const int h = 64;
  const int stride = endo::video::BgrRowBytes(w);
  std::vector<uint8_t> rows(static_cast<size_t>(stride) * h);
  endo::video::RenderSyntheticPattern({w, h, 3, 0, 0}, rows.data(), stride);
  auto config = std::make_shared<TOverlayConfig>();
  config->InvertedColors = true;
  config->TextEnabled = true;
  config->Segments = ParseTextOnFrame("Frame %frame_count%");
  config->FontColor = Qt::red;
  config->Transparent = false;
  config->BkColor = Qt::blue;
  config->Left = 5;
  config->Top = 20;
  config->Right = 90;
  config->ShapesEnabled = true;
  // The shape covers rows 2 to 21 and the text starts at row 20, so the two areas meet and the
  // drawing order shows in the result.
  config->Shapes = {{5, QRect(40, 2, 30, 20), Qt::green, 2, QColor(), true}};
  std::vector<uint8_t> outputs[2];
  for (int i = 0; i < 2; ++i) {
    TFrameTap tap;
    tap.SetOverlay(config);
    if (i == 1) tap.DrawHook = [](const TFrameInfo&, QImage&) {};  // forces drawing on the whole frame
    tap.SetEnabled(true);
    endo::video::graph::Sample s;
    s.data = rows.data();
    s.size = rows.size();
    s.stride = stride;
    s.type = {endo::video::graph::mediatype::Video, endo::video::pixfmt::BGR24, w, h, 400000};
    tap.OnFrame(s);
    // The tap draws on a buffer of its own and points the sample at it, so the source rows stay as
    // they were for the second pass.
    ASSERT_NE(s.data, rows.data());
    // The buffer belongs to the tap, which ends with this pass, so the bytes are copied out.
    outputs[i].assign(s.data, s.data + s.size);
  }
  EXPECT_TRUE(outputs[0] == outputs[1]);
  // Something was drawn: the text's blue background at its corner, bottom-up row h - 1 - 20.
  const uint8_t* corner = outputs[0].data() + static_cast<ptrdiff_t>(h - 1 - 20) * stride + 5 * 3;
  EXPECT_EQ(QColor(corner[2], corner[1], corner[0]), QColor(Qt::blue));
}

// The inversion switched while frames wait in the buffers: a frame captured
// before the switch shows as it was then, a later one inverted, so the switch
// lies in the recording where the user made it. A frame whose time lies far
// back runs on a clock of its own and takes the setting in force.
TEST(FrameTapTest, AFrameCapturedBeforeAChangeIsDrawnWithTheSettingsOfItsMoment) {
  const int w = 16;
  const int h = 8;
  const int stride = endo::video::BgrRowBytes(w);
  std::vector<uint8_t> rows(static_cast<size_t>(stride) * h, 40);
  TFrameTap tap;
  // A plain setting is in force first, so that the second call is a change with a moment of its
  // own. SinceUs of the new setting holds that moment.
  tap.SetOverlay(std::make_shared<TOverlayConfig>());
  auto inverted = std::make_shared<TOverlayConfig>();
  inverted->InvertedColors = true;
  tap.SetOverlay(inverted);
  tap.SetEnabled(true);
  const int64_t since = tap.Overlay()->SinceUs;
  ASSERT_GT(since, 0);
  struct Case {
    const char* name;
    int64_t timeUs;
    uint8_t firstByte;
  };
  const Case cases[] = {
      {"captured 80 ms before the switch", since - 80000, 40},
      {"captured after the switch", since + 1000, 215},
      {"on a clock of its own", 5000000, 215},
  };
  for (const Case& c : cases) {
    endo::video::graph::Sample s;
    s.data = rows.data();
    s.size = rows.size();
    s.stride = stride;
    s.timeUs = c.timeUs;
    s.type = {endo::video::graph::mediatype::Video, endo::video::pixfmt::BGR24, w, h, 400000};
    tap.OnFrame(s);
    EXPECT_EQ(s.data[0], c.firstByte) << c.name;
  }
}

// A grab asked for right after a drawing setting changed takes a frame drawn
// with it: a frame captured before the change (still drawn with the settings
// of its moment, for the recording) passes on, but is not the grab.
TEST(FrameTapTest, AGrabAskedForAfterAChangeTakesAFrameDrawnWithIt) {
  const int w = 16;
  const int h = 8;
  const int stride = endo::video::BgrRowBytes(w);
  std::vector<uint8_t> rows(static_cast<size_t>(stride) * h, 40);
  auto plain = std::make_shared<TOverlayConfig>();
  auto inverted = std::make_shared<TOverlayConfig>();
  inverted->InvertedColors = true;
  // This copy of the inverted setting also asks for the grab before the drawing, so the picture
  // must show the source's 40 although the frame itself is inverted.
  auto invertedAfterGrab = std::make_shared<TOverlayConfig>(*inverted);
  invertedAfterGrab->CaptureBeforeDrawing = true;
  struct Case {
    const char* name;
    std::shared_ptr<TOverlayConfig> from;
    std::shared_ptr<TOverlayConfig> to;
    uint8_t grabbedGrey;  // what the grab must show (the source is grey 40)
  } cases[] = {
      {"inversion switched on", plain, inverted, 215},
      {"inversion switched off", inverted, plain, 40},
      {"grab before the drawing", inverted, invertedAfterGrab, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFrameTap tap;
    // The two settings follow each other directly, so the tap knows the earlier one when a late
    // frame of its time arrives.
    tap.SetOverlay(c.from);
    tap.SetOverlay(c.to);
    tap.SetEnabled(true);
    const int64_t since = tap.Overlay()->SinceUs;
    // The request comes after the change, so just a frame captured after the change may answer it.
    ASSERT_TRUE(tap.RequestGrab());
    auto frame = [&](int64_t timeUs) {
      endo::video::graph::Sample s;
      s.data = rows.data();
      s.size = rows.size();
      s.stride = stride;
      s.timeUs = timeUs;
      s.type = {endo::video::graph::mediatype::Video, endo::video::pixfmt::BGR24, w, h, 400000};
      tap.OnFrame(s);
    };
    TFrameTap::Grabbed grabbed;
    frame(since - 80000);  // captured before the change, on its way
    // The frame from 80 ms before the change passes through, but the request stays pending instead
    // of being used up by it.
    EXPECT_FALSE(tap.TakeGrabbed(grabbed));
    EXPECT_TRUE(tap.GrabPending());
    frame(since + 1000);
    ASSERT_TRUE(tap.TakeGrabbed(grabbed));
    EXPECT_EQ(QColor(grabbed.Image.pixel(2, 4)).red(), c.grabbedGrey);
  }
}

TEST_F(CamFixture, CompressorDialogStoresTheQualityTheRecordingUses) {
  int mjpeg = -1;
  for (int i = 0; i < VideoCompressors().GetCount(); ++i) {
    if (VideoCompressors().Items[static_cast<size_t>(i)].Id == "mjpeg") mjpeg = i;
  }
  ASSERT_GE(mjpeg, 0);
  cap_->SetVideoCompressor(mjpeg);
  cap_->SetCompressionMode(cm_CompressOnTheFly);
  const QString key = VideoCompressors().Items[static_cast<size_t>(mjpeg)].UniqueKey;
  // Two values are stored one after the other, so the second must replace the first both in the
  // store and in the encoder of the next recording.
  for (int quality : {2, 31}) {
    endo::ScopedModalHandler modal;
    // The handler answers the dialog in place of a user. If the box is missing it rejects, and the
    // comparison of the stored quality then fails instead of the test hanging in a dialog.
    modal.OnShow = [quality](QDialog* d) {
      auto* box = d->findChild<QSpinBox*>("Quality");
      if (!box) return int{QDialog::Rejected};
      box->setValue(quality);
      return int{QDialog::Accepted};
    };
    cap_->ShowDialog(ddCompressor);
    EXPECT_EQ(modal.Shown().size(), 1u);
    EXPECT_EQ(LoadCompressorQuality(key), quality);
    cap_->StartCapture();
    ASSERT_EQ(cap_->GetCurrentState(), vsCapture);
    // The value 0 stays if the graph holds no encoder, and that differs from both qualities tried.
    int used = 0;
    for (endo::video::graph::Filter* f : cap_->Engine().MediaGraph->Filters()) {
      if (f->ClassId() == endo::video::graph::clsid::Encoder) used = endo::video::graph::EncoderQuality(f);
    }
    EXPECT_EQ(used, quality);
    cap_->StopCapture();
  }
}

TEST_F(CamFixture, FilterControlsDialogSetsTheDevicesValue) {
  const int brightness = endo::video::Brightness;
  const int wanted = 77;        // the synthetic camera's brightness runs 0 .. 255
  cap_->SetProcAmpAuto(false);  // stored values, not the defaults, go to the next graph's device
  bool changed = false;
  bool boxFound = false;
  cap_->OnChangeVideoDevice = [&](TVideoCap*) { changed = true; };
  endo::ScopedModalHandler modal;
  // The handler runs inside ShowDialog, so the flags it sets can be checked as soon as that call
  // returns.
  modal.OnShow = [&](QDialog* d) {
    auto* box = d->findChild<QSpinBox*>("Brightness");
    if (!box) return int{QDialog::Rejected};
    boxFound = true;
    EXPECT_EQ(box->maximum(), 255);
    box->setValue(wanted);
    return int{QDialog::Accepted};
  };
  cap_->ShowDialog(ddVideoCaptureFilter);
  ASSERT_EQ(modal.Shown().size(), 1u);
  EXPECT_TRUE(boxFound);
  EXPECT_TRUE(changed);
  // The dialog needs the device, yet the control was idle before and has to be idle again
  // afterwards.
  EXPECT_EQ(cap_->GetCurrentState(), vsIdle);
  // The next graph's device has it.
  cap_->StartPreview();
  // Reading from the running preview shows that the value outlived the dialog and was given to the
  // newly built device.
  EXPECT_EQ(cap_->GetProcAmpValue(brightness), wanted);
}

TEST_F(CamFixture, DialogsWithoutTheirInterfaceShowNothing) {
  endo::ScopedModalHandler modal;
  // These dialogs belong to hardware the synthetic camera does not offer, and 99 names no dialog
  // at all. In each case the call returns without opening anything.
  for (int index : std::initializer_list<int>{ddVfwFormat, ddVfwSource, ddVfwDisplay, ddVideoCrossbar, ddAudioCrossbar,
                                              ddTVTuner, ddTVAudio, ddAudioDevice, 99}) {
    cap_->ShowDialog(index);
  }
  EXPECT_TRUE(modal.Shown().empty());
}

TEST(FrameTapTest, DelayRingHandsOnFramesCountLessOneLate) {
  TFrameTap tap;
  tap.SetEnabled(true);
  tap.SetDelayCount(3);
  const int w = 8;
  const int h = 2;
  const int stride = endo::video::BgrRowBytes(w);
  std::vector<int> leaving;
  for (int n = 1; n <= 6; ++n) {
    // Each frame is filled with its own number, so a byte that leaves the tap tells which frame it
    // belongs to.
    std::vector<uint8_t> rows(static_cast<size_t>(stride) * h, static_cast<uint8_t>(n));
    endo::video::graph::Sample s;
    s.data = rows.data();
    s.size = rows.size();
    s.stride = stride;
    s.type = {endo::video::graph::mediatype::Video, endo::video::pixfmt::BGR24, w, h, 400000};
    tap.OnFrame(s);
    // A frame whose data still points to the caller's rows was passed on undelayed and is noted as
    // negative. Otherwise the first byte gives the number of the older frame handed on.
    leaving.push_back(s.data == rows.data() ? -n : s.data[0]);
    if (n == 2) {
      EXPECT_FALSE(tap.TakeDelayRingFilled());
    }
    if (n == 3) {
      // The ring of three is full with the third frame. The call takes the notice away as it reads
      // it, so the last check of the test finds nothing although the ring is still full.
      EXPECT_TRUE(tap.TakeDelayRingFilled());
    }
  }
  // The first two pass undelayed; then each frame leaves two frames late.
  EXPECT_EQ(leaving, (std::vector<int>{-1, -2, 1, 2, 3, 4}));
  EXPECT_FALSE(tap.TakeDelayRingFilled());
}

TEST_F(CamFixture, DelayedRecordingReportsTheFullRing) {
  cap_->SetFrameDelayCount(4);
  bool reached = false;
  cap_->OnBacktimedFramesCountReached = [&](TVideoCap*) { reached = true; };
  cap_->StartCapture();
  // The event depends on the ring of four being full, so the recording has to run for some frames
  // before it comes.
  ASSERT_TRUE(ProcessUntil([&] { return reached; }));
  cap_->StopCapture();
}

TEST(TuningScan, WithoutATunerTheScanEndsAtItsFirstTick) {
  TVideoCap cap;
  std::vector<bool> completed;
  cap.OnTVTuningCompleted = [&](TVideoCap*, bool ok) { completed.push_back(ok); };
  QTimer* timer = cap.Engine().TuningTimer;
  // The timer is started by hand, without the scan's usual beginning. With no tuner there is
  // nothing to go through, so the first tick stops the timer and reports completion.
  timer->start();
  ASSERT_TRUE(ProcessUntil([&] { return completed.size() == 1; }));
  EXPECT_FALSE(timer->isActive());
  // A stop request makes the next tick report the scan as not completed.
  timer->setProperty("Tag", 1);
  timer->start();
  ASSERT_TRUE(ProcessUntil([&] { return completed.size() == 2; }));
  EXPECT_EQ(completed, (std::vector<bool>{true, false}));
  EXPECT_EQ(timer->property("Tag").toInt(), 0);
}

// In full screen the video window has left the control, so it does not simply go along as a child.
// Both states are tried because they take different ways through the destruction.
TEST_F(CamFixture, ControlFreedWithItsParentWhilePreviewingOrFullScreen) {
  for (bool fullScreen : {false, true}) {
    auto* parent = new QWidget;
    auto* cap = new TVideoCap(parent);
    // The device comes from the fixture's control, and the cleared index makes this second control
    // bind it for itself.
    cap->Engine().BoundVideoDevice = -1;
    cap->SetVideoDevice(cap_->VideoDevice());
    cap->SetStoragePath(dir_.path());
    cap->StartPreview();
    ASSERT_EQ(cap->GetCurrentState(), vsPreview) << fullScreen;
    cap->SetFullScreenPreview(fullScreen);
    // Frames have to be flowing, so that the deletion meets a streaming thread at work and not a
    // graph that is still starting.
    ASSERT_TRUE(ProcessUntil([&] { return cap->Engine().Tap->RawFrameCount() >= 2; })) << fullScreen;
    delete parent;  // the control goes with its parent, its graph cleared first
  }
}

TEST_F(CamFixture, GrabThatCannotBeWrittenReportsFailureWithItsName) {
  // A folder stands where the file would go.
  ASSERT_TRUE(QDir(dir_.path()).mkpath("taken.bmp"));
  QString name;
  // An optional keeps "not called yet" apart from "called with false", which is the result
  // expected here.
  std::optional<bool> success;
  cap_->OnFrameCaptureCompleted = [&](TVideoCap*, const TFrameData&, TFrameCaptureDest, const QString& n, bool ok) {
    name = n;
    success = ok;
  };
  Reports reports(*cap_);
  cap_->StartPreview();
  // Messages from the start of the preview are not of interest, so the number at this point is the
  // measure for the check below.
  const qsizetype before = reports.messages.size();
  ASSERT_TRUE(cap_->CaptureFrameTo(fc_BmpFile, dir_.filePath("taken")));
  ASSERT_TRUE(ProcessUntil([&] { return success.has_value(); }));
  EXPECT_FALSE(*success);
  EXPECT_EQ(name, dir_.filePath("taken.bmp"));
  EXPECT_EQ(reports.messages.size(), before);  // nothing reported
  // A failed grab does not count as the last one, although the event does give the name that was
  // tried.
  EXPECT_TRUE(cap_->GetLastGrabFileName().isEmpty());
}

TEST_F(CamFixture, ZoomWhilePreviewingResizesTheControl) {
  cap_->SetAutoSize(true);
  cap_->StartPreview();
  ASSERT_EQ(cap_->GetCurrentState(), vsPreview);
  cap_->SetPreviewZoomSize(200);
  // 200 % of 160 x 120 is 320 x 240. No events are run in between, so the control and its window
  // must have changed size when the setter returns.
  EXPECT_EQ(cap_->size(), QSize(320, 240));
  EXPECT_EQ(VideoWindowOf(*cap_)->size(), QSize(320, 240));
}

TEST_F(CamFixture, FailedRecompressionAfterCaptureKeepsTheRawFile) {
  // This compressor takes only 176 x 144 and 352 x 288: 160 x 120 is refused.
  int h261 = -1;
  for (int i = 0; i < VideoCompressors().GetCount(); ++i) {
    if (VideoCompressors().Items[static_cast<size_t>(i)].Id == "h261") h261 = i;
  }
  if (h261 < 0) GTEST_SKIP() << "no h261 encoder in this FFmpeg";
  cap_->SetVideoCompressor(h261);
  cap_->SetCompressionMode(cm_CompressAfterCapture);
  std::optional<bool> success;
  cap_->OnCaptureCompleted = [&](TVideoCap*, const QString&, bool ok) { success = ok; };
  CountFrames();
  cap_->StartCapture();
  ASSERT_TRUE(ProcessUntil([&] { return FramesSeen() >= 3; }));
  cap_->StopCapture();
  // The event must come even though the compression failed; the value alone could not tell a
  // failure from a missing call.
  ASSERT_TRUE(success.has_value());
  EXPECT_FALSE(*success);
  // The raw frames are all that is left of the recording, so they stay in prealloc.avi, readable,
  // and no name is given out as the last capture.
  endo::video::AviReader raw(QFile::encodeName(dir_.filePath("prealloc.avi")).toStdString());
  EXPECT_GE(raw.FrameCount(), 1);
  EXPECT_TRUE(cap_->GetLastCaptureFileName().isEmpty());
}

TEST(DeviceChange, ADeviceBecomingCurrentIsAnnouncedWithItsLists) {
  SyntheticConfig one;
  one.name = "Change One";
  one.sizes = {{160, 120}};
  one.rates = {{30, 1}};
  SyntheticConfig two = one;
  two.name = "Change Two";
  // The two cameras differ in size, so the list of sizes tells which device an announcement was
  // about.
  two.sizes = {{176, 144}};
  BackendScope backend({one, two});
  TVideoCap cap;
  VideoDevices().Rebuild();
  auto indexOf = [](const QString& name) {
    for (int i = 0; i < VideoDevices().GetCount(); ++i) {
      if (VideoDevices().Items[static_cast<size_t>(i)].DisplayName.startsWith(name)) return i;
    }
    return -1;
  };
  const int first = indexOf("Change One");
  const int second = indexOf("Change Two");
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  QStringList announced;  // the size list each announcement found
  // The list is read inside the handler, so it must already be that of the new device when the
  // event comes.
  cap.OnChangeVideoDevice = [&](TVideoCap* c) { announced << c->GetVideoSizes(); };
  // With this setting, choosing another device while previewing starts the preview again on it,
  // which the state check after the steps confirms.
  cap.SetAutoRefreshPreview(true);
  struct Step {
    const char* name;
    std::function<void()> act;
    // Exactly the expected announcements may come: one for a device that becomes current, none
    // when the same one is chosen again or the preview starts on it.
    QStringList expected;
  } steps[] = {
      {"chosen while idle", [&] { cap.SetVideoDevice(first); }, {"default\n160x120\n"}},
      {"chosen again", [&] { cap.SetVideoDevice(first); }, {}},
      {"previewing", [&] { cap.StartPreview(); }, {}},
      {"another chosen while previewing", [&] { cap.SetVideoDevice(second); }, {"default\n176x144\n"}},
  };
  for (const Step& s : steps) {
    announced.clear();
    s.act();
    EXPECT_EQ(announced, s.expected) << s.name;
  }
  EXPECT_EQ(cap.GetCurrentState(), vsPreview);
  // A component whose device was never made current gets it with its first graph.
  TVideoCap fresh;
  // This sets up a component whose chosen index is known but whose device was never bound, so the
  // work is left to the first graph.
  fresh.Engine().InitialDevicesApplied = false;
  fresh.Engine().BoundVideoDevice = -1;
  fresh.Engine().VideoDevice = second;
  int freshChanges = 0;
  fresh.OnChangeVideoDevice = [&](TVideoCap*) { ++freshChanges; };
  // The first control lets go of the camera before the second one opens it.
  cap.StopPreview();
  fresh.StartPreview();
  EXPECT_EQ(freshChanges, 1);
  EXPECT_EQ(fresh.GetCurrentState(), vsPreview);
}
