// A batch of key store changes is read once and written once, at Commit.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/core/key_store.h"
#include "tests/support/key_store_fixture.h"

namespace {

class KeyStoreBatchTest : public endo::test::KeyStoreFolderTest {
 protected:
  // Reads through a new TRegistry once the batch has ended. -1 stands for a missing key or value,
  // so tests must store other numbers.
  static int StoredValue(const QString& name) {
    TRegistry reg;
    if (!reg.OpenKey("Software\\Batch", false) || !reg.ValueExists(name)) return -1;
    return reg.ReadInteger(name);
  }
};

TEST_F(KeyStoreBatchTest, CommitWritesOnceAndAnUncommittedBatchDropsItsChanges) {
  struct Case {
    const char* name;
    bool commit;
    int after;
  } cases[] = {{"committed", true, 2}, {"dropped", false, -1}};
  for (const Case& c : cases) {
    // Without this the "dropped" row would find the 2 stored by the "committed" row instead of -1.
    TRegistry().DeleteKey("Software\\Batch");
    {
      TRegistryBatch batch;
      TRegistry reg;
      ASSERT_TRUE(reg.OpenKey("Software\\Batch", true));
      reg.WriteInteger("A", 1);
      reg.WriteInteger("A", 2);
      EXPECT_EQ(reg.ReadInteger("A"), 2) << c.name;  // the batch sees its own changes
      // Without Commit, the changes are lost when the batch goes out of scope, before StoredValue
      // looks.
      if (c.commit) batch.Commit();
    }
    EXPECT_EQ(StoredValue("A"), c.after) << c.name;
  }
}

TEST_F(KeyStoreBatchTest, NestedBatchWritesAtTheOutermostCommit) {
  TRegistryBatch outer;
  {
    TRegistryBatch inner;
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Batch", true));
    reg.WriteInteger("B", 7);
    inner.Commit();  // not the outermost: nothing written yet
  }
  // Relies on there being no store file when the test begins.
  EXPECT_FALSE(QFileInfo::exists(endo::KeyStoreFileName()));
  outer.Commit();
  EXPECT_TRUE(QFileInfo::exists(endo::KeyStoreFileName()));
}

TEST_F(KeyStoreBatchTest, CommitOfTheStoredValuesLeavesTheFileAlone) {
  // A failed ASSERT_TRUE returns from the lambda only, before Commit, so that batch is dropped and
  // the test goes on.
  auto commit = [](int value) {
    TRegistryBatch batch;
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Batch", true));
    reg.WriteInteger("A", value);
    batch.Commit();
  };
  commit(2);
  // A time far in the past makes a rewrite visible, however soon it follows the previous one.
  const QDateTime old(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC);
  struct Case {
    const char* name;
    int value;
    bool rewritten;
  } cases[] = {{"the same value", 2, false}, {"another value", 3, true}};
  for (const Case& c : cases) {
    {
      // The block closes the file before commit runs; the time is set again for each row.
      QFile file(endo::KeyStoreFileName());
      ASSERT_TRUE(file.open(QIODevice::ReadWrite));
      ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    commit(c.value);
    EXPECT_EQ(QFileInfo(endo::KeyStoreFileName()).lastModified() != old, c.rewritten) << c.name;
    EXPECT_EQ(StoredValue("A"), c.value) << c.name;
  }
}

}  // namespace
