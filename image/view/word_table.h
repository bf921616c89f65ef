#pragma once
// The words of the image library's dialogs in eleven languages: 131 words
// per language column, one column per TMsgLanguage value (msSystem and
// msUser stay empty). Words are UTF-8. The table fills itself once, on the
// first use, from word_table.tsv; it is only read afterwards.
#include <string>

#include "image/core/msg_language.h"

inline constexpr int kIEWordCount = 131;

// Stores Text as word Index of column Language; outside the table nothing.
void IESetWord(TMsgLanguage Language, int Index, const std::string& Text);
// Word Index in Language. A named language falls back to English where its
// column has no such word; msSystem takes the column of the machine's
// language (IESystemLanguageId) as it is, an empty word included. Outside
// 0..130 or the languages: an empty word.
std::string IEGetWord(int Index, TMsgLanguage Language);
// Fills the columns English to Polish from the data file. Run once by the
// first use of the table; running it again puts the shipped words back.
void IEFillWordTable();

// Primary language number of the machine (7 German, 9 English, 21 Polish,
// ...), taken from QLocale::system() on the first call. Tests may set it.
extern int IESystemLanguageId;
// The language number of a QLocale::Language value (0 when it has none).
int IELanguageIdOfLocale(int QLocaleLanguage);
// The column msSystem reads for a language number: English for every
// language the table does not carry.
TMsgLanguage IEMsgLanguageOfId(int LanguageId);
