#include "platform/core/file_dialog.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QTreeView>

#include "platform/core/modal.h"

namespace endo {
namespace {

constexpr int kTypeColumn = 2;  // "Type" of the file system model
constexpr int kDateColumn = 3;  // "Date Modified" of the file system model

// A text followed by a list in parentheses, "报表模板文件 (*.rmf)": the
// text (1) and the list (2).
QRegularExpressionMatch MatchListed(const QString& text) {
  static const QRegularExpression listed(QStringLiteral("^(.*?)\\s*\\(([^()]*)\\)\\s*$"));
  return listed.match(text);
}

// The file list of the program's dialogs: dates written in the program's
// locale (the file system model writes them in the system's, which is
// English under LANG=C), and a file of a type the system does not know
// (which the model calls "未知", "unknown" under LANG=C) named by the
// dialog's filter that lists its extension: a template by "报表模板文件".
class FileList : public QIdentityProxyModel {
  Q_OBJECT

 public:
  explicit FileList(QFileDialog* dialog) : QIdentityProxyModel(dialog), dialog_(dialog) {}
  QVariant data(const QModelIndex& index, int role) const override {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (role == Qt::DisplayRole && files && index.column() == kDateColumn) {
      const QDateTime modified = files->lastModified(mapToSource(index));
      if (modified.isValid()) return QLocale().toString(modified, QLocale::ShortFormat);
    }
    if (role == Qt::DisplayRole && files && index.column() == kTypeColumn) {
      const QVariant type = QIdentityProxyModel::data(index, role);
      const QFileInfo file = files->fileInfo(mapToSource(index));
      if (file.isFile() && type.toString() == UnknownType()) {
        const QString named = NamedByFilters(file.suffix());
        if (!named.isEmpty()) return named;
      }
      return type;
    }
    return QIdentityProxyModel::data(index, role);
  }

 private:
  static QString UnknownType() {
    const QMimeType unknown = QMimeDatabase().mimeTypeForName(QStringLiteral("application/octet-stream"));
    return unknown.comment().isEmpty() ? unknown.name() : unknown.comment();
  }
  // The description of the first of the dialog's filters that lists
  // "*.<suffix>" by itself; empty when none does.
  QString NamedByFilters(const QString& suffix) const {
    if (suffix.isEmpty()) return QString();
    const QString pattern = QStringLiteral("*.") + suffix;
    for (const QString& filter : dialog_->nameFilters()) {
      const QRegularExpressionMatch m = MatchListed(filter);
      if (!m.hasMatch() || m.captured(1).isEmpty()) continue;
      for (const QString& p : m.captured(2).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (p.compare(pattern, Qt::CaseInsensitive) == 0) return m.captured(1);
    }
    return QString();
  }

  QFileDialog* dialog_;
};

// The names in the dialog's name box as the dialog reads them: a text with
// quotes holds one name between each pair ("a b.png" "c.jpg"), else the
// text is one name.
QStringList TypedNames(const QString& text) {
  if (!text.contains(QLatin1Char('"'))) return text.isEmpty() ? QStringList() : QStringList{text};
  const QStringList tokens = text.split(QLatin1Char('"'));
  QStringList names;
  for (qsizetype i = 1; i < tokens.size(); i += 2)
    if (!tokens[i].isEmpty()) names << tokens[i];
  return names;
}

// While the user types into the name box, the list's selection is exactly
// the files named there, in the order typed; the dialog returns the
// selection. (Qt's own matching compares the file model's indexes with the
// list's, which differ once the list shows the files through a proxy model:
// it then drops every other name typed.) A typed name that is no file in
// the folder leaves nothing selected, so that the dialog checks every typed
// name and says which one it cannot find.
void SelectTypedNames(QFileDialog& dialog) {
  auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  auto* list = dialog.findChild<QListView*>(QStringLiteral("listView"));
  if (!edit || !list || edit->property("endoSelectsTypedNames").toBool()) return;
  edit->setProperty("endoSelectsTypedNames", true);
  QObject::connect(edit, &QLineEdit::textChanged, &dialog, [&dialog, edit, list](const QString& text) {
    // Without the focus the dialog itself writes the list's choice there.
    if (!edit->hasFocus() || !list->selectionModel()) return;
    QAbstractProxyModel* proxy = dialog.proxyModel();
    auto* files = qobject_cast<QFileSystemModel*>(proxy ? proxy->sourceModel() : list->model());
    if (!files) return;
    const QDir folder = dialog.directory();
    QModelIndexList rows;
    for (const QString& name : TypedNames(text)) {
      const QModelIndex file = files->index(folder.absoluteFilePath(name));
      const QModelIndex shown = proxy ? proxy->mapFromSource(file) : file;
      if (!shown.isValid() || files->isDir(file)) {
        rows.clear();
        break;
      }
      if (!rows.contains(shown)) rows << shown;
    }
    QItemSelectionModel* selection = list->selectionModel();
    selection->clearSelection();
    for (const QModelIndex& row : rows) selection->select(row, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  });
}

// The detailed list's columns: the size, type and date as wide as their
// longest text (Qt's fixed widths cut "76.50 KiB" and a date of the program's
// locale to "76.…" and "2026/1…"), the name in the room they leave.
void FitColumns(QFileDialog& dialog) {
  auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  if (!tree) return;
  QHeaderView* header = tree->header();
  header->setStretchLastSection(false);
  header->setSectionResizeMode(QHeaderView::ResizeToContents);
  header->setSectionResizeMode(0, QHeaderView::Stretch);
}

QStringList SplitPatterns(const QString& list) {
  QStringList patterns;
  for (QString pattern : list.split(QLatin1Char(';'))) {
    pattern = pattern.trimmed();
    if (pattern.isEmpty()) continue;
    // Windows matches every file with "*.*"; Qt would want a dot.
    if (pattern == QLatin1String("*.*")) pattern = QStringLiteral("*");
    if (!patterns.contains(pattern)) patterns << pattern;
  }
  return patterns;
}

// "All (*.jpg;*.bmp)" -> "All": the patterns are listed again after it.
QString Description(const QString& text) {
  const QRegularExpressionMatch m = MatchListed(text);
  if (m.hasMatch() && m.captured(2).contains(QRegularExpression(QStringLiteral("[*?]")))) return m.captured(1);
  return text.trimmed();
}

void StartIn(QFileDialog& dialog, const QString& start) {
  if (start.isEmpty()) return;
  const QFileInfo info(start);
  if (info.isDir()) {
    dialog.setDirectory(start);
    return;
  }
  dialog.setDirectory(info.absolutePath());
  PresetFileName(dialog, info.fileName());
}

QStringList Run(QWidget* parent, const QString& caption, const QString& start, const QString& filter,
                QString* selectedFilter, QFileDialog::AcceptMode mode, QFileDialog::FileMode files) {
  QFileDialog dialog(parent, caption);
  PrepareFileDialog(dialog, filter);
  dialog.setAcceptMode(mode);
  dialog.setFileMode(files);
  StartIn(dialog, start);
  if (ShowModal(&dialog) != QDialog::Accepted) return {};
  if (selectedFilter) *selectedFilter = dialog.selectedNameFilter();
  return dialog.selectedFiles();
}

}  // namespace

QStringList FileDialogNameFilters(const QString& filter) {
  if (filter.trimmed().isEmpty()) return {};
  if (!filter.contains(QLatin1Char('|'))) return filter.split(QStringLiteral(";;"), Qt::SkipEmptyParts);
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i < parts.size(); i += 2) {
    // A description without patterns (the last of an odd count) lists
    // itself.
    const QStringList patterns = SplitPatterns(i + 1 < parts.size() ? parts[i + 1] : parts[i]);
    if (patterns.isEmpty()) continue;
    const QString description = Description(parts[i]);
    const QString list = patterns.join(QLatin1Char(' '));
    filters << (description.isEmpty() ? list : description + QStringLiteral(" (") + list + QLatin1Char(')'));
  }
  return filters;
}

QStringList WildcardPatterns(const QString& name) {
  if (!name.contains(QLatin1Char('*')) && !name.contains(QLatin1Char('?'))) return {};
  return SplitPatterns(name);
}

void PrepareFileDialog(QFileDialog& dialog, const QString& filter) {
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  if (!qobject_cast<FileList*>(dialog.proxyModel())) dialog.setProxyModel(new FileList(&dialog));
  SelectTypedNames(dialog);
  FitColumns(dialog);
  const QStringList filters = FileDialogNameFilters(filter);
  if (filters.isEmpty())
    dialog.setNameFilters({});
  else
    dialog.setNameFilters(filters);
}

void PresetFileName(QFileDialog& dialog, const QString& name) {
  const QStringList patterns = WildcardPatterns(name);
  if (patterns.isEmpty()) {
    dialog.selectFile(name);
    return;
  }
  const QString own = patterns.join(QLatin1Char(' '));
  QStringList filters = dialog.nameFilters();
  filters.removeAll(own);
  filters.prepend(own);
  dialog.setNameFilters(filters);
  dialog.selectNameFilter(own);
  dialog.selectFile(QString());
}

QString GetOpenFileName(QWidget* parent, const QString& caption, const QString& start, const QString& filter,
                        QString* selectedFilter) {
  const QStringList files =
      Run(parent, caption, start, filter, selectedFilter, QFileDialog::AcceptOpen, QFileDialog::ExistingFile);
  return files.isEmpty() ? QString() : files.first();
}

QStringList GetOpenFileNames(QWidget* parent, const QString& caption, const QString& start, const QString& filter,
                             QString* selectedFilter) {
  return Run(parent, caption, start, filter, selectedFilter, QFileDialog::AcceptOpen, QFileDialog::ExistingFiles);
}

QString GetSaveFileName(QWidget* parent, const QString& caption, const QString& start, const QString& filter,
                        QString* selectedFilter) {
  const QStringList files =
      Run(parent, caption, start, filter, selectedFilter, QFileDialog::AcceptSave, QFileDialog::AnyFile);
  return files.isEmpty() ? QString() : files.first();
}

}  // namespace endo

#include "file_dialog.moc"
