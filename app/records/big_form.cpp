/*
 * Shows one picture in a modal form with a magnifying lens that follows the mouse while a button
 * is held. SpeedButton13Click writes the selected picture to a BMP of its own, hands the form its
 * path and removes the file after closing. Showing the form loads the file into work_, which the
 * lens leaves untouched; shown_ is what PictureArea paints. Press and move replace shown_ with a
 * copy of work_ that carries the lens, and release puts work_ back.
 */
#include "app/records/big_form.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/data/own_files.h"
#include "app/data/picture_import.h"
#include "app/shell/main_form.h"
#include "app/shell/thumbnail_strip.h"
#include "platform/base/exception.h"
#include "platform/core/application.h"
#include "platform/core/failure_words.h"
#include "platform/core/message_box.h"
#include "platform/core/modal.h"

namespace {

// The picture area paints the form's current picture into itself.
class PictureArea : public QWidget {
 public:
  explicit PictureArea(const Tbig_form* form, QWidget* parent) : QWidget(parent), form_(form) {
    setObjectName(QStringLiteral("ImageOnForm"));
    // Qt then does not clear the widget before painting, so paintEvent covers the whole area
    // itself, background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }
  bool stretch = true;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), palette().button());
    const QImage& image = form_->Shown();
    if (image.isNull()) return;
    if (stretch)
      p.drawImage(rect(), image);
    else
      p.drawImage(QPoint(0, 0), image);
  }

 private:
  const Tbig_form* form_;
};

QImage RedCross() {
  QImage image(32, 32, QImage::Format_RGB888);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setPen(QPen(QColor(255, 0, 0), 3));
  p.drawLine(2, 2, 29, 29);
  p.drawLine(2, 29, 29, 2);
  return image;
}

}  // namespace

// Picks the reader by the last three characters of the name, in either case. A missing file gives
// the red cross and an unreadable icon a null image; metafiles, other endings and unreadable BMP
// or JPG files throw Exception.
QImage LoadGraphicsFile(const QString& fileName) {
  if (!QFileInfo::exists(fileName)) return RedCross();
  const QString kind = fileName.right(3).toUpper();
  if (kind == QLatin1String("EMF") || kind == QLatin1String("WMF"))
    throw Exception(QStringLiteral("暂不能显示图元文件：%1").arg(fileName).toStdString());
  const char* format = kind == QLatin1String("BMP")   ? "BMP"
                       : kind == QLatin1String("JPG") ? "JPEG"
                       : kind == QLatin1String("ICO") ? "ICO"
                                                      : nullptr;
  if (!format) throw Exception(QStringLiteral("不支持的图像文件：%1").arg(fileName).toStdString());
  QImageReader reader(fileName, format);
  QImage image = reader.read();
  if (image.isNull()) {
    if (kind == QLatin1String("ICO")) return QImage();  // an unreadable icon: an empty picture
    // The reader's kind of failure, in the user's words (its own text is English).
    const endo::app::PictureFault fault =
        reader.error() == QImageReader::InvalidDataError         ? endo::app::PictureFault::Damaged
        : reader.error() == QImageReader::UnsupportedFormatError ? endo::app::PictureFault::NotAPicture
                                                                 : endo::app::PictureFault::Unreadable;
    throw Exception(
        QStringLiteral("无法读取图像文件：%1（%2）").arg(fileName, endo::app::PictureFaultText(fault)).toStdString());
  }
  return image.convertToFormat(QImage::Format_RGB888);
}

// a is half the side of the square read from the picture, c half the side of the lens drawn, and c
// is a whole multiple of a. Radius 100 at magnification 2 gives a 50 and c 100; at 3 it gives 33
// and 99.
TLensSize LensSize(int radius, int magnification) {
  // A magnification of 0 (the edit allows it) shows the picture unmagnified.
  const int m = std::max(1, magnification);
  TLensSize size;
  size.radius = radius;
  size.a = static_cast<int>(std::lround(static_cast<double>(radius) / m));
  // At least 2 picture pixels are read on each side of the centre: radius 10 at magnification 50
  // rounds to 0, so the radius becomes 100, with a 2 and c 100.
  if (size.a < 2) {
    size.radius = 2 * m;
    size.a = 2;
  }
  size.c = m * size.a;
  return size;
}

Tbig_form::Tbig_form(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("big_form"));
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setAutoFillBackground(true);

  auto* panel = new QWidget(this);
  auto* tools = new QHBoxLayout(panel);
  ShapeBorderColor = new QToolButton;
  ShapeBorderColor->setObjectName(QStringLiteral("ShapeBorderColor"));
  ShapeBorderColor->setFixedSize(24, 24);
  ShapeBorderColor->setStyleSheet(QStringLiteral("background: red"));
  connect(ShapeBorderColor, &QToolButton::clicked, this, &Tbig_form::ShapeBorderColorMouseDown);
  tools->addWidget(ShapeBorderColor);
  tools->addWidget(new QLabel(QStringLiteral("放大倍数：")));
  SpinEditMagnification = new QSpinBox;
  SpinEditMagnification->setRange(0, 50);
  SpinEditMagnification->setValue(2);
  tools->addWidget(SpinEditMagnification);
  tools->addWidget(new QLabel(QStringLiteral("面积：")));
  SpinEditMagnifierRadius = new QSpinBox;
  SpinEditMagnifierRadius->setRange(10, 300);
  SpinEditMagnifierRadius->setSingleStep(10);
  SpinEditMagnifierRadius->setValue(100);
  tools->addWidget(SpinEditMagnifierRadius);
  ShapeSquare = new QRadioButton(QStringLiteral("方框"));
  ShapeRound = new QRadioButton(QStringLiteral("圆"));
  ShapeSquare->setChecked(true);
  auto* shapes = new QButtonGroup(this);
  shapes->addButton(ShapeSquare);
  shapes->addButton(ShapeRound);
  tools->addWidget(ShapeSquare);
  tools->addWidget(ShapeRound);
  CheckBoxMagnifierBorder = new QCheckBox(QStringLiteral("边框"));
  CheckBoxMagnifierBorder->setChecked(true);
  CheckBoxMagnifierCursor = new QCheckBox(QStringLiteral("鼠标"));
  CheckBoxMagnifierCursor->setChecked(true);
  CheckBoxStretch = new QCheckBox(QStringLiteral("伸展"));
  connect(CheckBoxStretch, &QCheckBox::clicked, this, &Tbig_form::CheckBoxStretchClick);
  for (QCheckBox* box : {CheckBoxMagnifierBorder, CheckBoxMagnifierCursor, CheckBoxStretch}) tools->addWidget(box);
  tools->addWidget(new QLabel(QStringLiteral("全局缩放：")));
  TrackBar1 = new QSlider(Qt::Horizontal);
  TrackBar1->setRange(0, 50);
  TrackBar1->setValue(25);
  // Connected only after setValue, since TrackBar1Change uses ImageOnForm, which is created
  // further down.
  connect(TrackBar1, &QSlider::valueChanged, this, &Tbig_form::TrackBar1Change);
  tools->addWidget(TrackBar1);
  btnKapat = new QPushButton(QStringLiteral("关闭"));
  // Enter could otherwise press the button and close the form.
  btnKapat->setAutoDefault(false);
  connect(btnKapat, &QPushButton::clicked, this, &Tbig_form::btnKapatClick);
  tools->addWidget(btnKapat);
  // Runs after the last control is added. None of them may take the focus, so that the arrow keys
  // reach keyPressEvent and not a spin box or the slider.
  for (QWidget* w : panel->findChildren<QWidget*>()) w->setFocusPolicy(Qt::NoFocus);

  auto* holder = new QWidget(this);
  holder->setMinimumSize(kAreaWidth, kAreaHeight);
  ImageOnForm = new PictureArea(this, holder);
  ImageOnForm->setGeometry(0, 0, kAreaWidth, kAreaHeight);
  ImageOnForm->installEventFilter(this);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(panel);
  layout->addWidget(holder, 1);

  ChooseColor = [this](const QColor& initial) { return QColorDialog::getColor(initial, this); };
}

// The form is kept and shown again, so each showing loads the file anew; the path has to be set
// before.
void Tbig_form::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormActivate();
}

void Tbig_form::FormActivate() {
  try {
    work_ = LoadGraphicsFile(pictureFile_);
  } catch (const std::exception& e) {
    endo::ShowException(e);
    // An empty name gives the red cross and so does not throw again.
    work_ = LoadGraphicsFile(QString());
  }
  shown_ = work_;
  CheckBoxStretch->setChecked(true);
  // setChecked does not emit clicked, so the handler is called here.
  CheckBoxStretchClick();
  setFocus();
}

void Tbig_form::CheckBoxStretchClick() {
  auto* area = static_cast<PictureArea*>(ImageOnForm);
  area->stretch = CheckBoxStretch->isChecked();
  if (area->stretch)
    area->setGeometry(0, 0, kAreaWidth, kAreaHeight);
  else
    area->setGeometry(0, 0, std::min(work_.width(), kAreaWidth), std::min(work_.height(), kAreaHeight));
  area->update();
}

void Tbig_form::TrackBar1Change() {
  // Setting the box does not run CheckBoxStretchClick, which would put the area back to its full
  // size.
  CheckBoxStretch->setChecked(true);
  static_cast<PictureArea*>(ImageOnForm)->stretch = true;
  const int position = TrackBar1->value();
  // Position 25 gives 1025 by 650, position 0 an empty area, for which ToBitmap has its own case.
  ImageOnForm->setGeometry(0, 0, 41 * position, 26 * position);
  ImageOnForm->update();
}

void Tbig_form::ShapeBorderColorMouseDown() {
  const QColor chosen = ChooseColor(borderColor_);
  if (!chosen.isValid()) return;
  borderColor_ = chosen;
  ShapeBorderColor->setStyleSheet(QStringLiteral("background: %1").arg(chosen.name()));
}

void Tbig_form::btnKapatClick() { close(); }

// Turns a point of the area into one of the picture. Unstretched they are the same; stretched, x
// 500 in an area 1025 wide over a picture 1920 wide gives 936.6, rounded to 937. A drag beyond the
// area can give points outside the picture, which DrawLens accepts.
QPoint Tbig_form::ToBitmap(int x, int y) const {
  if (!CheckBoxStretch->isChecked() || ImageOnForm->width() <= 0 || ImageOnForm->height() <= 0) return {x, y};
  return {static_cast<int>(std::lround(static_cast<double>(x) * work_.width() / ImageOnForm->width())),
          static_cast<int>(std::lround(static_cast<double>(y) * work_.height() / ImageOnForm->height()))};
}

QImage Tbig_form::DrawLens(int x, int y) {
  const TLensSize lens = LensSize(SpinEditMagnifierRadius->value(), SpinEditMagnification->value());
  if (lens.radius != SpinEditMagnifierRadius->value()) SpinEditMagnifierRadius->setValue(lens.radius);
  const int a = lens.a, c = lens.c;
  const int m = c / a;
  // The copy may share its pixels with work_ until painting begins, which detaches it, so work_
  // keeps the picture without a lens.
  QImage output = work_.convertToFormat(QImage::Format_RGB888);
  if (work_.isNull()) return output;
  // Only the part of the lens square that lies inside the picture is read;
  // it lands where it would have landed in the whole square.
  const QRect square(x - a, y - a, 2 * a, 2 * a);
  const QRect source = square & work_.rect();
  // With x 10, a 50 and magnification 2 the square starts at -40, so columns 0 to 59 are read. The
  // target starts at 10 - 100 + 40 * 2 = -10 and is 120 wide, ending at column 109, which is x + c
  // - 1.
  const QRect target(x - c + (source.x() - square.x()) * m, y - c + (source.y() - square.y()) * m, source.width() * m,
                     source.height() * m);
  QPainter p(&output);
  if (ShapeSquare->isChecked()) {
    if (CheckBoxMagnifierBorder->isChecked()) {
      p.setPen(QPen(borderColor_, 1));
      // Black can show where the lens has no picture to enlarge, once the pointer is dragged past
      // the picture's edge.
      p.setBrush(Qt::black);
      // The outline covers x - c - 1 to x + c, the picture square x - c to x + c - 1.
      p.drawRect(QRect(x - c - 1, y - c - 1, 2 * c + 1, 2 * c + 1));
    }
    if (!source.isEmpty()) p.drawImage(target, work_, source);
  } else {
    const int side = 2 * c + 8;
    const QRectF disc(x - c, y - c, 2 * c, 2 * c);
    QPainterPath path;
    path.addEllipse(disc);
    // The clip holds only up to restore; the ring lies outside the disc and would be cut away by
    // it.
    p.save();
    p.setClipPath(path);
    p.fillRect(disc, Qt::black);
    if (!source.isEmpty()) p.drawImage(target, work_, source);
    p.restore();
    if (CheckBoxMagnifierBorder->isChecked()) {
      // A ring two pixels wide just outside the disc.
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(QPen(borderColor_, 2));
      p.setBrush(Qt::NoBrush);
      // With c 100 the side is 208 and the ellipse 202 across, so its radius is 101 and the pen
      // covers 100 to 102 from the centre.
      p.drawEllipse(QRectF(x - c - 4 + 3, y - c - 4 + 3, side - 6, side - 6));
    }
  }
  return output;
}

// active_ is set before the move handler is called, which ignores points without it; so the lens
// shows at once, before any movement.
void Tbig_form::ImageOnFormMouseDown(int x, int y) {
  active_ = true;
  ImageOnForm->setCursor(CheckBoxMagnifierCursor->isChecked() ? Qt::CrossCursor : Qt::BlankCursor);
  ImageOnFormMouseMove(x, y);
}

void Tbig_form::ImageOnFormMouseMove(int x, int y) {
  if (!active_) return;
  const QPoint at = ToBitmap(x, y);
  shown_ = DrawLens(at.x(), at.y());
  ImageOnForm->update();
}

void Tbig_form::ImageOnFormMouseUp() {
  active_ = false;
  ImageOnForm->unsetCursor();
  shown_ = work_;
  ImageOnForm->update();
}

// The area's mouse events end here, with positions in its own coordinates. Without mouse tracking
// Qt reports moves only while a button is held.
bool Tbig_form::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ImageOnForm) {
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        ImageOnFormMouseDown(at.x(), at.y());
        return true;
      }
      case QEvent::MouseMove: {
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        ImageOnFormMouseMove(at.x(), at.y());
        return true;
      }
      case QEvent::MouseButtonRelease:
        ImageOnFormMouseUp();
        return true;
      default:
        break;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// The spin boxes keep the values within 10 to 300 and 0 to 50. A change shows with the next lens
// drawn, not at once.
void Tbig_form::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Left:
      SpinEditMagnifierRadius->setValue(SpinEditMagnifierRadius->value() - 10);
      return;
    case Qt::Key_Right:
      SpinEditMagnifierRadius->setValue(SpinEditMagnifierRadius->value() + 10);
      return;
    case Qt::Key_Up:
      SpinEditMagnification->setValue(SpinEditMagnification->value() + 1);
      return;
    case Qt::Key_Down:
      SpinEditMagnification->setValue(SpinEditMagnification->value() - 1);
      return;
    default:
      QDialog::keyPressEvent(event);  // Escape closes
  }
}

void SpeedButton13Click(TForm1& form) {
  TThumbnailStrip* strip = form.Strip();
  if (strip->SelectedCount() != 1) {
    MessageDlg(QStringLiteral("没有选择图像！"), mtWarning, mbYes, &form);
    return;
  }
  if (!form.SelectedPicturesAreOwn()) return;
  const TStripPicture& picture = strip->Picture(strip->SelectedSlots().front());
  const QImage image(picture.FilePath);
  // A file of this program and this opening: another program's, or a later
  // opening's, never takes its place.
  QString temp;
  try {
    temp = endo::app::NewOwnFile(QStringLiteral("temp.bmp"));
  } catch (const std::exception& e) {
    MessageDlg(endo::FailureMessage(QStringLiteral("准备显示图像"), QString(), e), mtError, mbOK, &form);
    return;
  }
  // LoadGraphicsFile goes by the file's ending, so the format written has to match the name
  // temp.bmp.
  if (image.isNull() || !image.save(temp, "BMP")) {
    endo::app::RemoveOwnUse(temp);
    MessageDlg(QStringLiteral("无法读取图像：%1").arg(picture.FilePath), mtWarning, mbOK, &form);
    return;
  }
  strip->ClearSelection();
  auto* big = endo::Application()->FindOrCreate<Tbig_form>(QStringLiteral("big_form"));
  if (big) {
    big->SetPictureFile(temp);
    big->setWindowState(Qt::WindowMaximized);
    endo::ShowModal(big);
    // The form lives on, so it gives up the path before the file is removed; the picture was read
    // into work_ on showing.
    big->SetPictureFile(QString());
  }
  endo::app::RemoveOwnUse(temp);
}
