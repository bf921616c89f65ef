#pragma once
// Drawing and measuring of skinned menus: the popup menu's background and
// frame, its items from the skin's "MenuItem" strip (5 states side by side:
// 1 normal, 2 separator, 4 selected) or flat in the Menu and Hilight colours
// without one, and the menu bar from the "menuBar" image. The entry points
// have the shape of the style's and answer whether they handled the element;
// the style falls back to its base for everything they leave.
#include <QImage>
#include <QSize>
#include <QString>
#include <QStyle>

class QMenu;
class QMenuBar;
class QPainter;
class QStyleOption;
class QStyleOptionMenuItem;
class QWidget;
class TSkinData;
class TWinSkinPopMenu;
class TDataSkinObject;
struct TSkinMargins;

namespace endo::skin {

// The margins of a menu image, each kept within 0 .. kMaxMenuMargin: a
// damaged skin's negative or huge values would otherwise overflow the
// layout's sums.
inline constexpr int kMaxMenuMargin = 1 << 14;
TSkinMargins MenuMargins(const TDataSkinObject& object);

// What of a menu's look comes from the skin.
enum MenuLookBits { kMenuLookBackground = 1, kMenuLookItems = 2 };
int MenuLook(const QMenu* menu);

// The kind of menu an item belongs to, found from the menu's root: the
// drop-down of a menu bar (or one of its submenus), the skinned system menu
// or any other popup.
enum class MenuKind { Popup, MainMenu, SystemMenu };
MenuKind KindOfMenu(const QMenu* menu, const QMenu** root = nullptr);

// Whether the items of the menu are drawn by the skin: skinning is on, the
// menu has a popup skin whose component holds a skin, and, for a popup of a
// form, that form is skinned, the component skins popup menus (xcPopupMenu)
// and the menu's Tag mod 100 is not its DisableTag. The drop-downs of a menu
// bar and the system menu always are.
bool PopupItemsOwnerDrawn(const QMenu* menu);

// Width added to an item's own measure: MenuItem LeftWidth (when the skin
// has a MenuItem image) + 10 for a menu-bar drop-down, + 12 for a popup;
// and 25 or 23 more when the item's menu shows no images.
int MenuItemExtraWidth(const TSkinData& skin, MenuKind kind, bool menuHasImages);
// An item's size: its own measure (caption, a gap of 15 and the shortcut,
// the glyph when the menu shows images; an empty caption or a lone "&"
// measures as a blank) plus MenuItemExtraWidth; text items are as high as
// the font or the 16-pixel glyph + 4, separators 8.
QSize MeasurePopupItem(const TSkinData& skin, const QStyleOptionMenuItem& option, MenuKind kind);

// The parts of an item, each on a painter whose origin is the item's
// bitmap or the menu. The background of a skinned item is the popup's
// rendered background under the item, or the Menu colour without one.
void DrawSkinnedMenuItem(QPainter& painter, const TSkinData& skin, const QStyleOptionMenuItem& option,
                         const QImage& popupBackground, const QStyle* base);
void DrawMenuItemPlain(QPainter& painter, const TSkinData& skin, const QStyleOptionMenuItem& option,
                       const QStyle* base);
void DrawMenuSeparator(QPainter& painter, const TSkinData& skin, const QRect& rect);
void DrawMenuItemContent(QPainter& painter, const TSkinData& skin, const QStyleOptionMenuItem& option,
                         const QStyle* base);
void DrawMenuItemRightToLeft(QPainter& painter, const TSkinData& skin, const QStyleOptionMenuItem& option,
                             const QStyle* base);
// The caption colour of an item: HilightText when selected, MenuText
// otherwise; a disabled item ButtonShadow, or the system button-shadow
// colour when the skin's ButtonShadow equals its MenuText.
QColor MenuItemTextColour(const TSkinData& skin, bool selected, bool enabled);
// Caption (and its shortcut after a tab) of an item; "-" draws an etched
// line along the top of the rectangle moved down by 4.
void DrawMenuItemText(QPainter& painter, const TSkinData& skin, const QStyleOptionMenuItem& option, const QRect& rect,
                      int flags);

// The style-shaped entry points, for menus and menu bars that carry the
// skin; each returns true when it handled the element.
class TSkinMenuPainter {
 public:
  bool drawPrimitive(QStyle::PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget, const QStyle* base) const;
  bool drawControl(QStyle::ControlElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget,
                   const QStyle* base) const;
  bool sizeFromContents(QStyle::ContentsType type, const QStyleOption* option, const QSize& contentsSize,
                        const QWidget* widget, QSize& size) const;
  bool pixelMetric(QStyle::PixelMetric metric, const QStyleOption* option, const QWidget* widget, int& value) const;
  bool styleHint(QStyle::StyleHint hint, const QStyleOption* option, const QWidget* widget, int& value) const;
};

}  // namespace endo::skin
