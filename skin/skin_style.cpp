#include "skin/skin_style.h"

#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>
#include <QWidget>
#include <algorithm>

#include "platform/core/color.h"
#include "skin/skin_data.h"
#include "skin/skin_draw.h"

using endo::skin::TBarMetrics;
using endo::skin::TBarPart;

namespace {

// Built frames kept per style, in pixels: about forty button faces, the
// bars of a grid and a tab strip of a large form.
constexpr int kFrameCacheCost = 8 * 1024 * 1024;
// A bar longer or thicker than this is left to the base style (drawing
// and geometry together, so that clicks land on what is drawn).
constexpr int kMaxBarPixels = 10000;
// The thickness of the bitmap a bar is drawn into before it is stretched
// onto the bar once.
constexpr int kBarBitmapThickness = 16;
// Palettes with a changed text role kept at most (a few per control of a
// large form).
constexpr qsizetype kMaxKeptTextPalettes = 512;
// The least thumb with a page (as the system gives it on NT).
constexpr int kMinThumb = 8;
// The page frame of a tab widget keeps these margins of the border image.
constexpr TSkinMargins kTabBorderMargins{4, 5, 4, 4};

TSkinMargins MarginsOf(const TDataSkinObject& o) { return {o.LeftWidth, o.TopHeight, o.RightWidth, o.BottomHeight}; }

// An image of the target's size holding state `state` of count of the strip
// stretched whole, or built with margins, magenta made see-through when
// transparent. Premultiplied, the format a paint device blends from
// without converting each pixel at every draw.
QImage MakeSeeThrough(QImage image, bool transparent) {
  if (!transparent || image.isNull()) return image;
  image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const QRgb key = qRgb(255, 0, 255) & 0x00FFFFFF;
  for (int y = 0; y < image.height(); ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if ((row[x] & 0x00FFFFFF) == key) row[x] = 0;
    }
  }
  return image;
}

bool StateDrawable(const QImage& strip, int count, int state) {
  if (strip.isNull()) return false;
  const QRect s = SkinStateRect(strip, false, count, state);
  return s.width() > 0 && s.height() > 0;
}

int TabPosition(QTabBar::Shape shape) {
  switch (shape) {
    case QTabBar::RoundedSouth:
    case QTabBar::TriangularSouth:
      return 1;
    case QTabBar::RoundedWest:
    case QTabBar::TriangularWest:
      return 2;
    case QTabBar::RoundedEast:
    case QTabBar::TriangularEast:
      return 3;
    default:
      return 0;
  }
}

// Turns an image drawn for tabs on top to the given position: bottom upside
// down, left anticlockwise, right clockwise.
void TurnForPosition(QImage& image, int position) {
  switch (position) {
    case 1:
      FlipBitmap(image);
      break;
    case 2:
      RotateBitmapLeft(image);
      break;
    case 3:
      RotateBitmapRight(image);
      break;
    default:
      break;
  }
}

}  // namespace

TSkinStyle* TSkinStyle::For(TSkinData* skin) {
  if (!skin) return nullptr;
  if (auto* style = skin->findChild<TSkinStyle*>(QString(), Qt::FindDirectChildrenOnly)) return style;
  return new TSkinStyle(skin);
}

// The base is a fresh instance of the application's own style (not the
// desktop's default), so that every size and metric stays what the controls
// had unskinned.
TSkinStyle::TSkinStyle(TSkinData* skin)
    : QProxyStyle(QApplication::style() ? QStyleFactory::create(QApplication::style()->name()) : nullptr),
      skin_(skin),
      frames_(kFrameCacheCost) {
  setParent(skin);
  setObjectName(QStringLiteral("SkinStyle"));
}

void TSkinStyle::ClearCache() {
  frames_.clear();
  textRoles_.clear();
}

QColor TSkinStyle::Colour(uint32_t colour) const { return endo::ColorToQColor(ColorToRGB(colour)); }

QColor TSkinStyle::Face() const { return skin_ ? Colour(skin_->Colours().ButtonFace) : QColor(Qt::lightGray); }

void TSkinStyle::DrawEntryFrame(QPainter* p, const QRect& target, const TDataSkinObject& o, int count, int state,
                                const QImage* image) const {
  const QImage& strip = image ? *image : o.Bitmap;
  if (target.width() <= 0 || target.height() <= 0 || !StateDrawable(strip, count, state)) return;
  const FrameKey key{strip.cacheKey(), count, state, target.width(), target.height(), o.Trans, o.Tile, MarginsOf(o)};
  if (const QImage* built = frames_.object(key)) {
    p->drawImage(target.topLeft(), *built);
    return;
  }
  auto* built = new QImage(MakeSeeThrough(
      BuildSkinFrame(target.size(), strip, MarginsOf(o), false, o.Tile == 1, count, state), o.Trans == 1));
  p->drawImage(target.topLeft(), *built);
  const qint64 cost = qint64(target.width()) * target.height();
  if (cost <= kFrameCacheCost) {
    frames_.insert(key, built, static_cast<int>(cost));
  } else {
    delete built;
  }
}

void TSkinStyle::DrawButtonFace(QPainter* p, const QRect& r, int state) const {
  p->fillRect(r, Face());
  const TDataSkinButton& b = skin_->Buttons();
  DrawEntryFrame(p, r, b, b.Frame > 0 ? b.Frame : 5, state);
}

// ---------------------------------------------------------------------------
// Primitives

bool TSkinStyle::DrawIndicator(bool radio, const QStyleOption* option, QPainter* p, const QWidget* widget) const {
  const TDataSkinButton& b = skin_->Buttons();
  const QImage& image = radio ? b.RadioBitmap : b.CheckBitmap;
  const int count = std::max(1, radio ? b.RadioButtonFrame : b.CheckButtonFrame);
  if (image.isNull()) return false;
  bool checked = option->state & QStyle::State_On;
  // A control with a "Checked" property of its own decides, whatever its
  // button state says: checked when the value reads "true".
  if (widget) {
    const QVariant own = widget->property("Checked");
    if (own.isValid()) checked = own.toString().toLower() == QLatin1String("true");
  }
  const int frame = endo::skin::CheckGlyphFrame(checked, !radio && (option->state & QStyle::State_NoChange),
                                                option->state & QStyle::State_Enabled);
  const int fw = image.width() / count, fh = image.height();
  if (fw <= 0 || fh <= 0) return true;  // states narrower than a pixel draw nothing
  // A glyph narrower than 15 pixels is centred in a 14-pixel box at the
  // indicator's edge; a wider one starts at it (ends at it on the right).
  constexpr int kGlyphBox = 14;
  const QRect r = option->rect;
  const bool right = option->direction == Qt::RightToLeft;
  int x;
  if (fw < 15) {
    x = right ? r.right() + 1 - kGlyphBox + (kGlyphBox - fw) / 2 : r.left() + (kGlyphBox - fw) / 2;
  } else {
    x = right ? r.right() - fw : r.left();
  }
  const QRect glyph(x, r.top() + (r.height() - fh) / 2, fw, fh);
  p->fillRect(glyph, Face());
  DrawSkinState(*p, glyph, image, true, count, frame);
  return true;
}

bool TSkinStyle::DrawStatusPanel(const QStyleOption* option, QPainter* p) const {
  const TDataSkinObject* o = skin_->Object(TSkinObjectKind::StatusBarEdges);
  if (!o || o->Bitmap.isNull()) return false;
  // The items of a status bar are lowered panels: frame 1 of 3.
  DrawEntryFrame(p, option->rect, *o, 3, 1);
  return true;
}

void TSkinStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* p,
                               const QWidget* widget) const {
  if (!skin_) return QProxyStyle::drawPrimitive(element, option, p, widget);
  switch (element) {
    case PE_IndicatorCheckBox:
      if (DrawIndicator(false, option, p, widget)) return;
      break;
    case PE_IndicatorRadioButton:
      if (DrawIndicator(true, option, p, widget)) return;
      break;
    case PE_PanelStatusBar:
      p->fillRect(option->rect, Face());
      return;
    case PE_FrameStatusBarItem:
      if (DrawStatusPanel(option, p)) return;
      break;
    case PE_FrameTabWidget:
      if (DrawTabFrame(option, p)) return;
      break;
    case PE_PanelLineEdit: {
      QProxyStyle::drawPrimitive(element, option, p, widget);
      const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
      // An edit without a frame gets no skinned frame.
      if (frame && frame->lineWidth > 0) drawPrimitive(PE_FrameLineEdit, option, p, widget);
      return;
    }
    case PE_FrameLineEdit: {
      const QRect r = option->rect.adjusted(0, 0, -1, -1);
      p->save();
      p->setBrush(Qt::NoBrush);
      p->setPen(Colour(skin_->Colours().ButtonShadow));
      p->drawRect(r);
      p->setPen(Qt::white);
      p->drawRect(r.adjusted(1, 1, -1, -1));
      p->restore();
      return;
    }
    case PE_PanelMenu:
    case PE_FrameMenu:
    case PE_PanelMenuBar:
    case PE_IndicatorMenuCheckMark:
      // Menu elements: the menu painter, else the base style.
      if (menuPainter_.drawPrimitive(element, option, p, widget, baseStyle())) return;
      break;
    default:
      break;
  }
  QProxyStyle::drawPrimitive(element, option, p, widget);
}

// ---------------------------------------------------------------------------
// Controls

namespace {

QColor CaptionColour(const TDataSkinObject& o, int state) {
  switch (state) {
    case 2:
      return endo::ColorToQColor(ColorToRGB(o.PressedColour2));
    case 3:
      return endo::ColorToQColor(ColorToRGB(clBtnShadow));
    case 4:
      return endo::ColorToQColor(ColorToRGB(o.MouseOverColour2));
    default:
      return endo::ColorToQColor(ColorToRGB(o.NormalColour2));
  }
}

}  // namespace

void TSkinStyle::SetTextRole(QPalette& palette, QPalette::ColorRole role, const QColor& colour) const {
  const TextRoleKey key{palette.cacheKey(), int(role), colour.rgba()};
  if (const auto kept = textRoles_.constFind(key); kept != textRoles_.cend()) {
    palette = *kept;
    return;
  }
  // A control's palette changes seldom; a bound keeps the palettes of
  // controls long gone from piling up.
  if (textRoles_.size() >= kMaxKeptTextPalettes) textRoles_.clear();
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) palette.setColor(group, role, colour);
  textRoles_.insert(key, palette);
}

namespace {

int OptionButtonState(const QStyleOption* option) {
  const QStyle::State s = option->state;
  return endo::skin::ButtonStateIndex(s & (QStyle::State_Sunken | QStyle::State_On), s & QStyle::State_HasFocus,
                                      s & QStyle::State_MouseOver, s & QStyle::State_Enabled);
}

}  // namespace

// A tab bar places its tabs itself and scrolls the ones that do not fit
// with its own arrows, so the tab set's rule of leaving out a tab that does
// not fit has nothing to decide here: each tab is drawn where the bar puts
// it.
bool TSkinStyle::DrawTabShape(const QStyleOption* option, QPainter* p) const {
  const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option);
  const TDataSkinBorder* o = skin_->BorderObject(TSkinObjectKind::Tabs);
  if (!tab || !o || o->Bitmap.isNull()) return false;
  p->fillRect(option->rect, Face());
  // Without a border image the strip keeps the face colour and the captions.
  if (o->Bitmap2.isNull()) return true;
  const int position = TabPosition(tab->shape);
  const bool turned = position >= 2;
  const QSize flat = turned ? option->rect.size().transposed() : option->rect.size();
  if (flat.isEmpty()) return true;
  QImage face(flat, QImage::Format_ARGB32_Premultiplied);
  face.fill(Qt::transparent);
  {
    QPainter fp(&face);
    DrawEntryFrame(&fp, QRect(QPoint(0, 0), flat), *o, 5, (tab->state & State_Selected) ? 2 : 1);
  }
  TurnForPosition(face, position);
  // Turning leaves 24-bit pixels: the see-through parts come back as magenta.
  p->drawImage(option->rect.topLeft(), MakeSeeThrough(face, true));
  return true;
}

bool TSkinStyle::DrawTabFrame(const QStyleOption* option, QPainter* p) const {
  const TDataSkinBorder* o = skin_->BorderObject(TSkinObjectKind::Tabs);
  if (!o || o->Bitmap.isNull() || o->Bitmap2.isNull()) return false;
  const auto* frame = qstyleoption_cast<const QStyleOptionTabWidgetFrame*>(option);
  QImage border = o->Bitmap2;
  TurnForPosition(border, frame ? TabPosition(frame->shape) : 0);
  DrawSkinFrameEdges(*p, option->rect, border, false, 1, 1, kTabBorderMargins);
  return true;
}

bool TSkinStyle::DrawProgressGroove(const QStyleOption* option, QPainter* p) const {
  const TDataSkinObject* o = skin_->Object(TSkinObjectKind::Progress);
  const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option);
  if (!o || o->Bitmap.isNull() || !bar || !(bar->state & State_Horizontal)) return false;
  p->fillRect(option->rect, Face());
  if (o->Style == 1) {
    // The chunk look: the whole image as one frame.
    DrawEntryFrame(p, option->rect, *o, 1, 1);
  } else {
    DrawEntryFrame(p, option->rect, *o, 2, 1);
  }
  return true;
}

bool TSkinStyle::DrawProgressContents(const QStyleOption* option, QPainter* p) const {
  const auto* o = static_cast<const TDataSkinBorder*>(skin_->BorderObject(TSkinObjectKind::Progress));
  const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option);
  if (!o || o->Bitmap.isNull() || !bar || !(bar->state & State_Horizontal)) return false;
  const QRect r = option->rect;
  const int filled = endo::skin::ProgressFillWidth(bar->progress, bar->minimum, bar->maximum, r.width());
  if (filled <= 0) return true;
  if (o->Style == 1) {
    const QImage& chunk = o->Bitmap2;
    if (chunk.isNull() || chunk.width() <= 0) return true;
    QImage strip(filled, chunk.height(), QImage::Format_RGB32);
    {
      QPainter sp(&strip);
      for (int x = 0; x < filled; x += chunk.width()) sp.drawImage(x, 0, chunk);
    }
    const QRect at(r.left() + o->LeftWidth, r.top() + (r.height() - chunk.height()) / 2, filled, chunk.height());
    p->save();
    p->setClipRect(r, Qt::IntersectClip);
    p->drawImage(at.topLeft(), MakeSeeThrough(strip, true));
    p->restore();
  } else {
    DrawEntryFrame(p, QRect(r.left(), r.top(), filled, r.height()), *o, 2, 2);
  }
  return true;
}

bool TSkinStyle::DrawHeaderSection(const QStyleOption* option, QPainter* p) const {
  const TDataSkinObject* o = skin_->Object(TSkinObjectKind::Headerbar);
  if (!o || o->Bitmap.isNull()) return false;
  p->fillRect(option->rect, Face());
  DrawEntryFrame(p, option->rect, *o, 5, 1);
  return true;
}

void TSkinStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* p,
                             const QWidget* widget) const {
  if (!skin_) return QProxyStyle::drawControl(element, option, p, widget);
  const TDataSkinButton& buttons = skin_->Buttons();
  switch (element) {
    case CE_PushButtonBevel:
      if (!buttons.Bitmap.isNull()) {
        DrawButtonFace(p, option->rect, OptionButtonState(option));
        return;
      }
      break;
    case CE_PushButtonLabel:
      if (!buttons.Bitmap.isNull()) {
        if (const auto* b = qstyleoption_cast<const QStyleOptionButton*>(option)) {
          QStyleOptionButton label(*b);
          SetTextRole(label.palette, QPalette::ButtonText, CaptionColour(buttons, OptionButtonState(option)));
          return QProxyStyle::drawControl(element, &label, p, widget);
        }
      }
      break;
    case CE_TabBarTabShape:
      if (DrawTabShape(option, p)) return;
      break;
    case CE_TabBarTabLabel:
      if (const TDataSkinObject* o = skin_->Object(TSkinObjectKind::Tabs); o && !o->Bitmap.isNull()) {
        if (const auto* t = qstyleoption_cast<const QStyleOptionTab*>(option)) {
          QStyleOptionTab label(*t);
          SetTextRole(
              label.palette, QPalette::WindowText,
              endo::ColorToQColor(ColorToRGB((t->state & State_Selected) ? o->MouseOverColour2 : o->NormalColour2)));
          return QProxyStyle::drawControl(element, &label, p, widget);
        }
      }
      break;
    case CE_ProgressBarGroove:
      if (DrawProgressGroove(option, p)) return;
      break;
    case CE_ProgressBarContents:
      if (DrawProgressContents(option, p)) return;
      break;
    case CE_HeaderSection:
      if (DrawHeaderSection(option, p)) return;
      break;
    case CE_SizeGrip:
      if (const TDataSkinObject* o = skin_->Object(TSkinObjectKind::ExtraImages); o && !o->Bitmap.isNull()) {
        // Frame 5 at its own size, one pixel inside the bottom-right corner.
        const int count = std::max(1, o->Frame);
        const QRect s = SkinStateRect(o->Bitmap, false, count, 5);
        if (s.isEmpty()) return;
        const QRect r = option->rect;
        const QRect at(r.right() - s.width(), r.bottom() - s.height(), s.width(), s.height());
        DrawSkinState(*p, at, o->Bitmap, true, count, 5);
        return;
      }
      break;
    case CE_MenuItem:
    case CE_MenuBarItem:
    case CE_MenuBarEmptyArea:
    case CE_MenuEmptyArea:
    case CE_MenuScroller:
    case CE_MenuTearoff:
    case CE_MenuHMargin:
    case CE_MenuVMargin:
      // Menu elements: the menu painter, else the base style.
      if (menuPainter_.drawControl(element, option, p, widget, baseStyle())) return;
      break;
    default:
      break;
  }
  QProxyStyle::drawControl(element, option, p, widget);
}

// ---------------------------------------------------------------------------
// Complex controls

TBarMetrics TSkinStyle::ScrollBarMetrics(const QStyleOptionSlider& option) const {
  const bool horizontal = option.orientation == Qt::Horizontal;
  const int length = horizontal ? option.rect.width() : option.rect.height();
  const int B = QProxyStyle::pixelMetric(PM_ScrollBarExtent, &option, nullptr);
  // Qt's scroll bars count the page the way the stand-alone bar does
  // (the last value is maximum, the page lies beyond it), so thumb and
  // drag agree: the thumb is at the end exactly at the maximum.
  endo::skin::TScrollInfo info;
  info.nMin = option.minimum;
  info.nPage = option.pageStep;
  info.nMax = option.pageStep != 0 ? int64_t(option.maximum) + option.pageStep - 1 : option.maximum;
  info.nPos = option.sliderPosition;
  TBarMetrics m;
  endo::skin::ComputeBarMetrics(length, B, info, kMinThumb, B, true, m);
  return m;
}

namespace {

bool SkinsScrollBar(const TSkinData* skin, const QStyleOptionSlider* s) {
  if (!skin || !s) return false;
  const TDataSkinObject* o = skin->Object(TSkinObjectKind::Scrollbar);
  if (!o || o->Bitmap.isNull()) return false;
  return s->rect.width() <= kMaxBarPixels && s->rect.height() <= kMaxBarPixels && s->rect.width() > 0 &&
         s->rect.height() > 0;
}

}  // namespace

bool TSkinStyle::DrawScrollBar(const QStyleOptionSlider* s, QPainter* p) const {
  const bool horizontal = s->orientation == Qt::Horizontal;
  const int length = horizontal ? s->rect.width() : s->rect.height();
  const TBarMetrics m = ScrollBarMetrics(*s);
  const bool sunken = s->state & State_Sunken;
  const auto pressed = [&](SubControl sc) { return sunken && (s->activeSubControls & sc); };
  // A piece of the bar from `from`, `size` long, across the whole thickness.
  const auto along = [&](int from, int size) {
    return horizontal ? QRect(from, 0, size, kBarBitmapThickness) : QRect(0, from, kBarBitmapThickness, size);
  };

  // Drawn into a bitmap 16 pixels thick, then stretched onto the bar once.
  QImage bar(horizontal ? QSize(length, kBarBitmapThickness) : QSize(kBarBitmapThickness, length),
             QImage::Format_RGB32);
  bar.fill(Colour(skin_->Colours().Scrollbar));
  {
    QPainter bp(&bar);
    const TDataSkinObject* track =
        skin_->Object(horizontal ? TSkinObjectKind::HorzScroll : TSkinObjectKind::VertScroll);
    const TDataSkinObject* arrows = skin_->Object(TSkinObjectKind::Scrollbar);
    const TDataSkinObject* thumb =
        skin_->Object(horizontal ? TSkinObjectKind::HorzScrollThumb : TSkinObjectKind::VertScrollThumb);
    if (track && !track->Bitmap.isNull() && m.TrackLength > 0)
      DrawEntryFrame(&bp, along(m.ArrowSize, m.TrackLength), *track, 4, 1);
    if (m.ArrowSize > 0) {
      const int first = (horizontal ? 1 : 9) + (pressed(SC_ScrollBarSubLine) ? 1 : 0);
      const int last = (horizontal ? 5 : 13) + (pressed(SC_ScrollBarAddLine) ? 1 : 0);
      DrawSkinState(bp, along(0, m.ArrowSize), arrows->Bitmap, true, 23, first);
      DrawSkinState(bp, along(length - m.ArrowSize, m.ArrowSize), arrows->Bitmap, true, 23, last);
    }
    if (m.ThumbSize > 0 && m.TrackLength >= m.ThumbSize) {
      const QRect t = along(m.ArrowSize + m.ThumbPos, m.ThumbSize);
      if (thumb && !thumb->Bitmap.isNull()) {
        // Stretched, never tiled.
        TDataSkinObject stretched;
        stretched.LeftWidth = thumb->LeftWidth;
        stretched.TopHeight = thumb->TopHeight;
        stretched.RightWidth = thumb->RightWidth;
        stretched.BottomHeight = thumb->BottomHeight;
        stretched.Trans = thumb->Trans;
        DrawEntryFrame(&bp, t, stretched, std::max(1, thumb->Frame), pressed(SC_ScrollBarSlider) ? 2 : 1,
                       &thumb->Bitmap);
      } else {
        // A skin without a thumb image still shows where the thumb is.
        bp.fillRect(t, Face());
        bp.setPen(Colour(skin_->Colours().ButtonShadow));
        bp.drawRect(t.adjusted(0, 0, -1, -1));
      }
    }
  }
  p->drawImage(s->rect, bar);
  return true;
}

bool TSkinStyle::DrawComboBox(const QStyleOptionComplex* option, QPainter* p, const QWidget* widget) const {
  const auto* sunk = skin_->Object(TSkinObjectKind::SunkEdge);
  const auto* button = skin_->BorderObject(TSkinObjectKind::ComboButton);
  if (!sunk || !button || sunk->Bitmap.isNull() || button->Bitmap.isNull()) return false;
  QProxyStyle::drawComplexControl(CC_ComboBox, option, p, widget);
  const QStyle::State s = option->state;
  const int state = endo::skin::ComboStateIndex(s & (State_Sunken | State_On), s & State_HasFocus, s & State_MouseOver,
                                                s & State_Enabled);
  const QRect r = option->rect;
  const bool rtl = option->direction == Qt::RightToLeft;
  const QRect inner = subControlRect(CC_ComboBox, option, SC_ComboBoxEditField, widget);
  const QRect area = subControlRect(CC_ComboBox, option, SC_ComboBoxArrow, widget);
  const int B = QProxyStyle::pixelMetric(PM_ScrollBarExtent, option, widget);
  const QRect glyphArea =
      rtl ? QRect(r.left() + 2, r.top(), B, r.height()) : QRect(r.right() + 1 - B - 2, r.top(), B, r.height());
  p->save();
  QRegion clip(r);
  clip -= inner;
  p->setClipRegion(clip, Qt::IntersectClip);
  DrawEntryFrame(p, r, *sunk, 4, state);
  p->restore();
  // The mirrored copy is the whole strip mirrored: its frames run from the
  // last to the first.
  DrawSkinState(*p, area, rtl ? button->Bitmap2 : button->Bitmap, true, 4, rtl ? 5 - state : state);
  if (const TDataSkinObject* extra = skin_->Object(TSkinObjectKind::ExtraImages); extra && !extra->Bitmap.isNull()) {
    const int count = std::max(1, extra->Frame);
    const QRect f = SkinStateRect(extra->Bitmap, false, count, state);
    if (!f.isEmpty()) {
      const QRect at(glyphArea.left() + (glyphArea.width() - f.width()) / 2,
                     glyphArea.top() + (glyphArea.height() - f.height()) / 2, f.width(), f.height());
      DrawSkinState(*p, at, extra->Bitmap, true, count, state);
    }
  }
  return true;
}

void TSkinStyle::DrawUpDownHalf(QPainter* p, const QRect& r, int kind, int state) const {
  if (r.width() <= 0 || r.height() <= 0) return;
  const auto* o = skin_->BorderObject(kind < 2 ? TSkinObjectKind::UpDownVert : TSkinObjectKind::UpDownHorz);
  if (o && !o->Bitmap.isNull() && !o->Bitmap2.isNull()) {
    const int frame = state + 4 * (kind % 2);
    DrawSkinState(*p, r, o->Bitmap, true, 8, frame);
    const QRect g = SkinStateRect(o->Bitmap2, false, 8, frame);
    if (!g.isEmpty()) {
      const QRect at(r.left() + (r.width() - g.width()) / 2, r.top() + (r.height() - g.height()) / 2, g.width(),
                     g.height());
      DrawSkinState(*p, at, o->Bitmap2, true, 8, frame);
    }
    return;
  }
  const TSkinColours& c = skin_->Colours();
  p->save();
  p->setBrush((state == 2 || state == 4) ? Colour(c.ButtonShadow) : Face());
  p->setPen(Colour(c.ButtonDkShadow));
  p->drawRect(r.adjusted(0, 0, -1, -1));
  // A small arrow of lines at the centre (2 pixels above it for up and down).
  const QPoint m = r.center() - QPoint(0, kind < 2 ? 2 : 0);
  for (int i = 0; i < 3; ++i) {
    switch (kind) {
      case 0:
        p->drawLine(m.x() - i, m.y() + i, m.x() + i, m.y() + i);
        break;
      case 1:
        p->drawLine(m.x() - i, m.y() + 2 - i, m.x() + i, m.y() + 2 - i);
        break;
      case 2:
        p->drawLine(m.x() + i, m.y() - i, m.x() + i, m.y() + i);
        break;
      default:
        p->drawLine(m.x() - i, m.y() - i, m.x() - i, m.y() + i);
        break;
    }
  }
  p->restore();
}

bool TSkinStyle::DrawSpinBox(const QStyleOptionComplex* option, QPainter* p, const QWidget* widget) const {
  const auto* spin = qstyleoption_cast<const QStyleOptionSpinBox*>(option);
  if (!spin) return false;
  QStyleOptionSpinBox rest(*spin);
  rest.subControls &= ~(SC_SpinBoxUp | SC_SpinBoxDown);
  QProxyStyle::drawComplexControl(CC_SpinBox, &rest, p, widget);
  if (spin->frame) {
    QStyleOptionFrame f;
    f.QStyleOption::operator=(*option);
    f.lineWidth = 1;
    drawPrimitive(PE_FrameLineEdit, &f, p, widget);
  }
  if (spin->buttonSymbols == QAbstractSpinBox::NoButtons) return true;
  const bool enabled = option->state & State_Enabled;
  const bool sunken = option->state & State_Sunken;
  const bool hot = option->state & State_MouseOver;
  for (auto [sc, kind] : {std::pair{SC_SpinBoxUp, 0}, std::pair{SC_SpinBoxDown, 1}}) {
    if (!(spin->subControls & sc)) continue;
    int state = 1;
    if (spin->activeSubControls & sc) state = endo::skin::ButtonStateIndex(sunken, false, hot, true);
    if (!enabled) state = 3;
    // Inside an edit the halves keep one pixel of the edit's frame.
    const QRect r =
        subControlRect(CC_SpinBox, option, sc, widget).adjusted(0, kind == 0 ? 1 : 0, -1, kind == 1 ? -1 : 0);
    DrawUpDownHalf(p, r, kind, state);
  }
  return true;
}

// The arrows a tab bar shows when its tabs do not fit are the two halves of
// the tab control's up-down: each arrow button is one half, of the kind its
// arrow points to, in the state of that button (a button Qt disables at the
// end of the strip is drawn disabled).
bool TSkinStyle::DrawTabScrollArrow(const QStyleOptionComplex* option, QPainter* p, const QWidget* widget) const {
  const auto* t = qstyleoption_cast<const QStyleOptionToolButton*>(option);
  if (!t || !widget || !qobject_cast<const QTabBar*>(widget->parentWidget())) return false;
  int kind;
  switch (t->arrowType) {
    case Qt::UpArrow:
      kind = 0;
      break;
    case Qt::DownArrow:
      kind = 1;
      break;
    case Qt::LeftArrow:
      kind = 2;
      break;
    case Qt::RightArrow:
      kind = 3;
      break;
    default:
      return false;
  }
  const QStyle::State s = option->state;
  const int state = endo::skin::ButtonStateIndex(s & State_Sunken, false, s & State_MouseOver, s & State_Enabled);
  p->fillRect(option->rect, Face());
  DrawUpDownHalf(p, option->rect, kind, state);
  return true;
}

bool TSkinStyle::DrawSlider(const QStyleOptionComplex* option, QPainter* p, const QWidget* widget) const {
  const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
  if (!slider) return false;
  QStyleOptionSlider rest(*slider);
  rest.subControls &= ~SC_SliderHandle;
  QProxyStyle::drawComplexControl(CC_Slider, &rest, p, widget);
  if (!(slider->subControls & SC_SliderHandle)) return true;
  const QRect r = subControlRect(CC_Slider, option, SC_SliderHandle, widget);
  const TDataSkinObject* vert = skin_->Object(TSkinObjectKind::TrackbarThumbVert);
  const TDataSkinObject* horz = skin_->Object(TSkinObjectKind::TrackbarThumbHorz);
  const TDataSkinObject* o = (slider->orientation == Qt::Vertical && vert && !vert->Bitmap.isNull()) ? vert : horz;
  if (o && !o->Bitmap.isNull()) {
    DrawSkinState(*p, r, o->Bitmap, true, 5, 2);
  } else {
    p->save();
    p->setBrush(Face());
    p->setPen(Colour(skin_->Colours().ButtonShadow));
    p->drawRect(r.adjusted(0, 0, -1, -1));
    p->restore();
  }
  return true;
}

void TSkinStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* p,
                                    const QWidget* widget) const {
  if (!skin_) return QProxyStyle::drawComplexControl(control, option, p, widget);
  switch (control) {
    case CC_ScrollBar:
      if (const auto* s = qstyleoption_cast<const QStyleOptionSlider*>(option); SkinsScrollBar(skin_, s)) {
        DrawScrollBar(s, p);
        return;
      }
      break;
    case CC_ToolButton:
      if (DrawTabScrollArrow(option, p, widget)) return;
      if (const auto* t = qstyleoption_cast<const QStyleOptionToolButton*>(option);
          t && !skin_->Buttons().Bitmap.isNull()) {
        // The face always shows; the base style then draws glyph and
        // caption over it without a panel of its own.
        const int state = OptionButtonState(option);
        DrawButtonFace(p, option->rect, state);
        QStyleOptionToolButton rest(*t);
        rest.state &= ~(State_Raised | State_Sunken | State_On | State_MouseOver);
        rest.state |= State_AutoRaise;
        SetTextRole(rest.palette, QPalette::ButtonText, CaptionColour(skin_->Buttons(), state));
        return QProxyStyle::drawComplexControl(control, &rest, p, widget);
      }
      break;
    case CC_ComboBox:
      if (DrawComboBox(option, p, widget)) return;
      break;
    case CC_SpinBox:
      if (DrawSpinBox(option, p, widget)) return;
      break;
    case CC_Slider:
      if (DrawSlider(option, p, widget)) return;
      break;
    default:
      break;
  }
  QProxyStyle::drawComplexControl(control, option, p, widget);
}

QRect TSkinStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sc,
                                 const QWidget* widget) const {
  if (skin_ && control == CC_ScrollBar) {
    const auto* s = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (SkinsScrollBar(skin_, s)) {
      const TBarMetrics m = ScrollBarMetrics(*s);
      const bool horizontal = s->orientation == Qt::Horizontal;
      const int length = horizontal ? s->rect.width() : s->rect.height();
      int from = 0, size = 0;
      switch (sc) {
        case SC_ScrollBarSubLine:
          size = m.ArrowSize;
          break;
        case SC_ScrollBarAddLine:
          from = length - m.ArrowSize;
          size = m.ArrowSize;
          break;
        case SC_ScrollBarGroove:
          from = m.ArrowSize;
          size = m.TrackLength;
          break;
        case SC_ScrollBarSlider:
          from = m.ArrowSize + m.ThumbPos;
          size = m.ThumbSize;
          break;
        case SC_ScrollBarSubPage:
          from = m.ArrowSize;
          size = m.ThumbPos;
          break;
        case SC_ScrollBarAddPage:
          from = m.ArrowSize + m.ThumbPos + m.ThumbSize;
          size = m.TrackLength - m.ThumbPos - m.ThumbSize;
          break;
        default:
          return QProxyStyle::subControlRect(control, option, sc, widget);
      }
      size = std::max(0, size);
      const QRect r = s->rect;
      return horizontal ? QRect(from, 0, size, r.height()) : QRect(0, from, r.width(), size);
    }
  }
  if (skin_ && control == CC_ComboBox) {
    const auto* sunk = skin_->Object(TSkinObjectKind::SunkEdge);
    const auto* button = skin_->BorderObject(TSkinObjectKind::ComboButton);
    if (sunk && button && !sunk->Bitmap.isNull() && !button->Bitmap.isNull() &&
        (sc == SC_ComboBoxArrow || sc == SC_ComboBoxEditField)) {
      const QRect r = option->rect;
      const int W = r.width(), H = r.height();
      const int B = QProxyStyle::pixelMetric(PM_ScrollBarExtent, option, widget);
      const bool rtl = option->direction == Qt::RightToLeft;
      QRect result;
      if (sc == SC_ComboBoxArrow) {
        result = rtl ? QRect(0, 0, B + 2, H) : QRect(W - B - 2, 0, B + 2, H);
      } else {
        result = rtl ? QRect(B + 4, 2, W - B - 6, H - 4) : QRect(2, 2, W - B - 6, H - 4);
      }
      return result.translated(r.topLeft());
    }
  }
  return QProxyStyle::subControlRect(control, option, sc, widget);
}

QStyle::SubControl TSkinStyle::hitTestComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                                     const QPoint& pos, const QWidget* widget) const {
  if (skin_ && control == CC_ScrollBar) {
    const auto* s = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (SkinsScrollBar(skin_, s)) {
      const bool horizontal = s->orientation == Qt::Horizontal;
      const TBarMetrics m = ScrollBarMetrics(*s);
      const int along = horizontal ? pos.x() - s->rect.x() : pos.y() - s->rect.y();
      switch (endo::skin::HitTestBar(along, m)) {
        case TBarPart::LineUp:
          return SC_ScrollBarSubLine;
        case TBarPart::PageUp:
          return SC_ScrollBarSubPage;
        case TBarPart::Thumb:
          return SC_ScrollBarSlider;
        case TBarPart::PageDown:
          return SC_ScrollBarAddPage;
        case TBarPart::LineDown:
          return SC_ScrollBarAddLine;
        case TBarPart::None:
          return SC_None;
      }
    }
  }
  return QProxyStyle::hitTestComplexControl(control, option, pos, widget);
}

// Sizes, metrics and hints stay the base style's: skinning never changes a
// control's size or position.
QSize TSkinStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                   const QWidget* widget) const {
  switch (type) {
    case CT_Menu:
    case CT_MenuItem:
    case CT_MenuBar:
    case CT_MenuBarItem: {
      // Menu elements: the menu painter, else the base style.
      QSize measured;
      if (menuPainter_.sizeFromContents(type, option, size, widget, measured)) return measured;
      break;
    }
    default:
      break;
  }
  return QProxyStyle::sizeFromContents(type, option, size, widget);
}

int TSkinStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
  switch (metric) {
    case PM_MenuPanelWidth:
    case PM_MenuHMargin:
    case PM_MenuVMargin:
    case PM_MenuBarPanelWidth:
    case PM_MenuBarItemSpacing:
    case PM_MenuBarHMargin:
    case PM_MenuBarVMargin: {
      // Menu elements: the menu painter, else the base style.
      int value = 0;
      if (menuPainter_.pixelMetric(metric, option, widget, value)) return value;
      break;
    }
    default:
      break;
  }
  return QProxyStyle::pixelMetric(metric, option, widget);
}

int TSkinStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                          QStyleHintReturn* returnData) const {
  switch (hint) {
    case SH_Menu_AllowActiveAndDisabled:
    case SH_MenuBar_AltKeyNavigation: {
      // Menu elements: the menu painter, else the base style.
      int value = 0;
      if (menuPainter_.styleHint(hint, option, widget, value)) return value;
      break;
    }
    default:
      break;
  }
  return QProxyStyle::styleHint(hint, option, widget, returnData);
}
