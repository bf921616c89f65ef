// The skin manager: which windows get a skin and when, the deferred
// actions of the skin component, and windows and components that go.
#include "skin/skin_manager.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPointer>
#include <QSizeGrip>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "skin/form_skin.h"
#include "skin/skin_data.h"
#include "skin_fixture.h"
#include "tests/support/test_support.h"

using endo::test::WaitFor;
using skin_test::FrameSkin;
using skin_test::MakeSkin;

namespace {

// The manager is a global, so each test begins and ends by freeing it; otherwise its forms,
// pending action and activation count would leak into the next test. TearDown runs after the test
// body has returned, so the components and windows a test holds as locals are already destroyed by
// then.
class SkinManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { FreeSkinManager(); }
  void TearDown() override { FreeSkinManager(); }

  // A loaded main-form component holding the test skin.
  std::unique_ptr<TSkinData> Component(TSkinFormType type = sfMainform, QObject* owner = nullptr) {
    // The report handler is attached last, so nothing the component reports while it is being
    // loaded counts in `changed`. The handler captures the fixture, which outlives the components
    // that tests hold as locals.
    auto data = std::make_unique<TSkinData>(owner);
    data->SetSkinFormtype(type);
    skin_test::LoadInto(*data, skin_test::ArchiveOf(FrameSkin{}));
    data->Loaded();
    data->OnSkinChanged = [this](QObject*) { ++changed; };
    return data;
  }

  // Adds up the reports of all components made by Component(). It is not reset between steps, so
  // waits within a test compare with the running total: 1, then 2, then 3.
  int changed = 0;
};

// A top-level window that is not shown yet. The size matters, because the manager refuses a window
// without width.
std::unique_ptr<QWidget> Window(QSize size = QSize(200, 100)) {
  auto w = std::make_unique<QWidget>();
  w->resize(size);
  return w;
}

TEST_F(SkinManagerTest, SkinWindowRules) {
  auto skin = Component();
  ASSERT_NE(SkinManager, nullptr);
  // Set on the manager itself rather than through the component's SetActive(), so that the
  // explicit SkinWindow() calls below are what skins each window.
  SkinManager->Active = true;

  auto plain = Window();
  EXPECT_TRUE(SkinManager->SkinWindow(plain.get()));
  EXPECT_FALSE(SkinManager->SkinWindow(plain.get())) << "skinned once only";

  auto tagged = Window();
  // A "Tag" property of 99 keeps a window out of skinning, though its size and kind would qualify.
  tagged->setProperty("Tag", 99);
  EXPECT_FALSE(SkinManager->SkinWindow(tagged.get()));

  // A width of 0 is enough for refusal even with a height of 50. The refusal is not remembered:
  // the same window is accepted once it measures 100 by 50.
  auto empty = Window(QSize(0, 50));
  EXPECT_FALSE(SkinManager->SkinWindow(empty.get()));
  empty->resize(100, 50);  // tried again at the next activation
  EXPECT_TRUE(SkinManager->SkinWindow(empty.get()));

  // An ordinary child widget is refused. The MDI child further down also has a parent, yet it is
  // accepted and counted, so having a parent is not by itself the reason for refusal.
  auto parent = Window();
  auto* child = new QWidget(parent.get());
  child->resize(50, 50);
  EXPECT_FALSE(SkinManager->SkinWindow(child));

  QMdiArea area;
  area.resize(400, 300);
  QMdiSubWindow* sub = area.addSubWindow(new QWidget);
  sub->resize(150, 100);
  EXPECT_TRUE(SkinManager->SkinWindow(sub));
  EXPECT_EQ(SkinManager->MdiChildCount(), 1);

  // This window would pass the other rules, as `plain` did, so the refusal comes from the switch
  // alone.
  SkinManager->Active = false;
  auto inactive = Window();
  EXPECT_FALSE(SkinManager->SkinWindow(inactive.get()));
}

TEST_F(SkinManagerTest, ClassFilterAndDialogComponent) {
  // With two components loaded, the message box goes to the one of type sfDialog and the plain
  // widget to the main-form one.
  auto main = Component();
  auto dialogs = Component(sfDialog);
  SkinManager->Active = true;
  QMessageBox box;
  box.resize(200, 100);
  EXPECT_EQ(SkinManager->GetSkinDataFor(&box), dialogs.get());
  auto plain = Window();
  EXPECT_EQ(SkinManager->GetSkinDataFor(plain.get()), main.get());

  // The handler receives the class name and can veto the window through `doSkin`. `plain` has only
  // been looked up so far, not skinned, so the refusal cannot come from the rule that a window is
  // skinned once.
  main->OnFormSkin = [](QObject*, const QString& name, bool& doSkin) { doSkin = name != QLatin1String("QWidget"); };
  EXPECT_FALSE(SkinManager->SkinWindow(plain.get()));
}

TEST_F(SkinManagerTest, ShowingAWindowSkinsItPopupsAreNoForms) {
  auto skin = Component();
  skin->SetActive(true);  // before any activation: at once, no timer
  EXPECT_TRUE(SkinManager->Active);
  EXPECT_FALSE(SkinManager->Timer().isActive());
  auto w = Window();
  w->show();
  ASSERT_NE(SkinManager->FindFormSkin(w.get()), nullptr);
  EXPECT_EQ(SkinManager->ActivationCount, 1);
  // The popup has a size, so it is the Qt::Popup flag, not the empty-size rule, that keeps it
  // without a form.
  QWidget popup(nullptr, Qt::Popup);
  popup.resize(50, 50);
  popup.show();
  EXPECT_EQ(SkinManager->FindFormSkin(&popup), nullptr);
  // A size grip shown on a skinned window is hidden.
  auto* grip = new QSizeGrip(w.get());
  grip->show();
  ASSERT_TRUE(WaitFor([&] { return grip->isHidden(); }, 2000));
}

TEST_F(SkinManagerTest, LaterRequestReplacesEarlierAndEveryActionTellsTheComponent) {
  auto skin = Component();
  // A count above zero makes the manager behave as if a window had already been activated, so
  // SetActive() goes through the timer. With the count at 0, as in the test above, it acts at
  // once.
  SkinManager->ActivationCount = 1;
  auto w = Window();
  w->show();
  skin->SetActive(true);
  skin->SetActive(false);
  skin->SetActive(true);  // within 250 ms: only this one runs
  EXPECT_EQ(SkinManager->PendingAction, TSkinManage::kActionSkin);
  // Three requests end in one report, because each request overwrites the single pending action.
  // The check that the timer has stopped shows that no further one is queued behind it.
  ASSERT_TRUE(WaitFor([&] { return changed == 1; }, 2000)) << "changed == 1";
  EXPECT_NE(SkinManager->FindFormSkin(w.get()), nullptr);
  EXPECT_FALSE(SkinManager->Timer().isActive()) << "the timer stops when nothing is pending";

  skin_test::LoadInto(*skin, skin_test::ArchiveOf(FrameSkin{}));
  // PendingSkinData names the component that the deferred action works for, so it is set before
  // the delay is started.
  SkinManager->PendingSkinData = skin.get();
  SkinManager->DelayAction(TSkinManage::kActionReapply, TSkinManage::kDelayMs);
  ASSERT_TRUE(WaitFor([&] { return changed == 2; }, 2000)) << "changed == 2";

  // Switching off is deferred and reported like the other actions. It also removes the form and
  // must leave the window at the 200 by 100 it had before it was skinned.
  skin->SetActive(false);
  ASSERT_TRUE(WaitFor([&] { return changed == 3; }, 2000)) << "changed == 3";
  EXPECT_EQ(SkinManager->FindFormSkin(w.get()), nullptr);
  EXPECT_EQ(w->size(), QSize(200, 100));
}

TEST_F(SkinManagerTest, DestroyedWindowLeavesAtOnceAndPurgeTellsTheComponent) {
  auto skin = Component();
  skin->SetActive(true);
  // Set after SetActive(true), so the switch-on has already acted at once and the window is
  // skinned as it is shown, while later actions wait for the timer.
  SkinManager->ActivationCount = 1;
  auto w = Window();
  w->show();
  ASSERT_EQ(SkinManager->Forms().size(), 1u);
  // The form must leave the list within the destructor, since its window pointer is dead from here
  // on. What remains for the timer is the purge, which ends in the report to the component.
  w.reset();
  EXPECT_TRUE(SkinManager->Forms().empty());
  EXPECT_EQ(SkinManager->PendingAction, TSkinManage::kActionPurge);
  ASSERT_TRUE(WaitFor([&] { return changed == 1; }, 2000)) << "changed == 1";
  // A new window (perhaps at the same address) is skinned afresh.
  auto again = Window();
  again->show();
  EXPECT_NE(SkinManager->FindFormSkin(again.get()), nullptr);
}

TEST_F(SkinManagerTest, WindowClosedWhileASkinChangeWaitsLeavesTheChangeToRun) {
  auto skin = Component();
  skin->SetActive(true);
  SkinManager->ActivationCount = 1;
  auto stays = Window();
  auto closes = Window();
  stays->show();
  closes->show();
  ASSERT_EQ(SkinManager->Forms().size(), 2u);
  // Waits for the first skin's top border of 30, so that the 40 expected later can come only from
  // the new file.
  ASSERT_TRUE(WaitFor([&] { return SkinManager->FindFormSkin(stays.get())->Borders().top() == 30; }, 2000));

  // A new skin with a taller caption, then a window closes before the
  // change has run (as the progress window of a long load does).
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("tall.skn"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  FrameSkin tall;
  tall.topHeight = 40;
  const std::vector<uint8_t> archive = skin_test::ArchiveOf(tall);
  file.write(reinterpret_cast<const char*>(archive.data()), static_cast<qint64>(archive.size()));
  // Closing flushes the whole archive to disk before the component is given the path. `dir` lives
  // to the end of the test, so the file is still there while the change is pending.
  file.close();
  skin->SetSkinFile(path);
  ASSERT_EQ(SkinManager->PendingAction, TSkinManage::kActionReapply);
  // Destroying a window normally leaves a purge pending, as the test above shows. Here a reapply
  // is already waiting and must not be overwritten, or the window left open would keep its border
  // of 30.
  closes.reset();
  EXPECT_EQ(SkinManager->Forms().size(), 1u);
  EXPECT_EQ(SkinManager->PendingAction, TSkinManage::kActionReapply);
  EXPECT_TRUE(WaitFor([&] { return SkinManager->FindFormSkin(stays.get())->Borders().top() == 40; }, 2000))
      << "the window left open takes the new skin";
  EXPECT_TRUE(WaitFor([&] { return changed >= 1; }, 2000));
}

TEST_F(SkinManagerTest, DestroyedComponentIsNeverUsedAgain) {
  auto skin = Component();
  skin->SetActive(true);
  SkinManager->ActivationCount = 1;
  auto w = Window();
  w->show();
  ASSERT_EQ(SkinManager->Forms().size(), 1u);
  skin->SetActive(false);  // pending for the component
  // Destroying the component must drop its forms, clear the pending pointer and stop the timer
  // before the destructor returns. No events are processed before the checks, so a deferred
  // cleanup would fail them.
  skin.reset();
  EXPECT_TRUE(SkinManager->Forms().empty());
  EXPECT_EQ(SkinManager->PendingSkinData, nullptr);
  EXPECT_FALSE(SkinManager->Timer().isActive());
  EXPECT_EQ(w->size(), QSize(200, 100));
  // Sends a repaint through the event loop now that the component is gone. A form still hooked to
  // the window would paint from freed skin data here.
  w->update();
  QCoreApplication::processEvents();
}

// Changing window flags hides a widget, and hiding a QDialog ends its exec(). A switch of skins
// must therefore not let the dialog's modal loop return before accept() is called.
TEST_F(SkinManagerTest, DialogInExecSurvivesASkinSwitch) {
  auto skin = Component();
  SkinManager->ActivationCount = 1;
  skin->SetActive(true);
  QDialog dialog;
  dialog.resize(240, 120);
  // Each step waits for the previous switch to be done, within a bound.
  int steps = 0;
  QElapsedTimer bound;
  bound.start();
  // exec() blocks the test body, so the steps are driven by this timer from inside the dialog's
  // own event loop.
  QTimer driver;
  driver.setInterval(20);
  QObject::connect(&driver, &QTimer::timeout, [&] {
    // If a switch never completes, reject() makes exec() return with another result, so the test
    // fails instead of hanging.
    if (bound.elapsed() > 10000) {
      dialog.reject();
      return;
    }
    const bool skinned = SkinManager->FindFormSkin(&dialog) != nullptr;
    // A tick that comes too early returns without advancing. The sequence is: skinned, switch off;
    // unskinned, switch on; skinned again, accept. `steps` reaches 3 only when all three have
    // happened.
    switch (steps) {
      case 0:
        if (!skinned) return;
        skin->SetActive(false);
        break;
      case 1:
        if (skinned) return;
        skin->SetActive(true);
        break;
      case 2:
        if (!skinned) return;
        dialog.accept();
        break;
      default:
        return;
    }
    ++steps;
  });
  driver.start();
  EXPECT_EQ(dialog.exec(), QDialog::Accepted);
  EXPECT_EQ(steps, 3);
}

// An MDI frame with two children, shown.
struct MdiFrame {
  // `frame` must stay the first member, because the initialisers below build on it in order. Qt's
  // parent chain owns the area and both children; the raw pointers own nothing, so a test may
  // delete a child itself.
  QWidget frame;
  QMdiArea* area = new QMdiArea(&frame);
  QMdiSubWindow* first = area->addSubWindow(new QWidget);
  QMdiSubWindow* second = area->addSubWindow(new QWidget);
  MdiFrame() {
    frame.resize(600, 400);
    area->resize(600, 400);
    first->resize(200, 150);
    second->setGeometry(250, 100, 200, 150);
    frame.show();
    first->show();
    second->show();
  }
};

TEST_F(SkinManagerTest, MaximisedMdiChildGivesEveryChildTheSystemFrameUntilRestored) {
  MdiFrame mdi;  // shown before the skin is switched on
  auto skin = Component();
  SkinManager->ActivationCount = 1;
  skin->SetActive(true);
  ASSERT_TRUE(WaitFor([&] { return changed == 1; }, 2000)) << "changed == 1";
  TWinSkinForm* first = SkinManager->FindFormSkin(mdi.first);
  TWinSkinForm* second = SkinManager->FindFormSkin(mdi.second);
  ASSERT_NE(first, nullptr) << "the switch-on pass skins the children too";
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(SkinManager->MdiChildCount(), 2);
  // A form can be found before it has reached the skinned state, so the state is waited for
  // separately.
  ASSERT_TRUE(WaitFor([&] { return first->SkinStateValue() == int(TWinSkinForm::ssSkinned); }, 2000))
      << "first->SkinStateValue() == int(TWinSkinForm::ssSkinned)";

  // One maximised child turns system styles on for both forms, not just its own, and restoring it
  // turns them off for both.
  mdi.first->showMaximized();
  ASSERT_TRUE(WaitFor([&] { return SkinManager->MdiMaximized; }, 2000));
  EXPECT_TRUE(first->SystemStyles());
  EXPECT_TRUE(second->SystemStyles());
  second->SetSystemStyles(false);  // refused while a child is maximised
  EXPECT_TRUE(second->SystemStyles());

  mdi.first->showNormal();
  ASSERT_TRUE(WaitFor([&] { return !SkinManager->MdiMaximized; }, 2000));
  EXPECT_FALSE(first->SystemStyles());
  EXPECT_FALSE(second->SystemStyles());
  EXPECT_TRUE(mdi.second->windowFlags() & Qt::FramelessWindowHint);

  // A maximised child that is destroyed leaves the others their skin's frame.
  mdi.first->showMaximized();
  ASSERT_TRUE(WaitFor([&] { return second->SystemStyles(); }, 2000));
  // No wait follows, so the manager must notice the loss and give `second` its skin frame back
  // during the delete itself. The form pointer `first` is not used after this.
  delete mdi.first;
  EXPECT_FALSE(SkinManager->MdiMaximized);
  EXPECT_FALSE(second->SystemStyles());
}

TEST_F(SkinManagerTest, MdiFrameButtonsCommandTheActiveChild) {
  auto skin = Component();
  SkinManager->Active = true;
  enum Outcome { kMinimised, kRestored, kClosed };
  struct Case {
    int action;
    Outcome outcome;
  };
  // Two numbers lead to each outcome: 7 and 60 minimise, 8 and 61 restore, 9 and 62 close. Each
  // case gets a new frame, because closing uses up a child.
  const Case cases[] = {{7, kMinimised}, {60, kMinimised}, {8, kRestored},
                        {61, kRestored}, {9, kClosed},     {62, kClosed}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    MdiFrame mdi;  // skinned as it is shown
    TWinSkinForm* frameSkin = SkinManager->FindFormSkin(&mdi.frame);
    ASSERT_NE(frameSkin, nullptr);
    ASSERT_EQ(frameSkin->WindowKindValue(), TWinSkinForm::wkMdiFrame);
    // The button sits on the frame, not on a child, so the active sub-window decides which child
    // the command reaches.
    mdi.area->setActiveSubWindow(mdi.first);
    mdi.first->showMaximized();
    ASSERT_TRUE(WaitFor([&] { return SkinManager->MdiMaximized; }, 2000));
    EXPECT_TRUE(frameSkin->IsMDIChildMaximized());
    TDataSkinSysButton data;
    data.Action = c.action;
    TWinSysButton button(frameSkin, data);
    frameSkin->RunButtonAction(button, QPoint(10, 10));
    const QPointer<QMdiSubWindow> first = mdi.first;  // a closed child is deleted
    switch (c.outcome) {
      case kMinimised:
        EXPECT_TRUE(first->isMinimized());
        break;
      case kRestored:
        EXPECT_FALSE(first->isMaximized() || first->isMinimized());
        break;
      case kClosed:
        // Either outcome counts as closed: the child already deleted, which nulls the QPointer, or
        // merely hidden.
        ASSERT_TRUE(WaitFor([&] { return first.isNull() || !first->isVisible(); }, 2000));
        break;
    }
    // The report follows the children (the area may maximise the child it
    // activates next).
    ASSERT_TRUE(WaitFor(
        [&] { return SkinManager->MdiMaximized == ((first && first->isMaximized()) || mdi.second->isMaximized()); },
        2000));
  }
}

TEST_F(SkinManagerTest, MdiClientScrollBarsGiveWayWhileMenusAreSkinned) {
  const struct {
    bool mainMenu;
    Qt::ScrollBarPolicy skinned;
  } cases[] = {{true, Qt::ScrollBarAlwaysOff}, {false, Qt::ScrollBarAlwaysOn}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mainMenu);
    MdiFrame mdi;  // shown before the skin is switched on
    // QMdiArea has its scroll bars always off by default. Starting from always on makes both the
    // skin's change to off and the later return visible.
    mdi.area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mdi.area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The counter belongs to the fixture and would still hold 1 from the previous round, which
    // would end the wait below too early.
    changed = 0;
    auto skin = Component();
    if (!c.mainMenu) skin->SetSkinControls(skin->SkinControls() & ~SkinControlBit(xcMainMenu));
    SkinManager->ActivationCount = 1;
    skin->SetActive(true);
    ASSERT_TRUE(WaitFor([&] { return changed == 1; }, 2000)) << "changed == 1";
    TWinSkinForm* frameSkin = SkinManager->FindFormSkin(&mdi.frame);
    ASSERT_NE(frameSkin, nullptr);
    EXPECT_EQ(mdi.area->horizontalScrollBarPolicy(), c.skinned);
    EXPECT_EQ(mdi.area->verticalScrollBarPolicy(), c.skinned);
    // Unskinning must bring back the policies the area had before, not Qt's defaults.
    frameSkin->Unskin();
    EXPECT_EQ(mdi.area->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(mdi.area->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // Each round needs a fresh manager, so that the activation count and forms of this one do not
    // reach the next component.
    FreeSkinManager();
  }
}

TEST_F(SkinManagerTest, ComponentRequestsReapplyThenSkin) {
  // The main window's own values: no skin, not active: nothing scheduled.
  TSkinData data;
  data.Loaded();
  // SetUp freed the manager, so it is Loaded() that created it and installed the hook, even for a
  // component without a skin.
  ASSERT_NE(SkinManager, nullptr);
  EXPECT_TRUE(SkinManager->HookInstalled());
  EXPECT_EQ(SkinManager->PendingAction, 0);
  data.SetActive(true);  // no skin yet: nothing more
  EXPECT_EQ(SkinManager->PendingAction, 0);
  data.SetActive(false);
  SkinManager->ActivationCount = 1;

  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("t.skn"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  const std::vector<uint8_t> archive = skin_test::ArchiveOf(FrameSkin{});
  file.write(reinterpret_cast<const char*>(archive.data()), static_cast<qint64>(archive.size()));
  file.close();
  // Giving a file path schedules a reapply. Switching on before it has run replaces it with the
  // skin action, and the test ends without waiting for either.
  data.SetSkinFile(path);
  EXPECT_EQ(SkinManager->PendingAction, TSkinManage::kActionReapply);
  EXPECT_EQ(SkinManager->PendingSkinData, &data);
  EXPECT_EQ(SkinManager->Timer().interval(), 250);
  data.SetActive(true);
  EXPECT_EQ(SkinManager->PendingAction, TSkinManage::kActionSkin);
  EXPECT_TRUE(SkinManager->Timer().isActive());
}

// Switched on while it holds no skin, the component stays off; once a skin
// is in, switching on skins the windows shown meanwhile.
TEST_F(SkinManagerTest, SwitchOnWithoutASkinLeavesTheComponentOffUntilItHoldsOne) {
  TSkinData data;
  data.Loaded();
  SkinManager->ActivationCount = 1;
  auto w = Window();
  w->show();
  data.SetActive(true);
  // The request is dropped rather than remembered. Because Active() stays false, the second
  // SetActive(true) below is a real change and schedules the skin action.
  EXPECT_FALSE(data.Active());
  EXPECT_EQ(SkinManager->FindFormSkin(w.get()), nullptr);

  skin_test::LoadInto(data, skin_test::ArchiveOf(FrameSkin{}));
  ASSERT_FALSE(data.SkinPending());
  data.SetActive(true);
  EXPECT_TRUE(data.Active());
  EXPECT_EQ(SkinManager->PendingAction, TSkinManage::kActionSkin);
  EXPECT_TRUE(WaitFor(
      [&] {
        // Until the timer has run there is no form for the window, so the pointer is checked
        // before its state is read.
        const TWinSkinForm* f = SkinManager->FindFormSkin(w.get());
        return f && f->SkinStateValue() == TWinSkinForm::ssSkinned;
      },
      2000));
}

}  // namespace
