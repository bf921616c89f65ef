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

#include "platform/core/color.h"
#include "skin/form_skin.h"
#include "skin/skin_data.h"
#include "skin/skin_manager.h"
#include "skin/skin_menu_popup.h"
#include "skin_menu_fixture.h"
#include "tests/support/test_support.h"

using endo::test::WaitFor;
using skin_test::MenuSkin;

namespace {

// The manager is shared by the whole process, so it is freed before and after each test. TearDown
// runs before the members are destroyed, so the manager goes before the skin. Tests that loop over
// cases free it themselves after each one.
class SkinMenuTest : public ::testing::Test {
 protected:
  void SetUp() override { FreeSkinManager(); }
  void TearDown() override { FreeSkinManager(); }

  // Builds the archive, loads it and switches skinning on. The reference returned is valid until
  // the next call, which replaces the component, or until a test resets skin_.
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

// The menu has no parent, so no skinned form stands behind it; the tests that need one create
// their own QMenu on a form.
std::unique_ptr<QMenu> Menu(int items = 3) {
  auto menu = std::make_unique<QMenu>();
  for (int i = 0; i < items; ++i) menu->addAction(QStringLiteral("Item %1").arg(i));
  return menu;
}

// Shows the menu and waits until it is laid out on screen.
QImage Shown(QMenu& menu) {
  // popup() returns at once, unlike exec(), so the test goes on while the menu is open.
  menu.popup(QPoint(20, 20));
  EXPECT_TRUE(WaitFor([&] { return menu.isVisible(); }));
  return menu.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Drops the alpha byte, so a pixel read here has to be compared with a colour that went through
// Rgb() or with another Pixel().
QRgb Pixel(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }
QRgb Rgb(QRgb c) { return c & 0xFFFFFF; }

TEST_F(SkinMenuTest, SkinnedPopupShowsBackgroundAndFrameFromItsOuterPixels) {
  Skin();
  auto menu = Menu();
  // The extra height leaves an area below the last item where the background's middle can be seen.
  menu->setMinimumHeight(200);  // more than the items need
  const QImage shot = Shown(*menu);
  TWinSkinPopMenu* popup = SkinManager->FindPopupSkin(menu.get());
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(menu->style(), TSkinManage::MenuStyle(skin_.get()));
  // 3 is the skin's default backgroundMargin: the style makes the menu's panel as wide as the
  // background's frame, which keeps the items off the ring.
  EXPECT_EQ(menu->style()->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, menu.get()), 3);

  const QImage bg = popup->Background().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(bg.size(), menu->size());
  // Every pixel of the 3-pixel frame is the background's.
  int differing = 0;
  for (int y = 0; y < bg.height(); ++y) {
    for (int x = 0; x < bg.width(); ++x) {
      // Only the frame is compared, since items cover much of the middle. In a menu 200 high the
      // frame takes rows 0 to 2 and 197 to 199.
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
  // Compares addresses, not pixels: the manager has to hand out the popup's own bitmap and not a
  // copy.
  EXPECT_EQ(SkinManager->PopupMenuBackground(menu.get()), &popup->Background());
  EXPECT_EQ(CurrentPopup(), nullptr) << "taken by the item painter";
}

TEST_F(SkinMenuTest, BackgroundIsRenderedOncePerSize) {
  Skin();
  auto menu = Menu();
  Shown(*menu);
  TWinSkinPopMenu* popup = SkinManager->FindPopupSkin(menu.get());
  ASSERT_NE(popup, nullptr);
  // Taken after the first showing, so only later renderings count. Painting again at the same size
  // must leave it alone, and the resize must add exactly one, however many paints it causes.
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
  EXPECT_NE(menu->style(), TSkinManage::MenuStyle(skin_.get()));
  EXPECT_NE(Pixel(shot, 1, 1), Rgb(skin_test::kBgRing));
  menu->hide();

  // A skinned menu shown again after skinning went off is plain again, and
  // skinned again when it comes back.
  SkinManager->Active = true;
  auto skinned = Menu();
  // This is the width of the menu while it is skinned; the last check expects the same width once
  // skinning is back on.
  const int plainWidth = Shown(*skinned).width();
  skinned->hide();
  SkinManager->Active = false;
  const QImage off = Shown(*skinned);
  EXPECT_NE(Pixel(off, 1, 1), Rgb(skin_test::kBgRing));
  // With skinning off the menu must answer with the application style's panel width, or its items
  // would still be laid out for the skin's frame.
  EXPECT_EQ(skinned->style()->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, skinned.get()),
            QApplication::style()->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, skinned.get()));
  skinned->hide();
  SkinManager->Active = true;
  const QImage on = Shown(*skinned);
  EXPECT_EQ(Pixel(on, 1, 1), Rgb(skin_test::kBgRing));
  EXPECT_EQ(on.width(), plainWidth);
}

TEST_F(SkinMenuTest, ANewSkinLaysTheItemsOutAnew) {
  Skin(MenuSkin{.itemMargin = 2});
  auto menu = Menu();
  const int before = Shown(*menu).width();
  menu->hide();
  // Loads other data into the same component while the menu is hidden, so the menu has to notice
  // the change when it is shown next. The left margin goes from 2 to 20, hence 18 more.
  skin_test::LoadInto(*skin_, skin_test::MenuArchiveOf(MenuSkin{.itemMargin = 20}));
  EXPECT_EQ(Shown(*menu).width(), before + 18) << "the items' LeftWidth grew by 18";
}

TEST_F(SkinMenuTest, SkinWithoutMenuBackgroundPassesTheBackgroundOn) {
  Skin(MenuSkin{.background = false});
  auto menu = Menu();
  const QImage shot = Shown(*menu);
  TWinSkinPopMenu* popup = SkinManager->FindPopupSkin(menu.get());
  ASSERT_NE(popup, nullptr);
  // A popup skin is registered even when it has no background to draw. Callers therefore have to
  // ask Skinned() and cannot take a non-null FindPopupSkin as proof of a bitmap.
  EXPECT_FALSE(popup->Skinned());
  EXPECT_TRUE(popup->Background().isNull());
  // Still answered as skinned, so it is never skinned twice.
  EXPECT_FALSE(SkinManager->SkinPopupMenu(menu.get()));
  EXPECT_EQ(SkinManager->PopupMenus().size(), 1u);
}

TEST_F(SkinMenuTest, PopupMenusFollowTheMainMenuSwitch) {
  TSkinData& skin = Skin();
  // Each call sets the whole set of controls. The first clears only the main menu's bit; the
  // second starts from the defaults again, which brings that bit back and clears the popup menu's.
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
    // Not Shown(), which would wait and paint the items. RenderBackground is called directly
    // instead, which makes this popup the current one with no item painter to take it; destroying
    // the menu then has to clear it.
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
    // The menu kept from before was skinned while skinning was on, so its popup skin has to be
    // dropped on destruction although skinning is off by then.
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
    // Destroys the component while the menu is still open, so the menu must not be left with a
    // style or a bitmap that belonged to it.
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
  ASSERT_EQ(menu->style(), TSkinManage::MenuStyle(skin_.get()));
  // Here the skin stays alive and only the manager goes, with the menu still on screen. The grab
  // at the end paints the menu once more without it.
  FreeSkinManager();
  EXPECT_EQ(menu->style(), QApplication::style());
  menu->hide();
  menu->grab();
}

// Builds by hand the option a QMenu would pass for an item. Only maxIconWidth, 20 or 0, tells a
// menu with images from one without, and the font is the one the expected widths are measured
// with.
QStyleOptionMenuItem ItemOption(const QString& text, bool images,
                                QStyleOptionMenuItem::MenuItemType type = QStyleOptionMenuItem::Normal) {
  QStyleOptionMenuItem o;
  o.font = QApplication::font("QMenu");
  o.text = text;
  o.maxIconWidth = images ? 20 : 0;
  o.menuItemType = type;
  return o;
}

TEST_F(SkinMenuTest, ItemsMeasureTheirCaptionPlusTheSkinsExtraWidth) {
  struct Case {
    const char* name;
    bool menuItemImage;
    endo::skin::MenuKind kind;
    bool images;
    int extra;  // beyond the caption (and the glyph with images)
  };
  // The leading 2 is the MenuItem's left margin and falls away without a MenuItem image: 37
  // becomes 35. Popups and drop-downs split the rest differently but come to the same sums, 37
  // without images and 34 with them.
  const Case cases[] = {
      {"popup without images", true, endo::skin::MenuKind::Popup, false, 2 + 12 + 23},
      {"popup with images", true, endo::skin::MenuKind::Popup, true, 2 + 12 + 20},
      {"bar drop-down without images", true, endo::skin::MenuKind::MainMenu, false, 2 + 10 + 25},
      {"bar drop-down with images", true, endo::skin::MenuKind::MainMenu, true, 2 + 10 + 20},
      {"no MenuItem image", false, endo::skin::MenuKind::Popup, false, 12 + 23},
  };
  for (const Case& c : cases) {
    TSkinData& skin = Skin(MenuSkin{.item = c.menuItemImage});
    const QFontMetrics fm(QApplication::font("QMenu"));
    // Measured without the ampersand that the option's text has, so the mnemonic mark must add no
    // width.
    const int caption = fm.size(Qt::TextShowMnemonic, QStringLiteral("Abc")).width();
    const QSize size = endo::skin::MeasurePopupItem(skin, ItemOption(QStringLiteral("&Abc"), c.images), c.kind);
    EXPECT_EQ(size.width(), caption + c.extra) << c.name;
    // A font lower than 16 pixels still gets a row of 16 + 4 = 20; one 19 high gets 23.
    EXPECT_EQ(size.height(), std::max(fm.height(), 16) + 4) << c.name;
    FreeSkinManager();
  }
  TSkinData& skin = Skin();
  const QFontMetrics fm(QApplication::font("QMenu"));
  const auto measure = [&](const QString& text, QStyleOptionMenuItem::MenuItemType type) {
    return endo::skin::MeasurePopupItem(skin, ItemOption(text, false, type), endo::skin::MenuKind::Popup);
  };
  const int plain = measure(QStringLiteral("Abc"), QStyleOptionMenuItem::Normal).width();
  // The tab splits the text into caption and shortcut: 15 pixels of gap and the shortcut's own
  // width are added to the plain item.
  EXPECT_EQ(measure(QStringLiteral("Abc\tCtrl+S"), QStyleOptionMenuItem::Normal).width(),
            plain + 15 + fm.horizontalAdvance(QStringLiteral("Ctrl+S")));
  // The default item is measured in bold (as wide as the regular face in
  // some CJK fonts, so the gain is taken from the font itself).
  QFont bold = QApplication::font("QMenu");
  bold.setBold(true);
  const int boldGain = QFontMetrics(bold).size(Qt::TextShowMnemonic, QStringLiteral("Abc")).width() -
                       fm.size(Qt::TextShowMnemonic, QStringLiteral("Abc")).width();
  EXPECT_EQ(measure(QStringLiteral("Abc"), QStyleOptionMenuItem::DefaultItem).width(), plain + boldGain) << "bold";
  // An empty caption is measured as one space and a lone ampersand as one followed by a space, so
  // neither gives an item without a caption width. 37 is the extra of a popup without images, and
  // a separator has that width alone.
  EXPECT_EQ(measure(QString(), QStyleOptionMenuItem::Normal).width(), fm.horizontalAdvance(QLatin1Char(' ')) + 37);
  EXPECT_EQ(measure(QStringLiteral("&"), QStyleOptionMenuItem::Normal).width(),
            fm.size(Qt::TextShowMnemonic, QStringLiteral("& ")).width() + 37);
  EXPECT_EQ(measure(QString(), QStyleOptionMenuItem::Separator), QSize(37, 8));
}

// The colour at the right end of an item (inside the strip's edge, away
// from the text).
QRgb ItemEdge(const QImage& shot, const QMenu& menu, QAction* action) {
  // QRect::right() is the last column inside the rectangle, so in an item covering x 0 to 99 this
  // reads x 98.
  const QRect r = menu.actionGeometry(action);
  return Pixel(shot, r.right() - 1, r.center().y());
}

TEST_F(SkinMenuTest, ItemsAreDrawnFromTheMenuItemStripOrFlat) {
  struct Case {
    const char* name;
    bool item;
    QRgb normal, selected, separator;
  };
  // The strip's indices count from 0: normal is state 1, selected state 4 and the separator state
  // 2. The flat colours are Menu and Hilight from MenuSkin's default colours.
  const Case cases[] = {
      {"MenuItem strip", true, skin_test::kItemStates[0], skin_test::kItemStates[3], skin_test::kItemStates[1]},
      {"flat", false, qRgb(240, 240, 230), qRgb(0, 0, 128), qRgb(240, 240, 230)},
  };
  for (const Case& c : cases) {
    Skin(MenuSkin{.item = c.item});
    auto menu = Menu(2);
    QAction* second = menu->actions()[1];
    QAction* separator = menu->insertSeparator(second);
    // Shown() is not used because the second item has to be made active between showing the menu
    // and taking the picture.
    menu->popup(QPoint(20, 20));
    ASSERT_TRUE(WaitFor([&] { return menu->isVisible(); }));
    menu->setActiveAction(second);
    const QImage shot = menu->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(ItemEdge(shot, *menu, menu->actions()[0]), Rgb(c.normal)) << c.name;
    EXPECT_EQ(ItemEdge(shot, *menu, second), Rgb(c.selected)) << c.name;
    const QRect sep = menu->actionGeometry(separator);
    EXPECT_EQ(sep.height(), 8) << c.name;
    if (c.item) {
      EXPECT_EQ(Pixel(shot, sep.center().x(), sep.top() + 1), Rgb(c.separator)) << c.name;
    }
    // The menu goes before the manager here, the order opposite to that of
    // ManagerFreedBeforeItsMenusGivesTheirStylesBack.
    menu.reset();
    FreeSkinManager();
  }
}

TEST_F(SkinMenuTest, ItemTextColours) {
  struct Case {
    const char* name;
    std::string colours;
    bool selected, enabled;
    QColor expected;
  };
  const std::string base = "Menu=240,240,230\nHilightText=255,255,255\n";
  // The strings replace MenuSkin's default colours altogether. The last case is selected as well
  // as disabled, and disabled decides. Its shadow equals the text colour, so a disabled item could
  // not be told from a normal one, and the system's shadow colour is used instead.
  const Case cases[] = {
      {"normal", base + "MenuText=10,10,10\n", false, true, QColor(10, 10, 10)},
      {"selected", base + "MenuText=10,10,10\n", true, true, QColor(255, 255, 255)},
      {"disabled", base + "MenuText=10,10,10\nButtonShadow=128,0,0\n", false, false, QColor(128, 0, 0)},
      {"disabled, shadow equals text", base + "MenuText=10,10,10\nButtonShadow=10,10,10\n", true, false,
       endo::ColorToQColor(clBtnShadow)},
  };
  for (const Case& c : cases) {
    TSkinData& skin = Skin(MenuSkin{.colours = c.colours});
    EXPECT_EQ(endo::skin::MenuItemTextColour(skin, c.selected, c.enabled), c.expected) << c.name;
    FreeSkinManager();
  }
}

// Pixels of the colour within the rectangle.
int Count(const QImage& shot, const QRect& r, QRgb colour) {
  // Both ends of a QRect are inside it, so a 16 by 16 box counts 256 pixels. The rectangle has to
  // lie within the image, as QImage::pixel gives no valid colour outside it.
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y) {
    for (int x = r.left(); x <= r.right(); ++x) n += Pixel(shot, x, y) == Rgb(colour);
  }
  return n;
}

TEST_F(SkinMenuTest, CheckedItemWithoutImageGetsTheCheckGlyphMirroredRightToLeft) {
  for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
    // Without a MenuItem image the items are drawn flat, so the glyph stands on one plain colour.
    Skin(MenuSkin{.item = false});
    auto menu = Menu(2);
    menu->setLayoutDirection(direction);
    menu->actions()[0]->setCheckable(true);
    menu->actions()[0]->setChecked(true);
    const QImage shot = Shown(*menu);
    const QRgb check = endo::ColorToQColor(clBtnText).rgb();
    const QRect checked = menu->actionGeometry(menu->actions()[0]);
    const QRect unchecked = menu->actionGeometry(menu->actions()[1]);
    // Glyph box 1 pixel in from the item's start, 16 square.
    const int x = direction == Qt::LeftToRight ? checked.left() + 1 : checked.right() - 16;
    const QRect box(x, checked.top() + 1, 16, 16);
    EXPECT_GT(Count(shot, box, check), 10) << direction;
    // The same box moved down to the unchecked item must hold none of the colour, which shows that
    // the pixels counted above come from the check and not from the item's ground or caption.
    EXPECT_EQ(Count(shot, box.translated(0, unchecked.top() - checked.top()), check), 0) << direction;
    menu.reset();
    FreeSkinManager();
  }
}

TEST_F(SkinMenuTest, WhichPopupsHaveSkinnedItems) {
  struct Case {
    const char* name;
    int tag;
    bool popupControl;
    bool formSkinned;
    bool expected;
  };
  // Each case after the first changes one condition of a popup that does have skinned items. 199
  // counts like 99 because only the remainder by 100 matters: 199 % 100 = 99.
  const Case cases[] = {
      {"a skinned form's popup", 0, true, true, true}, {"Tag 99", 99, true, true, false},
      {"Tag 199 (mod 100)", 199, true, true, false},   {"xcPopupMenu off", 0, false, true, false},
      {"form not skinned", 0, true, false, false},
  };
  for (const Case& c : cases) {
    TSkinData& skin = Skin();
    if (!c.popupControl) skin.SetSkinControls(kDefaultSkinControls & ~SkinControlBit(xcPopupMenu));
    QWidget form;
    form.resize(300, 200);
    if (c.formSkinned) {
      ASSERT_TRUE(SkinManager->SkinWindow(&form)) << c.name;
    }
    auto* menu = new QMenu(&form);
    menu->setProperty("Tag", c.tag);
    // The submenu gets no Tag of its own, so its answer can only come from the menu it hangs on.
    QMenu* sub = menu->addMenu(QStringLiteral("Sub"));
    sub->addAction(QStringLiteral("Leaf"));
    // True in every case, also where the items stay plain: getting a popup skin and having the
    // items drawn from the skin are decided separately.
    ASSERT_TRUE(SkinManager->SkinPopupMenu(menu)) << c.name;
    ASSERT_TRUE(SkinManager->SkinPopupMenu(sub)) << c.name;
    EXPECT_EQ(endo::skin::PopupItemsOwnerDrawn(menu), c.expected) << c.name;
    EXPECT_EQ(endo::skin::PopupItemsOwnerDrawn(sub), c.expected) << c.name << ": submenus follow";
    // Deletes the submenu too, as addMenu made it a child of this menu, and does so before the
    // manager and the form go.
    delete menu;
    FreeSkinManager();
  }
}

TEST_F(SkinMenuTest, PopupWithTag99ShowsPlainItemsOverTheSkinnedBackground) {
  Skin();
  QWidget form;
  form.resize(300, 200);
  ASSERT_TRUE(SkinManager->SkinWindow(&form));
  auto* menu = new QMenu(&form);
  menu->setProperty("Tag", 99);
  menu->addAction(QStringLiteral("First"));
  menu->addAction(QStringLiteral("Second"));
  const QImage shot = Shown(*menu);
  EXPECT_EQ(Pixel(shot, 1, 1), Rgb(skin_test::kBgRing));
  const QRect item = menu->actionGeometry(menu->actions()[0]);
  // Where the base style leaves the item's ground, the background shows.
  EXPECT_EQ(Pixel(shot, item.right() - 1, item.center().y()), Rgb(skin_test::kBgMiddle));
  menu->hide();
}

TEST_F(SkinMenuTest, SystemMenuIsDrawnThroughTheSkinnedItems) {
  Skin();
  QWidget form;
  form.resize(300, 200);
  ASSERT_TRUE(SkinManager->SkinWindow(&form));
  // The system menu comes from the form's skin, so the form has to be skinned before it can be
  // asked for.
  TWinSkinForm* formSkin = SkinManager->FindFormSkin(&form);
  QMenu* sys = formSkin->SysMenu();
  ASSERT_NE(sys, nullptr);
  EXPECT_EQ(endo::skin::KindOfMenu(sys), endo::skin::MenuKind::SystemMenu);
  const QImage shot = Shown(*sys);
  EXPECT_TRUE(endo::skin::PopupItemsOwnerDrawn(sys));
  QAction* close = sys->actions().back();
  EXPECT_EQ(close->text(), QStringLiteral(" Close "));
  // The close item is last in the menu and not selected, so its edge shows the strip's first
  // state.
  EXPECT_EQ(ItemEdge(shot, *sys, close), Rgb(skin_test::kItemStates[0]));
  EXPECT_EQ(Pixel(shot, 1, 1), Rgb(skin_test::kBgRing));
  sys->hide();
}

// Hostile skins and huge menus: painting stays bounded.
TEST_F(SkinMenuTest, HostileSkinsAndHugeMenusPaint) {
  struct Case {
    const char* name;
    MenuSkin skin;
  };
  // Some cases rely on the fixture: a state width of 0 still gives a strip 1 pixel wide, a
  // background of 7 with margins of 3 leaves a middle of 1, and a margin of 2147483647 leaves the
  // image all ring colour. Two such margins added together no longer fit an int.
  const Case cases[] = {
      {"item strip lower than the item", MenuSkin{.itemStateSize = QSize(10, 2), .itemMargin = 4}},
      {"item strip narrower than 5 pixels", MenuSkin{.itemStateSize = QSize(0, 10)}},
      {"background margins larger than the menu",
       MenuSkin{.backgroundSize = QSize(1200, 1200), .backgroundMargin = 500}},
      {"tiled 1-pixel background middle", MenuSkin{.backgroundSize = QSize(7, 7), .backgroundTile = 1}},
      {"margins past the integer range", MenuSkin{.backgroundMargin = 2147483647, .itemMargin = 2147483647}},
      // 4 M pixels: a 16 M one paints as fast.
      {"huge item strip", MenuSkin{.itemStateSize = QSize(400, 2000)}},
  };
  for (const Case& c : cases) {
    Skin(c.skin);
    auto menu = std::make_unique<QMenu>();
    // 500 items with a separator after every fiftieth, ten in all. The first three captions are
    // the awkward ones for measuring: very long, a lone ampersand and empty.
    for (int i = 0; i < 500; ++i) {
      const QString caption = i == 0   ? QString(1000, QLatin1Char('W'))
                              : i == 1 ? QStringLiteral("&")
                              : i == 2 ? QString()
                                       : QStringLiteral("Item &%1").arg(i);
      QAction* a = menu->addAction(caption);
      a->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+F%1").arg(i % 12 + 1)));
      if (i % 50 == 0) menu->addSeparator();
    }
    const QImage shot = Shown(*menu);
    TWinSkinPopMenu* popup = SkinManager->FindPopupSkin(menu.get());
    ASSERT_NE(popup, nullptr) << c.name;
    EXPECT_EQ(popup->Background().size(), menu->size()) << c.name;
    EXPECT_FALSE(shot.isNull()) << c.name;
    // The menu is destroyed before the manager, and both before the next case replaces the skin.
    menu.reset();
    FreeSkinManager();
  }
}

}  // namespace
