// fuzz-deps: endo_skin
// Skin descriptions (the ini text inside a skin archive, GB2312 bytes) parsed
// into a skin whose archive holds a few fixed images, then applied to a
// 300 x 200 window: border sizes, fitting, region, frame and caption painting
// must stay bounded whatever the description says. The description's text,
// decoded in pieces, must equal the code-page helper's decoding of it whole.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "fuzz/skin_fuzz_images.h"
#include "platform/base/codepage.h"
#include "skin/form_skin.h"
#include "skin/skin_data.h"
#include "skin/skin_ini.h"
#include "skin/skin_reader.h"

namespace {

std::string ManySections();

endo::fuzz::Seeds MakeSeeds() {
  return {{"titlebar.ini",
           "[TitlebarSkin]\r\nSkinName=blue\r\nSkinVersion=2\r\n[Personality]\r\nTop=top.bmp\r\nLeft=left.bmp\r\n"
           "TopLeft=3,4\r\n[Buttons]\r\nBitmap=button.bmp\r\nTrans=1\r\n[Colors]\r\nForm=$00AAAA9E\r\n"
           "Text=clWhite\r\n"},
          {"frame.ini",
           "[Personality]\r\nTop=top.bmp\r\nTopFrame=1\r\nTopTrans=1\r\nLeft=tall.bmp\r\nLeftFrame=0\r\n"
           "LeftTrans=1\r\nBottom=magenta.bmp\r\nBottomTrans=1\r\nRight=left.bmp\r\nTextAlignment=2\r\n"
           "TextShift=-100000\r\nTextRightClip=99999\r\nTextBack=top.bmp\r\n[Button.X]\r\nAction=0\r\nAlign=1\r\n"
           "Xcoord=-5000000\r\nYcoord=900000\r\nVisibility=300\r\nVisibility1=300\r\nButtonImage=top.bmp\r\n"},
          {"controls.ini",
           "[Checkbox]\r\nBitmap=check.bmp\r\nFrames=4\r\n[Combo]\r\nBitmap=combo.bmp\r\nRect=1,2,3,4\r\n"
           "[Tab]\r\nBitmap=tab.bmp\r\n; comment\r\n[ProgressBar]\r\nBar=progress.bmp\r\n"},
          {"many_sections.ini", ManySections()},
          {"gb_text.ini",
           "[TitlebarSkin]\r\nSkinName=\xC0\xB6\xC9\xAB\x95\x32\x82\x36\x80\x81\r\n[Colour\xD6\xD0]\r\n"
           "color=1,2,3\r\n[\xC9\xAB]\nk=\x81"}};
}

// Colour and button sections by the hundred, names repeated in other case,
// and a section of many keys: the lookups through the section and key
// indexes.
std::string ManySections() {
  std::string text = "[Personality]\r\n";
  for (int i = 0; i < 30; ++i) text += "Key" + std::to_string(i) + "=" + std::to_string(i) + "\r\nKEY7=late\r\n";
  text += "Top=top.bmp\r\nTOP=left.bmp\r\n[PERSONALITY]\r\nLeft=left.bmp\r\n";
  for (int i = 0; i < 300; ++i)
    text += "[Colour" + std::to_string(i % 150) + "]\r\ncolor=" + std::to_string(i) + ",1,2\r\n";
  for (int i = 0; i < 70; ++i)
    text +=
        "[button." + std::to_string(i % 40) + "]\r\nAction=" + std::to_string(i % 12) + "\r\nButtonImage=top.bmp\r\n";
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  endo::fuzz::WriteSeedsIfAsked(MakeSeeds);
  endo::fuzz::StartSkinApplication(argc, argv);
  return 0;
}

namespace {

// Images the descriptions may name: a caption strip, a narrow border, a
// very tall one and an all-magenta one.
const TSkinReader& Images() {
  static TSkinReader reader;
  static const bool loaded = [] {
    return endo::fuzz::LoadSkinImages(
        reader, {{"skin.ini", {'[', 'x', ']'}},
                 {"top.bmp", endo::fuzz::SkinBmp(endo::fuzz::MarkedImage(60, 40, qRgb(40, 70, 120)))},
                 {"left.bmp", endo::fuzz::SkinBmp(endo::fuzz::MarkedImage(8, 20, qRgb(40, 70, 120)))},
                 {"tall.bmp", endo::fuzz::SkinBmp(endo::fuzz::MarkedImage(3, 20000, qRgb(10, 20, 30)))},
                 {"magenta.bmp", endo::fuzz::SkinBmp(endo::fuzz::MarkedImage(20, 20, qRgb(255, 0, 255)))}});
  }();
  (void)loaded;
  return reader;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (SkinDescriptionText(bytes) != QString::fromStdString(endo::codepage::GbToUtf8(bytes))) std::abort();
  TSkinData skin;
  try {
    skin.ParseSkinIni(std::string(reinterpret_cast<const char*>(data), size), Images());
  } catch (const Exception&) {
    // A description the skin cannot use is reported.
    return 0;
  }
  QWidget window;
  window.setWindowTitle(QString(10000, QLatin1Char('x')));
  window.resize(300, 200);
  TWinSkinForm form;
  form.SetWindow(&window);
  form.Attach(&skin);
  form.Skinned();  // metrics, fitting and region
  QImage frame(window.size(), QImage::Format_RGB32);
  {
    QPainter painter(&frame);
    form.PaintNonClient(painter);
  }
  form.Unskin();
  return 0;
}
