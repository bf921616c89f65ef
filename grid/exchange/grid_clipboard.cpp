#include "grid/exchange/grid_clipboard.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QStringEncoder>
#include <cstring>
#include <memory>
#include <optional>

#include "grid/core/db_grid.h"
#include "grid/exchange/grid_export.h"
#include "grid/exchange/grid_import.h"
#include "grid/exchange/grid_transfer.h"
#include "platform/base/scoped_value.h"
#include "platform/core/codepage_qt.h"
#include "platform/core/failure_words.h"
#include "platform/core/message_box.h"

const char* const kClipFormatVclDbif = "application/x-VCLDBIF";
const char* const kClipFormatCsv = "application/x-Csv";
const char* const kClipFormatRtf = "text/rtf";
const char* const kClipFormatText = "text/plain";
const char* const kSelectionGoneError = "所选单元格的首行或末行记录已不存在，没有清除任何单元格";

// Gives the grid's edit-action keys their commands in every program this
// library is part of: its link options make the linker keep this object.
extern "C" const bool endo_grid_exchange_registered;
extern "C" const bool endo_grid_exchange_registered = [] {
  TCustomDBGridEh::ClipboardCommands = {&CopyToClipboard, &CutToClipboard, &PasteFromClipboard, &DeleteSelection};
  return true;
}();

namespace {
constexpr char kClearCells[] = "清除所选的单元?";

QByteArray StreamBytes(TMemoryStream& stream) {
  return QByteArray(reinterpret_cast<const char*>(stream.Memory()), qsizetype(stream.Size()));
}

bool Confirmed(TCustomDBGridEh* grid, const QString& question) {
  if (grid->ConfirmDelete) return grid->ConfirmDelete(question);
  return MessageDlg(question, mtConfirmation, mbOKCancel, grid) != mrCancel;
}

// The steps of paste, cut and delete; their callers name a failure by the
// step the user took.
void PasteContent(TCustomDBGridEh* grid, const QMimeData& content, bool whole);
void ClearSelection(TCustomDBGridEh* grid, bool whole);
}  // namespace

void PutStreamOnClipboard(QMimeData& content, const QString& format, TMemoryStream& stream) {
  content.setData(format, StreamBytes(stream));
}

void GetClipboardIntoStream(const QString& format, TStream& stream) {
  const QMimeData* content = QApplication::clipboard()->mimeData();
  if (!content) return;
  const QByteArray bytes = content->data(format);
  if (!bytes.isEmpty()) stream.WriteBuffer(bytes.constData(), bytes.size());
}

void CopyToClipboard(TCustomDBGridEh* grid, bool whole) {
  TDataSet* ds = endo::grid::GridDataSet(grid);
  if (!ds) return;
  auto content = std::make_unique<QMimeData>();
  {
    endo::grid::GridWalkScope controls(grid, ds, false);
    TMemoryStream stream;
    SaveGridToStream(MakeGridExporter<TDBGridEhExportAsText>, grid, stream, whole);
    // Desktop programs read plain text as UTF-8 and need no terminator.
    content->setData(kClipFormatText, endo::codepage::FromGb(StreamBytes(stream)).toUtf8());
    stream.Clear();
    SaveGridToStream(MakeGridExporter<TDBGridEhExportAsCSV>, grid, stream, whole);
    stream.WriteBuffer("", 1);
    PutStreamOnClipboard(*content, kClipFormatCsv, stream);
    stream.Clear();
    SaveGridToStream(MakeGridExporter<TDBGridEhExportAsRTF>, grid, stream, whole);
    PutStreamOnClipboard(*content, kClipFormatRtf, stream);
    stream.Clear();
    SaveGridToStream(MakeGridExporter<TDBGridEhExportAsVCLDBIF>, grid, stream, whole);
    PutStreamOnClipboard(*content, kClipFormatVclDbif, stream);
    controls.Finish();
  }
  QApplication::clipboard()->setMimeData(content.release());
}

namespace {

// A cut or a paste words its own failures ("粘贴失败…"): the data set's
// handler of a refused record, which words one record's save, waits.
using PostErrorHandlerAside = std::optional<endo::ScopedValue<decltype(TDataSet::OnPostError)>>;
void SetPostErrorHandlerAside(TDataSet* ds, PostErrorHandlerAside& aside) {
  if (ds) aside.emplace(ds->OnPostError, nullptr);
}

}  // namespace

void CutToClipboard(TCustomDBGridEh* grid, bool whole) {
  CopyToClipboard(grid, whole);
  PostErrorHandlerAside aside;
  SetPostErrorHandlerAside(endo::grid::GridDataSet(grid), aside);
  try {
    ClearSelection(grid, whole);
  } catch (...) {
    endo::RethrowInUserWords(QStringLiteral("剪切"), QString());
  }
}

void PasteFromClipboard(TCustomDBGridEh* grid, bool whole) {
  const QMimeData* content = QApplication::clipboard()->mimeData();
  if (!content) return;
  PostErrorHandlerAside aside;
  SetPostErrorHandlerAside(endo::grid::GridDataSet(grid), aside);
  try {
    PasteContent(grid, *content, whole);
  } catch (...) {
    endo::RethrowInUserWords(QStringLiteral("粘贴"), QString());
  }
}

namespace {
void PasteContent(TCustomDBGridEh* grid, const QMimeData& content, bool whole) {
  // The importers read the clipboard's bytes where they lie: a large paste
  // is not copied into a stream first.
  if (content.hasFormat(kClipFormatVclDbif)) {
    const QByteArray bytes = content.data(kClipFormatVclDbif);
    TFixedMemoryStream stream(bytes.constData(), bytes.size());
    LoadGridFromStream(MakeGridImporter<TDBGridEhImportAsVCLDBIF>, grid, stream, whole);
  } else if (content.hasText()) {
    QByteArray bytes;
    {
      // A terminating zero byte or the padding of a clipboard block is no
      // text. The text is encoded into one block, marked as UTF-8 for the
      // importer, and let go before the import.
      QString text = content.text();
      while (text.endsWith(QChar(0))) text.chop(1);
      QStringEncoder utf8(QStringEncoder::Utf8);
      bytes.resize(3 + utf8.requiredSpace(text.size()));
      std::memcpy(bytes.data(), "\xEF\xBB\xBF", 3);
      char* end = utf8.appendToBuffer(bytes.data() + 3, text);
      bytes.truncate(end - bytes.constData());
    }
    TFixedMemoryStream stream(bytes.constData(), bytes.size());
    LoadGridFromStream(MakeGridImporter<TDBGridEhImportAsText>, grid, stream, whole);
  }
}
}  // namespace

void ClearRecordCells(TColumnsEhList& columns) {
  for (TColumnEh* column : columns.List())
    if (TField* target = endo::grid::EditTarget(column)) target->Clear();
}

void DeleteSelection(TCustomDBGridEh* grid, bool whole) {
  const TDBGridEhSelectionType kind = whole ? gstAll : grid->Selection().Kind();
  try {
    ClearSelection(grid, whole);
  } catch (...) {
    const bool cells = kind == gstRectangle || kind == gstColumns;
    endo::RethrowInUserWords(cells ? QStringLiteral("清除单元格") : QStringLiteral("删除记录"), QString());
  }
}

namespace {
void ClearSelection(TCustomDBGridEh* grid, bool whole) {
  const TDBGridEhSelectionType kind = whole ? gstAll : grid->Selection().Kind();
  TDataSet* ds = endo::grid::GridDataSet(grid);
  if (kind == gstNon || !ds) return;
  QString question;
  switch (kind) {
    case gstRecordBookmarks:
      question = QString::fromUtf8(grid->SelectedRows().Count() < 2 ? TCustomDBGridEh::kDeleteRecordQuestion
                                                                    : TCustomDBGridEh::kDeleteRecordsQuestion);
      break;
    case gstAll:
      question = QString::fromUtf8(TCustomDBGridEh::kDeleteRecordsQuestion);
      break;
    default:
      question = QString::fromUtf8(kClearCells);
      break;
  }
  if ((grid->Options() & dgConfirmDelete) && !Confirmed(grid, question)) return;
  TColumnsEhList own;
  TBookmark top, bottom;
  if (kind == gstRectangle) {
    TDBGridEhSelectionRect& r = grid->Selection().Rect();
    top = r.TopBookmark();
    bottom = r.GetBottomRow();
    // Walking on from a vanished record would clear cells nobody selected.
    if (!ds->BookmarkValid(top) || !ds->BookmarkValid(bottom)) throw Exception(kSelectionGoneError);
    for (int i = r.LeftColumn(); i <= r.RightColumn() && i < grid->Columns().Count(); ++i)
      if (grid->Columns().Items(i)->Visible()) own.Add(grid->Columns().Items(i));
  }
  endo::grid::GridWalkScope scope(grid, ds, true);
  endo::grid::GridDataUnit unit(ds);
  switch (kind) {
    case gstRecordBookmarks: {
      TBookmarkListEh& rows = grid->SelectedRows();
      std::vector<TBookmark> marks;
      for (int i = 0; i < rows.Count(); ++i) marks.push_back(rows.Items(i));
      for (const TBookmark& mark : marks) {
        if (!ds->BookmarkValid(mark)) continue;  // names no record any more
        ds->GotoBookmark(mark);
        ds->Delete();
      }
      scope.KeepPosition();  // only when done: a failure shows the stored records where they were
      break;
    }
    case gstRectangle:
      ds->GotoBookmark(top);
      while (!ds->Eof()) {
        ClearRecordCells(own);
        if (ds->CompareBookmarks(ds->GetBookmark(), bottom) == 0) break;
        ds->Next();
      }
      break;
    case gstColumns:
      ds->First();
      while (!ds->Eof()) {
        ClearRecordCells(grid->Selection().Columns());
        ds->Next();
      }
      break;
    default:
      ds->First();
      while (!ds->IsEmpty()) ds->Delete();
      scope.KeepPosition();
      break;
  }
  scope.Finish();
  if (ds->State() == dsEdit) ds->Post();
  unit.Commit();
  if (kind == gstRecordBookmarks) grid->Selection().ClearSelection();
}
}  // namespace
