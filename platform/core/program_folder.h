#pragma once
// The program folder: the folder of the executable, where the database, the
// picture store, the ini files and the report templates live. Tests and the
// executable's "--program-folder DIR" option point it elsewhere.
#include <QString>

namespace endo {

// The program folder, always WITH a trailing '/' (so ProgramFolder() + "Sys.ini"
// names a file in it). Defaults to QCoreApplication::applicationDirPath().
QString ProgramFolder();
// Overrides the program folder; an empty text restores the default.
void SetProgramFolder(const QString& folder);
// ProgramFolder() + relative, with '\\' in relative turned into '/'
// ("Print\\TA4-0.rmf" -> ".../Print/TA4-0.rmf").
QString ProgramPath(const QString& relative);
// Turns backslashes into slashes.
QString ToSlashes(const QString& path);

}  // namespace endo
