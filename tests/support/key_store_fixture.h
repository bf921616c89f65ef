#pragma once
// A test whose key store is a temporary folder of its own, given back to the
// user's configuration folder after the test.
#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>

#include "platform/core/key_store.h"

namespace endo::test {

class KeyStoreFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    endo::SetKeyStoreFolder(dir_.path());
  }
  void TearDown() override { endo::SetKeyStoreFolder(QString()); }
  QTemporaryDir dir_;
};

}  // namespace endo::test
