#pragma once
// The open and save dialogs of the program. Every file dialog is made here:
// Qt's own dialog (the same on every desktop and in the program's language),
// its dates in the program's locale like the rest of the interface, and its
// filter given in either form the program holds one:
//
//   "多煤体文件|*.avi;*.mpg;*.mp3;*.dat;"   descriptions and pattern lists in
//                                          pairs, patterns separated by ";"
//   "Report 文件 (*.rmp);;All (*)"          Qt's form, taken as it is
//
// A name given to the dialog that holds wildcards ("*.mpg;*.avi") lists the
// files it matches instead of being taken as a file name.
#include <QString>
#include <QStringList>

class QFileDialog;
class QWidget;

namespace endo {

// The filter as Qt's name filters ("多煤体文件 (*.avi *.mpg *.mp3 *.dat)").
// A text without "|" is taken to be in Qt's form already; "*.*" matches
// every file, also one without an extension. Empty for an empty filter.
QStringList FileDialogNameFilters(const QString& filter);

// The patterns of a name such as "*.mpg;*.avi"; empty when the name holds no
// wildcard.
QStringList WildcardPatterns(const QString& name);

// Makes the dialog one of the program's: Qt's own widgets, dates in the
// program's locale and the filter (either form; empty: every file).
void PrepareFileDialog(QFileDialog& dialog, const QString& filter = QString());

// Puts the name into the dialog's name box; a name of patterns instead lists
// the files they match (as a filter of its own, chosen, before the others).
void PresetFileName(QFileDialog& dialog, const QString& name);

// Modal dialogs run through ShowModal: the chosen file (files), empty when
// the user cancels. The start is a folder or, for saving, a file name in it;
// selectedFilter receives the chosen filter in Qt's form.
QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& start, const QString& filter,
                        QString* selectedFilter = nullptr);
QStringList GetOpenFileNames(QWidget* parent, const QString& caption, const QString& start, const QString& filter,
                             QString* selectedFilter = nullptr);
QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& start, const QString& filter,
                        QString* selectedFilter = nullptr);

}  // namespace endo
