// fuzz-deps: endo_report_grid_print endo_report_preview endo_report_generate
// Reads the page list typed into the print dialog ("1, 3-5, 7-") for a
// report of up to 255 pages: every page it gives exists, and the list is no
// longer than the ranges allow.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "report/expr/rm_utils.h"
#include "report/model/rm_report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int count = data[0];
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
  try {
    const std::vector<int> pages = TRMReport::ParsePageNumbers(text, count);
    const qsizetype items = text.count(QLatin1Char(',')) + 1;
    if (pages.size() > size_t(items) * size_t(count) + size_t(count)) std::abort();
    for (int p : pages)
      if (p < 1 || p > count) std::abort();
  } catch (const EConvertError&) {
  }
  return 0;
}
