// Modal windows shown over the window they are opened from: lent to it as a
// child window while open, centred over it, given back afterwards, also
// when the opener goes while the window is open.
#include "platform/core/modal.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace {

class ShowModalOverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    opener = new QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
    opener->setGeometry(100, 80, 400, 300);
    opener->show();
    dialog = new QDialog(&owner);
    dialog->setWindowFlags(Qt::Dialog);
    dialog->resize(200, 100);
  }
  void TearDown() override {
    delete opener.data();
    delete dialog.data();
  }
  QWidget owner;  // the dialog's own parent, as a form kept by the program
  QPointer<QWidget> opener;
  QPointer<QDialog> dialog;
};

TEST_F(ShowModalOverTest, IsAChildWindowOfTheOpenerWhileOpenAndItsOwnAfterwards) {
  QWidget* parent = nullptr;
  QWindow* transient = nullptr;
  QRect shownAt;
  int frame = 0;
  Qt::WindowFlags flags;
  endo::ScopedModalHandler modal;
  modal.OnShow = [&](QDialog* d) {
    d->show();
    parent = d->parentWidget();
    transient = d->windowHandle()->transientParent();
    shownAt = d->geometry();
    frame = (d->frameGeometry().topLeft() - d->geometry().topLeft()).manhattanLength();
    flags = d->windowFlags();
    d->hide();
    return int(QDialog::Accepted);
  };
  // Opened from a child of the opener: the opener's window is the front. A
  // place the dialog had before does not count.
  dialog->move(5, 5);
  auto* button = new QWidget(opener);
  EXPECT_EQ(endo::ShowModalOver(dialog, button), int(QDialog::Accepted));
  EXPECT_EQ(parent, opener);
  EXPECT_EQ(transient, opener->windowHandle());
  EXPECT_EQ(shownAt.size(), QSize(200, 100));
  // Centred, give or take the dialog's own frame.
  EXPECT_LE((shownAt.center() - opener->geometry().center()).manhattanLength(), frame);
  EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
  EXPECT_EQ(dialog->parentWidget(), &owner);
  EXPECT_EQ(dialog->windowFlags() & Qt::WindowType_Mask, Qt::Dialog);

  // It outlives the opener.
  delete opener.data();
  EXPECT_NE(dialog, nullptr);
}

// What the window's frame became while it was open (a skin draws its own
// frame and takes the system's away at the first showing) stays when it is
// given back: the next opening has one caption, not the system's beside the
// skin's.
TEST_F(ShowModalOverTest, TheFrameItGotWhileOpenStaysForTheNextOpening) {
  endo::ScopedModalHandler modal;
  modal.OnShow = [&](QDialog* d) {
    d->show();
    if (!(d->windowFlags() & Qt::FramelessWindowHint)) d->setWindowFlags(d->windowFlags() | Qt::FramelessWindowHint);
    d->hide();
    return int(QDialog::Accepted);
  };
  for (int opening = 1; opening <= 2; ++opening) {
    SCOPED_TRACE(opening);
    EXPECT_EQ(endo::ShowModalOver(dialog, opener), int(QDialog::Accepted));
    EXPECT_EQ(dialog->parentWidget(), &owner);
    EXPECT_TRUE(dialog->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(dialog->windowFlags() & Qt::WindowType_Mask, Qt::Dialog);
  }
}

TEST_F(ShowModalOverTest, AnOpenerThatGoesWhileItIsOpenGivesItBackFirst) {
  endo::ScopedModalHandler modal(QDialog::Accepted);
  modal.OnShow = [&](QDialog* d) {
    d->open();
    opener->deleteLater();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return d->result();
  };
  EXPECT_EQ(endo::ShowModalOver(dialog, opener), int(QDialog::Rejected));
  EXPECT_EQ(opener, nullptr);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->parentWidget(), &owner);
  EXPECT_FALSE(dialog->isVisible());
}

TEST_F(ShowModalOverTest, WithoutAnOpenerItIsAPlainModalWindow) {
  endo::ScopedModalHandler modal(QDialog::Accepted);
  QWidget* parent = nullptr;
  modal.OnShow = [&](QDialog* d) {
    parent = d->parentWidget();
    return int(QDialog::Accepted);
  };
  EXPECT_EQ(endo::ShowModalOver(dialog, nullptr), int(QDialog::Accepted));
  EXPECT_EQ(parent, &owner);
  EXPECT_EQ(endo::ShowModalOver(nullptr, opener), 0);
  EXPECT_EQ(modal.Shown().size(), 1u);
}

}  // namespace
