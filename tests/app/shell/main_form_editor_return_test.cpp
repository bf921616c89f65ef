// The external editor's return: a picture saved by an editor that is
// quicker than the program, and one left as it was sent.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTest>

#include "app/shell/thumbnail_strip.h"
#include "tests/app/support/main_form_fixture_test.h"

namespace {

class MainFormEditorReturn : public MainFormFixture {};

bool Near(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24 && std::abs(a.blue() - b.blue()) < 24;
}

QColor CentreOf(const QString& path) {
  const QImage image(path);
  return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}

// An editor may save the picture before the program runs again after
// starting it, and within the same tick of the file system's clock as the
// program's own write: the picture is read back once the editor has ended
// all the same. One that ends without a save leaves the watch on (a
// launcher that hands the file on ends at once).
TEST_F(MainFormEditorReturn, AnEditorThatSavesAtOnceIsReadBackAndOneThatSavedNothingIsWaitedFor) {
  const struct {
    const char* name;
    bool saves;
  } cases[] = {{"saves nothing", false}, {"saves at once", true}};
  const QString id = NewSavedExamination();
  const QString source = dir_.path() + QStringLiteral("/red.jpg");
  WritePicture(source, Qt::red, "JPG");
  ASSERT_TRUE(form_->ImportPictureFiles({source}).isEmpty());
  const QString number =
      Column(QStringLiteral("select RESIM_NO from image1 where PROTOKOL=:name order by RESIM_NO"), id).value(0);
  const QString stored = folder_ + QStringLiteral("Picture/") + id + QLatin1Char('/') + id + QLatin1Char('-') + number +
                         QStringLiteral(".jpg");
  ASSERT_TRUE(Near(CentreOf(stored), Qt::red));
  form_->show();
  form_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
  ASSERT_EQ(QGuiApplication::applicationState(), Qt::ApplicationActive);
  qputenv("ENDO_IMAGE_EDITOR", "editor");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Ended at once: no process is watched, as with a launcher.
    form_->StartDetached = [&](const QString&, const QStringList& arguments) {
      if (c.saves) WritePicture(arguments.value(0), Qt::white, "BMP");
      return true;
    };
    form_->Strip()->Toggle(1);
    form_->SpeedButton14Click();
    ASSERT_TRUE(form_->Timer2->isActive()) << messages_.Texts().join('|').toStdString();
    form_->Timer2Timer();
    EXPECT_EQ(form_->Timer2->isActive(), !c.saves);
    EXPECT_EQ(Near(CentreOf(stored), Qt::white), c.saves);
    form_->Timer2->stop();
  }
  EXPECT_EQ(messages_.Texts(), QStringList());
  form_->StartDetached = nullptr;
  qunsetenv("ENDO_IMAGE_EDITOR");
}

}  // namespace
