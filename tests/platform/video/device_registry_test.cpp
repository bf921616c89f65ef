// Which devices the program sees, and device-change notices.
#include "platform/video/device_registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "platform/core/key_store.h"
#include "platform/video/device_files.h"
#include "platform/video/synthetic_device.h"

using namespace endo::video;
using ::testing::HasSubstr;

namespace {

// Restores the environment, the key store folder and the backends.
struct RegistryScope {
  // A member is destroyed after the destructor body has run, so the folder still exists while the
  // key store is being moved off it.
  QTemporaryDir keys;
  RegistryScope() {
    endo::SetKeyStoreFolder(keys.path());
    unsetenv(kSyntheticEnvironment);
    SetBackends({});
  }
  ~RegistryScope() {
    unsetenv(kSyntheticEnvironment);
    SetBackends({});
    endo::SetKeyStoreFolder(QString());
  }
};

// Real cameras of the machine may be listed too, so only ids that begin with "synthetic:" are
// kept; rfind with position 0 tests the prefix.
std::vector<std::string> SyntheticNames() {
  std::vector<std::string> names;
  for (const DeviceInfo& d : ListDevices())
    if (d.id.rfind("synthetic:", 0) == 0) names.push_back(d.name);
  return names;
}

}  // namespace

TEST(DeviceRegistry, SyntheticDeviceIsChosenByEnvironmentOrKeyStore) {
  RegistryScope scope;
  EXPECT_TRUE(SyntheticNames().empty());
  setenv(kSyntheticEnvironment, "name=Env Camera", 1);
  EXPECT_EQ(SyntheticNames(), std::vector<std::string>{"Env Camera"});
  auto dev = OpenDevice("synthetic:0");
  EXPECT_EQ(dev->Info().name, "Env Camera");
  setenv(kSyntheticEnvironment, "name=X;faults=melt", 1);  // unreadable: not listed
  EXPECT_TRUE(SyntheticNames().empty());
  unsetenv(kSyntheticEnvironment);

  // With the variable unset the key store decides: "1" lists a camera under its default name, "0"
  // lists none.
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kVideoKey, true));
  reg.WriteString(kSyntheticValue, "1");
  EXPECT_EQ(SyntheticNames(), std::vector<std::string>{"Synthetic Camera"});
  reg.WriteString(kSyntheticValue, "0");
  EXPECT_TRUE(SyntheticNames().empty());
}

TEST(DeviceRegistry, ChosenBackendsReplaceTheDefaults) {
  RegistryScope scope;
  SyntheticConfig a;
  a.name = "Only";
  // The list replaces the backends, so the count of 1 below holds even on a machine with cameras
  // of its own.
  SetBackends({std::make_shared<SyntheticBackend>(std::vector<SyntheticConfig>{a})});
  ASSERT_EQ(ListDevices().size(), 1u);
  EXPECT_EQ(ListDevices()[0].name, "Only");
  try {
    OpenDevice("v4l2:none");
    ADD_FAILURE();
  } catch (const VideoError& e) {
    EXPECT_EQ(e.Code(), VideoErrorCode::NotFound);
    EXPECT_THAT(e.what(), HasSubstr("No video device v4l2:none"));
  }
}

TEST(DeviceRegistry, WatcherReportsVideoNodesComingAndGoing) {
  QTemporaryDir dev;
  std::mutex m;
  std::condition_variable cv;
  int changes = 0;
  // The callback may run on another thread, so the count is kept under the mutex. The mutex,
  // condition and counter are declared before the watcher and so outlive it.
  DeviceWatcher watcher(
      [&] {
        std::lock_guard lock(m);
        ++changes;
        cv.notify_all();
      },
      dev.path().toStdString());
  ASSERT_TRUE(watcher.Active());
  auto waitFor = [&](int n) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, std::chrono::seconds(5), [&] { return changes >= n; });
  };
  // Made before video7 on purpose: a notice for this file would push the count past the 2 checked
  // at the end.
  std::ofstream(dev.filePath("ttyS9").toStdString()) << "";  // not a video node: no notice
  std::ofstream(dev.filePath("video7").toStdString()) << "";
  ASSERT_TRUE(waitFor(1));
  EXPECT_EQ(ListVideoNodes(dev.path().toStdString()), std::vector<std::string>{dev.filePath("video7").toStdString()});
  std::remove(dev.filePath("video7").toStdString().c_str());
  ASSERT_TRUE(waitFor(2));
  // Declared after the watcher, so the lock is released before the watcher is destroyed.
  std::lock_guard lock(m);
  EXPECT_EQ(changes, 2);
}
