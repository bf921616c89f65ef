/*
 * Builds the frameless start-up splash window and the picture it shows. The constructor first
 * paints a built-in gradient with two lines of text, then FormCreate tries Flash.jpg from the
 * program folder and replaces that picture only if the file decodes. picture_ keeps the image at
 * its own size, while the label stretches it to the window.
 */
#include "app/shell/splash_form.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>

#include "platform/core/color.h"
#include "platform/core/program_folder.h"

namespace {
constexpr int kWidth = 492;
constexpr int kHeight = 280;
constexpr TColor kBackground = RGBColor(0, 128, 192);
}  // namespace

QImage BuiltInSplashPicture() {
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  QPainter p(&image);
  QLinearGradient g(0, 0, 0, kHeight);
  g.setColorAt(0, endo::ColorToQColor(kBackground).lighter(130));
  g.setColorAt(1, endo::ColorToQColor(kBackground));
  p.fillRect(image.rect(), g);
  p.setPen(Qt::white);
  QFont font = p.font();
  font.setPixelSize(30);
  font.setBold(true);
  p.setFont(font);
  // Cutting 40 pixels off the bottom centres the title near y = 120; the smaller line below, with
  // 60 cut off the top, centres near y = 170.
  p.drawText(image.rect().adjusted(0, 0, 0, -40), Qt::AlignCenter, QStringLiteral("内窥镜图文工作站"));
  font.setPixelSize(14);
  font.setBold(false);
  p.setFont(font);
  p.drawText(image.rect().adjusted(0, 60, 0, 0), Qt::AlignCenter, QStringLiteral("正在连接数据库……"));
  return image;
}

Tflash::Tflash(QWidget* owner) : QDialog(owner, Qt::FramelessWindowHint | Qt::SplashScreen) {
  setObjectName(QStringLiteral("flash"));
  setFixedSize(kWidth, kHeight);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, endo::ColorToQColor(kBackground));
  setPalette(pal);
  Image1 = new QLabel(this);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setGeometry(0, 0, kWidth, kHeight);
  Image1->setScaledContents(true);  // stretched
  picture_ = BuiltInSplashPicture();
  ShowPicture(picture_);
  if (QScreen* screen = QGuiApplication::primaryScreen()) move(screen->availableGeometry().center() - rect().center());
  FormCreate();
}

void Tflash::FormCreate() {
  // Any failure keeps the built-in picture, without a message.
  QImageReader reader(endo::ProgramPath(QStringLiteral("Flash.jpg")));
  // A missing file and an undecodable one both give a null image.
  QImage image = reader.read();
  if (image.isNull()) return;
  picture_ = image;
  fromFile_ = true;
  ShowPicture(image);
}

QImage Tflash::Picture() const { return picture_; }

void Tflash::ShowPicture(const QImage& image) { Image1->setPixmap(QPixmap::fromImage(image)); }

void Tflash::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // No layout manages the label, so it is resized by hand.
  Image1->setGeometry(rect());
}

void Tflash::closeEvent(QCloseEvent* event) {
  // Closing the splash frees it.
  setAttribute(Qt::WA_DeleteOnClose);
  // Qt deletes the window after this event is accepted, so it must be created with new.
  QDialog::closeEvent(event);
}
