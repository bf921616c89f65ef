// A drop-down opened by a press on a menu bar, skinned or plain, runs none of
// its items on that press's release (also when it lies under the pointer) or
// on the repeats of a Return held down since before it opened.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QVBoxLayout>

#include "platform/core/menu_key_guard.h"
#include "skin/skin_data.h"
#include "skin/skin_manager.h"
#include "skin/skin_menu_bar.h"
#include "skin/skin_menu_popup.h"
#include "skin_menu_fixture.h"
#include "tests/support/test_support.h"

using endo::test::WaitFor;

namespace {

enum class Bar { SkinnedOwnBar, SkinnedEmbeddedMainWindow, Plain };

// The edit menu of the report designer: disabled items first, as while
// nothing is selected, then "全选".
struct EditMenuWindow {
  QDialog dialog;
  QMenuBar* bar;
  QMenu* edit;
  QAction* selectAll;
  explicit EditMenuWindow(Bar kind) {
    dialog.resize(400, 300);
    if (kind == Bar::SkinnedEmbeddedMainWindow) {
      // The designer's build: a main window inside the dialog owns the bar.
      auto* main = new QMainWindow(nullptr);
      main->setWindowFlags(Qt::Widget);
      auto* layout = new QVBoxLayout(&dialog);
      layout->setContentsMargins(0, 0, 0, 0);
      layout->addWidget(main);
      main->setCentralWidget(new QWidget(main));
      bar = main->menuBar();
    } else {
      bar = new QMenuBar(&dialog);
    }
    bar->setNativeMenuBar(false);
    bar->addMenu(QStringLiteral("文件(&F)"))->addAction(QStringLiteral("退出"));
    edit = bar->addMenu(QStringLiteral("编辑(&E)"));
    edit->addAction(QStringLiteral("撤销"))->setEnabled(false);
    edit->addSeparator();
    edit->addAction(QStringLiteral("剪切"))->setEnabled(false);
    selectAll = edit->addAction(QStringLiteral("全选"));
    edit->addAction(QStringLiteral("编辑"));
    if (kind == Bar::SkinnedOwnBar || kind == Bar::Plain) bar->setGeometry(0, 0, 400, bar->sizeHint().height());
  }
};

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
  EditMenuWindow w(GetParam());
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
