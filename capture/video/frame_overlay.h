#pragma once
// What the frame path draws over each frame: inverted colours, the text
// overlay built from the parsed TextOnFrameString, and the extra shapes.
// The settings reach the streaming thread as one immutable record that the
// GUI thread replaces as a whole, so a frame sees either the old or the new
// settings, never a mix, and a new text shows from the next frame.
#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QString>
#include <memory>
#include <vector>

#include "capture/video/video_cap_types.h"

namespace endo::capture {

// Kinds of a text segment: literal text, then the placeholders.
enum TTextSegmentKind {
  tsLiteral = 0,
  tsTimeCode = 1,
  tsFrameCount = 2,
  tsTimeNs = 3,
  tsTimeSec = 4,
  tsTimeFull = 5,
  tsNow24H = 6,
  tsNowAMPM = 7,
  tsNowDDMMYY = 8,
  tsNowMMDDYY = 9,
};

struct TTextSegment {
  QString Text;
  int Kind = tsLiteral;
  bool operator==(const TTextSegment&) const = default;
};

// The text overlay holds at most this many segments; the rest is cut.
inline constexpr int kMaxTextSegments = 40;

// Splits a TextOnFrameString into literal text and "%name%" placeholders.
// An unknown name stays literal text with its percent signs; a placeholder
// left open at the end is dropped.
std::vector<TTextSegment> ParseTextOnFrame(const QString& text);
// The text of one frame.
QString BuildFrameText(const std::vector<TTextSegment>& segments, const TFrameInfo& info, const QDateTime& now);

// The statistics record of a frame number, dropped count and time (100 ns).
TFrameInfo MakeFrameInfo(int frameNumber, int droppedFrames, int64_t frameTime);

// Shape kinds: rectangle, square, rounded rectangle, rounded square,
// ellipse, circle.
struct TExtraShape {
  int Kind = 0;
  QRect Bounds;
  QColor PenColor = Qt::black;
  int PenWidth = 1;
  QColor BrushColor;  // invalid: not filled
  bool Enabled = true;
};

struct TOverlayConfig {
  bool InvertedColors = false;
  bool TextEnabled = false;
  std::vector<TTextSegment> Segments;
  QFont Font;
  QColor FontColor;
  QColor BkColor;
  bool Transparent = true;
  TTextOnFrameAlign Align = tf_Left;
  int Left = 0;
  int Top = 0;
  int Right = 320;
  bool ShapesEnabled = false;
  std::vector<TExtraShape> Shapes;
  bool CaptureBeforeDrawing = false;
  // Set by the tap: the moment these settings took effect (microseconds of
  // the frames' monotonic clock), and the settings before it, for frames
  // captured earlier and still on their way.
  int64_t SinceUs = 0;
  std::shared_ptr<const TOverlayConfig> Before;
  // Set by the tap: counts the settings published, so that a grab asked for
  // after a change takes a frame drawn with it.
  uint64_t Generation = 0;
  // Something is drawn (else frames pass untouched).
  bool DrawsAnything() const { return InvertedColors || TextEnabled || (ShapesEnabled && !Shapes.empty()); }
};

// The part of a frame the shapes and the text (built for the frame) cover.
QRect OverlayBounds(const TOverlayConfig& config, const QString& text, const QSize& frame);
// Paints shapes and text (not the inversion) with a painter in frame coordinates.
void PaintOverlays(QPainter& painter, const TOverlayConfig& config, const QString& text, int frameHeight);
// Draws the overlays on a top-down frame (inversion only with invert,
// for a caller that inverted the frame already).
void DrawOverlays(QImage& frame, const TOverlayConfig& config, const TFrameInfo& info, const QDateTime& now,
                  bool invert = true);

}  // namespace endo::capture
