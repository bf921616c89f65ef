/*
 * Decodes an ini file into a list of classified lines, looks entries up or edits them in that
 * list, and encodes the list again. A read goes through ReadBytes, Parse, FindSection and FindKey;
 * an edit changes the list and then hands the whole text to Save, which replaces the file. Each
 * line keeps its raw text, so an edit leaves the wording of the other lines as it was. Nothing
 * parsed outlives a call; the shared state is the folder override, read wherever the configuration
 * folder is needed.
 */
#include "platform/core/ini_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <string>
#include <vector>

#include "platform/core/atomic_file_qt.h"
#include "platform/core/codepage_qt.h"
#include "platform/core/failure_words.h"
#include "platform/core/program_folder.h"

namespace {

QString& ConfigOverride() {
  static QString folder;
  return folder;
}

enum class LineKind { Other, Section, Key };

// Only raw goes back to disk; kind, name and value serve the look-up. To change an entry, build a
// new Line with ParseLine so that the four agree.
struct Line {
  QString raw;
  LineKind kind = LineKind::Other;
  QString name;   // section or key name, trimmed
  QString value;  // key value, trimmed (quotes kept)
};

struct Document {
  std::vector<Line> lines;
  QString eol = QStringLiteral("\r\n");
  bool endsWithEol = true;
};

Line ParseLine(const QString& raw) {
  Line line;
  line.raw = raw;
  const QString t = raw.trimmed();
  if (t.isEmpty() || t.startsWith(';')) return line;
  if (t.startsWith('[')) {
    // t starts with '[', so close is -1 or at least 1; "[]" is a section with an empty name. Text
    // after the bracket stays in raw only, and a line without a closing bracket stays Other even
    // if it holds '='.
    const qsizetype close = t.indexOf(']');
    if (close > 0) {
      line.kind = LineKind::Section;
      line.name = t.mid(1, close - 1).trimmed();
    }
    return line;
  }
  // The first '=' splits the line: "a=b=c" is key "a" with value "b=c". A line that begins with
  // '=' has no name and stays Other.
  const qsizetype eq = t.indexOf('=');
  if (eq > 0) {
    line.kind = LineKind::Key;
    line.name = t.left(eq).trimmed();
    line.value = t.mid(eq + 1).trimmed();
  }
  return line;
}

// The file's bytes; none for a file that cannot be read.
QByteArray ReadBytes(const QString& fileName) {
  QFile file(fileName);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

Document Parse(const QByteArray& bytes) {
  Document doc;
  const QString text = endo::codepage::FromGb(bytes);
  if (text.isEmpty()) return doc;
  // One CR LF anywhere makes CR LF the line end for the whole file on the next write; a single
  // line with no line end gets it too.
  doc.eol =
      text.contains(QStringLiteral("\r\n")) || !text.contains('\n') ? QStringLiteral("\r\n") : QStringLiteral("\n");
  doc.endsWithEol = text.endsWith('\n');
  QStringList rows = text.split('\n');
  // A text of two ended lines splits into three pieces, the last one empty. That piece is no line;
  // BytesOf adds the final line end from endsWithEol instead.
  if (doc.endsWithEol) rows.removeLast();
  for (QString& row : rows) {
    if (row.endsWith('\r')) row.chop(1);
    doc.lines.push_back(ParseLine(row));
  }
  return doc;
}

Document Load(const QString& fileName) { return Parse(ReadBytes(fileName)); }

QByteArray BytesOf(const Document& doc) {
  QString text;
  for (std::size_t i = 0; i < doc.lines.size(); ++i) {
    text += doc.lines[i].raw;
    if (i + 1 < doc.lines.size() || doc.endsWithEol) text += doc.eol;
  }
  return endo::codepage::ToGb(text);
}

// The file for a message: by its name in the program folder or in the
// user's configuration folder, the folders the program keeps for itself.
QString Concerned(const QString& fileName) {
  const QString config = endo::UserConfigFolder() + '/';
  // config ends in '/', so a sibling folder whose name merely begins alike does not match.
  if (fileName.startsWith(config))
    return QStringLiteral("文件 ") + QDir::toNativeSeparators(fileName.mid(config.size()));
  return endo::FileConcerned(fileName);
}

void Save(const QString& fileName, const Document& doc) {
  const QByteArray bytes = BytesOf(doc);
  try {
    endo::WriteFileAtomically(fileName, bytes);
  } catch (const EStreamError& e) {
    // The user's words for the system's reason, with the file (not the
    // temporary file the write went to).
    const endo::FailureCode code = endo::CodeOf(e);
    const QString reason = code.Empty() ? QStringLiteral("不能写入文件") : endo::ReasonWords(code);
    throw EIniFileException(endo::FailureText(QStringLiteral("保存设置"), reason, Concerned(fileName)).toStdString());
  }
}

bool Same(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Index of the section header, or -1.
long FindSection(const Document& doc, const QString& section) {
  // The first header wins when a name occurs twice, so keys under a later one of the same name are
  // not found by reads or writes.
  for (std::size_t i = 0; i < doc.lines.size(); ++i)
    if (doc.lines[i].kind == LineKind::Section && Same(doc.lines[i].name, section)) return static_cast<long>(i);
  return -1;
}

// One past the last line of the section starting at header index `s`.
std::size_t SectionEnd(const Document& doc, long s) {
  // s must be a valid index, not -1. With headers at 3 and 7 the result for 3 is 7; for the last
  // section it is lines.size().
  std::size_t i = static_cast<std::size_t>(s) + 1;
  while (i < doc.lines.size() && doc.lines[i].kind != LineKind::Section) ++i;
  return i;
}

// Takes FindSection's -1 as it is, so the two calls can be nested without a check between them.
long FindKey(const Document& doc, long s, const QString& ident) {
  if (s < 0) return -1;
  const std::size_t end = SectionEnd(doc, s);
  for (std::size_t i = static_cast<std::size_t>(s) + 1; i < end; ++i)
    if (doc.lines[i].kind == LineKind::Key && Same(doc.lines[i].name, ident)) return static_cast<long>(i);
  return -1;
}

QString Unquote(const QString& v) {
  // The length check keeps a lone quote, which both starts and ends the text, as a value. Blanks
  // inside the quotes survive, as the trimming came before.
  if (v.size() >= 2 && ((v.startsWith('"') && v.endsWith('"')) || (v.startsWith('\'') && v.endsWith('\''))))
    return v.mid(1, v.size() - 2);
  return v;
}

// out is written only when the result is true.
bool ParseInteger(QString text, int& out) {
  text = text.trimmed();
  if (text.isEmpty()) return false;
  bool ok = false;
  int base = 10;
  bool negative = false;
  if (text.startsWith('-') || text.startsWith('+')) {
    negative = text.startsWith('-');
    text.remove(0, 1);
  }
  if (text.startsWith('$')) {
    base = 16;
    text.remove(0, 1);
  } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove(0, 2);
  }
  // A second sign, as in "--5" or "$-1", would be taken by toLongLong, so it is refused here.
  if (text.isEmpty() || text.startsWith('-') || text.startsWith('+')) return false;
  const qlonglong v = text.toLongLong(&ok, base);
  if (!ok) return false;
  const qlonglong signedValue = negative ? -v : v;
  // Hexadecimal values name bit patterns: 0xFFFFFFFF reads as -1.
  if (base == 16 && !negative && v <= 0xFFFFFFFFLL) {
    out = static_cast<int>(static_cast<uint32_t>(v));
    return true;
  }
  // The sign is applied in 64 bits, so "-2147483648" passes while "2147483648" is out of range.
  if (signedValue < INT32_MIN || signedValue > INT32_MAX) return false;
  out = static_cast<int>(signedValue);
  return true;
}

}  // namespace

namespace endo {

QString UserConfigFolder() {
  if (!ConfigOverride().isEmpty()) return ConfigOverride();
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/endo-workstation";
}

// A TIniFile resolves its name in the constructor, so objects that exist already keep the old
// path.
void SetUserConfigFolder(const QString& folder) { ConfigOverride() = folder; }

}  // namespace endo

TIniFile::TIniFile(const QString& fileName) {
  const QString name = endo::ToSlashes(fileName);
  if (!name.isEmpty() && !name.contains('/'))
    fileName_ = endo::UserConfigFolder() + '/' + name;
  else
    fileName_ = name;
}

QString TIniFile::ReadString(const QString& section, const QString& ident, const QString& Default) const {
  const Document doc = Load(fileName_);
  const long k = FindKey(doc, FindSection(doc, section), ident);
  if (k < 0) return Default;
  return Unquote(doc.lines[static_cast<std::size_t>(k)].value);
}

int TIniFile::ReadInteger(const QString& section, const QString& ident, int Default) const {
  int value = 0;
  // The empty default makes a missing key fail in ParseInteger just as an empty or malformed value
  // does.
  return ParseInteger(ReadString(section, ident, QString()), value) ? value : Default;
}

bool TIniFile::ReadBool(const QString& section, const QString& ident, bool Default) const {
  return ReadInteger(section, ident, Default ? 1 : 0) != 0;
}

double TIniFile::ReadFloat(const QString& section, const QString& ident, double Default) const {
  const QString text = ReadString(section, ident, QString()).trimmed();
  bool ok = false;
  const double v = text.toDouble(&ok);
  return ok ? v : Default;
}

namespace {

// Sets one key in the loaded document: replaces the key's line or adds it at
// the end of its section (the section is added at the end when missing).
void SetKey(Document& doc, const QString& section, const QString& ident, const QString& value) {
  long s = FindSection(doc, section);
  const long k = FindKey(doc, s, ident);
  if (k >= 0) {
    Line& line = doc.lines[static_cast<std::size_t>(k)];
    // The name keeps the file's spelling, not the caller's, and blanks around '=' go: "Width = 5"
    // set to 7 becomes "Width=7".
    line = ParseLine(line.name + '=' + value);
  } else if (s >= 0) {
    // After the section's last key, so blank lines and comments that close
    // the section stay below it.
    std::size_t at = static_cast<std::size_t>(s) + 1;
    const std::size_t end = SectionEnd(doc, s);
    // With the header at 2, keys at 3 and 4 and a blank line at 5, at ends as 5 and the blank line
    // moves down. Without keys the entry goes right below the header.
    for (std::size_t i = at; i < end; ++i)
      if (doc.lines[i].kind == LineKind::Key) at = i + 1;
    doc.lines.insert(doc.lines.begin() + static_cast<long>(at), ParseLine(ident + '=' + value));
  } else {
    if (!doc.lines.empty() && !doc.lines.back().raw.trimmed().isEmpty()) doc.lines.push_back(ParseLine(QString()));
    doc.lines.push_back(ParseLine('[' + section + ']'));
    doc.lines.push_back(ParseLine(ident + '=' + value));
  }
}

}  // namespace

void TIniFile::WriteString(const QString& section, const QString& ident, const QString& value) {
  WriteStrings(section, {{ident, value}});
}

void TIniFile::WriteStrings(const QString& section, const QList<QPair<QString, QString>>& values) {
  const QByteArray before = ReadBytes(fileName_);
  Document doc = Parse(before);
  for (const auto& [ident, value] : values) SetKey(doc, section, ident, value);
  // Set before the comparison, so a file whose last line is not ended counts as changed.
  doc.endsWithEol = true;
  // Values the file holds already: nothing to write, so nothing to fail on
  // a full disk.
  if (BytesOf(doc) == before) return;
  if (fileName_.startsWith(endo::UserConfigFolder() + '/')) QDir().mkpath(endo::UserConfigFolder());
  Save(fileName_, doc);
}

void TIniFile::WriteInteger(const QString& section, const QString& ident, int value) {
  WriteString(section, ident, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& ident, bool value) {
  WriteString(section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniFile::WriteFloat(const QString& section, const QString& ident, double value) {
  // Fifteen digits keep decimal fractions short: 0.1 is written as "0.1", not with the trailing
  // digits of its binary form.
  WriteString(section, ident, QString::number(value, 'g', 15));
}

void TIniFile::ReadSection(const QString& section, QStringList& strings) const {
  strings.clear();
  const Document doc = Load(fileName_);
  const long s = FindSection(doc, section);
  if (s < 0) return;
  const std::size_t end = SectionEnd(doc, s);
  for (std::size_t i = static_cast<std::size_t>(s) + 1; i < end; ++i)
    if (doc.lines[i].kind == LineKind::Key) strings << doc.lines[i].name;
}

void TIniFile::ReadSections(QStringList& strings) const {
  strings.clear();
  const Document doc = Load(fileName_);
  for (const Line& line : doc.lines)
    if (line.kind == LineKind::Section) strings << line.name;
}

void TIniFile::ReadSectionValues(const QString& section, QStringList& strings) const {
  strings.clear();
  const Document doc = Load(fileName_);
  const long s = FindSection(doc, section);
  if (s < 0) return;
  const std::size_t end = SectionEnd(doc, s);
  // Values keep their quotes here, unlike in ReadString.
  for (std::size_t i = static_cast<std::size_t>(s) + 1; i < end; ++i)
    if (doc.lines[i].kind == LineKind::Key) strings << doc.lines[i].name + '=' + doc.lines[i].value;
}

bool TIniFile::SectionExists(const QString& section) const { return FindSection(Load(fileName_), section) >= 0; }

bool TIniFile::ValueExists(const QString& section, const QString& ident) const {
  const Document doc = Load(fileName_);
  return FindKey(doc, FindSection(doc, section), ident) >= 0;
}

void TIniFile::EraseSection(const QString& section) {
  Document doc = Load(fileName_);
  const long s = FindSection(doc, section);
  if (s < 0) return;
  // From the header up to the next header, so comments and blank lines between them go as well.
  doc.lines.erase(doc.lines.begin() + s, doc.lines.begin() + static_cast<long>(SectionEnd(doc, s)));
  Save(fileName_, doc);
}

void TIniFile::DeleteKey(const QString& section, const QString& ident) {
  Document doc = Load(fileName_);
  const long k = FindKey(doc, FindSection(doc, section), ident);
  if (k < 0) return;
  doc.lines.erase(doc.lines.begin() + k);
  Save(fileName_, doc);
}
