#pragma once
// Layout of a rich text against a target device, so that lines break as they
// will on paper, with the text measured and drawn in 96-dpi pixels.
// Positions are QTextCursor positions of the document.
#include <QRectF>

class QPaintDevice;
class QPainter;
class QTextDocument;

namespace endo::richtext {

// A paint device with the printer's resolution to lay text out against when
// no printer document is open (a PDF writer into memory, made once per
// resolution).
QPaintDevice* MeasuringDevice(int Dpi);

class RichTextLayout {
 public:
  // Target: the device the text breaks its lines for; nullptr lays out at
  // 96 dpi. The document's margin is set to 0; its layout keeps the target.
  RichTextLayout(QTextDocument& Document, QPaintDevice* Target);

  // The width lines break at, in 96-dpi pixels.
  void SetWidth(double Pixels);

  // The last cursor position (all text placed).
  int TextEnd() const;

  // Laying out from StartPos in a rectangle Height pixels high: the first
  // position whose line does not fit, TextEnd() when all fits. With
  // ForceProgress a first line taller than the rectangle still counts as
  // placed (it prints clipped), so the result passes StartPos whenever text
  // remains.
  int EndPosition(int StartPos, double Height, bool ForceProgress = false);

  // The least height in pixels (rounded up) that holds the text from
  // StartPos to the end; 8 when that is below 2.
  int FittingHeight(int StartPos);

  // Draws the text from StartPos into Rect (painter units are 96-dpi
  // pixels), clipped to Rect.
  void Draw(QPainter& Painter, int StartPos, const QRectF& Rect);

 private:
  // Top, in device units, of the line holding Position.
  double LineTop(int Position);
  double Scale() const;  // device units per pixel

  QTextDocument& doc_;
  int dpi_ = 96;
};

}  // namespace endo::richtext
