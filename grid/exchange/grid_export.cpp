// The base exporter's walk, footer totals, tab-separated text, CSV and
// "VCLDBIF". The RTF table is in grid_export_rtf.cpp.
#include "grid/exchange/grid_export.h"

#include <fcntl.h>

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>

#include "grid/core/db_grid.h"
#include "grid/exchange/grid_transfer.h"
#include "platform/base/atomic_file.h"
#include "platform/base/scoped_value.h"
#include "platform/core/codepage_qt.h"
#include "platform/core/failure_words.h"
#include "platform/db/display_format.h"

// Read when a CSV exporter is constructed; a later change affects exporters made after it, not one
// already at work.
QChar CsvSeparatorChar = QLatin1Char(';');

namespace {

// The footer's own field name goes before the column's, so a footer can total a different field
// from the one shown above it.
TField* FooterField(TDataSet* ds, TColumnEh* column, TColumnFooterEh& footer) {
  if (!ds) return nullptr;
  return ds->FindField(footer.FieldName().isEmpty() ? column->FieldName() : footer.FieldName());
}

// Writes the lowest byte first whatever the machine's byte order: 258 becomes 02 01 00 00. The
// unsigned copy makes the shifts work on the bit pattern, so -1 becomes four FF bytes.
void WriteInt32(QByteArray& out, qint32 v) {
  const quint32 u = quint32(v);
  const char b[4] = {char(u & 0xFF), char((u >> 8) & 0xFF), char((u >> 16) & 0xFF), char((u >> 24) & 0xFF)};
  out.append(b, 4);
}

bool NeedsQuotes(const QString& text) {
  // A leading quote would be read as the start of a quoted cell. One further in is harmless, so 5"
  // stays as it is.
  if (text.startsWith(QLatin1Char('"'))) return true;
  for (QChar c : text)
    if (c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n')) return true;
  return false;
}

// Doubles the quotes inside the text so that a reader can tell them from the closing one: a"b
// becomes "a""b".
QString Quoted(const QString& text) {
  QString s;
  s.reserve(text.size() + 2);
  s.append(QLatin1Char('"'));
  for (QChar c : text) {
    if (c == QLatin1Char('"')) s.append(QLatin1Char('"'));
    s.append(c);
  }
  s.append(QLatin1Char('"'));
  return s;
}

}  // namespace

// --- dates of the interchange format -------------------------------------------------

double DateTimeToDayCount(const QDateTime& value) {
  // Day 0 is 30 December 1899, so 2 January 1900 at 18:00 gives 3.75.
  static const QDate kBase(1899, 12, 30);
  const qint64 days = kBase.daysTo(value.date());
  const double fraction = value.time().msecsSinceStartOfDay() / 86400000.0;
  // Before the base day the fraction counts away from zero (-1.25 is 29
  // December 1899, 6:00).
  return days >= 0 ? double(days) + fraction : double(days) - fraction;
}

// The reverse of DateTimeToDayCount. The day is cut towards zero and the fraction taken without
// its sign, so -1.25 splits into day -1 and 21600000 ms, which is 6:00 on 29 December 1899.
QDateTime DayCountToDateTime(double days) {
  constexpr double kLimit = 3.0e6;  // past year 9999 either way
  // Tested before the cast to qint64, which is undefined for NaN, infinities and values out of
  // range. Such input gives an invalid QDateTime.
  if (!std::isfinite(days) || std::fabs(days) > kLimit) return QDateTime();
  qint64 whole = qint64(std::trunc(days));
  qint64 ms = std::llround(std::fabs(days - double(whole)) * 86400000.0);
  // Rounding can fill up the day: 2.9999999999 gives 86400000 ms, which is no time of day, so it
  // becomes day 3 at midnight.
  if (ms >= 86400000) {
    ms -= 86400000;
    whole += days < 0 ? -1 : 1;
  }
  static const QDate kBase(1899, 12, 30);
  return QDateTime(kBase.addDays(whole), QTime::fromMSecsSinceStartOfDay(int(ms)));
}

// --- base ----------------------------------------------------------------------------

TDBGridEhExport::TDBGridEhExport() = default;
TDBGridEhExport::~TDBGridEhExport() = default;

// The code page of the system the format was made for, which other programs
// read: a euro sign is 0x80 there, not GB18030's A2 E3.
void TDBGridEhExport::WriteText(const QString& text) { WriteBytes(endo::codepage::ToCp936(text)); }

void TDBGridEhExport::Grow(qsizetype room) {
  const qsizetype need = size_ + room;
  // Doubling keeps the number of reallocations low over many small cells: a full block of 64 KB
  // that needs 10 bytes more grows to 128 KB.
  const qsizetype capacity = std::max({need, capacity_ * 2, qsizetype(64 * 1024)});
  // A large block grows by remapping its pages, not by copying them.
  char* grown = static_cast<char*>(std::realloc(buffer_.get(), size_t(capacity)));
  // A failed realloc leaves the old block alone, and buffer_ still owns it when this throws. After
  // success the old pointer is no longer valid, so it is released, not freed, before the new one
  // is taken over.
  if (!grown) throw std::bad_alloc();
  (void)buffer_.release();
  buffer_.reset(grown);
  capacity_ = capacity;
}

void TDBGridEhExport::ReleaseOutput() {
  // Size and capacity fall to zero with the block, so a later Grow starts from a null pointer, for
  // which realloc allocates afresh.
  buffer_.reset();
  size_ = capacity_ = 0;
}

void TDBGridEhExport::FlushOutput() {
  // Without a stream, or while HoldOutput is set, the bytes stay in the buffer for a later flush.
  if (size_ == 0 || !Stream || HoldOutput) return;
  const qsizetype pending = size_;
  size_ = 0;  // a failing stream gets no second copy of the same bytes
  Stream->WriteBuffer(buffer_.get(), pending);
  // A long file goes to the disk while the rest is made, so that saving it
  // does not wait for all of it at the end.
  unsynced_ += pending;
  if (unsynced_ >= kWriteBackSize) {
    unsynced_ = 0;
    // Starts the write-back and does not wait for it; a length of 0 means up to the end of the
    // file. This is for speed and gives no promise that the data is on the disk. Other kinds of
    // stream skip it.
    if (auto* file = dynamic_cast<TFileStream*>(Stream)) ::sync_file_range(file->Handle(), 0, 0, SYNC_FILE_RANGE_WRITE);
  }
}

void TDBGridEhExport::SaveToStream(TStream& stream, bool whole) {
  Stream = &stream;
  ClearOutput();
  unsynced_ = 0;
  const TDBGridEhSelectionType kind = whole ? gstAll : Grid->Selection().Kind();
  // With nothing selected, or no active data set below, the stream gets no bytes at all, not even
  // a prefix or suffix.
  if (kind == gstNon) return;
  TDataSet* ds = endo::grid::GridDataSet(Grid);
  if (!ds || !ds->Active()) return;
  TColumnsEhList ownColumns;
  // The columns may be ownColumns, and the totals belong to this export: both
  // are given back, also when the export fails.
  endo::ScopedValue columns(ExportColumns);
  endo::ScopedValue totals(FooterTotals);
  try {
    {
      endo::grid::GridWalkScope scope(Grid, ds, true);
      switch (kind) {
        case gstRecordBookmarks:
        case gstAll:
          ExportColumns = &Grid->VisibleColumns();
          break;
        case gstRectangle: {
          TDBGridEhSelectionRect& r = Grid->Selection().Rect();
          // The rectangle's columns are indexes into all the grid's columns, so the hidden ones
          // are left out here. From here on j counts exported columns, not grid columns.
          for (int i = r.LeftColumn(); i <= r.RightColumn() && i < Grid->Columns().Count(); ++i)
            if (Grid->Columns().Items(i)->Visible()) ownColumns.Add(Grid->Columns().Items(i));
          ExportColumns = &ownColumns;
          break;
        }
        default:
          ExportColumns = &Grid->Selection().Columns();
          break;
      }
      // One total for each exported column in each footer row, stored row after row at j + r * n:
      // with 3 columns, column 1 of footer row 1 is entry 4. The columns must be chosen before
      // this.
      FooterTotals.assign(size_t(ExportColumns->Count()) * size_t(std::max(0, Grid->FooterRowCount())), TWideTotal());
      EmitPrefix();
      if (Grid->Options() & dgTitles) EmitTitleRow(*ExportColumns);
      // Fills FooterTotals as the records pass, so the footer rows have to come after it.
      WalkRecords(*ExportColumns, kind);
      for (int r = 0; r < Grid->FooterRowCount(); ++r) EmitFooterRow(*ExportColumns, r);
      scope.Finish();
    }
    EmitSuffix();
    FlushOutput();
  } catch (...) {
    // What was written so far stays in the stream.
    FlushOutput();
    // If the stream itself failed, FlushOutput had already set the pending size to 0. The flush
    // above then writes nothing, and the first error is the one passed on.
    throw;
  }
}

// Visits the records of the selection and, for each, emits its row and then adds it to the totals.
// Records, rectangle and the rest differ only in how they move through the data set; whole columns
// and the whole grid both run from first to last.
void TDBGridEhExport::WalkRecords(TColumnsEhList& columns, int kind) {
  TDataSet* ds = endo::grid::GridDataSet(Grid);
  auto emitRow = [&] {
    EmitRecordRow(columns);
    AccumulateFooters();
  };
  switch (kind) {
    case gstRecordBookmarks: {
      TBookmarkListEh& rows = Grid->SelectedRows();
      for (int i = 0; i < rows.Count(); ++i) {
        if (!ds->BookmarkValid(rows.Items(i))) continue;  // its record is gone
        ds->GotoBookmark(rows.Items(i));
        emitRow();
      }
      break;
    }
    case gstRectangle: {
      TDBGridEhSelectionRect& r = Grid->Selection().Rect();
      const TBookmark bottom = r.GetBottomRow();
      ds->GotoBookmark(r.TopBookmark());
      while (!ds->Eof()) {
        emitRow();
        // Compared after the row is emitted, so the bottom record is included and a rectangle of
        // one record gives one row.
        if (ds->CompareBookmarks(ds->GetBookmark(), bottom) == 0) break;
        ds->Next();
      }
      break;
    }
    default:
      ds->First();
      while (!ds->Eof()) {
        emitRow();
        ds->Next();
      }
      break;
  }
}

void TDBGridEhExport::EmitRecordRow(TColumnsEhList& columns) {
  TFont font;
  for (TColumnEh* column : columns.List()) {
    // The column's font serves as it is unless an event may change the copy.
    const bool events = Grid->OnGetCellParams || column->OnGetCellParams;
    // Copied again for each column, so that what a handler did to the font of one cell does not
    // carry over to the next.
    if (events) font.Assign(column->Font());
    CellParams.Row = -1;
    CellParams.Col = -1;
    CellParams.State = 0;
    CellParams.Font = events ? &font : &column->Font();
    CellParams.Background = column->Color();
    CellParams.Alignment = column->Alignment();
    CellParams.ImageIndex = column->KeyImageIndex();
    CellParams.Text = column->CellDisplayText();
    CellParams.CheckboxState = column->CheckboxState();
    // The grid's handler comes before the column's own step, which therefore starts from the font
    // and background the handler left. CellParams.Font points to this same copy whenever the
    // handler is set.
    if (Grid->OnGetCellParams) Grid->OnGetCellParams(Grid, column, &font, CellParams.Background, 0);
    column->GetColCellParams(false, &CellParams);
    EmitDataCell(column, CellParams);
  }
}

void TDBGridEhExport::FooterCellValues(TColumnEh* column, int footerRow, int j, TFont& font, TColor& background,
                                       TAlignment& alignment, QString& text) {
  TColumnFooterEh& footer = column->FooterForRow(footerRow);
  font.Assign(footer.Font());
  background = footer.Color();
  alignment = footer.Alignment();
  // Sums and counts come from the totals of this walk and so cover the exported records only;
  // other footers take the text the grid shows.
  if (footer.ValueType() == fvtSum || footer.ValueType() == fvtCount)
    text = FooterTotalText(footerRow, j);
  else
    text = Grid->FooterValueText(footerRow, column);
  // Runs last, so the handler sees the finished text and can replace it, the totals included.
  if (Grid->OnGetFooterParams)
    Grid->OnGetFooterParams(Grid, column->Index(), footerRow, column, &font, background, alignment, 0, text);
}

void TDBGridEhExport::EmitFooterRow(TColumnsEhList& columns, int footerRow) {
  TFont font;
  for (int j = 0; j < columns.Count(); ++j) {
    TColumnEh* column = columns.Items(j);
    TColor background = clWindow;
    TAlignment alignment = taLeftJustify;
    QString text;
    // j is the position among the exported columns, which finds the total; the column's own index
    // in the grid can differ.
    FooterCellValues(column, footerRow, j, font, background, alignment, text);
    EmitFooterCell(j, footerRow, column, &font, background, alignment, text);
  }
}

// Adds the current record to each sum and count. Totals are whole numbers of ten-thousandths, so
// 12.5 is added as 125000 and decimal fractions do not drift over many records.
void TDBGridEhExport::AccumulateFooters() {
  const int rows = Grid->FooterRowCount();
  if (rows <= 0) return;
  TDataSet* ds = endo::grid::GridDataSet(Grid);
  const int n = ExportColumns->Count();
  for (int r = 0; r < rows; ++r) {
    for (int j = 0; j < n; ++j) {
      TColumnEh* column = ExportColumns->Items(j);
      TColumnFooterEh& footer = column->FooterForRow(r);
      if (footer.ValueType() != fvtSum && footer.ValueType() != fvtCount) continue;
      TField* field = FooterField(ds, column, footer);
      if (!field) continue;
      TWideTotal& total = FooterTotals[size_t(j + r * n)];
      if (footer.ValueType() == fvtCount) {
        // One record in the same scale. A count takes in records whose field is null; a sum passes
        // over them.
        total.AddWhole(TWideTotal(10000));
      } else if (!field->IsNull()) {
        if (field->DataType() == ftCurrency)
          total.AddWhole(TWideTotal(field->AsCurrency().value));  // exact already
        else
          total.AddRounded(static_cast<long double>(field->AsFloat()) * 10000.0L);
      }
    }
  }
}

// Turns a total back into text: three counted records are stored as 30000 and shown as 3. A total
// that does not fit gives the overflow text, so a wrong number is not shown.
QString TDBGridEhExport::FooterTotalText(int footerRow, int j) {
  const int n = ExportColumns->Count();
  TColumnEh* column = ExportColumns->Items(j);
  TColumnFooterEh& footer = column->FooterForRow(footerRow);
  const TWideTotal& wide = FooterTotals[size_t(j + footerRow * n)];
  const qint64 total = wide.Amount();
  if (footer.ValueType() == fvtCount) {
    if (!wide.Fits()) return QString::fromUtf8(kFooterOverflowText);
    return QString::number(double(total) / 10000.0, 'g', 15);
  }
  TField* field = FooterField(endo::grid::GridDataSet(Grid), column, footer);
  if (!field) return QString();
  if (!wide.Fits()) return QString::fromUtf8(kFooterOverflowText);
  const TCurrency amount = TCurrency::FromRaw(total);
  auto* numeric = dynamic_cast<TNumericField*>(field);
  // A display format set on the field goes before the default forms in the cases below, so that
  // the total looks like the values it adds up.
  const QString format = numeric ? numeric->DisplayFormat() : QString();
  auto* floating = dynamic_cast<TFloatField*>(field);
  const bool currency = floating && floating->Currency();
  switch (field->DataType()) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
      if (!format.isEmpty()) return endo::db::FormatFloat(format, amount.ToDouble());
      return QString::number(amount.Rounded());
    case ftFloat:
    case ftCurrency:
      if (!format.isEmpty()) return endo::db::FormatFloat(format, amount.ToDouble());
      if (currency) return amount.Format(2);
      return QString::number(amount.ToDouble(), 'g', floating ? floating->Precision() : 15);
    case ftBCD:
      if (!format.isEmpty()) return endo::db::FormatFloat(format, amount.ToDouble());
      return currency ? amount.Format(2) : amount.ToString();
    // A sum over a field that is not one of these number types has no text.
    default:
      return QString();
  }
}

void TDBGridEhExport::SaveToFile(const QString& fileName, bool whole) {
  try {
    endo::AtomicFile file(QFile::encodeName(fileName).toStdString());
    SaveToStream(file.Stream(), whole);
    // Reached only when the whole export has succeeded. On an error the file object is destroyed
    // before the handler below runs.
    file.Commit();
  } catch (...) {
    // The file the user chose, never the temporary one written first.
    endo::RethrowInUserWords(QStringLiteral("导出表格"), QStringLiteral("文件 ") + QFileInfo(fileName).fileName());
  }
}

void SaveGridToStream(TDBGridEhExportClass exporterClass, TCustomDBGridEh* grid, TStream& stream, bool whole) {
  std::unique_ptr<TDBGridEhExport> exporter = exporterClass();
  // Has to be set first, as SaveToStream reads the selection, columns and options from it.
  exporter->Grid = grid;
  exporter->SaveToStream(stream, whole);
}

// --- tab-separated text ------------------------------------------------------------------

void TDBGridEhExportAsText::SaveToStream(TStream& stream, bool whole) {
  // Reset on each save, so that one exporter can be used again without a line break in front of
  // its second output.
  AtFirstRow = true;
  TDBGridEhExport::SaveToStream(stream, whole);
}

// The line break goes before every row but the first, so the text does not end in one. Two rows a
// and b give a, CR LF, b.
void TDBGridEhExportAsText::BeginRow() {
  if (AtFirstRow)
    AtFirstRow = false;
  else
    WriteBytes("\r\n", 2);
}

void TDBGridEhExportAsText::BeginCell() {
  // The methods that emit a row set this flag after BeginRow; left unset, a row would start with a
  // TAB and its cells would shift by one.
  if (AtFirstCell)
    AtFirstCell = false;
  else
    WriteBytes("\t", 1);
}

// A cell holding a TAB, CR or LF, or starting with a quote, is quoted as
// spreadsheets do, so that it stays one cell; other cells keep their text.
void TDBGridEhExportAsText::WriteCellText(const QString& text) { WriteText(NeedsQuotes(text) ? Quoted(text) : text); }

void TDBGridEhExportAsText::EmitTitleRow(TColumnsEhList& columns) {
  BeginRow();
  AtFirstCell = true;
  for (TColumnEh* column : columns.List()) {
    BeginCell();
    WriteCellText(column->Title().Caption());
  }
}

void TDBGridEhExportAsText::EmitRecordRow(TColumnsEhList& columns) {
  BeginRow();
  AtFirstCell = true;
  // The base class works out each cell's values and hands them to EmitDataCell, which adds the
  // separator and text.
  TDBGridEhExport::EmitRecordRow(columns);
}

void TDBGridEhExportAsText::EmitFooterRow(TColumnsEhList& columns, int footerRow) {
  BeginRow();
  AtFirstCell = true;
  TDBGridEhExport::EmitFooterRow(columns, footerRow);
}

void TDBGridEhExportAsText::EmitDataCell(TColumnEh*, TColCellParamsEh& params) {
  BeginCell();
  WriteCellText(params.Text);
}

void TDBGridEhExportAsText::EmitFooterCell(int, int, TColumnEh*, TFont*, TColor, TAlignment, const QString& text) {
  BeginCell();
  WriteCellText(text);
}

// --- CSV ---------------------------------------------------------------------------------

TDBGridEhExportAsCSV::TDBGridEhExportAsCSV() : FieldSeparator(CsvSeparatorChar) {}

void TDBGridEhExportAsCSV::BeginCell() {
  if (AtFirstCell)
    AtFirstCell = false;
  else
    WriteText(QString(FieldSeparator));
}

// Quotes every cell, so a separator inside the text cannot split it: a;b is written as "a;b".
void TDBGridEhExportAsCSV::WriteCellText(const QString& text) { WriteText(Quoted(text)); }

void TDBGridEhExportAsCSV::EmitTitleRow(TColumnsEhList& columns) {
  BeginRow();
  AtFirstCell = true;
  for (TColumnEh* column : columns.List()) {
    BeginCell();
    WriteCellText(column->Title().Caption());
  }
}

// --- VCLDBIF -----------------------------------------------------------------------------

namespace {
using namespace endo::grid;

// Writes the tag, the length as four bytes and then the content: AB gives the tag, 02 00 00 00, 41
// 42. The length counts bytes, not characters.
void WriteTagged(QByteArray& out, char tag, const QByteArray& bytes) {
  out.append(tag);
  WriteInt32(out, qint32(bytes.size()));
  out.append(bytes);
}
}  // namespace

void TDBGridEhExportAsVCLDBIF::EmitPrefix() {
  // Seven letters and a byte of 1. The column count and two bytes for each column follow, so three
  // columns make a header of 8 + 4 + 6 = 18 bytes.
  QByteArray header("VCLDBIF\x01", 8);
  WriteInt32(header, ExportColumns->Count());
  for (TColumnEh* column : ExportColumns->List()) {
    header.append(column->Visible() ? '\x01' : '\x00');
    header.append('\0');  // no name
  }
  WriteBytes(header);
}

void TDBGridEhExportAsVCLDBIF::EmitSuffix() {
  const char end = kTagEnd;
  WriteBytes(&end, 1);
}

// Writes one tagged value for the cell in every case, also without a field or for a type not
// listed. No row mark is written here, so a skipped cell would shift all the values after it.
void TDBGridEhExportAsVCLDBIF::EmitDataCell(TColumnEh* column, TColCellParamsEh&) {
  TField* field = column->Field();
  // A lookup column shows text from another table; what the record itself stores is the key, so
  // the key field is written instead.
  if (field && field->FieldKind() == fkLookup)
    field = field->DataSet() ? field->DataSet()->FindField(field->KeyFields()) : nullptr;
  QByteArray cell;
  if (!field) {
    cell.append(kTagUnassigned);
  } else if (field->IsNull()) {
    cell.append(kTagNull);
  } else {
    switch (field->DataType()) {
      case ftSmallint:
      case ftInteger:
      case ftWord:
      case ftAutoInc: {
        const qint64 v = field->AsLargeInt();
        if (v >= std::numeric_limits<qint32>::min() && v <= std::numeric_limits<qint32>::max()) {
          cell.append(kTagInteger);
          WriteInt32(cell, qint32(v));
        } else {
          // Written as decimal digits, so 3000000000 goes out as ten characters and is not cut to
          // 32 bits.
          WriteTagged(cell, kTagString, QByteArray::number(v));  // an Int32 cannot hold it
        }
        break;
      }
      case ftFloat:
      case ftCurrency:
      case ftBCD:
      case ftDate:
      case ftTime:
      case ftDateTime: {
        const bool date = field->DataType() == ftDate || field->DataType() == ftTime || field->DataType() == ftDateTime;
        // Dates and times become day counts, so they share the eight-byte form of the other
        // numbers.
        const double v = date ? DateTimeToDayCount(field->AsDateTime()) : field->AsFloat();
        quint64 bits = 0;
        std::memcpy(&bits, &v, 8);
        cell.append(kTagFloat);
        // The lowest byte goes first on any machine: 1.0 is six zero bytes, then F0 3F.
        for (int i = 0; i < 8; ++i) cell.append(char((bits >> (8 * i)) & 0xFF));
        break;
      }
      case ftString:
      case ftBoolean:
      case ftMemo:
      case ftFixedChar:
      // Goes out as text because a double cannot hold every 64-bit integer exactly above 2^53.
      case ftLargeint:
        WriteTagged(cell, kTagString, endo::codepage::ToCp936(field->AsString()));
        break;
      case ftWideString:
        // The bytes are encoded just as for the string types above; only the tag differs.
        WriteTagged(cell, kTagBinary, endo::codepage::ToCp936(field->AsString()));
        break;
      case ftBytes:
      case ftVarBytes:
      case ftBlob:
      case ftGraphic:
      case ftFmtMemo:
      case ftParadoxOle:
      case ftDBaseOle:
      case ftTypedBinary:
        WriteTagged(cell, kTagBinary, field->AsBytes());
        break;
      default:
        cell.append(kTagUnassigned);
        break;
    }
  }
  WriteBytes(cell);
}
