#pragma once
// Anti-aliased text with effects. The text is drawn white on black, without
// the font's own smoothing, in a font enlarged by the quality factor into an
// 8-bit grey work bitmap, which is averaged down into an alpha mask of the
// text's real size. The mask can be outlined, sprayed, mirrored and blurred,
// and is blended onto the target image with a colour, a gradient, noise or
// a texture, optionally over a blurred, offset shadow.
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "platform/base/exception.h"
#include "platform/core/color.h"

class TIniFile;

enum TAAQuality { aqHigh = 0, aqNormal = 1, aqLow = 2, aqNone = 3 };
enum TGradualStyle {
  gsLeftToRight = 0,
  gsRightToLeft = 1,
  gsTopToBottom = 2,
  gsBottomToTop = 3,
  gsCenterToLR = 4,
  gsCenterToTB = 5
};
enum TTextureMode { tmTiled = 0, tmStretched = 1, tmCenter = 2, tmNormal = 3 };

class EInvalidLine : public Exception {
 public:
  EInvalidLine() : Exception("Invalid line!") {}
};
class EInvalidForeBmp : public Exception {
 public:
  EInvalidForeBmp() : Exception("Invalid foreground bitmap!") {}
};

// A parameter object with change notification (Sender = the object).
class TNotifyClass {
 public:
  using TNotify = std::function<void(TNotifyClass* Sender)>;
  explicit TNotifyClass(TNotify onChange = nullptr, void* owner = nullptr)
      : OnChange(std::move(onChange)), Owner(owner) {}
  virtual ~TNotifyClass() = default;
  virtual void Changed() {
    if (OnChange) OnChange(this);
  }
  TNotify OnChange;
  void* Owner;
};

// Notifies only while Enabled; switching Enabled notifies directly.
class TEnabledClass : public TNotifyClass {
 public:
  using TNotifyClass::TNotifyClass;
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  void Changed() override {
    if (enabled_) TNotifyClass::Changed();
  }

 protected:
  // Stores a new value and notifies.
  template <class T>
  void Set(T& field, T value) {
    if (field == value) return;
    field = value;
    Changed();
  }

 private:
  bool enabled_ = false;
};

class TAAShadow : public TEnabledClass {
 public:
  using TEnabledClass::TEnabledClass;
  int Blur() const { return blur_; }  // 0-100
  void SetBlur(int v) { Set(blur_, std::clamp(v, 0, 100)); }
  int Alpha() const { return alpha_; }  // 0-100
  void SetAlpha(int v) { Set(alpha_, std::clamp(v, 0, 100)); }
  TColor Color() const { return color_; }
  void SetColor(TColor v) { Set(color_, v); }
  int OffsetX() const { return offsetX_; }  // -20 to 20
  void SetOffsetX(int v) { Set(offsetX_, std::clamp(v, -20, 20)); }
  int OffsetY() const { return offsetY_; }
  void SetOffsetY(int v) { Set(offsetY_, std::clamp(v, -20, 20)); }
  void Assign(const TAAShadow& other);

 private:
  friend class TAAEffect;
  int blur_ = 80;
  int alpha_ = 70;
  TColor color_ = 4473924;  // dark grey
  int offsetX_ = 2;
  int offsetY_ = 2;
};

class TAAGradual : public TEnabledClass {
 public:
  using TEnabledClass::TEnabledClass;
  TGradualStyle Style() const { return style_; }
  void SetStyle(TGradualStyle v) { Set(style_, v); }
  TColor StartColor() const { return start_; }
  void SetStartColor(TColor v) { Set(start_, v); }
  TColor EndColor() const { return end_; }
  void SetEndColor(TColor v) { Set(end_, v); }
  void Assign(const TAAGradual& other);

 private:
  friend class TAAEffect;
  TGradualStyle style_ = gsLeftToRight;
  TColor start_ = 16777215;
  TColor end_ = 0;
};

class TAATexture : public TEnabledClass {
 public:
  using TEnabledClass::TEnabledClass;
  const QImage& Picture() const { return picture_; }
  void SetPicture(const QImage& v) {
    picture_ = v;
    Changed();
  }
  TTextureMode Mode() const { return mode_; }
  void SetMode(TTextureMode v) { Set(mode_, v); }
  void Assign(const TAATexture& other);

 private:
  friend class TAAEffect;
  QImage picture_;
  TTextureMode mode_ = tmTiled;
};

class TAAEffect : public TNotifyClass {
 public:
  explicit TAAEffect(TNotify onChange = nullptr, void* owner = nullptr);
  int Alpha() const { return alpha_; }  // 0-100
  void SetAlpha(int v) { Set(alpha_, std::clamp(v, 0, 100)); }
  int Blur() const { return blur_; }  // 0-100
  void SetBlur(int v) { Set(blur_, std::clamp(v, 0, 100)); }
  bool Outline() const { return outline_; }
  void SetOutline(bool v) { Set(outline_, v); }
  int Noise() const { return noise_; }  // 0-255
  void SetNoise(int v) { Set(noise_, std::clamp(v, 0, 255)); }
  int Spray() const { return spray_; }  // 0-100
  void SetSpray(int v) { Set(spray_, std::clamp(v, 0, 100)); }
  int Angle() const { return angle_; }  // -360 to 360 degrees
  void SetAngle(int v) { Set(angle_, std::clamp(v, -360, 360)); }
  bool HorzMirror() const { return horzMirror_; }
  void SetHorzMirror(bool v) { Set(horzMirror_, v); }
  bool VertMirror() const { return vertMirror_; }
  void SetVertMirror(bool v) { Set(vertMirror_, v); }
  TAAGradual& Gradual() { return gradual_; }
  TAAShadow& Shadow() { return shadow_; }
  TAATexture& Texture() { return texture_; }
  const TAAGradual& Gradual() const { return gradual_; }
  const TAAShadow& Shadow() const { return shadow_; }
  const TAATexture& Texture() const { return texture_; }
  void SetShadow(const TAAShadow& v) {
    shadow_.Assign(v);
    Changed();
  }
  void SetGradual(const TAAGradual& v) {
    gradual_.Assign(v);
    Changed();
  }
  void SetTexture(const TAATexture& v) {
    texture_.Assign(v);
    Changed();
  }
  void Assign(const TAAEffect& other);

  // Reading takes the current values as defaults and notifies nobody.
  void LoadFromIni(const TIniFile& ini, const QString& section);
  void SaveToIni(TIniFile& ini, const QString& section) const;

 private:
  template <class T>
  void Set(T& field, T value) {
    if (field == value) return;
    field = value;
    Changed();
  }
  int alpha_ = 100;
  int blur_ = 0;
  bool outline_ = false;
  int noise_ = 0;
  int spray_ = 0;
  int angle_ = 0;
  bool horzMirror_ = false;
  bool vertMirror_ = false;
  TAAGradual gradual_;
  TAAShadow shadow_;
  TAATexture texture_;
};

class TAAType;

// The target of the drawing: an image (read and written by the blend), the
// font with its colour and escapement (tenths of a degree), and the brush.
struct TAACanvas {
  QImage* Image = nullptr;
  QFont Font;
  TColor FontColor = 0;
  int Escapement = 0;
  bool BrushSolid = true;  // false: clear brush (the image shows through)
  TColor BrushColor = 16777215;
};

// The alpha mask: rows bottom first in memory; row r at
// (Height - r - 1) * BytesPerLine.
class TAAMask {
 public:
  explicit TAAMask(TAAType* owner) : AAType(owner) {}
  TAAQuality Quality() const { return quality_; }
  void SetQuality(TAAQuality q);
  int Scale() const { return scale_; }

  // The text's size on the canvas (and the origin offset of turned text).
  QSize TextExtent(const QString& text, QPoint* turnOffset = nullptr) const;
  // Renders the text into the mask at origin.
  void Render(const QString& text, QPoint origin = QPoint(0, 0));
  uint8_t* ScanLine(int row);
  const uint8_t* ScanLine(int row) const;
  uint8_t Pixel(int x, int row) const { return ScanLine(row)[x]; }
  void Resize(int width, int height);

  // Effects on the mask.
  void Outline();
  void Spray(int range, std::mt19937& random);
  void HorzMirror();
  void VertMirror();
  void Blur(int strength);

  std::vector<uint8_t> Data;
  int Width = 0;
  int Height = 0;
  int BytesPerLine = 0;
  int WorkBytesPerLine = 0;
  TAAType* AAType;

 private:
  QFont ScaledFont() const;
  QImage work_;  // drawing surface kept between renders
  TAAQuality quality_ = aqNormal;
  int scale_ = 3;
};

class TAABlend {
 public:
  explicit TAABlend(TAAType* owner) : AAType(owner) {}
  void BlendColor(int x, int y, const TAAMask& mask, int alpha, TColor color);
  void BlendBitmap(int x, int y, const TAAMask& mask, int alpha);
  // Fills of ForeBitmap at the mask's size.
  void GradualFill(const QSize& size, const TAAGradual& gradual);
  void NoiseFill(const QSize& size, TColor fontColor, int noise, std::mt19937& random);
  void TextureFill(const QSize& size, TColor fontColor, const TAATexture& texture);
  void AddNoise(int noise, std::mt19937& random);

  QImage ForeBitmap;  // 24-bit
  QImage WorkBitmap;  // 24-bit
  TAAType* AAType;

 private:
  template <class ColourAt>
  void Blend(int x, int y, const TAAMask& mask, int alpha, ColourAt colourAt);
};

class TAAType {
 public:
  explicit TAAType(TAACanvas* canvas = nullptr);
  virtual ~TAAType() = default;
  virtual QSize TextExtent(const QString& text);
  int TextHeight(const QString& text) { return TextExtent(text).height(); }
  int TextWidth(const QString& text) { return TextExtent(text).width(); }
  TAAQuality Quality() const { return Mask.Quality(); }
  void SetQuality(TAAQuality q) { Mask.SetQuality(q); }

  TAACanvas* Canvas;
  TAAMask Mask;
  TAABlend Blend;
  // Noise and spray draw from this generator; seed it for repeatable output.
  std::mt19937 Random{0x5EED};
};

class TAATypeEx : public TAAType {
 public:
  explicit TAATypeEx(TAACanvas* canvas = nullptr);
  QSize TextExtent(const QString& text) override;
  void TextOut(int x, int y, const QString& text);
  TAAEffect Effect;
};
