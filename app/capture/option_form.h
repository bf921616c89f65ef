#pragma once
// Capture options of the live video window: colour offsets with a live
// preview, thirty named offset presets in color.ini, the capture shape in
// Sys.ini and the magnifying lens on the live view. Made once at start-up;
// it acts on the open live window and does nothing when none is open.
#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSlider;
class QToolButton;

class Toption_form : public QDialog {
  Q_OBJECT

 public:
  explicit Toption_form(QWidget* parent = nullptr);

  QSlider* TrackBar5 = nullptr;          // red
  QSlider* TrackBar6 = nullptr;          // green
  QSlider* TrackBar7 = nullptr;          // blue
  QListWidget* ListBox1 = nullptr;       // presets
  QToolButton* SpeedButton1 = nullptr;   // close
  QToolButton* SpeedButton2 = nullptr;   // save the preset
  QToolButton* SpeedButton3 = nullptr;   // device colour pages
  QPushButton* Button1 = nullptr;        // defaults
  QPushButton* Button2 = nullptr;        // save and close
  QCheckBox* CheckBox4 = nullptr;        // lens
  QRadioButton* RadioButton1 = nullptr;  // 1x
  QRadioButton* RadioButton2 = nullptr;  // 2x
  QRadioButton* RadioButton3 = nullptr;  // 3x
  QRadioButton* RadioButton4 = nullptr;  // 4x
  QCheckBox* CheckBox1 = nullptr;        // flip (kept, never applied)
  QGroupBox* RadioGroup1 = nullptr;      // flip choice
  QButtonGroup* RadioGroup1Items = nullptr;
  QGroupBox* RadioGroup2 = nullptr;  // capture shape
  QButtonGroup* RadioGroup2Items = nullptr;

  void FormActivate();
  void TrackBar5Change();
  void ListBox1Click();
  void SpeedButton1Click();
  void SpeedButton2Click();
  void SpeedButton3Click();
  void Button1Click();
  void Button2Click();
  void CheckBox1Click();
  void CheckBox4Click();
  void RadioGroup2Click();

  // Called by the live window at activation.
  Q_INVOKABLE void ShowShape(const QString& shape);
  Q_INVOKABLE void ShowLensForShape();

 protected:
  void showEvent(QShowEvent* event) override;
};
