// fuzz-deps: endo_skin
// Skin archives: the LZHUF-coded stream and the directory of entries inside.
#include <QString>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "platform/base/stream.h"
#include "skin/skin_archive_writer.h"
#include "skin/skin_reader.h"

namespace {

std::vector<uint8_t> Of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

endo::fuzz::Seeds MakeSeeds() {
  const std::vector<SkinArchiveEntry> entries = {
      {"tiny.ini", Of("[TitlebarSkin]\r\nSkinName=tiny\r\n[Personality]\r\nTop=top.bmp\r\n")},
      {"top.bmp", Of(std::string("BM") + std::string(60, '\x11'))},
  };
  return {{"tiny.skn", endo::fuzz::Bytes(BuildSkinArchive(entries))},
          {"empty.skn", endo::fuzz::Bytes(BuildSkinArchive({}))},
          {"old_version.skn", endo::fuzz::Bytes(BuildSkinArchive(entries, 10000))},
          // A stream that claims far more than it can code, or than a skin holds.
          {"claims_too_much.skn", endo::fuzz::Bytes(Of(std::string("\xff\xff\xff\x7f", 4) + std::string(64, '\x5a')))},
          {"claims_past_the_coder.skn",
           endo::fuzz::Bytes(Of(std::string("\x01\x10\x00\x00", 4) + std::string(85, '\x5a')))}};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  endo::skin::SetSkinMessageHandler([](const QString&) {});
  endo::fuzz::WriteSeedsIfAsked(MakeSeeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFixedMemoryStream stream(data, static_cast<int64_t>(size));
  TSkinReader reader;
  try {
    if (!reader.Load(stream)) return 0;
    TMemoryStream entry;
    for (const QString& name : reader.Names()) reader.ReadEntry(name, entry);
  } catch (const Exception&) {
    // ElzhException or ESkinArchiveError: a damaged archive, reported.
  }
  return 0;
}
