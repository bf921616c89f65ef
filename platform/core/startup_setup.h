#pragma once
// What the program sets up once its QApplication exists and before its first
// window: Chinese (China) as the default locale whatever LANG says, Qt's own
// texts (file dialog, calendar, standard buttons) in Chinese, the font
// substitution table and a CJK-capable application font, and the record of
// each window's place kept in step with the screen.
#include <QString>

namespace endo {

// Point size of the application font (the forms' design size).
constexpr int kApplicationFontPointSize = 9;

// Loads "qtbase_zh_CN" from `folder` (empty: Qt's translations folder) and
// installs it on the application, replacing one installed before. False,
// with one warning in the log, when it cannot be loaded: Qt's texts then
// stay English.
bool InstallQtTranslation(const QString& folder = QString());

// Removes the translation InstallQtTranslation installed (Qt's texts go
// back to English).
void RemoveQtTranslation();

// The whole set-up above. Safe to call more than once.
void SetUpApplication();

}  // namespace endo
