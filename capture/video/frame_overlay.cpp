/*
 * Turns a text template, frame statistics and shape settings into what is drawn on a video frame.
 * ParseTextOnFrame cuts the template into segments once, and BuildFrameText fills them in for each
 * frame from the record MakeFrameInfo computes. DrawOverlays does the whole job on a full top-down
 * image, while a caller that wants to touch only the covered rows asks OverlayBounds for them and
 * calls PaintOverlays with its own painter. Both routes share the same text flags and area, so the
 * measured and the painted text agree.
 */
#include "capture/video/frame_overlay.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cstdio>

namespace endo::capture {
namespace {

struct PlaceholderName {
  const char* name;
  int kind;
};
constexpr PlaceholderName kPlaceholders[] = {
    {"time_code", tsTimeCode}, {"frame_count", tsFrameCount}, {"time_ns", tsTimeNs},
    {"time_sec", tsTimeSec},   {"time_full", tsTimeFull},     {"now_24H", tsNow24H},
    {"now_AMPM", tsNowAMPM},   {"now_DDMMYY", tsNowDDMMYY},   {"now_MMDDYY", tsNowMMDDYY},
};

TTextSegment PlaceholderSegment(const QString& name) {
  for (const PlaceholderName& p : kPlaceholders) {
    if (name == QLatin1String(p.name)) return {QString(), p.kind};
  }
  // The percent signs are put back, so "%%" in a template also shows as "%%" and not as a single
  // sign. Names are matched with their case.
  return {'%' + name + '%', tsLiteral};
}

QString Printf(const char* format, int a, int b, int c = 0, int d = 0) {
  char text[64];
  std::snprintf(text, sizeof text, format, a, b, c, d);
  return QString::fromLatin1(text);
}

}  // namespace

std::vector<TTextSegment> ParseTextOnFrame(const QString& text) {
  std::vector<TTextSegment> segments;
  bool inPlaceholder = false;
  QString literal;
  QString name;
  for (QChar c : text) {
    // Checked for each character, so at the limit the rest of the string is left unread.
    if (static_cast<int>(segments.size()) >= kMaxTextSegments) return segments;
    if (c != '%') {
      (inPlaceholder ? name : literal) += c;
      continue;
    }
    if (inPlaceholder) {
      segments.push_back(PlaceholderSegment(name));
      name.clear();
    } else {
      // Pushed even when empty: "%frame_count%" gives an empty literal and then the placeholder,
      // and both count towards the limit. "Cam %time_sec% x" gives "Cam ", the seconds and, from
      // the check after the loop, " x".
      segments.push_back({literal, tsLiteral});
      literal.clear();
    }
    inPlaceholder = !inPlaceholder;
  }
  if (!inPlaceholder && !literal.isEmpty() && static_cast<int>(segments.size()) < kMaxTextSegments) {
    segments.push_back({literal, tsLiteral});
  }
  return segments;
}

QString BuildFrameText(const std::vector<TTextSegment>& segments, const TFrameInfo& info, const QDateTime& now) {
  QString text;
  QString frameTime;  // formatted once per frame
  const size_t count = std::min<size_t>(segments.size(), kMaxTextSegments);
  for (size_t i = 0; i < count; ++i) {
    const TTextSegment& s = segments[i];
    switch (s.Kind) {
      case tsLiteral:
        text += s.Text;
        break;
      case tsTimeCode:
        // Hours of -1 mark a frame without time code; the segment then adds nothing.
        if (info.TimeCodeHours != -1) {
          text += Printf("%.2u:%.2u:%.2u:%.2u", info.TimeCodeHours, info.TimeCodeMinutes, info.TimeCodeSeconds,
                         info.TimeCodeFrames);
        }
        break;
      case tsFrameCount:
        text += QString::number(info.FrameNumber);
        break;
      case tsTimeNs:
        if (frameTime.isEmpty()) frameTime = QString::number(info.FrameTime);
        text += frameTime;
        break;
      case tsTimeSec:
        text += Printf("%d.%.2d", static_cast<int>(info.TimeSeconds), info.Hundredths);
        break;
      case tsTimeFull:
        text += Printf("%.2d:%.2d:%.2d %.2d", info.Hours, info.Minutes, info.Seconds, info.Hundredths);
        break;
      case tsNow24H:
        text += now.toString(QStringLiteral("hh:mm:ss"));
        break;
      case tsNowAMPM:
        text += now.toString(QStringLiteral("hh:mm:ss ap"));
        break;
      case tsNowDDMMYY:
        text += now.toString(QStringLiteral("dd/MM/yy"));
        break;
      case tsNowMMDDYY:
        text += now.toString(QStringLiteral("MM/dd/yy"));
        break;
      default:
        break;
    }
  }
  return text;
}

// Times are cut down, not rounded. A frameTime of 37234500000 gives 372345 hundredths, so 3723
// seconds and 45 hundredths; TotalMinutes is 62, which splits into 1 hour and 2 minutes, with 3
// seconds left. BuildFrameText shows that as "3723.45" or "01:02:03 45".
TFrameInfo MakeFrameInfo(int frameNumber, int droppedFrames, int64_t frameTime) {
  TFrameInfo info;
  info.FrameNumber = frameNumber;
  info.DroppedFrames = droppedFrames;
  info.FrameTime = frameTime;
  info.TimeHundredths = frameTime / 100000;
  info.TimeSeconds = info.TimeHundredths / 100;
  info.Hundredths = static_cast<int>(info.TimeHundredths % 100);
  info.TotalMinutes = static_cast<int>(info.TimeSeconds / 60);
  info.Seconds = static_cast<int>(info.TimeSeconds % 60);
  info.Hours = info.TotalMinutes / 60;
  info.Minutes = info.TotalMinutes % 60;
  return info;
}

namespace {

void DrawShape(QPainter& p, const TExtraShape& shape) {
  QPen pen(shape.PenColor);
  pen.setWidth(shape.PenWidth);
  // Qt draws a pen of width 0 as a one-pixel line, so no outline has to be asked for explicitly.
  p.setPen(shape.PenWidth > 0 ? pen : QPen(Qt::NoPen));
  p.setBrush(shape.BrushColor.isValid() ? QBrush(shape.BrushColor) : QBrush(Qt::NoBrush));
  // An outline makes the drawn shape larger than its rectangle, so the rectangle shrinks by the
  // pen width plus one. Bounds of 100 x 60 with a pen of 3 become 96 x 56; a square kind then has
  // side 56 and moves 20 to the right.
  const int less = shape.PenWidth + (shape.PenWidth != 0 ? 1 : 0);
  QRect r(shape.Bounds.left(), shape.Bounds.top(), shape.Bounds.width() - less, shape.Bounds.height() - less);
  if (shape.Kind == 1 || shape.Kind == 3 || shape.Kind == 5) {
    // Square kinds: the smaller side, centred in the rectangle.
    const int side = std::min(r.width(), r.height());
    r = QRect(r.left() + (r.width() - side) / 2, r.top() + (r.height() - side) / 2, side, side);
  }
  switch (shape.Kind) {
    case 0:
    case 1:
      p.drawRect(r);
      break;
    case 2:
    case 3: {
      // A quarter of the smaller side is the corner's diameter, and Qt takes radii, hence the
      // halves below: a side of 56 gives 14 and a radius of 7.
      const int corner = std::min(r.width(), r.height()) / 4;
      p.drawRoundedRect(r, corner / 2.0, corner / 2.0);
      break;
    }
    default:
      p.drawEllipse(r);
      break;
  }
}

}  // namespace

namespace {

// OverlayBounds and PaintOverlays must use the same flags, or the text could wrap differently from
// how it was measured and leave the rows the caller copied.
int TextFlags(const TOverlayConfig& config) {
  int flags = Qt::TextWordWrap | Qt::TextDontClip | Qt::AlignTop;
  flags |= config.Align == tf_Center ? Qt::AlignHCenter : (config.Align == tf_Right ? Qt::AlignRight : Qt::AlignLeft);
  return flags;
}

// The rectangle reaches down without limit, as far as the text needs.
QRect TextArea(const TOverlayConfig& config, int frameHeight) {
  // Left and Right set the width at which text wraps; a Right before Left gives width 0, not a
  // negative one.
  return {config.Left, config.Top, std::max(0, config.Right - config.Left), frameHeight + 0x10000};
}

bool DrawsText(const TOverlayConfig& config) { return config.TextEnabled && !config.Segments.empty(); }
bool DrawsShapes(const TOverlayConfig& config) { return config.ShapesEnabled && !config.Shapes.empty(); }

}  // namespace

QRect OverlayBounds(const TOverlayConfig& config, const QString& text, const QSize& frame) {
  // Glyphs may reach a little beyond their metrics (italics, antialiasing).
  constexpr int kGlyphOverhang = 4;
  QRect bounds;
  if (DrawsShapes(config)) {
    for (const TExtraShape& shape : config.Shapes) {
      // The outline reaches past the shape's rectangle, so the full pen width is added on each
      // side.
      if (shape.Enabled)
        bounds |= shape.Bounds.adjusted(-shape.PenWidth, -shape.PenWidth, shape.PenWidth, shape.PenWidth);
    }
  }
  if (DrawsText(config) && !text.isEmpty()) {
    const QRect textRect =
        QFontMetrics(config.Font).boundingRect(TextArea(config, frame.height()), TextFlags(config), text);
    bounds |= textRect.adjusted(-kGlyphOverhang, -kGlyphOverhang, kGlyphOverhang, kGlyphOverhang);
  }
  // Cut to the frame, so overlays lying wholly outside give an empty rectangle and the caller can
  // skip painting.
  return bounds & QRect(QPoint(0, 0), frame);
}

// Shapes go first, so text lies over them. The frame height is passed in because the painter may
// work on a strip lower than the frame.
void PaintOverlays(QPainter& p, const TOverlayConfig& config, const QString& text, int frameHeight) {
  if (DrawsShapes(config)) {
    for (const TExtraShape& shape : config.Shapes) {
      if (shape.Enabled) DrawShape(p, shape);
    }
  }
  if (DrawsText(config) && !text.isEmpty()) {
    const QRect area = TextArea(config, frameHeight);
    const int flags = TextFlags(config);
    p.setFont(config.Font);
    // Fills just the rectangle the text takes up, as the area itself reaches far below the frame.
    if (!config.Transparent) p.fillRect(p.boundingRect(area, flags, text), config.BkColor);
    p.setPen(config.FontColor);
    p.drawText(area, flags, text);
  }
}

void DrawOverlays(QImage& frame, const TOverlayConfig& config, const TFrameInfo& info, const QDateTime& now,
                  bool invert) {
  // Inverted before anything is painted, so shapes and text keep their configured colours.
  if (config.InvertedColors && invert) frame.invertPixels(QImage::InvertRgb);
  if (!DrawsShapes(config) && !DrawsText(config)) return;
  const QString text = DrawsText(config) ? BuildFrameText(config.Segments, info, now) : QString();
  QPainter p(&frame);
  PaintOverlays(p, config, text, frame.height());
}

}  // namespace endo::capture
