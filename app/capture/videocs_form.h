#pragma once
// Device settings of the live video window: devices, input channel, frame
// size, the current colour space and the device's own pages. Made once at
// start-up; it acts on the open live window and does nothing when none is
// open.
#include <QDialog>

class QComboBox;
class QToolButton;

class Tvideocs_form : public QDialog {
  Q_OBJECT

 public:
  explicit Tvideocs_form(QWidget* parent = nullptr);

  QComboBox* ComboBox3 = nullptr;       // devices
  QComboBox* ComboBox1 = nullptr;       // channels
  QComboBox* ComboBox4 = nullptr;       // frame sizes
  QComboBox* ComboBox5 = nullptr;       // colour space
  QToolButton* SpeedButton2 = nullptr;  // device pages
  QToolButton* SpeedButton4 = nullptr;  // format pages
  QToolButton* SpeedButton1 = nullptr;  // defaults
  QToolButton* SpeedButton3 = nullptr;  // OK
  QToolButton* SpeedButton6 = nullptr;  // help

  void FormActivate();
  void ComboBox3Change();
  void ComboBox1Change();
  void ComboBox4Change();
  void SpeedButton1Click();
  void SpeedButton2Click();
  void SpeedButton3Click();
  void SpeedButton4Click();
  void SpeedButton6Click();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ShowPages(int mode);
};
