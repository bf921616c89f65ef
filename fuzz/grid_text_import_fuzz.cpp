// fuzz-deps: endo_grid_exchange endo_platform_db
// Tab-separated text pasted or read into a grid: the parser (quoted cells,
// lone LF, a lone CR refused) and the walk over the records, with values
// the fields refuse. A failed import changes nothing that is stored.
#include "fuzz/grid_exchange_fuzz_setup.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(*argc, *argv);
  endo::fuzz::WriteSeedsIfAsked([] {
    endo::fuzz::GridExchangeSetup s;
    endo::fuzz::Seeds seeds = s.MakeSeeds<TDBGridEhExportAsText>(".txt");
    seeds.emplace_back("quoted.txt", std::string("\x04\"a\tb\r\nc\"\t1\nx\t\"\"\"q\"", 19));
    return seeds;
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto* s = new endo::fuzz::GridExchangeSetup;
  s->Import<TDBGridEhImportAsText>(data, size);
  return 0;
}
