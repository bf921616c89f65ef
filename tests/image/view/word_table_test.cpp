/*
 * Checks the table of interface words, looked up by word number and language. A named or user
 * column falls back to English where it holds nothing, while the system choice turns
 * IESystemLanguageId into a column and answers its word as stored. The table is shared by the
 * whole process, so a word set by one test can reach the next.
 */
#include "image/view/word_table.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <string>

#include "platform/base/scoped_value.h"

namespace {

using endo::ScopedValue;

TEST(WordTable, EveryNamedColumnIsFullButPolishRate) {
  int filled = 0;
  for (int lang = msEnglish; lang <= msPolish; ++lang) {
    for (int i = 0; i < kIEWordCount; ++i) {
      // A named column falls back to English, so ask the system column of a
      // machine speaking that language: it answers the word as stored.
      static const int kIds[] = {0, 9, 16, 7, 10, 12, 22, 8, 25, 19, 29, 21};
      // The array is indexed by language number: English is 1 with id 9, Polish is 11 with id 21,
      // and entry 0 only fills the slot below English.
      ScopedValue id(IESystemLanguageId, kIds[lang]);
      if (!IEGetWord(i, msSystem).empty()) ++filled;
    }
  }
  // 11 languages times 131 words make 1441, less the one empty Polish word.
  EXPECT_EQ(filled, 1440);
}

TEST(WordTable, SampleRows) {
  struct Case {
    TMsgLanguage lang;
    const char* preview;
    const char* cancel;
    const char* apply;
    const char* ok;
  } cases[] = {
      {msEnglish, "Preview", "Cancel", "Apply", "OK"},
      {msItalian, "Anteprima", "Annulla", "Applica", "OK"},
      {msGerman, "Vorschau", "Abbrechen", "Anwenden", "OK"},
      {msSpanish, "Vista Previa", "Cancelar", "Aplicar", "Aceptar"},
      {msFrench, "Prévisualisation", "Annuler", "Appliquer", "Ok"},
      {msPortuguese, "Visualizar", "Cancelar", "Aplicar", "OK"},
      {msDutch, "Voorbeeld", "Annuleren", "Toepassen", "OK"},
      {msSwedish, "Granska", "Avbryt", "Applicera", "OK"},
      {msGreek, "Προεπισκόπηση", "Άκυρο", "Apply", "OK"},
      {msRussian, "Просмотр", "Отмена", "Применить", "OK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    EXPECT_EQ(IEGetWord(0, c.lang), c.preview);
    EXPECT_EQ(IEGetWord(4, c.lang), c.cancel);
    // The Greek "Apply" is stored in its own column and is no fallback, since the count above
    // leaves room for only one empty word.
    EXPECT_EQ(IEGetWord(120, c.lang), c.apply);
    EXPECT_EQ(IEGetWord(3, c.lang), c.ok);
  }
  EXPECT_EQ(IEGetWord(37, msEnglish), "Parameters Preview");
  EXPECT_EQ(IEGetWord(128, msEnglish), "Automatically updates your preview with the changes you have selected");
  EXPECT_EQ(IEGetWord(130, msEnglish), "Print Selected");
}

// Both Polish cases read the same empty cell: by name it gives the English word, through system id
// 21 the empty one. The user column case sets a German system id to show that the fallback is
// English, not the system's language.
TEST(WordTable, LookupByLanguageAndSystem) {
  struct Case {
    const char* name;
    int index;
    TMsgLanguage lang;
    int systemId;
    const char* expected;
  } cases[] = {
      {"Polish Rate falls back to English", 123, msPolish, 9, "Rate"},
      {"system Polish Rate stays empty", 123, msSystem, 21, ""},
      {"system Chinese gives English", 4, msSystem, 4, "Cancel"},
      {"system German", 4, msSystem, 7, "Abbrechen"},
      {"system without a language", 4, msSystem, 0, "Cancel"},
      {"user column falls back to English", 37, msUser, 7, "Parameters Preview"},
      {"index past the table", 131, msEnglish, 9, ""},
      {"negative index", -1, msEnglish, 9, ""},
      {"language past the table", 4, TMsgLanguage(13), 9, ""},
      {"negative language", 4, TMsgLanguage(-1), 9, ""},
  };
  for (const Case& c : cases) {
    ScopedValue id(IESystemLanguageId, c.systemId);
    EXPECT_EQ(IEGetWord(c.index, c.lang), c.expected) << c.name;
  }
}

// Chinese has an id, 4, but no column of its own, so it ends at English.
TEST(WordTable, LocaleLanguagesMapOntoLanguageNumbers) {
  EXPECT_EQ(IELanguageIdOfLocale(QLocale::Polish), 21);
  EXPECT_EQ(IELanguageIdOfLocale(QLocale::German), 7);
  EXPECT_EQ(IELanguageIdOfLocale(QLocale::Chinese), 4);
  EXPECT_EQ(IEMsgLanguageOfId(4), msEnglish);
  EXPECT_EQ(IEMsgLanguageOfId(29), msSwedish);
  EXPECT_EQ(IEMsgLanguageOfId(8), msGreek);
}

TEST(WordTable, SetWordReplacesAndRefillRestores) {
  IESetWord(msUser, 37, "Mine");
  IESetWord(msGerman, 131, "outside");  // ignored
  EXPECT_EQ(IEGetWord(37, msUser), "Mine");
  // Without the refill, "Mine" would stay in the table and break the user column case above if
  // that ran later.
  IEFillWordTable();
  EXPECT_EQ(IEGetWord(37, msUser), "Parameters Preview");
}

}  // namespace
