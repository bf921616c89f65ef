#pragma once
// Little-endian primitives of every report stream (templates, prepared
// reports, the designer's clipboard and undo) and the carrying of one view in
// a stream. Texts are GB18030 bytes on the stream; lengths count those bytes.
//
//   record string   u16 length n, n bytes, one byte 0 (read and dropped)
//   memo list       u16 line count; each line u16 length n and n bytes, then
//                   13 after every line but the last and 0 after the last;
//                   an empty list is the count 0 and one byte 0
//   legacy forms    (streams below version 23) bytes up to a 0; a memo's
//                   lines end at 13, the list at 0
//
// Every length and count read is checked against the bytes that remain, so a
// damaged stream raises EReadError instead of allocating or reading past it.
#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "platform/base/stream.h"
#include "platform/core/color.h"
#include "platform/core/font.h"

class TRMView;

quint8 RMReadByte(TStream& Stream);
void RMWriteByte(TStream& Stream, quint8 Value);
bool RMReadBoolean(TStream& Stream);
void RMWriteBoolean(TStream& Stream, bool Value);
quint16 RMReadWord(TStream& Stream);
void RMWriteWord(TStream& Stream, quint16 Value);
qint32 RMReadInt32(TStream& Stream);
void RMWriteInt32(TStream& Stream, qint32 Value);
// A 4-byte IEEE single (the frame width of old streams).
float RMReadSingle(TStream& Stream);
// Colours as report streams hold them: a system colour is $80000000 plus its
// index there and $FF000000 plus its index in the program (TColor); other
// values are the same in both. A value already in the program's form reads
// as that system colour too.
TColor RMColorFromStream(qint32 Value);
qint32 RMColorToStream(TColor Color);
TColor RMReadColor(TStream& Stream);
void RMWriteColor(TStream& Stream, TColor Color);

QString RMReadString(TStream& Stream);
// EWriteError when the text takes more than 65,535 bytes.
void RMWriteString(TStream& Stream, const QString& Text);
// Lines is cleared first. A 0 separator ends the list whatever the count said.
void RMReadMemo(TStream& Stream, QStringList& Lines);
// EWriteError for more than 65,535 lines or a line over 65,535 bytes.
void RMWriteMemo(TStream& Stream, const QStringList& Lines);
QString RMReadLegacyString(TStream& Stream);
void RMReadLegacyMemo(TStream& Stream, QStringList& Lines);
// The legacy form while RMStreamVersion is below 23, the record form otherwise.
QString RMReadStringByVersion(TStream& Stream);
void RMReadMemoByVersion(TStream& Stream, QStringList& Lines);

// Fields of one record gathered in memory, in the layout of the helpers
// above, and handed to a stream in one write. A record of a few dozen fields
// costs a few instructions per field instead of a stream call each. A text
// that does not fit its length raises the helpers' EWriteError, and nothing
// gathered so far reaches the stream.
class TRMRecordPacker {
 public:
  TRMRecordPacker() = default;
  TRMRecordPacker(const TRMRecordPacker&) = delete;
  TRMRecordPacker& operator=(const TRMRecordPacker&) = delete;

  void Byte(quint8 Value) { *Room(1) = Value; }
  void Boolean(bool Value) { *Room(1) = Value ? 1 : 0; }
  void Word(quint16 Value) {
    quint8* to = Room(2);
    to[0] = quint8(Value);
    to[1] = quint8(Value >> 8);
  }
  void Int32(qint32 Value) {
    const quint32 v = quint32(Value);
    quint8* to = Room(4);
    to[0] = quint8(v);
    to[1] = quint8(v >> 8);
    to[2] = quint8(v >> 16);
    to[3] = quint8(v >> 24);
  }
  void Color(TColor Value) { Int32(RMColorToStream(Value)); }
  // As RMWriteString and RMWriteMemo.
  void String(const QString& Text);
  void Memo(const QStringList& Lines);
  // Writes what was gathered and starts again empty.
  void WriteTo(TStream& Stream);

 private:
  // Count bytes at the end, to be filled by the caller.
  quint8* Room(qsizetype Count) {
    if (end_ - at_ < Count) Grow(Count);
    quint8* to = at_;
    at_ += Count;
    return to;
  }
  void Grow(qsizetype Count);
  // The text's bytes as a record stores them (u16 length, bytes, no end byte).
  void Text(const QString& Text, const char* What);

  // Most records fit the local bytes; a longer one moves to the heap.
  static constexpr qsizetype kLocalBytes = 512;
  quint8 local_[kLocalBytes];
  std::vector<quint8> heap_;
  quint8* begin_ = local_;
  quint8* at_ = local_;
  quint8* end_ = local_ + kLocalBytes;
};

// The style byte of templates: bit 0 italic, bit 1 bold, bit 2 underline,
// bit 3 strike-out.
TFontStyles RMStyleByteToFontStyles(quint8 Byte);
quint8 RMFontStylesToStyleByte(TFontStyles Styles);

// A view in a stream: the type code byte, for type code 10 (or, with
// AlwaysClassName, for every object, as the designer's clipboard does) the
// class name as a record string, then the view record.
void RMWriteViewWithType(TStream& Stream, TRMView& View, bool AlwaysClassName = false);
// Reads what RMWriteViewWithType wrote: the object is made by the view
// factory, takes PreparedMode and reads its record. A type code the factory
// does not know is EReadError, a class it lacks EClassNotFound; a damaged
// record frees the half-read object and raises.
std::unique_ptr<TRMView> RMReadViewWithType(TStream& Stream, bool PreparedMode, bool AlwaysClassName = false);

// A picture as the report streams carry it: its kind (0 none, 1 bitmap,
// 2 metafile, 3 icon, 4 JPEG image), the bytes it was read from and, for
// the raster kinds, the decoded image. Bytes read are written back
// unchanged unless the picture was replaced.
class TRMPicture {
 public:
  enum Kind : quint8 { pkNone = 0, pkBitmap = 1, pkMetafile = 2, pkIcon = 3, pkJpeg = 4 };

  Kind GraphicKind() const { return kind_; }
  bool Empty() const { return kind_ == pkNone; }
  const QByteArray& Bytes() const { return bytes_; }
  // The picture, decoded from the bytes when first asked for: a picture
  // carried through a report stream and never drawn is never decoded.
  const QImage& Image() const;
  // The size of Image(), read from the header of JPEG bytes not yet
  // decoded.
  QSize Size() const;
  // The picture for a screen rectangle of Pixels: a JPEG not yet decoded
  // whose picture is at least twice that size each way is decoded straight
  // to that size (the decoder skips the detail a screen cannot show); any
  // other picture is Image().
  QImage ImageForScreen(QSize Pixels) const;
  // Takes the graphic's own file bytes; bytes of a raster kind that do not
  // decode are kept with an empty image.
  void LoadFromBytes(Kind GraphicKind, const QByteArray& Bytes);
  // Replaces the graphic by an image, stored as Kind (bitmap, icon or JPEG).
  void SetImage(const QImage& Image, Kind GraphicKind = pkBitmap);
  void Clear();

 private:
  Kind kind_ = pkNone;
  QByteArray bytes_;
  mutable QImage image_;
  mutable bool decoded_ = true;  // image_ is the bytes' picture
  mutable QSize size_;           // of the JPEG bytes, once read
  mutable QImage screen_;        // the last picture decoded for a screen size
};

// The picture block: kind byte; for a picture view its option byte
// (OptionByte not null; read only in streams above version 28); the
// absolute end position (i32); the graphic's bytes. The reader leaves the
// stream at the end position; an end before the graphic's start or past the
// stream is EReadError.
void RMWritePicture(TStream& Stream, const TRMPicture& Picture, const quint8* OptionByte = nullptr);
void RMReadPicture(TStream& Stream, TRMPicture& Picture, quint8* OptionByte = nullptr);
