#pragma once
// TFont: a QFont with a TColor and a change notification, as controls,
// grid columns and report views keep it. Height follows the host habit:
// negative values are the character height in pixels, positive ones the
// cell height; Size is in points at 96 pixels per inch.
#include <QFont>
#include <QString>
#include <functional>

#include "platform/core/color.h"

// The font style set: bold is its first member, italic its second.
enum TFontStyle : quint8 { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = quint8;

class TFont {
 public:
  TFont();
  TFont(const TFont&) = delete;
  TFont& operator=(const TFont&) = delete;

  QString Name() const { return font_.family(); }
  void SetName(const QString& v);
  int Size() const;
  void SetSize(int points);
  int Height() const;
  void SetHeight(int v);
  TFontStyles Style() const;
  void SetStyle(TFontStyles v);
  TColor Color() const { return color_; }
  void SetColor(TColor v);

  // Copies name, size, style and colour; notifies once when anything changed.
  void Assign(const TFont& source);
  // Same typeface, size and style (what a font handle stands for).
  bool SameHandle(const TFont& other) const { return font_ == other.font_; }
  const QFont& Font() const { return font_; }
  void SetFont(const QFont& v);

  std::function<void(TFont* sender)> OnChange;

 private:
  void Changed();
  QFont font_;
  TColor color_ = clWindowText;
};

// Runs the font's notification as off for the life of the guard.
class TFontChangeSuppressor {
 public:
  explicit TFontChangeSuppressor(TFont& font) : font_(font), saved_(std::move(font.OnChange)) {
    font.OnChange = nullptr;
  }
  ~TFontChangeSuppressor() { font_.OnChange = std::move(saved_); }
  TFontChangeSuppressor(const TFontChangeSuppressor&) = delete;
  TFontChangeSuppressor& operator=(const TFontChangeSuppressor&) = delete;

 private:
  TFont& font_;
  std::function<void(TFont*)> saved_;
};
