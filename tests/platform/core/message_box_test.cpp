// The real message box on a screen of a given size: a box naming thousands
// of files stays on the screen with its caption, its reason and its button,
// and the whole list is in its detail, which opened leaves the box on the
// screen. Each screen is the offscreen platform's, set up in a child program
// of its own, or an X server's with a window manager.
#include "platform/core/message_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "platform/core/startup_setup.h"
#include "tests/support/test_support.h"
#include "tests/support/x_session.h"

using endo::test::WaitFor;

namespace {

// Generous bounds for a loaded machine.
constexpr int kPlacedMs = 20000;
constexpr int kChildMs = 120000;

const char* const kReason = "备份错误，请重新选择后重来！ 写入备份文件失败：磁盘已满（设备上没有剩余空间）";

// What a year's backup to a disk that fills half way has to tell.
QString ManyFilesText(int files) {
  QStringList lines{
      QString::fromUtf8(kReason), QStringLiteral("以下文件没有备份："),
      QStringLiteral("磁盘已满：2025-01-02\\1-1.jpg、2025-01-02\\1-2.jpg、2025-01-02\\1-3.jpg…等共 %1 个").arg(files),
      QStringLiteral("全部文件："), QStringLiteral("磁盘已满（%1 个）：").arg(files)};
  for (int i = 0; i < files; ++i)
    lines << QStringLiteral("2025-%1-%2\\%3-%4.jpg").arg(1 + i / 2400).arg(1 + i / 80 % 30).arg(i / 8).arg(i % 8);
  return lines.join('\n');
}

// What a restore of a backup in `folder` whose pictures are missing has to
// tell: each picture by its full path in the backup.
QString RestoreText(const QString& folder, int files) {
  QStringList missing;
  for (int i = 0; i < files; ++i)
    missing << QStringLiteral("%1/Picture/2025%2%3-%4/%5-%6.jpg")
                   .arg(folder)
                   .arg(1 + i / 1200, 2, 10, QLatin1Char('0'))
                   .arg(1 + i / 40 % 30, 2, 10, QLatin1Char('0'))
                   .arg(i / 8 % 5 + 1, 4, 10, QLatin1Char('0'))
                   .arg(i / 8)
                   .arg(i % 8);
  const QString reason = QStringLiteral("备份中没有此图像");
  QStringList lines{
      QStringLiteral("数据还原成功,需退出重新启动系统!"), QStringLiteral("以下图像没有还原："),
      QStringLiteral("%1：%2…等共 %3 个").arg(reason, missing.mid(0, 3).join(QStringLiteral("、"))).arg(files),
      QStringLiteral("全部文件："), QStringLiteral("%1（%2 个）：").arg(reason).arg(files)};
  for (const QString& file : missing) lines << file;
  return lines.join('\n');
}

// A box's text as written, without what keeps its parts in brackets
// together on a line (endo::KeepBracketsTogether).
QString Unjoined(QString text) { return text.remove(QChar(0x2060)).replace(QChar(QChar::Nbsp), QLatin1Char(' ')); }

// Whether `w` lies inside `area`, in global coordinates.
bool Inside(const QWidget* w, const QRect& area) {
  return w && w->isVisible() && area.contains(QRect(w->mapToGlobal(QPoint(0, 0)), w->size()));
}

QString Describe(const QRect& r) {
  return QStringLiteral("%1x%2 at %3,%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

// Shows `text` in a real error box and, while it is up, checks it against
// its screen and closes it with a mouse click on its button. Returns what
// was wrong; empty when all was right.
QStringList CheckShownBox(const QString& text, bool expectDetail) {
  QStringList faults;
  auto fault = [&](const QString& f) { faults << f; };
  QTimer::singleShot(0, [&] {
    QMessageBox* box = nullptr;
    if (!WaitFor([&] { return (box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) != nullptr; },
                 kPlacedMs)) {
      fault(QStringLiteral("no box was shown"));
      return;
    }
    const QRect screen = box->screen()->availableGeometry();
    WaitFor([&] { return box->isVisible() && screen.contains(box->frameGeometry()); }, kPlacedMs);
    if (!screen.contains(box->frameGeometry()))
      fault(QStringLiteral("the box (%1) is not on the screen (%2)")
                .arg(Describe(box->frameGeometry()), Describe(screen)));
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (!label || !Unjoined(label->text()).startsWith(text.section('\n', 0, 0)) || !Inside(label, screen))
      fault(QStringLiteral("the first line is not shown on the screen"));
    QPushButton* ok = nullptr;
    QPushButton* details = nullptr;
    for (QAbstractButton* b : box->buttons()) {
      if (b->text() == QStringLiteral("确定")) ok = qobject_cast<QPushButton*>(b);
      if (box->buttonRole(b) == QMessageBox::ActionRole) details = qobject_cast<QPushButton*>(b);
    }
    // A window manager tells the program where the box stands a moment
    // after it shows.
    const auto clickable = [&] {
      return ok && Inside(ok, screen) && QApplication::widgetAt(ok->mapToGlobal(ok->rect().center())) == ok;
    };
    WaitFor(clickable, kPlacedMs);
    if (!clickable()) fault(QStringLiteral("确定 cannot be clicked"));
    if (expectDetail) {
      if (!details || details->text() != QStringLiteral("显示详细信息…")) {
        fault(QStringLiteral("no detail button in the user's words"));
      } else {
        QTest::mouseClick(details, Qt::LeftButton);
        auto* detail = box->findChild<QTextEdit*>();
        WaitFor([&] { return Inside(detail, screen) && screen.contains(box->frameGeometry()); }, kPlacedMs);
        if (!Inside(detail, screen) || !screen.contains(box->frameGeometry()))
          fault(QStringLiteral("the opened detail (box %1) is not on the screen").arg(Describe(box->frameGeometry())));
        if (!detail || detail->toPlainText() != text) fault(QStringLiteral("the detail lacks the whole text"));
        if (!detail || detail->verticalScrollBar()->maximum() <= 0) fault(QStringLiteral("the detail does not scroll"));
      }
    } else if (details || box->findChild<QTextEdit*>() || Unjoined(label->text()) != text) {
      fault(QStringLiteral("a short text is not shown as it stands"));
    }
    if (ok && Inside(ok, screen))
      QTest::mouseClick(ok, Qt::LeftButton);
    else
      box->done(QMessageBox::Abort);  // never leave the test waiting on the box
  });
  const int result = MessageDlg(text, mtError, mbOK);
  if (result != mrOk && faults.isEmpty()) fault(QStringLiteral("the box did not close with 确定"));
  return faults;
}

// The child: the offscreen screen is as the parent configured it, or the X
// server's; the boxes are in the program's own font.
int LongBoxOnTheScreen() {
  endo::SetUpApplication();
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  std::printf("screen %s\n", qPrintable(Describe(screen)));
  const struct {
    const char* name;
    QString text;
    bool detail;
  } cases[] = {
      {"13,000 files", ManyFilesText(13000), true},
      // Paths that take one line, about two and several at the box's width.
      {"14,000 files restored from a short folder", RestoreText(QStringLiteral("/media/usb/Back"), 14000), true},
      {"14,000 files restored from a longer folder",
       RestoreText(QStringLiteral("/home/endoscopy/workstation-2025/Back/2025-06-30"), 14000), true},
      {"14,000 files restored from a long folder",
       RestoreText(QStringLiteral("/home/endoscopy-workstation/内镜中心工作站程序/backups-of-the-examination-year/"
                                  "第二季度/copied-from-the-old-workstation-before-its-disk-was-replaced"),
                   14000),
       true},
      {"a line of 20,000 characters", QString::fromUtf8(kReason) + '\n' + QString(20000, QChar(0x56fe)), true},
      {"a short text", QString::fromUtf8(kReason) + QStringLiteral("\n以下文件没有备份：\n1\\a.jpg"), false},
  };
  int failed = 0;
  for (const auto& c : cases) {
    const QStringList faults = CheckShownBox(c.text, c.detail);
    for (const QString& f : faults) std::printf("%s: %s\n", c.name, qPrintable(f));
    if (!faults.isEmpty()) ++failed;
  }
  std::fflush(stdout);
  return failed;
}

const bool registered = [] {
  endo::test::RegisterChildOperation(QStringLiteral("long-box-on-the-screen"), LongBoxOnTheScreen);
  return true;
}();

// The lines `text` takes `width` pixels wide in `font`, wrapped between
// words as the box's label wraps it, without the joiners.
QStringList WrappedLines(const QString& text, const QFont& font, int width) {
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  QStringList lines;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    lines << Unjoined(text.mid(line.textStart(), line.textLength()));
  }
  layout.endLayout();
  return lines;
}

// A box's text wraps between words, and between any two Chinese
// characters: a name in brackets broke across lines ("陈" at the end of one,
// "七" at the start of the next). At every width of the label the part in
// brackets stays on one line where it fits, and the name where the part
// does not; the words are the same.
TEST(MessageBoxText, APartInBracketsAndANameInItStayOnOneLine) {
  const QFont font = QApplication::font();
  const QFontMetrics metrics(font);
  const struct {
    QString text;
    QString part;   // in brackets
    QString piece;  // in the part, after its last separator
  } cases[] = {
      {QStringLiteral("数据库中已没有窗口中显示的检查记录（内窥检查编号“20261217-3”，陈七），窗口不再显示它。"),
       QStringLiteral("（内窥检查编号“20261217-3”，陈七）"), QStringLiteral("陈七）")},
      {QStringLiteral("删除图像失败：磁盘是只读的（图像文件夹 Picture/20261216-1）"),
       QStringLiteral("（图像文件夹 Picture/20261216-1）"), QStringLiteral("（图像文件夹 Picture/20261216-1）")},
  };
  for (const auto& c : cases) {
    for (int width = metrics.horizontalAdvance(c.piece); width <= 500; width += 3) {
      SCOPED_TRACE(c.text.toStdString() + " at " + std::to_string(width));
      const QString shown = endo::KeepBracketsTogether(c.text, font, width);
      EXPECT_EQ(Unjoined(shown), c.text);
      const QStringList lines = WrappedLines(shown, font, width);
      const QString together = metrics.horizontalAdvance(c.part) <= width ? c.part : c.piece;
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(together); }))
          << together.toStdString() << " broken: " << lines.join(QStringLiteral(" | ")).toStdString();
    }
  }
}

TEST(MessageBoxOnTheScreen, ABoxNamingThousandsOfFilesFitsItsScreen) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QByteArray savedPlatform = qgetenv("QT_QPA_PLATFORM");
  for (const QSize size : {QSize(1280, 1024), QSize(800, 600)}) {
    SCOPED_TRACE(size.width());
    const QString config = dir.filePath(QStringLiteral("screen-%1.json").arg(size.width()));
    QFile f(config);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("{\"windowFrameMargins\": true, \"screens\": [{\"name\": \"S\", \"x\": 0, \"y\": 0, "
                           "\"width\": %1, \"height\": %2, \"logicalDpi\": 96, \"dpr\": 1}]}")
                .arg(size.width())
                .arg(size.height())
                .toUtf8());
    f.close();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8());
    const endo::test::ChildEnd end =
        endo::test::RunChildOperation(QStringLiteral("long-box-on-the-screen"), {}, kChildMs);
    qputenv("QT_QPA_PLATFORM", savedPlatform);
    EXPECT_EQ(end.exitCode, 0) << end.output.toStdString();
    EXPECT_TRUE(end.output.contains(QStringLiteral("screen %1x%2 at 0,0").arg(size.width()).arg(size.height())))
        << end.output.toStdString();
  }
}

// A window manager frames the box with a title bar the offscreen screens
// lack: the box with its detail open stays on a 1280x1024 screen with it.
TEST(MessageBoxOnTheScreen, ABoxNamingThousandsOfFilesFitsAScreenWithTitleBars) {
  endo::test::ChildEnd end;
  ENDO_REQUIRE_X_SESSION(
      endo::test::RunChildUnderWindowManager(QStringLiteral("long-box-on-the-screen"), &end, kChildMs));
  EXPECT_EQ(end.exitCode, 0) << end.output.toStdString();
  EXPECT_TRUE(end.output.contains(QStringLiteral("screen 1280x"))) << end.output.toStdString();
}

}  // namespace
