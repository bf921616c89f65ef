/*
 * Keeps dialog words in one array per language and looks them up by index. The first IEGetWord or
 * IESetWord call fills the table from a tab-separated resource. For msSystem, the machine's locale
 * is turned into a language number and that number into a column; the number is kept in
 * IESystemLanguageId, so the locale is asked only while it is negative.
 */
#include "image/view/word_table.h"

#include <QFile>
#include <QLocale>
#include <QString>
#include <array>
#include <mutex>
#include <string_view>
#include <utility>

int IESystemLanguageId = -1;

namespace {

using Column = std::array<std::string, kIEWordCount>;

// A function-local static is built on first use, so callers running during static initialisation
// still find a constructed table.
std::array<Column, kIEMsgLanguageCount>& Words() {
  static std::array<Column, kIEMsgLanguageCount> words;
  return words;
}

// IEFillWordTable must write through Words() directly: going through IESetWord would enter
// call_once again from inside its own callback and deadlock.
void EnsureFilled() {
  static std::once_flag filled;
  std::call_once(filled, [] { IEFillWordTable(); });
}

bool InTable(int Language, int Index) {
  return Language >= 0 && Language < kIEMsgLanguageCount && Index >= 0 && Index < kIEWordCount;
}

// Column names of the data file, in TMsgLanguage order from msEnglish.
constexpr std::array<std::string_view, 11> kColumnNames = {"English", "Italian",    "German", "Spanish",
                                                           "French",  "Portuguese", "Greek",  "Russian",
                                                           "Dutch",   "Swedish",    "Polish"};

int ColumnOfName(std::string_view Name) {
  for (size_t i = 0; i < kColumnNames.size(); ++i) {
    // The position is an offset from msEnglish: "German" is at 2 and gives msEnglish + 2. The name
    // list must therefore keep the enum's order.
    if (kColumnNames[i] == Name) return int(i) + msEnglish;
  }
  return -1;
}

// Primary language numbers of the machine's locale.
constexpr std::pair<QLocale::Language, int> kLocaleIds[] = {
    {QLocale::Chinese, 4},    {QLocale::German, 7},   {QLocale::Greek, 8},    {QLocale::English, 9},
    {QLocale::Spanish, 10},   {QLocale::French, 12},  {QLocale::Italian, 16}, {QLocale::Japanese, 17},
    {QLocale::Korean, 18},    {QLocale::Dutch, 19},   {QLocale::Polish, 21},  {QLocale::Portuguese, 22},
    {QLocale::Russian, 25},   {QLocale::Swedish, 29}, {QLocale::Turkish, 31}, {QLocale::Czech, 5},
    {QLocale::Hungarian, 14}, {QLocale::Finnish, 11}, {QLocale::Danish, 6},   {QLocale::NorwegianBokmal, 20},
};

constexpr std::pair<int, TMsgLanguage> kColumnOfId[] = {
    {7, msGerman}, {8, msGreek},   {9, msEnglish},     {10, msSpanish}, {12, msFrench},  {16, msItalian},
    {19, msDutch}, {21, msPolish}, {22, msPortuguese}, {25, msRussian}, {29, msSwedish},
};

}  // namespace

int IELanguageIdOfLocale(int QLocaleLanguage) {
  for (const auto& [language, id] : kLocaleIds) {
    if (language == QLocaleLanguage) return id;
  }
  return 0;
}

// A known number can still lack a column: Czech is 5 in kLocaleIds but is not in kColumnOfId, so
// it reads English.
TMsgLanguage IEMsgLanguageOfId(int LanguageId) {
  for (const auto& [id, column] : kColumnOfId) {
    if (id == LanguageId) return column;
  }
  return msEnglish;
}

void IESetWord(TMsgLanguage Language, int Index, const std::string& Text) {
  // Filling first matters, since a fill after the store would clear the new word.
  EnsureFilled();
  if (InTable(Language, Index)) Words()[size_t(Language)][size_t(Index)] = Text;
}

std::string IEGetWord(int Index, TMsgLanguage Language) {
  EnsureFilled();
  if (!InTable(Language, Index)) return {};
  if (Language == msSystem) {
    // A locale without a number yields 0, which is not negative, so that result is kept too.
    if (IESystemLanguageId < 0) IESystemLanguageId = IELanguageIdOfLocale(QLocale::system().language());
    return Words()[IEMsgLanguageOfId(IESystemLanguageId)][size_t(Index)];
  }
  const std::string& word = Words()[size_t(Language)][size_t(Index)];
  return word.empty() ? Words()[msEnglish][size_t(Index)] : word;
}

void IEFillWordTable() {
  Q_INIT_RESOURCE(word_table);
  // Clearing comes before the file is opened, so words stored by IESetWord are dropped and a
  // failed open leaves every column empty.
  for (Column& column : Words()) column.fill(std::string());
  QFile file(QStringLiteral(":/image_view/word_table.tsv"));
  if (!file.open(QIODevice::ReadOnly)) return;
  const QByteArray data = file.readAll();
  for (const QByteArray& line : data.split('\n')) {
    if (line.isEmpty() || line.startsWith('#')) continue;
    const QList<QByteArray> fields = line.split('\t');
    // A line is language name, index and text. A further tab inside the text makes four fields,
    // and the line is skipped.
    if (fields.size() != 3) continue;
    const int column = ColumnOfName(std::string_view(fields[0].constData(), size_t(fields[0].size())));
    bool ok = false;
    const int index = fields[1].toInt(&ok);
    if (column < 0 || !ok || !InTable(column, index)) continue;
    // If a language and index occur twice, the later line wins.
    Words()[size_t(column)][size_t(index)] = fields[2].toStdString();
  }
}
