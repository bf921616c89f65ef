/*
 * Shows the recording window's picture adjustments and sound source, and passes the user's changes
 * on to its video component. That component is looked up anew for each use, so with the window
 * closed a change does nothing. Opening the dialog reads the device into the bars and lists; a
 * moved bar goes back through one shared handler. The flag handlerActive_ keeps the two directions
 * apart: it is off while current values are loaded, and on while defaults are loaded, so that the
 * bars' own signals carry those to the device.
 */
#include "app/capture/option2_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/capture/wcap_form.h"
#include "capture/video/cap_devices.h"
#include "capture/video/video_cap.h"
#include "platform/core/application.h"

namespace {

// Dynamic property that holds a bar's tag: LoadBar writes it, Tag reads it back.
constexpr char kTag[] = "tag";
// Counted in characters; with the size policy set below, a longer device name does not widen the
// window.
constexpr int kSoundNameLength = 28;
// Appended to what is away, as the device lists do.
constexpr char kAbsentMark[] = " ~";

// The list's lines set in place, so that its current line and an open
// drop-down stay as they are while the lines change.
void SetLines(QComboBox* list, const QStringList& lines) {
  // Rows are matched by position: going from three lines to two rewrites rows 0 and 1 where their
  // text differs, then drops row 2.
  for (int i = 0; i < lines.size(); ++i) {
    if (i >= list->count()) {
      list->addItem(lines[i]);
    } else if (list->itemText(i) != lines[i]) {
      list->setItemText(i, lines[i]);
    }
  }
  while (list->count() > lines.size()) list->removeItem(list->count() - 1);
}

}  // namespace

Toption2_form::Toption2_form(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("option2_form"));
  setWindowTitle(QStringLiteral("参数调节"));
  auto* grid = new QGridLayout(this);
  // Addresses of the members, so that the loop can store each new bar in its own field.
  const std::pair<QSlider**, const char*> bars[] = {
      {&TrackBar1, "明亮度"}, {&TrackBar2, "对比度"}, {&TrackBar3, "色彩"}, {&TrackBar4, "饱和度"}};
  int column = 0;
  for (auto [bar, caption] : bars) {
    *bar = new QSlider(Qt::Vertical, this);
    (*bar)->setObjectName(QStringLiteral("TrackBar%1").arg(column + 1));
    // Positions count from the top: the device value is mirrored into them.
    (*bar)->setInvertedAppearance(true);
    (*bar)->setInvertedControls(true);
    (*bar)->setMinimumHeight(160);
    grid->addWidget(new QLabel(QString::fromUtf8(caption), this), 0, column, Qt::AlignHCenter);
    grid->addWidget(*bar, 1, column, Qt::AlignHCenter);
    // The lambda keeps this copy of the pointer, since the loop's own variables end with each
    // pass.
    QSlider* slider = *bar;
    connect(slider, &QSlider::valueChanged, this, [this, slider] { TrackBarChange(slider); });
    ++column;
  }
  CheckBox1 = new QCheckBox(QStringLiteral("自动"), this);
  CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
  Button1 = new QPushButton(QStringLiteral("默认"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  grid->addWidget(CheckBox1, 2, 0, 1, 2);
  grid->addWidget(Button1, 2, 2, 1, 2);
  auto* group = new QGroupBox(QStringLiteral("反转画面颜色"), this);
  CheckBox4 = new QCheckBox(QStringLiteral("能够使用反转"), group);
  CheckBox4->setObjectName(QStringLiteral("CheckBox4"));
  (new QVBoxLayout(group))->addWidget(CheckBox4);
  grid->addWidget(group, 3, 0, 1, 4);
  auto* sound = new QGroupBox(QStringLiteral("录音"), this);
  auto* soundGrid = new QGridLayout(sound);
  ComboBox1 = new QComboBox(sound);
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  ComboBox2 = new QComboBox(sound);
  ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
  // Wide enough for a sound system's usual device names.
  for (QComboBox* list : {ComboBox1, ComboBox2}) {
    list->setMinimumContentsLength(kSoundNameLength);
    list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  }
  soundGrid->addWidget(new QLabel(QStringLiteral("声音设备："), sound), 0, 0);
  soundGrid->addWidget(ComboBox1, 0, 1);
  soundGrid->addWidget(new QLabel(QStringLiteral("声音输入："), sound), 1, 0);
  soundGrid->addWidget(ComboBox2, 1, 1);
  soundGrid->setColumnStretch(1, 1);
  grid->addWidget(sound, 4, 0, 1, 4);
  SpeedButton1 = new QToolButton(this);
  SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
  SpeedButton1->setText(QStringLiteral("  退  出"));
  grid->addWidget(SpeedButton1, 5, 0, 1, 4, Qt::AlignHCenter);

  // The signals clicked and activated come from the user's action, not from setChecked or
  // setCurrentIndex, so filling the controls from code does not run these handlers.
  connect(CheckBox1, &QCheckBox::clicked, this, &Toption2_form::CheckBox1Click);
  connect(Button1, &QPushButton::clicked, this, &Toption2_form::Button1Click);
  connect(CheckBox4, &QCheckBox::clicked, this, &Toption2_form::CheckBox4Click);
  connect(SpeedButton1, &QToolButton::clicked, this, &QDialog::close);
  connect(ComboBox1, &QComboBox::activated, this, &Toption2_form::ComboBox1Change);
  connect(ComboBox2, &QComboBox::activated, this, &Toption2_form::ComboBox2Change);
}

// Null when no component of that name exists or it is of another class.
TWcap* Toption2_form::Wcap() const {
  return qobject_cast<TWcap*>(endo::Application()->FindComponent(QStringLiteral("Wcap")));
}

TVideoCap* Toption2_form::Video() const {
  TWcap* wcap = Wcap();
  return wcap ? wcap->VideoCap1 : nullptr;
}

int Toption2_form::Tag(const QSlider* bar) { return bar->property(kTag).toInt(); }

// Property 0 gets tag -1 and property 3 gets tag -4; the shift by one keeps property 0 below zero,
// which marks the bar as mirrored.
void Toption2_form::LoadBar(QSlider* bar, int property, bool useDefault) {
  bar->setProperty(kTag, -property - 1);
  TVideoCap* video = Video();
  if (video && video->IsProcAmpAvailable(property)) {
    // Current values come from the device and must not be written back to it. Defaults leave the
    // handler on, because the valueChanged signal is what applies them.
    if (!useDefault) handlerActive_ = false;
    bar->setEnabled(true);
    const int low = video->GetProcAmpMin(property), high = video->GetProcAmpMax(property);
    bar->setRange(low, high);
    bar->setTickInterval(video->GetProcAmpStep(property));
    const int value = useDefault ? video->GetProcAmpDefault(property) : video->GetProcAmpValue(property);
    // Mirrors the value: in a range of 0 to 100 a value of 80 gives position 20, near the top.
    bar->setValue(high + low - value);
    // Automatic adjustment owns the values, so the bars are locked while it is on.
    bar->setEnabled(!CheckBox1->isChecked());
  } else {
    bar->setEnabled(false);
    bar->setTickInterval(0);
    const bool active = handlerActive_;
    handlerActive_ = false;  // nothing to apply for a missing property
    // Position 1 of 0 to 1 is the bottom of the mirrored bar, so a missing property looks like its
    // lowest value.
    bar->setRange(0, 1);
    bar->setValue(1);
    handlerActive_ = active;
  }
  handlerActive_ = true;
}

void Toption2_form::LoadAll(bool useDefault) {
  LoadBar(TrackBar1, 0, useDefault);
  LoadBar(TrackBar2, 1, useDefault);
  LoadBar(TrackBar3, 2, useDefault);
  LoadBar(TrackBar4, 3, useDefault);
}

// The unique connection keeps a second showing from adding a second call for each rebuild of the
// lists.
void Toption2_form::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The lists follow the devices while the window is open.
  if (TSyncManager* manager = SyncManager())
    connect(manager, &TSyncManager::ListsRebuilt, this, &Toption2_form::DeviceListsRebuilt, Qt::UniqueConnection);
  FormShow();
}

// Setting the box does not raise clicked, so its handler is called by hand to bring the default
// button and the bars in line.
void Toption2_form::FormShow() {
  TVideoCap* video = Video();
  CheckBox1->setChecked(video && video->GetProcAmpAuto());
  CheckBox1Click();
  LoadAll(false);
  LoadSound();
}

// Row 0 stands for no sound and device n for row n + 1. Inputs are listed when the recording's
// graph really captures from the chosen device.
void Toption2_form::LoadSound() {
  TVideoCap* video = Video();
  ComboBox1->setEnabled(video != nullptr);
  ComboBox2->setEnabled(video != nullptr);
  if (!video) {
    ComboBox1->clear();
    ComboBox2->clear();
    return;
  }
  // Until the device lists are ready this is the sole row, and the choice below falls back to it.
  QStringList devices{QStringLiteral("不录声音")};
  if (DeviceListsReady()) devices << AudioDevices().Names;
  SetLines(ComboBox1, devices);
  // The choice as the user made it, also while its device is away (and so
  // not in the recording's graph).
  const int device = Wcap()->ChosenSoundDevice();
  const bool chosen = device >= 0 && device + 1 < ComboBox1->count();
  ComboBox1->setCurrentIndex(chosen ? device + 1 : 0);
  // The choice and the graph can differ, and the inputs asked for below belong to the graph's
  // device.
  const bool recording = chosen && video->AudioCapture() && video->AudioDevice() == device;
  if (!recording) {
    ComboBox2->clear();
    ComboBox2->setEnabled(false);
    return;
  }
  // The inputs come as one text with a line for each; a carriage return left by the split is
  // removed.
  QStringList inputs = video->GetAudioInputs().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  for (QString& input : inputs) input.remove(QLatin1Char('\r'));
  // A device gone since the graph took it: its inputs are away with it.
  const bool away = !AudioDevices().Items[static_cast<size_t>(device)].Present;
  if (away) {
    for (QString& input : inputs) input += QLatin1String(kAbsentMark);
  }
  SetLines(ComboBox2, inputs);
  const int input = video->GetAudioInput();
  // An input number outside the list shows no selection rather than a wrong one.
  ComboBox2->setCurrentIndex(input >= 0 && input < ComboBox2->count() ? input : -1);
  ComboBox2->setEnabled(!away);
}

// A hidden window needs no refresh, since showing it loads the sound lists again.
void Toption2_form::DeviceListsRebuilt() {
  if (isVisible()) LoadSound();
}

// Row 0 gives -1, no sound; row 3 gives device 2. The reload then fits the inputs to the new
// device.
void Toption2_form::ComboBox1Change() {
  if (TWcap* wcap = Wcap()) wcap->SelectSoundDevice(ComboBox1->currentIndex() - 1);
  LoadSound();
}

void Toption2_form::ComboBox2Change() {
  if (TVideoCap* video = Video()) video->SetAudioInput(ComboBox2->currentIndex());
}

// The mode goes to the device first, so that the bars are then read and locked or freed under the
// new mode.
void Toption2_form::CheckBox1Click() {
  Button1->setEnabled(!CheckBox1->isChecked());
  if (TVideoCap* video = Video()) video->SetProcAmpAuto(CheckBox1->isChecked());
  LoadAll(false);
}

void Toption2_form::Button1Click() { LoadAll(true); }

// Undoes the mirroring of LoadBar: in a range of 0 to 100 position 20 is sent as 80, and tag -2
// leads to property 1.
void Toption2_form::TrackBarChange(QSlider* bar) {
  if (!handlerActive_) return;
  TVideoCap* video = Video();
  if (!video) return;
  const int tag = Tag(bar);
  const int value = tag < 0 ? bar->maximum() + bar->minimum() - bar->value() : bar->value();
  video->SetProcAmpValue(std::abs(tag) - 1, value);
}

void Toption2_form::CheckBox4Click() {
  if (TVideoCap* video = Video()) video->SetInvertedColors(CheckBox4->isChecked());
}
