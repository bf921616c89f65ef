#include "skin/skin_data.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/base/codepage.h"
#include "skin/lzhuf.h"
#include "skin/skin_ini.h"
#include "skin_test_util.h"

using skin_test::Bytes;
using skin_test::CapturedMessages;
using skin_test::SolidBmp;

namespace {

// Writes an archive into a temporary folder and returns its path.
class SkinFiles {
 public:
  QString Write(const QString& name, const std::vector<uint8_t>& bytes) {
    const QString path = dir_.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    return path;
  }
  QString Archive(const QString& name, const std::string& description, std::vector<SkinArchiveEntry> images = {},
                  int32_t version = 20000) {
    images.insert(images.begin(), {"skin.ini", Bytes(endo::codepage::Utf8ToGb(description))});
    return Write(name, BuildSkinArchive(images, version));
  }

 private:
  QTemporaryDir dir_;
};

const char* const kDescription = R"([TitlebarSkin]
SkinName=测试皮肤

[Personality]
Top=skins\top.bmp
TopTopHeight=7
TopBotHeight=9
TopFrame=2
Left=left.bmp
LeftTopHeight=3
LeftBotHeight=4
LeftFrame=0
Right=right.BMP
Bottom=C:left.bmp
TextShift=25
TextAlignment=1
ActiveTextR=255
InActiveTextR=10
InActiveTextG=300
InActiveTextB=30
menuBar=menubar.bmp

[Fonts]
FontHeight=16

[Colours]
WindowText=1,2,3
ButtonFace=r200 g210 b220
ButtonText=300,0,0

[Colour2]
color=0,128,255
[Something]
x=1
[COLOUR1]
color=9 9 9

[Button.Narrow]
Action=1
Align=1
Xcoord=20
ButtonImage=b60.bmp
[Button.Wide]
Action=2
ButtonImage=b130.bmp
[Button.Negative]
Action=-1
ButtonImage=b60.bmp
[Button.Icon]
Action=3
ButtonImage=b60.bmp
[Button.Given]
Action=0
frame=4
ButtonImage=b60.bmp
[Buttons]
Bitmap=button.bmp
LeftWidth=3
CheckButton=check.bmp
[Button.Radio]
Action=9

[MDICONTROLS]
Image=mdi.bmp

[ComboButton]
Image=combo.bmp
[Tabs]
Image=tab.bmp
Border=tabborder.bmp
Tile=2
[HorzScrollThumb]
Image=thumb.bmp
FrameCount=5
[Toolbars]
Image=toolbar.jpg
[Progress]
Bitmap=broken.bmp
)";

std::vector<SkinArchiveEntry> DescriptionImages() {
  QImage combo(8, 2, QImage::Format_RGB32);
  combo.fill(qRgb(0, 0, 255));
  combo.setPixel(0, 0, qRgb(255, 0, 0));
  std::vector<uint8_t> broken = SolidBmp(4, 4);
  broken.resize(40);
  return {
      {"top.bmp", SolidBmp(30, 40)},    {"left.bmp", SolidBmp(8, 10)},     {"right.bmp", SolidBmp(8, 10)},
      {"b60.bmp", SolidBmp(60, 20)},    {"b130.bmp", SolidBmp(130, 20)},   {"button.bmp", SolidBmp(50, 10)},
      {"check.bmp", SolidBmp(104, 13)}, {"mdi.bmp", SolidBmp(120, 10)},    {"combo.bmp", skin_test::BmpBytes(combo)},
      {"tab.bmp", SolidBmp(50, 10)},    {"tabborder.bmp", SolidBmp(6, 6)}, {"thumb.bmp", SolidBmp(15, 5)},
      {"menubar.bmp", SolidBmp(4, 8)},  {"toolbar.jpg", SolidBmp(5, 5)},   {"broken.bmp", broken},
  };
}

class SkinDataParse : public ::testing::Test {
 protected:
  void SetUp() override {
    skin.SetSkinFile(files.Archive("test.skn", kDescription, DescriptionImages()));
    ASSERT_FALSE(skin.SkinPending());
  }
  CapturedMessages messages;
  SkinFiles files;
  TSkinData skin;
};

TEST_F(SkinDataParse, NameBordersAndTitle) {
  EXPECT_EQ(skin.SkinName(), "测试皮肤");

  const TDataSkinBorder& top = skin.Border(TSkinData::bsTop);
  EXPECT_EQ(top.Bitmap.size(), QSize(30, 40));  // the folder of the value is dropped
  EXPECT_EQ(top.LeftWidth, 7);
  EXPECT_EQ(top.RightWidth, 9);
  EXPECT_EQ(top.TopHeight, 0);
  EXPECT_EQ(top.Frame, 2);
  EXPECT_EQ(top.Tile, 1);
  EXPECT_EQ(top.Trans, 1);

  const TDataSkinBorder& left = skin.Border(TSkinData::bsLeft);
  EXPECT_EQ(left.TopHeight, 3);
  EXPECT_EQ(left.BottomHeight, 4);
  EXPECT_EQ(left.LeftWidth, 0);
  EXPECT_EQ(left.Frame, 1);  // a frame count of 0 would divide by zero
  // Image names must end in ".bmp" exactly; a drive goes with the folder.
  EXPECT_TRUE(skin.Border(TSkinData::bsRight).Bitmap.isNull());
  EXPECT_EQ(skin.Border(TSkinData::bsBottom).Bitmap.size(), QSize(8, 10));

  const TDataSkinTitle& title = skin.Title();
  EXPECT_EQ(title.LeftWidth, 25);
  EXPECT_EQ(title.TextAlignment, 1);
  EXPECT_EQ(title.FontHeight, 16);
  EXPECT_EQ(title.Frame, 2);
  EXPECT_EQ(title.ActiveText, clNone);                  // green and blue missing
  EXPECT_EQ(title.InActiveText, RGBColor(10, 44, 30));  // the low byte of 300
}

TEST_F(SkinDataParse, Colours) {
  const TSkinColours& c = skin.Colours();
  EXPECT_EQ(c.WindowText, RGBColor(1, 2, 3));
  EXPECT_EQ(c.ButtonFace, RGBColor(200, 210, 220));
  EXPECT_EQ(c.Menubar, c.ButtonFace);
  EXPECT_EQ(c.ButtonText, RGBColor(44, 0, 0));
  EXPECT_EQ(c.Hilight, clHighlight);
  EXPECT_EQ(c.ButtonDkShadow, clBtnShadow);
  EXPECT_EQ(skin.ColourTable(), (std::vector<TColor>{RGBColor(0, 128, 255), RGBColor(9, 9, 9)}));
  EXPECT_EQ(skin.FaceBrush().color(), QColor(200, 210, 220));
  // Text colours of the objects default to the skin's ButtonText.
  EXPECT_EQ(skin.Buttons().NormalColour2, RGBColor(44, 0, 0));
  EXPECT_EQ(skin.Buttons().NormalColour, -1);
}

TEST_F(SkinDataParse, TitleBarButtons) {
  const std::vector<TDataSkinSysButton>& b = skin.SysButtons();
  // Five BUTTON sections (not Buttons, not Button.Radio) and three for
  // maximised child windows.
  ASSERT_EQ(b.size(), 8u);
  const struct {
    const char* name;
    int frame;
    bool image;
  } expected[] = {
      {"BUTTON.NARROW", 3, true}, {"BUTTON.WIDE", 6, true},  {"BUTTON.NEGATIVE", 6, true},
      {"BUTTON.ICON", 3, false},  {"BUTTON.GIVEN", 4, true},
  };
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(b[i].Name, expected[i].name);
    EXPECT_EQ(b[i].Frame, expected[i].frame);
    EXPECT_EQ(!b[i].Bitmap.isNull(), expected[i].image);
  }
  EXPECT_EQ(b[0].Align, 1);
  EXPECT_EQ(b[0].Xcoord, 20);
  EXPECT_EQ(b[0].CombineOp, -1);

  for (int i = 0; i < 3; ++i) {
    const TDataSkinSysButton& mdi = b[5 + i];
    EXPECT_EQ(mdi.Action, 7 + i);
    EXPECT_EQ(mdi.Align, 100);
    EXPECT_EQ(mdi.Visibility, 100);
    EXPECT_EQ(mdi.Frame, 4);
    EXPECT_EQ(mdi.Bitmap.size(), QSize(40, 10));
    EXPECT_EQ(mdi.Xcoord, (3 - i) * 14);
  }
}

TEST_F(SkinDataParse, ButtonsAndOptionalObjects) {
  const TDataSkinButton& buttons = skin.Buttons();
  EXPECT_EQ(buttons.LeftWidth, 3);
  EXPECT_EQ(buttons.Frame, 5);
  EXPECT_EQ(buttons.CheckButtonFrame, 8);  // 104 wide, 13 high: 13-pixel frames
  EXPECT_EQ(buttons.RadioButtonFrame, 4);  // no image: at least 4

  const TDataSkinBorder* combo = skin.BorderObject(TSkinObjectKind::ComboButton);
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->Frame, 4);
  EXPECT_EQ(combo->Bitmap2.pixel(7, 0), qRgb(255, 0, 0));  // mirrored copy
  EXPECT_EQ(combo->Bitmap2.pixel(0, 0), qRgb(0, 0, 255));

  const TDataSkinBorder* tabs = skin.BorderObject(TSkinObjectKind::Tabs);
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->Bitmap2.size(), QSize(6, 6));
  EXPECT_EQ(tabs->Tile, 0);  // above 1
  EXPECT_EQ(tabs->Frame, 5);

  ASSERT_NE(skin.Object(TSkinObjectKind::HorzScrollThumb), nullptr);
  EXPECT_EQ(skin.Object(TSkinObjectKind::HorzScrollThumb)->Frame, 5);

  const TDataSkinObject* menuBar = skin.Object(TSkinObjectKind::menuBar);
  ASSERT_NE(menuBar, nullptr);
  EXPECT_EQ(menuBar->LeftWidth, 1);
  EXPECT_EQ(menuBar->RightWidth, 1);

  // A damaged bitmap gives an empty image; the object still exists.
  const TDataSkinObject* progress = skin.Object(TSkinObjectKind::Progress);
  ASSERT_NE(progress, nullptr);
  EXPECT_TRUE(progress->Bitmap.isNull());

  EXPECT_EQ(skin.Object(TSkinObjectKind::Toolbars), nullptr);  // not a ".bmp"
  EXPECT_EQ(skin.Object(TSkinObjectKind::Scrollbar), nullptr);
}

TEST(SkinData, CheckAndRadioFrameCounts) {
  CapturedMessages messages;
  SkinFiles files;
  const struct {
    const char* key;    // RadioButtonFrame line, or empty
    int width, height;  // radio image, 0 for none
    int frames;
  } cases[] = {
      {"", 0, 0, 4},
      {"", 104, 13, 8},
      {"", 160, 16, 10},
      {"", 40, 16, 4},
      {"RadioButtonFrame=2", 104, 13, 2},
      {"RadioButtonFrame=-3", 104, 13, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.key << " " << c.width << "x" << c.height);
    std::string description = "[Buttons]\nRadioButton=radio.bmp\n" + std::string(c.key) + "\n";
    std::vector<SkinArchiveEntry> images;
    if (c.width > 0) images.push_back({"radio.bmp", SolidBmp(c.width, c.height)});
    TSkinData skin;
    skin.SetSkinFile(files.Archive("radio.skn", description, images));
    EXPECT_EQ(skin.Buttons().RadioButtonFrame, c.frames);
  }
}

TEST(SkinData, SectionNamesAreUpperCasedInAsciiOnly) {
  CapturedMessages messages;
  SkinFiles files;
  TSkinData skin;
  skin.SetSkinFile(files.Archive("name.skn", "[Button.é]\nAction=4\n"));
  ASSERT_EQ(skin.SysButtons().size(), 4u);
  EXPECT_EQ(skin.SysButtons()[0].Name, "BUTTON.é");
  EXPECT_EQ(skin.SysButtons()[0].Action, 4);
}

// Each colour section gives the table one colour, in file order, read from
// the first section of its name (names compare without regard to case);
// "Colours", in any case, and names that only resemble the prefix give none;
// a section without a colour gives the window text colour.
TEST(SkinData, ColourTableReadsEachColourSectionByItsName) {
  CapturedMessages messages;
  SkinFiles files;
  TSkinData skin;
  skin.SetSkinFile(files.Archive("colours.skn",
                                 "[Colour1]\ncolor=1,1,1\n[colour2]\nColor=2,2,2\n[COLOUR1]\ncolor=3,3,3\n"
                                 "[colourS]\ncolor=4,4,4\n[Colour]\ncolor=5,5,5\n[Colou]\ncolor=6,6,6\n"
                                 "[ Colourx ]\n[Colour4]\ncolor=\n[Colour\xC3\xA9]\ncolor=7,7,7\n"));
  EXPECT_EQ(skin.ColourTable(),
            (std::vector<TColor>{RGBColor(1, 1, 1), RGBColor(2, 2, 2), RGBColor(1, 1, 1), RGBColor(5, 5, 5),
                                 clWindowText, clWindowText, RGBColor(7, 7, 7)}));
}

TEST(SkinData, NewComponentDefaults) {
  TSkinData skin;
  EXPECT_FALSE(skin.Active());
  EXPECT_EQ(skin.DisableTag(), 99);
  EXPECT_TRUE(skin.SkinPending());
  EXPECT_TRUE(HasSkinControl(skin.SkinControls(), xcSystemMenu));
  EXPECT_FALSE(HasSkinControl(skin.SkinControls(), xcFrReport));
  EXPECT_TRUE(skin.Skin3rd().contains("TDorozUvView=scrollbar"));
  EXPECT_EQ(skin.SkinStore(), "(none)");
  EXPECT_EQ(skin.Border(TSkinData::bsBottom).Name, "Bottom");
  EXPECT_EQ(skin.MenuImages().size(), QSize(64, 16));
}

TEST(SkinData, MissingFileOnlyStoresTheName) {
  CapturedMessages messages;
  SkinFiles files;
  TSkinData skin;
  skin.SetSkinFile(files.Archive("a.skn", "[TitlebarSkin]\nSkinName=first\n"));
  ASSERT_EQ(skin.SkinName(), "first");

  skin.SetSkinFile("/nonexistent/skins/b.skn");
  EXPECT_EQ(skin.SkinFile(), "/nonexistent/skins/b.skn");
  EXPECT_EQ(skin.SkinName(), "first");
}

TEST(SkinData, RefusedOrDamagedSkinLeavesThePreviousOneInForce) {
  CapturedMessages messages;
  SkinFiles files;
  TSkinData skin;
  skin.SetSkinFile(files.Archive("good.skn", "[TitlebarSkin]\nSkinName=good\n[Colours]\nButtonFace=1,2,3\n"));
  ASSERT_FALSE(skin.SkinPending());

  skin.SetSkinFile(files.Archive("old.skn", "[TitlebarSkin]\nSkinName=old\n", {}, 19999));
  EXPECT_EQ(messages.texts, QStringList("This is Older Skin File\rPlease update to new version !"));
  EXPECT_TRUE(skin.SkinPending());
  EXPECT_EQ(skin.SkinName(), "good");

  std::vector<uint8_t> cut = BuildSkinArchive({{"skin.ini", Bytes("[TitlebarSkin]\nSkinName=cut\n")}});
  cut.resize(cut.size() - 3);
  EXPECT_THROW(skin.SetSkinFile(files.Write("cut.skn", cut)), ElzhException);
  EXPECT_EQ(skin.SkinName(), "good");
  EXPECT_EQ(skin.Colours().ButtonFace, RGBColor(1, 2, 3));
}

TEST(SkinData, ArchiveWithoutDescriptionIsReported) {
  CapturedMessages messages;
  SkinFiles files;
  TSkinData skin;
  const QString path = files.Write("nodesc.skn", BuildSkinArchive({{"top.bmp", SolidBmp(2, 2)}}));
  EXPECT_THROW(skin.SetSkinFile(path), ESkinArchiveError);
  EXPECT_TRUE(skin.SkinPending());
}

// A run-length coded 8-bit bitmap whose data is only the end-of-bitmap code:
// a few dozen bytes that claim any size.
std::vector<uint8_t> RunLengthBitmap(int32_t width, int32_t height) {
  std::vector<uint8_t> b(14 + 40 + 4 + 2, 0);
  auto put32 = [&b](size_t at, int64_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, static_cast<int64_t>(b.size()));
  put32(10, 14 + 40 + 4);  // pixel data after one palette entry
  put32(14, 40);
  put32(18, width);
  put32(22, height);
  b[26] = 1;     // planes
  b[28] = 8;     // bits per pixel
  put32(30, 1);  // RLE8
  put32(34, 2);
  put32(46, 1);            // one palette colour
  b[14 + 40 + 4 + 1] = 1;  // 0, 1: end of bitmap
  return b;
}

// The same entry under twelve image keys.
std::string TwelveKeysNaming(const char* entry) {
  std::string d = "[TitlebarSkin]\nSkinName=many\n[Personality]\n";
  for (const char* key : {"Left", "Right", "Top", "Bottom", "TextBack", "menuBar"})
    d += std::string(key) + "=" + entry + "\n";
  d += "[Buttons]\n";
  for (const char* key : {"Bitmap", "CheckButton", "RadioButton"}) d += std::string(key) + "=" + entry + "\n";
  for (const char* section : {"MDICONTROLS", "GroupBoxEdge", "Toolbars"})
    d += std::string("[") + section + "]\nImage=" + entry + "\n";
  return d;
}

int64_t PeakMemoryKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A skin whose bitmaps would decode to far more than their bytes is refused
// before anything is decoded, with the archive's damage error; the previous
// skin stays.
TEST(SkinData, OversizedBitmapsAreRefusedBeforeDecoding) {
  CapturedMessages messages;
  SkinFiles files;
  TSkinData skin;
  skin.SetSkinFile(files.Archive("good.skn", "[TitlebarSkin]\nSkinName=good\n"));
  ASSERT_EQ(skin.SkinName(), "good");

  std::string fiveImages = "[TitlebarSkin]\nSkinName=five\n[Personality]\n";
  std::vector<SkinArchiveEntry> fiveEntries;
  for (int i = 0; i < 5; ++i) {
    const std::string name = "e" + std::to_string(i) + ".bmp";
    fiveImages += std::string(i == 0   ? "Left"
                              : i == 1 ? "Right"
                              : i == 2 ? "Top"
                              : i == 3 ? "Bottom"
                                       : "TextBack") +
                  "=" + name + "\n";
    fiveEntries.push_back({name, RunLengthBitmap(4096, 4096)});
  }
  const struct {
    const char* name;
    std::string description;
    std::vector<SkinArchiveEntry> entries;
    const char* message;
    int64_t maxGrowthKb;  // of the peak memory; 0: not measured
  } cases[] = {
      // Twelve 32-bit copies took 1.5 GB: nothing is decoded now.
      {"one bitmap past the pixel limit under twelve keys",
       TwelveKeysNaming("big.bmp"),
       {{"big.bmp", RunLengthBitmap(5792, 5792)}},
       "Skin archive damaged: bitmap too large (33547264 pixels)",
       32 * 1024},
      // Four are decoded (256 MB), the fifth is refused.
      {"five bitmaps at the pixel limit", fiveImages, fiveEntries,
       "Skin archive damaged: bitmaps too large (more than 256 MB in all)", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = files.Archive("bomb.skn", c.description, c.entries);
    const int64_t before = PeakMemoryKb();
    try {
      skin.SetSkinFile(path);
      ADD_FAILURE() << "loaded";
    } catch (const ESkinArchiveError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    if (c.maxGrowthKb > 0) {
      EXPECT_LT(PeakMemoryKb() - before, c.maxGrowthKb);
    }
    EXPECT_EQ(skin.SkinName(), "good");
  }
}

// A bitmap at the pixel limit named by twelve keys is decoded once: every key
// holds the same image.
TEST(SkinData, OneEntryUnderManyKeysIsDecodedOnce) {
  CapturedMessages messages;
  SkinFiles files;
  TSkinData skin;
  const int64_t before = PeakMemoryKb();
  skin.SetSkinFile(
      files.Archive("shared.skn", TwelveKeysNaming("big.bmp"), {{"big.bmp", RunLengthBitmap(4096, 4096)}}));
  ASSERT_FALSE(skin.SkinPending());
  EXPECT_LT(PeakMemoryKb() - before, 300 * 1024);  // one 64 MB image, not twelve
  const QImage& left = skin.Border(TSkinData::bsLeft).Bitmap;
  ASSERT_EQ(left.size(), QSize(4096, 4096));
  for (const QImage* other : {&skin.Border(TSkinData::bsRight).Bitmap, &skin.Title().Bitmap, &skin.Buttons().Bitmap,
                              &skin.Buttons().CheckBitmap, &skin.Object(TSkinObjectKind::Toolbars)->Bitmap}) {
    EXPECT_EQ(other->constBits(), left.constBits());
  }
}

TEST(SkinData, DescriptionWithoutColoursGivesSystemColours) {
  CapturedMessages messages;
  SkinFiles files;
  TSkinData skin;
  skin.SetSkinFile(files.Archive("plain.skn", "[TitlebarSkin]\nSkinName=plain\n"));
  const TSkinColours defaults;
  EXPECT_EQ(skin.Colours().ButtonFace, clBtnFace);
  EXPECT_EQ(skin.Colours().Menubar, clBtnFace);
  EXPECT_EQ(skin.Colours().TitleTextNoActive, defaults.TitleTextNoActive);
  EXPECT_TRUE(skin.ColourTable().empty());
  // Three buttons for maximised child windows, without images.
  ASSERT_EQ(skin.SysButtons().size(), 3u);
  EXPECT_TRUE(skin.SysButtons()[0].Bitmap.isNull());
}

TEST(SkinData, SkinStreamRoundTrip) {
  CapturedMessages messages;
  SkinFiles files;
  TSkinData source;
  source.SetSkinFile(files.Archive("s.skn", "[TitlebarSkin]\nSkinName=stored\n"));
  TMemoryStream form;
  source.WriteSkinStream(form);
  form.SetPosition(0);

  TSkinData target;
  target.ReadSkinStream(form);
  EXPECT_EQ(target.SkinName(), "stored");
  EXPECT_FALSE(target.SkinPending());

  // A count larger than the bytes that follow.
  TMemoryStream bad = skin_test::StreamOf(skin_test::Le32(1000));
  TSkinData other;
  EXPECT_THROW(other.ReadSkinStream(bad), EReadError);
}

TEST(SkinData, FilterFormClass) {
  TSkinData skin;
  const struct {
    const char* cls;
    TSkinControlTypes controls;
    bool doSkin;
  } cases[] = {
      {"SysMonthCal32", kDefaultSkinControls, false},
      {"TfrDesigner", kDefaultSkinControls, true},
      {"TfrDesigner", kDefaultSkinControls | SkinControlBit(xcFrReport), false},
      {"TForm1", kDefaultSkinControls | SkinControlBit(xcFrReport), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cls);
    skin.SetSkinControls(c.controls);
    bool doSkin = true;
    skin.FilterFormClass(c.cls, doSkin);
    EXPECT_EQ(doSkin, c.doSkin);
  }
  skin.OnFormSkin = [](QObject*, const QString& name, bool& doSkin) { doSkin = name == "SysMonthCal32"; };
  bool doSkin = false;
  skin.FilterFormClass("SysMonthCal32", doSkin);
  EXPECT_TRUE(doSkin);
}

TEST(ParseSkinColour, Texts) {
  const struct {
    const char* text;
    TColor colour;
  } cases[] = {
      {"255,0,0", RGBColor(255, 0, 0)},
      {"255 0 0", RGBColor(255, 0, 0)},
      {"r255 g0 b0", RGBColor(255, 0, 0)},
      {" 0,128,255 ", RGBColor(0, 128, 255)},
      {"300,0,0", RGBColor(44, 0, 0)},
      {"256,257,258", RGBColor(0, 1, 2)},
      {"511 767 1023", RGBColor(255, 255, 255)},
      {"1,2,3,4", RGBColor(1, 2, 3)},
      {"7,8", RGBColor(7, 0, 0)},
      {"99999999999999999999,1,1", RGBColor(0, 1, 1)},
      {"-5,10,20", RGBColor(5, 10, 20)},
      {"", RGBColor(0, 0, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseSkinColour(c.text), c.colour);
  }
}

}  // namespace

namespace {

// A description of `count` sections of the given kind after a named skin.
std::string ManySections(const char* kind, int count, const char* body) {
  std::string d = "[TitlebarSkin]\nSkinName=many\n";
  for (int i = 0; i < count; ++i) d += "[" + std::string(kind) + std::to_string(i) + "]\n" + body;
  return d;
}

// A description of 50,000 colour sections (351 kB) once took a minute: each
// section was looked up by a scan of all sections before it, so 100,000
// took four times as long. Reading it now grows with its size; the bound is
// generous for a loaded machine.
TEST(SkinData, ManyColourSectionsLoadInTimeGrowingWithTheirNumber) {
  CapturedMessages messages;
  SkinFiles files;
  TSkinData skin;
  const QString path = files.Archive("colours.skn", ManySections("Colour", 100000, "color=1,2,3\n"));
  QElapsedTimer timer;
  timer.start();
  skin.SetSkinFile(path);
  EXPECT_LT(timer.elapsed(), 60000);
  ASSERT_EQ(skin.ColourTable().size(), 100000u);
  EXPECT_EQ(skin.ColourTable().back(), RGBColor(1, 2, 3));
}

// What a description may ask for is bounded; past a bound it is refused with
// the bound in the message and the skin in force stays as it was.
TEST(SkinData, DescriptionsAskingForTooMuchAreRefusedNamingTheLimit) {
  CapturedMessages messages;
  SkinFiles files;
  TSkinData skin;
  const QString good = files.Archive("good.skn", "[TitlebarSkin]\nSkinName=good\n[Colours]\nButtonFace=1,2,3\n");
  skin.SetSkinFile(good);
  ASSERT_FALSE(skin.SkinPending());

  // Exactly at the bound is read.
  TSkinData edge;
  edge.SetSkinFile(files.Archive("edge.skn", ManySections("Button.", kMaxSkinSysButtons, "Action=1\n")));
  EXPECT_EQ(edge.SysButtons().size(), static_cast<size_t>(kMaxSkinSysButtons) + 3);

  std::string sections = "[TitlebarSkin]\nSkinName=sections\n";
  for (int i = 0; i < kMaxSkinSections; ++i) sections += "[S]\n";
  const struct {
    const char* name;
    std::string description;
    const char* message;
  } cases[] = {
      {"title-bar buttons", ManySections("Button.", kMaxSkinSysButtons + 1, "Action=1\n"),
       "Skin description refused: more than 64 title-bar buttons"},
      {"sections", sections, "Skin description refused: more than 250000 sections"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      skin.SetSkinFile(files.Archive("much.skn", c.description));
      ADD_FAILURE() << "loaded";
    } catch (const ESkinArchiveError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(skin.SkinName(), "good");
    EXPECT_EQ(skin.SkinFile(), good);
    EXPECT_FALSE(skin.SkinPending());
    EXPECT_EQ(skin.Colours().ButtonFace, RGBColor(1, 2, 3));
  }
}

// A file that is no skin changes nothing: the component keeps the bytes, the
// name and the state of the skin in force, so writing its stream or
// switching it on again uses that skin.
TEST(SkinData, FileThatCannotBeReadLeavesStreamNameAndStateAsTheyWere) {
  CapturedMessages messages;
  SkinFiles files;
  TSkinData skin;
  const QString good = files.Archive("good.skn", "[TitlebarSkin]\nSkinName=good\n");
  skin.SetSkinFile(good);
  const std::vector<uint8_t> bytes = skin.SkinStream().Bytes();
  EXPECT_THROW(skin.SetSkinFile(files.Write("junk.skn", Bytes("no skin at all"))), Exception);
  EXPECT_EQ(skin.SkinFile(), good);
  EXPECT_FALSE(skin.SkinPending());
  EXPECT_EQ(skin.SkinStream().Bytes(), bytes);
}

}  // namespace
