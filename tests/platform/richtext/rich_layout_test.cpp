/*
 * Checks how a rich text is broken into pieces of a given height, measured and drawn. The tests
 * set a width first, then ask EndPosition where a piece that starts at one position ends, and use
 * that end as the next start. FittingHeight gives the height of the text from a position to the
 * end, which ties the measured heights to the break positions. The layouts measure at several
 * resolutions through MeasuringDevice.
 */
#include "platform/richtext/rich_layout.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

using endo::richtext::MeasuringDevice;
using endo::richtext::RichTextLayout;

namespace {

// Selected text marks a paragraph break with its own separator character, so pieces joined again
// also show a lost or doubled break.
QString Range(QTextDocument& doc, int from, int to) {
  QTextCursor c(&doc);
  c.setPosition(from);
  c.setPosition(to, QTextCursor::KeepAnchor);
  return c.selectedText();
}

void Fill(QTextDocument& doc, int paragraphs, double points) {
  QTextCursor c(&doc);
  QTextCharFormat f;
  f.setFontPointSize(points);
  for (int i = 0; i < paragraphs; ++i) {
    // A new document already has one empty block, which takes the first paragraph; the document
    // ends up with exactly the requested number.
    if (i) c.insertBlock();
    c.insertText(QStringLiteral("第%1段 text that wraps when the column is narrow enough").arg(i), f);
  }
}

TEST(RichLayout, SplittingOverPagesNeitherRepeatsNorLosesText) {
  for (int dpi : {96, 300, 600}) {
    QTextDocument doc;
    Fill(doc, 40, 11);
    RichTextLayout layout(doc, MeasuringDevice(dpi));
    layout.SetWidth(180);
    const int pageHeight = 97;
    QString joined;
    int start = 0, pages = 0;
    while (start < layout.TextEnd()) {
      // The last argument forces at least one line onto each page, without which a line taller
      // than the page would keep this loop at the same position for ever.
      const int end = layout.EndPosition(start, pageHeight, true);
      ASSERT_GT(end, start) << dpi;
      joined += Range(doc, start, end);
      // What was placed fits; one more line would not.
      EXPECT_LE(layout.FittingHeight(start) - layout.FittingHeight(end), pageHeight + 1) << dpi;
      start = end;
      ++pages;
    }
    EXPECT_EQ(joined, Range(doc, 0, layout.TextEnd())) << dpi;
    EXPECT_GT(pages, 3) << dpi;
  }
}

TEST(RichLayout, FirstLineFitsExactlyAndTallLinesStillAdvance) {
  QTextDocument doc;
  Fill(doc, 3, 11);
  RichTextLayout layout(doc, MeasuringDevice(600));
  layout.SetWidth(2000);
  const int all = layout.FittingHeight(0);
  EXPECT_EQ(layout.EndPosition(0, all), layout.TextEnd());
  // Two pixels less than the full height must push the last line out.
  EXPECT_LT(layout.EndPosition(0, all - 2), layout.TextEnd());
  // A line taller than the rectangle: nothing fits, unless progress is forced.
  EXPECT_EQ(layout.EndPosition(0, 3), 0);
  // At this width each paragraph is one line, so forced progress ends where the second paragraph
  // begins.
  EXPECT_EQ(layout.EndPosition(0, 3, true), doc.findBlockByNumber(1).position());
}

TEST(RichLayout, EmptyTextIsEightPixelsHigh) {
  QTextDocument doc;
  RichTextLayout layout(doc, nullptr);
  layout.SetWidth(100);
  EXPECT_EQ(layout.FittingHeight(0), 8);
  EXPECT_EQ(layout.EndPosition(0, 0), 0);
}

TEST(RichLayout, DrawsOnlyTheTextFromTheStartInsideTheRectangle) {
  QTextDocument doc;
  QTextCursor c(&doc);
  QTextCharFormat f;
  f.setFontPointSize(20);
  f.setForeground(Qt::black);
  c.insertText("AAAA", f);
  c.insertBlock();
  c.insertText("BBBB", f);
  RichTextLayout layout(doc, MeasuringDevice(600));
  layout.SetWidth(200);
  QImage image(300, 200, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter p(&image);
    // Drawing starts at the second paragraph. Dark pixels outside the rectangle would mean that
    // the first one was drawn too or that the clipping failed.
    layout.Draw(p, doc.findBlockByNumber(1).position(), QRectF(50, 50, 200, 40));
  }
  int inside = 0, outside = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qGray(image.pixel(x, y)) < 128) (QRect(50, 50, 200, 40).contains(x, y) ? inside : outside)++;
  EXPECT_GT(inside, 50);
  EXPECT_EQ(outside, 0);
}

}  // namespace
