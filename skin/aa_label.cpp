/*
 * Paints an anti-aliased caption by rendering it into an image first and copying that image in
 * paint events. Property setters, effect callbacks, resizes and font or palette changes run into
 * Changed(), which, unless loading or an open update blocks it, calls Reset() to render Buffer
 * afresh and schedule a paint. RenderLabel() measures the text, may resize the widget, lays down
 * the background and then lets AAType draw through canvas_, which borrows the target image for
 * that step. UpdateCount doubles as the guard that keeps that resize from starting another render.
 */
#include "skin/aa_label.h"

#include <QEvent>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>

#include "platform/base/scoped_value.h"
#include "platform/core/color.h"

// ---------------------------------------------------------------------------
// Base control

TAAGraphicControl::TAAGraphicControl(QWidget* parent) : QWidget(parent), AAType(&canvas_) {
  // canvas_ is declared after AAType and so is built later; AAType's constructor may only keep its
  // address.
  AAType.Effect.OnChange = [this](TNotifyClass*) { Changed(); };
}

void TAAGraphicControl::Loaded() {
  LoadedDone = true;
  Changed();
}

void TAAGraphicControl::Changed() {
  // Changes dropped while an update is open are made good by EndUpdate(), which calls this again
  // at zero; those dropped with AutoUpdate off are not remembered.
  if (!LoadedDone || !AutoUpdate || UpdateCount != 0) return;
  Reset();
}

void TAAGraphicControl::paintEvent(QPaintEvent*) {
  if (UpdateCount != 0 || Painting) return;
  // The first paint stands in for a Loaded() that was not called. The flag is set before
  // LoadedChange(), as Changed() would return otherwise.
  if (!LoadedDone) {
    LoadedDone = true;
    LoadedChange();
  }
  endo::ScopedValue guard(Painting, true);
  QPainter painter(this);
  PaintCanvas(painter);
}

void TAAGraphicControl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (event->size() == last_) return;
  last_ = event->size();
  Changed();
}

void TAAGraphicControl::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) Changed();
}

void TAAGraphicControl::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  if (OnMouseEnter) OnMouseEnter(this);
}

void TAAGraphicControl::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  if (OnMouseLeave) OnMouseLeave(this);
}

// ---------------------------------------------------------------------------
// Effect of the label

TAATypeEffect::TAATypeEffect(TAALabel* label) : TNotifyClass(nullptr, label), label_(label) {}

TAAQuality TAATypeEffect::Quality() const { return label_->AAType.Quality(); }

void TAATypeEffect::SetQuality(TAAQuality v) {
  if (v == Quality()) return;
  label_->AAType.SetQuality(v);
  Changed();
}

TAAEffect& TAATypeEffect::FontEffect() { return label_->AAType.Effect; }

void TAATypeEffect::SetFontEffect(const TAAEffect& v) {
  label_->AAType.Effect.Assign(v);
  Changed();
}

TColor TAATypeEffect::BackColor() const { return label_->Color(); }

void TAATypeEffect::SetBackColor(TColor v) { label_->SetColor(v); }

// ---------------------------------------------------------------------------
// Label

TAALabel::TAALabel(QWidget* parent) : TAAGraphicControl(parent), effect_(this) {
  effect_.OnChange = [this](TNotifyClass*) { Changed(); };
  AAType.SetQuality(aqNormal);
  resize(46, 12);
}

void TAALabel::SetCaption(const QString& caption) {
  if (caption == caption_) return;
  caption_ = caption;
  Changed();
}

void TAALabel::SetBorder(int border) {
  border = std::max(0, border);
  if (border == border_) return;
  border_ = border;
  Changed();
}

void TAALabel::SetAutoSize(bool value) {
  if (value == autoSize_) return;
  autoSize_ = value;
  Changed();
}

TColor TAALabel::Color() const { return endo::QColorToColor(palette().color(QPalette::Window)); }

void TAALabel::SetColor(TColor color) {
  QPalette pal = palette();
  pal.setColor(QPalette::Window, endo::ColorToQColor(ColorToRGB(color)));
  setPalette(pal);  // a palette change redraws
}

void TAALabel::Reset() {
  RenderLabel(Buffer);
  update();
}

void TAALabel::PaintCanvas(QPainter& painter) {
  if (copying_) return;
  // The sizes differ when a resize came while changes were held back, for example with AutoUpdate
  // off.
  if (Buffer.size() != size()) RenderLabel(Buffer);
  painter.drawImage(QPoint(0, 0), Buffer);
}

void TAALabel::CopyParentImage(QImage& target) {
  QWidget* parent = parentWidget();
  if (!parent) return;
  endo::ScopedValue guard(copying_, true);
  QPainter p(&target);
  // The parent's own background and painting, without its children.
  parent->render(&p, QPoint(0, 0), QRegion(geometry()), QWidget::DrawWindowBackground);
  // Qt allows one active painter per image, so this one ends before the siblings open theirs.
  p.end();
  // Then every earlier visible sibling that overlaps the label.
  for (QObject* o : parent->children()) {
    // Qt keeps child widgets in stacking order, back to front, so whatever follows the label lies
    // above it.
    if (o == this) break;
    auto* sibling = qobject_cast<QWidget*>(o);
    if (!sibling || sibling->isWindow() || !sibling->isVisibleTo(parent) || !sibling->geometry().intersects(geometry()))
      continue;
    QPainter sp(&target);
    // A sibling at (10, 5) under a label at (30, 5) lands at (-20, 0) in the label's image.
    sibling->render(&sp, sibling->pos() - pos(), QRegion(sibling->rect()), QWidget::DrawChildren);
  }
}

void TAALabel::RenderLabel(QImage& target) {
  endo::ScopedValue busy(UpdateCount, UpdateCount + 1);  // resizing here is no new change
  // The canvas font must be set before measuring, since the mask scales and measures that font.
  canvas_.Font = font();
  canvas_.FontColor = endo::QColorToColor(palette().color(QPalette::WindowText));
  canvas_.BrushColor = Color();
  const int h = AAType.TextHeight(caption_);
  const int w = AAType.TextWidth(caption_);
  if (autoSize_) {
    // A label never grows past what an image holds.
    constexpr int kMaxSide = 32767;
    resize(std::min(w + 2 * border_, kMaxSide), std::min(h + 2 * border_, kMaxSide));
  }
  const int cw = width(), ch = height();
  int x = border_, y = border_;
  // With cw 100, w 40 and a border of 5, right gives x = 55 and centre gives 30; centring leaves
  // the border out.
  if (effect_.Alignment() == taRightJustify) x = cw - border_ - w;
  if (effect_.Alignment() == taCenter) x = (cw - w) / 2;
  if (effect_.Layout() == tlCenter) y = (ch - h) / 2;
  if (effect_.Layout() == tlBottom) y = ch - border_ - h;

  target = QImage(std::max(cw, 1), std::max(ch, 1), QImage::Format_RGB32);
  const QColor back = endo::ColorToQColor(ColorToRGB(Color()));
  target.fill(back);
  if (effect_.Transparent()) {
    CopyParentImage(target);
  } else if (const QImage& pic = effect_.BackGround(); !pic.isNull()) {
    QPainter p(&target);
    switch (effect_.BackGroundMode()) {
      case bmTiled:
        for (int ty = 0; ty <= ch / pic.height(); ++ty) {
          for (int tx = 0; tx <= cw / pic.width(); ++tx) p.drawImage(QPoint(tx * pic.width(), ty * pic.height()), pic);
        }
        break;
      case bmStretched:
        p.drawImage(target.rect(), pic);
        break;
      case bmCenter:
        p.drawImage(QPoint((cw - pic.width()) / 2, (ch - pic.height()) / 2), pic);
        break;
      case bmNormal:
        p.drawImage(QPoint(0, 0), pic);
        break;
    }
  }
  canvas_.Image = &target;
  // The background is already in the target, so a solid brush would cover it with a box behind the
  // text.
  canvas_.BrushSolid = false;
  AAType.TextOut(x, y, caption_);
  canvas_.Image = nullptr;
}
