// Every way a picture enters an examination (the live video window, the
// recording window's still, the OK-card window and the import of picture
// files) refuses when the saved examination's record was deleted meanwhile
// (on another workstation sharing the database), or when the record under
// the window's ID is another patient's (another program gave the same new
// ID and saved first): no row, no file, no folder, and the user hears why.
// An examination not saved yet takes pictures as before.
#include <gtest/gtest.h>

#include <QDir>
#include <functional>
#include <memory>

#include "app/capture/ok_main_form.h"
#include "app/capture/picture_rows.h"
#include "app/capture/wcap_form.h"
#include "app/data/exam_store.h"
#include "app/data/picture_store.h"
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

TEST_F(DeletedExaminationTest, EveryPathRefusesAPictureForADeletedOrAnotherPatientsExamination) {
  const struct {
    const char* name;
    void (DeletedExaminationTest::*store)();
  } paths[] = {
      {"live video window", &DeletedExaminationTest::CaptureInLiveWindow},
      {"recording window's still", &DeletedExaminationTest::StillOfRecordingWindow},
      {"OK-card window", &DeletedExaminationTest::CaptureInCardWindow},
      {"import of picture files", &DeletedExaminationTest::ImportFile},
  };
  enum class Record { DeletedElsewhere, AnotherPatients, NotSavedYet };
  for (const auto& path : paths) {
    for (const Record record : {Record::DeletedElsewhere, Record::AnotherPatients, Record::NotSavedYet}) {
      QString refusal;
      if (record == Record::DeletedElsewhere) {
        id_ = NewSavedExamination();
        ASSERT_EQ(form_->HeldExaminationId(), id_);
        // The other workstation deletes the record, the pictures it knows
        // and their folder.
        Connection()->Execute(QStringLiteral("delete from data where ID='%1'").arg(id_));
        Connection()->Execute(QStringLiteral("delete from image1 where PROTOKOL='%1'").arg(id_));
        ASSERT_TRUE(QDir(folder_ + QStringLiteral("Picture/") + id_).removeRecursively());
        refusal = QStringLiteral("内窥检查编号“%1”的检查记录已被删除，图像未保存！").arg(id_);
      } else {
        form_->SpeedButton10Click();  // a new examination, its record not saved yet
        id_ = form_->Edit6->text();
        ASSERT_FALSE(id_.isEmpty());
        form_->Edit4->setText(QStringLiteral("吴十"));
        if (record == Record::AnotherPatients) {
          Connection()->Execute(QStringLiteral("insert into data (ID, xm) values ('%1', '钱九')").arg(id_));
          refusal = QStringLiteral(
                        "内窥检查编号“%1”已是患者“钱九”的检查记录，图像未保存！请先“保存”本患者资料，"
                        "改用新的编号。")
                        .arg(id_);
        }
      }
      SCOPED_TRACE(std::string(path.name) + ", " + id_.toStdString() + ", " + refusal.toStdString());
      const qsizetype before = messages_.Texts().size();
      (this->*path.store)();
      const QStringList told = messages_.Texts().mid(before);
      if (!refusal.isEmpty()) {
        EXPECT_EQ(Rows(), 0);
        // Not even the examination's folder is made for a picture not stored.
        EXPECT_FALSE(QFileInfo::exists(folder_ + QStringLiteral("Picture/") + id_));
        ASSERT_EQ(told.size(), 1) << told.join('\n').toStdString();
        // The import adds the files it left out.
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

// Two programs on one program folder show the same new ID; the other one
// saves 钱九 and captures his picture; this one saves 吴十 and is offered the
// next free ID: with "是" its picture goes into 吴十's new examination, with
// "否" its capture is refused. 钱九's examination holds his picture alone.
TEST_F(DeletedExaminationTest, TwoProgramsGivingTheSameIdKeepEachPatientsPicturesApart) {
  TADOConnection otherProgram;
  otherProgram.SetBaseFolder(folder_);
  otherProgram.SetConnectionString(QStringLiteral("FILE NAME=Varen.udl"));
  otherProgram.Open();
  TADOQuery otherPictures;
  for (const int answer : {mrNo, mrYes}) {
    SCOPED_TRACE(answer);
    form_->SpeedButton10Click();
    const QString id = form_->Edit6->text();
    ASSERT_EQ(endo::app::NextExaminationId(&otherProgram), id);
    otherProgram.Execute(QStringLiteral("insert into data (ID, xm) values ('%1', '钱九')").arg(id));
    endo::app::OpenExaminationPictures(&otherPictures, &otherProgram, id);
    const QString hisPicture = endo::app::StorePictureUnit(&otherPictures, endo::app::PictureFolder(id), id, "钱九",
                                                           QDateTime::currentDateTime(), 0);
    otherPictures.Close();

    form_->Edit4->setText(QStringLiteral("吴十"));
    messages_.SetAnswer(answer);
    form_->SpeedButton9Click();
    const QString wuId = form_->Edit6->text();
    EXPECT_EQ(wuId != id, answer == mrYes);
    const qsizetype before = messages_.Texts().size();
    cap_ = Open();
    Key(cap_, Qt::Key_Space);
    delete cap_.data();

    // 钱九's examination: his row and file alone.
    EXPECT_EQ(Column(QStringLiteral("select PicData from image1 where PROTOKOL=:name"), id), QStringList{hisPicture});
    EXPECT_EQ(QDir(folder_ + QStringLiteral("Picture/") + id).entryList(QDir::Files), QStringList{hisPicture});
    EXPECT_EQ(ReadAll(folder_ + QStringLiteral("Picture/") + id + '/' + hisPicture), QByteArray("钱九"));
    if (answer == mrYes) {
      EXPECT_EQ(Column(QStringLiteral("select xm from data where ID=:name"), wuId),
                QStringList{QStringLiteral("吴十")});
      EXPECT_EQ(Count(QStringLiteral("select count(*) from image1 where PROTOKOL=:name"), wuId), 1);
      EXPECT_EQ(QDir(folder_ + QStringLiteral("Picture/") + wuId).entryList(QDir::Files).size(), 1);
      EXPECT_EQ(messages_.Texts().size(), before);
    } else {
      ASSERT_EQ(messages_.Texts().size(), before + 1);
      EXPECT_TRUE(messages_.Texts().last().startsWith(
          QStringLiteral("内窥检查编号“%1”已是患者“钱九”的检查记录，图像未保存！").arg(id)))
          << messages_.Texts().last().toStdString();
      EXPECT_EQ(Count(QStringLiteral("select count(*) from data where xm='吴十'")), 0);
    }
  }
  otherProgram.Close();
}

// Two programs on one program folder show the same new ID and both store
// pictures before either saves: this one 吴十's through the live window,
// the other one 钱九's by "输入"; each picture carries its examination's
// identity, and neither window shows the other's. Whichever saves first is
// asked about the other's pictures under the ID without a record and takes
// a free ID with its own; the other then saves under the ID without a
// question, and each patient ends with his own pictures alone, rows and
// files alike, their bytes as stored.
TEST_F(DeletedExaminationTest, TwoProgramsCapturingIntoOneNewIdKeepEachPatientsPictures) {
  const QString qianFile = dir_.path() + QStringLiteral("/qian.jpg");
  WritePicture(qianFile, Qt::green, "JPG");
  const QByteArray qianBytes = ReadAll(qianFile);
  for (const bool capturerSavesFirst : {true, false}) {
    SCOPED_TRACE(capturerSavesFirst ? "the program that captured saves first" : "the other program saves first");
    auto other = std::make_unique<TForm1>();  // the other program's main window
    Form1 = form_.get();                      // the capture windows work for this one
    form_->SpeedButton10Click();
    other->SpeedButton10Click();
    const QString id = form_->Edit6->text();
    ASSERT_EQ(other->Edit6->text(), id);
    form_->Edit4->setText(QStringLiteral("吴十"));
    other->Edit4->setText(QStringLiteral("钱九"));

    cap_ = Open();
    Key(cap_, Qt::Key_Space);
    delete cap_.data();
    const QStringList wuPictures = Column(QStringLiteral("select PicData from image1 where PROTOKOL=:name"), id);
    ASSERT_EQ(wuPictures.size(), 1);
    const QByteArray wuBytes = ReadAll(folder_ + QStringLiteral("Picture/") + id + '/' + wuPictures.front());
    ASSERT_FALSE(wuBytes.isEmpty());

    qsizetype before = messages_.Texts().size();
    EXPECT_TRUE(other->ImportPictureFiles({qianFile}).isEmpty());
    EXPECT_EQ(messages_.Texts().size(), before) << messages_.Texts().mid(before).join('\n').toStdString();
    const QStringList qianPictures =
        Column(QStringLiteral("select PicData from image1 where PROTOKOL=:name and PicData not in ('%1')")
                   .arg(wuPictures.front()),
               id);
    ASSERT_EQ(qianPictures.size(), 1);
    EXPECT_EQ(form_->Strip()->PictureCount(), 1);
    EXPECT_EQ(other->Strip()->PictureCount(), 1);

    messages_.SetAnswer(mrYes);
    before = messages_.Texts().size();
    TForm1* first = capturerSavesFirst ? form_.get() : other.get();
    TForm1* second = capturerSavesFirst ? other.get() : form_.get();
    first->SpeedButton9Click();
    second->SpeedButton9Click();
    // The one question went to the program that saved first, which took a
    // free ID.
    ASSERT_EQ(messages_.Texts().size(), before + 1) << messages_.Texts().join('\n').toStdString();
    EXPECT_NE(first->Edit6->text(), id);
    EXPECT_EQ(second->Edit6->text(), id);
    const QString wuId = form_->Edit6->text();
    const QString qianId = other->Edit6->text();
    EXPECT_EQ(form_->Strip()->PictureCount(), 1);
    EXPECT_EQ(other->Strip()->PictureCount(), 1);

    const struct {
      QString id;
      const char* patient;
      QByteArray bytes;
    } patients[] = {{wuId, "吴十", wuBytes}, {qianId, "钱九", qianBytes}};
    for (const auto& p : patients) {
      EXPECT_EQ(Column(QStringLiteral("select xm from data where ID=:name"), p.id),
                QStringList{QString::fromUtf8(p.patient)});
      const QStringList pictures = Column(QStringLiteral("select PicData from image1 where PROTOKOL=:name"), p.id);
      ASSERT_EQ(pictures.size(), 1) << p.patient;
      EXPECT_EQ(QDir(folder_ + QStringLiteral("Picture/") + p.id).entryList(QDir::Files | QDir::Hidden), pictures);
      EXPECT_EQ(ReadAll(folder_ + QStringLiteral("Picture/") + p.id + '/' + pictures.front()), p.bytes) << p.patient;
    }
  }
}
