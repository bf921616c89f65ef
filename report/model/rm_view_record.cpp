/*
 * Turns report views and pictures into the bytes of a stream and back. Small helpers fix the
 * layout of numbers, colours and texts; saving gathers a view's fields in a TRMRecordPacker, while
 * loading fills a ViewRecord and applies it once the whole record has been read.
 * RMWriteViewWithType puts the type code in front and, at the end of a stream, collects the record
 * in a per-thread buffer; RMReadViewWithType makes the object and lets it load itself. Layouts
 * differ by RMStreamVersion, so that global must hold the stream's version before a view is read.
 */
#include "report/model/rm_view_record.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QVarLengthArray>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "image/metafile/metafile_player.h"
#include "platform/core/codepage_qt.h"
#include "report/expr/rm_utils.h"
#include "report/model/rm_engine_helpers.h"
#include "report/model/rm_globals.h"
#include "report/model/rm_view.h"

namespace {

constexpr int kMaxRecordLength = 0xFFFF;             // u16 lengths and counts
constexpr quint32 kStreamSystemColor = 0x80000000u;  // top byte of a system colour in a stream

[[noreturn]] void Damaged(const std::string& what) { throw EReadError("Damaged report stream: " + what); }

// The bytes left after the stream's position.
int64_t Remaining(TStream& stream) { return stream.Size() - stream.Position(); }

// Called before a buffer is sized from a length just read. The count is 64 bits wide, so a length
// of 65535 plus its closing byte is compared as 65536 and does not wrap.
void Need(TStream& stream, int64_t count, const char* what) {
  if (count > Remaining(stream))
    Damaged(std::string(what) + " of " + std::to_string(count) + " bytes runs past the end of the stream");
}

// The length counts encoded bytes, not characters. Texts up to 256 bytes are read into the array's
// own space, without a heap allocation.
QString ReadBytesAsText(TStream& stream, int length, const char* what) {
  Need(stream, length, what);
  QVarLengthArray<char, 256> bytes(length);
  if (length > 0) stream.ReadBuffer(bytes.data(), length);
  return endo::codepage::FromGb(QByteArrayView(bytes.data(), length));
}

[[noreturn]] void TooLong(const char* what, qsizetype bytes) {
  throw EWriteError(std::string(what) + " too long for a report stream: " + std::to_string(bytes) +
                    " bytes (at most 65535)");
}

// The limit is tested after conversion because it applies to bytes: 40,000 Chinese characters of
// two bytes each make 80,000 bytes and are refused.
QByteArray Encoded(const QString& text, const char* what) {
  QByteArray bytes = endo::codepage::ToGb(text);
  if (bytes.size() > kMaxRecordLength) TooLong(what, bytes.size());
  return bytes;
}

}  // namespace

void TRMRecordPacker::Grow(qsizetype Count) {
  // Kept as an offset, since the three pointers are about to refer to another block.
  const qsizetype used = at_ - begin_;
  // At least doubles the space, so a long record is copied only a few times: with 510 of 512 bytes
  // used, a request for 4 gives max(514, 1024) = 1024.
  const qsizetype capacity = std::max<qsizetype>(used + Count, 2 * (end_ - begin_));
  std::vector<quint8> grown(size_t(capacity), 0);
  // The copy must come before the swap: begin_ may point into heap_, whose old block is freed when
  // grown goes out of scope.
  if (used > 0) std::memcpy(grown.data(), begin_, size_t(used));
  heap_.swap(grown);
  begin_ = heap_.data();
  at_ = begin_ + used;
  end_ = begin_ + capacity;
}

void TRMRecordPacker::Text(const QString& Text, const char* What) {
  // ASCII is the same in GB18030: such a text (most of them) is copied as it
  // is, without a converter or a byte array of its own.
  const qsizetype n = Text.size();
  const QChar* chars = Text.constData();
  qsizetype ascii = 0;
  while (ascii < n && chars[ascii].unicode() < 0x80) ++ascii;
  if (ascii == n) {
    // For pure ASCII one character is one byte, so the character count can be held against the
    // byte limit directly.
    if (n > kMaxRecordLength) TooLong(What, n);
    Word(quint16(n));
    // The pointer from Room is good only until the next Room call, which may move all the gathered
    // bytes to a larger block.
    quint8* to = Room(n);
    for (qsizetype i = 0; i < n; ++i) to[i] = quint8(chars[i].unicode());
    return;
  }
  const QByteArray bytes = Encoded(Text, What);
  Word(quint16(bytes.size()));
  if (!bytes.isEmpty()) std::memcpy(Room(bytes.size()), bytes.constData(), size_t(bytes.size()));
}

void TRMRecordPacker::String(const QString& Text) {
  // The parameter hides the method of the same name, hence the explicit this.
  this->Text(Text, "Text");
  Byte(0);
}

// The lines "ab" and "c" become the count 2, then length 2, a, b, 13, then length 1, c, 0.
// RMReadMemo relies on that last 0 to stop.
void TRMRecordPacker::Memo(const QStringList& Lines) {
  if (Lines.size() > kMaxRecordLength)
    throw EWriteError("Too many lines for a report stream: " + std::to_string(Lines.size()) + " (at most 65535)");
  // The check above has to precede this cast: 65,536 lines would be stored as the count 0, which
  // readers take for an empty list.
  Word(quint16(Lines.size()));
  if (Lines.isEmpty()) {
    Byte(0);
    return;
  }
  for (qsizetype i = 0; i < Lines.size(); ++i) {
    Text(Lines[i], "Line");
    Byte(i + 1 < Lines.size() ? 13 : 0);
  }
}

// The position is reset only after the write, so a write that raises leaves the fields gathered. A
// heap block, once taken, is kept for the next record.
void TRMRecordPacker::WriteTo(TStream& Stream) {
  if (at_ > begin_) Stream.WriteBuffer(begin_, at_ - begin_);
  at_ = begin_;
}

quint8 RMReadByte(TStream& Stream) {
  quint8 b = 0;
  Stream.ReadBuffer(&b, 1);
  return b;
}
void RMWriteByte(TStream& Stream, quint8 Value) { Stream.WriteBuffer(&Value, 1); }
bool RMReadBoolean(TStream& Stream) { return RMReadByte(Stream) != 0; }
void RMWriteBoolean(TStream& Stream, bool Value) { RMWriteByte(Stream, Value ? 1 : 0); }

quint16 RMReadWord(TStream& Stream) {
  quint8 b[2];
  Stream.ReadBuffer(b, 2);
  // Built from single bytes by shifts, so the result does not depend on the byte order of the
  // machine.
  return quint16(b[0] | (b[1] << 8));
}
void RMWriteWord(TStream& Stream, quint16 Value) {
  const quint8 b[2] = {quint8(Value), quint8(Value >> 8)};
  Stream.WriteBuffer(b, 2);
}
qint32 RMReadInt32(TStream& Stream) {
  quint8 b[4];
  Stream.ReadBuffer(b, 4);
  // Each byte is widened to unsigned before its shift; shifted as a plain int, a top byte of 0x80
  // or more would run into the sign bit.
  return qint32(quint32(b[0]) | (quint32(b[1]) << 8) | (quint32(b[2]) << 16) | (quint32(b[3]) << 24));
}
void RMWriteInt32(TStream& Stream, qint32 Value) {
  const quint32 v = quint32(Value);
  const quint8 b[4] = {quint8(v), quint8(v >> 8), quint8(v >> 16), quint8(v >> 24)};
  Stream.WriteBuffer(b, 4);
}
TColor RMColorFromStream(qint32 Value) {
  const quint32 v = quint32(Value);
  // Only the low byte of a system colour counts: 0x80000005 becomes system colour 5. The top byte
  // must be exactly 0x80, so 0xFF000005 passes through unchanged.
  return (v & 0xFF000000u) == kStreamSystemColor ? endo::SystemColor(int(v & 0xFFu)) : TColor(Value);
}
qint32 RMColorToStream(TColor Color) {
  return endo::IsSystemColor(Color) ? qint32(kStreamSystemColor | (quint32(Color) & 0xFFu)) : qint32(Color);
}
TColor RMReadColor(TStream& Stream) { return RMColorFromStream(RMReadInt32(Stream)); }
void RMWriteColor(TStream& Stream, TColor Color) { RMWriteInt32(Stream, RMColorToStream(Color)); }
float RMReadSingle(TStream& Stream) {
  const quint32 bits = quint32(RMReadInt32(Stream));
  float f;
  // The bits are copied rather than converted: a cast would turn the pattern into a number, and
  // reading it through a float pointer would break the aliasing rules.
  std::memcpy(&f, &bits, 4);
  return f;
}

QString RMReadString(TStream& Stream) {
  const int n = RMReadWord(Stream);
  // The closing byte is counted in, so the text and its terminator are checked together before
  // either is read.
  Need(Stream, int64_t(n) + 1, "a text");
  QString text = ReadBytesAsText(Stream, n, "a text");
  RMReadByte(Stream);
  return text;
}

void RMWriteString(TStream& Stream, const QString& Text) {
  TRMRecordPacker packer;
  packer.String(Text);
  packer.WriteTo(Stream);
}

// Lines is emptied at the start but filled only at the end, so a read that raises leaves it empty,
// not half filled.
void RMReadMemo(TStream& Stream, QStringList& Lines) {
  Lines.clear();
  const int count = RMReadWord(Stream);
  if (count == 0) {
    RMReadByte(Stream);
    return;
  }
  // The separators, not the count, end the list.
  QStringList lines;
  for (;;) {
    const int n = RMReadWord(Stream);
    Need(Stream, int64_t(n) + 1, "a line");
    lines.append(ReadBytesAsText(Stream, n, "a line"));
    // Any separator other than 0 leads on to another line, not just 13. With a count of 5 but a 0
    // after the second line, the result has two lines.
    if (RMReadByte(Stream) == 0) break;
  }
  Lines = lines;
}

void RMWriteMemo(TStream& Stream, const QStringList& Lines) {
  TRMRecordPacker packer;
  packer.Memo(Lines);
  packer.WriteTo(Stream);
}

QString RMReadLegacyString(TStream& Stream) {
  QByteArray bytes;
  for (quint8 b = RMReadByte(Stream); b != 0; b = RMReadByte(Stream)) bytes.append(char(b));
  return endo::codepage::FromGb(bytes);
}

// Bytes are gathered for a whole line and converted together, so a character of several bytes is
// never split. Second and later bytes in GB18030 are 0x30 or above, so a 13 or 0 cannot be part of
// a character. Lines is replaced only once the end byte has been read.
void RMReadLegacyMemo(TStream& Stream, QStringList& Lines) {
  QStringList lines;
  QByteArray line;
  bool atLineStart = true;
  for (;;) {
    const quint8 b = RMReadByte(Stream);
    if (b == 0) {
      // A 13 closes a line and does not open another: a, 13, 0 gives one line, a, 13, b, 0 gives
      // two, and 13, 0 gives one empty line. A lone 0 gives an empty list.
      if (!atLineStart) lines.append(endo::codepage::FromGb(line));
      break;
    }
    if (b == 13) {
      lines.append(endo::codepage::FromGb(line));
      line.clear();
      atLineStart = true;
    } else {
      line.append(char(b));
      atLineStart = false;
    }
  }
  Lines = lines;
}

QString RMReadStringByVersion(TStream& Stream) {
  return RMStreamVersion < 23 ? RMReadLegacyString(Stream) : RMReadString(Stream);
}
void RMReadMemoByVersion(TStream& Stream, QStringList& Lines) {
  if (RMStreamVersion < 23)
    RMReadLegacyMemo(Stream, Lines);
  else
    RMReadMemo(Stream, Lines);
}

// Bits 4 to 7 are ignored and do not survive a round trip: 0xF3 gives italic and bold, which
// RMFontStylesToStyleByte turns back into 3.
TFontStyles RMStyleByteToFontStyles(quint8 Byte) {
  TFontStyles s = 0;
  if (Byte & 1) s |= fsItalic;
  if (Byte & 2) s |= fsBold;
  if (Byte & 4) s |= fsUnderline;
  if (Byte & 8) s |= fsStrikeOut;
  return s;
}
quint8 RMFontStylesToStyleByte(TFontStyles Styles) {
  quint8 b = 0;
  if (Styles & fsItalic) b |= 1;
  if (Styles & fsBold) b |= 2;
  if (Styles & fsUnderline) b |= 4;
  if (Styles & fsStrikeOut) b |= 8;
  return b;
}

// --- the view record -----------------------------------------------------------

namespace {

// A width read from a damaged stream can be any float: NaN is 0, and values
// beyond the 32-bit field are held at its ends.
qint32 WidthToThousandths(float width) {
  // Rounded rather than cut off, since a float is rarely exact: 0.1 times 1000 comes out slightly
  // above 100 and is stored as 100, and ReadFrameLine divides it back.
  const double v = std::nearbyint(double(width) * 1000.0);
  // NaN has to be caught first, because clamp would let it through and its conversion to an
  // integer is undefined. The clamp is done in double for the same reason.
  if (std::isnan(v)) return 0;
  return qint32(std::clamp(v, double(std::numeric_limits<qint32>::min()), double(std::numeric_limits<qint32>::max())));
}

// Ten bytes per line: two single bytes, a colour and a width of four each. ReadFrameLine must take
// them in the same order.
void PackFrameLine(TRMRecordPacker& p, const TRMFrameLine& line) {
  p.Boolean(line.Visible);
  p.Byte(line.Style);
  p.Color(line.Color);
  p.Int32(WidthToThousandths(line.Width));
}

TRMFrameLine ReadFrameLine(TStream& s) {
  TRMFrameLine line;
  line.Visible = RMReadBoolean(s);
  line.Style = RMReadByte(s);
  line.Color = RMReadColor(s);
  line.Width = float(RMReadInt32(s) / 1000.0);
  return line;
}

// Everything a record holds, read before any of it is applied, so that a
// damaged record leaves the object as it was.
struct ViewRecord {
  // The has flags tell which fields the stream's version carried. Where one stays false,
  // LoadFromStream keeps the object's own value instead of the default given here.
  bool hasName = false;
  QString name;
  quint8 sub1 = 0, sub2 = 0;
  qint32 left = 0, top = 0, width = 0, height = 0;
  quint16 flags = 0;
  bool newFrame = false;
  // In stream order: left, top, right, bottom.
  TRMFrameLine lines[4];
  quint16 lineKind = 0;
  qint32 gapX = 0, gapY = 0;
  bool hasGaps = false;
  // Old one-word frame description.
  quint16 frameTyp = 0;
  double frameWidth = 1;
  TColor frameColor = 0;
  quint16 frameStyle = 0;
  TColor fillColor = clNone;
  bool hasBandAlign = false;
  quint8 bandAlign = 0;
  bool hasFormat = false;
  quint32 format = 0;
  QString formatStr;
  QStringList memo;
  bool hasBefore = false, hasAfter = false, hasVisible = false;
  QStringList before, after;
  bool visible = true;
  bool hasTail = false;
  quint16 restrictions = 0;
  QString tag;
};

}  // namespace

void TRMView::SaveToStream(TStream& Stream) {
  // With sub version 0 the loader picks the layout written here from stream version 39 on: 39 *
  // 100 + 0 is 3900, past its limit of 3830, while version 38 would give only 3800.
  SubVersion1 = 0;
  TRMRecordPacker p;
  p.String(Name);
  p.Byte(SubVersion1);
  p.Byte(SubVersion2);
  p.Int32(Left);
  p.Int32(Top);
  p.Int32(Width);
  p.Int32(Height);
  p.Word(Flags);
  PackFrameLine(p, LeftLine);
  PackFrameLine(p, TopLine);
  PackFrameLine(p, RightLine);
  PackFrameLine(p, BottomLine);
  p.Word(LineKind);
  p.Int32(GapX);
  p.Int32(GapY);
  p.Color(FillColor);
  p.Byte(BandAlign);
  // Nothing in the record tells which branch was written, so the reading object must be in the
  // same PreparedMode or every later field is misread.
  if (!PreparedMode) {
    p.Int32(qint32(Format));
    p.String(FormatStr);
    p.Memo(Memo);
    p.Memo(BeforePrintScript);
    p.Memo(AfterPrintScript);
    p.Word(Visible ? 0xFFFF : 0);
  } else {
    // LoadFromStream reads this list back into Memo, so a loaded prepared object has its printed
    // text there.
    p.Memo(PrintedMemo);
  }
  p.Word(Restrictions);
  p.String(Tag);
  p.WriteTo(Stream);
}

void TRMView::LoadFromStream(TStream& Stream) {
  const int v = RMStreamVersion;
  const bool prepared = PreparedMode;
  ViewRecord r;
  // Streams below version 29 lack these two bytes, so the object's present values stand in and are
  // put back unchanged.
  r.sub1 = SubVersion1;
  r.sub2 = SubVersion2;
  // Eighteen bytes that the layouts before and after version 25 share, though at different places
  // in the record.
  auto readBounds = [&] {
    r.left = RMReadInt32(Stream);
    r.top = RMReadInt32(Stream);
    r.width = RMReadInt32(Stream);
    r.height = RMReadInt32(Stream);
    r.flags = RMReadWord(Stream);
  };
  if (v >= 25) {
    r.hasName = true;
    r.name = RMReadString(Stream);
    if (v >= 29) {
      r.sub1 = RMReadByte(Stream);
      r.sub2 = RMReadByte(Stream);
    }
    readBounds();
    r.hasGaps = true;
    // Joins the version and sub version into one number: version 38 with sub version 3 gives 3830
    // and has four separate frame lines, while 38 with 2 gives 3820 and still has the one-word
    // frame.
    if (v * 100 + r.sub1 * 10 >= 3830) {
      r.newFrame = true;
      for (TRMFrameLine& line : r.lines) line = ReadFrameLine(Stream);
      r.lineKind = RMReadWord(Stream);
      r.gapX = RMReadInt32(Stream);
      r.gapY = RMReadInt32(Stream);
    } else {
      r.frameTyp = RMReadWord(Stream);
      // The width is decimal text from version 30 on, with either separator.
      r.frameWidth = v >= 30 ? RMStrToFloat(RMReadString(Stream)) : double(RMReadSingle(Stream));
      r.frameColor = RMReadColor(Stream);
      // Has to be read although the value is dropped; otherwise the frame style and all that
      // follows would be taken two bytes too early.
      RMReadWord(Stream);  // two bytes no reader gives a meaning
      r.frameStyle = RMReadWord(Stream);
      r.gapX = RMReadInt32(Stream);
      // Two bytes in this layout only; the version 24 layout and the one with frame lines use
      // four. Reading four here would shift every later field.
      r.gapY = RMReadWord(Stream);
    }
    r.fillColor = RMReadColor(Stream);
    if (v >= 28) {
      r.hasBandAlign = true;
      r.bandAlign = RMReadByte(Stream);
    }
  } else {
    // Version 23 stored the name in templates but not in prepared reports; version 24 stores it in
    // both.
    if (v == 24 || (v == 23 && !prepared)) {
      r.hasName = true;
      r.name = RMReadString(Stream);
    }
    readBounds();
    r.frameTyp = RMReadWord(Stream);
    r.frameWidth = double(RMReadSingle(Stream));
    r.frameColor = RMReadColor(Stream);
    r.frameStyle = RMReadWord(Stream);
    r.fillColor = RMReadColor(Stream);
    // Here the gaps come after the fill colour, whereas from version 25 on they come before it.
    if (v >= 24) {
      r.hasGaps = true;
      r.gapX = RMReadInt32(Stream);
      r.gapY = RMReadInt32(Stream);
    }
  }
  // From here on both layouts agree; texts take their legacy form below 23.
  if (!prepared) {
    r.hasFormat = true;
    r.format = quint32(RMReadInt32(Stream));
    r.formatStr = RMReadStringByVersion(Stream);
  }
  RMReadMemoByVersion(Stream, r.memo);
  if (v >= 23 && !prepared) {
    r.hasBefore = true;
    RMReadMemoByVersion(Stream, r.before);
    // The script after printing came with version 26, always in the record form, so no choice by
    // version is needed for it.
    if (v >= 26) {
      r.hasAfter = true;
      RMReadMemo(Stream, r.after);
    }
    r.hasVisible = true;
    // Any value but 0 means visible; SaveToStream writes 0xFFFF.
    r.visible = RMReadWord(Stream) != 0;
  }
  if (v >= 29) {
    r.hasTail = true;
    r.restrictions = RMReadWord(Stream);
    r.tag = RMReadString(Stream);
  }

  // The whole record is read: apply it.
  if (r.hasName) Name = r.name;
  SubVersion1 = r.sub1;
  SubVersion2 = r.sub2;
  Left = r.left;
  Top = r.top;
  Width = r.width;
  Height = r.height;
  Flags = r.flags;
  if (r.hasGaps) {
    GapX = r.gapX;
    GapY = r.gapY;
  }
  FillColor = r.fillColor;
  if (r.hasBandAlign) BandAlign = r.bandAlign;
  if (r.hasFormat) {
    Format = r.format;
    FormatStr = r.formatStr;
  }
  Memo = r.memo;
  if (r.hasBefore) BeforePrintScript = r.before;
  if (r.hasAfter) AfterPrintScript = r.after;
  if (r.hasVisible) Visible = r.visible;
  if (r.hasTail) {
    Restrictions = r.restrictions;
    Tag = r.tag;
  }
  if (r.newFrame) {
    LeftLine = r.lines[0];
    TopLine = r.lines[1];
    RightLine = r.lines[2];
    BottomLine = r.lines[3];
    LineKind = r.lineKind;
  } else {
    ApplyLegacyFrame(r.frameTyp, r.frameWidth, r.frameColor, r.frameStyle);
  }
  // Templates below version 23 hold no names, so the object is given one. A prepared object from
  // such a stream keeps the name it already has.
  if (v < 23 && !prepared && !r.hasName) CreateUniqueName();
}

// Brings the single frame description of old streams to the present fields: the frame values go
// through the properties of those names, and LineKind is set last, from the same word.
void TRMView::ApplyLegacyFrame(quint16 FrameTyp, double FrameWidth, TColor FrameColor, quint16 FrameStyle) {
  SetPropValue(QStringLiteral("FrameTyp"), qint64(FrameTyp));
  SetPropValue(QStringLiteral("FrameWidth"), FrameWidth);
  SetPropValue(QStringLiteral("FrameColor"), qint64(FrameColor));
  SetPropValue(QStringLiteral("FrameStyle"), qint64(FrameStyle));
  if (TypeCode == 2) {
    // A band's frame word carried its band type.
    LineKind = FrameTyp;
  } else {
    LineKind = 0;
    if (FrameTyp & 0x20) LineKind = 1;
    // The later test wins: 0x20 alone gives 1, while 0x60, with both bits set, gives 2.
    if (FrameTyp & 0x40) LineKind = 2;
  }
}

// --- carrying a view -----------------------------------------------------------

namespace {

// A view record is written as many fields of a few bytes each. Appended to
// the end of a stream, it is gathered here first and reaches the stream in
// one write; from a large block on (a picture's bytes) the record is
// written straight into the stream. Positions and sizes are those of the
// target stream, so records that write their own end positions (pictures)
// read back as before.
class TRecordBuffer final : public TStream {
 public:
  // The size of storage is the capacity; what it holds is left over from earlier records, and
  // size_ alone says how much is valid. The base must be the target's position, and storage must
  // not be resized from outside meanwhile, as its address is cached.
  TRecordBuffer(std::vector<uint8_t>& storage, TStream& target, int64_t base)
      : data_(storage), target_(target), bytes_(storage.data()), capacity_(int64_t(storage.size())), base_(base) {}

  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* buffer, int64_t count) override {
    if (direct_) return target_.Write(buffer, count);
    if (count <= 0) return 0;
    // The size of a single write decides, not the total: many small fields adding up to more than
    // 16,384 bytes stay gathered and make the storage grow.
    if (count >= kDirectWrite) {
      // A large block (a picture's bytes) is copied once, into the target:
      // what was gathered goes first, and the rest of the record follows
      // it there.
      Flush();
      // Set after Flush, which does nothing once this flag is on and would drop the gathered
      // bytes.
      direct_ = true;
      return target_.Write(buffer, count);
    }
    // The quick path is for appending within the capacity. Overwriting, writing after a seek past
    // the end and growing are left to WriteSlowly.
    if (pos_ != size_ || size_ + count > capacity_) return WriteSlowly(buffer, count);
    // Fields of one, two and four bytes are copied in place.
    uint8_t* to = bytes_ + pos_;
    switch (count) {
      case 1:
        *to = *static_cast<const uint8_t*>(buffer);
        break;
      case 2:
        std::memcpy(to, buffer, 2);
        break;
      case 4:
        std::memcpy(to, buffer, 4);
        break;
      default:
        std::memcpy(to, buffer, size_t(count));
    }
    pos_ += count;
    size_ = pos_;
    return count;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    if (direct_) return target_.Seek(offset, origin);
    // Positions are the target's: with base 1000 and 20 bytes written, a step of -4 from the
    // current place returns 1016 and sets pos_ to 16.
    const int64_t from = origin == soBeginning ? 0 : origin == soCurrent ? base_ + pos_ : base_ + size_;
    const int64_t to = from + offset;
    // Bytes before the base are already in the target and cannot be reached here. A seek past the
    // end is allowed.
    if (to < base_) throw EStreamError("Stream seek before the record being written");
    pos_ = to - base_;
    return to;
  }
  int64_t Size() override { return direct_ ? target_.Size() : base_ + size_; }
  void SetSize(int64_t) override { throw EStreamError("A record being written cannot be resized"); }

  // Hands the gathered bytes to the target, leaving its position where
  // writing straight into it would have left it.
  void Flush() {
    if (direct_) return;
    if (size_ > 0) target_.WriteBuffer(bytes_, size_);
    // The two differ when the record ended on a seek, for example back to a field to be filled in.
    if (pos_ != size_) target_.SetPosition(base_ + pos_);
    // Emptied and moved to the target's position, so that a further Flush writes nothing twice.
    size_ = pos_ = 0;
    base_ = target_.Position();
  }

 private:
  int64_t WriteSlowly(const void* buffer, int64_t count) {
    const int64_t end = pos_ + count;
    if (end > capacity_) {
      // Takes the larger of the need and twice the capacity: from 100, an end at 150 gives 200 and
      // an end at 500 gives 500. Starting from empty storage, the need decides.
      data_.resize(size_t(std::max(end, capacity_ * 2)));
      // A resize may move the block, so the cached address and capacity are taken anew.
      bytes_ = data_.data();
      capacity_ = int64_t(data_.size());
    }
    // A gap left by a seek past the end is zeroed, because storage still holds bytes of earlier
    // records.
    if (pos_ > size_) std::memset(bytes_ + size_, 0, size_t(pos_ - size_));
    std::memcpy(bytes_ + pos_, buffer, size_t(count));
    pos_ = end;
    // Overwriting an earlier field, as RMWritePicture does with its end position, must not shorten
    // the record.
    size_ = std::max(size_, pos_);
    return count;
  }

  // Blocks of this size and more go straight to the target.
  static constexpr int64_t kDirectWrite = 16 * 1024;

  std::vector<uint8_t>& data_;
  TStream& target_;
  bool direct_ = false;
  uint8_t* bytes_;
  int64_t capacity_;
  int64_t base_;
  int64_t pos_ = 0;
  int64_t size_ = 0;
};

constexpr size_t kKeptRecordBuffer = 64 * 1024;

void WriteTypedRecord(TStream& Stream, TRMView& View, bool AlwaysClassName) {
  RMWriteByte(Stream, View.TypeCode);
  if (AlwaysClassName || View.TypeCode == 10) RMWriteString(Stream, View.ClassName());
  View.SaveToStream(Stream);
}

}  // namespace

void RMWriteViewWithType(TStream& Stream, TRMView& View, bool AlwaysClassName) {
  // Records written inside a record (and records written into the middle of
  // a stream) go straight to their stream.
  thread_local bool gathering = false;
  thread_local std::vector<uint8_t> storage;
  // While an outer record is being gathered, storage belongs to it, so a nested one cannot use it;
  // -1 just fills the place, as the test below stops at the flag.
  const int64_t base = gathering ? -1 : Stream.Position();
  if (gathering || base != Stream.Size()) {
    WriteTypedRecord(Stream, View, AlwaysClassName);
    return;
  }
  gathering = true;
  TRecordBuffer record(storage, Stream, base);
  try {
    WriteTypedRecord(record, View, AlwaysClassName);
  } catch (...) {
    // Cleared before Flush, which can raise itself; a flag left set would keep this thread from
    // gathering any later record.
    gathering = false;
    // What was written before the failure still goes to the target, leaving it as direct writing
    // would have.
    record.Flush();
    std::vector<uint8_t>().swap(storage);
    throw;
  }
  gathering = false;
  record.Flush();
  // A large record (a picture) does not keep its memory for the next ones.
  if (storage.size() > kKeptRecordBuffer) std::vector<uint8_t>().swap(storage);
}

std::unique_ptr<TRMView> RMReadViewWithType(TStream& Stream, bool PreparedMode, bool AlwaysClassName) {
  const quint8 typeCode = RMReadByte(Stream);
  QString className;
  // The same condition as in WriteTypedRecord, so both sides must pass the same AlwaysClassName or
  // the name is taken for part of the record.
  if (AlwaysClassName || typeCode == 10) className = RMReadString(Stream);
  std::unique_ptr<TRMView> view = RMCreateViewByType(typeCode, className);
  if (!view) Damaged("unknown object type code " + std::to_string(typeCode));
  // Has to be set before loading, since LoadFromStream decides by it which fields to expect.
  view->PreparedMode = PreparedMode;
  view->LoadFromStream(Stream);
  return view;
}

// --- pictures ------------------------------------------------------------------

namespace {

// A null result means that Qt's image readers and writers are not used for the kind: Image plays a
// metafile itself, and SetImage falls back to a bitmap.
const char* FormatOfKind(TRMPicture::Kind kind) {
  switch (kind) {
    case TRMPicture::pkBitmap:
      return "bmp";
    case TRMPicture::pkIcon:
      return "ico";
    case TRMPicture::pkJpeg:
      return "jpg";
    default:
      return nullptr;
  }
}

// A metafile drawn at its own size (96 pixels per inch) on a transparent
// picture; a picture beyond kMetafileSide pixels a side is drawn smaller.
// Bytes that are not a metafile give no picture.
constexpr double kMetafileSide = 2048;
QImage MetafileImage(const QByteArray& bytes) {
  try {
    const endo::metafile::Metafile m(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    // One factor for both sides keeps the proportions: 4096 by 1024 gives 0.5 and a picture of
    // 2048 by 512. It never exceeds 1, so small metafiles are not enlarged.
    const double k = std::min({1.0, kMetafileSide / m.Width(), kMetafileSide / m.Height()});
    // At least one pixel each way: 10000 by 2 is scaled by 0.2048, which would cut the height to 0
    // and give an image that cannot be painted on.
    QImage image(std::max(1, int(m.Width() * k)), std::max(1, int(m.Height() * k)),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    m.Play(painter, image.rect());
    return image;
  } catch (const endo::metafile::MetafileError&) {
    return QImage();
  }
}

}  // namespace

// Only stores the bytes and drops everything derived from the former ones; decoding waits until
// Image is called.
void TRMPicture::LoadFromBytes(Kind GraphicKind, const QByteArray& Bytes) {
  kind_ = GraphicKind;
  bytes_ = Bytes;
  image_ = QImage();
  decoded_ = false;
  size_ = QSize();
  screen_ = QImage();
}

const QImage& TRMPicture::Image() const {
  if (decoded_) return image_;
  // Set before the attempt, so bytes that fail to decode are not tried again at each call.
  decoded_ = true;
  if (kind_ == pkMetafile) {
    image_ = MetafileImage(bytes_);
  } else if (const char* format = FormatOfKind(kind_)) {
    QBuffer buffer;
    buffer.setData(bytes_);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    // Bytes that do not decode are kept, written back unchanged, and draw
    // nothing.
    if (!reader.read(&image_)) image_ = QImage();
  }
  return image_;
}

QSize TRMPicture::Size() const {
  if (decoded_ || kind_ != pkJpeg) return Image().size();
  // An invalid size means that the header has not been read yet.
  if (!size_.isValid()) {
    QBuffer buffer;
    buffer.setData(bytes_);
    buffer.open(QIODevice::ReadOnly);
    size_ = QImageReader(&buffer, "jpeg").size();
    // A header that tells no size: the decoder has the last word.
    if (!size_.isValid()) size_ = Image().size();
  }
  return size_;
}

QImage TRMPicture::ImageForScreen(QSize Pixels) const {
  if (decoded_ || kind_ != pkJpeg || Pixels.isEmpty()) return Image();
  const QSize full = Size();
  // Size may have had to decode the picture, so the flag is tested again. For a JPEG of 4000 by
  // 3000, a rectangle of 2000 by 1500 is decoded to size, while one 2001 wide gets the full image.
  if (decoded_ || Pixels.width() * 2 > full.width() || Pixels.height() * 2 > full.height()) return Image();
  // Only the last size is kept, so switching between two sizes decodes each time. Pixels is not
  // empty here, so a null image left by a failed read never matches.
  if (screen_.size() == Pixels) return screen_;
  QBuffer buffer;
  buffer.setData(bytes_);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "jpeg");
  reader.setScaledSize(Pixels);
  if (!reader.read(&screen_)) screen_ = QImage();
  return screen_;
}

void TRMPicture::SetImage(const QImage& Image, Kind GraphicKind) {
  const char* format = FormatOfKind(GraphicKind);
  // Kinds that cannot be written, none and metafile, are stored as a bitmap.
  if (!format) {
    GraphicKind = pkBitmap;
    format = "bmp";
  }
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  // Written to the buffer before any member changes, so a failure leaves the former picture in
  // place.
  if (!writer.write(Image)) throw EWriteError("The picture cannot be stored: " + writer.errorString().toStdString());
  kind_ = Image.isNull() ? pkNone : GraphicKind;
  bytes_ = Image.isNull() ? QByteArray() : buffer.data();
  // The given image is kept as it is, not decoded from the new bytes; for a JPEG the two can
  // differ, as that format loses detail.
  image_ = Image;
  decoded_ = true;
  screen_ = QImage();
}

void TRMPicture::Clear() {
  kind_ = pkNone;
  bytes_.clear();
  image_ = QImage();
  // With no bytes there is nothing to decode, so Image returns the null image at once.
  decoded_ = true;
  screen_ = QImage();
}

void RMWritePicture(TStream& Stream, const TRMPicture& Picture, const quint8* OptionByte) {
  RMWriteByte(Stream, Picture.GraphicKind());
  if (OptionByte) RMWriteByte(Stream, *OptionByte);
  // The end is known only after the bytes, so a 0 holds its place and is overwritten. With the
  // kind at 100 and an option byte at 101, the field is at 102, 50 bytes start at 106, and the end
  // stored is 156.
  const int64_t endAt = Stream.Position();
  RMWriteInt32(Stream, 0);
  if (!Picture.Empty() && !Picture.Bytes().isEmpty())
    Stream.WriteBuffer(Picture.Bytes().constData(), Picture.Bytes().size());
  const int64_t end = Stream.Position();
  // The position is stored in a signed 32-bit field, so the block must end within the first 2 GB
  // of the stream.
  if (end > 0x7FFFFFFF) throw EWriteError("Report stream too large for a picture position");
  Stream.SetPosition(endAt);
  RMWriteInt32(Stream, qint32(end));
  Stream.SetPosition(end);
}

void RMReadPicture(TStream& Stream, TRMPicture& Picture, quint8* OptionByte) {
  const quint8 kind = RMReadByte(Stream);
  // Starts from the caller's value, so a stream of version 28 or below, which has no such byte,
  // leaves it unchanged.
  quint8 option = OptionByte ? *OptionByte : 0;
  if (OptionByte && RMStreamVersion > 28) option = RMReadByte(Stream);
  const int64_t end = RMReadInt32(Stream);
  const int64_t start = Stream.Position();
  if (end < start || end > Stream.Size())
    Damaged("a picture ends at " + std::to_string(end) + ", outside " + std::to_string(start) + ".." +
            std::to_string(Stream.Size()));
  TRMPicture picture;
  // The bytes of any other kind are skipped by the jump to the end position, and the result is an
  // empty picture.
  if (kind >= TRMPicture::pkBitmap && kind <= TRMPicture::pkJpeg) {
    QByteArray bytes(int(end - start), Qt::Uninitialized);
    if (!bytes.isEmpty()) Stream.ReadBuffer(bytes.data(), bytes.size());
    picture.LoadFromBytes(TRMPicture::Kind(kind), bytes);
  }
  Stream.SetPosition(end);
  // The caller's picture and option are replaced only here, after all reads, so a damaged block
  // changes neither.
  Picture = picture;
  if (OptionByte) *OptionByte = option;
}
