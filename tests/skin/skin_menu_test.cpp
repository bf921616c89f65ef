// Skinned popup menus: which menus get a popup skin, their background and
// frame, the items drawn and measured from the skin, and popup skins that
// go with their menus.
#include "skin/skin_menu.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMenu>
#include <QPointer>
#include <QStyleOptionMenuItem>
#include <QTest>

#include "skin/form_skin.h"
#include "skin/skin_data.h"
#include "skin/skin_manager.h"
#include "skin/skin_menu_popup.h"
#include "skin_menu_fixture.h"
#include "tests/support/test_support.h"

using endo::test::WaitFor;
using skin_test::MenuSkin;

namespace {

class SkinMenuTest : public ::testing::Test {
 protected:
  void SetUp() override { FreeSkinManager(); }
  void TearDown() override { FreeSkinManager(); }

  TSkinData& Skin(const MenuSkin& m = {}) {
    skin_ = std::make_unique<TSkinData>();
    skin_test::LoadInto(*skin_, skin_test::MenuArchiveOf(m));
    skin_->Loaded();
    EXPECT_FALSE(skin_->SkinPending());
    SkinManager->Active = true;
    return *skin_;
  }

  std::unique_ptr<TSkinData> skin_;
};

std::unique_ptr<QMenu> Menu(int items = 3) {
  auto menu = std::make_unique<QMenu>();
  for (int i = 0; i < items; ++i) menu->addAction(QStringLiteral("Item %1").arg(i));
  return menu;
}

// Shows the menu and waits until it is laid out on screen.
QImage Shown(QMenu& menu) {
  menu.popup(QPoint(20, 20));
  EXPECT_TRUE(WaitFor([&] { return menu.isVisible(); }));
  return menu.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QRgb Pixel(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }
QRgb Rgb(QRgb c) { return c & 0xFFFFFF; }

TEST_F(SkinMenuTest, SkinnedPopupShowsBackgroundAndFrameFromItsOuterPixels) {
  Skin();
  auto menu = Menu();
  menu->setMinimumHeight(200);  // more than the items need
  const QImage shot = Shown(*menu);
  TWinSkinPopMenu* popup = SkinManager->FindPopupSkin(menu.get());
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(menu->style(), SkinManager->MenuStyle());
  EXPECT_EQ(menu->style()->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, menu.get()), 3);

  const QImage bg = popup->Background().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(bg.size(), menu->size());
  // Every pixel of the 3-pixel frame is the background's.
  int differing = 0;
  for (int y = 0; y < bg.height(); ++y) {
    for (int x = 0; x < bg.width(); ++x) {
      const bool frame = x < 3 || y < 3 || x >= bg.width() - 3 || y >= bg.height() - 3;
      if (frame && Pixel(shot, x, y) != Pixel(bg, x, y)) ++differing;
    }
  }
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(Pixel(shot, 1, 1), Rgb(skin_test::kBgRing));
  // Below the last item the background shows.
  const QRect last = menu->actionGeometry(menu->actions().back());
  EXPECT_EQ(Pixel(shot, menu->width() / 2, (last.bottom() + menu->height()) / 2), Rgb(skin_test::kBgMiddle));
  // The items' backgrounds come from the same bitmap.
  EXPECT_EQ(popup->MenuHandle, menu.get());
  EXPECT_EQ(SkinManager->PopupMenuBackground(menu.get()), &popup->Background());
  EXPECT_EQ(CurrentPopup(), nullptr) << "taken by the item painter";
}

TEST_F(SkinMenuTest, BackgroundIsRenderedOncePerSize) {
  Skin();
  auto menu = Menu();
  Shown(*menu);
  TWinSkinPopMenu* popup = SkinManager->FindPopupSkin(menu.get());
  ASSERT_NE(popup, nullptr);
  const int rendered = popup->RenderCount();
  menu->repaint();
  menu->grab();
  EXPECT_EQ(popup->RenderCount(), rendered);
  menu->resize(menu->width() + 40, menu->height());
  menu->grab();
  EXPECT_EQ(popup->RenderCount(), rendered + 1);
  EXPECT_EQ(popup->Background().size(), menu->size());
}

TEST_F(SkinMenuTest, MenuOpenedWhileSkinningIsOffKeepsThePlainLook) {
  Skin();
  SkinManager->Active = false;
  auto menu = Menu();
  const QImage shot = Shown(*menu);
  EXPECT_EQ(SkinManager->FindPopupSkin(menu.get()), nullptr);
  EXPECT_NE(menu->style(), SkinManager->MenuStyle());
  EXPECT_NE(Pixel(shot, 1, 1), Rgb(skin_test::kBgRing));
  menu->hide();

  // A skinned menu shown again after skinning went off is plain again, and
  // skinned again when it comes back.
  SkinManager->Active = true;
  auto skinned = Menu();
  const int plainWidth = Shown(*skinned).width();
  skinned->hide();
  SkinManager->Active = false;
  const QImage off = Shown(*skinned);
  EXPECT_NE(Pixel(off, 1, 1), Rgb(skin_test::kBgRing));
  EXPECT_EQ(skinned->style()->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, skinned.get()),
            QApplication::style()->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, skinned.get()));
  skinned->hide();
  SkinManager->Active = true;
  const QImage on = Shown(*skinned);
  EXPECT_EQ(Pixel(on, 1, 1), Rgb(skin_test::kBgRing));
  EXPECT_EQ(on.width(), plainWidth);
}

TEST_F(SkinMenuTest, SkinWithoutMenuBackgroundPassesTheBackgroundOn) {
  Skin(MenuSkin{.background = false});
  auto menu = Menu();
  const QImage shot = Shown(*menu);
  TWinSkinPopMenu* popup = SkinManager->FindPopupSkin(menu.get());
  ASSERT_NE(popup, nullptr);
  EXPECT_FALSE(popup->Skinned());
  EXPECT_TRUE(popup->Background().isNull());
  // Still answered as skinned, so it is never skinned twice.
  EXPECT_FALSE(SkinManager->SkinPopupMenu(menu.get()));
  EXPECT_EQ(SkinManager->PopupMenus().size(), 1u);
}

TEST_F(SkinMenuTest, PopupMenusFollowTheMainMenuSwitch) {
  TSkinData& skin = Skin();
  skin.SetSkinControls(kDefaultSkinControls & ~SkinControlBit(xcMainMenu));
  auto menu = Menu();
  Shown(*menu);
  EXPECT_EQ(SkinManager->FindPopupSkin(menu.get()), nullptr);
  skin.SetSkinControls(kDefaultSkinControls & ~SkinControlBit(xcPopupMenu));
  auto other = Menu();
  Shown(*other);
  EXPECT_NE(SkinManager->FindPopupSkin(other.get()), nullptr) << "whatever xcPopupMenu says";
}

// No popup skin outlives its menu or its component, and none points to a
// freed one.
TEST_F(SkinMenuTest, PopupSkinsGoWithTheirMenus) {
  Skin();
  {
    // Destroyed while shown, before its items were drawn.
    auto menu = Menu();
    menu->popup(QPoint(10, 10));
    TWinSkinPopMenu* popup = SkinManager->FindPopupSkin(menu.get());
    ASSERT_NE(popup, nullptr);
    popup->RenderBackground();
    ASSERT_EQ(CurrentPopup(), popup);
    menu.reset();
    EXPECT_TRUE(SkinManager->PopupMenus().empty());
    EXPECT_EQ(CurrentPopup(), nullptr);
  }
  {
    // Menus shown and freed while skinning is off leave nothing behind,
    // nor do skinned ones that are freed when it is off.
    auto kept = Menu();
    Shown(*kept);
    SkinManager->Active = false;
    for (int i = 0; i < 20; ++i) {
      auto menu = Menu();
      Shown(*menu);
    }
    kept.reset();
    EXPECT_TRUE(SkinManager->PopupMenus().empty());
    SkinManager->Active = true;
  }
  {
    // The component goes during a skin switch: its popup skins go with it
    // and the menu gets its style back.
    auto menu = Menu();
    Shown(*menu);
    ASSERT_EQ(SkinManager->PopupMenus().size(), 1u);
    skin_.reset();
    EXPECT_TRUE(SkinManager->PopupMenus().empty());
    EXPECT_EQ(menu->style(), QApplication::style());
    menu->grab();  // paints plainly
  }
}

TEST_F(SkinMenuTest, ManagerFreedBeforeItsMenusGivesTheirStylesBack) {
  Skin();
  auto menu = Menu();
  Shown(*menu);
  ASSERT_EQ(menu->style(), SkinManager->MenuStyle());
  FreeSkinManager();
  EXPECT_EQ(menu->style(), QApplication::style());
  menu->hide();
  menu->grab();
}

}  // namespace
