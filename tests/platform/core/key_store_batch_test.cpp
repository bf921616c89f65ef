// A batch of key store changes is read once and written once, at Commit.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/core/key_store.h"
#include "tests/support/key_store_fixture.h"

namespace {

class KeyStoreBatchTest : public endo::test::KeyStoreFolderTest {
 protected:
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
    TRegistry().DeleteKey("Software\\Batch");
    {
      TRegistryBatch batch;
      TRegistry reg;
      ASSERT_TRUE(reg.OpenKey("Software\\Batch", true));
      reg.WriteInteger("A", 1);
      reg.WriteInteger("A", 2);
      EXPECT_EQ(reg.ReadInteger("A"), 2) << c.name;  // the batch sees its own changes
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
  EXPECT_FALSE(QFileInfo::exists(endo::KeyStoreFileName()));
  outer.Commit();
  EXPECT_TRUE(QFileInfo::exists(endo::KeyStoreFileName()));
}

}  // namespace
