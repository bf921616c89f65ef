// fuzz-deps: endo_platform_db
// Data-link files (UTF-16LE with BOM or UTF-8) and the connection string
// they carry.
#include <QString>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "platform/db/ado.h"

namespace {

endo::fuzz::Seeds MakeSeeds() {
  const std::string text =
      "[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n"
      "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=data\\data.mdb;Persist Security Info=False;"
      "Jet OLEDB:Database Password=\"p;w\"\r\n";
  std::string utf16 = "\xff\xfe";
  for (char c : text) {
    utf16 += c;
    utf16 += '\0';
  }
  return {{"utf8.udl", text}, {"utf16.udl", utf16}, {"bom.udl", "\xef\xbb\xbf" + text}};
}

}  // namespace

ENDO_FUZZ_SEEDS(MakeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static endo::fuzz::ScratchFile file(".udl");
  file.Write(data, size);
  try {
    ParseConnectionString(ReadDataLinkFile(QString::fromStdString(file.Path())));
  } catch (const EDatabaseError&) {
    // A damaged data-link file is reported.
  }
  return 0;
}
