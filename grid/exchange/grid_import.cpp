// The importers: the walk over the target records, tab-separated text and
// "VCLDBIF".
#include "grid/exchange/grid_import.h"

#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <limits>

#include "grid/core/db_grid.h"
#include "grid/exchange/grid_export.h"
#include "grid/exchange/grid_transfer.h"
#include "platform/core/codepage_qt.h"
#include "platform/core/failure_words.h"
#include "platform/core/message_box.h"

const char* const kTextFormatError = "TDBGridEhImportAsText.CheckState: 非法文本格式";
const char* const kVclDbifFormatError = "TDBGridEhImportAsVCLDBIF.ReadPrefix: 非法 VCLDBIF 格式";

namespace {
constexpr char kInsertError[] = "插入一下值时出错:";
constexpr char kIgnoreQuestion[] = "忽略错误?";

// The rest of the stream. Over a block in memory (a paste) these are the
// block's bytes where they lie, valid while the stream is: a large paste is
// not copied. Other streams are read into one block the size of what is
// left.
QByteArray ReadAll(TStream& stream) {
  const int64_t at = stream.Position();
  const int64_t left = stream.Size() - at;
  const uint8_t* memory = nullptr;
  if (auto* fixed = dynamic_cast<TFixedMemoryStream*>(&stream)) memory = fixed->Memory();
  if (auto* grown = dynamic_cast<TMemoryStream*>(&stream)) memory = grown->Memory();
  if (memory && left > 0 && left < std::numeric_limits<qsizetype>::max()) {
    stream.Seek(0, soEnd);
    return QByteArray::fromRawData(reinterpret_cast<const char*>(memory + at), qsizetype(left));
  }
  QByteArray bytes;
  if (left > 0 && left < std::numeric_limits<qsizetype>::max()) bytes.reserve(qsizetype(left));
  char chunk[1 << 16];
  for (;;) {
    const int64_t got = stream.Read(chunk, sizeof chunk);
    if (got <= 0) break;
    bytes.append(chunk, qsizetype(got));
  }
  return bytes;
}

// Visible columns of the grid from index first to index last.
void VisibleColumnsBetween(TCustomDBGridEh* grid, int first, int last, TColumnsEhList& out) {
  for (int i = std::max(0, first); i <= last && i < grid->Columns().Count(); ++i)
    if (grid->Columns().Items(i)->Visible()) out.Add(grid->Columns().Items(i));
}

qint32 Int32At(const QByteArray& bytes, qsizetype pos) {
  quint32 v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[pos + i]);
  return qint32(v);
}
}  // namespace

// --- the walk ----------------------------------------------------------------------------

void TDBGridEhImport::ReadRecordRow(TColumnsEhList& columns) {
  for (TColumnEh* column : columns.List()) ReadCellValue(column);
}

TField* TDBGridEhImport::PrepareTarget(TColumnEh* column) { return endo::grid::EditTarget(column); }

template <class Assign>
void TDBGridEhImport::Guarded(Assign assign) {
  try {
    assign();
  } catch (const EAbort&) {
    throw;
  } catch (const Exception& e) {
    AskAboutError(QString::fromUtf8(e.what()));
  }
}

void TDBGridEhImport::AskAboutError(const QString& message) {
  if (IgnoreAllErrors) return;
  const QString text = QString::fromUtf8(kInsertError) + QLatin1Char('\n') + message + QLatin1String("\n\n") +
                       QString::fromUtf8(kIgnoreQuestion);
  const int answer = MessageDlg(text, mtError, mbYes | mbNo | mbAll, Grid);
  if (answer == mrAll)
    IgnoreAllErrors = true;
  else if (answer != mrYes)
    throw EAbort("Operation aborted");
}

bool TDBGridEhImport::CanAddRecords(TColumnsEhList& columns) {
  if (Grid->ReadOnly() || Grid->DataLink().ReadOnly()) return false;
  for (TColumnEh* column : columns.List()) {
    TField* field = column->Field();
    if (!field || column->ReadOnly()) continue;
    if (field->FieldKind() == fkLookup)
      field =
          field->DataSet() && !field->KeyFields().isEmpty() ? field->DataSet()->FindField(field->KeyFields()) : nullptr;
    if (field && field->CanModify()) return true;
  }
  return false;
}

void TDBGridEhImport::InsertRecords(TColumnsEhList& columns, bool append) {
  if (!CanAddRecords(columns)) return;
  TDataSet* ds = endo::grid::GridDataSet(Grid);
  while (!StreamEnded) {
    append ? ds->Append() : ds->Insert();
    ReadRecordRow(columns);
    ds->Post();
    if (append) continue;
    // The next row goes in front of the record after this one; with none
    // (the table was empty), the rest follow at the end in their order.
    ds->Next();
    append = ds->Eof();
  }
}

void TDBGridEhImport::LoadFromStream(TStream& stream, bool whole) {
  Stream = &stream;
  StreamEnded = false;
  TDataSet* ds = endo::grid::GridDataSet(Grid);
  if (!ds || !ds->Active()) return;
  ReadPrefix();  // the whole source: a format error stops here, before anything changed
  if (whole) {
    Grid->Selection().ClearSelection();
    ds->First();
    if (Grid->VisibleColumns().Count() > 0)
      Grid->MoveToColumn(Grid->ColumnToGridIndex(Grid->VisibleColumns().Items(0)->Index()), 0, false);
  }
  bool append = ds->Eof();
  bool insert = ds->State() == dsInsert;
  endo::grid::GridWalkScope scope(Grid, ds, !insert);
  if (insert) scope.KeepPosition();
  endo::grid::GridDataUnit unit(ds);
  TColumnsEhList own;
  TColumnsEhList* columns = &own;
  switch (Grid->Selection().Kind()) {
    case gstNon:
      VisibleColumnsBetween(Grid, Grid->SelectedIndex(), Grid->Columns().Count() - 1, own);
      ImportColumns = columns;
      if (insert) {
        InsertRecords(*columns, append);
        break;
      }
      Grid->RestoreRowPosition();
      do {
        ReadRecordRow(*columns);
        ds->Next();
      } while (!ds->Eof() && !StreamEnded);
      if (!StreamEnded && (Grid->AllowedOperations() & alopAppendEh)) {
        scope.KeepPosition();
        InsertRecords(*columns, true);
      }
      break;
    case gstRecordBookmarks: {
      columns = &Grid->VisibleColumns();
      ImportColumns = columns;
      if (insert) {
        InsertRecords(*columns, append);
        break;
      }
      TBookmarkListEh& rows = Grid->SelectedRows();
      for (int i = 0; i < rows.Count(); ++i) {
        if (!ds->BookmarkValid(rows.Items(i))) continue;  // its record is gone
        ds->GotoBookmark(rows.Items(i));
        ReadRecordRow(*columns);
      }
      break;
    }
    case gstRectangle: {
      TDBGridEhSelectionRect& r = Grid->Selection().Rect();
      VisibleColumnsBetween(Grid, r.LeftColumn(), r.RightColumn(), own);
      ImportColumns = columns;
      if (insert) {
        InsertRecords(*columns, append);
        break;
      }
      const TBookmark bottom = r.GetBottomRow();
      ds->GotoBookmark(r.TopBookmark());
      while (!ds->Eof()) {
        ReadRecordRow(*columns);
        if (ds->CompareBookmarks(ds->GetBookmark(), bottom) == 0) break;
        ds->Next();
      }
      break;
    }
    case gstColumns:
    case gstAll:
      columns = Grid->Selection().Kind() == gstColumns ? static_cast<TColumnsEhList*>(&Grid->Selection().Columns())
                                                       : &Grid->VisibleColumns();
      ImportColumns = columns;
      if (insert) {
        InsertRecords(*columns, append);
        break;
      }
      ds->First();
      while (!ds->Eof()) {
        ReadRecordRow(*columns);
        ds->Next();
      }
      break;
  }
  scope.Finish();
  if (ds->State() == dsEdit) ds->Post();
  unit.Commit();
  ImportColumns = nullptr;
  ReadTrailer();
}

void TDBGridEhImport::LoadFromFile(const QString& fileName, bool whole) {
  try {
    TFileStream file(QFile::encodeName(fileName).toStdString(), fmOpenRead | fmShareDenyWrite);
    LoadFromStream(file, whole);
  } catch (const std::exception& e) {
    const endo::FailureCode code = endo::CodeOf(e);
    if (code.Empty()) throw;
    // A file that cannot be read says so in a reader's words ("文件不存在").
    const QString reason = code.error != 0 ? endo::ReadReasonWords(code.error) : endo::ReasonWords(code);
    throw Exception(
        endo::FailureText(QStringLiteral("导入表格"), reason, QStringLiteral("文件 ") + QFileInfo(fileName).fileName())
            .toStdString());
  }
}

void LoadGridFromStream(TDBGridEhImportClass importerClass, TCustomDBGridEh* grid, TStream& stream, bool whole) {
  std::unique_ptr<TDBGridEhImport> importer = importerClass();
  importer->Grid = grid;
  importer->LoadFromStream(stream, whole);
}

// --- tab-separated text ---------------------------------------------------------------------

TDBGridEhImportAsText::RowReader::RowReader(const QByteArray& bytes)
    : p_(bytes.constData()), n_(bytes.size()), utf8_(n_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) {
  if (utf8_) pos_ = 3;
}

// The class of the byte at the position: 0 a cell's character (a zero byte
// too), 1 TAB, 2 CR LF or a lone LF (as desktop programs end lines), 3 the
// end.
int TDBGridEhImportAsText::RowReader::CheckState() const {
  if (pos_ >= n_) return 3;
  switch (p_[pos_]) {
    case '\t':
      return 1;
    case '\n':
      return 2;
    case '\r':
      if (pos_ + 1 < n_ && p_[pos_ + 1] == '\n') return 2;
      throw Exception(kTextFormatError);
    default:
      return 0;
  }
}

bool TDBGridEhImportAsText::RowReader::IsDelimiter(qsizetype at) const {
  return at >= n_ || p_[at] == '\t' || p_[at] == '\n' || p_[at] == '\r';
}

QString TDBGridEhImportAsText::RowReader::Decode(const char* s, qsizetype length) const {
  return utf8_ ? QString::fromUtf8(s, length) : endo::codepage::FromGb(QByteArrayView(s, length));
}

// A cell that opens with a quote and closes with one right before a
// delimiter is read as spreadsheets write it (quotes doubled inside, TAB, CR
// and LF kept); any other cell is its bytes up to the delimiter. Without
// `text` the cell is only passed over.
void TDBGridEhImportAsText::RowReader::ReadCell(QString* text) {
  if (p_[pos_] == '"') {
    qsizetype doubled = 0;
    for (qsizetype q = pos_ + 1; q < n_; ++q) {
      if (p_[q] != '"') continue;
      if (q + 1 < n_ && p_[q + 1] == '"') {
        ++doubled;
        ++q;
        continue;
      }
      if (!IsDelimiter(q + 1)) break;
      if (text) {
        QByteArray content;
        content.reserve(q - pos_ - 1 - doubled);
        for (qsizetype k = pos_ + 1; k < q; ++k) {
          content.append(p_[k]);
          if (p_[k] == '"') ++k;  // the second of a doubled quote
        }
        *text = Decode(content.constData(), content.size());
      }
      pos_ = q + 1;
      return;
    }
  }
  const qsizetype start = pos_;
  while (!IsDelimiter(pos_)) ++pos_;
  if (text) *text = Decode(p_ + start, pos_ - start);
}

void TDBGridEhImportAsText::RowReader::Next(std::vector<QString>* cells) {
  if (cells) cells->clear();
  const auto cell = [&] {
    if (!cells) return ReadCell(nullptr);
    cells->emplace_back();
    ReadCell(&cells->back());
  };
  int state = CheckState();
  if (state == 0) {
    cell();
    state = CheckState();
    if (state == 1) {
      ++pos_;  // the byte after a TAB is read at once
      state = CheckState();
    }
  }
  while (state == 0 || state == 1) {
    if (state == 1) {
      if (cells) cells->emplace_back();  // two TABs in a row, or a TAB at the start of a line
      ++pos_;
      state = CheckState();
      continue;
    }
    cell();
    state = CheckState();
    if (state == 1) {
      ++pos_;
      state = CheckState();
    }
  }
  if (state == 2) pos_ += p_[pos_] == '\r' ? 2 : 1;
}

std::vector<std::vector<QString>> TDBGridEhImportAsText::ParseRows(const QByteArray& bytes) {
  std::vector<std::vector<QString>> rows;
  for (RowReader reader(bytes); !reader.AtEnd();) reader.Next(&rows.emplace_back());
  return rows;
}

void TDBGridEhImportAsText::LoadFromStream(TStream& stream, bool whole) {
  IgnoreAllErrors = false;
  source_.clear();
  reader_.reset();
  TDBGridEhImport::LoadFromStream(stream, whole);
  reader_.reset();
  source_.clear();
}

void TDBGridEhImportAsText::ReadPrefix() {
  source_ = ReadAll(*Stream);
  // The whole source is checked before anything changes; the rows are
  // read again one at a time as the records take them, so that a large
  // paste holds its bytes and one row, not every cell at once.
  for (RowReader check(source_); !check.AtEnd();) check.Next(nullptr);
  reader_ = std::make_unique<RowReader>(source_);
  StreamEnded = reader_->AtEnd();
  CurrentState = StreamEnded ? 3 : 0;
}

void TDBGridEhImportAsText::ReadRecordRow(TColumnsEhList& columns) {
  if (!reader_ || reader_->AtEnd()) {
    StreamEnded = true;
    return;
  }
  reader_->Next(&row_);
  for (size_t i = 0; i < row_.size(); ++i) {
    CellText = row_[i];
    if (int(i) < columns.Count()) ReadCellValue(columns.Items(int(i)));  // surplus cells are dropped
  }
  StreamEnded = reader_->AtEnd();
  if (StreamEnded) CurrentState = 3;
}

void TDBGridEhImportAsText::ReadCellValue(TColumnEh* column) {
  TField* target = PrepareTarget(column);
  if (!target) return;
  Guarded([&] {
    TField* field = column->Field();
    if (field->FieldKind() == fkLookup) {
      // Nothing shown stands for no key.
      if (CellText.isEmpty()) {
        target->Clear();
        return;
      }
      TDataSet* lookup = field->LookupDataSet();
      if (!lookup || !lookup->Active()) return;
      // The record showing exactly this text first, then one whose text
      // begins with it, so that exported text comes back to the same key.
      const QString result = field->LookupResultField();
      if (lookup->Locate(result, CellText, loCaseInsensitive) ||
          lookup->Locate(result, CellText, loCaseInsensitive | loPartialKey))
        target->SetValue(lookup->FieldValues(field->LookupKeyFields()));
    } else if (column->CellKind() == cckKeyPickListEh) {
      const QStringList& picks = column->PickList();
      int index = -1;
      for (int i = 0; i < picks.size() && index < 0; ++i)
        if (picks[i].compare(CellText, Qt::CaseInsensitive) == 0) index = i;
      if (index < 0 || index >= column->KeyList().size())
        target->Clear();
      else
        target->SetAsString(column->KeyList()[index]);
    } else if (target->IsBlob() && target->DataType() != ftMemo) {
      // A blob column takes text only through its field's text handler
      // (the grid lets no other blob be written), never as raw bytes.
      target->SetText(CellText);
    } else {
      target->SetAsString(CellText);
    }
  });
}

// --- VCLDBIF ---------------------------------------------------------------------------------

TDBGridEhImportAsVCLDBIF::ValueReader::ValueReader(const QByteArray& bytes, int& columnCount, QByteArray& header,
                                                   std::vector<std::pair<QByteArray, int>>& names)
    : bytes_(bytes) {
  const qsizetype n = bytes.size();
  if (n < endo::grid::kVclDbifHeaderSize || std::memcmp(bytes.constData(), "VCLDBIF", 7) != 0) Fail();
  header = bytes.left(endo::grid::kVclDbifHeaderSize);  // the version byte is not checked
  const qint32 count = Int32At(bytes, 8);
  pos_ = endo::grid::kVclDbifHeaderSize;
  // A descriptor takes two bytes at least: checked before anything is kept.
  if (count < 0 || count > (n - pos_) / 2) Fail();
  names.clear();
  for (qint32 i = 0; i < count; ++i) {
    if (pos_ >= n) Fail();
    const int flag = static_cast<unsigned char>(bytes[pos_++]);
    const qsizetype end = bytes.indexOf('\0', pos_);
    if (end < 0) Fail();
    names.emplace_back(bytes.mid(pos_, end - pos_), flag);
    pos_ = end + 1;
  }
  columnCount = columns_ = count;
}

void TDBGridEhImportAsVCLDBIF::ValueReader::Fail() { throw Exception(kVclDbifFormatError); }

bool TDBGridEhImportAsVCLDBIF::ValueReader::Next(Value* value) {
  using namespace endo::grid;
  const qsizetype n = bytes_.size();
  if (ended_) return false;
  if (pos_ >= n) Fail();  // no end mark
  const char tag = bytes_[pos_++];
  if (tag == kTagEnd) {  // what follows the end mark (clipboard padding) is not read
    ended_ = true;
    return false;
  }
  if (columns_ == 0) Fail();  // values without columns fill no row
  Value v;
  switch (tag) {
    case kTagUnassigned:
      break;
    case kTagNull:
      v.kind = Value::Null;
      break;
    case kTagInteger:
      if (n - pos_ < 4) Fail();
      v.kind = Value::Integer;
      v.integer = Int32At(bytes_, pos_);
      pos_ += 4;
      break;
    case kTagFloat: {
      if (n - pos_ < 8) Fail();
      quint64 bits = 0;
      for (int i = 7; i >= 0; --i) bits = (bits << 8) | static_cast<unsigned char>(bytes_[pos_ + i]);
      std::memcpy(&v.number, &bits, 8);
      v.kind = Value::Float;
      pos_ += 8;
      break;
    }
    case kTagString:
    case kTagBinary: {
      if (n - pos_ < 4) Fail();
      const qint32 length = Int32At(bytes_, pos_);
      pos_ += 4;
      if (length < 0 || length > n - pos_) Fail();
      v.kind = tag == kTagString ? Value::String : Value::Binary;
      if (value) v.bytes = bytes_.mid(pos_, length);
      pos_ += length;
      break;
    }
    default:
      Fail();  // an unknown tag: the length of its value is unknown
  }
  if (value) *value = std::move(v);
  return true;
}

std::vector<TDBGridEhImportAsVCLDBIF::Value> TDBGridEhImportAsVCLDBIF::ParseValues(
    const QByteArray& bytes, int& columnCount, QByteArray& header, std::vector<std::pair<QByteArray, int>>& names) {
  ValueReader reader(bytes, columnCount, header, names);
  std::vector<Value> values;
  for (Value v; reader.Next(&v);) values.push_back(std::move(v));
  return values;
}

void TDBGridEhImportAsVCLDBIF::LoadFromStream(TStream& stream, bool whole) {
  IgnoreAllErrors = false;
  SourceHasNames = false;
  SourceColumnNames.clear();
  source_.clear();
  reader_.reset();
  TDBGridEhImport::LoadFromStream(stream, whole);
  reader_.reset();
  source_.clear();
}

void TDBGridEhImportAsVCLDBIF::ReadPrefix() {
  source_ = ReadAll(*Stream);
  // The whole source is checked before anything changes; the values are
  // read again one at a time as the records take them.
  {
    ValueReader check(source_, columnCount_, HeaderBlock, SourceColumnNames);
    while (check.Next(nullptr)) {
    }
  }
  reader_ = std::make_unique<ValueReader>(source_, columnCount_, HeaderBlock, SourceColumnNames);
  for (const auto& [name, flag] : SourceColumnNames) SourceHasNames = SourceHasNames || !name.isEmpty();
  PendingValue = Value();
  StreamEnded = !reader_->Next(&PendingValue);
}

void TDBGridEhImportAsVCLDBIF::ReadRecordRow(TColumnsEhList& columns) {
  // Every row takes exactly as many values as the source has columns.
  for (int i = 0; i < columnCount_; ++i) ReadCellValue(i < columns.Count() ? columns.Items(i) : nullptr);
}

namespace {
void AssignValue(TField* target, const TDBGridEhImportAsVCLDBIF::Value& v) {
  using Value = TDBGridEhImportAsVCLDBIF::Value;
  const bool date = dynamic_cast<TDateTimeField*>(target) != nullptr;
  switch (v.kind) {
    case Value::Unassigned:
      return;
    case Value::Null:
      target->Clear();
      return;
    case Value::Integer:
    case Value::Float: {
      const double number = v.kind == Value::Integer ? double(v.integer) : v.number;
      if (date) {
        const QDateTime when = DayCountToDateTime(number);
        if (!when.isValid()) throw EConvertError(QString("'%1' is not a valid date").arg(number).toStdString());
        target->SetAsDateTime(when);
      } else if (v.kind == Value::Integer) {
        target->SetValue(QVariant(qlonglong(v.integer)));
      } else if (target->DataType() == ftCurrency) {
        target->SetAsCurrency(TCurrency::FromDouble(v.number));
      } else {
        target->SetValue(QVariant(v.number));
      }
      return;
    }
    case Value::String:
      target->SetAsString(endo::codepage::FromGb(v.bytes));
      return;
    case Value::Binary:
      if (target->IsBlob() && target->DataType() != ftMemo)
        target->SetAsBytes(v.bytes);
      else
        target->SetAsString(endo::codepage::FromGb(v.bytes));
      return;
  }
}
}  // namespace

void TDBGridEhImportAsVCLDBIF::ReadCellValue(TColumnEh* column) {
  if (PendingValue.kind != Value::Unassigned && column) {
    if (TField* target = PrepareTarget(column)) {
      const Value value = PendingValue;
      Guarded([&] { AssignValue(target, value); });
    }
  }
  // The next value is read ahead.
  PendingValue = Value();
  StreamEnded = !reader_ || !reader_->Next(&PendingValue);
}
