// fuzz-deps: endo_report_designer endo_report_preview endo_report_generate
// The data-source texts of bands as the band editors read them: a record
// count typed by the user, and the value a cross-tab band's pairs give a
// band (the input is "band name" NUL "pairs text"). A count is a whole
// number above 0 that reads back the same; a pair value is "0", the whole
// text, or a part of the text without ";".
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "report/designer/rm_band_editor_form.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  endo::fuzz::WriteSeedsIfAsked([] {
    using namespace std::string_literals;
    return endo::fuzz::Seeds{{"pairs", "MasterData1\0MasterData1=RMDBDataSet1;DetailData1=5;"s},
                             {"tail", "Band1\0MasterBand1=Query1;Band1=7"s},
                             {"whole", "Any\0RMDBDataSet1"s},
                             {"count", " 25 "s}};
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const QString all = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
  int count = -1;
  if (RMParseRecordCount(all, count)) {
    if (count <= 0) __builtin_trap();
    int again = -1;
    if (!RMParseRecordCount(QString::number(count), again) || again != count) __builtin_trap();
  }
  const size_t nul = bytes.find('\0');
  const QString band = QString::fromUtf8(bytes.substr(0, nul));
  const QString text = nul == std::string::npos ? QString() : QString::fromUtf8(bytes.substr(nul + 1));
  const QString value = RMCrossBandValue(text, band);
  if (value != QStringLiteral("0") && value != text && (value.contains(u';') || !text.contains(value)))
    __builtin_trap();
  (void)RMIsRecordCount(value);
  return 0;
}
