/*
 * Measures and paints popup menus and menu bars from a skin's bitmaps and colours, standing in for
 * the Qt style. TSkinMenuPainter's methods are the way in: each first asks whether the widget's
 * popup skin or skinned bar applies, and a false return means that nothing was drawn and the
 * output argument was left alone. Popup items then go through measuring or drawing helpers that
 * share fonts, margins and glyph size, so that what is measured matches what is painted. Both
 * depend on the global SkinManager for the popup skin, and item frames are kept in a small static
 * cache, which assumes painting on one thread.
 */
#include "skin/skin_menu.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStyleOptionMenuItem>
#include <algorithm>
#include <vector>

#include "platform/core/color.h"
#include "skin/skin_data.h"
#include "skin/skin_draw.h"
#include "skin/skin_manager.h"
#include "skin/skin_menu_bar.h"
#include "skin/skin_menu_popup.h"

namespace endo::skin {

namespace {

// Size of an item's glyph box (the menus' small icons).
constexpr int kGlyphSize = 16;
// The MenuItem strip's states side by side, and those the items use.
constexpr int kMenuItemStates = 5;
constexpr int kStateNormal = 1;
constexpr int kStateSeparator = 2;
constexpr int kStateSelected = 4;
// Gap between caption and shortcut in an item's own measure.
constexpr int kShortcutGap = 15;
// The shortcut ends this far before the end of the caption area.
constexpr int kShortcutEnd = 10;
// A bound on the walk from a submenu to its root menu.
constexpr int kMaxMenuDepth = 64;
// KindOfMenu compares this with the object name of every menu on the way up, so submenus of a menu
// with this name count as system menus too.
const QString kSysMenuName = QStringLiteral("SkinSysMenu");

// An object without a bitmap is reported as null, so callers test one pointer and fall back to
// plain drawing or a zero left margin.
const TDataSkinObject* MenuItemObject(const TSkinData& skin) {
  const TDataSkinObject* o = skin.Object(TSkinObjectKind::MenuItem);
  return o && !o->Bitmap.isNull() ? o : nullptr;
}

// Null for a null widget, for a widget that is no QMenu, and while there is no skin manager, so
// the style's entry points can pass on whatever widget they were given.
TWinSkinPopMenu* PopupOf(const QWidget* widget) {
  auto* menu = qobject_cast<const QMenu*>(widget);
  return menu && SkinManager ? SkinManager->FindPopupSkin(menu) : nullptr;
}

// Asks about the background alone. Whether the items are drawn by the skin is decided apart from
// this, in PopupItemsOwnerDrawn, and either can hold without the other.
bool BackgroundSkinned(const QWidget* widget) {
  const TWinSkinPopMenu* popup = PopupOf(widget);
  return popup && popup->Skinned();
}

// A bar whose skin exists but is not in force gives null as well, which makes every menu bar
// branch of the style return false.
TWinSkinMenu* SkinnedBar(const QWidget* widget) {
  if (!qobject_cast<const QMenuBar*>(widget)) return nullptr;
  TWinSkinMenu* bar = FindSkinMenu(widget);
  return bar && bar->Skinned() ? bar : nullptr;
}

bool Selected(const QStyleOptionMenuItem& o) { return (o.state & QStyle::State_Selected) != 0; }
bool Enabled(const QStyleOptionMenuItem& o) { return (o.state & QStyle::State_Enabled) != 0; }
bool IsSeparator(const QStyleOptionMenuItem& o) { return o.menuItemType == QStyleOptionMenuItem::Separator; }
bool RightToLeft(const QStyleOptionMenuItem& o) { return o.direction == Qt::RightToLeft; }

// Splits at the first tab: "Open\tCtrl+O" gives the caption "Open" and the shortcut "Ctrl+O".
// Without a tab the whole text is the caption; a second tab would stay in the shortcut.
void SplitText(const QString& text, QString& caption, QString& shortcut) {
  const qsizetype tab = text.indexOf(QLatin1Char('\t'));
  caption = tab < 0 ? text : text.left(tab);
  shortcut = tab < 0 ? QString() : text.mid(tab + 1);
}

// Used for measuring and for drawing alike. If only one of them made the default item bold, its
// caption could outgrow the measured width.
QFont ItemFont(const QStyleOptionMenuItem& o) {
  QFont font = o.font;
  if (o.menuItemType == QStyleOptionMenuItem::DefaultItem) font.setBold(true);
  return font;
}

// The menus' images are small icons, so the glyph box is 16 square with
// or without them, and a checked item's never smaller.
int GlyphSize(const QStyleOptionMenuItem&) { return kGlyphSize; }

// The sunken box behind the image of a checked item, filled with the
// button-face/highlight pattern.
void DrawCheckedImageBox(QPainter& p, const QRect& box) {
  // The solid fill has to come first, because the dense pattern paints only its dots and leaves
  // the gaps as they were.
  p.fillRect(box, ColorToQColor(clBtnFace));
  p.fillRect(box, QBrush(ColorToQColor(clBtnHighlight), Qt::Dense4Pattern));
  p.setPen(ColorToQColor(clBtnShadow));
  p.drawLine(box.topLeft(), box.topRight());
  p.drawLine(box.topLeft(), box.bottomLeft());
  // Drawn after the shadow lines, so the bottom-left and top-right corner pixels, which both
  // colours touch, end up in the highlight colour.
  p.setPen(ColorToQColor(clBtnHighlight));
  p.drawLine(box.bottomLeft(), box.bottomRight());
  p.drawLine(box.topRight(), box.bottomRight());
}

// The check glyph (7 by 7 pixels, 3 rows thick) centred in the box.
void DrawCheckGlyph(QPainter& p, const QRect& box, const QColor& colour) {
  const int x = box.left() + (box.width() - 7) / 2, y = box.top() + (box.height() - 7) / 2;
  static constexpr int kRows[7] = {6, 5, 4, 3, 2, 3, 4};  // top row of the column
  for (int c = 0; c < 7; ++c) p.fillRect(x + c, y + kRows[c] - 2, 1, 3, colour);
}

// An icon takes precedence over the check glyph: a checked item with an icon shows the sunken box
// behind it, and only a checked item without an icon gets the glyph. An unchecked item without an
// icon leaves the box empty.
void DrawGlyph(QPainter& p, const QStyleOptionMenuItem& o, const QRect& box) {
  if (!o.icon.isNull()) {
    if (o.checked) DrawCheckedImageBox(p, box);
    const QPixmap pm = o.icon.pixmap(QSize(box.width(), box.height()), Enabled(o) ? QIcon::Normal : QIcon::Disabled);
    // The size is in device-independent units, so a 32 pixel pixmap with a pixel ratio of 2 counts
    // as 16 and fills the box. One 12 units wide is moved in by (16 - 12) / 2 = 2.
    const QSize s = pm.deviceIndependentSize().toSize();
    p.drawPixmap(box.left() + (box.width() - s.width()) / 2, box.top() + (box.height() - s.height()) / 2, pm);
  } else if (o.checked) {
    DrawCheckGlyph(p, box, ColorToQColor(clBtnText));
  }
}

// Leaves the arrow's shape to the base style and sets only its place and colour; without a base
// style no arrow is drawn.
void DrawSubMenuArrow(QPainter& p, const QStyleOptionMenuItem& o, const QRect& area, const QStyle* base,
                      const QColor& colour) {
  if (o.menuItemType != QStyleOptionMenuItem::SubMenu || !base) return;
  QStyleOptionMenuItem arrow = o;
  arrow.rect = area;
  // All three text roles get the colour, so the arrow follows the item's text whichever of them
  // the base style reads. The change is made on a copy, leaving the caller's option as it was.
  arrow.palette.setColor(QPalette::ButtonText, colour);
  arrow.palette.setColor(QPalette::WindowText, colour);
  arrow.palette.setColor(QPalette::Text, colour);
  base->drawPrimitive(RightToLeft(o) ? QStyle::PE_IndicatorArrowLeft : QStyle::PE_IndicatorArrowRight, &arrow, &p);
}

// Content of an item with the glyph box at glyphBox and the caption area
// given; rtl mirrors texts.
void DrawContentIn(QPainter& p, const TSkinData& skin, const QStyleOptionMenuItem& o, const QRect& glyphBox,
                   const QRect& captionArea, const QStyle* base) {
  if (!IsSeparator(o)) DrawGlyph(p, o, glyphBox);
  DrawMenuItemText(p, skin, o, captionArea, 0);
  // The arrow takes a strip 10 wide at the trailing edge. With rect.right() at 199 it covers 189
  // to 198, just after the shortcut, whose area ends at 188.
  const QRect arrowArea = RightToLeft(o)
                              ? QRect(o.rect.left(), o.rect.top(), kShortcutEnd, o.rect.height())
                              : QRect(o.rect.right() - kShortcutEnd, o.rect.top(), kShortcutEnd, o.rect.height());
  DrawSubMenuArrow(p, o, arrowArea, base, MenuItemTextColour(skin, Selected(o), Enabled(o)));
}

// The nine-part frame of an item of the size in the state, its $FF00FF
// pixels cleared when the image is transparent. A menu's items share a few
// sizes and two states, so the last few frames are kept.
constexpr size_t kFrameCacheSize = 8;

// The returned reference points into the static cache and holds only until its slot is reused, so
// draw from it at once and don't store it. A miss builds the frame; a hit needs the same bitmap
// key, size and state.
const QImage& ItemFrame(const TDataSkinObject& item, const QSize& size, int state) {
  struct Cached {
    qint64 key = 0;
    QSize size;
    int state = 0;
    QImage image;
  };
  static std::vector<Cached> cache(kFrameCacheSize);
  static size_t next = 0;
  const qint64 key = item.Bitmap.cacheKey();
  for (const Cached& c : cache) {
    if (c.key == key && c.size == size && c.state == state) return c.image;
  }
  const TSkinMargins margins = MenuMargins(item);
  // Opaque frames stay RGB32, which blits as a copy.
  QImage image = BuildSkinFrame(size, item.Bitmap, margins, false, item.Tile == 1, kMenuItemStates, state);
  if (item.Trans == 1) {
    // RGB32 has no usable alpha, so the frame is converted before pixels can be cleared. The
    // comparison below masks the alpha byte out, and writing 0 gives a fully transparent
    // premultiplied pixel.
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y) {
      auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) {
        if ((row[x] & 0xFFFFFF) == qRgb(255, 0, 255) - 0xFF000000u) row[x] = 0;
      }
    }
  }
  // Slots are replaced in turn, 0 to 7 and then 0 again, regardless of how recently a frame was
  // used.
  Cached& slot = cache[next];
  next = (next + 1) % kFrameCacheSize;
  slot = Cached{key, size, state, std::move(image)};
  return slot.image;
}

// Copies the parts of image (drawn at the origin) that lie in area and in
// the painter's clip, each as one plain copy with the clip off. A clip of
// several rectangles (the menu's frame bands, its empty area) would send
// the raster engine down its span path, which hands a tall menu's rows to a
// thread pool on every paint.
void BlitInClip(QPainter& p, const QImage& image, QRegion area) {
  // Under scaling or rotation the rectangles no longer map to whole pixels one to one, so the
  // image is drawn once through a real clip instead.
  if (p.transform().type() > QTransform::TxTranslate) {
    p.save();
    p.setClipRegion(area, Qt::IntersectClip);
    p.drawImage(QPoint(0, 0), image);
    p.restore();
    return;
  }
  // Keeps the source rectangles inside the image. The painter's clip must be read before clipping
  // is switched off below, since the region then takes over its job; restore() brings the clip
  // back.
  area &= QRegion(image.rect());
  if (p.hasClipping()) area &= p.clipRegion();
  p.save();
  p.setClipping(false);
  for (const QRect& r : area) p.drawImage(r.topLeft(), image, r);
  p.restore();
}

// Part of both the measured width and the glyph box position. Changing it in one place only would
// shift captions out of the width reserved for them.
int MenuItemLeftWidth(const TSkinData& skin) {
  const TDataSkinObject* item = MenuItemObject(skin);
  return item ? MenuMargins(*item).Left : 0;
}

}  // namespace

// Forces margins from the skin data into 0 to kMaxMenuMargin: a negative value becomes 0, a larger
// one the maximum.
TSkinMargins MenuMargins(const TDataSkinObject& o) {
  const auto bounded = [](int v) { return std::clamp(v, 0, kMaxMenuMargin); };
  return TSkinMargins{bounded(o.LeftWidth), bounded(o.TopHeight), bounded(o.RightWidth), bounded(o.BottomHeight)};
}

// ---------------------------------------------------------------------------
// Which menus are skinned

MenuKind KindOfMenu(const QMenu* menu, const QMenu** root) {
  // Climbs from a submenu to the menu that opens it, through the objects its menuAction() was
  // added to. For a bar holding File, which holds Recent, asking about Recent steps to File, finds
  // the bar, and gives MainMenu with File as the root. A null menu gives Popup and a null root.
  const QMenu* m = menu;
  MenuKind kind = MenuKind::Popup;
  for (int depth = 0; m && depth < kMaxMenuDepth; ++depth) {
    if (m->objectName() == kSysMenuName) {
      kind = MenuKind::SystemMenu;
      break;
    }
    const QMenu* parent = nullptr;
    bool inBar = false;
    for (QObject* o : m->menuAction()->associatedObjects()) {
      if (qobject_cast<QMenuBar*>(o)) inBar = true;
      // The menu itself is passed over, or the walk could stay on the spot until the depth bound.
      // If the action sits in several menus, the last one listed is followed.
      if (auto* pm = qobject_cast<QMenu*>(o); pm && pm != m) parent = pm;
    }
    // A menu bar wins over a parent menu when the action belongs to both.
    if (inBar) {
      kind = MenuKind::MainMenu;
      break;
    }
    if (!parent) break;
    m = parent;
  }
  if (root) *root = m;
  return kind;
}

// The gate shared by measuring, item drawing and the panel. A true result implies that
// SkinManager, the popup skin and its SkinData() are all non-null, and callers dereference them
// without checking again.
bool PopupItemsOwnerDrawn(const QMenu* menu) {
  if (!SkinManager || !SkinManager->Active || !menu) return false;
  const TWinSkinPopMenu* popup = SkinManager->FindPopupSkin(menu);
  const TSkinData* skin = popup ? popup->SkinData() : nullptr;
  if (!skin || skin->SkinPending()) return false;
  const QMenu* root = menu;
  // Main and system menus are done here; the control set, the tag and the owning form matter only
  // for other popups.
  if (KindOfMenu(menu, &root) != MenuKind::Popup) return true;
  // A form's popup menus: as its form skin sets them.
  if (!HasSkinControl(skin->SkinControls(), xcPopupMenu)) return false;
  // Only the last two digits of the root menu's Tag count, so with a DisableTag() of 99 both 99
  // and 199 opt out. Submenus follow their root, and a missing property reads as 0.
  if (root->property("Tag").toInt() % 100 == skin->DisableTag()) return false;
  // A root menu without a parent widget passes. Otherwise the owner's window, or the owner itself,
  // must have a form skin.
  if (const QWidget* owner = root->parentWidget()) {
    const QWidget* form = owner->window();
    if (!SkinManager->FindFormSkin(form) && !SkinManager->FindFormSkin(owner)) return false;
  }
  return true;
}

// The two bits are independent, so a menu may have a skinned background with base style items, or
// the reverse.
int MenuLook(const QMenu* menu) {
  int look = 0;
  if (BackgroundSkinned(menu)) look |= kMenuLookBackground;
  if (PopupItemsOwnerDrawn(menu)) look |= kMenuLookItems;
  return look;
}

// ---------------------------------------------------------------------------
// Measuring

int MenuItemExtraWidth(const TSkinData& skin, MenuKind kind, bool menuHasImages) {
  // Without images both kinds add 35 to the left margin (10 + 25 or 12 + 23). With images they add
  // 10 or 12, and MeasurePopupItem adds the glyph's 20 itself.
  const bool mainMenu = kind == MenuKind::MainMenu;
  int extra = MenuItemLeftWidth(skin) + (mainMenu ? 10 : 12);
  if (!menuHasImages) extra += mainMenu ? 25 : 23;
  return extra;
}

// With images, a left margin of 3, a caption of 60 and a shortcut of 40, an ordinary popup's item
// is 60 + 15 + 40 + 20 + 15 = 150 wide. A font 14 high gives max(14, 16) + 4 = 20 for the height.
QSize MeasurePopupItem(const TSkinData& skin, const QStyleOptionMenuItem& option, MenuKind kind) {
  const bool images = option.maxIconWidth > 0;
  const int extra = MenuItemExtraWidth(skin, kind, images);
  if (IsSeparator(option)) return QSize(extra, 8);
  QString caption, shortcut;
  SplitText(option.text, caption, shortcut);
  // A lone "&" is only a mnemonic mark and would measure as nothing, so it gets a space, as an
  // empty caption does.
  if (caption.isEmpty() || caption == QLatin1String("&")) caption += QLatin1Char(' ');
  const QFontMetrics fm(ItemFont(option));
  int width = fm.size(Qt::TextShowMnemonic | Qt::TextSingleLine | Qt::TextExpandTabs, caption).width();
  if (!shortcut.isEmpty()) width += kShortcutGap + fm.horizontalAdvance(shortcut);
  if (images) width += kGlyphSize + 4;
  return QSize(width + extra, std::max(fm.height(), kGlyphSize) + 4);
}

// ---------------------------------------------------------------------------
// Drawing

QColor MenuItemTextColour(const TSkinData& skin, bool selected, bool enabled) {
  const TSkinColours& c = skin.Colours();
  // Disabled wins over selected. If the skin's shadow colour equals its menu text, a disabled item
  // would look enabled, so the system's shadow colour is used instead.
  if (!enabled) return ColorToQColor(c.ButtonShadow == c.MenuText ? clBtnShadow : c.ButtonShadow);
  return ColorToQColor(selected ? c.HilightText : c.MenuText);
}

// The caption area places the text, but an etched line spans the whole option.rect and takes only
// its height from rect. A caption of "-" is drawn as such a line even when the item's type is not
// Separator.
void DrawMenuItemText(QPainter& painter, const TSkinData& skin, const QStyleOptionMenuItem& option, const QRect& rect,
                      int flags) {
  QString caption, shortcut;
  SplitText(option.text, caption, shortcut);
  painter.save();
  if (IsSeparator(option) || caption == QLatin1String("-")) {
    // Etched along the top of the rectangle moved down by 4.
    const int y = rect.top() + 4;
    painter.setPen(ColorToQColor(clBtnShadow));
    painter.drawLine(option.rect.left() + 1, y, option.rect.right() - 1, y);
    painter.setPen(ColorToQColor(clBtnHighlight));
    painter.drawLine(option.rect.left() + 1, y + 1, option.rect.right() - 1, y + 1);
    painter.restore();
    return;
  }
  painter.setFont(ItemFont(option));
  painter.setPen(MenuItemTextColour(skin, Selected(option), Enabled(option)));
  const bool rtl = RightToLeft(option);
  const int textFlags = Qt::TextSingleLine | Qt::TextExpandTabs | Qt::AlignVCenter | Qt::TextShowMnemonic | flags;
  painter.drawText(rect, textFlags | (rtl ? Qt::AlignRight : Qt::AlignLeft), caption);
  if (!shortcut.isEmpty()) {
    const QRect area = rtl ? rect.adjusted(kShortcutEnd, 0, 0, 0) : rect.adjusted(0, 0, -kShortcutEnd, 0);
    // Qt::TextShowMnemonic is left out here, so an ampersand in a shortcut is shown as it is.
    painter.drawText(area, Qt::TextSingleLine | Qt::AlignVCenter | (rtl ? Qt::AlignLeft : Qt::AlignRight), shortcut);
  }
  painter.restore();
}

void DrawMenuItemContent(QPainter& painter, const TSkinData& skin, const QStyleOptionMenuItem& option,
                         const QStyle* base) {
  if (RightToLeft(option)) {
    DrawMenuItemRightToLeft(painter, skin, option, base);
    return;
  }
  const QRect& r = option.rect;
  const int glyph = GlyphSize(option);
  // For an item starting at x = 0 with no left margin the box covers 1 to 16 and the caption
  // starts at 20, which matches the 16 + 4 reserved in measuring.
  const QRect glyphBox(r.left() + 1 + MenuItemLeftWidth(skin), r.top() + 1, glyph, glyph);
  const QRect captionArea(QPoint(glyphBox.right() + 1 + 3, r.top()), QPoint(r.right() - 1, r.bottom()));
  DrawContentIn(painter, skin, option, glyphBox, captionArea, base);
}

void DrawMenuItemRightToLeft(QPainter& painter, const TSkinData& skin, const QStyleOptionMenuItem& option,
                             const QStyle* base) {
  const QRect& r = option.rect;
  const int glyph = GlyphSize(option);
  // The exact mirror of the left-to-right layout: in an item 100 wide without a margin the box
  // covers 83 to 98 and the caption ends at 79.
  const QRect glyphBox(r.right() - MenuItemLeftWidth(skin) - glyph, r.top() + 1, glyph, glyph);
  const QRect captionArea(QPoint(r.left() + 1, r.top()), QPoint(glyphBox.left() - 1 - 3, r.bottom()));
  DrawContentIn(painter, skin, option, glyphBox, captionArea, base);
}

void DrawMenuItemPlain(QPainter& painter, const TSkinData& skin, const QStyleOptionMenuItem& option,
                       const QStyle* base) {
  const TSkinColours& c = skin.Colours();
  // A separator keeps the menu colour even when it is the selected item.
  painter.fillRect(option.rect, ColorToQColor(Selected(option) && !IsSeparator(option) ? c.Hilight : c.Menu));
  DrawMenuItemContent(painter, skin, option, base);
}

// Builds the separator as a strip with fixed ends and a stretched middle. It is never taller than
// its bitmap: in a higher rectangle it stays at the top, and a lower one shows only the bottom
// rows.
void DrawMenuSeparator(QPainter& painter, const TSkinData& skin, const QRect& rect) {
  const TDataSkinObject* item = MenuItemObject(skin);
  if (!item || rect.isEmpty()) return;
  const QRect state = SkinStateRect(item->Bitmap, false, kMenuItemStates, kStateSeparator);
  const int fw = state.width();
  const int h = std::min(rect.height(), state.height());
  if (fw <= 0 || h <= 0) return;
  const int sy = state.y() + state.height() - h;  // the bottom part of the image
  const TSkinMargins m = MenuMargins(*item);
  int L = m.Left, R = m.Right;
  // Ends that don't fit the source, or below the target width, are given up and the whole image is
  // stretched. With a state 30 wide and margins of 20 each, 40 > 30 sets both to 0.
  if (L + R > fw) L = R = 0;
  const int W = rect.width();
  if (L + R > W) L = R = 0;
  QImage piece(W, h, QImage::Format_RGB32);
  piece.fill(QColor(255, 0, 255));
  {
    // The inner scope ends this painter before piece is read by DrawTransparent.
    QPainter p(&piece);
    if (L > 0) p.drawImage(QRect(0, 0, L, h), item->Bitmap, QRect(state.x(), sy, L, h));
    if (R > 0) p.drawImage(QRect(W - R, 0, R, h), item->Bitmap, QRect(state.x() + fw - R, sy, R, h));
    if (fw - L - R > 0 && W - L - R > 0)
      p.drawImage(QRect(L, 0, W - L - R, h), item->Bitmap, QRect(state.x() + L, sy, fw - L - R, h));
  }
  DrawTransparent(painter, QRect(rect.topLeft(), piece.size()), piece, kSkinTransparentColour);
}

// Paints in layers: ground, then frame or separator, then content. Without a usable MenuItem
// bitmap the item is drawn plainly in the skin's colours.
void DrawSkinnedMenuItem(QPainter& painter, const TSkinData& skin, const QStyleOptionMenuItem& option,
                         const QImage& popupBackground, const QStyle* base) {
  const TDataSkinObject* item = MenuItemObject(skin);
  if (!item) {
    DrawMenuItemPlain(painter, skin, option, base);
    return;
  }
  const QRect r = option.rect;
  if (r.isEmpty()) return;
  painter.save();
  painter.setClipRect(r, Qt::IntersectClip);
  const bool separator = IsSeparator(option);
  // The item's ground shows only through a separator or a transparent frame.
  if (separator || item->Trans == 1) {
    if (popupBackground.isNull()) {
      painter.fillRect(r, ColorToQColor(skin.Colours().Menu));
    } else {
      // The background is an image of the whole menu in the menu's coordinates, so the item's
      // rectangle is also its source rectangle and the picture runs on unbroken from item to item.
      painter.drawImage(r.topLeft(), popupBackground, r);
    }
  }
  if (separator) {
    DrawMenuSeparator(painter, skin, r);
  } else {
    painter.drawImage(r.topLeft(), ItemFrame(*item, r.size(), Selected(option) ? kStateSelected : kStateNormal));
    DrawMenuItemContent(painter, skin, option, base);
  }
  painter.restore();
}

// ---------------------------------------------------------------------------
// The style's entry points

bool TSkinMenuPainter::drawPrimitive(QStyle::PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                     const QWidget* widget, const QStyle*) const {
  if (element != QStyle::PE_PanelMenu && element != QStyle::PE_FrameMenu) return false;
  TWinSkinPopMenu* popup = PopupOf(widget);
  // RenderBackground() has to succeed before Background() is used; when it fails, nothing is drawn
  // here.
  if (!popup || !popup->RenderBackground()) return false;
  const QImage& bg = popup->Background();
  if (element == QStyle::PE_PanelMenu) {
    // Skinned items draw their own ground, and the frame and the empty
    // area the rest, so each pixel is drawn once; the base style's items
    // are drawn over the whole background.
    if (!PopupItemsOwnerDrawn(qobject_cast<const QMenu*>(widget))) painter->drawImage(QPoint(0, 0), bg);
    return true;
  }
  // The frame: the outer bands of the background at the same positions.
  const int f = TWinSkinPopMenu::kFrameWidth, W = bg.width(), H = bg.height();
  // The side bands start below the top band and stop above the bottom one, so no corner is drawn
  // twice. In a menu lower than two frame widths their height is not positive and they are
  // skipped.
  QRegion bands;
  for (const QRect& band :
       {QRect(0, 0, W, f), QRect(0, H - f, W, f), QRect(0, f, f, H - 2 * f), QRect(W - f, f, f, H - 2 * f)}) {
    if (band.width() > 0 && band.height() > 0) bands += band;
  }
  BlitInClip(*painter, bg, bands);
  (void)option;
  return true;
}

bool TSkinMenuPainter::drawControl(QStyle::ControlElement element, const QStyleOption* option, QPainter* painter,
                                   const QWidget* widget, const QStyle* base) const {
  switch (element) {
    case QStyle::CE_MenuItem: {
      auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
      auto* menu = qobject_cast<const QMenu*>(widget);
      if (!item || !menu || !PopupItemsOwnerDrawn(menu)) return false;
      // Other item types, such as scrollers and tear-off handles, are refused even in a skinned
      // menu.
      switch (item->menuItemType) {
        case QStyleOptionMenuItem::Normal:
        case QStyleOptionMenuItem::DefaultItem:
        case QStyleOptionMenuItem::Separator:
        case QStyleOptionMenuItem::SubMenu:
          break;
        default:
          return false;
      }
      TWinSkinPopMenu* popup = SkinManager->FindPopupSkin(menu);
      // The popup skin learns its menu from the first item drawn.
      popup->MenuHandle = const_cast<QMenu*>(menu);
      // Once the popup skin has its menu it no longer needs to be the current popup; another
      // popup's entry is left in place.
      if (CurrentPopup() == popup) SetCurrentPopup(nullptr);
      // Without a skinned background an empty image is passed on, and the item's ground becomes
      // the skin's menu colour.
      const QImage* bg = popup->Skinned() ? SkinManager->PopupMenuBackground(menu) : nullptr;
      DrawSkinnedMenuItem(*painter, *popup->SkinData(), *item, bg ? *bg : QImage(), base);
      return true;
    }
    case QStyle::CE_MenuEmptyArea: {
      TWinSkinPopMenu* popup = PopupOf(widget);
      if (!popup || !popup->RenderBackground()) return false;
      BlitInClip(*painter, popup->Background(), QRegion(popup->Background().rect()));
      return true;
    }
    case QStyle::CE_MenuBarEmptyArea: {
      TWinSkinMenu* bar = SkinnedBar(widget);
      if (!bar) return false;
      const QRect r = widget->rect();
      painter->drawImage(r.topLeft(), bar->BarBitmap(r.size(), widget->window()->isActiveWindow()));
      // The MDI buttons lie on the bar, so they must follow its bitmap, which would otherwise
      // cover them.
      bar->PaintMdiButtons(*painter);
      return true;
    }
    case QStyle::CE_MenuBarItem: {
      TWinSkinMenu* bar = SkinnedBar(widget);
      auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
      if (!bar || !item) return false;
      TMenuBtn button(bar->FormSkin());
      button.SkinData = bar->SkinData();
      button.Caption = item->text;
      button.Enabled = Enabled(*item);
      button.Rect = item->rect;
      // Sunken is tested first, so an item that is both pressed and selected gets state 2, not 3.
      button.State = (item->state & QStyle::State_Sunken) ? 2 : ((item->state & QStyle::State_Selected) ? 3 : 1);
      painter->save();
      painter->setFont(item->font);
      // Takes the bitmap for the whole bar, with the same size and active state as the empty area,
      // so the button's ground lines up with its surroundings.
      button.PaintOn(*painter, bar->BarBitmap(widget->size(), widget->window()->isActiveWindow()));
      painter->restore();
      return true;
    }
    default:
      return false;
  }
}

bool TSkinMenuPainter::sizeFromContents(QStyle::ContentsType type, const QStyleOption* option,
                                        const QSize& contentsSize, const QWidget* widget, QSize& size) const {
  auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
  if (!item) return false;
  if (type == QStyle::CT_MenuItem) {
    auto* menu = qobject_cast<const QMenu*>(widget);
    if (!menu || !PopupItemsOwnerDrawn(menu)) return false;
    // The gate above has just found this popup skin and its component, so neither pointer is null
    // here.
    size = MeasurePopupItem(*SkinManager->FindPopupSkin(menu)->SkinData(), *item, KindOfMenu(menu));
    return true;
  }
  if (type == QStyle::CT_MenuBarItem) {
    TWinSkinMenu* bar = SkinnedBar(widget);
    if (!bar) return false;
    // The system's bar height; the skin's button width.
    const int height = QApplication::style()->sizeFromContents(type, option, contentsSize, widget).height();
    size = QSize(bar->ButtonWidth(item->text), height);
    return true;
  }
  return false;
}

bool TSkinMenuPainter::pixelMetric(QStyle::PixelMetric metric, const QStyleOption*, const QWidget* widget,
                                   int& value) const {
  switch (metric) {
    case QStyle::PM_MenuPanelWidth:
      if (!BackgroundSkinned(widget)) return false;
      // The same width as the bands drawn for PE_FrameMenu. If the two differed, items would
      // overlap the frame or leave a gap beside it; the zero margins below keep the items directly
      // against it.
      value = TWinSkinPopMenu::kFrameWidth;
      return true;
    case QStyle::PM_MenuHMargin:
    case QStyle::PM_MenuVMargin:
      if (!BackgroundSkinned(widget)) return false;
      value = 0;
      return true;
    case QStyle::PM_MenuBarHMargin: {
      TWinSkinMenu* bar = SkinnedBar(widget);
      if (!bar) return false;
      // Depends on the bar's current width and direction, so the first button's place can change
      // when the bar is resized.
      value = bar->FirstButtonOffset(widget->width(), widget->layoutDirection() == Qt::RightToLeft);
      return true;
    }
    case QStyle::PM_MenuBarPanelWidth:
    case QStyle::PM_MenuBarItemSpacing:
      if (!SkinnedBar(widget)) return false;
      value = 0;
      return true;
    default:
      return false;
  }
}

bool TSkinMenuPainter::styleHint(QStyle::StyleHint hint, const QStyleOption*, const QWidget* widget, int& value) const {
  if (hint == QStyle::SH_MenuBar_AltKeyNavigation && SkinnedBar(widget)) {
    value = 0;  // Alt alone does nothing on a skinned bar
    return true;
  }
  return false;
}

}  // namespace endo::skin
