// fuzz-deps: endo_report_designer endo_report_preview endo_report_generate
// Text the designer's editors read: an expression typed into the expression
// builder (line breaks stripped, names bracketed), a dictionary variable's
// value taken apart as a field reference, and a script compiler's error
// turned into a caret position in the script; and picture files loaded into
// the picture editor by extension.
#include <QApplication>
#include <cstddef>
#include <cstdint>

#include "report/designer/rm_dict_form.h"
#include "report/designer/rm_editor_form.h"
#include "report/designer/rm_expr_builder.h"
#include "report/designer/rm_gedit_form.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0] % 4;
  const QByteArray bytes(reinterpret_cast<const char*>(data + 1), int(size - 1));
  const QString text = QString::fromUtf8(bytes);
  switch (mode) {
    case 0: {
      const QString line = StripLineBreaks(text);
      if (line.contains(QLatin1Char('\n')) || line.contains(QLatin1Char('\r')) ||
          line.contains(QChar::ParagraphSeparator) || line.size() > text.size())
        __builtin_trap();
      const QString name = BracketName(line);
      if (name != line && name != QLatin1Char('[') + line + QLatin1Char(']')) __builtin_trap();
      break;
    }
    case 1: {
      QString dataSet, field;
      if (RMSplitFieldReference(text, dataSet, field) &&
          dataSet + QStringLiteral(".\"") + field + QLatin1Char('"') != text)
        __builtin_trap();
      break;
    }
    case 2: {
      // The first line is the compiler's error, the rest the script.
      QStringList lines = text.split(QLatin1Char('\n'));
      const QString error = lines.takeFirst();
      const int offset = TRMEditorForm::ErrorCaretOffset(lines, error);
      const int length = int(lines.join(QLatin1Char('\n')).size());
      if (offset < 0 || offset > length) __builtin_trap();
      break;
    }
    default: {
      static const char* const extensions[] = {"bmp", "ico", "jpg", "wmf", "emf"};
      const char* extension = extensions[(size > 1 ? data[1] : 0) % 5];
      TRMPicture picture;
      try {
        RMLoadPictureBytes(QString::fromLatin1(extension), bytes, picture);
        if (picture.Image().isNull()) __builtin_trap();
      } catch (const ERMPictureError&) {
        if (!picture.Empty()) __builtin_trap();  // refused: nothing loaded
      }
      break;
    }
  }
  return 0;
}
