// fuzz-deps: endo_grid_exchange endo_platform_db
// "VCLDBIF" pasted or read into a grid: the header, descriptors, tagged
// values with their lengths, and the walk over the records. A format error
// or a refused import changes nothing that is stored; a source that parses
// keeps only values inside the input.
#include "fuzz/grid_exchange_fuzz_setup.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(*argc, *argv);
  endo::fuzz::WriteSeedsIfAsked([] {
    endo::fuzz::GridExchangeSetup s;
    return s.MakeSeeds<TDBGridEhExportAsVCLDBIF>(".dbif");
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto* s = new endo::fuzz::GridExchangeSetup;
  if (size > 1) {
    // The parser alone: every value it keeps lies inside the input.
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    int columns = 0;
    QByteArray header;
    std::vector<std::pair<QByteArray, int>> names;
    try {
      const auto values = TDBGridEhImportAsVCLDBIF::ParseValues(bytes, columns, header, names);
      qsizetype carried = 0;
      for (const auto& v : values) carried += v.bytes.size();
      endo::fuzz::Check(columns >= 0 && carried <= bytes.size(), "values beyond the input");
      endo::fuzz::Check(values.empty() || columns > 0, "values without columns");
    } catch (const Exception& e) {
      endo::fuzz::Check(std::string(e.what()) == kVclDbifFormatError, "another message for a format error");
    }
  }
  s->Import<TDBGridEhImportAsVCLDBIF>(data, size);
  return 0;
}
