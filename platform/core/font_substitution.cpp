/*
 * Maps Windows font names to Linux families and hands the mapping to Qt. A table row holds the
 * Latin faces to try first and the kind of CJK list that follows them; FontSubstitutes joins the
 * two, and InstallFontSubstitutions registers the result for each row. InstalledCjkFamily works
 * from a separate list and asks the font database which CJK face is present.
 */
#include "platform/core/font_substitution.h"

#include <QFont>
#include <QFontDatabase>

namespace endo {

namespace {

// Serif CJK faces first for the Song families, sans faces for the Hei ones.
const char* const kCjkSerif[] = {"Noto Serif CJK SC", "WenQuanYi Zen Hei", "Noto Sans CJK SC"};
const char* const kCjkSans[] = {"WenQuanYi Zen Hei", "Noto Sans CJK SC", "Noto Serif CJK SC"};
// The last is a proportional face, a fallback for when neither mono face is installed.
const char* const kCjkMono[] = {"WenQuanYi Zen Hei Mono", "Noto Sans Mono CJK SC", "WenQuanYi Zen Hei"};

enum class Cjk { Serif, Sans, Mono };

struct Substitution {
  const char* family;
  std::initializer_list<const char*> latin;  // Latin faces tried first
  Cjk cjk;
};

const Substitution kTable[] = {
    {"宋体", {}, Cjk::Serif},
    {"SimSun", {}, Cjk::Serif},
    {"新宋体", {}, Cjk::Serif},
    {"NSimSun", {}, Cjk::Serif},
    {"黑体", {}, Cjk::Sans},
    {"SimHei", {}, Cjk::Sans},
    {"Arial", {"Liberation Sans", "DejaVu Sans"}, Cjk::Sans},
    {"MS Sans Serif", {"DejaVu Sans", "Liberation Sans"}, Cjk::Sans},
    {"Tahoma", {"DejaVu Sans", "Liberation Sans"}, Cjk::Sans},
    {"Courier New", {"Liberation Mono", "DejaVu Sans Mono"}, Cjk::Mono},
};

QStringList CjkList(Cjk kind) {
  QStringList list;
  switch (kind) {
    case Cjk::Serif:
      for (const char* f : kCjkSerif) list << QString::fromUtf8(f);
      break;
    case Cjk::Sans:
      for (const char* f : kCjkSans) list << QString::fromUtf8(f);
      break;
    case Cjk::Mono:
      for (const char* f : kCjkMono) list << QString::fromUtf8(f);
      break;
  }
  return list;
}

}  // namespace

QStringList CjkFamilies() {
  return {QStringLiteral("WenQuanYi Zen Hei"),      QStringLiteral("Noto Sans CJK SC"),
          QStringLiteral("Noto Serif CJK SC"),      QStringLiteral("WenQuanYi Zen Hei Sharp"),
          QStringLiteral("WenQuanYi Zen Hei Mono"), QStringLiteral("Noto Sans Mono CJK SC")};
}

// QFontDatabase needs the application object, so call this only once that exists.
QString InstalledCjkFamily() {
  // Asked by name: under a Chinese desktop the font database lists these
  // faces by their Chinese names ("文泉驿正黑"), yet still knows the English.
  for (const QString& family : CjkFamilies())
    if (QFontDatabase::hasFamily(family)) return family;
  return QString();
}

// Names match without regard to case: "courier new" gives Liberation Mono, DejaVu Sans Mono, then
// the three faces of kCjkMono.
QStringList FontSubstitutes(const QString& family) {
  for (const Substitution& s : kTable) {
    if (family.compare(QString::fromUtf8(s.family), Qt::CaseInsensitive) != 0) continue;
    QStringList list;
    for (const char* latin : s.latin) list << QString::fromUtf8(latin);
    return list + CjkList(s.cjk);
  }
  return {};
}

void InstallFontSubstitutions() {
  for (const Substitution& s : kTable) {
    const QString family = QString::fromUtf8(s.family);
    // insertSubstitutions adds to a list already registered, so the old list goes first; otherwise
    // its entries would stay ahead of the table's order.
    QFont::removeSubstitutions(family);
    QFont::insertSubstitutions(family, FontSubstitutes(family));
  }
}

}  // namespace endo
