// The RTF table exporter. The colour and font tables that precede the body
// are known only after it: a short body waits in memory; a long one goes to
// the stream as it comes, behind the tables known when it first filled the
// buffer, and is moved back when later rows lengthened them. Row frames,
// run starts and cell starts are made once and copied.
// Other readers decode the text: the document says code page 936, every font
// carries the GB2312 character set, a character of code page 936 is written
// as its bytes in \'hh form (so a trail byte 0x5C, 0x7B or 0x7D is never a
// control character) and other characters as \uN? (UTF-16 units).
#include <QStringEncoder>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "grid/core/db_grid.h"
#include "grid/core/head_tree.h"
#include "grid/exchange/grid_export.h"
#include "platform/base/codepage.h"
#include "platform/base/scoped_value.h"
#include "platform/core/codepage_qt.h"

namespace {
const char kHex[] = "0123456789abcdef";

char* PutHexByte(char* w, unsigned char b) {
  *w++ = '\\';
  *w++ = '\'';
  *w++ = kHex[b >> 4];
  *w++ = kHex[b & 15];
  return w;
}

// \uN takes a signed 16-bit number; "?" is what readers without Unicode show.
char* PutUnicodeUnit(char* w, char16_t unit) {
  *w++ = '\\';
  *w++ = 'u';
  int v = qint16(unit);
  if (v < 0) {
    *w++ = '-';
    v = -v;
  }
  char digits[6];
  int k = 0;
  do {
    digits[k++] = char('0' + v % 10);
    v /= 10;
  } while (v);
  while (k) *w++ = digits[--k];
  *w++ = '?';
  return w;
}

char* Put(char* w, const char* text, size_t size) {
  std::memcpy(w, text, size);
  return w + size;
}
char* Put(char* w, const QByteArray& bytes) { return Put(w, bytes.constData(), size_t(bytes.size())); }
template <size_t N>
char* Put(char* w, const char (&text)[N]) {
  return Put(w, text, N - 1);
}

QByteArray Number(int v) { return QByteArray::number(v); }
}  // namespace

namespace {
// The RTF form of each UTF-16 unit, found once per thread on first use (code
// page 936 is stateless, so a character's bytes do not depend on its
// neighbours). size: 0 not yet known; 1 to 9: the form is bytes[c], size - 1
// bytes long; kAsUnicode: "\uN?" too long to keep; kCarriageReturn: a line
// break unless an LF follows.
class RtfUnitTable {
 public:
  static constexpr quint8 kAsUnicode = 10, kCarriageReturn = 11;
  RtfUnitTable() : size_(new quint8[0x10000]()), bytes_(new char[0x10000][8]()) {}
  quint8 Size(char16_t c) {
    if (!size_[c]) Learn(c);
    return size_[c];
  }
  const char* Bytes(char16_t c) const { return bytes_[c]; }

 private:
  void Keep(char16_t c, const char* form, size_t size) {
    std::memcpy(bytes_[c], form, size);
    size_[c] = quint8(size + 1);
  }
  void Learn(char16_t c) {
    char form[16];
    if (c < 0x80) {
      switch (c) {
        case u'\\':
          return Keep(c, "\\\\", 2);
        case u'{':
          return Keep(c, "\\{", 2);
        case u'}':
          return Keep(c, "\\}", 2);
        case u'\r':
          size_[c] = kCarriageReturn;
          return;
        case u'\n':
          return Keep(c, "\\line ", 6);
        case u'\t':
          return Keep(c, "\\tab ", 5);
        default:
          form[0] = char(c);
          return Keep(c, form, c >= 0x20 ? 1 : 0);  // other control characters have no place in a cell
      }
    }
    if (QChar::isSurrogate(c)) {
      size_[c] = kAsUnicode;  // outside the two-byte range: UTF-16 units
      return;
    }
    // Code page 936, as the document says: one byte (the euro sign, 0x80) or
    // two, written in \'hh form; the rest as \uN?.
    unsigned char b[2];
    const int n = endo::codepage::Cp936Bytes(c, b);
    if (n == 1) return Keep(c, form, size_t(PutHexByte(form, b[0]) - form));
    if (n == 2) return Keep(c, form, size_t(PutHexByte(PutHexByte(form, b[0]), b[1]) - form));
    const size_t size = size_t(PutUnicodeUnit(form, c) - form);
    if (size <= 8) return Keep(c, form, size);
    size_[c] = kAsUnicode;
  }

  std::unique_ptr<quint8[]> size_;
  std::unique_ptr<char[][8]> bytes_;
};

RtfUnitTable& UnitTable() {
  thread_local RtfUnitTable table;
  return table;
}
}  // namespace

char* PutRtfText(char* w, const QString& text) {
  RtfUnitTable& table = UnitTable();
  const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = units[i];
    const quint8 size = table.Size(c);
    if (size <= 9) {
      std::memcpy(w, table.Bytes(c), 8);  // the whole slot: the output has room for it
      w += size - 1;
    } else if (size == RtfUnitTable::kAsUnicode) {
      w = PutUnicodeUnit(w, c);
    } else if (!(i + 1 < n && units[i + 1] == u'\n')) {  // CR LF is one break
      w = Put(w, "\\line ");
    }
  }
  return w;
}

QByteArray RtfEscapedText(const QString& text) {
  QByteArray out(text.size() * kRtfBytesPerUnit, Qt::Uninitialized);
  out.truncate(PutRtfText(out.data(), text) - out.constData());
  return out;
}

int TDBGridEhExportAsRTF::ColourIndex(TColor color) {
  for (const auto& [known, index] : colourCache_)
    if (known == color) return index;
  const TColor rgb = ColorToRGB(color) & 0xFFFFFF;
  int index = -1;
  for (size_t i = 0; i < ColourTable.size() && index < 0; ++i)
    if (ColourTable[i] == rgb) index = int(i);
  if (index < 0) {
    ColourTable.push_back(rgb);
    index = int(ColourTable.size()) - 1;
  }
  colourCache_.emplace_back(color, index);
  return index;
}

int TDBGridEhExportAsRTF::FontIndex(const QString& name) {
  for (int i = 0; i < FontTable.size(); ++i)
    if (FontTable[i].compare(name, Qt::CaseInsensitive) == 0) return i;
  FontTable.append(name);
  return int(FontTable.size()) - 1;
}

const std::vector<int>& TDBGridEhExportAsRTF::RightEdges(TColumnsEhList& columns) {
  if (edgesOf_ == &columns && edges_.size() == size_t(columns.Count())) return edges_;
  const int dpi = std::max(1, Grid->logicalDpiX());
  edges_.clear();
  int edge = 0;
  for (TColumnEh* column : columns.List()) {
    edge += int(std::trunc(double(column->Width()) / dpi * 1440.0));
    edges_.push_back(edge);
  }
  edgesOf_ = &columns;
  return edges_;
}

void TDBGridEhExportAsRTF::WriteRowFrame(const std::vector<CellFrame>& cells) {
  if (cells == lastFrames_ && !lastFrameBytes_.isEmpty()) {
    WriteBytes(lastFrameBytes_);
    return;
  }
  QByteArray s("\\trowd\\trgaph40\r\n");
  // The cell's fill as its background pattern colour: readers that take a
  // full shading in the foreground pattern colour draw it black.
  for (const CellFrame& c : cells) {
    if (c.left) s.append("\\clbrdrl\\brdrs\\brdrcf0\r\n");
    if (c.top) s.append("\\clbrdrt\\brdrs\\brdrcf0\r\n");
    if (c.bottom) s.append("\\clbrdrb\\brdrs\\brdrcf0\r\n");
    if (c.right) s.append("\\clbrdrr\\brdrs\\brdrcf0\r\n");
    s.append("\\clcbpat" + Number(ColourIndex(c.shading)) + "\\cellx" + Number(c.rightEdge) + "\r\n");
  }
  s.append("{\\trrh0\r\n");
  WriteBytes(s);
  lastFrames_ = cells;
  lastFrameBytes_ = s;
}

const QByteArray& TDBGridEhExportAsRTF::RunStartFor(TFont& font, TColor background) {
  const QFont& qfont = font.Font();
  const TColor color = font.Color();
  for (const RunStart& r : runStarts_)
    if (r.color == color && r.background == background && r.font == qfont) return r.bytes;
  const TFontStyles style = font.Style();
  QByteArray s("\\fs" + Number(std::abs(font.Size()) * 2));
  if (style & fsBold) s.append("\\b");
  if (style & fsItalic) s.append("\\i");
  if (style & fsStrikeOut) s.append("\\strike");
  if (style & fsUnderline) s.append("\\ul");
  s.append("\\f" + Number(FontIndex(font.Name())) + "\\cf" + Number(ColourIndex(color)) + "\\cb" +
           Number(ColourIndex(background)) + " ");
  runStarts_.push_back(RunStart{qfont, color, background, s});
  return runStarts_.back().bytes;
}

void TDBGridEhExportAsRTF::WriteCellContent(TAlignment alignment, TFont& font, const QString& text, TColor background) {
  static const char* const kAlign[] = {"\\ql", "\\qr", "\\qc"};
  const int a = alignment >= taLeftJustify && alignment <= taCenter ? int(alignment) : 0;
  QByteArray& start = cellStarts_[a];
  if (start.isEmpty()) start = QByteArray("\\pard\\intbl{") + kAlign[a] + "\\sb" + spacing_ + "\\sa" + spacing_;
  const QByteArray& run = RunStartFor(font, background);
  static const char kEnd[] = "\\cell}\r\n";
  char* w = WritePosition(start.size() + run.size() + text.size() * kRtfBytesPerUnit + qsizetype(sizeof kEnd));
  w = Put(w, start);
  w = Put(w, run);
  w = PutRtfText(w, text);
  w = Put(w, kEnd);
  Wrote(w);
}

void TDBGridEhExportAsRTF::EmitRecordRow(TColumnsEhList& columns) {
  const std::vector<int>& edges = RightEdges(columns);
  frames_.resize(size_t(columns.Count()));
  std::unique_ptr<TFont> font;  // only for the grid's event
  for (int j = 0; j < columns.Count(); ++j) {
    TColumnEh* column = columns.Items(j);
    TColor background = column->Color();
    if (Grid->OnGetCellParams) {
      if (!font) font = std::make_unique<TFont>();
      font->Assign(column->Font());
      Grid->OnGetCellParams(Grid, column, font.get(), background, 0);
    }
    frames_[size_t(j)] = CellFrame{true, true, true, true, background, edges[size_t(j)]};
  }
  WriteRowFrame(frames_);
  TDBGridEhExport::EmitRecordRow(columns);
  WriteBytes("\\pard\\intbl\\row}\r\n", 18);
}

void TDBGridEhExportAsRTF::EmitDataCell(TColumnEh*, TColCellParamsEh& params) {
  WriteCellContent(params.Alignment, *params.Font, params.Text, params.Background);
}

void TDBGridEhExportAsRTF::EmitFooterRow(TColumnsEhList& columns, int footerRow) {
  const std::vector<int>& edges = RightEdges(columns);
  std::vector<CellFrame> frames;
  TFont font;
  for (int j = 0; j < columns.Count(); ++j) {
    TColor background = clWindow;
    TAlignment alignment = taLeftJustify;
    QString text;
    FooterCellValues(columns.Items(j), footerRow, j, font, background, alignment, text);
    frames.push_back(CellFrame{true, true, true, true, background, edges[size_t(j)]});
  }
  WriteRowFrame(frames);
  TDBGridEhExport::EmitFooterRow(columns, footerRow);
  WriteBytes("\\pard\\intbl\\row}\r\n", 18);
}

void TDBGridEhExportAsRTF::EmitFooterCell(int, int, TColumnEh*, TFont* font, TColor background, TAlignment alignment,
                                          const QString& text) {
  WriteCellContent(alignment, *font, text, background);
}

void TDBGridEhExportAsRTF::EmitSuffix() { WriteBytes("}", 1); }

void TDBGridEhExportAsRTF::EmitTitleRow(TColumnsEhList& columns) {
  if (Grid->UseMultiTitle()) {
    bool leaves = columns.Count() > 0;
    for (TColumnEh* column : columns.List()) leaves = leaves && Grid->LeafOf(column->Index()) != nullptr;
    if (leaves) {
      WriteMultiTitle(columns);
      return;
    }
  }
  const std::vector<int>& edges = RightEdges(columns);
  std::vector<CellFrame> frames;
  for (int j = 0; j < columns.Count(); ++j)
    frames.push_back(CellFrame{true, true, true, true, columns.Items(j)->Title().Color(), edges[size_t(j)]});
  WriteRowFrame(frames);
  for (TColumnEh* column : columns.List()) {
    TColumnTitleEh& title = column->Title();
    WriteCellContent(title.Alignment(), title.Font(), title.Caption(), title.Color());
  }
  WriteBytes("\\pard\\intbl\\row}\r\n", 18);
}

// The title matrix: level 0 holds each column's leaf of the header tree;
// each level above holds the nodes the columns reach by climbing from the
// lowest ones. A node covering several columns or levels is written once,
// in its top-left cell; the borders inside the area it covers are hidden.
void TDBGridEhExportAsRTF::WriteMultiTitle(TColumnsEhList& columns) {
  const int n = columns.Count();
  const int dpi = std::max(1, Grid->logicalDpiX());
  const QByteArray spacing = Number(std::abs(int(std::trunc(Grid->VTitleMargin() / 2.0 / dpi * 1440.0 - 20.0))));
  std::vector<THeadTreeNode*> current(size_t(n), nullptr);
  std::vector<int> height(size_t(n), 0);
  for (int c = 0; c < n; ++c) {
    current[size_t(c)] = Grid->LeafOf(columns.Items(c)->Index());
    height[size_t(c)] = current[size_t(c)]->Height;
  }
  std::vector<std::vector<THeadTreeNode*>> matrix;
  constexpr int kMaxLevels = 256;  // a tree is never this deep; guards a ring of parents
  for (int round = 0; round < kMaxLevels; ++round) {
    const int m = *std::min_element(height.begin(), height.end());
    std::vector<THeadTreeNode*> row = current;
    bool moved = false;
    for (int c = 0; c < n; ++c) {
      THeadTreeNode* node = current[size_t(c)];
      if (height[size_t(c)] == m && node->Parent) {
        current[size_t(c)] = node->Parent;
        height[size_t(c)] += node->Parent->Height;
        moved = true;
      }
    }
    if (round > 0 && !moved) break;
    matrix.push_back(std::move(row));
    if (!moved) break;
  }
  struct Hidden {
    bool left = false, top = false, bottom = false, right = false;
  };
  const int levels = int(matrix.size());
  std::vector<std::vector<Hidden>> hidden(static_cast<size_t>(levels), std::vector<Hidden>(static_cast<size_t>(n)));
  const std::vector<int>& edges = RightEdges(columns);
  for (int r = levels - 1; r >= 0; --r) {
    std::vector<CellFrame> frames;
    std::vector<THeadTreeNode*> nodes(size_t(n), nullptr);
    for (int c = 0; c < n; ++c) {
      THeadTreeNode* node = matrix[size_t(r)][size_t(c)];
      int rowSpan = 1, colSpan = 1;
      if (node) {
        for (int k = r - 1; k >= 0 && matrix[size_t(k)][size_t(c)] == node; --k) {
          ++rowSpan;
          matrix[size_t(k)][size_t(c)] = nullptr;
        }
        for (int x = c + 1; x < n && matrix[size_t(r)][size_t(x)] == node; ++x) {
          ++colSpan;
          matrix[size_t(r)][size_t(x)] = nullptr;
        }
        for (int k = r - 1; k > r - rowSpan; --k)
          for (int x = c + 1; x < c + colSpan; ++x) matrix[size_t(k)][size_t(x)] = nullptr;
      }
      for (int x = c; x < c + colSpan; ++x) {
        for (int y = r; y > r - rowSpan; --y) {
          Hidden& h = hidden[size_t(y)][size_t(x)];
          h.left = h.left || x != c;
          h.right = h.right || x != c + colSpan - 1;
          h.top = h.top || y != r;
          h.bottom = h.bottom || y != r - rowSpan + 1;
        }
      }
      const Hidden& own = hidden[size_t(r)][size_t(c)];
      const TColor shading = r > 0 ? Grid->FixedColor() : columns.Items(c)->Title().Color();
      frames.push_back(CellFrame{!own.left, !own.top, !own.bottom, !own.right, shading, edges[size_t(c)]});
      nodes[size_t(c)] = node;
    }
    WriteRowFrame(frames);
    for (int c = 0; c < n; ++c) {
      TColumnTitleEh& title = columns.Items(c)->Title();
      TFont& font = r > 0 ? Grid->TitleFont() : title.Font();
      const TColor background = r > 0 ? Grid->FixedColor() : title.Color();
      if (THeadTreeNode* node = nodes[size_t(c)]) {
        WriteBytes("\\pard\\intbl{\\qc\\sb" + spacing + "\\sa" + spacing);
        WriteBytes(RunStartFor(font, background));
        WriteBytes(RtfEscapedText(node->Text));
      } else {
        WriteBytes("\\pard\\intbl{\\qc", 15);
        WriteBytes(RunStartFor(font, background));
      }
      WriteBytes("\\cell}\r\n", 8);
    }
    WriteBytes("\\pard\\intbl\\row}\r\n", 18);
  }
}

QByteArray TDBGridEhExportAsRTF::Header() {
  QByteArray head("{\\rtf0\\ansi\\ansicpg936\r\n{\\colortbl");
  for (TColor rgb : ColourTable)
    head.append("\\red" + Number(rgb & 0xFF) + "\\green" + Number((rgb >> 8) & 0xFF) + "\\blue" +
                Number((rgb >> 16) & 0xFF) + ";");
  head.append("}\r\n{\\fonttbl");
  for (int i = 0; i < FontTable.size(); ++i)
    head.append("\\f" + Number(i) + "\\fnil\\fcharset134 " + RtfEscapedText(FontTable[i]) + ";");
  head.append("}\r\n");
  return head;
}

void TDBGridEhExportAsRTF::OutputFull() {
  if (HoldOutput) {
    HoldOutput = false;
    flushAt_ = kFlushSize;
    headAt_ = Stream->Position();
    head_ = Header();
    Stream->WriteBuffer(head_.constData(), head_.size());
  }
  FlushOutput();
}

void TDBGridEhExportAsRTF::MoveBody(TStream& stream, qsizetype headSize, qsizetype newHeadSize) {
  const qint64 from = headAt_ + headSize;
  const qint64 end = stream.Position();
  const qint64 shift = newHeadSize - headSize;
  if (shift < 0) throw EStreamError("RTF tables cannot shrink");
  // A file written through a write-only handle is read back by its name.
  std::unique_ptr<TFileStream> readBack;
  TStream* reader = &stream;
  if (auto* file = dynamic_cast<TFileStream*>(&stream)) {
    readBack = std::make_unique<TFileStream>(file->FileName(), fmOpenRead);
    reader = readBack.get();
  }
  // From the end backwards, so no piece is overwritten before it is moved.
  std::vector<char> piece(size_t(std::min<qint64>(end - from, kFlushSize)));
  for (qint64 stop = end; stop > from;) {
    const qint64 size = std::min<qint64>(stop - from, qint64(piece.size()));
    const qint64 start = stop - size;
    reader->SetPosition(start);
    reader->ReadBuffer(piece.data(), size);
    stream.SetPosition(start + shift);
    stream.WriteBuffer(piece.data(), size);
    stop = start;
  }
  stream.SetPosition(end + shift);
}

void TDBGridEhExportAsRTF::SaveToStream(TStream& stream, bool whole) {
  Stream = &stream;
  if (!whole && Grid->Selection().Kind() == gstNon) return;
  ColourTable.clear();
  FontTable.clear();
  colourCache_.clear();
  runStarts_.clear();
  lastFrames_.clear();
  lastFrameBytes_.clear();
  for (QByteArray& start : cellStarts_) start.clear();
  spacing_ = Grid->Flat() ? "12" : "24";
  edgesOf_ = nullptr;
  head_.clear();
  ColourIndex(clBlack);
  ColourIndex(clWhite);
  ColourIndex(clBtnFace);
  // The body stays in memory until the tables before it are known. A body
  // too long for that goes out as it comes when the stream can be read back
  // to make room for a longer header; other streams get it at the end.
  const bool rewritable = dynamic_cast<TMemoryStream*>(&stream) || dynamic_cast<TFileStream*>(&stream);
  endo::ScopedValue hold(HoldOutput, true);
  endo::ScopedValue flushAt(flushAt_, rewritable ? kFlushSize : std::numeric_limits<qsizetype>::max());
  TDBGridEhExport::SaveToStream(stream, whole);
  Stream = &stream;
  if (!HoldOutput) {  // the body is in the stream already
    const QByteArray head = Header();
    if (head != head_) {
      MoveBody(stream, head_.size(), head.size());
      const qint64 end = stream.Position();
      stream.SetPosition(headAt_);
      stream.WriteBuffer(head.constData(), head.size());
      stream.SetPosition(end);
    }
    return;
  }
  if (OutputSize() == 0) return;  // no data set to export
  const QByteArray head = Header();
  stream.WriteBuffer(head.constData(), head.size());
  const qsizetype size = OutputSize();
  ClearOutput();
  stream.WriteBuffer(Output(), size);
  ReleaseOutput();
}
