#include "skin/skin_menu_bar.h"

#include <QAction>
#include <QActionEvent>
#include <QApplication>
#include <QMenuBar>
#include <QPainter>
#include <algorithm>

#include "platform/core/color.h"
#include "skin/skin_data.h"
#include "skin/skin_draw.h"
#include "skin/skin_manager.h"
#include "skin/skin_menu.h"

namespace {

std::vector<TWinSkinMenu*> skinMenus;

const TDataSkinObject* MenuBarObject(const TSkinData* skin) {
  if (!skin || skin->SkinPending()) return nullptr;
  const TDataSkinObject* o = skin->Object(TSkinObjectKind::menuBar);
  return o && !o->Bitmap.isNull() ? o : nullptr;
}

// Offset of the first button without a menuBar image, and the fallback when
// the image's margin lies beyond the bar.
constexpr int kPlainBarOffset = 6;
constexpr int kNarrowBarOffset = 12;

}  // namespace

namespace endo::skin {

TWinSkinMenu* AttachMenuBar(TWinSkinForm* formSkin) {
  QWidget* window = formSkin ? formSkin->Window() : nullptr;
  if (!window || formSkin->WindowKindValue() == TWinSkinForm::wkMdiChild) return nullptr;
  // Menus follow the main-menu switch: without it the bar keeps its look.
  const TSkinData* skin = formSkin->SkinData();
  if (!skin || !HasSkinControl(skin->SkinControls(), xcMainMenu)) return nullptr;
  auto* bar = window->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly);
  if (!bar || FindSkinMenu(bar)) return nullptr;
  return new TWinSkinMenu(formSkin, bar);
}

TWinSkinMenu* FindSkinMenu(const QWidget* bar) {
  for (TWinSkinMenu* m : skinMenus) {
    if (m->Bar() == bar) return m;
  }
  return nullptr;
}

QChar MenuAccelerator(const QString& caption) {
  for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != QLatin1Char('&')) continue;
    if (caption[i + 1] == QLatin1Char('&')) {
      ++i;
      continue;
    }
    return caption[i + 1];
  }
  return QChar();
}

}  // namespace endo::skin

void TMenuBtn::PaintOn(QPainter& painter, const QImage& barBitmap) const {
  if (Rect.isEmpty()) return;
  painter.drawImage(Rect.topLeft(), barBitmap, Rect);
  const TSkinData* skin = SkinData.data();
  if (State == 2 || State == 3) {
    painter.setPen(endo::ColorToQColor(skin ? skin->Colours().ButtonHilight : clBtnHighlight));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(Rect.adjusted(0, 0, -1, -1));
  }
  painter.setPen(endo::ColorToQColor(Enabled ? (skin ? skin->Colours().MenuBarText : clMenuText) : clBtnShadow));
  // Centred in the button without its last row, as the bar lays it out.
  painter.drawText(Rect.adjusted(0, 0, 0, -1), Qt::AlignCenter | Qt::TextShowMnemonic | Qt::TextSingleLine, Caption);
}

TWinSkinMenu::TWinSkinMenu(TWinSkinForm* formSkin, QMenuBar* bar) : QObject(formSkin), formSkin_(formSkin), bar_(bar) {
  skinMenus.push_back(this);
  savedStyleSheet_ = bar->styleSheet();
  if (bar->testAttribute(Qt::WA_SetStyle)) ownStyle_ = bar->style();
  // A style sheet would take the bar's painting from the style.
  bar->setStyleSheet(QString());
  if (QStyle* style = TSkinManage::MenuStyle(formSkin ? formSkin->SkinData() : nullptr)) bar->setStyle(style);
  bar->installEventFilter(this);
  BuildButtons();
  bar->updateGeometry();
  bar->update();
}

TWinSkinMenu::~TWinSkinMenu() {
  skinMenus.erase(std::remove(skinMenus.begin(), skinMenus.end(), this), skinMenus.end());
  if (QMenuBar* bar = bar_.data()) {
    bar->removeEventFilter(this);
    bar->setStyle(ownStyle_.data());
    bar->setStyleSheet(savedStyleSheet_);
    bar->updateGeometry();
    bar->update();
  }
}

TSkinData* TWinSkinMenu::SkinData() const { return formSkin_ ? formSkin_->SkinData() : nullptr; }

bool TWinSkinMenu::Skinned() const {
  const TSkinData* skin = SkinData();
  return SkinManager && SkinManager->Active && skin && !skin->SkinPending() &&
         HasSkinControl(skin->SkinControls(), xcMainMenu);
}

void TWinSkinMenu::BuildButtons() {
  buttons_.clear();
  QMenuBar* bar = bar_.data();
  if (!bar) return;
  int index = 0;
  for (QAction* action : bar->actions()) {
    if (!action->isVisible() || action->isSeparator()) continue;
    TMenuBtn button(formSkin_);
    button.SkinData = SkinData();
    button.Index = index++;
    button.Caption = action->text();
    button.Enabled = action->isEnabled();
    button.DropDown = action->menu();
    button.Command = action;
    button.Visible = true;
    button.Rect = bar->actionGeometry(action);
    buttons_.push_back(button);
  }
}

int TWinSkinMenu::FirstButtonOffset(int barWidth, bool rightToLeft) const {
  const TDataSkinObject* o = MenuBarObject(SkinData());
  if (!o) return kPlainBarOffset;
  const TSkinMargins m = endo::skin::MenuMargins(*o);
  const int offset = rightToLeft ? m.Right + 8 : m.Left + 4;
  return offset > barWidth ? kNarrowBarOffset : offset;
}

int TWinSkinMenu::ButtonWidth(const QString& caption) const {
  if (caption.isEmpty()) return 0;
  const QFontMetrics fm(bar_ ? bar_->font() : QApplication::font("QMenuBar"));
  return fm.size(Qt::TextShowMnemonic | Qt::TextSingleLine, caption).width() + kButtonPadding;
}

const QImage& TWinSkinMenu::BarBitmap(const QSize& size, bool active) {
  const TSkinData* skin = SkinData();
  const TDataSkinObject* o = MenuBarObject(skin);
  const int state = active ? 1 : 2;
  const qint64 key = o ? o->Bitmap.cacheKey() : (skin ? skin->Colours().Menubar : 0);
  if (barBitmap_.size() == size && barKey_ == key && barState_ == state) return barBitmap_;
  barKey_ = key;
  barState_ = state;
  barBitmap_ = QImage(size.expandedTo(QSize(0, 0)), QImage::Format_RGB32);
  if (barBitmap_.isNull()) return barBitmap_;
  QPainter p(&barBitmap_);
  const QRect r(QPoint(0, 0), size);
  if (!o) {
    p.fillRect(r, endo::ColorToQColor(skin ? skin->Colours().Menubar : clBtnFace));
    return barBitmap_;
  }
  TSkinMargins margins = endo::skin::MenuMargins(*o);
  margins.Top = margins.Bottom = 0;
  if (o->Tile == 1) {
    DrawSkinFrame(p, r, o->Bitmap, true, false, false, 2, state, margins);
  } else {
    DrawSkinBar(p, r, o->Bitmap, true, false, 2, state, margins);
  }
  return barBitmap_;
}

void TWinSkinMenu::Paint(QPainter& painter, const QRect& rect, bool active) {
  const QImage& bitmap = BarBitmap(rect.size(), active);
  painter.save();
  painter.translate(rect.topLeft());
  painter.drawImage(0, 0, bitmap);
  QMenuBar* bar = bar_.data();
  const bool rtl = bar && bar->layoutDirection() == Qt::RightToLeft;
  painter.setFont(bar ? bar->font() : QApplication::font("QMenuBar"));
  int x = FirstButtonOffset(rect.width(), rtl);
  for (TMenuBtn& button : buttons_) {
    const int w = ButtonWidth(button.Caption);
    button.Rect = rtl ? QRect(rect.width() - x - w, 0, w, rect.height()) : QRect(x, 0, w, rect.height());
    x += w;
    button.PaintOn(painter, bitmap);
  }
  painter.restore();
}

TMenuBtn* TWinSkinMenu::MenuButtonAt(const QPoint& point) {
  for (TMenuBtn& button : buttons_) {
    if (!button.Caption.isEmpty() && button.Rect.contains(point)) return &button;
  }
  return nullptr;
}

TMenuBtn* TWinSkinMenu::AdjacentMenuButton(bool next) {
  QMenuBar* bar = bar_.data();
  if (!bar || buttons_.empty()) return nullptr;
  QAction* open = bar->activeAction();
  int index = -1;
  for (size_t i = 0; i < buttons_.size(); ++i) {
    if (buttons_[i].Command == open) index = static_cast<int>(i);
  }
  if (index < 0) return nullptr;
  const int n = static_cast<int>(buttons_.size());
  return &buttons_[static_cast<size_t>((index + (next ? 1 : n - 1)) % n)];
}

TMenuBtn* TWinSkinMenu::FindAccelButton(QChar character) {
  for (TMenuBtn& button : buttons_) {
    const QChar accel = endo::skin::MenuAccelerator(button.Caption);
    if (button.Enabled && !accel.isNull() && accel.toUpper() == character.toUpper()) return &button;
  }
  return nullptr;
}

bool TWinSkinMenu::eventFilter(QObject* watched, QEvent* event) {
  if (watched == bar_.data()) {
    switch (event->type()) {
      case QEvent::ActionAdded:
      case QEvent::ActionChanged:
      case QEvent::ActionRemoved:
        // After the bar has taken the change.
        QMetaObject::invokeMethod(this, &TWinSkinMenu::BuildButtons, Qt::QueuedConnection);
        break;
      case QEvent::Resize:
      case QEvent::LayoutRequest:
        BuildButtons();
        break;
      default:
        break;
    }
  }
  return false;
}
