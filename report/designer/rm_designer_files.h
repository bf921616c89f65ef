#pragma once
// What the designer's file commands share with their dialogs and callers:
// the process-wide saved flag and template folder, the one hook through
// which the open and save dialogs run, and the shortening of the names the
// recent-file menu shows.
#include <QString>
#include <functional>

class QFontMetrics;
class QWidget;

// Set by Save and Save as when the report was written or handed over.
extern bool RMDesignerSaved;
// The template folder the template dialogs and Save as (".rmt") use; the
// file commands copy TRMDesigner::TemplateDir into it before each use.
extern QString RMTemplateDir;

// An open or save dialog. Filter is in the "text (*.ext)|*.ext|..." form;
// FilterIndex counts the filters from 1. On OK FileName is the chosen file
// and FilterIndex the chosen filter.
struct TRMFileDialogRequest {
  bool Save = false;
  QString Filter;
  QString InitialDir;
  QString FileName;
  int FilterIndex = 1;
};
// Runs the dialog (a QFileDialog); false when it was cancelled. Tests put
// their own answer here.
extern std::function<bool(QWidget* Parent, TRMFileDialogRequest& Request)> RMFileDialog;

// The path, its folders dropped from the start (shown as ".../") until the
// text fits MaxWidth pixels of Metrics, the file name last of all kept.
QString RMShortenPath(const QString& Path, const QFontMetrics& Metrics, int MaxWidth);
// One step of RMShortenPath: the first folder of Folder ("/a/b/" or
// ".../b/") replaced by ".../"; empty when no folder is left.
QString RMDropFirstFolder(const QString& Folder);
// Name with its extension (the text after the last "." of the file name)
// replaced by Ext (".rmf"), or Ext appended when it has none.
QString RMChangeFileExt(const QString& Name, const QString& Ext);
