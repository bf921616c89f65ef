#pragma once
// Font families on a Linux desktop for the families the forms, reports and
// skins name (Windows families with GB2312 character sets). The table maps
// each named family to installed ones: Latin families keep a Latin face
// first, and every list ends in a CJK family so that Chinese text never
// falls back to empty boxes.
#include <QString>
#include <QStringList>

namespace endo {

// CJK-capable families of the font packages the install step provides
// (WenQuanYi Zen Hei; Noto CJK), in order of preference.
QStringList CjkFamilies();
// The first of CjkFamilies() that is installed; empty when none is.
QString InstalledCjkFamily();

// The substitutes of one named family ("宋体", "Arial", ...), in order; empty
// for a family the table does not know.
QStringList FontSubstitutes(const QString& family);
// Registers the whole table with QFont::insertSubstitutions. Idempotent.
void InstallFontSubstitutions();

}  // namespace endo
