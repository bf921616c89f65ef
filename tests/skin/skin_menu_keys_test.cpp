// A drop-down opened by a press on a menu bar, skinned or plain, runs none of
// its items on that press's release (also when it lies under the pointer) or
// on the repeats of a Return held down since before it opened.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include "platform/core/menu_key_guard.h"
#include "skin/skin_data.h"
#include "skin/skin_manager.h"
#include "skin/skin_menu_bar.h"
#include "skin/skin_menu_popup.h"
#include "skin_menu_fixture.h"
#include "tests/support/edit_menu_window.h"
#include "tests/support/test_support.h"

using endo::test::EditMenuWindow;
using endo::test::WaitFor;

namespace {

enum class Bar { SkinnedOwnBar, SkinnedEmbeddedMainWindow, Plain };

// The bar the edit menu is on: the dialog's own (skinned or plain) or that of
// a main window inside it (skinned), as the designer is built.
EditMenuWindow::Bar BarOf(Bar kind) {
  return kind == Bar::SkinnedEmbeddedMainWindow ? EditMenuWindow::Bar::EmbeddedMainWindow : EditMenuWindow::Bar::Own;
}

class SkinMenuKeysTest : public ::testing::TestWithParam<Bar> {
 protected:
  void SetUp() override { FreeSkinManager(); }
  void TearDown() override { FreeSkinManager(); }

  void Skin(EditMenuWindow& w) {
    skin_ = std::make_unique<TSkinData>();
    skin_test::LoadInto(*skin_, skin_test::MenuArchiveOf({}));
    skin_->Loaded();
    SkinManager->Active = true;
    ASSERT_TRUE(SkinManager->SkinWindow(&w.dialog));
  }

  std::unique_ptr<TSkinData> skin_;
};

TEST_P(SkinMenuKeysTest, PressOnTheBarOpensTheDropDownAndNeitherItsReleaseNorAHeldReturnRunsAnItem) {
  endo::MenuKeyGuard guard;  // the workstation's application has one
  EditMenuWindow w(BarOf(GetParam()));
  if (GetParam() != Bar::Plain) Skin(w);
  w.dialog.show();
  QApplication::setActiveWindow(&w.dialog);
  ASSERT_TRUE(WaitFor([&] { return w.dialog.isActiveWindow(); }));
  if (GetParam() == Bar::SkinnedOwnBar) {
    ASSERT_NE(endo::skin::FindSkinMenu(w.bar), nullptr);
  }
  QString ran;
  QObject::connect(w.edit, &QMenu::triggered, [&ran](QAction* a) { ran = a->text(); });

  const QPoint press = w.bar->actionGeometry(w.edit->menuAction()).center();
  QTest::mousePress(w.bar, Qt::LeftButton, Qt::NoModifier, press);
  ASSERT_TRUE(WaitFor([&] { return w.edit->isVisible(); }));
  EXPECT_EQ(GetParam() != Bar::Plain, SkinManager && SkinManager->FindPopupSkin(w.edit) != nullptr);
  // The window's position still settling: the drop-down lies with "全选"
  // under the pointer when the button comes up.
  const QPoint pressGlobal = w.bar->mapToGlobal(press);
  w.edit->move(w.edit->pos() + pressGlobal - w.edit->mapToGlobal(w.edit->actionGeometry(w.selectAll).center()));
  ASSERT_EQ(w.edit->actionAt(w.edit->mapFromGlobal(pressGlobal)), w.selectAll);
  QTest::mouseRelease(w.edit, Qt::LeftButton, Qt::NoModifier, w.edit->mapFromGlobal(pressGlobal));
  QTest::qWait(0);
  EXPECT_EQ(ran, QString()) << "the release of the press that opened it";
  ASSERT_TRUE(w.edit->isVisible());
  EXPECT_EQ(w.edit->activeAction(), nullptr);

  // The repeats of the held key: a release and a press of one time stamp,
  // marked as repeats by Qt or not (as a busy program reads them).
  for (int i = 0; i < 4; ++i) {
    for (const QEvent::Type type : {QEvent::KeyRelease, QEvent::KeyPress}) {
      QKeyEvent held(type, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), i % 2 == 0);
      held.setTimestamp(1000 + 40 * quint64(i));
      if (QWidget* popup = QApplication::activePopupWidget()) QApplication::sendEvent(popup, &held);
    }
    QTest::qWait(0);
  }
  EXPECT_EQ(ran, QString()) << "the repeats of a held Return";
  ASSERT_TRUE(w.edit->isVisible());
  EXPECT_EQ(w.edit->activeAction(), nullptr);

  // A fresh press still chooses: the first highlights, the second runs.
  QTest::keyClick(w.edit, Qt::Key_Return);
  QTest::keyClick(w.edit, Qt::Key_Return);
  EXPECT_EQ(ran, QStringLiteral("全选"));
}

INSTANTIATE_TEST_SUITE_P(Bars, SkinMenuKeysTest,
                         ::testing::Values(Bar::SkinnedOwnBar, Bar::SkinnedEmbeddedMainWindow, Bar::Plain),
                         [](const ::testing::TestParamInfo<Bar>& info) {
                           switch (info.param) {
                             case Bar::SkinnedOwnBar:
                               return "SkinnedOwnBar";
                             case Bar::SkinnedEmbeddedMainWindow:
                               return "SkinnedEmbeddedMainWindow";
                             default:
                               return "Plain";
                           }
                         });

}  // namespace
