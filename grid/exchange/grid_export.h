#pragma once
// Writing a grid's selection, or the whole grid, to a stream: tab-separated
// text, CSV, an RTF table and the binary interchange format "VCLDBIF".
//
// The base exporter walks the records and columns the selection names and
// calls the virtual emit operations; each format overrides the ones it
// needs. Text, CSV and the strings of "VCLDBIF" are GB18030 bytes without a
// byte-order mark; rows end with CR LF except the last.
#include <QByteArray>
#include <QFont>
#include <QString>
#include <QStringList>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "grid/core/columns.h"
#include "grid/core/sum_list.h"
#include "platform/base/stream.h"

class TCustomDBGridEh;

class TDBGridEhExport {
 public:
  TDBGridEhExport();
  virtual ~TDBGridEhExport();
  TDBGridEhExport(const TDBGridEhExport&) = delete;
  TDBGridEhExport& operator=(const TDBGridEhExport&) = delete;

  TColCellParamsEh CellParams;
  TCustomDBGridEh* Grid = nullptr;
  TColumnsEhList* ExportColumns = nullptr;
  TStream* Stream = nullptr;
  // One total per (footer row r, exported column j) at j + r * columns, in
  // ten-thousandths; only during an export.
  std::vector<TWideTotal> FooterTotals;

  virtual void EmitPrefix() {}
  virtual void EmitSuffix() {}
  virtual void EmitTitleRow(TColumnsEhList&) {}
  virtual void EmitRecordRow(TColumnsEhList& columns);
  virtual void EmitDataCell(TColumnEh*, TColCellParamsEh&) {}
  virtual void EmitFooterRow(TColumnsEhList& columns, int footerRow);
  virtual void EmitFooterCell(int /*dataCol*/, int /*row*/, TColumnEh*, TFont*, TColor /*background*/, TAlignment,
                              const QString& /*text*/) {}
  // Writes what the selection names (the whole grid when whole); nothing at
  // all when nothing is selected. The grid's position and the data set's
  // controls are back as they were afterwards, also on failure.
  virtual void SaveToStream(TStream& stream, bool whole);
  // Writes a temporary file beside fileName and renames it over the target.
  void SaveToFile(const QString& fileName, bool whole);

 protected:
  void AccumulateFooters();
  QString FooterTotalText(int footerRow, int j);
  // The footer cell of column j in footerRow as the grid's footer event
  // leaves it.
  void FooterCellValues(TColumnEh* column, int footerRow, int j, TFont& font, TColor& background, TAlignment& alignment,
                        QString& text);
  // Output is gathered in one byte buffer and written to Stream in large
  // pieces (none while HoldOutput is set).
  void WriteBytes(const char* data, qsizetype size) {
    if (size > capacity_ - size_) Grow(size);
    std::memcpy(buffer_.get() + size_, data, size_t(size));
    size_ += size;
    if (size_ >= flushAt_) OutputFull();
  }
  void WriteBytes(const QByteArray& bytes) { WriteBytes(bytes.constData(), bytes.size()); }
  void WriteText(const QString& text);  // GB18030
  // Room for at least room more bytes at the end of the output: the caller
  // writes there and passes the end of what it wrote to Wrote.
  char* WritePosition(qsizetype room) {
    if (room > capacity_ - size_) Grow(room);
    return buffer_.get() + size_;
  }
  void Wrote(const char* end) {
    size_ = end - buffer_.get();
    if (size_ >= flushAt_) OutputFull();
  }
  // The output buffer holds flushAt_ bytes or more: written to Stream here.
  virtual void OutputFull() { FlushOutput(); }
  void FlushOutput();
  const char* Output() const { return buffer_.get(); }
  qsizetype OutputSize() const { return size_; }
  void ClearOutput() { size_ = 0; }
  void ReleaseOutput();

  bool HoldOutput = false;
  static constexpr qsizetype kFlushSize = 1 << 20;  // bytes gathered before a write to the stream
  qsizetype flushAt_ = kFlushSize;

 private:
  struct FreeBytes {
    void operator()(char* p) const { std::free(p); }
  };
  void Grow(qsizetype room);
  void WalkRecords(TColumnsEhList& columns, int kind);
  static constexpr qint64 kWriteBackSize = 16 << 20;  // bytes written before the disk is asked to take them
  std::unique_ptr<char, FreeBytes> buffer_;
  qsizetype size_ = 0, capacity_ = 0;
  qint64 unsynced_ = 0;
};

class TDBGridEhExportAsText : public TDBGridEhExport {
 public:
  bool AtFirstRow = true;
  bool AtFirstCell = true;
  void EmitTitleRow(TColumnsEhList& columns) override;
  void EmitRecordRow(TColumnsEhList& columns) override;
  void EmitDataCell(TColumnEh* column, TColCellParamsEh& params) override;
  void EmitFooterRow(TColumnsEhList& columns, int footerRow) override;
  void EmitFooterCell(int dataCol, int row, TColumnEh* column, TFont* font, TColor background, TAlignment alignment,
                      const QString& text) override;
  void SaveToStream(TStream& stream, bool whole) override;
  virtual void BeginRow();
  virtual void BeginCell();

 protected:
  virtual void WriteCellText(const QString& text);
};

// The field separator of CSV exports, process-wide.
extern QChar CsvSeparatorChar;

class TDBGridEhExportAsCSV : public TDBGridEhExportAsText {
 public:
  TDBGridEhExportAsCSV();
  QChar FieldSeparator;
  void EmitTitleRow(TColumnsEhList& columns) override;
  void BeginCell() override;

 protected:
  void WriteCellText(const QString& text) override;
};

class TDBGridEhExportAsRTF : public TDBGridEhExport {
 public:
  void EmitSuffix() override;
  void EmitTitleRow(TColumnsEhList& columns) override;
  void EmitRecordRow(TColumnsEhList& columns) override;
  void EmitDataCell(TColumnEh* column, TColCellParamsEh& params) override;
  void EmitFooterRow(TColumnsEhList& columns, int footerRow) override;
  void EmitFooterCell(int dataCol, int row, TColumnEh* column, TFont* font, TColor background, TAlignment alignment,
                      const QString& text) override;
  void SaveToStream(TStream& stream, bool whole) override;

  QStringList FontTable;
  std::vector<TColor> ColourTable;  // RGB values in order of first use

 private:
  struct CellFrame {
    bool left = true, top = true, bottom = true, right = true;
    TColor shading = 0;
    int rightEdge = 0;
    bool operator==(const CellFrame&) const = default;
  };
  // What a text run starts with, by font and background: rows repeat them.
  // A font equal to the kept copy (mostly the same shared font) gives the
  // same run start.
  struct RunStart {
    QFont font;
    TColor color = 0, background = 0;
    QByteArray bytes;
  };
  int ColourIndex(TColor color);
  int FontIndex(const QString& name);
  void WriteRowFrame(const std::vector<CellFrame>& cells);
  void WriteCellContent(TAlignment alignment, TFont& font, const QString& text, TColor background);
  const QByteArray& RunStartFor(TFont& font, TColor background);
  void WriteMultiTitle(TColumnsEhList& columns);
  QByteArray Header();
  void OutputFull() override;
  // Moves the body written after a header of headSize bytes so that it
  // follows one of newHeadSize bytes.
  void MoveBody(TStream& stream, qsizetype headSize, qsizetype newHeadSize);
  // Right edges of the cells in twips; the same columns keep the same edges
  // for the whole export.
  const std::vector<int>& RightEdges(TColumnsEhList& columns);

  std::vector<std::pair<TColor, int>> colourCache_;
  std::vector<RunStart> runStarts_;
  std::vector<CellFrame> frames_, lastFrames_;
  QByteArray lastFrameBytes_;
  QByteArray cellStarts_[3];  // by alignment
  QByteArray spacing_;        // "\sb" and "\sa" of body cells
  TColumnsEhList* edgesOf_ = nullptr;
  // A long body goes to the stream as it comes, after the tables known when
  // it first fills the buffer; the header is written again at the end when
  // later rows added colours or fonts.
  qint64 headAt_ = 0;
  QByteArray head_;
  std::vector<int> edges_;
};

namespace endo::grid {
// "VCLDBIF": the signature, a version byte and the column count (Int32)
// before the column descriptors.
constexpr qsizetype kVclDbifHeaderSize = 12;
// The byte before each value, naming its kind; kTagEnd ends the values.
enum VclDbifTag : char {
  kTagEnd = 0,
  kTagUnassigned = 1,
  kTagNull = 2,
  kTagInteger = 3,
  kTagFloat = 4,
  kTagString = 5,
  kTagBinary = 6
};
}  // namespace endo::grid

class TDBGridEhExportAsVCLDBIF : public TDBGridEhExport {
 public:
  void EmitPrefix() override;
  void EmitSuffix() override;
  void EmitDataCell(TColumnEh* column, TColCellParamsEh& params) override;
};

// RTF text of a cell: GBK characters as \'hh pairs, others as \uN?, the
// control characters escaped and line breaks as \line.
QByteArray RtfEscapedText(const QString& text);
// The same written at out, which has room for kRtfBytesPerUnit bytes per
// UTF-16 unit of text; returns the end of what was written.
constexpr qsizetype kRtfBytesPerUnit = 9;  // "\u-32768?"
char* PutRtfText(char* out, const QString& text);

// Days since 30 December 1899 plus the fraction of the day (the interchange
// format's dates), and back.
double DateTimeToDayCount(const QDateTime& value);
QDateTime DayCountToDateTime(double days);

using TDBGridEhExportClass = std::unique_ptr<TDBGridEhExport> (*)();
template <class T>
std::unique_ptr<TDBGridEhExport> MakeGridExporter() {
  return std::make_unique<T>();
}
void SaveGridToStream(TDBGridEhExportClass exporterClass, TCustomDBGridEh* grid, TStream& stream, bool whole);
