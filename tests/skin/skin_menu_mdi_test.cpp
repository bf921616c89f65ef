// The title-bar buttons of a maximised MDI child in the skinned menu bar of
// its frame: drawn from the skin's images in their states, and acting on
// the active child.
#include <gtest/gtest.h>

#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTest>

#include "skin/form_skin.h"
#include "skin/skin_data.h"
#include "skin/skin_manager.h"
#include "skin/skin_menu_bar.h"
#include "skin_menu_fixture.h"
#include "tests/support/test_support.h"

using endo::test::WaitFor;
using skin_test::MenuSkin;

namespace {

// Image k (1-based) of the MDI button with the given base: one colour each.
QRgb MdiColour(int base, int k) { return qRgb(base, 20 * k, 255 - 20 * k); }

// Lays four 14 by 12 cells side by side, image k starting at (k - 1) * 14, so image 3 covers x 28
// to 41. The frame=4 that MdiSkin writes has to match this count.
QImage MdiStrip(int base) {
  QImage strip(4 * 14, 12, QImage::Format_RGB32);
  // The unnamed painter ends with its statement. A QImage takes one painter at a time, so a
  // painter kept alive would make the next image's painter fail.
  for (int k = 1; k <= 4; ++k) QPainter(&strip).fillRect((k - 1) * 14, 0, 14, 12, QColor::fromRgb(MdiColour(base, k)));
  return strip;
}

// A button as the skin describes it: x is its Xcoord, and base becomes the red part of its images'
// colours, so one pixel tells both which button was drawn and in which state.
struct MdiButtonSpec {
  const char* name;
  int action, x, base;
};
// The Xcoords lie 18 apart and the images are 14 wide, which leaves 4 pixels between neighbours.
constexpr MdiButtonSpec kMdiButtons[] = {{"MdiMin", 7, 56, 30}, {"MdiRestore", 8, 38, 90}, {"MdiClose", 9, 20, 150}};

// MenuArchiveOf appends extraIni after its own last section, so every button's text has to open
// with a section header. The ButtonImage line and the archive entry share one name, by which the
// image is found.
MenuSkin MdiSkin() {
  MenuSkin m;
  for (const MdiButtonSpec& b : kMdiButtons) {
    const std::string image = std::string(b.name) + ".bmp";
    m.extraIni += "[Button." + std::string(b.name) + "]\nAction=" + std::to_string(b.action) +
                  "\nAlign=100\nXcoord=" + std::to_string(b.x) +
                  "\nYcoord=0\nVisibility=100\nVisibility1=100\nframe=4\nButtonImage=" + image + "\n";
    m.extraEntries.push_back({image, skin_test::BmpBytes(MdiStrip(b.base))});
  }
  return m;
}

// An MDI frame: a menu bar over the client, two children.
struct MdiWindow {
  // Declared first because bar and area are constructed with it as their parent; it also deletes
  // them, so they are never deleted by hand.
  QWidget frame;
  QMenuBar* bar = new QMenuBar(&frame);
  QMdiArea* area = new QMdiArea(&frame);
  // Guarded pointers: addSubWindow wraps a plain widget in a subwindow that is deleted when
  // closed, and the tests look at the child after that.
  QPointer<QMdiSubWindow> child, other;
  MdiWindow() {
    frame.resize(500, 340);
    bar->setNativeMenuBar(false);
    bar->addMenu(QStringLiteral("&File"))->addAction(QStringLiteral("&Open"));
    bar->setGeometry(0, 0, 500, bar->sizeHint().height());
    area->setGeometry(0, bar->height(), 500, 300);
    child = area->addSubWindow(new QWidget);
    child->resize(200, 150);
    other = area->addSubWindow(new QWidget);
    other->setGeometry(220, 20, 200, 150);
  }
  void MaximiseChild() {
    // The child is activated first, since the buttons act on the active child and the other one
    // was added last.
    area->setActiveSubWindow(child);
    child->showMaximized();
  }
};

class SkinMenuMdiTest : public ::testing::Test {
 protected:
  void SetUp() override { FreeSkinManager(); }
  void TearDown() override { FreeSkinManager(); }

  // Loads the skin, switches skinning on and only then skins the frame and shows it with its
  // children. It checks with EXPECT because ASSERT cannot be used in a function that returns a
  // value, so a caller has to test the result for null itself.
  TWinSkinMenu* Skinned(MdiWindow& w) {
    skin_ = std::make_unique<TSkinData>();
    skin_test::LoadInto(*skin_, skin_test::MenuArchiveOf(MdiSkin()));
    skin_->Loaded();
    SkinManager->Active = true;
    EXPECT_TRUE(SkinManager->SkinWindow(&w.frame));
    w.frame.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&w.frame));
    w.child->show();
    w.other->show();
    return endo::skin::FindSkinMenu(w.bar);
  }

  // The bar's MDI button of the given action, by its rectangle.
  static QRect RectOf(TWinSkinMenu* menu, int action) {
    for (const auto& m : menu->MdiButtons())
      if (m.button->SkinButton.Action == action) return m.rect;
    return QRect();
  }

  std::unique_ptr<TSkinData> skin_;
};

TEST_F(SkinMenuMdiTest, AMaximisedChildsButtonsAreDrawnInTheBarByState) {
  MdiWindow w;
  TWinSkinMenu* menu = Skinned(w);
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->MdiButtons().empty()) << "no child maximised";
  w.MaximiseChild();
  ASSERT_TRUE(WaitFor([&] { return menu->MdiButtons().size() == 3; }, 2000));
  // Laid out from the bar's right end: Xcoord + the menuBar's left margin
  // (2) in from the right, centred in the bar's height.
  const int barWidth = w.bar->width(), barHeight = w.bar->height();
  // In a bar 500 wide the left edges are 500 - 56 - 2 = 442, then 460 and 478; mirrored below they
  // are 58, 40 and 22.
  for (const MdiButtonSpec& b : kMdiButtons)
    EXPECT_EQ(RectOf(menu, b.action), QRect(barWidth - b.x - 2, (barHeight - 12) / 2, 14, 12)) << b.name;
  // Right to left: Xcoord + the margin from the left.
  w.bar->setLayoutDirection(Qt::RightToLeft);
  for (const MdiButtonSpec& b : kMdiButtons)
    EXPECT_EQ(RectOf(menu, b.action), QRect(b.x + 2, (barHeight - 12) / 2, 14, 12)) << b.name;
  w.bar->setLayoutDirection(Qt::LeftToRight);
  QImage image = w.bar->grab().toImage();
  for (const MdiButtonSpec& b : kMdiButtons)
    EXPECT_EQ(image.pixel(RectOf(menu, b.action).center()), MdiColour(b.base, 1)) << b.name;
  // Hot: image 4; pressed: image 2; released outside: no command.
  const QPoint close = RectOf(menu, 9).center();
  QTest::mouseMove(w.bar, close);
  // The hot image may come with a later event, so it is waited for; the pressed image is expected
  // at once, right after the press has been delivered.
  ASSERT_TRUE(WaitFor([&] { return w.bar->grab().toImage().pixel(close) == MdiColour(150, 4); }, 2000));
  QTest::mousePress(w.bar, Qt::LeftButton, {}, close);
  EXPECT_EQ(w.bar->grab().toImage().pixel(close), MdiColour(150, 2));
  QTest::mouseMove(w.bar, QPoint(barWidth / 2, barHeight / 2));
  QTest::mouseRelease(w.bar, Qt::LeftButton, {}, QPoint(barWidth / 2, barHeight / 2));
  // Gives a command queued by mistake the chance to run before the child is checked to be still
  // there and maximised.
  QCoreApplication::processEvents();
  ASSERT_FALSE(w.child.isNull());
  EXPECT_TRUE(w.child->isMaximized());
  EXPECT_EQ(w.bar->grab().toImage().pixel(close), MdiColour(150, 1));
}

TEST_F(SkinMenuMdiTest, TheButtonsActOnTheActiveChild) {
  enum Outcome { kMinimised, kRestored, kClosed };
  struct Case {
    int action;
    Outcome outcome;
  } cases[] = {{7, kMinimised}, {8, kRestored}, {9, kClosed}};
  for (const Case& c : cases) {
    // Each case gets a new window and a new skin, because the command before it has minimised,
    // restored or closed the child.
    MdiWindow w;
    TWinSkinMenu* menu = Skinned(w);
    ASSERT_NE(menu, nullptr);
    w.MaximiseChild();
    ASSERT_TRUE(WaitFor([&] { return menu->MdiButtons().size() == 3; }, 2000)) << c.action;
    QTest::mouseClick(w.bar, Qt::LeftButton, {}, RectOf(menu, c.action).center());
    switch (c.outcome) {
      case kMinimised:
        EXPECT_TRUE(WaitFor([&] { return w.child->isMinimized(); }, 2000)) << c.action;
        break;
      case kRestored:
        EXPECT_TRUE(WaitFor([&] { return !w.child->isMaximized() && !w.child->isMinimized(); }, 2000)) << c.action;
        break;
      case kClosed:
        // The closed child may be deleted already or only hidden, so the guarded pointer is tested
        // before it is used.
        EXPECT_TRUE(WaitFor([&] { return w.child.isNull() || !w.child->isVisible(); }, 2000)) << c.action;
        EXPECT_EQ(w.area->subWindowList().size(), 1) << c.action;
        break;
    }
    ASSERT_FALSE(w.other.isNull());
    // The buttons stay exactly while the active child is maximised (the
    // child activated after a maximised one closed is maximised too).
    QMdiSubWindow* active = w.area->currentSubWindow();
    const bool maximised = active && active->isMaximized();
    EXPECT_TRUE(WaitFor([&] { return menu->MdiButtons().empty() == !maximised; }, 2000)) << c.action;
    // Frees the manager while this case's window still lives and before the next Skinned call
    // replaces the skin it uses.
    FreeSkinManager();
  }
}

TEST_F(SkinMenuMdiTest, AMainWindowsOwnChildButtonsGiveWayToTheSkinsAndComeBack) {
  QMainWindow frame;
  frame.resize(500, 340);
  QMenuBar* bar = frame.menuBar();
  bar->setNativeMenuBar(false);
  bar->addMenu(QStringLiteral("&File"))->addAction(QStringLiteral("&Open"));
  auto* area = new QMdiArea;
  frame.setCentralWidget(area);
  QMdiSubWindow* child = area->addSubWindow(new QWidget);
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  child->show();
  // In a QMainWindow Qt itself puts a maximised child's buttons into the menu bar's corner. They
  // have to be there before the frame is skinned, so that the skin meets them in place.
  child->showMaximized();
  ASSERT_TRUE(WaitFor([&] { return bar->cornerWidget(Qt::TopRightCorner) != nullptr; }, 2000))
      << "Qt's buttons of the maximised child";
  skin_ = std::make_unique<TSkinData>();
  skin_test::LoadInto(*skin_, skin_test::MenuArchiveOf(MdiSkin()));
  skin_->Loaded();
  SkinManager->Active = true;
  ASSERT_TRUE(SkinManager->SkinWindow(&frame));
  TWinSkinMenu* menu = endo::skin::FindSkinMenu(bar);
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(WaitFor([&] { return menu->MdiButtons().size() == 3; }, 2000));
  // Held by a guarded pointer from here on, so the checks after the manager is freed look at this
  // same widget and notice if it was deleted instead of shown again.
  QPointer<QWidget> controls = bar->cornerWidget(Qt::TopRightCorner);
  bar->repaint();
  EXPECT_TRUE(WaitFor([&] { return controls->isHidden(); }, 2000));
  FreeSkinManager();
  ASSERT_FALSE(controls.isNull());
  EXPECT_FALSE(controls->isHidden());
}

}  // namespace
