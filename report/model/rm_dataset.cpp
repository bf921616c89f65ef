/*
 * Steps a report through its records and copies blob fields into report objects. The base class
 * keeps the record counter and fires the events; the database class moves the TDataSet cursor
 * first and then calls the base, so handlers of OnFirst, OnNext and OnPrior find the cursor
 * already moved. A bookmark taken in Init marks the current record that the range limits refer to.
 */
#include "report/model/rm_dataset.h"

#include "platform/base/stream.h"
#include "platform/db/fields.h"

// --- TRMDataset -------------------------------------------------------------------

TRMDataset::TRMDataset(QObject* owner) : QObject(owner) {}

void TRMDataset::First() {
  RecordIndex = 0;
  if (OnFirst) OnFirst(this);
}

void TRMDataset::Next() {
  ++RecordIndex;
  // With reCount and a limit of 3, indexes 0, 1 and 2 are visited; the third call raises
  // RecordIndex to 3 and skips OnNext, since no record is left to announce.
  if (!(rangeEnd_ == reCount && RecordIndex >= rangeEndCount_) && OnNext) OnNext(this);
}

void TRMDataset::Prior() {
  --RecordIndex;
  if (OnPrior) OnPrior(this);
}

bool TRMDataset::Eof() {
  bool eof = rangeEnd_ == reCount && RecordIndex >= rangeEndCount_;
  // The handler receives the verdict of the count and may overturn it either way; with reLast or
  // reCurrent it starts from false.
  if (OnCheckEOF) OnCheckEOF(this, eof);
  return eof;
}

// --- TRMDBDataSet -----------------------------------------------------------------

TRMDBDataSet::TRMDBDataSet(QObject* owner) : TRMDataset(owner) {}

void TRMDBDataSet::SetDataSet(TDataSet* v) {
  dataSet_ = v;
  dataSource_ = nullptr;
}

void TRMDBDataSet::SetDataSource(TDataSource* v) {
  dataSource_ = v;
  if (v) dataSet_ = nullptr;
}

TDataSet* TRMDBDataSet::GetDataSet() const {
  if (dataSource_ && dataSource_->DataSet()) return dataSource_->DataSet();
  if (dataSet_) return dataSet_;
  throw EDatabaseError(QStringLiteral("Unable to open dataset ") + objectName());
}

void TRMDBDataSet::Open() {
  TDataSet* ds = GetDataSet();
  if (openDataSource_) ds->Open();
  if (OnOpen) OnOpen(this);
}

void TRMDBDataSet::Close() {
  TDataSet* ds = GetDataSet();
  if (OnClose) OnClose(this);
  if (closeDataSource_) ds->Close();
}

void TRMDBDataSet::Init() {
  Open();
  Bookmark = GetDataSet()->GetBookmark();
  AtRangeEnd = false;
}

void TRMDBDataSet::Exit() {
  if (!Bookmark.isEmpty()) {
    TDataSet* ds = GetDataSet();
    // Only a walk whose range refers to the current record puts the cursor back. This has to
    // precede Close, which may close the data set.
    if ((RangeBegin() == rbCurrent || RangeEnd() == reCurrent) && ds->Active() && ds->BookmarkValid(Bookmark))
      ds->GotoBookmark(Bookmark);
    Bookmark.clear();
  }
  Close();
}

void TRMDBDataSet::First() {
  TDataSet* ds = GetDataSet();
  if (RangeBegin() == rbFirst)
    ds->First();
  else if (!Bookmark.isEmpty())
    ds->GotoBookmark(Bookmark);
  AtRangeEnd = false;
  TRMDataset::First();
}

void TRMDBDataSet::Next() {
  TDataSet* ds = GetDataSet();
  AtRangeEnd = false;
  // The bookmarked record is the last of the walk. Leaving it only raises AtRangeEnd: the cursor
  // and RecordIndex stay put, OnNext is not fired, and Eof then reports the end.
  if (RangeEnd() == reCurrent && !Bookmark.isEmpty() && ds->CompareBookmarks(ds->GetBookmark(), Bookmark) == 0) {
    AtRangeEnd = true;
    return;
  }
  ds->Next();
  TRMDataset::Next();
}

void TRMDBDataSet::Prior() {
  GetDataSet()->Prior();
  TRMDataset::Prior();
}

bool TRMDBDataSet::Eof() {
  TDataSet* ds = GetDataSet();
  // The base is asked first so that OnCheckEOF runs on each call; an answer of false there cannot
  // hide the end of the data set or of the range.
  return TRMDataset::Eof() || ds->Eof() || AtRangeEnd;
}

// --- field helpers ------------------------------------------------------------------

bool RMIsBlobField(const TField* Field) {
  if (!Field) return false;
  switch (Field->DataType()) {
    case ftBlob:
    case ftMemo:
    case ftGraphic:
    case ftFmtMemo:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
      return true;
    default:
      return false;
  }
}

void RMAssignBlobField(const TField* Field, QStringList& Target) {
  QString text = Field->AsString();
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  Target = text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
  // Text that ends in a line break splits into one extra empty item, which is dropped: two
  // terminated lines give two items, not three.
  if (!Target.isEmpty() && Target.back().isEmpty()) Target.removeLast();
}

void RMAssignBlobField(const TField* Field, QImage& Target) {
  const QByteArray bytes = Field->AsBytes();
  Target = QImage();
  if (!bytes.isEmpty()) Target.loadFromData(bytes);
}

void RMAssignBlobField(const TField* Field, TStream& Target) {
  const QByteArray bytes = Field->AsBytes();
  if (!bytes.isEmpty()) Target.WriteBuffer(bytes.constData(), bytes.size());
  Target.SetPosition(0);
}

void RMGetFieldNames(const TDataSet* DataSet, QStringList& List) {
  try {
    List.clear();
    if (DataSet) DataSet->GetFieldNames(List);
  } catch (const std::exception&) {
    // The list keeps what it got: callers offer whatever names exist.
  }
}

void RMGetColumnNames(const TDataSet* DataSet, QStringList& List) {
  try {
    List.clear();
    if (DataSet) DataSet->GetColumnNames(List);
  } catch (const std::exception&) {
    // As above: a statement that cannot be read names nothing.
  }
}

bool RMBookmarksEqual(const TDataSet* DataSet, const TBookmark& B1, const TBookmark& B2) {
  return DataSet->CompareBookmarks(B1, B2) == 0;
}
