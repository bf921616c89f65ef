// The capture object over the synthetic device, in the application's
// calling order; its tables; messages coalesced and dropped; grabs; pages.
#include "image/io/ie_direct_show.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QSlider>
#include <chrono>
#include <thread>

#include "image/core/ie_bitmap.h"
#include "image/io/dorozuv_io.h"
#include "platform/video/device_registry.h"
#include "platform/video/frame_convert.h"
#include "platform/video/synthetic_device.h"
#include "tests/support/attached_view_stub.h"
#include "tests/support/test_support.h"

using namespace endo::video;
using endo::test::WaitFor;
using ::testing::HasSubstr;

namespace {

struct Target : TIEDirectShowTarget {
  std::vector<int> messages;
  std::vector<TIEDirectShow*> senders;
  std::function<void(int, TIEDirectShow*)> onMessage;
  void DirectShowMessage(int Message, TIEDirectShow* Sender) override {
    messages.push_back(Message);
    senders.push_back(Sender);
    if (onMessage) onMessage(Message, Sender);
  }
  int Count(int m) const { return static_cast<int>(std::count(messages.begin(), messages.end(), m)); }
};

SyntheticConfig Camera(const std::string& name, std::vector<std::pair<int, int>> sizes, unsigned faults = 0) {
  SyntheticConfig c;
  c.name = name;
  c.sizes = std::move(sizes);
  c.rates = {{200, 1}};
  c.pixelFormats = {pixfmt::YUYV, pixfmt::MJPEG, pixfmt::NV12};
  c.faults = faults;
  return c;
}

// Devices for one test, restored afterwards.
struct Devices {
  explicit Devices(std::vector<SyntheticConfig> configs) {
    SetBackends({std::make_shared<SyntheticBackend>(std::move(configs))});
  }
  ~Devices() { SetBackends({}); }
};

// Waits (bounded) without letting the event loop run.
bool WaitWithoutEvents(const std::function<bool()>& pred) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!pred())
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    else
      std::this_thread::yield();
  return true;
}

bool IsPattern(TIEBitmap& bmp, int input, int brightness) {
  const int w = bmp.Width(), h = bmp.Height(), stride = BgrRowBytes(w);
  std::vector<uint8_t> ref(static_cast<size_t>(stride) * h);
  for (uint64_t n = 0; n < 5000; ++n) {
    RenderSyntheticPattern({w, h, n, input, brightness}, ref.data(), stride);
    bool same = true;
    for (int y = 0; y < h && same; ++y)
      same = memcmp(bmp.GetScanline(y), &ref[static_cast<size_t>(h - 1 - y) * stride], static_cast<size_t>(w) * 3) == 0;
    if (same) return true;
  }
  return false;
}

}  // namespace

TEST(DirectShowTables, SubtypesByNameAndIdentifier) {
  EXPECT_EQ(IESubtypeCount(), 36);
  struct Case {
    const char* name;
    TIEGUID guid;
  } cases[] = {
      {"CLPL", {0x4C504C43, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}}},
      {"YUY2", {0x32595559, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}}},
      {"Plum", {0x6D756C50, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}}},
      {"RGB24", {0xE436EB7D, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}}},
      {"ARGB32", {0x773C9AC0, 0x3274, 0x11D0, {0xB7, 0x24, 0x00, 0xAA, 0x00, 0x6C, 0x1A, 0x01}}},
      {"IA44", {0x34344149, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IESubtypeNameOf(c.guid), c.name);
    EXPECT_EQ(IESubtypeGUIDOf(c.name), c.guid) << c.name;
  }
  EXPECT_EQ(IESubtypeName(0), std::string("CLPL"));
  EXPECT_EQ(IESubtypeName(35), std::string("IA44"));
  EXPECT_EQ(IESubtypeNameOf(TIEGUID{1, 2, 3, {}}), "");         // unknown identifier: empty
  EXPECT_EQ(IESubtypeGUIDOf("yuy2"), IESubtypeGUIDOf("CLPL"));  // case-sensitive, first entry by default
  EXPECT_EQ(IESubtypeGUIDOf(""), IESubtypeGUIDOf("CLPL"));

  struct Layer {
    uint32_t pixelFormat;
    const char* name;
  } layer[] = {{pixfmt::YUYV, "YUY2"},
               {pixfmt::MJPEG, "MJPG"},
               {pixfmt::BGR24, "RGB24"},
               {pixfmt::YUV420, "IYUV"},
               {pixfmt::NV12, ""}};
  for (const Layer& l : layer) {
    EXPECT_EQ(IESubtypeNameOfPixelFormat(l.pixelFormat), l.name);
    if (!*l.name) continue;
    EXPECT_EQ(IEPixelFormatOfSubtype(l.name), l.pixelFormat) << l.name;
  }
  EXPECT_EQ(IEPixelFormatOfSubtype("YUYV"), pixfmt::YUYV);
  EXPECT_EQ(IEPixelFormatOfSubtype("nonsense"), FourCC('C', 'L', 'P', 'L'));
}

TEST(DirectShowTables, StandardTexts) {
  EXPECT_EQ(IEVideoStandardCount(), 20);
  EXPECT_EQ(IEVideoStandardName(19), std::string("PAL_N_COMBO"));
  const std::pair<uint64_t, const char*> cases[] = {
      {0, ""},
      {standard::PAL_D | standard::NTSC_M | standard::PAL_B, "NTSC_M PAL_B PAL_D"},
      {standard::AllPAL | standard::AllNTSC, "NTSC_M NTSC_M_J PAL_B PAL_D PAL_H PAL_I"},
      {standard::SECAM_L1 | standard::PAL_N_COMBO, "SECAM_L1 PAL_N_COMBO"},
      {standard::PAL_G, ""},  // not in the table
  };
  for (auto [mask, text] : cases) EXPECT_EQ(IEVideoStandardsText(mask), text) << mask;
}

TEST(DirectShow, ApplicationCallingOrder) {
  SyntheticConfig card = Camera("Card", {{640, 480}, {320, 240}});
  card.inputs = {{"Composite", InputType::Composite, standard::AllPAL | standard::AllNTSC},
                 {"S-Video", InputType::SVideo, standard::AllPAL}};
  Devices devices({card});
  Target target;
  TIEDirectShow ds;
  ds.SetNotifyTarget(&target, kDirectShowNewFrameMessage, kDirectShowEventMessage);
  ASSERT_EQ(ds.GetVideoDevices(), std::vector<std::string>{"Card"});
  ds.SelectVideoDevice(0);
  ds.UseSampleGrabber = true;
  ds.Connect();
  ASSERT_TRUE(ds.IsConnected()) << ds.ConnectError();
  EXPECT_EQ(ds.CrossbarInputs(), (std::vector<std::string>{"Composite", "S-Video"}));
  ds.RouteVideoInput(1);
  ds.RouteVideoInput(2);  // outside the inputs: nothing
  ds.SetOutputFormat(300, 250, "YUY2");
  int w = 0, h = 0;
  std::string subtype;
  ds.GetOutputFormat(w, h, subtype);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
  EXPECT_EQ(subtype, "YUY2");
  EXPECT_FALSE(ds.IsRunning());
  ds.Run();
  EXPECT_TRUE(ds.IsRunning());
  TIEBitmap bitmap;
  target.onMessage = [&](int m, TIEDirectShow* sender) {
    if (m == kDirectShowNewFrameMessage) sender->GrabFrame(bitmap);
  };
  ASSERT_TRUE(WaitFor([&] { return target.Count(kDirectShowNewFrameMessage) >= 3; }));
  ds.Disconnect();
  EXPECT_FALSE(ds.IsConnected());
  EXPECT_FALSE(ds.IsRunning());
  EXPECT_EQ(target.senders.front(), &ds);
  EXPECT_EQ(bitmap.PixelFormat(), ie24RGB);
  EXPECT_EQ(bitmap.Width(), 320);
  EXPECT_TRUE(IsPattern(bitmap, 1, 0));  // a whole frame of input 1, upright
}

TEST(DirectShow, FormatListAndOutputFormat) {
  SyntheticConfig card = Camera("Card", {{720, 576}, {640, 480}});
  card.inputs = {{"Composite", InputType::Composite, standard::AllPAL | standard::AllNTSC}};
  Devices devices({card});
  TIEDirectShow ds;
  ds.SelectVideoDevice(0);
  ds.Connect();
  ASSERT_EQ(ds.GetCaptureFormatCount(), 6);
  TIEVideoFormat& f = ds.GetCaptureFormat(0);
  EXPECT_EQ(f.Subtype, "YUY2");
  EXPECT_EQ(f.BitRate, 720 * 576 * 16 * 200);
  EXPECT_EQ(f.VideoStandards, "NTSC_M NTSC_M_J PAL_B PAL_D PAL_H PAL_I");
  EXPECT_EQ(f.MaxOutputWidth, 720);
  EXPECT_EQ(f.MinOutputHeight, 576);
  EXPECT_EQ(ds.GetCaptureFormat(2).Subtype, "MJPG");
  EXPECT_EQ(ds.GetCaptureFormat(4).Subtype, "");  // NV12 is not in the table
  try {
    ds.GetCaptureFormat(6);
    ADD_FAILURE();
  } catch (const ERangeError& e) {
    EXPECT_THAT(e.what(), HasSubstr("List index out of bounds (6)"));
  }
  struct Case {
    int w, h;
    const char* subtype;
    int expectW, expectH;
    const char* expectSubtype;
  } cases[] = {
      {640, 480, "MJPG", 640, 480, "MJPG"},
      {720, 576, "", 720, 576, "MJPG"},      // empty subtype: only the size changes
      {700, 560, "XXXX", 720, 576, "YUY2"},  // unknown: CLPL asked, the device's first format taken
      {10, 10, "IYUV", 640, 480, "YUY2"},    // a format it lacks: nearest size of its first format
  };
  for (const Case& c : cases) {
    ds.SetOutputFormat(c.w, c.h, c.subtype);
    int w = 0, h = 0;
    std::string s;
    ds.GetOutputFormat(w, h, s);
    EXPECT_EQ(w, c.expectW) << c.subtype;
    EXPECT_EQ(h, c.expectH) << c.subtype;
    EXPECT_EQ(s, c.expectSubtype) << c.subtype;
  }
  // A webcam has no crossbar.
  Devices webcam({Camera("Cam", {{64, 48}})});
  TIEDirectShow cam;
  cam.SelectVideoDevice(0);
  cam.Connect();
  EXPECT_TRUE(cam.CrossbarInputs().empty());
}

TEST(DirectShow, SelectionAndConnectFailures) {
  Devices devices({Camera("Same", {{64, 48}}), Camera("Same", {{320, 240}}), Camera("Held", {{64, 48}}, fault::Busy)});
  TIEDirectShow ds;
  ASSERT_EQ(ds.GetVideoDevices().size(), 3u);
  // The list stays as it was even when the devices change.
  SetBackends({std::make_shared<SyntheticBackend>(std::vector<SyntheticConfig>{Camera("New", {{64, 48}})})});
  EXPECT_EQ(ds.GetVideoDevices().size(), 3u);
  Devices again({Camera("Same", {{64, 48}}), Camera("Same", {{320, 240}}), Camera("Held", {{64, 48}}, fault::Busy)});

  ds.Connect();  // nothing selected
  EXPECT_FALSE(ds.IsConnected());
  EXPECT_EQ(ds.ConnectError(), "No video device selected");
  EXPECT_EQ(ds.ConnectErrorCode(), int(VideoErrorCode::NotFound));
  // Each index binds its own device, even with equal names.
  for (int index : {0, 1}) {
    ds.SelectVideoDevice(index);
    ds.Connect();
    ASSERT_TRUE(ds.IsConnected());
    EXPECT_EQ(ds.GetCaptureFormat(0).MaxOutputWidth, index == 0 ? 64 : 320);
  }
  ds.SelectVideoDevice(7);  // out of range: the selection stays
  ds.Connect();
  EXPECT_EQ(ds.GetCaptureFormat(0).MaxOutputWidth, 320);
  ds.SelectVideoDevice(-1);
  ds.Connect();
  EXPECT_EQ(ds.GetCaptureFormat(0).MaxOutputWidth, 320);

  ds.SelectVideoDevice(2);
  ds.UseSampleGrabber = true;
  ds.Connect();
  EXPECT_FALSE(ds.IsConnected());
  EXPECT_THAT(ds.ConnectError(), HasSubstr("Device or resource busy"));
  EXPECT_EQ(ds.ConnectErrorCode(), int(VideoErrorCode::Busy));
  // Not connected: everything else does nothing and raises nothing.
  EXPECT_EQ(ds.GetCaptureFormatCount(), 0);
  ds.Run();
  EXPECT_FALSE(ds.IsRunning());
  int w = -1, h = -1;
  std::string s = "kept";
  ds.GetOutputFormat(w, h, s);
  EXPECT_EQ(s, "kept");
  TIEBitmap bmp;
  ds.GrabFrame(bmp);
  EXPECT_TRUE(bmp.IsEmpty());
  EXPECT_EQ(ds.CreatePropertyPages(0, 0), nullptr);
}

TEST(DirectShow, NewFrameMessagesAreCoalescedAndDroppedAfterDisconnect) {
  Devices devices({Camera("Cam", {{64, 48}})});
  Target target;
  TIEDirectShow ds;
  ds.SetNotifyTarget(&target, kDirectShowNewFrameMessage, kDirectShowEventMessage);
  ds.SelectVideoDevice(0);
  ds.UseSampleGrabber = true;
  ds.Connect();
  ds.Run();
  // A busy GUI thread: frames keep coming, one message waits.
  ASSERT_TRUE(WaitWithoutEvents([&] { return ds.SkippedFrames() >= 5; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(target.Count(kDirectShowNewFrameMessage), 1);
  // Once handled, the next frame posts again.
  ASSERT_TRUE(WaitFor([&] { return target.Count(kDirectShowNewFrameMessage) >= 2; }));

  // A message waiting when Disconnect comes is never delivered.
  uint64_t skipped = ds.SkippedFrames();
  ASSERT_TRUE(WaitWithoutEvents([&] { return ds.SkippedFrames() > skipped; }));
  int before = static_cast<int>(target.messages.size());
  ds.Disconnect();
  QCoreApplication::processEvents();
  EXPECT_EQ(static_cast<int>(target.messages.size()), before);

  // Nor one from a freed object.
  auto doomed = std::make_unique<TIEDirectShow>();
  doomed->SetNotifyTarget(&target, kDirectShowNewFrameMessage, kDirectShowEventMessage);
  doomed->SelectVideoDevice(0);
  doomed->UseSampleGrabber = true;
  doomed->Connect();
  doomed->Run();
  ASSERT_TRUE(WaitWithoutEvents([&] { return doomed->SkippedFrames() >= 1; }));
  doomed.reset();
  QCoreApplication::processEvents();
  EXPECT_EQ(static_cast<int>(target.messages.size()), before);
}

TEST(DirectShow, GrabFrameBeforeTheFirstFrameAndAfterAnotherLayout) {
  SyntheticConfig late = Camera("Late", {{32, 16}}, fault::LateFirstFrame);
  late.firstFrameDelayMs = 60000;
  Devices devices({late, Camera("Cam", {{32, 16}})});
  TIEDirectShow ds;
  ds.UseSampleGrabber = true;
  ds.SelectVideoDevice(0);
  ds.Connect();
  ds.Run();
  TIEBitmap bmp;
  bmp.Allocate(5, 5, ie8g);
  bmp.Fill(200);
  ds.GrabFrame(bmp);
  ASSERT_EQ(bmp.PixelFormat(), ie24RGB);
  ASSERT_EQ(bmp.Width(), 32);
  ASSERT_EQ(bmp.Height(), 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32 * 3; ++x) ASSERT_EQ(bmp.GetScanline(y)[x], 0) << x << "," << y;  // black, not garbage
  ds.Disconnect();

  // MJPEG frames arrive as whole 24-bit rows too.
  Target target;
  ds.SetNotifyTarget(&target, kDirectShowNewFrameMessage, kDirectShowEventMessage);
  ds.SelectVideoDevice(1);
  ds.Connect();
  ds.SetOutputFormat(32, 16, "MJPG");
  ds.Run();
  ASSERT_TRUE(WaitFor([&] { return target.Count(kDirectShowNewFrameMessage) >= 1; }));
  ds.GrabFrame(bmp);
  EXPECT_EQ(bmp.Width(), 32);
  EXPECT_EQ(ds.BadFrames(), 0u);
  // Without the sample grabber nothing is grabbed.
  ds.UseSampleGrabber = false;
  TIEBitmap untouched;
  ds.GrabFrame(untouched);
  EXPECT_TRUE(untouched.IsEmpty());
}

TEST(DirectShow, DeviceLostAndDamagedFrames) {
  SyntheticConfig lost = Camera("Lost", {{32, 16}}, fault::LostWhileStreaming);
  lost.lostAfterFrames = 2;
  Devices devices({lost, Camera("Short", {{32, 16}}, fault::ShortFrames)});
  Target target;
  TIEDirectShow ds;
  ds.SetNotifyTarget(&target, kDirectShowNewFrameMessage, kDirectShowEventMessage);
  ds.UseSampleGrabber = true;
  ds.SelectVideoDevice(0);
  ds.Connect();
  ds.Run();
  ASSERT_TRUE(WaitFor([&] { return target.Count(kDirectShowEventMessage) == 1; }));
  EXPECT_FALSE(ds.IsRunning());
  EXPECT_TRUE(ds.IsConnected());
  int code = 0;
  ASSERT_TRUE(ds.GetEvent(code));
  EXPECT_EQ(code, kDirectShowDeviceLost);
  EXPECT_FALSE(ds.GetEvent(code));
  ds.Disconnect();

  // Short frames are counted and never shown.
  const int framesBefore = target.Count(kDirectShowNewFrameMessage);
  ds.SelectVideoDevice(1);
  ds.Connect();
  ds.Run();
  ASSERT_TRUE(WaitWithoutEvents([&] { return ds.BadFrames() >= 3; }));
  QCoreApplication::processEvents();
  ds.Disconnect();
  EXPECT_EQ(target.Count(kDirectShowNewFrameMessage), framesBefore);
}

TEST(DirectShow, PropertyPages) {
  SyntheticConfig card = Camera("Card", {{64, 48}});
  card.inputs = {{"Composite", InputType::Composite, standard::AllPAL},
                 {"S-Video", InputType::SVideo, standard::AllPAL}};
  Devices devices({card});
  TIEDirectShow ds;
  ds.SelectVideoDevice(0);
  auto controls = ds.CreatePropertyPages(0, 0);  // connects first
  ASSERT_TRUE(ds.IsConnected());
  ASSERT_NE(controls, nullptr);
  auto* contrast = controls->findChild<QSlider*>("Contrast");
  ASSERT_NE(contrast, nullptr);
  EXPECT_EQ(contrast->maximum(), 255);
  contrast->setValue(77);
  ControlValue v;
  ASSERT_TRUE(ds.Device()->GetControl(ControlFamily::ProcAmp, Contrast, v));
  EXPECT_EQ(v.value, 77);
  controls->reject();  // cancelling restores
  ASSERT_TRUE(ds.Device()->GetControl(ControlFamily::ProcAmp, Contrast, v));
  EXPECT_EQ(v.value, 128);

  auto inputs = ds.CreatePropertyPages(4, 0);
  ASSERT_NE(inputs, nullptr);
  auto* combo = inputs->findChild<QComboBox*>("choices");
  ASSERT_EQ(combo->count(), 2);
  combo->setCurrentIndex(1);
  inputs->accept();
  EXPECT_EQ(ds.Device()->CurrentInput(), 1);

  auto formats = ds.CreatePropertyPages(0, 2);
  ASSERT_NE(formats, nullptr);
  combo = formats->findChild<QComboBox*>("choices");
  EXPECT_EQ(combo->itemText(1), "MJPG 64 x 48");
  combo->setCurrentIndex(1);
  formats->accept();
  int w, h;
  std::string s;
  ds.GetOutputFormat(w, h, s);
  EXPECT_EQ(s, "MJPG");

  for (auto [kind, mode] : {std::pair{0, 1}, std::pair{1, 0}, std::pair{2, 0}, std::pair{3, 0}, std::pair{5, 0}})
    EXPECT_EQ(ds.CreatePropertyPages(kind, mode), nullptr) << kind << "," << mode;
}

TEST(DirectShow, IOComponentHandsOutOneObjectTalkingToItsView) {
  struct View : endo::test::StubAttachedView, Target {
  } view;
  Devices devices({Camera("Cam", {{32, 16}})});
  TDorozUvIO io;
  io.SetAttachedDorozUv(&view);
  TIEDirectShow* ds = io.GetDirectShow();
  ASSERT_NE(ds, nullptr);
  EXPECT_EQ(io.GetDirectShow(), ds);
  ds->SelectVideoDevice(0);
  ds->UseSampleGrabber = true;
  ds->Connect();
  ds->Run();
  ASSERT_TRUE(WaitFor([&] { return view.Count(kDirectShowNewFrameMessage) >= 1; }));
  ds->GrabFrame(view.bitmap);
  EXPECT_EQ(view.bitmap.Width(), 32);
}
