#pragma once
// TAALabel: a label that draws its caption with the anti-aliased text
// engine: alignment, layout, a border, a background colour or picture,
// optional transparency over its parent, and every text effect. It always
// renders into Buffer and paints Buffer; a transparent label first copies
// into Buffer what its parent (without children) and the earlier siblings
// it overlaps show under it.
//
// TAAGraphicControl, its base, owns the text drawer and turns every change
// of font, colour, caption, size or effect into a redraw.
#include <QImage>
#include <QString>
#include <QWidget>
#include <functional>

#include "platform/base/alignment.h"
#include "skin/aa_text.h"

enum TTextLayout { tlTop = 0, tlCenter = 1, tlBottom = 2 };
enum TBackGroundMode { bmTiled = 0, bmStretched = 1, bmCenter = 2, bmNormal = 3 };

class TAAGraphicControl : public QWidget {
  Q_OBJECT

 public:
  explicit TAAGraphicControl(QWidget* parent = nullptr);

  // After the properties are set: the control counts as loaded and redraws.
  virtual void Loaded();
  // A change: redraws when loaded, AutoUpdate is set and no update is open.
  void Changed();
  void BeginUpdate() { ++UpdateCount; }
  void EndUpdate() {
    if (UpdateCount > 0 && --UpdateCount == 0) Changed();
  }

  TAATypeEx AAType;
  bool AutoUpdate = true;
  bool LoadedDone = false;
  bool Painting = false;
  int UpdateCount = 0;
  std::function<void(QObject* Sender)> OnMouseEnter;
  std::function<void(QObject* Sender)> OnMouseLeave;

 protected:
  virtual void PaintCanvas(QPainter&) {}
  virtual void LoadedChange() { Changed(); }
  virtual void Reset() { update(); }
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

  TAACanvas canvas_;

 private:
  QSize last_;
};

class TAALabel;

// The label's Effect.
class TAATypeEffect : public TNotifyClass {
 public:
  explicit TAATypeEffect(TAALabel* label);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment v) { Set(alignment_, v); }
  TTextLayout Layout() const { return layout_; }
  void SetLayout(TTextLayout v) { Set(layout_, v); }
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool v) { Set(transparent_, v); }
  TAAQuality Quality() const;
  void SetQuality(TAAQuality v);
  TAAEffect& FontEffect();
  void SetFontEffect(const TAAEffect& v);
  TColor BackColor() const;
  void SetBackColor(TColor v);
  const QImage& BackGround() const { return background_; }
  void SetBackGround(const QImage& v) {
    background_ = v;
    Changed();
  }
  TBackGroundMode BackGroundMode() const { return backgroundMode_; }
  void SetBackGroundMode(TBackGroundMode v) { Set(backgroundMode_, v); }

 private:
  template <class T>
  void Set(T& field, T value) {
    if (field == value) return;
    field = value;
    Changed();
  }
  TAALabel* label_;
  TAlignment alignment_ = taLeftJustify;
  TTextLayout layout_ = tlTop;
  bool transparent_ = false;
  QImage background_;
  TBackGroundMode backgroundMode_ = bmCenter;
};

class TAALabel : public TAAGraphicControl {
  Q_OBJECT

 public:
  explicit TAALabel(QWidget* parent = nullptr);

  const QString& Caption() const { return caption_; }
  void SetCaption(const QString& caption);
  int Border() const { return border_; }
  void SetBorder(int border);
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool value);
  TAATypeEffect& Effect() { return effect_; }
  // The label's colour (the background when not transparent).
  TColor Color() const;
  void SetColor(TColor color);

  // Renders caption, background and effects into the image (client size).
  void RenderLabel(QImage& target);
  // What the parent and the earlier siblings show under the label.
  void CopyParentImage(QImage& target);

  QImage Buffer;

 protected:
  void PaintCanvas(QPainter& painter) override;
  void Reset() override;

 private:
  QString caption_;
  int border_ = 0;
  bool autoSize_ = true;
  bool copying_ = false;  // the label draws nothing while it is being copied
  TAATypeEffect effect_;
};
