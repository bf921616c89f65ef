// The pictures of the main window's command buttons.
#include <QImage>
#include <QToolButton>

#include "tests/app/support/main_form_fixture_test.h"

namespace {

using ButtonPictureTest = MainFormFixture;

// The darkest of the picture's opaque pixels and whether every one of them
// is grey (no colour left).
struct Shade {
  int darkest = 255;
  bool grey = true;
};

Shade ShadeOf(const QPixmap& picture) {
  const QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
  Shade shade;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      if (qAlpha(p) < 128) continue;
      shade.darkest = std::min(shade.darkest, qGray(p));
      shade.grey = shade.grey && std::abs(qRed(p) - qGreen(p)) <= 2 && std::abs(qGreen(p) - qBlue(p)) <= 2;
    }
  }
  return shade;
}

// A disabled command button (a right the user lacks) shows its picture as
// grey as its caption, a dark picture ("打印模板", "查询统计") as much as a light
// one; enabled, the picture is its own.
TEST_F(ButtonPictureTest, ADisabledButtonsPictureGreysWithItsCaption) {
  int checked = 0;
  for (int number = 1; number <= 28; ++number) {
    QToolButton* button = form_->SpeedButton(number);
    if (!button || button->icon().isNull()) continue;
    SCOPED_TRACE(button->objectName().toStdString() + " " + button->text().toStdString());
    ++checked;
    button->setEnabled(false);
    const int caption = qGray(button->palette().color(QPalette::Disabled, QPalette::ButtonText).rgb());
    const Shade disabled = ShadeOf(button->icon().pixmap(button->iconSize(), QIcon::Disabled));
    EXPECT_GE(disabled.darkest, caption - 2);
    EXPECT_TRUE(disabled.grey);
    button->setEnabled(true);
    EXPECT_NE(button->icon().pixmap(button->iconSize(), QIcon::Normal).toImage(),
              button->icon().pixmap(button->iconSize(), QIcon::Disabled).toImage());
  }
  EXPECT_EQ(checked, 22);
  const Shade templates = ShadeOf(form_->SpeedButton(25)->icon().pixmap(QSize(28, 28), QIcon::Normal));
  EXPECT_LT(templates.darkest, 30) << "打印模板's picture is a dark one";
}

}  // namespace
