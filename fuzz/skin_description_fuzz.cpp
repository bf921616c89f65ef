// fuzz-deps: endo_skin
// Skin descriptions (the ini text inside a skin archive, GB2312 bytes) parsed
// into a skin, with no images in the archive.
#include <QGuiApplication>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "skin/skin_data.h"
#include "skin/skin_reader.h"

namespace {

endo::fuzz::Seeds MakeSeeds() {
  return {{"titlebar.ini",
           "[TitlebarSkin]\r\nSkinName=blue\r\nSkinVersion=2\r\n[Personality]\r\nTop=top.bmp\r\nLeft=left.bmp\r\n"
           "TopLeft=3,4\r\n[Buttons]\r\nBitmap=button.bmp\r\nTrans=1\r\n[Colors]\r\nForm=$00AAAA9E\r\n"
           "Text=clWhite\r\n"},
          {"controls.ini",
           "[Checkbox]\r\nBitmap=check.bmp\r\nFrames=4\r\n[Combo]\r\nBitmap=combo.bmp\r\nRect=1,2,3,4\r\n"
           "[Tab]\r\nBitmap=tab.bmp\r\n; comment\r\n[ProgressBar]\r\nBar=progress.bmp\r\n"}};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  endo::fuzz::WriteSeedsIfAsked(MakeSeeds);
  // Skin colours fall back to the application palette.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QGuiApplication app(*argc, *argv);
  endo::skin::SetSkinMessageHandler([](const QString&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const TSkinReader noImages;
  TSkinData skin;
  try {
    skin.ParseSkinIni(std::string(reinterpret_cast<const char*>(data), size), noImages);
  } catch (const Exception&) {
    // A description the skin cannot use is reported.
  }
  return 0;
}
