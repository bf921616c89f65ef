// skin_packer: builds a skin archive from a skin description.
//
//   skin_packer <description.ini> <output.skn>
//
// The archive holds the description first, then every bitmap the
// description names (values ending in ".bmp"), read from the description's
// folder, each once, in the order they are first named.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/core/atomic_file_qt.h"
#include "skin/skin_archive_writer.h"
#include "skin/skin_ini.h"

namespace {

std::vector<uint8_t> ReadAll(const QString& path, bool& ok) {
  QFile file(path);
  ok = file.open(QIODevice::ReadOnly);
  if (!ok) return {};
  const QByteArray bytes = file.readAll();
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Bitmap names of the description, read as the skin reads them: folders
// stripped, first mention first.
QStringList NamedBitmaps(const QString& text) {
  QStringList names;
  for (const QString& value : TSkinIni(text).AllValues()) {
    const QString name = SkinImageEntryName(value);
    if (!name.isEmpty() && !names.contains(name, Qt::CaseInsensitive)) names.append(name);
  }
  return names;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: skin_packer <description.ini> <output.skn>\n");
    return 2;
  }
  const QString iniPath = QFile::decodeName(argv[1]);
  const QString outPath = QFile::decodeName(argv[2]);
  try {
    bool ok = false;
    std::vector<SkinArchiveEntry> entries;
    std::vector<uint8_t> description = ReadAll(iniPath, ok);
    if (!ok) {
      std::fprintf(stderr, "skin_packer: cannot read %s\n", argv[1]);
      return 1;
    }
    const std::string gbText(description.begin(), description.end());
    const QString text = QString::fromStdString(endo::codepage::GbToUtf8(gbText));
    const QFileInfo iniInfo(iniPath);
    entries.push_back({endo::codepage::Utf8ToGb(iniInfo.fileName().toStdString()), std::move(description)});

    const QDir folder = iniInfo.absoluteDir();
    for (const QString& name : NamedBitmaps(text)) {
      std::vector<uint8_t> data = ReadAll(folder.filePath(name), ok);
      if (!ok) {
        std::fprintf(stderr, "skin_packer: cannot read bitmap %s\n", qPrintable(folder.filePath(name)));
        return 1;
      }
      entries.push_back({endo::codepage::Utf8ToGb(name.toStdString()), std::move(data)});
    }

    const std::vector<uint8_t> archive = BuildSkinArchive(entries);
    // An archive that cannot be written leaves the old one in place; the
    // error names the file and the reason.
    endo::WriteFileAtomically(
        outPath, QByteArray(reinterpret_cast<const char*>(archive.data()), static_cast<qsizetype>(archive.size())));
    std::printf("%s: %zu entries, %zu bytes\n", argv[2], entries.size(), archive.size());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "skin_packer: %s\n", e.what());
    return 1;
  }
  return 0;
}
