// The skinned menu bar: its buttons laid out and painted from the skin's
// menuBar image, hit tests, keyboard and mouse navigation, the Alt rules,
// and the style sheet a window's bar gives up while skinned.
#include "skin/skin_menu_bar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

#include "skin/form_skin.h"
#include "skin/skin_data.h"
#include "skin/skin_manager.h"
#include "skin_menu_fixture.h"
#include "tests/support/test_support.h"

using endo::test::WaitFor;
using skin_test::MenuSkin;

namespace {

// The background #d4d0c8 is looked for again in a grabbed image once the skin is gone, to prove
// that the sheet is really in effect and not just stored.
const QString kSheet = QStringLiteral("QMenuBar { background: #d4d0c8; color: black; }");

// A window with a menu bar child at its top, as the capture window has.
struct BarWindow {
  // The dialog owns the bar, and the menus belong to the bar, so the raw pointers stay valid as
  // long as the window does. The bar holds five actions, which is the button count the tests
  // expect.
  QDialog window;
  QMenuBar* bar;
  QAction *file, *edit, *run, *empty, *view;
  BarWindow() {
    window.resize(500, 300);
    bar = new QMenuBar(&window);
    // On platforms with a global menu bar the bar would otherwise leave the window, and there
    // would be nothing to lay out or grab.
    bar->setNativeMenuBar(false);
    bar->setStyleSheet(kSheet);
    QMenu* fileMenu = bar->addMenu(QStringLiteral("&File"));
    fileMenu->addAction(QStringLiteral("&Open"));
    fileMenu->addAction(QStringLiteral("&Close"));
    file = fileMenu->menuAction();
    QMenu* editMenu = bar->addMenu(QStringLiteral("&Edit"));
    editMenu->addAction(QStringLiteral("&Copy"));
    edit = editMenu->menuAction();
    // Has no drop-down, so a test can make it the active item without opening a menu.
    run = bar->addAction(QStringLiteral("冻结(&R)"));
    // The item without a caption sits between two real ones, so that its zero width and its hit
    // test can be checked against its neighbours.
    empty = bar->addAction(QString());
    QMenu* viewMenu = bar->addMenu(QStringLiteral("&View"));
    viewMenu->addAction(QStringLiteral("&Zoom"));
    view = viewMenu->menuAction();
    // The dialog has no layout, so the bar must be placed by hand, and again after skinning.
    bar->setGeometry(0, 0, window.width(), bar->sizeHint().height());
  }
};

// The component is a fixture member, so TearDown frees the manager while the component still
// exists. A BarWindow is a local of the test and is gone before that.
class SkinMenuBarTest : public ::testing::Test {
 protected:
  void SetUp() override { FreeSkinManager(); }
  void TearDown() override { FreeSkinManager(); }

  // Loads the skin into a new component, skins the window and returns the bar's skinned menu, or
  // null if the bar was not taken over. Assigning `skin_` destroys the component of an earlier
  // round, so loops free the manager before they call this again.
  TWinSkinMenu* Skinned(BarWindow& w, const MenuSkin& m = {}) {
    skin_ = std::make_unique<TSkinData>();
    skin_test::LoadInto(*skin_, skin_test::MenuArchiveOf(m));
    skin_->Loaded();
    SkinManager->Active = true;
    EXPECT_TRUE(SkinManager->SkinWindow(&w.window));
    // The size hint can differ once the skin's style is in place, so the height is taken anew.
    w.bar->setGeometry(0, 0, w.window.width(), w.bar->sizeHint().height());
    return endo::skin::FindSkinMenu(w.bar);
  }

  std::unique_ptr<TSkinData> skin_;
};

// Drops the alpha byte, so that colours from images of different formats compare by red, green and
// blue alone.
QRgb Rgb(QRgb c) { return c & 0xFFFFFF; }

TEST_F(SkinMenuBarTest, ButtonsAreLaidOutFromTheSkinAndTheStyleSheetComesBack) {
  struct Case {
    const char* name;
    MenuSkin skin;
    int first;
  };
  // `first` is the x of the first button. A usable margin gives margin plus 4, so 5 gives 9;
  // without an image it is 6. A margin of 900 in a bar 500 wide falls back to 12, and so does the
  // largest int, to which 4 could not be added without overflow.
  const Case cases[] = {
      {"menuBar image", MenuSkin{.barMargin = 5}, 5 + 4},
      {"no menuBar image", MenuSkin{.bar = false}, 6},
      {"margin beyond the bar", MenuSkin{.barStateSize = QSize(2000, 10), .barMargin = 900}, 12},
      {"margin past the integer range", MenuSkin{.barMargin = 2147483647}, 12},
  };
  for (const Case& c : cases) {
    BarWindow w;
    TWinSkinMenu* menu = Skinned(w, c.skin);
    ASSERT_NE(menu, nullptr) << c.name;
    EXPECT_TRUE(w.bar->styleSheet().isEmpty()) << c.name;
    EXPECT_EQ(w.bar->style(), TSkinManage::MenuStyle(menu->SkinData())) << c.name;
    EXPECT_EQ(w.bar->actionGeometry(w.file).x(), c.first) << c.name;
    const QFontMetrics fm(w.bar->font());
    // The expected width is that of the text plus 10. TextShowMnemonic leaves the ampersand out of
    // the measurement.
    EXPECT_EQ(w.bar->actionGeometry(w.file).width(),
              fm.size(Qt::TextShowMnemonic, QStringLiteral("&File")).width() + 10)
        << c.name;
    // QRect::right() is x + width - 1, so the + 1 means that the buttons adjoin without a gap.
    EXPECT_EQ(w.bar->actionGeometry(w.edit).x(), w.bar->actionGeometry(w.file).right() + 1) << c.name;
    EXPECT_EQ(w.bar->actionGeometry(w.empty).width(), 0) << c.name;
    ASSERT_EQ(menu->Buttons().size(), 5u) << c.name;
    FreeSkinManager();
    EXPECT_EQ(w.bar->styleSheet(), kSheet) << c.name;
    const QImage plain = w.bar->grab().toImage();
    // Three pixels from the right edge lies well past the last button, so this is the bar's own
    // background.
    EXPECT_EQ(Rgb(plain.pixel(plain.width() - 3, plain.height() / 2)), Rgb(qRgb(0xd4, 0xd0, 0xc8))) << c.name;
  }
}

TEST_F(SkinMenuBarTest, ANewSkinLaysTheButtonsOutAnew) {
  BarWindow w;
  ASSERT_NE(Skinned(w, MenuSkin{.barMargin = 5}), nullptr);
  ASSERT_EQ(w.bar->actionGeometry(w.file).x(), 9);
  skin_test::LoadInto(*skin_, skin_test::MenuArchiveOf(MenuSkin{.barMargin = 20}));
  w.bar->grab();
  // The margin goes from 5 to 20, so the first button moves from 9 to 20 + 4 = 24. The new layout
  // need not be there as soon as the bar has been painted, hence the wait.
  EXPECT_TRUE(WaitFor([&] { return w.bar->actionGeometry(w.file).x() == 24; }));
}

TEST_F(SkinMenuBarTest, WithoutTheMainMenuSwitchTheBarKeepsItsLook) {
  BarWindow w;
  skin_ = std::make_unique<TSkinData>();
  skin_test::LoadInto(*skin_, skin_test::MenuArchiveOf(MenuSkin{}));
  // The switch must be cleared before the window is skinned. The window itself still gets its
  // skin; only the bar is left alone, style sheet included.
  skin_->SetSkinControls(kDefaultSkinControls & ~SkinControlBit(xcMainMenu));
  skin_->Loaded();
  SkinManager->Active = true;
  ASSERT_TRUE(SkinManager->SkinWindow(&w.window));
  EXPECT_EQ(endo::skin::FindSkinMenu(w.bar), nullptr);
  EXPECT_EQ(w.bar->styleSheet(), kSheet);
}

TEST_F(SkinMenuBarTest, EmptyCaptionIsNeverHit) {
  BarWindow w;
  TWinSkinMenu* menu = Skinned(w);
  ASSERT_NE(menu, nullptr);
  const QRect emptyRect = w.bar->actionGeometry(w.empty);
  // The item has no width, so its left edge is the one place where a hit could be mistaken for it.
  // The menu must give the same answer there as QMenuBar::actionAt().
  const QPoint at(emptyRect.x(), emptyRect.center().y());
  EXPECT_NE(w.bar->actionAt(at), w.empty);
  EXPECT_EQ(menu->MenuButtonAt(at) ? menu->MenuButtonAt(at)->Command : nullptr, w.bar->actionAt(at));
  const QPoint onFile = w.bar->actionGeometry(w.file).center();
  ASSERT_NE(menu->MenuButtonAt(onFile), nullptr);
  EXPECT_EQ(menu->MenuButtonAt(onFile)->Command, w.file);
}

TEST_F(SkinMenuBarTest, BarIsPaintedFromTheMenuBarImageWithHotButtonsFramed) {
  struct Case {
    const char* name;
    MenuSkin skin;
    bool image;
  };
  const Case cases[] = {{"menuBar image", MenuSkin{}, true}, {"Menubar colour", MenuSkin{.bar = false}, false}};
  for (const Case& c : cases) {
    BarWindow w;
    Skinned(w, c.skin);
    w.window.show();
    ASSERT_TRUE(WaitFor([&] { return w.window.isVisible(); }));
    w.bar->setActiveAction(w.run);  // hot: no drop-down to open
    const QImage shot = w.bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The image has one state for an active window and one for an inactive one. Whether the window
    // gets activated depends on the platform, so the expected colour follows its actual state.
    const QRgb expected = !c.image                    ? qRgb(220, 210, 200)
                          : w.window.isActiveWindow() ? skin_test::kBarActive
                                                      : skin_test::kBarInactive;
    EXPECT_EQ(Rgb(shot.pixel(shot.width() - 5, shot.height() / 2)), Rgb(expected)) << c.name;
    const QRect hot = w.bar->actionGeometry(w.run);
    // The top left pixel of the hot button belongs to its frame. The same corner of a button that
    // is not hot must show the plain bar.
    EXPECT_EQ(Rgb(shot.pixel(hot.topLeft())), Rgb(qRgb(255, 255, 0))) << c.name << ": ButtonHilight frame";
    const QRect cold = w.bar->actionGeometry(w.file);
    EXPECT_EQ(Rgb(shot.pixel(cold.topLeft())), Rgb(expected)) << c.name;
    FreeSkinManager();
  }
}

TEST_F(SkinMenuBarTest, ArrowsAndMouseMoveBetweenDropDowns) {
  BarWindow w;
  TWinSkinMenu* menu = Skinned(w);
  w.window.show();
  QApplication::setActiveWindow(&w.window);
  ASSERT_TRUE(WaitFor([&] { return w.window.isVisible(); }));

  w.bar->setActiveAction(w.file);
  ASSERT_TRUE(WaitFor([&] { return w.file->menu()->isVisible(); }));
  ASSERT_NE(menu->AdjacentMenuButton(false), nullptr);
  // From the first button, backwards leads to the last and forwards to the second, so both the
  // wrap and the ordinary step are covered.
  EXPECT_EQ(menu->AdjacentMenuButton(false)->Command, w.view) << "wraps around";
  EXPECT_EQ(menu->AdjacentMenuButton(true)->Command, w.edit);
  // The key goes to the open drop-down, not to the bar, since an open popup receives the keyboard
  // input.
  QTest::keyClick(w.file->menu(), Qt::Key_Left);
  EXPECT_TRUE(WaitFor([&] { return w.bar->activeAction() == w.view && w.view->menu()->isVisible(); }))
      << "Left on the first opens the last";
  w.view->menu()->hide();

  w.bar->setActiveAction(w.file);
  ASSERT_TRUE(WaitFor([&] { return w.file->menu()->isVisible(); }));
  // Down selects "&Open" first, so that Right is pressed on an item that has no submenu to open.
  QTest::keyClick(w.file->menu(), Qt::Key_Down);
  QTest::keyClick(w.file->menu(), Qt::Key_Right);  // "&Open" has no sub-items
  EXPECT_TRUE(WaitFor([&] { return w.bar->activeAction() == w.edit && w.edit->menu()->isVisible(); }))
      << "Right on an item without sub-items opens the next";

  // The mouse over another bar item switches drop-downs without a click.
  QMouseEvent move(QEvent::MouseMove, QPointF(-1, -1),
                   QPointF(w.bar->mapToGlobal(w.bar->actionGeometry(w.view).center())), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  // The event goes to the open drop-down, as a popup receives mouse moves made outside it. Its
  // local position (-1, -1) is outside the menu, while its global position lies over "&View".
  QApplication::sendEvent(w.edit->menu(), &move);
  EXPECT_TRUE(WaitFor([&] { return w.bar->activeAction() == w.view && w.view->menu()->isVisible(); }));
  w.view->menu()->hide();
}

TEST_F(SkinMenuBarTest, AltWithAnAcceleratorRunsOrOpensAltAloneDoesNothing) {
  BarWindow w;
  TWinSkinMenu* menu = Skinned(w);
  w.window.show();
  QApplication::setActiveWindow(&w.window);
  ASSERT_TRUE(WaitFor([&] { return w.window.isActiveWindow(); }));
  EXPECT_FALSE(w.bar->style()->styleHint(QStyle::SH_MenuBar_AltKeyNavigation, nullptr, w.bar));

  QSignalSpy ran(w.run, &QAction::triggered);
  ASSERT_NE(menu->FindAccelButton(QLatin1Char('r')), nullptr);
  // The lookup ignores case: 'r' finds the caption with "&R", and 'f' finds "&File".
  EXPECT_EQ(menu->FindAccelButton(QLatin1Char('r'))->Command, w.run);
  ASSERT_NE(menu->FindAccelButton(QLatin1Char('f')), nullptr);
  EXPECT_EQ(menu->FindAccelButton(QLatin1Char('f'))->Command, w.file);

  QTest::keyClick(&w.window, Qt::Key_R, Qt::AltModifier);
  EXPECT_TRUE(WaitFor([&] { return ran.count() == 1; })) << "Alt+R runs the command";

  QTest::keyClick(&w.window, Qt::Key_F, Qt::AltModifier);
  EXPECT_TRUE(WaitFor([&] { return w.file->menu()->isVisible(); })) << "Alt+F opens \"&File\"";
  w.file->menu()->hide();
  QTest::qWait(0);

  w.file->setEnabled(false);
  // Disabling the action reaches the laid-out buttons only after a wait. Index 0 is "&File", the
  // first action added to the bar.
  ASSERT_TRUE(WaitFor([&] { return menu->Buttons().size() == 5 && !menu->Buttons()[0].Enabled; }));
  EXPECT_EQ(menu->FindAccelButton(QLatin1Char('F')), nullptr) << "a disabled button has no accelerator";

  QTest::keyPress(&w.window, Qt::Key_Alt);
  QTest::keyRelease(&w.window, Qt::Key_Alt);
  // Gives any delayed reaction to Alt time to run, since the checks that follow expect nothing to
  // have happened.
  QTest::qWait(10);
  EXPECT_EQ(w.bar->activeAction(), nullptr) << "Alt alone does nothing";
  EXPECT_FALSE(w.bar->hasFocus());
}

TEST_F(SkinMenuBarTest, BarWithoutItemsAndTinyBarImage) {
  QDialog window;
  window.resize(300, 200);
  auto* bar = new QMenuBar(&window);
  bar->setNativeMenuBar(false);
  bar->setGeometry(0, 0, 300, 20);
  skin_ = std::make_unique<TSkinData>();
  // The margin of 4 is larger than the 1 by 1 image it applies to, and the bar has no items, so
  // layout, lookup and painting all meet their smallest input.
  skin_test::LoadInto(*skin_, skin_test::MenuArchiveOf(MenuSkin{.barStateSize = QSize(1, 1), .barMargin = 4}));
  skin_->Loaded();
  SkinManager->Active = true;
  ASSERT_TRUE(SkinManager->SkinWindow(&window));
  TWinSkinMenu* menu = endo::skin::FindSkinMenu(bar);
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->Buttons().empty());
  EXPECT_EQ(menu->AdjacentMenuButton(true), nullptr);
  EXPECT_EQ(menu->MenuButtonAt(QPoint(5, 5)), nullptr);
  bar->setGeometry(0, 0, 300, 20);
  const QImage shot = bar->grab().toImage();
  EXPECT_FALSE(shot.isNull());
  QImage painted(300, 20, QImage::Format_RGB32);
  QPainter p(&painted);
  // The painted pixels are not examined; the point is that painting such an image into a 300 by 20
  // area completes.
  menu->Paint(p, painted.rect(), true);
}

TEST_F(SkinMenuBarTest, Accelerators) {
  struct Case {
    const char* caption;
    QChar expected;
  };
  // A doubled ampersand is a literal one, so "Save && &Quit" yields Q. An ampersand with nothing
  // after it, an empty caption and a caption without an ampersand all yield the null character.
  const Case cases[] = {{"&File", QLatin1Char('F')},
                        {"冻结(&F)", QLatin1Char('F')},
                        {"Save && &Quit", QLatin1Char('Q')},
                        {"&", QChar()},
                        {"", QChar()},
                        {"Plain", QChar()}};
  for (const Case& c : cases) {
    EXPECT_EQ(endo::skin::MenuAccelerator(QString::fromUtf8(c.caption)), c.expected) << c.caption;
  }
}

}  // namespace
