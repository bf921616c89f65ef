// Window placement of the report library's windows, kept in the user's key
// store under the library's key.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include "platform/core/key_store.h"
#include "report/expr/rm_utils.h"
#include "report/model/rm_globals.h"
#include "tests/support/key_store_fixture.h"
#include "tests/support/replace_watch.h"

namespace {

using FormPositionTest = endo::test::KeyStoreFolderTest;

TEST_F(FormPositionTest, IsSavedAndRestored) {
  QWidget form;
  form.setGeometry(120, 80, 400, 300);
  RMSaveFormPosition(&form);
  TRegistryIniFile ini(RMRegistryKey());
  EXPECT_EQ(ini.ReadInteger("Form\\QWidget", "Width", 0), 400);
  EXPECT_FALSE(ini.ReadBool("Form\\QWidget", "Maximized", true));
  EXPECT_TRUE(ini.ValueExists("Form\\QWidget", "isVisible"));

  QWidget other;
  other.setGeometry(0, 0, 50, 50);
  other.setWindowState(Qt::WindowMaximized);
  RMRestoreFormPosition(&other);
  EXPECT_FALSE(other.windowState() & Qt::WindowMaximized);
  EXPECT_EQ(other.geometry().size(), QSize(400, 300));
  EXPECT_EQ(other.geometry().topLeft(), QPoint(120, 80));

  // Nothing stored: the window keeps its bounds and state.
  endo::SetKeyStoreFolder(dir_.path() + "/empty");
  QWidget third;
  third.setGeometry(5, 6, 70, 80);
  third.setWindowState(Qt::WindowMaximized);
  RMRestoreFormPosition(&third);
  EXPECT_TRUE(third.windowState() & Qt::WindowMaximized);
}

// A window closing writes its placement to the store once: each write is a
// flushed replace of the whole file, six of them per closing window held the
// preview's close up on a busy disk.
TEST_F(FormPositionTest, IsWrittenToTheStoreOnce) {
  QWidget form;
  form.setGeometry(120, 80, 400, 300);
  RMSaveFormPosition(&form);  // the store file exists from here on

  endo::test::ReplaceWatch watch(QFile::encodeName(dir_.path()).toStdString(), "keystore.json");
  ASSERT_TRUE(watch.Ready());
  form.setGeometry(130, 90, 410, 310);  // four of the six values change
  RMSaveFormPosition(&form);
  EXPECT_EQ(watch.RenamesOnto(), 1);
  TRegistryIniFile ini(RMRegistryKey());
  EXPECT_EQ(ini.ReadInteger("Form\\QWidget", "XPosition", 0), 130);
  EXPECT_EQ(ini.ReadInteger("Form\\QWidget", "Height", 0), 310);
}

}  // namespace
