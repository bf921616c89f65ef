// Every test of this program keeps its key store in a temporary folder, so
// the components' settings never reach the user's own store.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "platform/core/key_store.h"

namespace {

class KeyStoreInTemporaryFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    folder_ = std::make_unique<QTemporaryDir>();
    endo::SetKeyStoreFolder(folder_->path());
  }
  void TearDown() override {
    endo::SetKeyStoreFolder(QString());
    folder_.reset();
  }

 private:
  std::unique_ptr<QTemporaryDir> folder_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new KeyStoreInTemporaryFolder);

}  // namespace
