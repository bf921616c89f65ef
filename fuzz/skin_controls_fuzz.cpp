// fuzz-deps: endo_skin
// Skin descriptions naming the images of the control painters (buttons,
// check glyphs, scroll bars and thumbs, tabs, combo box, progress bar,
// header, status bar, slider thumbs, spin buttons) with any frame counts,
// margins and colours, over an archive of odd images (1 x 1, very tall,
// all magenta, wide strips): a skinned form of every kind of control is
// painted, and unskinned, in bounded time.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/skin_fuzz_images.h"
#include "skin/form_skin.h"
#include "skin/skin_data.h"
#include "skin/skin_reader.h"

namespace {

endo::fuzz::Seeds MakeSeeds() {
  // The image names match entries of the archive that Images builds, and the numbers deliberately
  // do not fit them: FrameCount=1000 on strip.bmp, 230 pixels wide, leaves less than one pixel a
  // frame, and LeftWidth=900 is wider than the whole strip.
  return {{"controls.ini",
           "[Colours]\r\nButtonFace=200,210,220\r\nScrollbar=30,60,90\r\n[Buttons]\r\nBitmap=strip.bmp\r\n"
           "CheckButton=one.bmp\r\nRadioButton=strip.bmp\r\nRadioButtonFrame=1000\r\nLeftWidth=900\r\nTrans=1\r\n"
           "[Scrollbar]\r\nImage=one.bmp\r\n[VertScroll]\r\nImage=tall.bmp\r\nTile=1\r\nTopHeight=-5\r\n"
           "[VertScrollThumb]\r\nImage=strip.bmp\r\nFrameCount=1000\r\n[Tabs]\r\nImage=strip.bmp\r\n"
           "Border=magenta.bmp\r\n[SunkEdge]\r\nImage=one.bmp\r\n[ComboButton]\r\nImage=strip.bmp\r\n"
           "[ExtraImages]\r\nImage=tall.bmp\r\n[Progress]\r\nBitmap=strip.bmp\r\nChunk=one.bmp\r\nStyle=1\r\n"},
          {"thumbs.ini",
           "[HorzScrollThumb]\r\nImage=magenta.bmp\r\nFrameCount=-3\r\n[Trackbar.ThumbHorz]\r\nImage=tall.bmp\r\n"
           "[UpDown.Vert]\r\nImage=strip.bmp\r\nGlyphImage=tall.bmp\r\n[Headerbar]\r\nImage=one.bmp\r\n"
           "[StatusBarEdges]\r\nImage=strip.bmp\r\nLeftWidth=100000\r\n"}};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // The seeds are plain string literals, so they can be written before the application exists.
  endo::fuzz::WriteSeedsIfAsked(MakeSeeds);
  endo::fuzz::StartSkinApplication(argc, argv);
  return 0;
}

namespace {

// The archive is built on the first call and then shared read-only by every input, which saves
// encoding the 20000-row image again each time. Only the ini text varies between runs.
const TSkinReader& Images() {
  static TSkinReader reader;
  static const bool loaded = [] {
    return endo::fuzz::LoadSkinImages(
        reader, {{"skin.ini", {'[', 'x', ']'}},
                 {"one.bmp", endo::fuzz::SkinBmp(endo::fuzz::MarkedImage(1, 1, qRgb(40, 70, 120)))},
                 {"strip.bmp", endo::fuzz::SkinBmp(endo::fuzz::MarkedImage(230, 16, qRgb(90, 70, 120)))},
                 {"tall.bmp", endo::fuzz::SkinBmp(endo::fuzz::MarkedImage(3, 20000, qRgb(10, 20, 30)))},
                 {"magenta.bmp", endo::fuzz::SkinBmp(endo::fuzz::MarkedImage(20, 20, qRgb(255, 0, 255)))}});
  }();
  (void)loaded;
  return reader;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Declared before the window and the form, so the skin is destroyed last; the form is handed its
  // address.
  TSkinData skin;
  try {
    skin.ParseSkinIni(std::string(reinterpret_cast<const char*>(data), size), Images());
  } catch (const Exception&) {
    // A description the parser rejects ends the run before a widget is built.
    return 0;
  }
  QWidget window;
  // The layout belongs to the window and makes it the parent of each widget added, so the plain
  // new calls below need no delete.
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(new QPushButton(QStringLiteral("确认")));
  auto* check = new QCheckBox(QStringLiteral("勾"));
  // Partially checked is the third state, beside checked and unchecked, and asks for its own
  // glyph.
  check->setTristate(true);
  check->setCheckState(Qt::PartiallyChecked);
  layout->addWidget(check);
  layout->addWidget(new QRadioButton(QStringLiteral("圆")));
  layout->addWidget(new QToolButton);
  auto* combo = new QComboBox;
  combo->addItems({QStringLiteral("a"), QStringLiteral("b")});
  layout->addWidget(combo);
  layout->addWidget(new QLineEdit);
  layout->addWidget(new QSpinBox);
  layout->addWidget(new QSlider(Qt::Horizontal));
  auto* progress = new QProgressBar;
  // 40 in the default range of 0 to 100 leaves the bar partly filled, so both the chunk and the
  // empty part show.
  progress->setValue(40);
  layout->addWidget(progress);
  auto* tabs = new QTabWidget;
  tabs->addTab(new QWidget, QStringLiteral("页"));
  tabs->setTabPosition(QTabWidget::West);
  layout->addWidget(tabs);
  // 50 rows and 30 columns do not fit a 300 by 600 window, so the table needs scroll bars both
  // ways.
  auto* table = new QTableWidget(50, 30);
  layout->addWidget(table);
  auto* memo = new QPlainTextEdit(QString(2000, QLatin1Char('\n')));
  layout->addWidget(memo);
  layout->addWidget(new QStatusBar);
  window.resize(300, 600);
  TWinSkinForm form;
  form.SetWindow(&window);
  form.AttachForm(&skin, &window);
  // Sized from the window, so this has to follow the resize.
  QImage image(window.size(), QImage::Format_RGB32);
  // Paints the window and its children into the image without showing it.
  window.render(&image);
  // Runs while the window, its controls and the skin are all still alive.
  form.Unskin();
  return 0;
}
