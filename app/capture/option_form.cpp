/*
 * Tunes the colour offsets, lens and capture shape of the current capture window. The three colour
 * bars share one handler, which copies their positions into that window and its live picture, so
 * presets, defaults and loaded values take effect just by setting the bars. Check boxes and radio
 * buttons send no click signal when set from code, so their handlers are called by hand where the
 * effect is wanted. Offsets reach the colour file through the two save buttons, while the capture
 * shape is written to the system file as soon as it is clicked.
 */
#include "app/capture/option_form.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QToolButton>

#include "app/capture/cap_form.h"
#include "app/data/exam_store.h"
#include "app/shell/form_controls.h"
#include "image/io/ie_direct_show.h"
#include "platform/core/ini_file.h"
#include "platform/core/message_box.h"
#include "platform/core/modal.h"
#include "platform/core/program_folder.h"

namespace {

TIniFile ColorIni() { return TIniFile(endo::app::ColorIniFile()); }

}  // namespace

Toption_form::Toption_form(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("option_form"));
  setWindowTitle(QStringLiteral("伪彩参数调节"));
  setFixedSize(470, 420);

  // Builds a caption with its bar. The range of -255 to 255 has zero, no shift, in the middle, and
  // the signal is connected last, so building the bar does not run the handler.
  auto slider = [this](const char* name, const QString& caption, int y) {
    auto* label = new QLabel(caption, this);
    label->setGeometry(12, y, 40, 22);
    auto* s = new QSlider(Qt::Horizontal, this);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(-255, 255);
    s->setValue(0);
    s->setGeometry(52, y, 250, 22);
    connect(s, &QSlider::valueChanged, this, [this] { TrackBar5Change(); });
    return s;
  };
  TrackBar5 = slider("TrackBar5", QStringLiteral("红："), 12);
  TrackBar6 = slider("TrackBar6", QStringLiteral("绿："), 44);
  TrackBar7 = slider("TrackBar7", QStringLiteral("蓝："), 76);

  ListBox1 = new QListWidget(this);
  ListBox1->setObjectName(QStringLiteral("ListBox1"));
  ListBox1->setGeometry(316, 12, 140, 200);
  // Numbers start at 1 and rows at 0, so row 0 is preset 1 and row 29 is preset 30.
  for (int n = 1; n <= 30; ++n) ListBox1->addItem(endo::app::PresetSectionName(n));
  connect(ListBox1, &QListWidget::itemClicked, this, [this] { ListBox1Click(); });

  SpeedButton2 = endo::app::MakeToolButton(this, "SpeedButton2", QStringLiteral("保存编码"), {316, 220, 140, 26});
  SpeedButton3 = endo::app::MakeToolButton(this, "SpeedButton3", QStringLiteral("视频颜色调节"), {12, 110, 140, 26});
  SpeedButton1 = endo::app::MakeToolButton(this, "SpeedButton1", QStringLiteral("关闭"), {376, 380, 80, 28});
  Button1 = new QPushButton(QStringLiteral("默认"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(200, 380, 80, 28);
  Button2 = new QPushButton(QStringLiteral("保存退出"), this);
  Button2->setObjectName(QStringLiteral("Button2"));
  Button2->setGeometry(288, 380, 80, 28);
  connect(SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton2Click(); });
  connect(SpeedButton3, &QToolButton::clicked, this, [this] { SpeedButton3Click(); });
  connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });

  CheckBox4 = new QCheckBox(QStringLiteral("使用层镜"), this);
  CheckBox4->setObjectName(QStringLiteral("CheckBox4"));
  CheckBox4->setGeometry(12, 150, 100, 22);
  connect(CheckBox4, &QCheckBox::clicked, this, [this] { CheckBox4Click(); });
  // The factor buttons have no handler: a new factor counts when the lens
  // is switched on again.
  int x = 12;
  for (auto [button, caption] : {std::pair{&RadioButton1, "1倍"}, std::pair{&RadioButton2, "2倍"},
                                 std::pair{&RadioButton3, "3倍"}, std::pair{&RadioButton4, "4倍"}}) {
    *button = new QRadioButton(QString::fromUtf8(caption), this);
    (*button)->setGeometry(x, 176, 60, 22);
    x += 64;
  }
  RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
  RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
  RadioButton3->setObjectName(QStringLiteral("RadioButton3"));
  RadioButton4->setObjectName(QStringLiteral("RadioButton4"));
  // The four factor buttons share this window as parent, which makes them exclude each other; the
  // lens starts with a factor of 2 unless another is picked.
  RadioButton2->setChecked(true);

  CheckBox1 = new QCheckBox(QStringLiteral("视频翻转(CPU性能高"), this);
  CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
  CheckBox1->setGeometry(12, 210, 200, 22);
  connect(CheckBox1, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });

  // The id of a button is its place in the list, which RadioGroup2Click and ShowShape rely on.
  // Buttons stand 22 pixels apart: the fourth starts at 20 + 3 * 22 = 86 and ends at 106, inside
  // the box's height of 112.
  auto group = [this](const char* name, const QString& caption, const QStringList& items, QRect at,
                      QButtonGroup** buttons) {
    auto* box = new QGroupBox(caption, this);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(at);
    *buttons = new QButtonGroup(box);
    for (int i = 0; i < items.size(); ++i) {
      auto* b = new QRadioButton(items[i], box);
      b->setGeometry(10, 20 + i * 22, at.width() - 20, 20);
      (*buttons)->addButton(b, i);
    }
    return box;
  };
  RadioGroup1 = group("RadioGroup1", QString(), {"水平翻转", "上下翻转", "90度翻转", "270度翻转"}, {12, 236, 140, 112},
                      &RadioGroup1Items);
  RadioGroup2 = group("RadioGroup2", QStringLiteral("采集画面设置"), {"正常采集", "圆形采集", "椭圆采集", "自定义矩形"},
                      {170, 236, 140, 112}, &RadioGroup2Items);
  connect(RadioGroup2Items, &QButtonGroup::idClicked, this, [this] { RadioGroup2Click(); });
}

void Toption_form::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormActivate();
}

// Brings the bars to the capture window's offsets at each showing; without a capture window they
// stay as they are.
void Toption_form::FormActivate() {
  TCap* cap = CurrentCap();
  if (!cap) return;
  // Copies are needed because setting the first bar runs TrackBar5Change, which writes all three
  // bars back. With offsets 10, 20, 30 and bars at zero, the window briefly holds 10, 0, 0, and
  // the copies still bring 20 and 30.
  const int red = cap->RedOffset, green = cap->GreenOffset, blue = cap->BlueOffset;
  TrackBar5->setValue(red);
  TrackBar6->setValue(green);
  TrackBar7->setValue(blue);
}

// Runs for a change of any of the three bars and takes all of them together.
void Toption_form::TrackBar5Change() {
  TCap* cap = CurrentCap();
  if (!cap) return;
  cap->RedOffset = TrackBar5->value();
  cap->GreenOffset = TrackBar6->value();
  cap->BlueOffset = TrackBar7->value();
  // The fields keep the offsets for later reading, as FormActivate does; this call hands them to
  // the live picture.
  cap->SetLiveOffsets(cap->RedOffset, cap->GreenOffset, cap->BlueOffset);
}

// Loading a preset applies it at once, since each bar that moves runs TrackBar5Change. A bar
// already at the preset's value sends no signal.
void Toption_form::ListBox1Click() {
  const int row = ListBox1->currentRow();
  if (row < 0) return;
  const endo::app::ColorPreset preset = endo::app::ReadColorPreset(row + 1);
  TrackBar5->setValue(preset.Red);
  TrackBar6->setValue(preset.Green);
  TrackBar7->setValue(preset.Blue);
}

// Overwrites the selected preset with the bars' positions; without a selected row there is no
// section to write to, so the user is told and nothing is saved.
void Toption_form::SpeedButton2Click() {
  const int row = ListBox1->currentRow();
  if (row < 0) {
    MessageDlg(QStringLiteral("请先选择一个伪彩编码！"), mtWarning, mbOK, this);
    return;
  }
  // The row's text serves as the section name in the colour file.
  const QString name = ListBox1->item(row)->text();
  // The three values of a preset are written together.
  ColorIni().WriteStrings(name, {{QStringLiteral("Red"), QString::number(TrackBar5->value())},
                                 {QStringLiteral("Green"), QString::number(TrackBar6->value())},
                                 {QStringLiteral("Blue"), QString::number(TrackBar7->value())}});
  MessageDlg(QStringLiteral("此RGB色彩编码已保存在") + name + QStringLiteral("中！"), mtInformation, mbOK, this);
}

void Toption_form::SpeedButton3Click() {
  TCap* cap = CurrentCap();
  if (!cap) return;
  TIEDirectShow* ds = cap->DirectShow();
  // The input is selected before the pages are made, so that they belong to the device the capture
  // window uses.
  ds->SelectVideoDevice(cap->VideoInput);
  // In front of this window, which is in front of the capture window.
  if (auto page = ds->CreatePropertyPages(0, 0, this)) endo::ShowModal(page.get());
}

// Moving the bars to zero applies itself through their signal, but clearing the boxes does not,
// hence the two calls by hand. The lens factor and the capture shape are left alone.
void Toption_form::Button1Click() {
  TrackBar5->setValue(0);
  TrackBar6->setValue(0);
  TrackBar7->setValue(0);
  CheckBox4->setChecked(false);
  CheckBox4Click();
  CheckBox1->setChecked(false);
  CheckBox1Click();
}

// Stores the offsets in a section of their own, apart from the numbered presets; the lens and flip
// choices are not written.
void Toption_form::Button2Click() {
  ColorIni().WriteStrings(QStringLiteral("Video"), {{QStringLiteral("RED"), QString::number(TrackBar5->value())},
                                                    {QStringLiteral("GREEN"), QString::number(TrackBar6->value())},
                                                    {QStringLiteral("Blue"), QString::number(TrackBar7->value())}});
  close();
}

// Closes without writing the offsets to the file; those already applied to the capture window stay
// in force there.
void Toption_form::SpeedButton1Click() { close(); }

void Toption_form::CheckBox1Click() {
  // Nothing reads the flip choice; the box only clears it.
  if (CheckBox1->isChecked()) return;
  // An exclusive group refuses to uncheck its checked button, so the rule is lifted while the
  // buttons are cleared and restored after.
  RadioGroup1Items->setExclusive(false);
  for (QAbstractButton* b : RadioGroup1Items->buttons()) b->setChecked(false);
  RadioGroup1Items->setExclusive(true);
}

void Toption_form::CheckBox4Click() {
  TCap* cap = CurrentCap();
  if (!cap) return;
  if (CheckBox4->isChecked()) {
    // Stays at 1 when none of the buttons for 2, 3 or 4 is checked, which covers the first button.
    double factor = 1.0;
    if (RadioButton2->isChecked())
      factor = 2.0;
    else if (RadioButton3->isChecked())
      factor = 3.0;
    else if (RadioButton4->isChecked())
      factor = 4.0;
    cap->AddLens(200, 200, factor);
  } else {
    cap->RemoveLens();
  }
}

// Stores the id plus one, so the second shape, id 1, is written as 2. ShowShape takes the one off
// again.
void Toption_form::RadioGroup2Click() {
  const int index = RadioGroup2Items->checkedId();
  if (index < 0) return;
  TIniFile(endo::app::SysIniFile())
      .WriteString(QStringLiteral("picture"), QStringLiteral("size"), QString::number(index + 1));
}

// Shapes 1 to 3 check their own button and any other text checks the first: a text that is no
// number converts to 0 and gives index -1. Checking from code sends no idClicked, so nothing is
// written to the system file.
void Toption_form::ShowShape(const QString& shape) {
  const int index = shape.toInt() - 1;
  if (QAbstractButton* b = RadioGroup2Items->button(index >= 0 && index <= 2 ? index : 0)) b->setChecked(true);
}

// The factor is set first because CheckBox4Click reads it when it adds the lens. A lens already
// switched on is not added again and keeps the factor it has.
void Toption_form::ShowLensForShape() {
  RadioButton1->setChecked(true);
  if (!CheckBox4->isChecked()) {
    CheckBox4->setChecked(true);
    CheckBox4Click();
  }
}
