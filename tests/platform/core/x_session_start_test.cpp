// Starting the X session of a test (Xvfb and openbox): a window manager that
// is installed but ends at once fails the start as soon as it has ended,
// with how it ended, instead of after the whole wait for its answer.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "tests/support/x_session.h"

namespace {

TEST(XSessionStart, AWindowManagerThatEndsAtOnceFailsTheStartAtOnce) {
  for (const char* tool : {"Xvfb", "xdotool"}) {
    if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
      GTEST_SKIP() << tool << " is not installed";
  }
  // An "openbox" first on the path that ends at once.
  QTemporaryDir bin;
  ASSERT_TRUE(bin.isValid());
  QFile openbox(bin.filePath(QStringLiteral("openbox")));
  ASSERT_TRUE(openbox.open(QIODevice::WriteOnly));
  openbox.write("#!/bin/sh\necho 'cannot open the display' >&2\nexit 3\n");
  openbox.close();
  openbox.setPermissions(openbox.permissions() | QFileDevice::ExeOwner);
  const QByteArray savedPath = qgetenv("PATH"), savedDisplay = qgetenv("DISPLAY");
  qputenv("PATH", bin.path().toLocal8Bit() + ':' + savedPath);

  QElapsedTimer timer;
  timer.start();
  endo::test::XStart start;
  {
    endo::test::XSession x;
    start = x.Start();
  }
  const qint64 elapsed = timer.elapsed();
  qputenv("PATH", savedPath);
  qputenv("DISPLAY", savedDisplay);

  EXPECT_FALSE(start.toolMissing);
  EXPECT_EQ(start.why, QStringLiteral("openbox ended with status 3 before it answered: cannot open the display\n"));
  // The wait for an answer is 30 s; a window manager that has ended is told
  // well before (the rest is the X server's start).
  EXPECT_LT(elapsed, 30000);
}

}  // namespace
