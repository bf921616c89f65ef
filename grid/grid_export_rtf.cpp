// The RTF table exporter. The body is written first into memory, because
// the colour and font tables that precede it are known only afterwards.
// Other readers decode the text: the document says code page 936, every font
// carries the GB2312 character set, a GBK character is written as its two
// bytes in \'hh form (so a trail byte 0x5C, 0x7B or 0x7D is never a control
// character) and other characters as \uN? (UTF-16 units).
#include <QStringEncoder>
#include <cmath>

#include "grid/db_grid.h"
#include "grid/grid_export.h"
#include "grid/head_tree.h"
#include "platform/core/codepage_qt.h"

namespace {
const char kHex[] = "0123456789abcdef";

void AppendHexByte(QByteArray& out, unsigned char b) {
  out.append("\\'");
  out.append(kHex[b >> 4]);
  out.append(kHex[b & 15]);
}

void AppendUnicodeUnits(QByteArray& out, char32_t cp) {
  char16_t units[2];
  int count = 1;
  if (cp >= 0x10000) {
    units[0] = char16_t(0xD800 + ((cp - 0x10000) >> 10));
    units[1] = char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
    count = 2;
  } else {
    units[0] = char16_t(cp);
  }
  // \uN takes a signed 16-bit number; "?" is what readers without Unicode show.
  for (int i = 0; i < count; ++i) out.append("\\u" + QByteArray::number(qint16(units[i])) + "?");
}

QByteArray Number(int v) { return QByteArray::number(v); }
}  // namespace

QByteArray RtfEscapedText(const QString& text) {
  QByteArray out;
  out.reserve(text.size() + 8);
  // The whole text is converted once, and g then steps through the bytes by what each character
  // took. A wrong step would shift the bytes of the characters after it.
  const QByteArray gb = endo::codepage::ToGb(text);
  qsizetype g = 0;  // position in gb, kept in step with the characters
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    if (c < 0x80) {
      ++g;
      switch (c) {
        case u'\\':
          out.append("\\\\");
          break;
        case u'{':
          out.append("\\{");
          break;
        case u'}':
          out.append("\\}");
          break;
        case u'\r':
          if (i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) break;  // CR LF is one break
          out.append("\\line ");
          break;
        case u'\n':
          out.append("\\line ");
          break;
        case u'\t':
          out.append("\\tab ");
          break;
        default:
          if (c >= 0x20) out.append(char(c));  // other control characters have no place in a cell
          break;
      }
      continue;
    }
    char32_t cp = c;
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      cp = QChar::surrogateToUcs4(c, text[i + 1].unicode());
      ++i;
    }
    // GB18030 gives one byte (an unencodable character as "?"), two bytes
    // (GBK) or four bytes (second byte a digit).
    const auto b = [&](qsizetype k) { return k < gb.size() ? static_cast<unsigned char>(gb[k]) : 0; };
    if (b(g) >= 0x81 && b(g + 1) >= 0x40) {
      AppendHexByte(out, b(g));
      AppendHexByte(out, b(g + 1));
      g += 2;
    } else {
      AppendUnicodeUnits(out, cp);
      g += b(g) >= 0x81 ? 4 : 1;
    }
  }
  return out;
}

// Returns the position of a colour in the table, adding it when new. The cache is keyed by the
// colour as given and the table by its RGB value, so a system colour and a plain one with the same
// RGB share an entry. During an export entries are only appended, so numbers already written into
// the body stay valid.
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

QByteArray TDBGridEhExportAsRTF::CellSpacing() const {
  static const QByteArray kFlat("12"), kRaised("24");
  return Grid->Flat() ? kFlat : kRaised;
}

// Gives the right edge of each cell in twips, 1440 to the inch, counted from the left of the row,
// as \cellx wants it. At 96 dpi columns of 96 and 100 pixels end at 1440 and 2940. Title, record
// and footer rows take their edges from here, so their columns line up.
std::vector<int> TDBGridEhExportAsRTF::RightEdges(TColumnsEhList& columns) const {
  const int dpi = std::max(1, Grid->logicalDpiX());
  std::vector<int> edges;
  int edge = 0;
  for (TColumnEh* column : columns.List()) {
    edge += int(std::trunc(double(column->Width()) / dpi * 1440.0));
    edges.push_back(edge);
  }
  return edges;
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
  // This brace stays open: the caller writes the cells and then closes it with \row}.
  s.append("{\\trrh0\r\n");
  WriteBytes(s);
  lastFrames_ = cells;
  lastFrameBytes_ = s;
}

// Writes the formatting and then the escaped text. The formatting bytes are kept for each
// combination of size, style, name and colours. They hold table numbers, so they are valid for one
// export only.
void TDBGridEhExportAsRTF::WriteTextRun(TFont& font, const QString& text, TColor background) {
  const int size = font.Size();
  const TFontStyles style = font.Style();
  const QString name = font.Name();
  const TColor color = font.Color();
  const RunStart* start = nullptr;
  for (const RunStart& r : runStarts_)
    if (r.size == size && r.style == style && r.color == color && r.background == background && r.name == name) {
      start = &r;
      break;
    }
  if (!start) {
    // RTF counts font sizes in half points, so size 10 is written as \fs20.
    QByteArray s("\\fs" + Number(std::abs(size) * 2));
    if (style & fsBold) s.append("\\b");
    if (style & fsItalic) s.append("\\i");
    if (style & fsStrikeOut) s.append("\\strike");
    if (style & fsUnderline) s.append("\\ul");
    // The space at the end closes the control word, and readers drop it; without it, text starting
    // with a digit would run into the colour number.
    s.append("\\f" + Number(FontIndex(name)) + "\\cf" + Number(ColourIndex(color)) + "\\cb" +
             Number(ColourIndex(background)) + " ");
    runStarts_.push_back(RunStart{size, style, name, color, background, s});
    start = &runStarts_.back();
  }
  WriteBytes(start->bytes);
  WriteBytes(RtfEscapedText(text));
}

void TDBGridEhExportAsRTF::WriteCellContent(TAlignment alignment, const QByteArray& spacing, TFont& font,
                                            const QString& text, TColor background) {
  static const char* const kAlign[] = {"\\ql", "\\qr", "\\qc"};
  // The alignment indexes kAlign, whose order must follow the enum; a value outside the range is
  // written left-aligned.
  const int a = alignment >= taLeftJustify && alignment <= taCenter ? int(alignment) : 0;
  QByteArray& start = cellStarts_[a];
  if (start.isEmpty() || cellStartSpacing_[a] != spacing) {
    start = QByteArray("\\pard\\intbl{") + kAlign[a] + "\\sb" + spacing + "\\sa" + spacing;
    cellStartSpacing_[a] = spacing;
  }
  WriteBytes(start);
  WriteTextRun(font, text, background);
  WriteBytes("\\cell}\r\n", 8);
}

// RTF wants the cell definitions before the contents, so the colours are found in a first pass
// over the columns; the base class then goes through the row for the cells.
void TDBGridEhExportAsRTF::EmitRecordRow(TColumnsEhList& columns) {
  const std::vector<int> edges = RightEdges(columns);
  std::vector<CellFrame> frames;
  TFont font;
  for (int j = 0; j < columns.Count(); ++j) {
    TColumnEh* column = columns.Items(j);
    TColor background = column->Color();
    if (Grid->OnGetCellParams) {
      // The handler gets a copy of the column's font, so its changes to the font do not reach the
      // column; this pass uses only the background.
      font.Assign(column->Font());
      Grid->OnGetCellParams(Grid, column, &font, background, 0);
    }
    frames.push_back(CellFrame{true, true, true, true, background, edges[size_t(j)]});
  }
  WriteRowFrame(frames);
  TDBGridEhExport::EmitRecordRow(columns);
  WriteBytes("\\pard\\intbl\\row}\r\n", 18);
}

void TDBGridEhExportAsRTF::EmitDataCell(TColumnEh*, TColCellParamsEh& params) {
  WriteCellContent(params.Alignment, CellSpacing(), *params.Font, params.Text, params.Background);
}

void TDBGridEhExportAsRTF::EmitFooterRow(TColumnsEhList& columns, int footerRow) {
  const std::vector<int> edges = RightEdges(columns);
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
  WriteCellContent(alignment, CellSpacing(), *font, text, background);
}

// Closes the group that SaveToStream opens with {\rtf0 in the head, which is made after this brace
// but stands before it in the output.
void TDBGridEhExportAsRTF::EmitSuffix() { WriteBytes("}", 1); }

void TDBGridEhExportAsRTF::EmitTitleRow(TColumnsEhList& columns) {
  if (Grid->UseMultiTitle()) {
    // WriteMultiTitle reads each column's leaf without a check and needs at least one column;
    // otherwise the plain one-row title below is written.
    bool leaves = columns.Count() > 0;
    for (TColumnEh* column : columns.List()) leaves = leaves && Grid->LeafOf(column->Index()) != nullptr;
    if (leaves) {
      WriteMultiTitle(columns);
      return;
    }
  }
  const std::vector<int> edges = RightEdges(columns);
  std::vector<CellFrame> frames;
  for (int j = 0; j < columns.Count(); ++j)
    frames.push_back(CellFrame{true, true, true, true, columns.Items(j)->Title().Color(), edges[size_t(j)]});
  WriteRowFrame(frames);
  for (TColumnEh* column : columns.List()) {
    TColumnTitleEh& title = column->Title();
    WriteCellContent(title.Alignment(), CellSpacing(), title.Font(), title.Caption(), title.Color());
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
  // Half the title margin in twips, less 20, without its sign: at 96 dpi a margin of 10 gives 75 -
  // 20 = 55, and a margin of 0 gives 20.
  const QByteArray spacing = Number(std::abs(int(std::trunc(Grid->VTitleMargin() / 2.0 / dpi * 1440.0 - 20.0))));
  std::vector<THeadTreeNode*> current(size_t(n), nullptr);
  std::vector<int> height(size_t(n), 0);
  for (int c = 0; c < n; ++c) {
    current[size_t(c)] = Grid->LeafOf(columns.Items(c)->Index());
    height[size_t(c)] = current[size_t(c)]->Height;
  }
  std::vector<std::vector<THeadTreeNode*>> matrix;
  constexpr int kMaxLevels = 256;  // a tree is never this deep; guards a ring of parents
  // In each round the columns with the lowest height climb to their parent while the others repeat
  // their node. Take A of height 40 beside B and C of 20 under P of 20, with A and P under one
  // root: the rows are A B C and A P P. In the third round nothing climbs, so the root's row is
  // left out; such a row is kept only when it is the first.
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
  const std::vector<int> edges = RightEdges(columns);
  for (int r = levels - 1; r >= 0; --r) {
    std::vector<CellFrame> frames;
    std::vector<THeadTreeNode*> nodes(size_t(n), nullptr);
    for (int c = 0; c < n; ++c) {
      THeadTreeNode* node = matrix[size_t(r)][size_t(c)];
      int rowSpan = 1, colSpan = 1;
      // The first cell to meet a node takes its whole area and sets the rest of it to nullptr,
      // which marks those cells as covered. In the example A spans two rows and P two columns.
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
      // A border between two cells of one area is hidden on both sides: for P over columns 1 and
      // 2, cell 1 loses its right border and cell 2 its left. Flags are only added, so a covered
      // cell, reached later as an area of one cell, keeps those it was given.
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
        WriteTextRun(font, node->Text, background);
      } else {
        // A covered cell is still written, empty, since the row needs one \cell for each \cellx in
        // its frame.
        WriteBytes("\\pard\\intbl{\\qc", 15);
        WriteTextRun(font, QString(), background);
      }
      WriteBytes("\\cell}\r\n", 8);
    }
    WriteBytes("\\pard\\intbl\\row}\r\n", 18);
  }
}

void TDBGridEhExportAsRTF::SaveToStream(TStream& stream, bool whole) {
  Stream = &stream;
  if (!whole && Grid->Selection().Kind() == gstNon) return;
  // The cached bytes contain colour and font numbers, so they are dropped together with the
  // tables. The cell starts hold no such numbers and may stay.
  ColourTable.clear();
  FontTable.clear();
  colourCache_.clear();
  runStarts_.clear();
  lastFrames_.clear();
  lastFrameBytes_.clear();
  // Black must come first: the borders in WriteRowFrame name colour 0.
  ColourIndex(clBlack);
  ColourIndex(clWhite);
  ColourIndex(clBtnFace);
  TMemoryStream body;
  TDBGridEhExport::SaveToStream(body, whole);
  // Stream must not be left on body, which ends with this call.
  Stream = &stream;
  if (body.Size() == 0) return;  // no data set to export
  QByteArray head("{\\rtf0\\ansi\\ansicpg936\r\n{\\colortbl");
  // A TColor has red in its low byte: 0x0000FF becomes \red255\green0\blue0. The order of the
  // entries gives them their numbers, from 0.
  for (TColor rgb : ColourTable)
    head.append("\\red" + Number(rgb & 0xFF) + "\\green" + Number((rgb >> 8) & 0xFF) + "\\blue" +
                Number((rgb >> 16) & 0xFF) + ";");
  head.append("}\r\n{\\fonttbl");
  for (int i = 0; i < FontTable.size(); ++i)
    head.append("\\f" + Number(i) + "\\fnil\\fcharset134 " + RtfEscapedText(FontTable[i]) + ";");
  head.append("}\r\n");
  stream.WriteBuffer(head.constData(), head.size());
  stream.WriteBuffer(body.Memory(), body.Size());
}
