#pragma once
// The splash window shown while the database connects: borderless, 492 by
// 280 pixels, centred, one stretched picture ("Flash.jpg" from the program
// folder, else the built-in picture).
#include <QDialog>
#include <QImage>

class QLabel;

class Tflash : public QDialog {
  Q_OBJECT

 public:
  explicit Tflash(QWidget* owner = nullptr);

  QLabel* Image1 = nullptr;  // shows the picture stretched to the window

  // Loads "Flash.jpg" over the built-in picture; failures are silent.
  void FormCreate();
  // True when the picture came from "Flash.jpg".
  bool LoadedFromFile() const { return fromFile_; }
  // The picture currently shown (before stretching).
  QImage Picture() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void ShowPicture(const QImage& image);
  bool fromFile_ = false;
  QImage picture_;
};

// The built-in splash picture (drawn, so no file has to ship).
QImage BuiltInSplashPicture();
