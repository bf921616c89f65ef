// Links endo_app_main: the diagram files and stored position marks of the pictures a report prints.
#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QStringList>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/data/exam_store.h"
#include "app/output/print_form.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static QCoreApplication app(*argc, *argv);
  return 0;
}

// Input: the diagram name (IS_ACIKLAMA), CENE_NO, DIS_NO, IS_KALITE_SINIFI
// and IS_CINSI as stored texts, separated by newlines, then the diagram
// file's bytes after a NUL. A name of "-" stands for the file itself.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QTemporaryDir dir;
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const qsizetype nul = bytes.indexOf('\0');
  const QStringList fields = QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul)).split(QLatin1Char('\n'));
  const QString temp = dir.path() + QStringLiteral("/Temp/");
  QDir().mkpath(temp);
  {
    QFile file(temp + QStringLiteral("d.bmp"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
    file.write(nul < 0 ? QByteArray() : bytes.mid(nul + 1));
  }
  QString name = fields.value(0);
  if (name == QLatin1String("-")) name = QStringLiteral("d.bmp");
  try {
    QImage diagram = endo::app::LoadPrintDiagram(temp, name);
    if (diagram.width() * qint64(diagram.height()) > 4096LL * 4096) return 0;
    const int colour =
        endo::app::DrawPrintMark(diagram, fields.value(1), fields.value(2), fields.value(3), fields.value(4));
    if (colour < 0 || colour > 15) std::abort();  // a drawn mark has one of the sixteen colours
    const int x = fields.value(1).trimmed().toInt(), y = fields.value(2).trimmed().toInt();
    if (diagram.rect().contains(x, y)) {
      const int c = endo::app::MarkColor(colour);
      if (diagram.pixel(x, y) != qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF)) std::abort();
    }
    endo::app::DrawColourSquare(diagram, colour);
  } catch (const EUnplacedPicture&) {
  }
  return 0;
}
