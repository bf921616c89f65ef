// Name tables and the control, component, resource and graphic helpers of
// the report library.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include "platform/core/color.h"
#include "report/expr/rm_tables.h"
#include "report/model/rm_control_utils.h"
#include "report/model/rm_globals.h"

namespace {

// Entries are found by index, so the order, the empty slot 1 and the spelling "LineThough#" all
// have to stay as they are. An inserted name would shift everything after it.
TEST(NameTablesTest, SystemVariablesAndColoursByIndex) {
  const QStringList& vars = RMSysVarNames();
  ASSERT_EQ(vars.size(), 9);
  EXPECT_EQ(vars[0], "Page#");
  EXPECT_TRUE(vars[1].isEmpty());
  EXPECT_EQ(vars[5], "LineThough#");
  EXPECT_EQ(vars[8], "TotalPages");

  const QStringList& colours = RMColorNames();
  ASSERT_EQ(colours.size(), 42);
  EXPECT_EQ(colours[0], "clWhite");
  EXPECT_EQ(colours[15], "clAqua");
  EXPECT_EQ(colours[16], "clTransparent");
  EXPECT_EQ(colours[17], "clScrollBar");
  EXPECT_EQ(colours[41], "clInfoBk");
  // removeDuplicates returns how many entries it took out, so 0 means that all 42 names differ. It
  // runs on a copy because the table itself is const.
  QStringList unique = colours;
  EXPECT_EQ(unique.removeDuplicates(), 0);
}

// Components below the given form are listed by plain name at any depth, as EditB inside Panel
// shows. Those of another top-level form get that form's name in front.
TEST(ComponentNamesTest, OwnNamesPlainOthersQualified) {
  QWidget form1, form2;
  form1.setObjectName("Form1");
  form2.setObjectName("Form2");
  auto* a = new QLineEdit(&form1);
  a->setObjectName("EditA");
  auto* nested = new QWidget(&form1);
  nested->setObjectName("Panel");
  auto* b = new QLineEdit(nested);
  b->setObjectName("EditB");
  auto* c = new QLineEdit(&form2);
  c->setObjectName("EditC");
  auto* skipped = new QLineEdit(&form2);
  skipped->setObjectName("EditSkip");
  (new QLineEdit(&form2))->setObjectName("");     // unnamed: not listed
  (new QLabel(&form2))->setObjectName("Label1");  // another class

  // The old entry shows that the call replaces the list instead of adding to it. The result is
  // sorted before comparing, so the order of the search is not part of the test.
  QStringList names{"stale"};
  RMGetComponentNames(&form1, &QLineEdit::staticMetaObject, names, skipped);
  names.sort();
  EXPECT_EQ(names, (QStringList{"EditA", "EditB", "Form2.EditC"}));

  // With nullptr no component is left out. The class passed in decides what is listed, so the line
  // edits from the first call are gone.
  RMGetComponentNames(&form1, &QLabel::staticMetaObject, names, nullptr);
  EXPECT_EQ(names, QStringList{"Form2.Label1"});
}

TEST(ControlsTest, EnablingSetsColoursAndState) {
  QWidget parent;
  auto* label = new QLabel(&parent);
  auto* button = new QPushButton(&parent);
  auto* panel = new QWidget(&parent);
  auto* edit = new QLineEdit(panel);
  auto* combo = new QComboBox(panel);
  // Converts a palette colour to the library's number format, so it can be compared with
  // ColorToRGB, which resolves system colours such as clGrayText.
  auto color = [](QWidget* w, QPalette::ColorRole role) { return endo::QColorToColor(w->palette().color(role)); };

  // The colour role depends on the control: a label changes its text colour, a button its Base
  // colour. Enabling again must put both back.
  RMSetControlsEnabled({label, button}, false);
  EXPECT_FALSE(label->isEnabled());
  EXPECT_FALSE(button->isEnabled());
  EXPECT_EQ(color(label, QPalette::WindowText), ColorToRGB(clGrayText));
  EXPECT_EQ(color(button, QPalette::Base), ColorToRGB(clBtnFace));
  RMSetControlsEnabled({label, button}, true);
  EXPECT_TRUE(label->isEnabled());
  EXPECT_EQ(color(label, QPalette::WindowText), ColorToRGB(clWindowText));
  EXPECT_EQ(color(button, QPalette::Base), ColorToRGB(clWindow));

  // Reaches the controls nested in the panel but leaves the parent itself enabled. Qt reports a
  // child of a disabled widget as disabled anyway, so only the colour checks below prove that edit
  // and combo were handled themselves.
  RMEnableChildControls(&parent, false);
  for (QWidget* w : {static_cast<QWidget*>(label), static_cast<QWidget*>(panel), static_cast<QWidget*>(edit),
                     static_cast<QWidget*>(combo)})
    EXPECT_FALSE(w->isEnabled());
  EXPECT_TRUE(parent.isEnabled());
  EXPECT_EQ(color(edit, QPalette::Base), ColorToRGB(clInactiveBorder));
  EXPECT_EQ(color(combo, QPalette::Base), ColorToRGB(clInactiveBorder));
  RMEnableChildControls(&parent, true);
  EXPECT_TRUE(edit->isEnabled());
  EXPECT_EQ(color(edit, QPalette::Base), ColorToRGB(clWindow));
}

TEST(LocalizedPropertyTest, SetsDeclaredTextPropertiesOnly) {
  QLabel label;
  label.setText("old");
  RMSetLocalizedStrProp(&label, "TEXT", 47206);  // any letter case
  EXPECT_EQ(label.text(), "错误");
  RMSetLocalizedStrProp(&label, "text", 1);  // no text for the id: unchanged
  EXPECT_EQ(label.text(), "错误");
  // Qt's setProperty would create a dynamic property for an unknown name. The invalid value read
  // back shows that the name is checked against the declared properties first.
  RMSetLocalizedStrProp(&label, "Caption", 47207);  // no such property
  EXPECT_FALSE(label.property("Caption").isValid());
  RMSetLocalizedStrProp(&label, "enabled", 47207);  // not a text property
  EXPECT_TRUE(label.isEnabled());
}

// A bitmap file header and information header with the given pixels per
// metre, cut to `size` bytes.
QByteArray BitmapHeader(qint32 xPpm, qint32 yPpm, int size = 54) {
  // The 54 bytes are the 14 byte file header and the 40 byte information header, zero except where
  // set below.
  QByteArray b(54, '\0');
  b[0] = 'B';
  b[1] = 'M';
  // Writes the lowest byte first: 11811 is 0x2E23 and is stored as 23 2E 00 00. The cast to
  // unsigned keeps the shifts well defined for a negative value such as -5.
  auto put = [&b](int at, qint32 v) {
    for (int k = 0; k < 4; ++k) b[at + k] = char((quint32(v) >> (8 * k)) & 0xFF);
  };
  // In a BMP, offset 14 holds the size of the information header, and 38 and 42 hold the
  // horizontal and vertical pixels per metre.
  put(14, 40);
  put(38, xPpm);
  put(42, yPpm);
  return b.left(size);
}

TEST(GraphicResolutionTest, BitmapsGiveTheirResolutionOthers96) {
  // The expected numbers match a division by 39 with rounding: 11811 / 39 = 302.8 gives 303 and
  // 3780 / 39 = 96.9 gives 97. A zero or negative value, or a result of 0, becomes 96 for that
  // axis alone. In the 53 byte case both values are still present, yet the incomplete header is
  // refused.
  const struct {
    QByteArray data;
    int x, y;
  } cases[] = {
      {BitmapHeader(11811, 3780), 303, 97},                             // 300 and 96 dpi as stored by most programs
      {BitmapHeader(0, -5), 96, 96},                                    // nothing stored
      {BitmapHeader(19, 58), 96, 1},                                    // 0.49 rounds to 0 -> 96; 1.49 -> 1
      {BitmapHeader(11811, 3780, 53), 96, 96},                          // header cut short
      {QByteArray("\xFF\xD8\xFF\xE0") + QByteArray(60, '\0'), 96, 96},  // a JPEG
      {QByteArray(), 96, 96},
  };
  for (const auto& c : cases) {
    // Neither -1 is an expected result, so an output the function forgot to set would show.
    int x = -1, y = -1;
    RMGetGraphicResolution(c.data, x, y);
    EXPECT_EQ(x, c.x) << c.data.size();
    EXPECT_EQ(y, c.y) << c.data.size();
  }
}

TEST(PlatformTest, VersionTextBitmapsAndTextHeight) {
  QString text = "unchanged";
  RMGetWindowsVersion(text);
  EXPECT_EQ(text, "NT");
  // A missing bitmap is reported by an exception, so callers need not expect an empty picture.
  EXPECT_THROW(RMLoadBitmap("NoSuchBitmap"), EResNotFound);
  QFont font;
  font.setPixelSize(20);
  // A line is as high as the font, whatever it holds (an empty one too).
  EXPECT_GE(RMTextHeight("Ag", font), 20);
  EXPECT_EQ(RMTextHeight("", font), RMTextHeight("Ag", font));
}

}  // namespace
