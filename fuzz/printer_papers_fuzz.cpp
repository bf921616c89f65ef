// fuzz-deps: endo_report_grid_print endo_report_preview endo_report_generate
// Paper and tray lists as a print queue reports them, normalised into the
// printer list's form. Input: lines "names|codes|widths|heights|bin names|bin
// codes", each a comma-separated list. Properties: the four paper lists stay
// parallel, end with the five program papers and the user-defined size, keep
// no paper without a size, and the tray lists are parallel and hold "缺省".
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "report/print/rm_printer_list.h"

namespace {

endo::fuzz::Seeds MakeSeeds() {
  return {{"plain", "A4,Letter|9,1|2100,2159|2970,2794|Tray 1|257"},
          {"user", "uSeR size,A4|119,9|0,2100|0,2970||"},
          {"fewer_names", "x|9,1234,256,1300|2100,1005,0|2970,2999|a,b,c|1"},
          {"zero_sizes", "Zero,Neg,Custom|1001,1002,1003|0,-5,0|10,300,0|缺省,Upper|7,258"}};
}

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

ENDO_FUZZ_SEEDS(MakeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QStringList parts =
      QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)).split(QLatin1Char('|'));
  auto list = [&](int i) {
    return i < parts.size() && !parts[i].isEmpty() ? parts[i].split(QLatin1Char(',')) : QStringList();
  };
  TRMPrinterInfo info(QString(), QStringLiteral("Q"), QString());
  info.PaperNames = list(0);
  info.PaperCodes = list(1);
  info.PaperWidths = list(2);
  info.PaperHeights = list(3);
  info.BinNames = list(4);
  info.BinCodes = list(5);
  info.NormalisePaperList();
  info.NormaliseBinList();

  const int n = info.PaperCount();
  Check(n >= 6);
  Check(info.PaperNames.size() == n && info.PaperWidths.size() == n && info.PaperHeights.size() == n);
  Check(info.FirstExtraPaper == n - 6);
  Check(info.PaperNames.last() == QStringLiteral("自定义大小"));
  Check(info.LastPaperCode() == info.CustomPaperCode);
  for (int i = 0; i < n - 1; ++i) Check(info.PaperWidth(i) > 0 && info.PaperHeight(i) > 0);
  for (int i = 0; i < 5; ++i) Check(info.PaperCode(info.FirstExtraPaper + i) == 800 + i);
  Check(info.BinNames.size() == info.BinCodes.size());
  Check(info.BinNames.contains(QStringLiteral("缺省")));
  Check(info.PaperIndex(info.CustomPaperCode) <= n - 1);
  return 0;
}
