// Where a dialog over a skinned window opens: the skin fits a dialog that is
// being shown before the window system maps it, so the dialog is mapped with
// its final size, stands where Qt places a dialog of that size, and is not
// resized or moved afterwards (a resize just after the mapping, while the
// window manager takes the window in, can send it to the screen's corner).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <cstdlib>
#include <functional>
#include <memory>

#include "skin/form_skin.h"
#include "skin/skin_data.h"
#include "skin/skin_manager.h"
#include "skin_fixture.h"
#include "tests/support/test_support.h"

using endo::test::WaitFor;
using skin_test::FrameSkin;

namespace {

// Notes the widget's geometry at the moment its native window is shown.
class MapWatch : public QObject {
 public:
  bool mapped = false;
  QRect atMap;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Show || mapped) return false;
    auto* w = static_cast<QWidget*>(watched);
    if (QWindow* handle = w->windowHandle()) {
      QPointer<QWidget> guard(w);
      connect(handle, &QWindow::visibleChanged, this, [this, guard](bool visible) {
        if (!visible || mapped || !guard) return;
        mapped = true;
        atMap = guard->geometry();
      });
    }
    return false;
  }
};

std::unique_ptr<QDialog> MessageBoxOver(QWidget* parent) {
  auto box = std::make_unique<QMessageBox>(QMessageBox::Warning, QStringLiteral("警告"),
                                           QStringLiteral("所选有未定位的图像，是否继续打印！"), QMessageBox::NoButton,
                                           parent);
  box->addButton(QStringLiteral("是"), QMessageBox::YesRole);
  box->addButton(QStringLiteral("否"), QMessageBox::NoRole);
  return box;
}

std::unique_ptr<QDialog> LaidOutDialogOver(QWidget* parent) {
  auto dialog = std::make_unique<QDialog>(parent);
  auto* layout = new QVBoxLayout(dialog.get());
  layout->addWidget(new QLabel(QStringLiteral("一个有布局的对话框"), dialog.get()));
  return dialog;
}

struct DialogCase {
  const char* name;
  std::function<std::unique_ptr<QDialog>(QWidget*)> make;
};

class FormSkinPlaceTest : public ::testing::Test {
 protected:
  void SetUp() override { FreeSkinManager(); }
  void TearDown() override { FreeSkinManager(); }
};

TEST_F(FormSkinPlaceTest, DialogOverSkinnedWindowIsMappedFittedWhereQtPlacesItsSize) {
  auto skin = skin_test::MakeSkin(FrameSkin{});
  skin->SetSkinFormtype(sfMainform);
  skin->Loaded();
  skin->SetActive(true);
  QWidget main;
  main.setGeometry(100, 80, 1000, 800);
  main.show();
  ASSERT_TRUE(WaitFor([&] {
    const TWinSkinForm* f = SkinManager->FindFormSkin(&main);
    return f && f->SkinStateValue() == TWinSkinForm::ssSkinned;
  }));

  const DialogCase cases[] = {{"message box", MessageBoxOver}, {"dialog with a layout", LaidOutDialogOver}};
  for (const DialogCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<QDialog> dialog = c.make(&main);
    MapWatch watch;
    dialog->installEventFilter(&watch);
    bool skinned = false;
    QRect settled;
    QPoint settledPos;
    QElapsedTimer bound;
    bound.start();
    QTimer driver;
    driver.setInterval(20);
    QObject::connect(&driver, &QTimer::timeout, [&] {
      const TWinSkinForm* f = SkinManager->FindFormSkin(dialog.get());
      skinned = f && f->SkinStateValue() == TWinSkinForm::ssSkinned;
      if (!skinned && bound.elapsed() < 5000) return;
      // Whatever the skin or the dialog still has queued runs first.
      QCoreApplication::sendPostedEvents();
      QCoreApplication::sendPostedEvents();
      settled = dialog->geometry();
      settledPos = dialog->pos();
      dialog->accept();
    });
    driver.start();
    dialog->exec();
    driver.stop();
    ASSERT_TRUE(skinned);
    ASSERT_TRUE(watch.mapped);
    const TWinSkinForm* f = SkinManager->FindFormSkin(dialog.get());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Borders(), QMargins(4, 30, 4, 4)) << "the dialog wears the skin's frame";
    EXPECT_EQ(watch.atMap, settled) << "mapped with its final geometry, not resized or moved afterwards";

    // Qt places an unskinned frameless dialog (a skinned one is frameless)
    // of the same size over the same parent.
    QDialog reference(&main, Qt::Dialog | Qt::FramelessWindowHint);
    reference.setProperty("Tag", TSkinManage::kNoSkinTag);
    reference.setFixedSize(settled.size());
    reference.show();
    EXPECT_EQ(SkinManager->FindFormSkin(&reference), nullptr);
    // The offscreen platform may still count its 2-pixel frame around a
    // window whose flags changed while it was being shown; placed by the
    // size before the fit, the dialog would stand about half the frame's
    // growth away.
    const QPoint off = settledPos - reference.pos();
    EXPECT_LE(std::abs(off.x()), 2) << "placed by its fitted size";
    EXPECT_LE(std::abs(off.y()), 2) << "placed by its fitted size";
    reference.hide();
  }
}

}  // namespace
