// Window placement of the report library's windows, kept in the user's key
// store under the library's key.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QWidget>

#include "platform/core/key_store.h"
#include "report/expr/rm_utils.h"
#include "report/model/rm_globals.h"
#include "tests/support/key_store_fixture.h"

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

}  // namespace
