#pragma once
// Edit buttons of grid cells and edits: the face painter with its process-wide
// cache of drawn faces, the button control an editor places at its right
// edge (hot look, pressed half, auto-repeat) and the persistent button
// descriptions columns and edits publish.
#include <QAbstractButton>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "grid/editors/collection.h"
#include "grid/editors/short_cuts.h"
#include "platform/core/color.h"

class QPainter;
class QMenu;

enum TEditButtonStyleEh { ebsDropDownEh, ebsEllipsisEh, ebsGlyphEh, ebsUpDownEh, ebsPlusEh, ebsMinusEh };
enum TButtonDrawStyleEh { bdsDropDownEh, bdsEllipsisEh, bdsUpDownEh, bdsCheckBoxEh, bdsPlusEh, bdsMinusEh };
enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };

// The face a button control paints for its style (glyph buttons paint their
// own bitmap and map to the drop-down face only nominally).
TButtonDrawStyleEh EditButtonDrawStyle(TEditButtonStyleEh style);

struct TButtonBitmapKeyEh {
  int Width = 0;
  int Height = 0;
  TButtonDrawStyleEh Style = bdsDropDownEh;
  bool Flat = false;
  quint8 Down = 0;  // check boxes: the TCheckBoxState; otherwise pressed (1) or not
  bool Hot = false;
  bool Enabled = false;
  bool BottomHalf = false;
  bool operator==(const TButtonBitmapKeyEh&) const = default;
};

// Faces drawn once per key; entries are only appended, and emptied by Clear
// (on a system colour change, as the faces use system colours).
class TButtonsBitmapCache {
 public:
  // The face of the last key asked for is found by one comparison of the
  // key packed into a number, made where the caller holds the key (a grid
  // paints the same face in every row).
  const QPixmap& GetButtonBitmap(const TButtonBitmapKeyEh& key) {
    const uint64_t code = Code(key);
    if (last_ != nullptr && code != kNoCode && last_->code == code) return last_->bitmap;
    return Find(key, code);
  }
  void Clear() {
    last_ = nullptr;
    entries_.clear();
  }
  int Count() const { return int(entries_.size()); }

 private:
  // Keys with sides of 2^20 pixels or more have no code.
  static constexpr uint64_t kNoCode = ~uint64_t(0);
  static uint64_t Code(const TButtonBitmapKeyEh& key) {
    const uint64_t w = uint64_t(std::max(0, key.Width)), h = uint64_t(std::max(0, key.Height));
    if (w >= (1u << 20) || h >= (1u << 20)) return kNoCode;
    return w | h << 20 | uint64_t(uint8_t(key.Style)) << 40 | uint64_t(key.Down) << 48 | uint64_t(key.Flat) << 56 |
           uint64_t(key.Hot) << 57 | uint64_t(key.Enabled) << 58 | uint64_t(key.BottomHalf) << 59;
  }
  struct Entry {
    TButtonBitmapKeyEh key;
    uint64_t code;
    QPixmap bitmap;
  };
  const QPixmap& Find(TButtonBitmapKeyEh key, uint64_t code);
  std::vector<std::unique_ptr<Entry>> entries_;
  Entry* last_ = nullptr;
};

TButtonsBitmapCache& GlobalButtonsBitmapCache();
void FlushButtonsBitmapCache();

// Rect follows Qt (x, y, width, height); DownButton 0 none, 1 whole or upper
// half, 2 lower half; State only for check boxes.
void PaintEditButton(QPainter& dc, const QRect& rect, TColor parentColor, TButtonDrawStyleEh style, int downButton,
                     bool flat, bool hot, bool enabled, TCheckBoxState state);
void DrawEditButtonFace(QPainter& dc, TButtonDrawStyleEh style, const QRect& rect, bool enabled, bool flat, bool hot,
                        bool down, bool bottomHalf);
void DrawEllipsisFace(QPainter& dc, const QRect& rect, bool enabled, bool hot, bool flat, bool down);
void DrawPlusMinusFace(QPainter& dc, const QRect& rect, bool enabled, bool hot, bool flat, bool down, bool isPlus);
void DrawCheckBoxFace(QPainter& dc, const QRect& rect, TCheckBoxState state, bool enabled, bool flat);

// The style's vertical scroll-bar extent (what non-flat buttons are wide).
int SystemVScrollWidth();
int GetDefaultFlatButtonWidth();
// Computed once, on first use.
int FlatButtonWidth();

using TButtonClickEventEh = std::function<void(QObject* sender, bool& handled)>;
using TButtonDownEventEh = std::function<void(QObject* sender, bool topButton, bool& autoRepeat, bool& handled)>;

// The speed-button states the control paints.
enum TButtonState { bsUp, bsDisabled, bsDown, bsExclusive };

class TEditButtonControlEh : public QAbstractButton {
  Q_OBJECT
 public:
  explicit TEditButtonControlEh(QWidget* parent = nullptr);

  TEditButtonStyleEh Style() const { return style_; }
  void SetStyle(TEditButtonStyleEh v);
  bool Hot() const { return hot_; }
  void SetHot(bool v);
  bool Flat() const { return flat_; }
  void SetFlat(bool v);
  bool StayDown() const { return stayDown_; }
  void SetStayDown(bool v);
  int DownButton() const { return downButton_; }
  TButtonState State() const { return state_; }
  bool Down() const { return down_; }
  // The glyph of ebsGlyphEh: NumGlyphs states side by side (up, disabled,
  // down, exclusive).
  void SetGlyph(const QPixmap& glyph, int numGlyphs);
  // The colour of the control that hosts the button.
  TColor ParentColor() const { return parentColor_; }
  void SetParentColor(TColor v) { parentColor_ = v; }
  QTimer* RepeatTimer() const { return repeatTimer_; }

  void DoDownEvent(bool topButton, bool& autoRepeat);
  TButtonDownEventEh OnDown;
  std::function<void(TEditButtonControlEh*)> OnClick;

  // Mouse handling at control coordinates (the Qt events call these).
  void MouseDown(Qt::MouseButton button, int x, int y);
  void MouseMove(int x, int y);
  void MouseUp(Qt::MouseButton button, int x, int y);
  void RepeatTick();
  // Paints the button onto any device (the control's paint event uses it).
  void PaintTo(QPainter& p);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  void UpdateDownButton(int x, int y);
  void StartRepeat(int interval);
  void Click();

  TEditButtonStyleEh style_ = ebsDropDownEh;
  bool hot_ = false;
  bool flat_ = false;
  bool stayDown_ = false;
  int downButton_ = 0;
  bool suppressClick_ = false;
  TButtonState state_ = bsUp;
  bool down_ = false;
  bool dragging_ = false;
  int groupIndex_ = 0;
  bool allowAllUp_ = false;
  TColor parentColor_ = clBtnFace;
  QPixmap glyph_;
  int numGlyphs_ = 1;
  QTimer* repeatTimer_ = nullptr;
};

// Private message of the edits: posted after a button's drop-down menu
// closed, so that the press that closed the menu on that button does not
// act again.
constexpr int CM_IGNOREBUTTONDOWNEH = 1126;

// Pops menu up under control's bottom-left corner without waiting for it;
// closed runs when the menu hides.
void PopupEditButtonMenu(QMenu* menu, QWidget* control, std::function<void()> closed);

class TEditButtonEh : public TCollectionItem {
 public:
  // Stand-alone button of an edit.
  explicit TEditButtonEh(QWidget* ownerEdit);
  // Button inside a TEditButtonsEh.
  explicit TEditButtonEh(TCollection* collection);

  QMenu* DropdownMenu() const { return dropdownMenu_; }
  void SetDropdownMenu(QMenu* v) { dropdownMenu_ = v; }
  QWidget* OwnerEdit() const { return ownerEdit_; }
  const QPixmap& Glyph() const { return glyph_; }
  void SetGlyph(const QPixmap& v);
  QString Hint() const { return hint_; }
  void SetHint(const QString& v);
  int NumGlyphs() const { return numGlyphs_; }
  void SetNumGlyphs(int v);  // clamped to 1..4
  int ShortCut() const { return shortCut_; }
  void SetShortCut(int v) { shortCut_ = v; }
  TEditButtonStyleEh Style() const { return style_; }
  void SetStyle(TEditButtonStyleEh v);
  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  int Width() const { return width_; }  // 0: the editor's default width
  void SetWidth(int v);

  void Assign(const TCollectionItem& source) override;
  virtual TEditButtonControlEh* MakeButtonControl();

  TButtonClickEventEh OnClick;
  TButtonDownEventEh OnDown;
  std::function<void(TEditButtonEh*)> OnChanged;

 protected:
  void NotifyChanged();
  bool visible_ = false;
  int shortCut_ = 0;

 private:
  QMenu* dropdownMenu_ = nullptr;
  QWidget* ownerEdit_ = nullptr;
  QPixmap glyph_;
  QString hint_;
  int numGlyphs_ = 1;
  TEditButtonStyleEh style_ = ebsDropDownEh;
  int width_ = 0;
};

// Alt+Down, the short cut of a visible button.
constexpr int kAltDownShortCut = endo::keys::kAltFlag | endo::keys::VK_DOWN;

class TVisibleEditButtonEh : public TEditButtonEh {
 public:
  explicit TVisibleEditButtonEh(QWidget* ownerEdit);
  explicit TVisibleEditButtonEh(TCollection* collection);
};

class TEditButtonsEh : public TCollection {
 public:
  // Items are TEditButtonEh, or TVisibleEditButtonEh when visibleItems.
  TEditButtonsEh(void* owner, bool visibleItems);
  void* Owner() const { return owner_; }
  TEditButtonEh* Items(int index) const { return static_cast<TEditButtonEh*>(Item(index)); }
  TEditButtonEh* Add() { return static_cast<TEditButtonEh*>(AddItem()); }
  void Update(TCollectionItem* item) override;
  std::function<void(TEditButtonEh* item)> OnChanged;

 private:
  void* owner_;
};
