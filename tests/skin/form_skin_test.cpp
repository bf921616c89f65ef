// The skin of one window: metrics, region, caption and buttons, the frame
// in use (move, resize, maximise, system menu, close) and detaching.
#include "skin/form_skin.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSizeGrip>
#include <QTest>
#include <QVBoxLayout>

#include "skin/skin_data.h"
#include "skin_fixture.h"
#include "tests/support/label_contrast.h"
#include "tests/support/test_support.h"

using endo::test::WaitFor;
using skin_test::FrameSkin;
using skin_test::MakeSkin;

namespace {

// A window with a layout-managed button, a child placed by coordinates and
// a fixed palette colour.
struct TestWindow {
  // The window owns the button and the label below through Qt's parent link, so the two pointers
  // hold just as long as this member does and need no delete.
  QWidget window;
  QPushButton* managed;
  QLabel* placed;
  explicit TestWindow(Qt::WindowFlags flags = Qt::Window) {
    window.setWindowFlags(flags);
    window.setWindowTitle(QStringLiteral("测试窗口"));
    auto* layout = new QVBoxLayout(&window);
    managed = new QPushButton(QStringLiteral("确认"), &window);
    layout->addWidget(managed);
    placed = new QLabel(QStringLiteral("label"), &window);
    // The label is not added to the layout, so it stays at 5, 6 until something moves it. The
    // tests use it to measure how far the skin shifts children placed by coordinates.
    placed->setGeometry(5, 6, 50, 20);
    window.resize(300, 200);
    window.move(100, 100);
  }
};

// Puts a skin on a window in the order the form needs: the window first, then the skin data, then
// Skinned to apply the frame. The skin is declared before the form, so the form is destroyed
// first, while the data it was attached to still exists. Declare the window before this struct in
// a test, so that it outlives both.
struct Attached {
  std::unique_ptr<TSkinData> skin;
  TWinSkinForm form;
  Attached(QWidget& w, const FrameSkin& s = {}) : skin(MakeSkin(s)) {
    form.SetWindow(&w);
    form.AttachForm(skin.get(), &w);
    form.Skinned();
  }
};

// The point is in the coordinates of the overlay itself. The tests pass window coordinates for the
// caption overlay, while a point on a side strip is first mapped with mapFrom.
void Click(QWidget* overlay, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
  QTest::mouseClick(overlay, button, Qt::NoModifier, at);
}

TEST(FormSkinMetrics, BordersComeFromTheImagesDividedByTheirFrames) {
  // Top 40 x 60 with Frame 2: caption 30; left/right/bottom 4.
  TestWindow t;
  t.window.show();
  Attached a(t.window);
  EXPECT_EQ(a.form.Borders(), QMargins(4, 30, 4, 4));
  EXPECT_EQ(a.form.FrameKind(), 0);
  // The client keeps its size; the window grows by the borders.
  EXPECT_EQ(t.window.size(), QSize(308, 234));
  // The borders become contents margins: 300 + 4 + 4 = 308 and 200 + 30 + 4 = 234 outside, which
  // leaves the original 300 x 200 from (4, 30) on.
  EXPECT_EQ(t.window.contentsRect(), QRect(4, 30, 300, 200));
  // Contents margins move what a layout manages but not a child placed by hand, so the skin has to
  // shift this one: 5 + 4 = 9 and 6 + 30 = 36.
  EXPECT_EQ(t.placed->pos(), QPoint(9, 36));
  EXPECT_TRUE(t.window.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(t.window.palette().color(QPalette::Window), QColor(200, 210, 220));
}

TEST(FormSkinMetrics, WindowMaximisedBeforeItsSkinKeepsItsClientInsideTheFrame) {
  TestWindow t;
  t.window.showMaximized();
  ASSERT_TRUE(WaitFor([&] { return t.window.isMaximized(); }));
  // Read before the skin goes on. A normal window would grow by 8 x 34 here; the maximised one has
  // to take the borders out of its client instead.
  const QSize maximised = t.window.size();
  Attached a(t.window);
  // The caption covers nothing of the client: a menu bar at its top stays
  // in sight; the window keeps the screen's size.
  EXPECT_EQ(t.window.contentsMargins(), QMargins(4, 30, 4, 4));
  // The layout places this button inside the contents margins, so it cannot start above the
  // caption's 30 pixels.
  EXPECT_GE(t.managed->y(), 30);
  EXPECT_EQ(t.placed->pos(), QPoint(9, 36));
  EXPECT_EQ(t.window.size(), maximised);
  // Taking the skin off has to undo both the margins and the shift of the label, also when the
  // window is maximised.
  a.form.Unskin();
  EXPECT_EQ(t.window.contentsMargins(), QMargins());
  EXPECT_EQ(t.placed->pos(), QPoint(5, 6));
}

// Labels on the form, in a group box and in a plain container take the
// skin's text colour with its face colour: legible in a light skin and in
// a dark one, measured on what is drawn; unskinned, they have their own
// colour again.
TEST(FormSkinMetrics, LabelsOnTheFaceColourAreLegibleInEverySkin) {
  struct Case {
    const char* name;
    const char* colours;
  };
  const Case cases[] = {
      {"light", "ButtonFace=200,210,220\nButtonText=20,30,40\n"},
      {"dark", "ButtonFace=45,50,58\nButtonText=235,235,235\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestWindow t;
    auto* group = new QGroupBox(QStringLiteral("患者"), &t.window);
    group->setGeometry(60, 30, 200, 60);
    (new QLabel(QStringLiteral("姓名："), group))->setGeometry(10, 25, 60, 20);
    auto* container = new QWidget(&t.window);
    container->setGeometry(60, 100, 200, 30);
    (new QLabel(QStringLiteral("住院(门诊)号："), container))->setGeometry(0, 5, 120, 20);
    t.window.show();
    // Taken before the skin goes on, to compare with once it is off again.
    const QColor own = t.placed->palette().color(QPalette::WindowText);
    FrameSkin skin;
    skin.colours = c.colours;
    {
      // The inner block ends the form and its skin data before the label's colour is read again,
      // so the last check sees the window with nothing attached.
      Attached a(t.window, skin);
      // Filled by the contrast helper and printed if the check fails.
      QString worst;
      const QColor face = t.window.palette().color(QPalette::Window);
      EXPECT_GE(endo::test::LeastLabelContrast(&t.window, face, &worst), 4.5) << worst.toStdString();
      a.form.Unskin();
    }
    EXPECT_EQ(t.placed->palette().color(QPalette::WindowText), own);
  }
}

// A window that asked for no frame keeps that choice: it gets frame kind 2 instead of 0, zero
// borders, no overlay and an unchanged size.
TEST(FormSkinMetrics, FramelessWindowGetsNoFrame) {
  TestWindow t(Qt::Window | Qt::FramelessWindowHint);
  t.window.show();
  Attached a(t.window);
  EXPECT_EQ(a.form.FrameKind(), 2);
  EXPECT_EQ(a.form.Borders(), QMargins(0, 0, 0, 0));
  EXPECT_EQ(t.window.size(), QSize(300, 200));
  EXPECT_EQ(a.form.Overlay(), nullptr);
}

// Images this large would ask for borders that leave no room for the client. Each border is held
// to a quarter of the available screen in its direction, and the whole window to the screen.
TEST(FormSkinMetrics, HostileBordersStayWithinTheScreen) {
  FrameSkin s;
  s.topHeight = 20000;
  s.side = 5000;
  TestWindow t;
  t.window.show();
  Attached a(t.window, s);
  const QSize screen = t.window.screen()->availableGeometry().size();
  EXPECT_LE(a.form.Borders().top(), screen.height() / 4);
  EXPECT_LE(a.form.Borders().left(), screen.width() / 4);
  EXPECT_LE(t.window.width(), screen.width());
  EXPECT_LE(t.window.height(), screen.height());
  // A caption of 10000 characters has to go through painting as well; grab draws the window at
  // once, without waiting for a paint event.
  t.window.setWindowTitle(QString(10000, QLatin1Char('x')));
  EXPECT_FALSE(t.window.grab().isNull());
}

TEST(FormSkinRegion, TransparencyShapesTheWindow) {
  struct Case {
    const char* name;
    int top, bottom;
    bool fullRect;
  } cases[] = {
      {"no transparent border", 0, 0, true},
      {"only the bottom transparent", 0, 1, false},
      {"only the top transparent", 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameSkin s;
    s.topTrans = c.top;
    s.bottomTrans = c.bottom;
    TestWindow t;
    t.window.show();
    Attached a(t.window, s);
    const QRect all(QPoint(0, 0), t.window.size());
    // There is a region even when no border is transparent; it is then the full rectangle, as the
    // first row of the table expects.
    ASSERT_TRUE(a.form.HasRegion());
    EXPECT_EQ(a.form.Region() == QRegion(all), c.fullRect);
    EXPECT_EQ(t.window.mask(), a.form.Region());
    if (c.top) {
      EXPECT_FALSE(a.form.Region().contains(QPoint(4, 0)));  // magenta corner of the Top
    }
    if (c.bottom) {
      // The last pixel row, in the first column right of the 4 pixel left border.
      EXPECT_FALSE(a.form.Region().contains(QPoint(4, all.height() - 1)));
    }
    // Transparency belongs to the borders, so a point in the middle of the client stays in the
    // region in each case.
    EXPECT_TRUE(a.form.Region().contains(QPoint(150, 100)));
  }
}

// Asks the form about buttons made up by the test. The same data, codes 2 and 6 with action 1, is
// visible on a normal window and hidden on a maximised one, so the answer depends on the window's
// state and flags as well as on the button.
TEST(FormSkinButtons, VisibilityFollowsTheTable) {
  struct Case {
    const char* name;
    Qt::WindowFlags flags;
    int visibility, visibility1, action;
    bool maximized, visible;
  } cases[] = {
      {"close, plain window", Qt::Window, 0, 0, 0, false, true},
      {"maximise when normal", Qt::Window, 2, 6, 1, false, true},
      {"maximise when maximised", Qt::Window, 2, 6, 1, true, false},
      {"restore when maximised", Qt::Window, 1, 6, 1, true, true},
      {"maximise on a dialog without the box", Qt::Dialog, 6, 0, 5, false, false},
      {"minimise on a dialog without the box", Qt::Dialog, 0, 8, 5, false, false},
      {"action 1 without a maximise box", Qt::Dialog, 0, 0, 1, false, false},
      {"code 5 never", Qt::Window, 5, 0, 5, false, false},
      {"code 300 always", Qt::Window, 300, 300, 5, false, true},
      {"code 7 lacks maximise box", Qt::Dialog, 7, 7, 5, false, true},
  };
  // One skin serves all rows. It is declared outside the loop and so outlives each form attached
  // to it.
  auto skin = MakeSkin();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget w;
    w.setWindowFlags(c.flags);
    w.resize(200, 100);
    // The window is not shown in this test; on a hidden widget Qt just records the state, so no
    // window manager is needed and there is nothing to wait for.
    if (c.maximized) w.setWindowState(Qt::WindowMaximized);
    TWinSkinForm form;
    form.SetWindow(&w);
    // Skinned is left out on purpose of the question asked here: whether a button is visible can
    // be answered once window and skin are known, before a frame is applied.
    form.Attach(skin.get());
    TDataSkinSysButton b;
    b.Visibility = c.visibility;
    b.Visibility1 = c.visibility1;
    b.Action = c.action;
    EXPECT_EQ(form.IsSysButtonVisible(b), c.visible);
    form.Unskin();
  }
}

TEST(FormSkinButtons, LaidOutFromTheRightAndPaintedInTheCaption) {
  TestWindow t;
  t.window.show();
  Attached a(t.window);
  const QImage shot = t.window.grab().toImage();
  // The picture is kept for looking at by eye; no check reads it back.
  shot.save(QDir::temp().filePath(QStringLiteral("form_skin_frame.png")));
  const int W = t.window.width();
  // Close at W - 22, maximise at W - 40, minimise at W - 58.
  std::map<int, QRect> byAction;
  for (const auto& b : a.form.SysButtons()) {
    // Hidden buttons are skipped, since one with the same action would otherwise overwrite the
    // place of the visible one in the map.
    if (b->Visible) byAction[b->SkinButton.Action] = b->Rect;
  }
  EXPECT_EQ(byAction[0], QRect(W - 22, 4, 16, 16));
  EXPECT_EQ(byAction[1], QRect(W - 40, 4, 16, 16));
  EXPECT_EQ(byAction[2], QRect(W - 58, 4, 16, 16));
  // The middle of the close button: it starts at W - 22 and 4 and is 16 wide and high, so its
  // centre is W - 14, 12.
  EXPECT_EQ(shot.pixelColor(W - 14, 12), QColor(200, 40, 40));  // close, state 1
  EXPECT_EQ(shot.pixelColor(100, 2), QColor(40, 70, 120));      // caption, active state
  EXPECT_EQ(shot.pixelColor(1, 100), QColor(40, 70, 120));      // left border
}

TEST(FormSkinButtons, CloseButtonClosesAndPressReleasedOutsideDoesNothing) {
  TestWindow t;
  t.window.show();
  Attached a(t.window);
  QWidget* overlay = a.form.Overlay();
  ASSERT_NE(overlay, nullptr);
  const QPoint close(t.window.width() - 14, 12);
  // Pressed on the button, released outside it: no action; the next
  // timer tick gives the button back its normal state.
  QTest::mousePress(overlay, Qt::LeftButton, Qt::NoModifier, close);
  ASSERT_NE(a.form.HotObject(), nullptr);
  // Kept because the form drops its hot object on the tick below, while the button's state is
  // still to be checked after that.
  TNCObject* pressed = a.form.HotObject();
  EXPECT_EQ(pressed->State, 2);
  QTest::mouseRelease(overlay, Qt::LeftButton, Qt::NoModifier, QPoint(100, 12));
  // Runs whatever the release may have queued, so that a window still visible afterwards means no
  // close was under way.
  QCoreApplication::processEvents();
  EXPECT_TRUE(t.window.isVisible());
  a.form.TimerTick();
  EXPECT_EQ(a.form.HotObject(), nullptr);
  EXPECT_EQ(pressed->State, 1);
  Click(overlay, close);
  // The close may arrive through the event loop after the click has returned, hence the wait
  // instead of a direct check.
  ASSERT_TRUE(WaitFor([&] { return !t.window.isVisible(); }, 2000));
}

TEST(FormSkinCommands, CaptionDragMovesEdgeDragResizes) {
  TestWindow t;
  t.window.show();
  Attached a(t.window);
  QWidget* overlay = a.form.Overlay();
  const QPoint start = t.window.pos();
  QTest::mousePress(overlay, Qt::LeftButton, Qt::NoModifier, QPoint(100, 15));
  QTest::mouseMove(overlay, QPoint(130, 35));
  QTest::mouseRelease(overlay, Qt::LeftButton, Qt::NoModifier, QPoint(130, 35));
  EXPECT_EQ(t.window.pos(), start + QPoint(30, 20));
  const QSize size = t.window.size();
  // The right border's strip takes the press at the window's right edge.
  QWidget* right = t.window.childAt(t.window.width() - 2, 100);
  ASSERT_NE(right, nullptr);
  ASSERT_EQ(right->objectName(), QStringLiteral("SkinFrameOverlay"));
  // The strip does not start at the window's origin, so the point has to be turned into the
  // strip's own coordinates before it is pressed.
  const QPoint edge = right->mapFrom(&t.window, QPoint(t.window.width() - 2, 100));
  QTest::mousePress(right, Qt::LeftButton, Qt::NoModifier, edge);
  QTest::mouseMove(right, edge + QPoint(40, 0));
  QTest::mouseRelease(right, Qt::LeftButton, Qt::NoModifier, edge + QPoint(40, 0));
  EXPECT_EQ(t.window.size(), size + QSize(40, 0));
  // The region follows the new size.
  EXPECT_EQ(t.window.mask().boundingRect().width(), t.window.width());
  // Dragged far past the screen, the window grows to the screen's width only.
  const int most = t.window.screen()->availableGeometry().width();
  // Mapped anew, because the window is 40 pixels wider now and the strip has gone with its right
  // edge.
  const QPoint edge2 = right->mapFrom(&t.window, QPoint(t.window.width() - 2, 100));
  QTest::mousePress(right, Qt::LeftButton, Qt::NoModifier, edge2);
  QTest::mouseMove(right, edge2 + QPoint(most * 2, 0));
  QTest::mouseRelease(right, Qt::LeftButton, Qt::NoModifier, edge2 + QPoint(most * 2, 0));
  EXPECT_EQ(t.window.width(), most);
}

// A caption press moves nothing until the pointer has gone the drag
// distance (so that a double click reaches the window); from then on the
// window follows the pointer from the press, the first stretch included.
TEST(FormSkinCommands, CaptionDragStartsPastTheDragDistanceAndFollowsFromThePress) {
  TestWindow t;
  t.window.show();
  Attached a(t.window);
  QWidget* overlay = a.form.Overlay();
  const QPoint start = t.window.pos();
  const QPoint press(100, 15);
  const int distance = QApplication::startDragDistance();
  // The first move below is 1 + 1 = 2 pixels long as Qt measures drags. With a drag distance of 2
  // or less it would already start the drag and the next check would mean nothing.
  ASSERT_GT(distance, 2);
  QTest::mousePress(overlay, Qt::LeftButton, Qt::NoModifier, press);
  QTest::mouseMove(overlay, press + QPoint(1, 1));
  EXPECT_EQ(t.window.pos(), start);
  QTest::mouseMove(overlay, press + QPoint(distance, 0));
  // The window moves by the whole distance, not just by what lies past the threshold; otherwise it
  // would lag behind the pointer for the rest of the drag.
  EXPECT_EQ(t.window.pos(), start + QPoint(distance, 0));
  // Later points of the strip are read where the window now is.
  QTest::mouseMove(overlay, press + QPoint(7, 3));
  // The window has moved again since the last point, so this release lies another 7, 3 further on
  // the screen. The position expected below does not include that: a release ends the drag without
  // moving the window.
  QTest::mouseRelease(overlay, Qt::LeftButton, Qt::NoModifier, press + QPoint(7, 3));
  EXPECT_EQ(t.window.pos(), start + QPoint(distance + 7, 3));
}

// A left-edge drag far to the right stops at the window's minimum width
// exactly, the right edge fixed.
TEST(FormSkinCommands, LeftEdgeDragStopsAtTheMinimumWidthWithTheRightEdgeFixed) {
  TestWindow t;
  t.window.setMinimumWidth(180);
  t.window.show();
  Attached a(t.window);
  // Taken with the skin on, so it already includes the borders and compares directly with the
  // geometry after the drag.
  const QRect before = t.window.geometry();
  QWidget* left = t.window.childAt(1, 100);
  ASSERT_NE(left, nullptr);
  ASSERT_EQ(left->objectName(), QStringLiteral("SkinFrameOverlay"));
  const QPoint edge = left->mapFrom(&t.window, QPoint(1, 100));
  QTest::mousePress(left, Qt::LeftButton, Qt::NoModifier, edge);
  // The window is 308 wide, so following the pointer for 1000 pixels would turn its width
  // negative.
  QTest::mouseMove(left, edge + QPoint(1000, 0));
  QTest::mouseRelease(left, Qt::LeftButton, Qt::NoModifier, edge + QPoint(1000, 0));
  // The skin's frame is added to the window's own minimum.
  const QMargins frame = a.form.Borders();
  // With borders of 4 this is 180 + 4 + 4 = 188. The left edge therefore travels 308 - 188 = 120
  // of the 1000 pixels and stops.
  ASSERT_EQ(t.window.minimumWidth(), 180 + frame.left() + frame.right());
  EXPECT_EQ(t.window.width(), t.window.minimumWidth());
  // If the left edge went on with the pointer while the width was held at its minimum, the whole
  // window would slide to the right; the fixed right edge rules that out.
  EXPECT_EQ(t.window.geometry().right(), before.right());
}

TEST(FormSkinCommands, DoubleClickMaximisesAndRestores) {
  TestWindow t;
  t.window.show();
  Attached a(t.window);
  // The skinned geometry, 308 x 234. Coming back to exactly this shows that the borders are not
  // added a second time on restoring.
  const QRect normal = t.window.geometry();
  QTest::mouseDClick(a.form.Overlay(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 15));
  ASSERT_TRUE(WaitFor([&] { return t.window.isMaximized(); }, 2000));
  EXPECT_EQ(a.form.WindowStateValue(), TWinSkinForm::wsMaximized);
  // A maximised window's caption does not move it.
  const QPoint at = t.window.pos();
  QTest::mousePress(a.form.Overlay(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 15));
  QTest::mouseMove(a.form.Overlay(), QPoint(150, 40));
  QTest::mouseRelease(a.form.Overlay(), Qt::LeftButton, Qt::NoModifier, QPoint(150, 40));
  EXPECT_EQ(t.window.pos(), at);
  QTest::mouseDClick(a.form.Overlay(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 15));
  ASSERT_TRUE(WaitFor([&] { return !t.window.isMaximized(); }, 2000));
  EXPECT_EQ(t.window.geometry(), normal);
}

TEST(FormSkinCommands, MinimiseAndMaximiseButtons) {
  TestWindow t;
  t.window.show();
  Attached a(t.window);
  const int W = t.window.width();
  // The button starts at W - 40 and is 16 wide, so its middle is W - 32; in the same way minimise,
  // from W - 58, is hit at W - 50.
  Click(a.form.Overlay(), QPoint(W - 32, 12));  // maximise
  ASSERT_TRUE(WaitFor([&] { return t.window.isMaximized(); }, 2000));
  // The restore button now stands where maximise was.
  Click(a.form.Overlay(), QPoint(t.window.width() - 32, 12));
  ASSERT_TRUE(WaitFor([&] { return !t.window.isMaximized(); }, 2000));
  // The x is worked out from the current width, not from W. The wait before it matters too: until
  // the window is back to normal, the buttons may still stand where the maximised width put them.
  Click(a.form.Overlay(), QPoint(t.window.width() - 50, 12));  // minimise
  ASSERT_TRUE(WaitFor([&] { return t.window.isMinimized(); }, 2000));
  EXPECT_EQ(a.form.WindowStateValue(), TWinSkinForm::wsMinimized);
}

TEST(FormSkinCommands, RightClickOpensSystemMenuAndTwoClose) {
  TestWindow t;
  t.window.show();
  Attached a(t.window);
  Click(a.form.Overlay(), QPoint(100, 15), Qt::RightButton);
  ASSERT_NE(a.form.SysMenu(), nullptr);
  // The menu is open while the test goes on, so opening it has to return at once and not wait for
  // a choice.
  EXPECT_TRUE(a.form.SysMenu()->isVisible());
  QStringList texts;
  for (QAction* action : a.form.SysMenu()->actions()) texts << action->text();
  // The texts carry a blank on either side, and the empty one is the separator.
  EXPECT_EQ(texts, QStringList({" Restore ", " Maximize ", " Minimize ", "", " Close "}));
  EXPECT_FALSE(a.form.SysMenu()->actions().front()->isEnabled());  // the window is normal
  // Keep slow steps out of the lines between the right click and this call, or the two requests no
  // longer fall within the double-click time and the window is not closed.
  a.form.ShowSysMenu(QPoint(10, 10));                              // a second request within the double-click time
  ASSERT_TRUE(WaitFor([&] { return !t.window.isVisible(); }, 2000));
}

TEST(FormSkinMdi, ChildTakesTheSkinFrameAndTheSystemFrameWhenNotNormal) {
  QWidget frame;
  auto* area = new QMdiArea(&frame);
  area->resize(600, 400);
  frame.resize(600, 400);
  // Made without a parent: addSubWindow puts it into a sub-window, which owns it from then on, and
  // the area owns that sub-window in turn.
  auto* client = new QLabel(QStringLiteral("child"));
  QMdiSubWindow* child = area->addSubWindow(client);
  child->resize(200, 150);
  frame.show();
  child->show();
  // These three are read after showing, while the child still has the system frame, and are what
  // Unskin has to bring back at the end.
  const QRect clientBefore = client->geometry();
  const QSize sizeBefore = child->size();
  const Qt::WindowFlags flags = child->windowFlags();
  auto skin = MakeSkin();
  TWinSkinForm form;
  form.SetWindow(child);
  form.Attach(skin.get());
  form.Skinned();
  ASSERT_EQ(form.WindowKindValue(), TWinSkinForm::wkMdiChild);
  // The state expected whenever the child is normal and skinned; checked once after attaching and
  // again after each return from maximised or minimised.
  const auto skinned = [&] {
    EXPECT_FALSE(form.SystemStyles());
    EXPECT_TRUE(child->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_FALSE(form.Overlay()->isHidden());
    // The client keeps its size inside the skin's borders (4, 30, 4, 4).
    EXPECT_EQ(client->geometry(), QRect(QPoint(4, 30), clientBefore.size()));
    // The size is counted from the client, 4 + 4 = 8 wider and 30 + 4 = 34 higher, so nothing of
    // the system frame's own borders may remain in it.
    EXPECT_EQ(child->size(), clientBefore.size() + QSize(8, 34));
  };
  skinned();
  for (const bool maximise : {true, false}) {
    SCOPED_TRACE(maximise ? "maximised" : "minimised");
    maximise ? child->showMaximized() : child->showMinimized();
    // The form changes frames in answer to the child's change of state, so the test waits for the
    // form and not for the child.
    ASSERT_TRUE(WaitFor([&] { return form.SystemStyles(); }, 2000));
    EXPECT_FALSE(child->windowFlags() & Qt::FramelessWindowHint);
    // The overlay is hidden and not deleted, since the same form shows it again when the child
    // returns to normal.
    EXPECT_TRUE(form.Overlay()->isHidden());
    EXPECT_FALSE(form.HasRegion());
    child->showNormal();
    ASSERT_TRUE(WaitFor([&] { return !form.SystemStyles(); }, 2000));
    skinned();
  }
  form.Unskin();
  EXPECT_EQ(child->windowFlags(), flags);
  EXPECT_EQ(child->size(), sizeBefore);
  EXPECT_EQ(client->geometry(), clientBefore);
  // Being hidden is not enough here: once the skin is off, no overlay may remain among the child's
  // widgets.
  EXPECT_TRUE(child->findChildren<QWidget*>(QStringLiteral("SkinFrameOverlay")).isEmpty());
}

TEST(FormSkinLifecycle, SkinningOnAndOffHundredTimesLeavesTheWindowAsItWas) {
  TestWindow t;
  auto* grip = new QSizeGrip(&t.window);
  grip->setGeometry(280, 180, 16, 16);
  // A fixed size sets minimum and maximum alike to 300 x 200, so the skin has to change these
  // limits to reach 308 x 234 and put them back afterwards.
  t.window.setFixedSize(300, 200);
  t.window.show();
  const QRect geometry = t.window.geometry();
  const QPoint placed = t.placed->pos();
  const QMargins margins = t.window.contentsMargins();
  const QColor colour = t.window.palette().color(QPalette::Window);
  const Qt::WindowFlags flags = t.window.windowFlags();
  FrameSkin shaped;
  // A transparent top gives the window a mask in each round; with a plain rectangle the check for
  // an empty mask at the end would prove less.
  shaped.topTrans = 1;
  auto skin = MakeSkin(shaped);
  for (int i = 0; i < 100; ++i) {
    // A new form each round has nothing to go by but the window as the last round left it, so even
    // a one pixel error adds up to 100 by the end.
    TWinSkinForm form;
    form.SetWindow(&t.window);
    form.AttachForm(skin.get(), &t.window);
    form.Skinned();
    ASSERT_EQ(t.window.size(), QSize(308, 234));
    ASSERT_TRUE(grip->isHidden());
    form.Unskin();
  }
  EXPECT_EQ(t.window.geometry(), geometry);
  EXPECT_EQ(t.window.minimumSize(), QSize(300, 200));
  EXPECT_EQ(t.placed->pos(), placed);
  EXPECT_EQ(t.window.contentsMargins(), margins);
  EXPECT_EQ(t.window.palette().color(QPalette::Window), colour);
  EXPECT_EQ(t.window.windowFlags(), flags);
  EXPECT_TRUE(t.window.mask().isEmpty());
  EXPECT_FALSE(grip->isHidden());
  EXPECT_EQ(t.window.findChildren<QWidget*>().size(), 3);  // button, label, grip: no overlay left
  // Qt hides a window when its flags change, so one that was visible has to be shown again after
  // the frame is switched.
  EXPECT_TRUE(t.window.isVisible());
}

TEST(FormSkinLifecycle, MessageBoxWidensForItsCaptionAndNarrowsBack) {
  QMessageBox box;
  box.setWindowTitle(QString(60, QChar(0x6D4B)));  // a caption wider than the box
  box.setText(QStringLiteral("短"));
  box.show();
  // Set after show, because a message box works out its own size while being shown and would
  // replace one given earlier.
  box.setFixedSize(160, 90);
  const QSize before = box.size();
  auto skin = MakeSkin();
  TWinSkinForm form;
  form.SetWindow(&box);
  form.Attach(skin.get());
  form.Skinned();
  // Skinned has already run; the state is set by hand here, and the fit is then repeated with it.
  form.SetSkinState(TWinSkinForm::ssSkinned);
  form.FitToSkin();  // now skinned: the caption decides the width
  // The borders alone account for 4 + 4 = 8 pixels, so anything beyond that comes from the
  // caption. The height grows just by 30 + 4 = 34.
  EXPECT_GT(box.width(), before.width() + 8);
  EXPECT_EQ(box.height(), before.height() + 34);
  form.Unskin();
  EXPECT_EQ(box.size(), before);
}

}  // namespace
