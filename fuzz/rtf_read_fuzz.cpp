// fuzz-deps: endo_platform_richtext
// RTF read into a text document; what the reader accepts is written again
// and reads back to the same text.
#include <QGuiApplication>
#include <QTextDocument>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "platform/richtext/rtf.h"

namespace {

endo::fuzz::Seeds MakeSeeds() {
  return {
      {"report.rtf",
       "{\\rtf1\\ansi\\ansicpg936\\deff0{\\fonttbl{\\f0\\fnil\\fcharset134 \\'cb\\'ce\\'cc\\'e5;}{\\f1 Arial;}}"
       "{\\colortbl ;\\red255\\green0\\blue0;}\\viewkind4\\uc1\\pard\\qc\\b\\f0\\fs24\\cf1 \\'ce\\'b8[Name]\\b0\\par"
       "\\pard\\li300\\fi-150\\tx720{\\pntext\\'b7\\tab}{\\*\\pn\\pnlvlblt{\\pntxtb\\'b7}}a\\tab\\u8364?\\line"
       "\\super 2\\nosupersub\\par}"},
      {"joined.rtf",
       "{\\rtf1{\\fonttbl{\\f0 A;}}x\\par \\rtf1\\ansicpg1252{\\fonttbl{\\f0\\fcharset0 B;}}\\'e9{\\*\\x\\bin2 }}y}"},
      {"plain.txt", "not rtf\r\n\\{}"},
      // Found by this target: a bullet destination outside every group.
      {"outside.rtf", "{\\rtf1 a}\\pn\\pnlvlblt b"}};
}

}  // namespace

ENDO_FUZZ_SEEDS(MakeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int argc = 1;
  static char name[] = "rtf_read_fuzz";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return new QGuiApplication(argc, argv);
  }();
  (void)app;
  QTextDocument doc;
  try {
    endo::richtext::ReadRtf(doc, QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
  } catch (const endo::richtext::ERtfError&) {
    if (!doc.isEmpty()) std::abort();
    return 0;
  }
  QTextDocument back;
  endo::richtext::ReadRtf(back, endo::richtext::WriteRtf(doc));
  // Control characters have no RTF form; everything else reads back.
  auto visible = [](QString text) {
    text.removeIf([](QChar c) { return c.unicode() < 0x20 && c != QLatin1Char('\t'); });
    return text;
  };
  if (visible(back.toRawText()) != visible(doc.toRawText())) std::abort();
  return 0;
}
