#pragma once
// The grid's copy, cut, paste and delete. A copy places one clipboard
// content holding the selection in four formats: plain text (UTF-8, for
// desktop programs), CSV, RTF and the grid's own "VCLDBIF", which carries
// field values. Paste takes "VCLDBIF" when present, else plain text.
#include <QString>

#include "platform/base/stream.h"

class TCustomDBGridEh;
class QMimeData;
class TColumnsEhList;

// MIME types of the clipboard formats.
extern const char* const kClipFormatVclDbif;  // "application/x-VCLDBIF": the exact bytes
extern const char* const kClipFormatCsv;      // "application/x-Csv": the CSV bytes and one zero byte
extern const char* const kClipFormatRtf;      // "text/rtf": the RTF document
extern const char* const kClipFormatText;     // "text/plain": UTF-8, no terminator

void CopyToClipboard(TCustomDBGridEh* grid, bool whole);
void CutToClipboard(TCustomDBGridEh* grid, bool whole);
// Imports the clipboard into the grid; whole imports from the first record
// and the first visible column.
void PasteFromClipboard(TCustomDBGridEh* grid, bool whole);
// Deletes the selected records or clears the selected cells, asking first
// under dgConfirmDelete; one transaction.
void DeleteSelection(TCustomDBGridEh* grid, bool whole);
// Clears the fields of the current record under the columns that take a
// value (a lookup column's key field).
void ClearRecordCells(TColumnsEhList& columns);

// The transfer helpers: a stream's bytes into a content being built, and a
// clipboard format's bytes into a stream.
void PutStreamOnClipboard(QMimeData& content, const QString& format, TMemoryStream& stream);
void GetClipboardIntoStream(const QString& format, TStream& stream);

// The message when a cleared rectangle's first or last record is gone.
extern const char* const kSelectionGoneError;
