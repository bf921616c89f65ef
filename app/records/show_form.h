#pragma once
// The side-by-side display "显示": one to four selected pictures next to
// each other, each stretched in proportion and centred in its box.
#include <QDialog>
#include <QImage>
#include <vector>

class QPushButton;
class TForm1;

// A picture box: paints its picture scaled in proportion, centred.
class TPictureBox : public QWidget {
  Q_OBJECT

 public:
  explicit TPictureBox(QWidget* parent = nullptr) : QWidget(parent) {}
  void SetPicture(const QImage& image);
  const QImage& Picture() const { return image_; }
  // Where the picture stands inside the box.
  QRect PictureRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage image_;
};

class Tshow_form : public QDialog {
  Q_OBJECT

 public:
  explicit Tshow_form(QWidget* parent = nullptr);

  TPictureBox* Image1 = nullptr;
  TPictureBox* Image2 = nullptr;
  TPictureBox* Image3 = nullptr;
  TPictureBox* Image4 = nullptr;
  QPushButton* btnKapat = nullptr;  // "关闭"

  // Lays out 1 to 4 pictures as the command does.
  void ShowPictures(const std::vector<QImage>& pictures);

  void FormActivate();
  void FormClose();
  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;
};

// The "显示" command of the main window.
void SpeedButton16Click(TForm1& form);
