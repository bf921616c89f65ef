#include "platform/richtext/rich_layout.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <cmath>
#include <map>
#include <memory>

namespace endo::richtext {
namespace {

constexpr double kScreenDpi = 96.0;
// Heights below this many pixels count as no text at all (an empty editor
// still gets a line's room).
constexpr int kTinyHeight = 2;
constexpr int kEmptyTextHeight = 8;

struct Measurer {
  QBuffer buffer;
  std::unique_ptr<QPdfWriter> writer;
};

// Calls F(absolute top, height, first position) for each line from the one
// holding StartPos on; F returns false to stop.
template <class F>
void ForEachLine(QTextDocument& Doc, int StartPos, F&& Visit) {
  QTextBlock block = Doc.findBlock(StartPos);
  bool first = true;
  for (; block.isValid(); block = block.next()) {
    QTextLayout* layout = block.layout();
    if (!layout) continue;
    const QRectF rect = Doc.documentLayout()->blockBoundingRect(block);
    for (int i = 0; i < layout->lineCount(); ++i) {
      const QTextLine line = layout->lineAt(i);
      const int lineStart = block.position() + line.textStart();
      if (first) {
        // A line ends where the next one starts: a position there belongs
        // to the next line (the block's last line takes its end).
        const int lineEnd = lineStart + line.textLength();
        if (StartPos >= lineEnd && i + 1 < layout->lineCount()) continue;
        first = false;
      }
      if (!Visit(rect.top() + line.y(), line.height(), lineStart)) return;
    }
  }
}

}  // namespace

QPaintDevice* MeasuringDevice(int Dpi) {
  static std::map<int, std::unique_ptr<Measurer>> devices;
  auto& slot = devices[Dpi];
  if (!slot) {
    slot = std::make_unique<Measurer>();
    slot->buffer.open(QIODevice::WriteOnly);
    slot->writer = std::make_unique<QPdfWriter>(&slot->buffer);
    slot->writer->setResolution(Dpi);
  }
  return slot->writer.get();
}

RichTextLayout::RichTextLayout(QTextDocument& Document, QPaintDevice* Target) : doc_(Document) {
  doc_.setDocumentMargin(0);
  if (Target) {
    dpi_ = Target->logicalDpiY() > 0 ? Target->logicalDpiY() : 96;
    if (doc_.documentLayout()->paintDevice() != Target) doc_.documentLayout()->setPaintDevice(Target);
  }
}

double RichTextLayout::Scale() const { return dpi_ / kScreenDpi; }

void RichTextLayout::SetWidth(double Pixels) {
  const double width = std::max(1.0, Pixels) * Scale();
  if (doc_.textWidth() != width) doc_.setTextWidth(width);
}

int RichTextLayout::TextEnd() const { return std::max(0, doc_.characterCount() - 1); }

double RichTextLayout::LineTop(int Position) {
  double top = 0;
  ForEachLine(doc_, Position, [&](double y, double, int) {
    top = y;
    return false;
  });
  return top;
}

int RichTextLayout::EndPosition(int StartPos, double Height, bool ForceProgress) {
  doc_.documentLayout();  // lays out on demand
  const int end = TextEnd();
  if (StartPos >= end) return end;
  const double limit = Height * Scale();
  double top = -1;
  int result = end;
  bool firstLine = true;
  ForEachLine(doc_, StartPos, [&](double y, double h, int lineStart) {
    if (top < 0) top = y;
    // Rounding of device units must not push out a line that fits exactly.
    if (y + h - top > limit + 0.01 && !(firstLine && ForceProgress)) {
      result = std::max(lineStart, StartPos);
      return false;
    }
    firstLine = false;
    return true;
  });
  return result;
}

int RichTextLayout::FittingHeight(int StartPos) {
  double top = -1, bottom = 0;
  ForEachLine(doc_, StartPos, [&](double y, double h, int) {
    if (top < 0) top = y;
    bottom = y + h;
    return true;
  });
  if (StartPos >= TextEnd() && top >= 0 && doc_.findBlock(StartPos).text().isEmpty()) bottom = top;
  const int height = top < 0 ? 0 : static_cast<int>(std::ceil((bottom - top) / Scale() - 1e-6));
  return height < kTinyHeight ? kEmptyTextHeight : height;
}

void RichTextLayout::Draw(QPainter& Painter, int StartPos, const QRectF& Rect) {
  if (Rect.width() <= 0 || Rect.height() <= 0) return;
  const double top = LineTop(StartPos);
  Painter.save();
  Painter.setClipRect(Rect, Qt::IntersectClip);
  Painter.translate(Rect.topLeft());
  Painter.scale(1.0 / Scale(), 1.0 / Scale());
  Painter.translate(0, -top);
  QAbstractTextDocumentLayout::PaintContext context;
  context.clip = QRectF(0, top, Rect.width() * Scale(), Rect.height() * Scale());
  doc_.documentLayout()->draw(&Painter, context);
  Painter.restore();
}

}  // namespace endo::richtext
