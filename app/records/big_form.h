#pragma once
// The magnifier "缩放": one picture over the whole screen and, while the
// mouse button is held, a square or round lens under the pointer.
#include <QColor>
#include <QDialog>
#include <QImage>
#include <QString>
#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QToolButton;
class TForm1;

// Loads a picture file for the magnifier by the last three characters of its
// name: "BMP", "JPG", "ICO" (an unreadable icon gives an empty picture);
// metafiles ("EMF", "WMF") are refused until the program plays them, other
// names are refused. A missing file gives a 32 by 32 picture with a red
// cross. Throws Exception with the reason.
QImage LoadGraphicsFile(const QString& fileName);

// Lens sizes for radius R and magnification M: the picture square of side
// 2a shown as a square of side 2c; `radius` is R after the adjustment.
struct TLensSize {
  int a = 0;
  int c = 0;
  int radius = 0;
};
TLensSize LensSize(int radius, int magnification);

class Tbig_form : public QDialog {
  Q_OBJECT

 public:
  explicit Tbig_form(QWidget* parent = nullptr);

  QToolButton* ShapeBorderColor = nullptr;
  QSpinBox* SpinEditMagnification = nullptr;     // 0 to 50
  QSpinBox* SpinEditMagnifierRadius = nullptr;   // 10 to 300, step 10
  QRadioButton* ShapeSquare = nullptr;           // "方框"
  QRadioButton* ShapeRound = nullptr;            // "圆"
  QCheckBox* CheckBoxMagnifierBorder = nullptr;  // "边框"
  QCheckBox* CheckBoxMagnifierCursor = nullptr;  // "鼠标"
  QCheckBox* CheckBoxStretch = nullptr;          // "伸展"
  QSlider* TrackBar1 = nullptr;                  // 0 to 50
  QPushButton* btnKapat = nullptr;               // "关闭"
  QWidget* ImageOnForm = nullptr;                // the picture area

  // The full picture area (the design size).
  static constexpr int kAreaWidth = 1028;
  static constexpr int kAreaHeight = 702;

  QColor BorderColor() const { return borderColor_; }
  const QImage& WorkBitmap() const { return work_; }
  const QImage& Shown() const { return shown_; }
  bool LensActive() const { return active_; }

  // The colour dialog (default QColorDialog); tests replace it.
  std::function<QColor(const QColor& initial)> ChooseColor;

  // The picture file activation shows: the one the "缩放" command wrote for
  // this opening.
  void SetPictureFile(const QString& path) { pictureFile_ = path; }

  void FormActivate();
  void CheckBoxStretchClick();
  void TrackBar1Change();
  void ShapeBorderColorMouseDown();
  void btnKapatClick();
  // The lens at (x, y) of the picture area; press, move and release.
  void ImageOnFormMouseDown(int x, int y);
  void ImageOnFormMouseMove(int x, int y);
  void ImageOnFormMouseUp();
  // The output picture with the lens at (x, y) of the work bitmap.
  QImage DrawLens(int x, int y);

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPoint ToBitmap(int x, int y) const;
  QString pictureFile_;
  QImage work_;
  QImage shown_;
  QColor borderColor_ = Qt::red;
  bool active_ = false;
};

// The "缩放" command of the main window.
void SpeedButton13Click(TForm1& form);
