/*
 * Settings dialog that acts on whichever live window CurrentCap returns at the moment of each
 * action. Showing it copies that window's state into the lists; a user's choice then goes to the
 * live window, and the channel and frame size also go to the Video section of the colour ini file.
 * The lists are connected to activated, which Qt emits for a choice by the user and not for a
 * selection made in code.
 */
#include "app/capture/videocs_form.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QToolButton>

#include "app/capture/cap_form.h"
#include "app/data/exam_store.h"
#include "app/shell/form_controls.h"
#include "image/io/ie_direct_show.h"
#include "platform/core/ini_file.h"
#include "platform/core/message_box.h"
#include "platform/core/modal.h"

namespace {

// The rows stand in the order of ComboBox4's entries, so its index picks the row: entry 1, "640 *
// 480", gives {640, 480}. Change both together.
constexpr int kSizes[3][2] = {{320, 240}, {640, 480}, {720, 576}};

QComboBox* MakeCombo(QWidget* owner, const char* name, const QString& caption, int y) {
  auto* label = new QLabel(caption, owner);
  label->setGeometry(12, y, 120, 22);
  auto* combo = new QComboBox(owner);
  combo->setObjectName(QString::fromLatin1(name));
  combo->setGeometry(132, y, 260, 22);
  return combo;
}

}  // namespace

Tvideocs_form::Tvideocs_form(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("videocs_form"));
  setWindowTitle(QStringLiteral("DirectShow视频调节"));
  setFixedSize(410, 200);
  ComboBox3 = MakeCombo(this, "ComboBox3", QStringLiteral("采集卡："), 12);
  ComboBox1 = MakeCombo(this, "ComboBox1", QStringLiteral("通道："), 42);
  ComboBox1->addItems(
      {QStringLiteral("第一通道"), QStringLiteral("第二通道"), QStringLiteral("第三通道"), QStringLiteral("第四通道")});
  ComboBox4 = MakeCombo(this, "ComboBox4", QStringLiteral("采集分辩率："), 72);
  ComboBox4->addItems({QStringLiteral("320 * 240"), QStringLiteral("640 * 480"), QStringLiteral("720 * 576")});
  ComboBox5 = MakeCombo(this, "ComboBox5", QStringLiteral("颜色空间/压缩："), 102);
  ComboBox5->setEditable(true);
  connect(ComboBox3, &QComboBox::activated, this, [this] { ComboBox3Change(); });
  connect(ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Change(); });
  connect(ComboBox4, &QComboBox::activated, this, [this] { ComboBox4Change(); });

  SpeedButton2 = endo::app::MakeToolButton(this, "SpeedButton2", QStringLiteral("视频源"), {12, 150, 70, 28});
  SpeedButton4 = endo::app::MakeToolButton(this, "SpeedButton4", QStringLiteral("视频格式"), {88, 150, 70, 28});
  SpeedButton1 = endo::app::MakeToolButton(this, "SpeedButton1", QStringLiteral("默认值"), {164, 150, 70, 28});
  SpeedButton3 = endo::app::MakeToolButton(this, "SpeedButton3", QStringLiteral("确定"), {240, 150, 70, 28});
  SpeedButton6 = endo::app::MakeToolButton(this, "SpeedButton6", QStringLiteral("?"), {370, 150, 28, 28});
  connect(SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton2Click(); });
  connect(SpeedButton4, &QToolButton::clicked, this, [this] { SpeedButton4Click(); });
  connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
  connect(SpeedButton3, &QToolButton::clicked, this, [this] { SpeedButton3Click(); });
  connect(SpeedButton6, &QToolButton::clicked, this, [this] { SpeedButton6Click(); });
}

void Tvideocs_form::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormActivate();
}

void Tvideocs_form::FormActivate() {
  TCap* cap = CurrentCap();
  if (!cap) return;
  // Signals are held back until the function returns, so filling the lists is not taken for a
  // choice.
  const QSignalBlocker b3(ComboBox3), b1(ComboBox1), b4(ComboBox4);
  ComboBox3->clear();
  for (const std::string& name : cap->DirectShow()->GetVideoDevices()) ComboBox3->addItem(QString::fromStdString(name));
  if (ComboBox3->count() > 0) ComboBox3->setCurrentIndex(0);
  ComboBox5->setEditText(cap->SubtypeName);
  // The width alone decides; a width found in no row leaves the earlier selection standing.
  for (int i = 0; i < 3; ++i)
    if (kSizes[i][0] == cap->FrameWidth) ComboBox4->setCurrentIndex(i);
  // The list has four channels, so only 0 to 3 can be shown; -1 or 4 leaves the selection as it
  // was.
  if (cap->VideoInput >= 0 && cap->VideoInput < ComboBox1->count()) ComboBox1->setCurrentIndex(cap->VideoInput);
}

void Tvideocs_form::ComboBox3Change() {
  TCap* cap = CurrentCap();
  if (!cap) return;
  // Lists the formats of the device the live window uses, then lets go of
  // it: the live window connects again when it is activated.
  cap->ConnectSequence();
  TIEDirectShow* ds = cap->DirectShow();
  // Clearing also drops the text FormActivate put into the editable field.
  ComboBox5->clear();
  for (int i = 0; i < ds->GetCaptureFormatCount(); ++i) {
    const TIEVideoFormat& f = ds->GetCaptureFormat(i);
    // A subtype YUY2 with outputs from 320x240 to 640x480 reads "YUY2 320x240 to 640x480".
    ComboBox5->addItem(QStringLiteral("%1 %2x%3 to %4x%5")
                           .arg(QString::fromStdString(f.Subtype))
                           .arg(f.MinOutputWidth)
                           .arg(f.MinOutputHeight)
                           .arg(f.MaxOutputWidth)
                           .arg(f.MaxOutputHeight));
  }
  cap->Disconnect();
}

void Tvideocs_form::ComboBox1Change() {
  TCap* cap = CurrentCap();
  if (!cap) return;
  const int index = ComboBox1->currentIndex();
  // The field is what FormActivate reads back the next time the dialog is shown; the device is
  // switched at once and the file keeps the choice.
  cap->VideoInput = index;
  cap->DirectShow()->RouteVideoInput(index);
  TIniFile(endo::app::ColorIniFile()).WriteInteger(QStringLiteral("Video"), QStringLiteral("Input"), index);
}

void Tvideocs_form::ComboBox4Change() {
  const int index = ComboBox4->currentIndex();
  // With nothing selected currentIndex is -1, and the check keeps the index inside kSizes.
  if (index < 0 || index > 2) return;
  TIniFile(endo::app::ColorIniFile())
      .WriteStrings(QStringLiteral("Video"), {{QStringLiteral("W"), QString::number(kSizes[index][0])},
                                              {QStringLiteral("H"), QString::number(kSizes[index][1])}});
  // The size is already in the file by now, so it is kept even when no live window is open.
  if (TCap* cap = CurrentCap()) {
    cap->FrameWidth = kSizes[index][0];
    cap->FrameHeight = kSizes[index][1];
  }
}

// Mode 0 comes from SpeedButton2 and mode 2 from SpeedButton4. The device is selected and
// connected before its pages are asked for, and when none are made nothing is shown. The page
// object lives until its modal window has closed.
void Tvideocs_form::ShowPages(int mode) {
  TCap* cap = CurrentCap();
  if (!cap) return;
  TIEDirectShow* ds = cap->DirectShow();
  ds->SelectVideoDevice(0);
  ds->Connect();
  if (auto page = ds->CreatePropertyPages(0, mode, this)) endo::ShowModal(page.get());
}

void Tvideocs_form::SpeedButton2Click() { ShowPages(0); }
void Tvideocs_form::SpeedButton4Click() { ShowPages(2); }

void Tvideocs_form::SpeedButton1Click() {
  TIniFile(endo::app::ColorIniFile()).WriteInteger(QStringLiteral("Video"), QStringLiteral("Input"), 1);
  close();
}

void Tvideocs_form::SpeedButton3Click() { close(); }

void Tvideocs_form::SpeedButton6Click() { MessageDlg(TCap::HelpText(), mtCustom, mbOK, this); }
