// fuzz-deps: endo_report_grid_print endo_report_preview endo_report_generate
// Text users type into the preview and its dialogs: page ranges of the print
// dialog, the search text and the texts it is matched against, the decimal
// digits and separator of the display-format dialog, and lengths of the
// page-setup dialog.
#include <QString>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "report/expr/rm_utils.h"
#include "report/model/rm_controls.h"
#include "report/model/rm_report.h"
#include "report/preview/rm_page_setup_form.h"
#include "report/preview/rm_preview.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  // Page ranges: numbers or a conversion error, never more pages than the
  // items allow.
  for (int count : {0, 1, 10}) {
    try {
      const std::vector<int> pages = TRMReport::ParsePageNumbers(text, count);
      const qsizetype items = text.count(QLatin1Char(',')) + 1;
      if (!text.trimmed().isEmpty() && qsizetype(pages.size()) > items * (count + 1)) __builtin_trap();
    } catch (const EConvertError&) {
    }
  }
  // The format word keeps every part in its own bits.
  const qsizetype half = text.size() / 2;
  const quint32 word = RMMakeFormatWord(1, 4, text.left(half), text.mid(half));
  if ((word >> 24) != 1 || ((word >> 16) & 0xFF) != 4 || (word & 0xFF) >= 0x80) __builtin_trap();
  // A whole-word hit is a hit.
  const QString search = text.left(3).toUpper();
  if (RMTextMatches(text, search, false, true) && !RMTextMatches(text, search, false, false)) __builtin_trap();
  RMTextMatches(text, text.left(2), true, true);
  // A length the page-setup dialog shows reads back as the same value.
  try {
    const double v = RMStrToFloat(text);
    if (std::isfinite(v) && RMStrToFloat(RMFormatSetupNumber(v)) != v) __builtin_trap();
  } catch (const EConvertError&) {
  }
  return 0;
}
