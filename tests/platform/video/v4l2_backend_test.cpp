// The V4L2 backend against scripted device files: a webcam with YUYV and
// MJPEG, an analog card with inputs, PAL and NTSC, and failing calls.
#include "platform/video/v4l2_backend.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/platform/video/scripted_device_files.h"
#include "tests/platform/video/video_test_support.h"

using namespace endo::video;
using namespace endo::video::test;
using ::testing::HasSubstr;

namespace {

// Drives the V4L2 backend through scripted device nodes, so that listing, formats, inputs,
// controls, streaming and failures can be checked without hardware. Every test builds its own
// Fixture, whose nodes the backend reaches through a shared pointer. A test opens a device by its
// id, calls it, and then compares both what the device object answers and what was left in the
// node: stored values, call counts and mapped buffers. Nodes can be added or altered after the
// backend exists, and several tests set up a failure or an extra device that way.
struct Fixture {
  // Declared before backend because members are initialised in declaration order and backend's
  // initialiser reads it. The test keeps its own reference to inspect the nodes while a device is
  // in use.
  std::shared_ptr<ScriptedDeviceFiles> files = std::make_shared<ScriptedDeviceFiles>();
  V4L2Backend backend{files};
  Fixture() {
    files->nodes.push_back(Webcam("/dev/video0"));
    ScriptedNode metadata = Webcam("/dev/video1");  // the webcam's metadata node
    // Without the video capture capability the node must stay out of the device list, although it
    // can stream.
    metadata.caps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
    files->nodes.push_back(metadata);
    files->nodes.push_back(Card("/dev/video2"));
    ScriptedNode held = Webcam("/dev/video3");  // another program holds it open exclusively
    held.openError = -EBUSY;
    files->nodes.push_back(held);
  }
  std::unique_ptr<VideoDevice> Open(const std::string& id) { return backend.Open(id); }
};

// An id is "v4l2:", the bus, a slash and the card name; here the bus is usb-0000:00:14.0-1 and the
// card is USB Camera. The /dev path is not part of it.
const std::string kWebcam = "v4l2:usb-0000:00:14.0-1/USB Camera";
const std::string kCard = "v4l2:PCI:0000:03:00.0/Analog Card";

}  // namespace

TEST(V4L2Backend, ListsCaptureDevicesOnly) {
  Fixture fx;
  // Four nodes are scripted and two come back: the metadata node and the one whose open fails with
  // EBUSY are left out without an error, and the rest keep their order.
  std::vector<DeviceInfo> list = fx.backend.Devices();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], (DeviceInfo{kWebcam, "USB Camera", "/dev/video0"}));
  EXPECT_EQ(list[1], (DeviceInfo{kCard, "Analog Card", "/dev/video2"}));
  try {
    fx.Open("v4l2:gone/Camera");
    // Reached when Open returns instead of throwing, so a missing exception fails the test.
    ADD_FAILURE();
  } catch (const VideoError& e) {
    EXPECT_EQ(e.Code(), VideoErrorCode::NotFound);
    EXPECT_THAT(e.what(), HasSubstr("No video device v4l2:gone/Camera"));
  }
}

TEST(V4L2Backend, WebcamFormatsAndNearestChoice) {
  Fixture fx;
  auto dev = fx.Open(kWebcam);
  std::vector<FormatMode> modes = dev->Formats();
  std::vector<FormatMode> expected = {{pixfmt::YUYV, 640, 480, {{30, 1}, {15, 1}}},
                                      {pixfmt::YUYV, 1280, 720, {{30, 1}, {15, 1}}},
                                      {pixfmt::MJPEG, 1280, 720, {{30, 1}}},
                                      {pixfmt::MJPEG, 1920, 1080, {{30, 1}}}};
  EXPECT_EQ(modes, expected);
  // The cases run in order on one open device, and the last depends on the one before: a request
  // with nothing set must give back the 1280x720 at 15 fps just chosen. In the first, 1900x1000 is
  // 20 and 80 pixels from 1920x1080 but 620 and 280 from 1280x720, so the larger size wins. YUYV
  // takes two bytes a pixel, hence the stride of 1280 for a width of 640; MJPEG reports a stride
  // of 0.
  struct Case {
    StreamFormat request;
    StreamFormat result;
  } cases[] = {
      {{pixfmt::MJPEG, 1900, 1000, {}}, {pixfmt::MJPEG, 1920, 1080, {30, 1}, 0, 1920 * 1080 * 2}},
      {{FourCC('H', '2', '6', '4'), 700, 500, {}},
       {pixfmt::YUYV, 640, 480, {30, 1}, 1280, 640 * 480 * 2}},  // lacks H264
      {{pixfmt::YUYV, 1280, 720, {15, 1}}, {pixfmt::YUYV, 1280, 720, {15, 1}, 2560, 1280 * 720 * 2}},
      {{0, 0, 0, {}}, {pixfmt::YUYV, 1280, 720, {15, 1}, 2560, 1280 * 720 * 2}},  // nothing asked: kept
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dev->SetFormat(c.request), c.result) << FourCCText(c.request.pixelFormat);
    // The format reported later must equal the one SetFormat returned, not the one requested.
    EXPECT_EQ(dev->GetFormat(), c.result);
  }
}

TEST(V4L2Backend, CardInputsAndStandards) {
  Fixture fx;
  auto dev = fx.Open(kCard);
  std::vector<VideoInput> inputs = dev->Inputs();
  ASSERT_EQ(inputs.size(), 3u);
  EXPECT_EQ(inputs[0].name, "Composite1");
  EXPECT_EQ(inputs[0].type, InputType::Composite);
  EXPECT_EQ(inputs[1].type, InputType::SVideo);
  EXPECT_EQ(inputs[2].type, InputType::Tuner);
  EXPECT_EQ(inputs[2].standards, standard::PAL_B | standard::PAL_G);
  // Sizes come from the current format when the driver lists none.
  EXPECT_EQ(dev->Formats(), (std::vector<FormatMode>{{pixfmt::UYVY, 720, 576, {}}}));
  EXPECT_EQ(dev->GetFormat().rate, (Fraction{25, 1}));

  EXPECT_EQ(dev->CurrentStandard(), standard::PAL_B);
  dev->SetStandard(standard::NTSC_M);
  // One standard of this layer can stand for several V4L2 bits: NTSC_M sets the plain and the
  // Korean variant, and reading both back gives the single NTSC_M again.
  EXPECT_EQ(fx.files->Node("/dev/video2").std, V4L2_STD_NTSC_M | V4L2_STD_NTSC_M_KR);
  EXPECT_EQ(dev->CurrentStandard(), standard::NTSC_M);
  // NTSC was accepted on the previous input; the switch to the tuner has to come first for the
  // same call below to be refused.
  dev->SetInput(2);
  EXPECT_EQ(dev->CurrentInput(), 2);
  try {
    dev->SetStandard(standard::NTSC_M);  // the tuner takes PAL B/G only
    ADD_FAILURE();
  } catch (const VideoError& e) {
    EXPECT_THAT(e.what(), HasSubstr("does not take this standard"));
  }
  try {
    // Inputs count from 0, so with three of them 3 is the first index out of range.
    dev->SetInput(3);
    ADD_FAILURE();
  } catch (const VideoError& e) {
    EXPECT_THAT(e.what(), HasSubstr("Input 3 does not exist"));
  }
  // The refused switch must leave the tuner selected.
  EXPECT_EQ(dev->CurrentInput(), 2);
  // Without a rate capability the card keeps its own rate.
  EXPECT_EQ(dev->SetFormat({0, 0, 0, {30, 1}}).rate, (Fraction{25, 1}));

  // The standard table both ways.
  struct Pair {
    uint64_t ours;
    v4l2_std_id v4l2;
  } pairs[] = {{standard::PAL_I, V4L2_STD_PAL_I},
               {standard::NTSC_M_J, V4L2_STD_NTSC_M_JP},
               {standard::SECAM_L1, V4L2_STD_SECAM_LC},
               {standard::PAL_N_COMBO, V4L2_STD_PAL_Nc},
               {standard::PAL_60, V4L2_STD_PAL_60}};
  // Each pair is converted in both directions, so a bit mapped correctly one way but not the other
  // is caught.
  for (const Pair& p : pairs) {
    EXPECT_EQ(StandardsFromV4L2(p.v4l2), p.ours);
    EXPECT_EQ(StandardsToV4L2(p.ours), p.v4l2);
  }
}

TEST(V4L2Backend, Controls) {
  Fixture fx;
  auto dev = fx.Open(kWebcam);
  // A reference, not a copy, so the checks below see the values that the device calls store in the
  // node.
  ScriptedNode& node = fx.files->Node("/dev/video0");
  ControlRange r = dev->QueryControl(ControlFamily::ProcAmp, Brightness);
  EXPECT_TRUE(r.available);
  EXPECT_EQ(r.minimum, -64);
  EXPECT_EQ(r.maximum, 64);
  EXPECT_FALSE(r.canAuto);
  EXPECT_TRUE(dev->QueryControl(ControlFamily::ProcAmp, WhiteBalance).canAuto);
  EXPECT_FALSE(dev->QueryControl(ControlFamily::ProcAmp, ColorEnable).available);  // V4L2 has none
  EXPECT_FALSE(dev->QueryControl(ControlFamily::Camera, Roll).available);
  EXPECT_FALSE(dev->QueryControl(ControlFamily::Camera, Zoom).available);  // this camera lacks it

  EXPECT_TRUE(dev->SetControl(ControlFamily::ProcAmp, Brightness, {20, false}));
  // The count is taken after the accepted write. An equal count afterwards proves that 65, one
  // above the maximum of 64, was turned down before any write reached the driver.
  int before = fx.files->CallCount("/dev/video0", VIDIOC_S_CTRL);
  EXPECT_FALSE(dev->SetControl(ControlFamily::ProcAmp, Brightness, {65, false}));  // outside: ignored
  EXPECT_EQ(fx.files->CallCount("/dev/video0", VIDIOC_S_CTRL), before);
  EXPECT_EQ(node.controls[V4L2_CID_BRIGHTNESS].value, 20);

  // Manual white balance switches the automatic mode off first.
  EXPECT_TRUE(dev->SetControl(ControlFamily::ProcAmp, WhiteBalance, {5000, false}));
  EXPECT_EQ(node.controls[V4L2_CID_AUTO_WHITE_BALANCE].value, 0);
  EXPECT_EQ(node.controls[V4L2_CID_WHITE_BALANCE_TEMPERATURE].value, 5000);
  ControlValue v;
  // Asserted, because v holds nothing worth checking if the read fails.
  ASSERT_TRUE(dev->GetControl(ControlFamily::ProcAmp, WhiteBalance, v));
  EXPECT_EQ(v.value, 5000);
  EXPECT_FALSE(v.automatic);
  // Exposure's switch is a menu: automatic is aperture priority, manual is 1.
  EXPECT_TRUE(dev->SetControl(ControlFamily::Camera, Exposure, {100, true}));
  EXPECT_EQ(node.controls[V4L2_CID_EXPOSURE_AUTO].value, V4L2_EXPOSURE_APERTURE_PRIORITY);
  // The automatic flag is read back from the exposure menu, where aperture priority counts as
  // automatic.
  ASSERT_TRUE(dev->GetControl(ControlFamily::Camera, Exposure, v));
  EXPECT_TRUE(v.automatic);
  EXPECT_TRUE(dev->SetControl(ControlFamily::Camera, Exposure, {300, false}));
  EXPECT_EQ(node.controls[V4L2_CID_EXPOSURE_AUTO].value, V4L2_EXPOSURE_MANUAL);
  EXPECT_EQ(node.controls[V4L2_CID_EXPOSURE_ABSOLUTE].value, 300);
  // A device refusing the value: false, nothing stored.
  node.failures[VIDIOC_S_CTRL] = -EIO;
  // The scripted failure hits every later control write on this node, so this step comes last.
  // Contrast stays at 32 instead of taking the 40.
  EXPECT_FALSE(dev->SetControl(ControlFamily::ProcAmp, Contrast, {40, false}));
  EXPECT_EQ(node.controls[V4L2_CID_CONTRAST].value, 32);
}

TEST(V4L2Backend, StreamsFramesAndReleasesBuffers) {
  // Both formats run the same course with a fresh fixture, so no sequence number or mapping
  // carries over from the first pass.
  for (uint32_t format : {pixfmt::YUYV, pixfmt::MJPEG}) {
    Fixture fx;
    ScriptedNode& node = fx.files->Node("/dev/video0");
    node.sequenceStep = 2;  // the device loses every other frame
    auto dev = fx.Open(kWebcam);
    dev->SetFormat({format, 1280, 720, {}});
    FrameSink sink;
    dev->StartStreaming(sink.OnFrame(), sink.OnError());
    EXPECT_TRUE(dev->IsStreaming());
    EXPECT_EQ(fx.files->Mapped("/dev/video0"), kCaptureBufferCount);
    // Waits for at least five frames; more may arrive before the stop, so the checks below use the
    // count read after it.
    ASSERT_TRUE(sink.WaitFrames(5));
    dev->StopStreaming();
    int frames = sink.Frames();
    EXPECT_EQ(fx.files->Mapped("/dev/video0"), 0);
    EXPECT_FALSE(node.streaming);
    EXPECT_EQ(sink.Frames(), frames);  // nothing after the stop
    std::vector<uint64_t> seq = sink.Sequences();
    EXPECT_EQ(seq[1], 2u);
    // Sequence numbers run 0, 2, 4 and so on, leaving one frame missing before each delivery
    // except the first. Five frames would end at sequence 8 with four dropped.
    EXPECT_EQ(sink.Dropped(), static_cast<uint64_t>(frames - 1));
    // The bytes are the device's frame (the pattern of the frame delivered).
    std::vector<uint8_t> expected = EncodeSyntheticFrame({1280, 720, seq.back() / 2, 0, 0}, format);
    EXPECT_TRUE(sink.LastBytes() == expected) << FourCCText(format);
    EXPECT_FALSE(sink.Error().has_value());
  }
}

TEST(V4L2Backend, FailingCallsAreReported) {
  // Each case makes one driver request fail and names the error code and a part of the message
  // that must come out. EBUSY is reported as Busy from either call, while other errors become Io
  // at the start of streaming and FormatRefused when setting a format.
  struct Case {
    const char* name;
    unsigned long request;
    int error;
    bool atStart;  // fails StartStreaming (else SetFormat)
    VideoErrorCode code;
    const char* message;
  } cases[] = {
      {"held by another program", VIDIOC_REQBUFS, -EBUSY, true, VideoErrorCode::Busy,
       "Device or resource busy: USB Camera"},
      {"no buffers", VIDIOC_REQBUFS, -ENOMEM, true, VideoErrorCode::Io,
       "The device gave no buffers: Cannot allocate memory"},
      {"query", VIDIOC_QUERYBUF, -EINVAL, true, VideoErrorCode::Io, "Buffer query failed"},
      {"stream on", VIDIOC_STREAMON, -EIO, true, VideoErrorCode::Io, "Streaming did not start: Input/output error"},
      {"format", VIDIOC_S_FMT, -EINVAL, false, VideoErrorCode::FormatRefused, "refused the format: Invalid argument"},
      {"format busy", VIDIOC_S_FMT, -EBUSY, false, VideoErrorCode::Busy, "Device or resource busy"},
  };
  for (const Case& c : cases) {
    Fixture fx;
    auto dev = fx.Open(kWebcam);
    // Set after Open, so that the failure strikes the call under test and not the opening.
    fx.files->Node("/dev/video0").failures[c.request] = c.error;
    try {
      if (c.atStart) {
        FrameSink sink;
        dev->StartStreaming(sink.OnFrame(), sink.OnError());
      } else {
        dev->SetFormat({pixfmt::MJPEG, 1920, 1080, {}});
      }
      ADD_FAILURE() << c.name;
    } catch (const VideoError& e) {
      EXPECT_EQ(e.Code(), c.code) << c.name;
      EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.name;
    }
    EXPECT_FALSE(dev->IsStreaming()) << c.name;
    // Stream on is requested after the buffers are mapped, so that case checks that a failed start
    // undoes the mappings already made.
    EXPECT_EQ(fx.files->Mapped("/dev/video0"), 0) << c.name;  // nothing left mapped
  }
}

TEST(V4L2Backend, DeviceLostWhileStreaming) {
  Fixture fx;
  fx.files->Node("/dev/video0").lostAfterFrames = 3;
  FrameSink sink;  // outlives the device and its streaming thread
  auto dev = fx.Open(kWebcam);
  dev->StartStreaming(sink.OnFrame(), sink.OnError());
  // The error arrives from the streaming thread, so the test waits for it before it stops and
  // counts. Stopping must still release the buffers of a device that is gone.
  ASSERT_TRUE(sink.WaitError());
  dev->StopStreaming();
  EXPECT_EQ(sink.Frames(), 3);
  EXPECT_THAT(*sink.Error(), HasSubstr("lost while streaming: No such device"));
  EXPECT_EQ(fx.files->Mapped("/dev/video0"), 0);
}

// Rates come from discrete intervals in the driver's order, or from a range
// as its fastest and slowest rate; an interval of no time is no rate. A
// capability takes the first rate.
TEST(V4L2Backend, RatesOfDiscreteAndRangedFrameIntervals) {
  Fixture fx;
  const struct {
    const char* name;
    // Frame intervals in seconds as numerator and denominator. A rate is the reciprocal: 1/60 s
    // gives 60/1, and 2/5 s gives 5/2, or 2.5 frames a second.
    std::vector<std::pair<uint32_t, uint32_t>> intervals;
    bool ranged;
    std::vector<Fraction> rates;
  } cases[] = {
      {"discrete", {{1, 60}, {1, 30}, {1, 5}}, false, {{60, 1}, {30, 1}, {5, 1}}},
      {"discrete, one of no time", {{0, 1}, {1, 25}}, false, {{25, 1}}},
      {"range", {{1, 50}, {2, 5}}, true, {{50, 1}, {5, 2}}},
      {"range from no time", {{0, 1}, {1, 10}}, true, {{10, 1}}},
      {"none", {}, false, {}},
  };
  // Starts at 10 to keep clear of the fixture's /dev/video0 to /dev/video3.
  int n = 10;
  for (const auto& c : cases) {
    ScriptedNode node = Webcam("/dev/video" + std::to_string(n));
    // Card and bus are made unique for each case because the id is built from them, and Open must
    // find this node and not an earlier one.
    node.card = "Rates " + std::to_string(n);
    node.bus = "usb-rates-" + std::to_string(n);
    node.formats = {{V4L2_PIX_FMT_YUYV, {{320, 240}}, c.intervals, false, c.ranged}};
    fx.files->nodes.push_back(node);
    auto dev = fx.Open("v4l2:" + node.bus + "/" + node.card);
    EXPECT_EQ(dev->Formats(), (std::vector<FormatMode>{{pixfmt::YUYV, 320, 240, c.rates}})) << c.name;
    const std::vector<SizeCapability> caps = dev->Capabilities();
    ASSERT_EQ(caps.size(), 1u) << c.name;
    // With no intervals the rate is an empty Fraction. Where the first interval has no time it is
    // skipped, so the capability takes 25/1 or 10/1 from the next.
    EXPECT_EQ(caps[0].rate, c.rates.empty() ? Fraction{} : c.rates[0]) << c.name;
    ++n;
  }
}

TEST(V4L2Backend, CapabilitiesAndFormatTrials) {
  Fixture fx;
  ScriptedNode ranged = Webcam("/dev/video4");
  ranged.card = "Ranged Camera";
  ranged.bus = "usb-ranged";
  // The two sizes are the ends of a range here, not a list: the flag after the intervals marks
  // them so.
  ranged.formats = {{V4L2_PIX_FMT_YUYV, {{160, 120}, {1920, 1080}}, {{1, 30}}, true}};
  fx.files->nodes.push_back(ranged);
  auto webcam = fx.Open(kWebcam);
  std::vector<SizeCapability> caps = webcam->Capabilities();
  ASSERT_EQ(caps.size(), 4u) << "a discrete size is one capability";
  EXPECT_EQ(caps[0], (SizeCapability{pixfmt::YUYV, 640, 480, 640, 480, 640, 480, {30, 1}}));
  EXPECT_EQ(caps[3], (SizeCapability{pixfmt::MJPEG, 1920, 1080, 1920, 1080, 1920, 1080, {30, 1}}));
  auto card = fx.Open(kCard);
  EXPECT_EQ(card->Capabilities(), (std::vector<SizeCapability>{{pixfmt::UYVY, 720, 576, 720, 576, 720, 576, {25, 1}}}))
      << "a driver without sizes: its current one";
  auto dev = fx.Open("v4l2:usb-ranged/Ranged Camera");
  // The capability's own size is the upper bound, 1920x1080, followed by the smallest and the
  // largest size.
  EXPECT_EQ(dev->Capabilities(),
            (std::vector<SizeCapability>{{pixfmt::YUYV, 1920, 1080, 160, 120, 1920, 1080, {30, 1}}}))
      << "a stepwise range is one capability with its bounds";

  // Trials against the ranged camera. 320x240 is no end of the range and is taken, while 161x120
  // lies within the bounds and is still refused, so the bounds alone do not decide. The others
  // fall below or above the range, ask for a format the camera lacks, or have no width.
  struct Case {
    uint32_t format;
    int w, h;
    bool taken;
  } cases[] = {{pixfmt::YUYV, 640, 480, true}, {pixfmt::YUYV, 320, 240, true},    {pixfmt::YUYV, 161, 120, false},
               {pixfmt::YUYV, 100, 80, false}, {pixfmt::YUYV, 2048, 1536, false}, {pixfmt::MJPEG, 640, 480, false},
               {pixfmt::YUYV, 0, 480, false}};
  const int before = fx.files->CallCount("/dev/video4", VIDIOC_S_FMT);
  for (const Case& c : cases) EXPECT_EQ(dev->TryFormat(c.format, c.w, c.h), c.taken) << c.w << "x" << c.h;
  EXPECT_EQ(fx.files->CallCount("/dev/video4", VIDIOC_S_FMT), before) << "a trial changes nothing";
  EXPECT_EQ(dev->GetFormat().width, 640);
  // A size inside the range is set as asked, not moved to an end of the range.
  StreamFormat f = dev->SetFormat({pixfmt::YUYV, 320, 240, {}});
  EXPECT_EQ(f.width, 320);
  EXPECT_EQ(f.height, 240);
  EXPECT_TRUE(webcam->TryFormat(pixfmt::MJPEG, 1280, 720));
  // Sizes belong to a format: the webcam has 640x480 in YUYV but not in MJPEG.
  EXPECT_FALSE(webcam->TryFormat(pixfmt::MJPEG, 640, 480));
}

TEST(V4L2Backend, PictureFlips) {
  Fixture fx;
  auto card = fx.Open(kCard);
  EXPECT_EQ(card->FlipCapabilities(), 0);
  EXPECT_FALSE(card->SetFlip(kFlipHorizontal));
  // Asking for no flip succeeds even on a device without flip controls, since there is nothing to
  // change.
  EXPECT_TRUE(card->SetFlip(0));
  // Added before the webcam is opened. There is no vertical counterpart, so the capability mask
  // holds the horizontal flip alone.
  fx.files->Node("/dev/video0").controls[V4L2_CID_HFLIP] = Control(V4L2_CID_HFLIP, 0, 1, 1, 0, V4L2_CTRL_TYPE_BOOLEAN);
  auto webcam = fx.Open(kWebcam);
  EXPECT_EQ(webcam->FlipCapabilities(), kFlipHorizontal);
  EXPECT_FALSE(webcam->SetFlip(kFlipVertical)) << "a flip it lacks";
  EXPECT_TRUE(webcam->SetFlip(kFlipHorizontal));
  EXPECT_EQ(webcam->GetFlip(), kFlipHorizontal);
  EXPECT_EQ(fx.files->Node("/dev/video0").controls[V4L2_CID_HFLIP].value, 1);
  EXPECT_TRUE(webcam->SetFlip(0));
  EXPECT_EQ(webcam->GetFlip(), 0);
}
