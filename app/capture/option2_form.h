#pragma once
// "参数调节": the recording window's device adjustments. Four inverted
// vertical bars (top = maximum) for brightness, contrast, hue and
// saturation, automatic adjustment, defaults, and colour inversion of the
// recording window's picture. Below them the sound recorded beside the
// picture: the audio device ("不录声音" first: none) and its input, which
// follow the devices as they come and go while the window is open.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QPushButton;
class QSlider;
class QToolButton;
class TVideoCap;
class TWcap;

class Toption2_form : public QDialog {
  Q_OBJECT

 public:
  explicit Toption2_form(QWidget* parent = nullptr);

  QSlider* TrackBar1 = nullptr;    // "明亮度", property 0
  QSlider* TrackBar2 = nullptr;    // "对比度", property 1
  QSlider* TrackBar3 = nullptr;    // "色彩", property 2
  QSlider* TrackBar4 = nullptr;    // "饱和度", property 3
  QCheckBox* CheckBox1 = nullptr;  // "自动"
  QPushButton* Button1 = nullptr;  // "默认"
  QCheckBox* CheckBox4 = nullptr;  // "能够使用反转"
  QComboBox* ComboBox1 = nullptr;  // "声音设备："
  QComboBox* ComboBox2 = nullptr;  // "声音输入："
  QToolButton* SpeedButton1 = nullptr;

  // The bar's tag: -property - 1 (below 0: inverted).
  static int Tag(const QSlider* bar);

  void LoadBar(QSlider* bar, int property, bool useDefault);
  void LoadAll(bool useDefault);
  void FormShow();
  void CheckBox1Click();
  void Button1Click();
  void TrackBarChange(QSlider* bar);
  void CheckBox4Click();
  void ComboBox1Change();
  void ComboBox2Change();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // The recording window's component; null when that window is not open.
  TVideoCap* Video() const;
  TWcap* Wcap() const;
  void LoadSound();
  // The device lists were enumerated again: an open window shows them.
  void DeviceListsRebuilt();
  bool handlerActive_ = true;
};
