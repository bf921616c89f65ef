// Window placement of the report library's windows, kept in the user's key
// store under the library's key.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QFile>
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

// A window closing writes its placement to the store once: each write is a
// flushed replace of the whole file, six of them per closing window held the
// preview's close up on a busy disk.
TEST_F(FormPositionTest, IsWrittenToTheStoreOnce) {
  QWidget form;
  form.setGeometry(120, 80, 400, 300);
  RMSaveFormPosition(&form);  // the store file exists from here on

  const int fd = inotify_init1(IN_NONBLOCK);
  ASSERT_GE(fd, 0);
  ASSERT_GE(inotify_add_watch(fd, QFile::encodeName(dir_.path()).constData(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
  form.setGeometry(130, 90, 410, 310);  // four of the six values change
  RMSaveFormPosition(&form);
  int replaced = 0;
  alignas(inotify_event) char buffer[8192];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
    for (char* p = buffer; p < buffer + n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(p);
      if ((e->mask & IN_MOVED_TO) && e->len && QByteArray(e->name) == "keystore.json") ++replaced;
      p += sizeof(inotify_event) + e->len;
    }
  }
  close(fd);
  EXPECT_EQ(replaced, 1);
  TRegistryIniFile ini(RMRegistryKey());
  EXPECT_EQ(ini.ReadInteger("Form\\QWidget", "XPosition", 0), 130);
  EXPECT_EQ(ini.ReadInteger("Form\\QWidget", "Height", 0), 310);
}

}  // namespace
