// A skinned dialog moved by its caption under a real window manager (Xvfb
// and openbox, driven by xdotool): right after it opens, each of five drags
// moves it by exactly what the pointer moved, and a double click on its
// caption maximises it and the next one restores it. The window manager
// moves the window (startSystemMove), so this is seen only with one
// running; without the three programs the test is skipped and says why.
//
// The window manager anchors the move on the press as the program maps it
// from the place it has recorded for the window; a window the manager has
// just mapped anew can be recorded at the origin while it shows elsewhere.
// That state is brought about here the way the window manager's own notice
// would bring it: a configure notice naming the origin.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <memory>

#include "skin/form_skin.h"
#include "skin/skin_data.h"
#include "skin/skin_manager.h"
#include "tests/support/test_support.h"
#include "tests/support/x_session.h"

using endo::test::RecordWindowAtOrigin;
using endo::test::ServerPosition;
using endo::test::WaitFor;
using endo::test::Xdotool;
using endo::test::XSession;

namespace {

constexpr int kDrags = 5;
const QPoint kDragBy(60, 40);

// Counts presses the window receives.
class PressWatch : public QObject {
 public:
  int presses = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress) ++presses;
    return false;
  }
};

// The five drags of a shown skinned dialog; the number that did not follow
// the pointer. With `recordedAtOrigin` the program's record of the dialog's
// place is at the origin when the first drag starts.
int DragFiveTimes(QDialog& dialog, bool recordedAtOrigin) {
  PressWatch watch;
  if (!WaitFor(
          [&] {
            const TWinSkinForm* f = SkinManager->FindFormSkin(&dialog);
            return f && f->SkinStateValue() == TWinSkinForm::ssSkinned && dialog.windowHandle() &&
                   dialog.windowHandle()->isExposed() && f->Overlay();
          },
          30000)) {
    std::printf("the dialog was not shown skinned\n");
    return kDrags;
  }
  if (recordedAtOrigin) {
    const QPoint shown = ServerPosition(dialog);
    const QString apart = RecordWindowAtOrigin(dialog);
    if (!apart.isEmpty()) {
      std::printf("the record of the dialog's place could not be set apart from the screen: %s\n", qPrintable(apart));
      return kDrags;
    }
    std::printf("recorded at 0,0, shown at %d,%d\n", shown.x(), shown.y());
  }
  int failures = 0;
  for (int i = 0; i < kDrags; ++i) {
    QWidget* caption = SkinManager->FindFormSkin(&dialog)->Overlay();
    caption->installEventFilter(&watch);
    const QPoint start = ServerPosition(dialog);
    const QPoint press = start + QPoint(dialog.width() / 2, caption->height() / 2);
    const int pressesBefore = watch.presses;
    Xdotool({QStringLiteral("mousemove"), QString::number(press.x()), QString::number(press.y())});
    Xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    WaitFor([&] { return watch.presses > pressesBefore; }, 10000);
    // The pointer moves in three steps, each seen by the window manager.
    for (int step = 1; step <= 3; ++step) {
      const QPoint to = press + kDragBy * step / 3;
      Xdotool({QStringLiteral("mousemove"), QString::number(to.x()), QString::number(to.y())});
    }
    Xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    const QPoint wanted = start + kDragBy;
    WaitFor([&] { return dialog.geometry().topLeft() == wanted && ServerPosition(dialog) == wanted; }, 10000);
    const QPoint moved = ServerPosition(dialog) - start;
    std::printf("drag %d: moved by %d,%d (from %d,%d)\n", i + 1, moved.x(), moved.y(), start.x(), start.y());
    if (moved != kDragBy) ++failures;
  }
  std::fflush(stdout);
  return failures;
}

// The child: a skinned main window as the program's (frameless, maximised,
// modal) and, once it wears the skin, a dialog like the skin chooser (a
// window of its own, opened modal from a menu command) dragged five times
// by its caption right after it opens. Prints each drag's movement; 0 when
// every one followed the pointer.
int CaptionDragsUnderWindowManager(bool recordedAtOrigin) {
  QDialog main;
  main.setWindowTitle(QStringLiteral("内窥镜图像工作站"));
  main.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  main.setWindowState(Qt::WindowMaximized);
  auto* skin = new TSkinData(&main);
  skin->Loaded();
  skin->SetSkinFile(QStringLiteral(ENDO_SOURCE_DIR "/resources/skins/bluegrey.skn"));
  skin->SetActive(true);
  main.show();
  if (!WaitFor([&] { return SkinManager && SkinManager->FindFormSkin(&main); }, 30000)) {
    std::printf("the main window was not skinned\n");
    return 2;
  }

  QDialog dialog;
  dialog.setWindowTitle(QStringLiteral("更换软件皮肤"));
  auto* layout = new QGridLayout(&dialog);
  layout->addWidget(new QLabel(QStringLiteral("软件皮肤选择："), &dialog), 0, 0);
  auto* combo = new QComboBox(&dialog);
  combo->setEditable(true);
  layout->addWidget(combo, 0, 1, 1, 2);
  layout->addWidget(new QPushButton(QStringLiteral("恢复原形"), &dialog), 1, 0);
  layout->addWidget(new QPushButton(QStringLiteral("确认"), &dialog), 1, 1);
  layout->addWidget(new QPushButton(QStringLiteral("退出"), &dialog), 1, 2);
  int failures = kDrags;
  QTimer::singleShot(0, &main, [&] {
    // The drags run in the dialog's own modal loop.
    QTimer::singleShot(0, &dialog, [&] {
      failures = DragFiveTimes(dialog, recordedAtOrigin);
      dialog.done(QDialog::Accepted);
    });
    dialog.exec();
    main.done(QDialog::Accepted);
  });
  main.exec();
  return failures == 0 ? 0 : 1;
}

// Waits until the dialog stands in the state wanted, on the screen too:
// maximised over the whole screen, or back in its normal size.
bool ShownAs(QDialog& dialog, bool maximized, const QRect& normal) {
  return WaitFor(
      [&] {
        const TWinSkinForm* f = SkinManager->FindFormSkin(&dialog);
        if (!f || dialog.isMaximized() != maximized) return false;
        if (maximized)
          return f->WindowStateValue() == TWinSkinForm::wsMaximized && ServerPosition(dialog) == QPoint(0, 0);
        return f->WindowStateValue() == TWinSkinForm::wsNormal && dialog.size() == normal.size();
      },
      10000);
}

// The child: a skinned dialog with a maximise box (as the print-template
// window), double-clicked in the middle of its caption with its two clicks
// 40, 120 and 250 ms apart: the first double click maximises it, the next
// restores it. Prints what each did; 0 when every one did its part.
int CaptionDoubleClicksUnderWindowManager() {
  QDialog dialog;
  dialog.setWindowTitle(QStringLiteral("打印模板"));
  dialog.setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                        Qt::WindowCloseButtonHint);
  dialog.resize(480, 320);
  auto* layout = new QGridLayout(&dialog);
  layout->addWidget(new QLabel(QStringLiteral("模板名称："), &dialog), 0, 0);
  auto* skin = new TSkinData(&dialog);
  skin->Loaded();
  skin->SetSkinFile(QStringLiteral(ENDO_SOURCE_DIR "/resources/skins/bluegrey.skn"));
  skin->SetActive(true);
  int failures = 0;
  QTimer::singleShot(0, &dialog, [&] {
    const auto skinned = [&] {
      const TWinSkinForm* f = SkinManager ? SkinManager->FindFormSkin(&dialog) : nullptr;
      return f && f->SkinStateValue() == TWinSkinForm::ssSkinned && dialog.windowHandle() &&
             dialog.windowHandle()->isExposed() && f->Overlay() && ServerPosition(dialog) == dialog.pos();
    };
    if (!WaitFor(skinned, 30000)) {
      std::printf("the dialog was not shown skinned\n");
      failures = 1;
      dialog.done(QDialog::Rejected);
      return;
    }
    // The clicks go to an active window: none is taken for focusing it.
    dialog.activateWindow();
    WaitFor([&] { return dialog.isActiveWindow(); }, 10000);
    const QRect normal = dialog.geometry();
    for (const int delay : {40, 120, 250}) {
      for (const bool maximize : {true, false}) {
        const TWinSkinForm* f = SkinManager->FindFormSkin(&dialog);
        const QPoint middle = ServerPosition(dialog) + QPoint(dialog.width() / 2, f->Borders().top() / 2);
        Xdotool({QStringLiteral("mousemove"), QString::number(middle.x()), QString::number(middle.y())});
        Xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
                 QString::number(delay), QStringLiteral("1")});
        const bool done = ShownAs(dialog, maximize, normal);
        std::printf("double click %d ms apart: %s (%d,%d %dx%d)\n", delay,
                    done ? (maximize ? "maximised" : "restored") : "left the window as it was", dialog.x(), dialog.y(),
                    dialog.width(), dialog.height());
        if (!done) {
          ++failures;
          // The next case starts from a normal window.
          dialog.showNormal();
          ShownAs(dialog, false, normal);
          break;
        }
      }
    }
    std::fflush(stdout);
    dialog.done(QDialog::Accepted);
  });
  dialog.exec();
  return failures == 0 ? 0 : 1;
}

const bool registered = [] {
  endo::test::RegisterChildOperation(QStringLiteral("caption-drags"),
                                     [] { return CaptionDragsUnderWindowManager(false); });
  endo::test::RegisterChildOperation(QStringLiteral("caption-drags-recorded-at-origin"),
                                     [] { return CaptionDragsUnderWindowManager(true); });
  endo::test::RegisterChildOperation(QStringLiteral("caption-double-clicks"), CaptionDoubleClicksUnderWindowManager);
  return true;
}();

TEST(FormSkinUnderWindowManager, FreshDialogFollowsEveryCaptionDragExactly) {
  // The child inherits this process's environment: the display and the
  // platform are set here for it (this process keeps its own platform).
  const QByteArray savedDisplay = qgetenv("DISPLAY"), savedPlatform = qgetenv("QT_QPA_PLATFORM");
  const auto restore = [&] {
    qputenv("DISPLAY", savedDisplay);
    qputenv("QT_QPA_PLATFORM", savedPlatform);
  };
  struct Case {
    const char* operation;
    bool needsXcb;
  };
  const Case cases[] = {
      {"caption-drags", false},
      // The first drag starts while the program's record of the place lags
      // behind the screen.
      {"caption-drags-recorded-at-origin", true},
  };
  {
    XSession x;
    const endo::test::XStart started = x.Start();
    if (!started.why.isEmpty()) restore();
    ENDO_REQUIRE_X_SESSION(started);
    qputenv("QT_QPA_PLATFORM", "xcb");
    for (const Case& c : cases) {
      SCOPED_TRACE(c.operation);
#ifndef ENDO_HAVE_XCB
      if (c.needsXcb) {
        std::printf("%s not run: built without the X client library\n", c.operation);
        continue;
      }
#endif
      const endo::test::ChildEnd end = endo::test::RunChildOperation(QString::fromLatin1(c.operation), {}, 240000);
      EXPECT_EQ(end.exitCode, 0) << end.output.toStdString();
      EXPECT_EQ(end.output.count(QStringLiteral("moved by 60,40")), kDrags) << end.output.toStdString();
    }
  }
  restore();
}

TEST(FormSkinUnderWindowManager, DoubleClickOnTheCaptionMaximisesAndRestores) {
  endo::test::ChildEnd end;
  ENDO_REQUIRE_X_SESSION(endo::test::RunChildUnderWindowManager(QStringLiteral("caption-double-clicks"), &end, 240000));
  EXPECT_EQ(end.exitCode, 0) << end.output.toStdString();
  for (const char* delay : {"40", "120", "250"}) {
    for (const char* done : {"maximised", "restored"}) {
      EXPECT_TRUE(end.output.contains(QStringLiteral("double click %1 ms apart: %2 ").arg(delay, done)))
          << end.output.toStdString();
    }
  }
}

}  // namespace
