// The process-wide device lists asked for before any component exists: a
// fresh process (the lists are static state) lists the devices present.
#include <gtest/gtest.h>

#include <cstdio>

#include "capture/video/cap_devices.h"
#include "platform/video/device_registry.h"
#include "tests/support/test_support.h"

namespace {

class OneCameraBackend : public endo::video::VideoBackend {
 public:
  std::vector<endo::video::DeviceInfo> Devices() override { return {{"first:cam", "First Cam", ""}}; }
  std::unique_ptr<endo::video::VideoDevice> Open(const std::string& id) override {
    throw endo::video::VideoError(endo::video::VideoErrorCode::NotFound, "no device " + id);
  }
};

// Runs in a process where no component was made: reads every list first
// and prints what it found.
int ListsBeforeAnyComponent() {
  endo::video::SetBackends({std::make_shared<OneCameraBackend>()});
  const bool readyBefore = DeviceListsReady();
  std::printf("video=%s|count=%d\n", VideoDevices().GetName(0).toUtf8().constData(), VideoDevices().GetCount());
  std::printf("audio=%d compressors=%d audio-compressors=%d\n", AudioDevices().GetCount(),
              VideoCompressors().GetCount(), AudioCompressors().GetCount());
  std::printf("ready before=%d after=%d globals=%d\n", readyBefore, DeviceListsReady(), GlobalsReady());
  endo::video::SetBackends({});
  return 0;
}

const bool kRegistered = [] {
  endo::test::RegisterChildOperation(QStringLiteral("device-lists-first"), &ListsBeforeAnyComponent);
  return true;
}();

TEST(DeviceListsFirst, ListsWorkBeforeAnyComponentExists) {
  (void)kRegistered;
  const endo::test::ChildEnd end = endo::test::RunChildOperation(QStringLiteral("device-lists-first"), {});
  ASSERT_EQ(end.signal, 0) << end.output.toStdString();
  ASSERT_EQ(end.exitCode, 0) << end.output.toStdString();
  EXPECT_TRUE(end.output.contains(QStringLiteral("video=First Cam (WDM)|count=1"))) << end.output.toStdString();
  EXPECT_TRUE(end.output.contains(QStringLiteral("compressors="))) << end.output.toStdString();
  // The lists exist from their first use; the component's globals do not.
  EXPECT_TRUE(end.output.contains(QStringLiteral("ready before=0 after=1 globals=0"))) << end.output.toStdString();
}

}  // namespace
