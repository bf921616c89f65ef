// Every way a picture enters an examination (the live video window, the
// recording window's still, the OK-card window and the import of picture
// files) refuses when the saved examination's record was deleted meanwhile
// (on another workstation sharing the database): no row, no file, and the
// user hears why. An examination not saved yet takes pictures as before.
#include <gtest/gtest.h>

#include <QDir>
#include <functional>

#include "app/capture/ok_main_form.h"
#include "app/capture/wcap_form.h"
#include "capture/video/video_cap.h"
#include "tests/app/support/cap_fixture_test.h"
#include "tests/support/test_support.h"

namespace {

class DeletedExaminationTest : public CapFixture {
 public:
  void TearDown() override {
    delete window_.data();
    endo::app::ReleaseOkCard();
    qunsetenv("ENDO_OKCARD");
    CapFixture::TearDown();
  }

  // One picture through each path into the examination the main window shows
  // (public for the table of the paths).
  void CaptureInLiveWindow() {
    window_ = Open();
    cap_->N1Click();
  }
  void StillOfRecordingWindow() {
    auto* wcap = new TWcap;
    window_ = wcap;
    wcap->show();
    wcap->FormActivate();
    TFrameData frame;
    frame.Bitmap = QImage(320, 240, QImage::Format_RGB32);
    frame.Bitmap.fill(Qt::red);
    frame.Width = 320;
    frame.Height = 240;
    wcap->VideoCap1->OnFrameCaptureCompleted(wcap->VideoCap1, frame, fc_TBitmap, QString(), true);
  }
  void CaptureInCardWindow() {
    qputenv("ENDO_OKCARD", "simulated");
    auto* frm = new TmainFrm;
    window_ = frm;
    frm->show();
    frm->FormActivate();
    frm->SingleCapToClick();
  }
  void ImportFile() {
    const QString file = dir_.path() + QStringLiteral("/import.jpg");
    WritePicture(file, Qt::blue, "JPG");
    form_->ImportPictureFiles({file});
  }

  QPointer<QWidget> window_;
};

}  // namespace

TEST_F(DeletedExaminationTest, EveryPathRefusesAPictureForADeletedExamination) {
  const struct {
    const char* name;
    void (DeletedExaminationTest::*store)();
  } paths[] = {
      {"live video window", &DeletedExaminationTest::CaptureInLiveWindow},
      {"recording window's still", &DeletedExaminationTest::StillOfRecordingWindow},
      {"OK-card window", &DeletedExaminationTest::CaptureInCardWindow},
      {"import of picture files", &DeletedExaminationTest::ImportFile},
  };
  for (const auto& path : paths) {
    for (const bool deleted : {true, false}) {
      SCOPED_TRACE(std::string(path.name) + (deleted ? ", deleted elsewhere" : ", not saved yet"));
      if (deleted) {
        id_ = NewSavedExamination();
        ASSERT_EQ(form_->HeldExaminationId(), id_);
        // The other workstation deletes the record and the pictures it knows.
        Connection()->Execute(QStringLiteral("delete from data where ID='%1'").arg(id_));
        Connection()->Execute(QStringLiteral("delete from image1 where PROTOKOL='%1'").arg(id_));
      } else {
        form_->SpeedButton10Click();  // a new examination, its record not saved yet
        id_ = form_->Edit6->text();
        ASSERT_FALSE(id_.isEmpty());
      }
      const qsizetype before = messages_.Texts().size();
      (this->*path.store)();
      const QStringList told = messages_.Texts().mid(before);
      const QString refusal = QStringLiteral("内窥检查编号“%1”的检查记录已被删除，图像未保存！").arg(id_);
      if (deleted) {
        EXPECT_EQ(Rows(), 0);
        EXPECT_TRUE(FilesOfExam().isEmpty()) << FilesOfExam().join(' ').toStdString();
        ASSERT_EQ(told.size(), 1) << told.join('\n').toStdString();
        EXPECT_TRUE(told.front().startsWith(refusal)) << told.front().toStdString();
      } else {
        EXPECT_EQ(Rows(), 1);
        EXPECT_EQ(FilesOfExam().size(), 1);
        EXPECT_TRUE(told.isEmpty()) << told.join('\n').toStdString();
      }
      delete window_.data();
      endo::app::ReleaseOkCard();
      qunsetenv("ENDO_OKCARD");
    }
  }
}
