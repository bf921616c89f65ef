// fuzz-deps: endo_platform_core
// Ini files (GB18030 text) read section by section; a value written to a
// damaged file reads back as written.
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "platform/core/ini_file.h"

namespace {

// Each run writes the input to a scratch file, reads every listed key as text, integer and float,
// then adds one value and aborts if it does not read back. The typed reads discard their results,
// so only that last check judges a value.
endo::fuzz::Seeds MakeSeeds() {
  return {{"sys.ini",
           "; settings\r\n[Video]\r\nW=720\r\nH = 576 \r\nHex=0xFFFFFFFF\r\nDollar=$1F\r\n\r\n[Picture]\r\n"
           "Name=\"quoted \"\r\nstray line\r\n[\xce\xb1\xb2\xca\xd2\xbb]\r\nRed=-12\r\n"},
          {"unix.ini", "[a]\nk=1\n[A]\nk=2\n[b\n=x\n"}};
}

}  // namespace

ENDO_FUZZ_SEEDS(MakeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static endo::fuzz::ScratchFile file(".ini");
  file.Write(data, size);
  TIniFile ini(QString::fromStdString(file.Path()));
  QStringList sections, keys;
  ini.ReadSections(sections);
  for (const QString& section : sections) {
    ini.ReadSection(section, keys);
    for (const QString& key : keys) {
      ini.ReadString(section, key, QString());
      ini.ReadInteger(section, key, 0);
      ini.ReadFloat(section, key, 0);
    }
    // This refills the list the inner loop walks, so it has to come after that loop.
    ini.ReadSectionValues(section, keys);
  }
  ini.WriteString("Fuzz", "Key", "value");
  // The names differ in case from those written, so the check also needs lookups that ignore case.
  if (ini.ReadString("fuzz", "key", QString()) != "value") std::abort();
  return 0;
}
