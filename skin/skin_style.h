#pragma once
// TSkinStyle: the style of the skinned controls of one skin component. Every
// control a painter attaches to gets it with QWidget::setStyle; the style
// draws the pieces the skin has images for (button faces, check and radio
// glyphs, scroll bars, tabs, combo boxes, edit frames, spin buttons, slider
// thumbs, progress bars, header sections, status bar panels) and leaves the
// rest, and every piece whose image is missing, to the base style. The state
// of a piece comes from the style option: State_Sunken is pressed,
// State_MouseOver hot (the painters set WA_Hover), State_HasFocus focused,
// State_Enabled, State_On/State_NoChange checked and indeterminate.
//
// Scroll bar geometry (arrows, track, thumb) is the skin's: subControlRect
// and the hit test place the thumb by the skin's thumb metrics, so drags and
// clicks land on what is drawn.
#include <QCache>
#include <QHash>
#include <QImage>
#include <QPalette>
#include <QPointer>
#include <QProxyStyle>

#include "skin/skin_control_geometry.h"
#include "skin/skin_draw.h"
#include "skin/skin_menu.h"

class TSkinData;
class TDataSkinObject;
class QStyleOptionSlider;

class TSkinStyle : public QProxyStyle {
  Q_OBJECT

 public:
  // The one style of the skin component, created on first use and freed
  // with the component.
  static TSkinStyle* For(TSkinData* skin);

  TSkinData* SkinData() const { return skin_.data(); }
  // Drops the built frames (a changed skin).
  void ClearCache();

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget = nullptr) const override;
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget = nullptr) const override;
  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sc,
                       const QWidget* widget = nullptr) const override;
  SubControl hitTestComplexControl(ComplexControl control, const QStyleOptionComplex* option, const QPoint& pos,
                                   const QWidget* widget = nullptr) const override;
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget = nullptr) const override;
  int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr) const override;
  int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                QStyleHintReturn* returnData = nullptr) const override;

  // The thumb metrics the style uses for a scroll bar option.
  endo::skin::TBarMetrics ScrollBarMetrics(const QStyleOptionSlider& option) const;

 private:
  explicit TSkinStyle(TSkinData* skin);

  // Menus and menu bars: drawn from the skin's menu images.
  endo::skin::TSkinMenuPainter menuPainter_;

  // An entry frame (state of count) built to the target's size, drawn
  // transparent when the object says so. Built frames are kept by entry,
  // state and size.
  void DrawEntryFrame(QPainter* p, const QRect& target, const TDataSkinObject& o, int count, int state,
                      const QImage* image = nullptr) const;
  void DrawButtonFace(QPainter* p, const QRect& r, int state) const;
  bool DrawIndicator(bool radio, const QStyleOption* option, QPainter* p, const QWidget* widget) const;
  bool DrawScrollBar(const QStyleOptionSlider* option, QPainter* p) const;
  bool DrawComboBox(const QStyleOptionComplex* option, QPainter* p, const QWidget* widget) const;
  bool DrawSpinBox(const QStyleOptionComplex* option, QPainter* p, const QWidget* widget) const;
  bool DrawTabScrollArrow(const QStyleOptionComplex* option, QPainter* p, const QWidget* widget) const;
  bool DrawSlider(const QStyleOptionComplex* option, QPainter* p, const QWidget* widget) const;
  bool DrawTabShape(const QStyleOption* option, QPainter* p) const;
  bool DrawTabFrame(const QStyleOption* option, QPainter* p) const;
  bool DrawProgressGroove(const QStyleOption* option, QPainter* p) const;
  bool DrawProgressContents(const QStyleOption* option, QPainter* p) const;
  bool DrawHeaderSection(const QStyleOption* option, QPainter* p) const;
  bool DrawStatusPanel(const QStyleOption* option, QPainter* p) const;
  void DrawUpDownHalf(QPainter* p, const QRect& r, int kind, int state) const;
  QColor Face() const;
  QColor Colour(uint32_t colour) const;

  // A text colour role of an option's palette set to `colour` in every
  // group. The palettes made are kept by the palette they came from, so
  // that a control painted again takes a shared copy.
  void SetTextRole(QPalette& palette, QPalette::ColorRole role, const QColor& colour) const;

  QPointer<TSkinData> skin_;
  // What a built frame is kept by: the entry image, state, count, size and
  // the way it is built.
  struct FrameKey {
    qint64 strip;
    int count, state, width, height, trans, tile;
    TSkinMargins margins;
    bool operator==(const FrameKey& o) const {
      return strip == o.strip && count == o.count && state == o.state && width == o.width && height == o.height &&
             trans == o.trans && tile == o.tile && margins.Left == o.margins.Left && margins.Top == o.margins.Top &&
             margins.Right == o.margins.Right && margins.Bottom == o.margins.Bottom;
    }
    friend size_t qHash(const FrameKey& k, size_t seed = 0) {
      return qHashMulti(seed, k.strip, k.count, k.state, k.width, k.height, k.trans, k.tile, k.margins.Left,
                        k.margins.Top, k.margins.Right, k.margins.Bottom);
    }
  };
  mutable QCache<FrameKey, QImage> frames_;
  // Palettes with a text role changed, by the palette they came from, the
  // role and the colour.
  struct TextRoleKey {
    qint64 palette;
    int role;
    QRgb colour;
    bool operator==(const TextRoleKey& o) const { return palette == o.palette && role == o.role && colour == o.colour; }
    friend size_t qHash(const TextRoleKey& k, size_t seed = 0) { return qHashMulti(seed, k.palette, k.role, k.colour); }
  };
  mutable QHash<TextRoleKey, QPalette> textRoles_;
};
