#pragma once
// Language of the image library's dialogs. The words themselves are kept in
// the word table of the view room (word_table.h); msSystem follows the
// language of the machine, msUser is a column nobody fills.
enum TMsgLanguage : int {
  msSystem = 0,
  msEnglish,
  msItalian,
  msGerman,
  msSpanish,
  msFrench,
  msPortuguese,
  msGreek,
  msRussian,
  msDutch,
  msSwedish,
  msPolish,
  msUser
};

inline constexpr int kIEMsgLanguageCount = msUser + 1;
