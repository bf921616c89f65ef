/*
 * Draws cell text, rotated title text and images inside a rectangle, clipping what does not fit.
 * The horizontal and vertical text routines pass their text through ShortenText when an ellipsis
 * is wanted, then turn alignment and layout into a starting point for the painter. Painter state
 * changed for clipping, font or rotation is saved and restored, so callers get the painter back as
 * it was.
 */
#include "grid/core/grid_draw_text.h"

#include <QFontMetrics>

#include "grid/core/columns.h"

namespace {
// Bytes of a character in the system's code page: one for ASCII, two for
// the rest of the basic plane, four for a surrogate pair.
int CodePageBytes(QChar c) {
  if (c.unicode() < 0x80) return 1;
  // The high half carries all four bytes and the low half none, so the running total is already
  // right when the pair ends.
  if (c.isHighSurrogate()) return 4;
  if (c.isLowSurrogate()) return 0;
  return 2;
}

constexpr char kEllipsis[] = "...";
}  // namespace

QString ShortenText(const QString& text, const QFontMetrics& metrics, int maxWidth) {
  if (metrics.horizontalAdvance(text) <= maxWidth) return text;
  // Byte offsets at which a character ends: only there may a prefix end.
  std::vector<int> ends;  // ends[k] = bytes of the first k characters
  ends.push_back(0);
  int bytes = 0;
  for (QChar c : text) {
    bytes += CodePageBytes(c);
    if (!c.isHighSurrogate()) ends.push_back(bytes);
  }
  int chars = int(ends.size()) - 1;
  // Tries shorter and shorter prefixes, measured in bytes. For "abcd" the ends are 0, 1, 2, 3, 4
  // and the first k is 2, giving "ab..."; for two double-byte characters the ends are 0, 2, 4, so
  // k = 2 gives one character and k = 1 is skipped. At k = 0 the candidate is the bare ellipsis.
  for (int k = bytes - 2; k >= 0; --k) {
    while (chars > 0 && ends[chars] > k) --chars;
    if (ends[chars] != k) continue;  // k falls inside a double-byte character
    // The prefix of "chars" characters (surrogate pairs count once).
    int units = 0;
    for (int n = 0; n < chars; ++n) units += text[units].isHighSurrogate() ? 2 : 1;
    const QString candidate = text.left(units) + kEllipsis;
    if (metrics.horizontalAdvance(candidate) <= maxWidth) return candidate;
  }
  return kEllipsis;
}

void DrawAlignedText(QPainter& p, const QRect& rect, bool fillRect, TColor brush, int dx, int dy, const QString& text,
                     TAlignment alignment, Qt::Alignment layout, bool wordWrap, bool endEllipsis, int leftMargin,
                     int rightMargin, bool rightToLeft) {
  if (fillRect) p.fillRect(rect, endo::ColorToQColor(brush));
  if (text.isEmpty() || rect.isEmpty()) return;
  const QFontMetrics fm = p.fontMetrics();
  p.save();
  p.setClipRect(rect, Qt::IntersectClip);
  if (!wordWrap) {
    QString s = endEllipsis ? ShortenText(text, fm, rect.width() - dx) : text;
    const int width = fm.horizontalAdvance(s);
    int x = rect.left() + dx;
    const int right = rect.left() + rect.width();
    if (alignment == taRightJustify) x = right - width - 3;
    if (alignment == taCenter) x = rect.left() + rect.width() / 2 - width / 2;
    int y = rect.top() + dy;
    if (layout & Qt::AlignVCenter) y = rect.top() + (rect.height() - fm.height()) / 2;
    if (layout & Qt::AlignBottom) y = rect.top() + rect.height() - fm.height() - dy;
    // drawText takes the baseline, not the top of the line, hence the ascent.
    p.drawText(x, y + fm.ascent(), s);
  } else {
    int flags = Qt::TextWordWrap | Qt::TextExpandTabs;
    flags |= alignment == taRightJustify ? Qt::AlignRight : alignment == taCenter ? Qt::AlignHCenter : Qt::AlignLeft;
    QRect r = rect.adjusted(dx + leftMargin, dy, -dx - rightMargin, -dy);
    if (dx > 0) r.setBottom(r.bottom() + 1);
    const int h = fm.boundingRect(r, flags, text).height();
    // The text is drawn from the top of r, so vertical placement is done by moving that top: with
    // r 40 high and text 24 high, centring lowers it by 8.
    if (layout & Qt::AlignVCenter) r.setTop(r.top() + (r.height() - h) / 2);
    if (layout & Qt::AlignBottom) r.setTop(r.bottom() - h);
    if (rightToLeft) p.setLayoutDirection(Qt::RightToLeft);
    p.drawText(r, flags | Qt::AlignTop, text);
  }
  p.restore();
}

QFont CreateRotatedFont(const QFont& font) {
  QFont f = font;
  if (f.family() == QLatin1String("Default")) f.setFamily(QFont().defaultFamily());
  f.setWeight(font.bold() ? QFont::Bold : QFont::Normal);
  f.setStyleStrategy(QFont::PreferOutline);
  return f;
}

int DrawVerticalText(QPainter* p, const QFont& font, const QRect& rect, bool fillRect, TColor brush, int dx, int dy,
                     const QString& text, TAlignment alignment, Qt::Alignment layout, bool endEllipsis,
                     bool measureOnly) {
  const QFont rotated = CreateRotatedFont(font);
  const QFontMetrics fm(rotated);
  QString s = endEllipsis ? ShortenText(text, fm, rect.height() - dy) : text;
  int extent = fm.horizontalAdvance(s);
  if (rotated.italic()) extent += fm.ascent() / 4;  // the slant's overhang
  // Measuring returns before the painter is touched, so a null painter is allowed.
  if (measureOnly || !p) return extent;
  if (fillRect) p->fillRect(rect, endo::ColorToQColor(brush));
  const int textHeight = fm.height();
  int x = rect.left() + dx;
  if (alignment == taRightJustify) x = rect.left() + rect.width() - textHeight;
  if (alignment == taCenter) x = rect.left() + rect.width() / 2 - textHeight / 2;
  // y is the lower end of the text, where reading starts, so top layout adds the extent. For a
  // rectangle at top 10 with height 100 and an extent of 60, top layout gives 70 and centred
  // layout 90, so the text spans 10 to 70 or 30 to 90.
  int y = rect.top() + extent;
  if (layout & Qt::AlignBottom) y = rect.top() + rect.height() - dy;
  if (layout & Qt::AlignVCenter) y = rect.top() + rect.height() / 2 + extent / 2;
  p->save();
  p->setClipRect(rect, Qt::IntersectClip);
  p->setFont(rotated);
  // After the turn by -90 degrees the baseline runs upwards and the ascent points left, so the
  // origin is moved right by the ascent to keep the glyphs from starting left of x.
  p->translate(x + fm.ascent(), y);
  p->rotate(-90);
  p->drawText(0, 0, s);
  p->restore();
  return extent;
}

void DrawImageInRect(const QImage& image, QPainter& p, const QRect& rect, int dx, TAlignment alignment) {
  if (image.isNull()) return;
  int x = rect.left() + dx;
  const int right = rect.left() + rect.width();
  if (alignment == taRightJustify) x = right - image.width() + dx;
  if (alignment == taCenter) x = (rect.left() + right - image.width()) / 2 + dx;
  const int y = rect.top() + (rect.height() - image.height()) / 2;
  const QRect target(x, y, image.width(), image.height());
  // An image that fits needs no clip, which spares saving and restoring the painter.
  if (rect.contains(target)) {
    p.drawImage(x, y, image);
    return;
  }
  p.save();
  p.setClipRect(rect, Qt::IntersectClip);
  p.drawImage(x, y, image);
  p.restore();
}

void DrawImageInRect(const TImageList& list, QPainter& p, const QRect& rect, int index, int dx, TAlignment alignment) {
  if (const QImage* image = list.Image(index)) DrawImageInRect(*image, p, rect, dx, alignment);
}
