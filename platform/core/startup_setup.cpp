/*
 * Prepares the application object, which must exist first: default locale, Qt's translation, font
 * and window places. Installing and removing the translation share one static guarded pointer, so
 * a repeated set-up replaces the translator instead of stacking a second one.
 */
#include "platform/core/startup_setup.h"

#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

#include "platform/core/font_substitution.h"
#include "platform/core/window_place.h"

namespace endo {

namespace {

// Qt's own words in Chinese. Qt 6 asks for the file dialog's type words
// ("Folder", "%1 File", "Drive") under the context
// QAbstractFileIconProvider; the translations hold them under QFileDialog,
// where Qt 5 asked, and the dialog would say "Folder" in English.
class QtWords : public QTranslator {
  Q_OBJECT

 public:
  using QTranslator::QTranslator;
  QString translate(const char* context, const char* sourceText, const char* disambiguation, int n) const override {
    QString words = QTranslator::translate(context, sourceText, disambiguation, n);
    // An empty result means no entry was found. If the second context has none either, the empty
    // text is returned and Qt goes on to show the source text.
    if (words.isEmpty() && qstrcmp(context, "QAbstractFileIconProvider") == 0)
      words = QTranslator::translate("QFileDialog", sourceText, disambiguation, n);
    return words;
  }
};

// The translator is a child of the application object, which may delete it first; the QPointer
// then turns null and a later removal does nothing.
QPointer<QTranslator>& InstalledTranslator() {
  static QPointer<QTranslator> translator;
  return translator;
}
}  // namespace

void RemoveQtTranslation() {
  QPointer<QTranslator>& installed = InstalledTranslator();
  if (!installed) return;
  QCoreApplication::removeTranslator(installed);
  // Deleting also nulls the shared pointer, so a second call returns early.
  delete installed;
}

bool InstallQtTranslation(const QString& folder) {
  const QString from = folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
  // The old translator goes before the new one is loaded, so a failed load leaves none installed.
  RemoveQtTranslation();
  QPointer<QTranslator>& installed = InstalledTranslator();
  auto* translator = new QtWords(QCoreApplication::instance());
  if (!translator->load(QStringLiteral("qtbase_zh_CN"), from)) {
    delete translator;
    qWarning("Qt translation qtbase_zh_CN not found in %s; Qt's own dialogs stay English", qPrintable(from));
    return false;
  }
  QCoreApplication::installTranslator(translator);
  installed = translator;
  return true;
}

void SetUpApplication() {
  QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
  InstallQtTranslation();
  InstallFontSubstitutions();
  const QString cjk = InstalledCjkFamily();
  QFont font(cjk.isEmpty() ? QStringLiteral("宋体") : cjk);
  font.setPointSize(kApplicationFontPointSize);
  QApplication::setFont(font);
  KeepWindowPlacesInStep();
}

}  // namespace endo

#include "startup_setup.moc"
