// The option windows of the live video window: live offsets, presets, the
// stored offsets and shape, the lens; devices, channel, frame size, defaults.
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QRadioButton>
#include <QSlider>

#include "app/capture/option_form.h"
#include "app/capture/videocs_form.h"
#include "app/main/app_forms.h"
#include "image/core/ie_bitmap.h"
#include "image/io/ie_direct_show.h"
#include "image/view/dorozuv_view.h"
#include "tests/app/support/cap_fixture_test.h"

namespace {
// The fallback -9999 is none of the values the tests expect, so a missing key fails the comparison
// instead of passing for a stored 0.
int Ini(const QString& file, const QString& section, const QString& key) {
  return TIniFile(file).ReadInteger(section, key, -9999);
}
}  // namespace

// Two sets of offsets are told apart here: those on the view's bitmap, which tint the live
// picture, and those the window applies to a capture. Moving a slider changes both; activating the
// window reloads only the second from color.ini.
TEST_F(CapFixture, SlidersTintTheLiveWindowAndItsNextCaptureUntilReactivation) {
  TCap* cap = Open();
  Toption_form options;
  options.FormActivate();
  options.TrackBar5->setValue(40);
  options.TrackBar6->setValue(-30);
  options.TrackBar7->setValue(60);
  // Channels count 0 red, 1 green, 2 blue, in the order of the sliders TrackBar5 to TrackBar7.
  EXPECT_EQ(cap->DorozUvView1->IEBitmap()->ChannelOffset(0), 40);
  EXPECT_EQ(cap->DorozUvView1->IEBitmap()->ChannelOffset(1), -30);
  EXPECT_EQ(cap->DorozUvView1->IEBitmap()->ChannelOffset(2), 60);
  cap->N1Click();
  EXPECT_GE(BarsMatching(QImage(PictureFile(PicData().back())), 180, 40, -30, 60), 7);

  // "关闭" writes nothing: the next activation captures with the stored
  // offsets again while the live picture keeps the tint.
  options.SpeedButton1Click();
  EXPECT_EQ(Ini(folder_ + "color.ini", "Video", "RED"), 0);
  cap->FormActivate();
  EXPECT_EQ(cap->RedOffset, 0);
  EXPECT_EQ(cap->DorozUvView1->IEBitmap()->ChannelOffset(0), 40);
  // The view still carries 40 for red, yet the saved picture must match offsets 0, 0, 0: a capture
  // follows the window's own offsets, not the tint on screen.
  cap->N1Click();
  EXPECT_GE(BarsMatching(QImage(PictureFile(PicData().back())), 180, 0, 0, 0), 7);

  // "保存退出" stores them.
  options.Button2Click();
  // Reactivating the live window did not move the sliders, so 40, -30 and 60 are still there to be
  // stored.
  EXPECT_EQ(Ini(folder_ + "color.ini", "Video", "RED"), 40);
  EXPECT_EQ(Ini(folder_ + "color.ini", "Video", "GREEN"), -30);
  EXPECT_EQ(Ini(folder_ + "color.ini", "Video", "Blue"), 60);
}

TEST_F(CapFixture, PresetsRoundTripAndNeedAChoice) {
  // The window is opened for its presence alone: without a live window the option handlers do
  // nothing.
  Open();
  Toption_form options;
  options.TrackBar5->setValue(10);
  // Taken after the slider moved, so the comparison below judges the save button alone.
  const QByteArray stored = ReadAll(folder_ + "color.ini");
  options.SpeedButton2Click();  // nothing chosen
  ASSERT_EQ(messages_.Texts(), QStringList{QStringLiteral("请先选择一个伪彩编码！")});
  EXPECT_EQ(ReadAll(folder_ + "color.ini"), stored);

  EXPECT_EQ(options.ListBox1->count(), 30);
  EXPECT_EQ(options.ListBox1->item(29)->text(), QStringLiteral("伪彩三十"));
  // Rows count from 0, so row 4 is the fifth preset, 伪彩五. TrackBar5 still holds 10 from above,
  // which makes the stored triple 10, -20, 255.
  options.ListBox1->setCurrentRow(4);
  options.TrackBar6->setValue(-20);
  options.TrackBar7->setValue(255);
  options.SpeedButton2Click();
  EXPECT_EQ(messages_.Texts().last(), QStringLiteral("此RGB色彩编码已保存在伪彩五中！"));
  // Zeroing the sliders first means the values seen after the list click can only come from the
  // stored preset.
  options.Button1Click();  // defaults: all zero
  EXPECT_EQ(options.TrackBar7->value(), 0);
  options.ListBox1Click();
  EXPECT_EQ(options.TrackBar5->value(), 10);
  EXPECT_EQ(options.TrackBar6->value(), -20);
  EXPECT_EQ(options.TrackBar7->value(), 255);
  // A preset without stored values must load zeros rather than leave the last preset's 10 and 255
  // standing.
  options.ListBox1->setCurrentRow(6);  // never saved
  options.ListBox1Click();
  EXPECT_EQ(options.TrackBar5->value(), 0);
  EXPECT_EQ(options.TrackBar7->value(), 0);
}

TEST_F(CapFixture, ShapeChoiceGoesToSysIniAndTheLensFollowsTheBox) {
  TCap* cap = Open();
  Toption_form options;
  // The stored shape is the button's index plus one: button 2 writes "3", button 3 writes "4".
  // click() is used because setChecked() would not emit clicked.
  options.RadioGroup2Items->button(2)->click();
  EXPECT_EQ(TIniFile(folder_ + "Sys.ini").ReadString("picture", "size", ""), QStringLiteral("3"));
  options.RadioGroup2Items->button(3)->click();
  EXPECT_EQ(TIniFile(folder_ + "Sys.ini").ReadString("picture", "size", ""), QStringLiteral("4"));

  // The factor is chosen before the box is ticked, so the lens is created with 3.0 already in
  // force.
  options.RadioButton3->setChecked(true);
  options.CheckBox4->click();
  ASSERT_EQ(cap->DorozUvView1->LayersCount(), 2);
  TIELayer* lens = cap->DorozUvView1->GetLayer(1);
  EXPECT_TRUE(lens->Magnifier);
  EXPECT_DOUBLE_EQ(lens->MagnifyFactor, 3.0);
  EXPECT_EQ(lens->Width, 200);
  EXPECT_EQ(lens->Height, 200);
  EXPECT_TRUE(cap->DragLock);
  options.CheckBox4->click();
  EXPECT_EQ(cap->DorozUvView1->LayersCount(), 1);
  // The drag lock comes and goes with the lens layer.
  EXPECT_FALSE(cap->DragLock);

  // The lens is switched on again so that the defaults button has a layer to remove and choices to
  // clear; checkedId() is -1 when no button is checked.
  options.CheckBox4->click();
  options.CheckBox1->setChecked(true);
  options.RadioGroup1Items->button(1)->setChecked(true);
  options.Button1Click();
  EXPECT_EQ(cap->DorozUvView1->LayersCount(), 1);
  EXPECT_FALSE(options.CheckBox4->isChecked());
  EXPECT_EQ(options.RadioGroup1Items->checkedId(), -1);
}

// Open() is left out on purpose. The same input change that writes Input to color.ini when a live
// window exists must here leave the file unchanged byte for byte, and no message may appear.
TEST_F(CapFixture, OptionWindowsDoNothingWithoutALiveWindow) {
  Toption_form options;
  Tvideocs_form device;
  const QByteArray stored = ReadAll(folder_ + "color.ini");
  options.TrackBar5->setValue(30);
  options.CheckBox4->click();
  options.SpeedButton3Click();
  device.FormActivate();
  device.ComboBox3Change();
  device.ComboBox1->setCurrentIndex(2);
  device.ComboBox1Change();
  EXPECT_EQ(device.ComboBox3->count(), 0);
  EXPECT_EQ(ReadAll(folder_ + "color.ini"), stored);
  EXPECT_TRUE(messages_.Messages().empty());
}

TEST_F(CapFixture, DeviceWindowShowsAndSetsChannelAndSize) {
  TCap* cap = Open();
  Tvideocs_form device;
  device.FormActivate();
  ASSERT_EQ(device.ComboBox3->count(), 1);
  EXPECT_EQ(device.ComboBox3->itemText(0), QStringLiteral("Scope"));
  EXPECT_EQ(device.ComboBox5->currentText(), QStringLiteral("RGB24"));
  EXPECT_EQ(device.ComboBox4->currentIndex(), 0);  // 320 wide
  EXPECT_EQ(device.ComboBox1->currentIndex(), 0);

  // The format list is filled afresh on every choice; the live window lets
  // go of the device and takes it again when activated.
  device.ComboBox3Change();
  // The count is kept to compare with a second choice: a list appended to instead of refilled
  // would grow.
  const int formats = device.ComboBox5->count();
  EXPECT_GE(formats, 1);
  device.ComboBox3Change();
  EXPECT_EQ(device.ComboBox5->count(), formats);
  EXPECT_EQ(device.ComboBox5->itemText(0), QStringLiteral("RGB24 320x240 to 320x240"));
  EXPECT_FALSE(cap->DirectShow()->IsConnected());
  cap->FormActivate();
  // Frames arrive some time after the device is taken again, hence the wait.
  EXPECT_TRUE(endo::test::WaitFor([&] { return cap->FrameArrived(); }));

  // The first entry differs from the opening size, so each step is a real change; the last returns
  // to 320x240, the width the defaults button must keep below.
  const struct { int index, w, h; } sizes[] = {{1, 640, 480}, {2, 720, 576}, {0, 320, 240}};
  for (auto s : sizes) {
    device.ComboBox4->setCurrentIndex(s.index);
    device.ComboBox4Change();
    EXPECT_EQ(Ini(folder_ + "color.ini", "Video", "W"), s.w);
    EXPECT_EQ(Ini(folder_ + "color.ini", "Video", "H"), s.h);
    EXPECT_EQ(cap->FrameWidth, s.w);
    EXPECT_EQ(cap->FrameHeight, s.h);
  }
  device.ComboBox1->setCurrentIndex(2);
  device.ComboBox1Change();
  EXPECT_EQ(cap->VideoInput, 2);
  EXPECT_EQ(Ini(folder_ + "color.ini", "Video", "Input"), 2);

  device.SpeedButton1Click();  // defaults: input 1, size kept
  EXPECT_EQ(Ini(folder_ + "color.ini", "Video", "Input"), 1);
  EXPECT_EQ(Ini(folder_ + "color.ini", "Video", "W"), 320);

  device.SpeedButton6Click();
  EXPECT_EQ(messages_.Texts().last(), TCap::HelpText());
}

// Needs no fixture, as only the list of names is read. The required order is Form1 somewhere
// earlier, then option_form, videocs_form and Cap directly after one another.
TEST(CapStartup, OptionWindowsAndTheLiveWindowJoinTheStartUpOrder) {
  const QStringList names = StartupFormNames();
  const int options = names.indexOf("option_form"), device = names.indexOf("videocs_form"), cap = names.indexOf("Cap");
  EXPECT_GT(options, names.indexOf("Form1"));
  EXPECT_EQ(device, options + 1);
  EXPECT_EQ(cap, device + 1);
}
