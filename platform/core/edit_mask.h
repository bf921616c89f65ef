#pragma once
// Edit masks of the host framework's masked edits, as far as formatting a
// value through one goes. A mask is "pattern;save literals;blank": in the
// pattern 0 (digit), 9 (digit or blank), # (digit, sign or blank), L and l
// (letter), A and a (letter or digit), C and c (any character) take a
// character of the value; > and < turn what follows to upper and lower case
// and <> stops that; \ makes the next character a literal; ! is accepted
// and ignored; every other character is a literal. With "save literals" 0
// the value holds only the characters for the placeholders; the blank
// (default "_") fills placeholders the value leaves open.
#include <QString>

QString FormatMaskText(const QString& EditMask, const QString& Value);
