// The synthetic device: its setting text, formats with nearest choice,
// inputs and standards, controls, deterministic frames and every fault.
#include "platform/video/synthetic_device.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/video/frame_convert.h"
#include "tests/platform/video/video_test_support.h"

using namespace endo::video;
using endo::video::test::FrameSink;
using ::testing::HasSubstr;

namespace {

// The backend is a local and is gone when this returns, so the device handed out has to work
// without it. One configuration makes one device, hence the id synthetic:0. A VideoError from Open
// passes through to the caller, which the fault tests rely on.
std::unique_ptr<VideoDevice> OpenSynthetic(const SyntheticConfig& c) {
  SyntheticBackend backend({c});
  return backend.Open("synthetic:0");
}

// At 200 frames a second a frame is due every 5 ms, so the streaming tests wait little. The pixel
// formats stay at the configuration's defaults, and tests that set no format count on the device
// starting with the first format at the first size, 64x48. faults is a mask of fault bits.
SyntheticConfig Fast(unsigned faults = 0) {
  SyntheticConfig c;
  c.sizes = {{64, 48}, {320, 240}};
  c.rates = {{200, 1}};
  c.faults = faults;
  return c;
}

}  // namespace

// Semicolons part the settings, commas the entries of a list, colons the fields of an input, | its
// standards, and @ brings a fault's number. The first half checks one text that uses them all, the
// second that each bad text is refused by name.
TEST(SyntheticDevice, SettingTextIsRead) {
  SyntheticConfig c = ParseSyntheticConfig(
      "name=Card;formats=UYVY,MJPG;sizes=720x576,640x480;rates=25,30000/1001;"
      "inputs=Composite:composite:PAL|NTSC,S-Video:svideo:PAL;faults=busy,lost@10,late@500");
  EXPECT_EQ(c.name, "Card");
  EXPECT_EQ(c.pixelFormats, (std::vector<uint32_t>{pixfmt::UYVY, pixfmt::MJPEG}));
  EXPECT_EQ(c.sizes, (std::vector<std::pair<int, int>>{{720, 576}, {640, 480}}));
  EXPECT_EQ(c.rates, (std::vector<Fraction>{{25, 1}, {30000, 1001}}));
  ASSERT_EQ(c.inputs.size(), 2u);
  EXPECT_EQ(c.inputs[0].type, InputType::Composite);
  // A family name in the text stands for the whole group: PAL|NTSC gives every bit of AllPAL and
  // AllNTSC, not one standard of each.
  EXPECT_EQ(c.inputs[0].standards, standard::AllPAL | standard::AllNTSC);
  EXPECT_EQ(c.inputs[1].type, InputType::SVideo);
  // A fault with a number sets two things: lost@10 gives the LostWhileStreaming bit and
  // lostAfterFrames 10, late@500 the LateFirstFrame bit and a delay of 500 ms.
  EXPECT_EQ(c.faults, fault::Busy | fault::LostWhileStreaming | fault::LateFirstFrame);
  EXPECT_EQ(c.lostAfterFrames, 10);
  EXPECT_EQ(c.firstFrameDelayMs, 500);
  // A bare 1 is accepted and leaves the default name, whereas the bare word name in the list below
  // is refused.
  EXPECT_EQ(ParseSyntheticConfig("1").name, "Synthetic Camera");

  // Each text is paired with the part the message must name. Some are wrong only in combination:
  // 209x576 and 640x481 read well as sizes, but each has an odd side and neither is taken for
  // UYVY; 640x480-160x120 has its minimum above its maximum.
  const std::pair<const char*, const char*> bad[] = {{"formats=H264", "format H264"},
                                                     {"sizes=640", "size 640"},
                                                     {"sizes=1x480", "size 1x480"},
                                                     {"rates=0", "rate 0"},
                                                     {"inputs=A:hdmi", "input type hdmi"},
                                                     {"inputs=A:composite:PALX", "standard PALX"},
                                                     {"faults=melt", "fault melt"},
                                                     {"faults=lost@x", "fault lost@x"},
                                                     {"colour=red", "colour"},
                                                     {"name", "name"},
                                                     {"formats=", "empty list"},
                                                     {"formats=UYVY;sizes=209x576,640x481", "no size fits the formats"},
                                                     {"stepwise=160x120", "stepwise 160x120"},
                                                     {"stepwise=640x480-160x120", "stepwise 640x480-160x120"},
                                                     {"stepwise=0x0-10x10", "stepwise 0x0-10x10"},
                                                     {"legacy=yes", "legacy=yes"}};
  for (auto [text, message] : bad) {
    try {
      ParseSyntheticConfig(text);
      // Reached only when the text was accepted. The failure is not fatal, so the remaining texts
      // are still tried.
      ADD_FAILURE() << text;
    } catch (const VideoError& e) {
      // The prefix is matched together with the name, so the culprit must follow it directly:
      // sizes=640 has to give "not understood: size 640", and a message that merely mentions the
      // text elsewhere does not pass.
      EXPECT_THAT(e.what(), HasSubstr(std::string("not understood: ") + message)) << text;
    }
  }
}

TEST(SyntheticDevice, FormatsAndNearestChoice) {
  auto dev = OpenSynthetic(Fast());
  std::vector<FormatMode> modes = dev->Formats();
  ASSERT_EQ(modes.size(), 8u);  // four formats at two sizes
  EXPECT_EQ(modes[0], (FormatMode{pixfmt::YUYV, 64, 48, {{200, 1}}}));
  // 300x200 is 20 and 40 away from 320x240 but 236 and 152 away from 64x48, so the larger size is
  // the nearest.
  StreamFormat f = dev->SetFormat({pixfmt::MJPEG, 300, 200, {}});
  EXPECT_EQ(f.pixelFormat, pixfmt::MJPEG);
  EXPECT_EQ(f.width, 320);
  EXPECT_EQ(f.height, 240);
  // A format it lacks: its first format, nearest size kept.
  f = dev->SetFormat({pixfmt::UYVY, 60, 40, {}});
  EXPECT_EQ(f.pixelFormat, pixfmt::YUYV);
  EXPECT_EQ(f.width, 64);
  // YUYV takes two bytes a pixel: 64 * 2 = 128 bytes a row, and 128 * 48 = 6144 for the image.
  EXPECT_EQ(f.stride, 128);
  EXPECT_EQ(f.imageSize, 64u * 48 * 2);
  // What SetFormat returned is the format the device now holds, not just an echo of the request.
  EXPECT_EQ(dev->GetFormat(), f);
}

// Without a type after the colon the connector is worked out from the name: "SVideo 2" is still
// S-Video despite its number, and "Scope", which names no connector, falls back to Camera. Tuner
// has its type written out.
TEST(SyntheticDevice, AnInputGivenByNameIsTheConnectorItNames) {
  const SyntheticConfig c =
      ParseSyntheticConfig("inputs=Composite,S-Video,SVideo 2,Component,Camera,Scope,Tuner:tuner");
  const std::vector<InputType> expected = {InputType::Composite, InputType::SVideo, InputType::SVideo,
                                           InputType::Component, InputType::Camera, InputType::Camera,
                                           InputType::Tuner};
  // The loop below indexes both lists by the same i, so a difference in length has to end the test
  // here.
  ASSERT_EQ(c.inputs.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(c.inputs[i].type, expected[i]) << c.inputs[i].name;
}

TEST(SyntheticDevice, InputsStandardsAndControls) {
  // The two inputs differ on purpose: Composite has analogue standards, Camera has none.
  SyntheticConfig c = ParseSyntheticConfig("inputs=Composite:composite:PAL|NTSC,Camera");
  auto dev = OpenSynthetic(c);
  EXPECT_EQ(dev->CurrentStandard(), standard::PAL_B);
  dev->SetStandard(standard::NTSC_M);
  EXPECT_EQ(dev->CurrentStandard(), standard::NTSC_M);
  // The rate follows the standard: choosing NTSC_M moves the device to 30000/1001 frames a second
  // without a SetFormat.
  EXPECT_EQ(dev->GetFormat().rate, (Fraction{30000, 1001}));
  try {
    dev->SetStandard(standard::SECAM_L);
    ADD_FAILURE();
  } catch (const VideoError& e) {
    EXPECT_THAT(e.what(), HasSubstr("does not take this standard"));
  }
  dev->SetInput(1);
  EXPECT_EQ(dev->CurrentInput(), 1);
  // An input without standards reports an empty mask; it does not throw.
  EXPECT_EQ(dev->Standards(), 0u);
  try {
    // The two inputs are numbered 0 and 1, so 2 is the first number that does not exist. The
    // refused switch must leave input 1 selected, which is checked after the catch.
    dev->SetInput(2);
    ADD_FAILURE();
  } catch (const VideoError& e) {
    EXPECT_THAT(e.what(), HasSubstr("Input 2 does not exist"));
  }
  EXPECT_EQ(dev->CurrentInput(), 1);

  ControlRange r = dev->QueryControl(ControlFamily::ProcAmp, Contrast);
  EXPECT_TRUE(r.available);
  EXPECT_EQ(r.maximum, 255);
  ControlValue v;
  EXPECT_TRUE(dev->SetControl(ControlFamily::ProcAmp, Contrast, {200, false}));
  EXPECT_FALSE(dev->SetControl(ControlFamily::ProcAmp, Contrast, {256, false}));  // out of range: ignored
  EXPECT_FALSE(dev->SetControl(ControlFamily::ProcAmp, Contrast, {100, true}));   // no automatic mode
  ASSERT_TRUE(dev->GetControl(ControlFamily::ProcAmp, Contrast, v));
  // Still the 200 of the first call: neither the value 256 nor the request for automatic mode left
  // a trace.
  EXPECT_EQ(v.value, 200);
  // A control the device lacks is reported through available and through false returns; none of
  // these calls throws.
  EXPECT_FALSE(dev->QueryControl(ControlFamily::Camera, Roll).available);
  EXPECT_FALSE(dev->GetControl(ControlFamily::Camera, Roll, v));
  EXPECT_FALSE(dev->SetControl(ControlFamily::Camera, 7, {0, false}));
  // Focus takes the automatic flag that Contrast refused above, so automatic mode is a property of
  // the single control.
  EXPECT_TRUE(dev->SetControl(ControlFamily::Camera, Focus, {10, true}));
}

TEST(SyntheticDevice, FramesFollowThePattern) {
  auto dev = OpenSynthetic(Fast());
  dev->SetFormat({pixfmt::BGR24, 64, 48, {}});
  // The same 3 is the last field of the pattern state rendered below; the two must agree or no row
  // matches.
  ASSERT_TRUE(dev->SetControl(ControlFamily::ProcAmp, Brightness, {3, false}));
  FrameSink sink;
  dev->StartStreaming(sink.OnFrame(), sink.OnError());
  ASSERT_TRUE(sink.WaitFrames(3));
  dev->StopStreaming();
  EXPECT_FALSE(dev->IsStreaming());
  // Counted after StopStreaming has returned, so that a later frame would show as a difference at
  // the end of the test.
  int frames = sink.Frames();
  std::vector<uint64_t> seq = sink.Sequences();
  // How many frames arrive depends on timing, so the test takes whichever came last and renders
  // the pattern for its sequence number.
  uint64_t last = seq.back();
  // The last frame is the pattern of its sequence number, top-down BGR.
  std::vector<uint8_t> expected(static_cast<size_t>(BgrRowBytes(64)) * 48);
  RenderSyntheticPattern({64, 48, last, 0, 3}, expected.data(), BgrRowBytes(64));
  std::vector<uint8_t> got = sink.LastBytes();
  ASSERT_EQ(got.size(), 64u * 48 * 3);
  // The rendered picture is bottom-up and the captured one top-down, so row y is compared with row
  // 47 - y: row 0 with row 47. Only the 64 * 3 = 192 bytes of pixels are compared, which leaves
  // any row padding out.
  for (int y = 0; y < 48; ++y)
    ASSERT_EQ(0,
              memcmp(&got[static_cast<size_t>(y) * 192], &expected[static_cast<size_t>(47 - y) * BgrRowBytes(64)], 192))
        << y;
  // Nothing arrives after StopStreaming returned.
  EXPECT_EQ(sink.Frames(), frames);
}

// The kept frame, written only where the pattern moved, is byte for byte
// the frame made whole, through a sequence with jumps of the bar, a wrap at
// the right edge, an input change, a brightness change and a size change.
TEST(SyntheticDevice, KeptFrameEqualsTheWholeFrameAfterEveryChange) {
  const uint32_t formats[] = {pixfmt::YUYV,  pixfmt::UYVY,  pixfmt::NV12,  pixfmt::YUV420,
                              pixfmt::BGR24, pixfmt::RGB24, pixfmt::BGRX32};
  // The fields are width, height, frame number, input and brightness. The state with frame 10
  // comes twice, so an update where nothing changed is covered too, and the step to frame 300
  // changes input and brightness along with a long jump.
  const PatternState steps[] = {{64, 48, 0, 0, 0},  {64, 48, 1, 0, 0},   {64, 48, 2, 0, 0},  {64, 48, 7, 0, 0},
                                {64, 48, 8, 0, 0},  {64, 48, 9, 1, 0},   {64, 48, 10, 1, 5}, {64, 48, 10, 1, 5},
                                {66, 50, 11, 1, 5}, {66, 50, 300, 2, 3}, {66, 50, 301, 2, 3}};
  for (uint32_t f : formats) {
    // One buffer goes through all the steps of a format. A new one for each step would have no
    // earlier frame to build on, and the partial writing would go untested.
    SyntheticFrameBuffer kept;
    for (const PatternState& s : steps) {
      kept.Update(s, f);
      // Each step builds on the bytes left by the one before, so the first difference ends the
      // test; later ones would only be its consequences.
      ASSERT_EQ(kept.Bytes(), EncodeSyntheticFrame(s, f)) << FourCCText(f) << " frame " << s.frameNumber;
    }
  }
}

// Frames are captured while the consumer is busy, into the device's
// buffers: a short hold-up loses nothing (the frames come late, in order,
// stamped with their capture times), a long one loses what found the buffers
// full, counted in the next frame's dropped.
TEST(SyntheticDevice, FramesCapturedWhileTheConsumerIsBusyWaitInTheBuffers) {
  // At 50 ms a frame, a hold-up of 100 ms spans two frames, which the buffers can take, and one of
  // 900 ms spans 18, which is expected to be more than they hold.
  struct Case {
    int busyMs;
    bool loses;
  } cases[] = {{100, false}, {900, true}};
  for (const Case& c : cases) {
    SyntheticConfig config = Fast();
    config.rates = {{20, 1}};  // 50 ms a frame
    auto dev = OpenSynthetic(config);
    dev->SetFormat({pixfmt::BGR24, 64, 48, {}});
    std::mutex m;
    std::condition_variable cv;
    std::vector<Frame> frames;
    dev->StartStreaming(
        [&](const Frame& f) {
          // The consumer is busy with the first frame (the delay is the behaviour under test).
          if (f.sequence == 0) std::this_thread::sleep_for(std::chrono::milliseconds(c.busyMs));
          // The callback runs on the streaming side while the test waits, so the list is shared
          // under the mutex. It is locked only after the sleep, so the busy time does not block
          // the waiting test.
          std::lock_guard lock(m);
          frames.push_back(f);
          cv.notify_all();
        },
        nullptr);
    // The first frame and the kCaptureBufferCount - 1 captured meanwhile, then one more.
    const size_t kept = kCaptureBufferCount;
    {
      std::unique_lock lock(m);
      ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return frames.size() > kept; })) << c.busyMs;
    }
    dev->StopStreaming();
    // StopStreaming has returned, so the list no longer changes and is read without the lock. Even
    // after the long hold-up the first frames are numbered without a gap: full buffers cost the
    // newer captures, not those already waiting.
    for (uint64_t i = 0; i < kept; ++i) {
      EXPECT_EQ(frames[i].sequence, i) << c.busyMs;
      EXPECT_EQ(frames[i].dropped, 0u) << c.busyMs;
      if (i > 0) {
        // Exactly one period of 50000 microseconds, although the waiting frames were delivered in
        // a burst: the stamp does not show the delivery time.
        EXPECT_EQ(frames[i].timestampUs - frames[i - 1].timestampUs, 50000) << c.busyMs;
      }
    }
    // Lost frames use up their sequence numbers: were 4 frames kept and 3 lost, the next would be
    // number 7 with dropped at 3.
    EXPECT_EQ(frames[kept].sequence, kept + frames[kept].dropped) << c.busyMs;
    EXPECT_EQ(frames[kept].dropped > 0, c.loses) << c.busyMs;
  }
}

TEST(SyntheticDevice, InjectedFaults) {
  // Open faults carry their reason.
  const std::pair<unsigned, const char*> openFaults[] = {{fault::Busy, "Device or resource busy"},
                                                         {fault::OpenFails, "input/output error"}};
  for (auto [f, message] : openFaults) {
    try {
      OpenSynthetic(Fast(f));
      ADD_FAILURE() << message;
    } catch (const VideoError& e) {
      EXPECT_THAT(e.what(), HasSubstr(message));
      // The code tells a device in use from one that fails to open, so a caller need not read the
      // message.
      EXPECT_EQ(e.Code(), f == fault::Busy ? VideoErrorCode::Busy : VideoErrorCode::OpenFailed);
    }
  }
  {
    auto dev = OpenSynthetic(Fast(fault::FormatRefused));
    StreamFormat before = dev->GetFormat();
    try {
      // MJPEG at 320x240 is a mode this device lists, so only the injected fault can be the cause
      // of the refusal.
      dev->SetFormat({pixfmt::MJPEG, 320, 240, {}});
      ADD_FAILURE();
    } catch (const VideoError& e) {
      EXPECT_THAT(e.what(), HasSubstr("refused the format"));
    }
    EXPECT_EQ(dev->GetFormat(), before);
  }
  {                  // short frames: half the bytes
    FrameSink sink;  // outlives the device and its streaming thread
    auto dev = OpenSynthetic(Fast(fault::ShortFrames));
    dev->StartStreaming(sink.OnFrame(), sink.OnError());
    ASSERT_TRUE(sink.WaitFrames(2));
    dev->StopStreaming();
    // No format was set, so this is YUYV at 64x48: a whole frame has 64 * 48 * 2 = 6144 bytes, and
    // half of it is 3072.
    EXPECT_EQ(sink.Sizes()[0], 64u * 48);
  }
  {  // corrupt MJPEG frames do not decode
    SyntheticConfig c = Fast(fault::CorruptFrames);
    // With MJPEG as the only format the device starts in it, and no SetFormat is needed.
    c.pixelFormats = {pixfmt::MJPEG};
    FrameSink sink;  // outlives the device and its streaming thread
    auto dev = OpenSynthetic(c);
    dev->StartStreaming(sink.OnFrame(), sink.OnError());
    ASSERT_TRUE(sink.WaitFrames(1));
    dev->StopStreaming();
    std::vector<uint8_t> bytes = sink.LastBytes(), out(static_cast<size_t>(BgrRowBytes(64)) * 48);
    FrameConverter conv;
    EXPECT_THROW(conv.Convert({bytes.data(), bytes.size(), 0, pixfmt::MJPEG, 64, 48}, out.data(), BgrRowBytes(64)),
                 VideoError);
  }
  {  // lost while streaming: the error comes once, after the given frames, and no frame follows
    SyntheticConfig c = Fast(fault::LostWhileStreaming);
    c.lostAfterFrames = 3;
    FrameSink sink;  // outlives the device and its streaming thread
    auto dev = OpenSynthetic(c);
    dev->StartStreaming(sink.OnFrame(), sink.OnError());
    ASSERT_TRUE(sink.WaitError());
    dev->StopStreaming();
    // The wait above was for the error, not for frames, so this count shows that exactly
    // lostAfterFrames frames came before it.
    EXPECT_EQ(sink.Frames(), 3);
    EXPECT_THAT(*sink.Error(), HasSubstr("removed while streaming"));
    try {
      // The loss is lasting: after a StopStreaming the same device object still refuses to start,
      // with DeviceLost as the code.
      dev->StartStreaming(sink.OnFrame(), sink.OnError());
      ADD_FAILURE();
    } catch (const VideoError& e) {
      EXPECT_EQ(e.Code(), VideoErrorCode::DeviceLost);
    }
  }
  {  // no frames, and a late first frame: nothing comes before its time; stop is prompt
    for (unsigned f : {fault::NoFrames, fault::LateFirstFrame}) {
      SyntheticConfig c = Fast(f);
      // A minute is far beyond the 100 ms waited below, so a frame seen there cannot be the late
      // one arriving on time.
      c.firstFrameDelayMs = 60000;
      FrameSink sink;  // outlives the device and its streaming thread
      auto dev = OpenSynthetic(c);
      dev->StartStreaming(sink.OnFrame(), sink.OnError());
      EXPECT_FALSE(sink.WaitFrames(1, 100));
      auto t0 = std::chrono::steady_clock::now();
      dev->StopStreaming();
      // Almost all of the minute is still to run for the late frame, so a stop that waited it out
      // would miss the 5 seconds by far.
      EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    }
  }
  {  // a late first frame does come
    SyntheticConfig c = Fast(fault::LateFirstFrame);
    c.firstFrameDelayMs = 50;
    FrameSink sink;  // outlives the device and its streaming thread
    auto dev = OpenSynthetic(c);
    dev->StartStreaming(sink.OnFrame(), sink.OnError());
    EXPECT_TRUE(sink.WaitFrames(1));
  }
}

// The number in an id is the place of the configuration in the backend's list, from 0. With two
// configurations synthetic:1 is the second, and synthetic:2 is refused with NotFound.
TEST(SyntheticDevice, BackendListsAndRefusesUnknownIds) {
  SyntheticConfig a, b;
  b.name = "Second";
  SyntheticBackend backend({a, b});
  std::vector<DeviceInfo> list = backend.Devices();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1], (DeviceInfo{"synthetic:1", "Second", ""}));
  try {
    backend.Open("synthetic:2");
    ADD_FAILURE();
  } catch (const VideoError& e) {
    EXPECT_THAT(e.what(), HasSubstr("No video device synthetic:2"));
    EXPECT_EQ(e.Code(), VideoErrorCode::NotFound);
  }
}

TEST(SyntheticDevice, StepwiseRangeAndLegacyDevice) {
  SyntheticConfig c = ParseSyntheticConfig("name=Ranged;formats=YUYV,MJPG;stepwise=160x120-1920x1080");
  EXPECT_EQ(c.stepMin, (std::pair<int, int>{160, 120}));
  EXPECT_EQ(c.stepMax, (std::pair<int, int>{1920, 1080}));
  auto dev = SyntheticBackend({c}).Open("synthetic:0");
  // A range gives one capability for each format, not one for each size: the largest size first,
  // then the smallest and largest of the range, then the rate.
  EXPECT_EQ(dev->Capabilities(),
            (std::vector<SizeCapability>{{pixfmt::YUYV, 1920, 1080, 160, 120, 1920, 1080, {30, 1}},
                                         {pixfmt::MJPEG, 1920, 1080, 160, 120, 1920, 1080, {30, 1}}}));
  // Being within the range is not enough: YUYV shares colour between two pixels, so the odd width
  // 161 is refused, while MJPEG takes 161x121. 1922 is past the maximum, and NV12 is not among the
  // formats.
  struct Case {
    uint32_t format;
    int w, h;
    bool taken;
  } cases[] = {{pixfmt::YUYV, 640, 480, true},   {pixfmt::YUYV, 161, 120, false},   {pixfmt::MJPEG, 161, 121, true},
               {pixfmt::YUYV, 1920, 1080, true}, {pixfmt::YUYV, 1922, 1080, false}, {pixfmt::NV12, 640, 480, false}};
  for (const Case& k : cases) EXPECT_EQ(dev->TryFormat(k.format, k.w, k.h), k.taken) << k.w << "x" << k.h;
  StreamFormat f = dev->SetFormat({pixfmt::YUYV, 800, 600, {}});
  EXPECT_EQ(std::make_pair(f.width, f.height), std::make_pair(800, 600)) << "a size in the range is taken as asked";

  SyntheticConfig old = ParseSyntheticConfig("name=Old;legacy=1;formats=YUYV;sizes=320x240,160x120");
  EXPECT_TRUE(old.legacy);
  SyntheticBackend backend({old});
  EXPECT_TRUE(backend.Devices()[0].legacy);
  auto legacy = backend.Open("synthetic:0");
  EXPECT_TRUE(legacy->Capabilities().empty()) << "a legacy device lists no capabilities";
  // Refused although 320x240 in YUYV is in its own setting: a legacy device does not answer such
  // questions, so false here does not mean that the format is lacking.
  EXPECT_FALSE(legacy->TryFormat(pixfmt::YUYV, 320, 240));
  f = legacy->SetFormat({pixfmt::YUYV, 160, 120, {}});
  EXPECT_EQ(f.width, 160) << "setting a format is how it tells";
}

TEST(SyntheticDevice, PictureFlips) {
  auto plain = SyntheticBackend({ParseSyntheticConfig("name=Plain")}).Open("synthetic:0");
  EXPECT_EQ(plain->FlipCapabilities(), 0);
  // A device without flips answers with false and does not throw.
  EXPECT_FALSE(plain->SetFlip(kFlipHorizontal));
  auto flipping = SyntheticBackend({ParseSyntheticConfig("name=Flip;flip=1")}).Open("synthetic:0");
  EXPECT_EQ(flipping->FlipCapabilities(), kFlipHorizontal | kFlipVertical);
  EXPECT_TRUE(flipping->SetFlip(kFlipVertical));
  EXPECT_EQ(flipping->GetFlip(), kFlipVertical);
  EXPECT_FALSE(flipping->SetFlip(4));
  // The refused value changed nothing: the vertical flip set before it still holds.
  EXPECT_EQ(flipping->GetFlip(), kFlipVertical);
}
