// Pictures stored into an examination whose files carry other numbers than
// their rows (as an import from another workstation leaves them: the rows
// get new numbers, the files keep their names). Every way of storing a
// picture gives the new one a name no file and no row holds: each picture
// that was there stays in place, byte for byte, named by its own row.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QPointer>
#include <functional>

#include "app/capture/ok_main_form.h"
#include "app/capture/wcap_form.h"
#include "app/data/store_files.h"
#include "capture/video/video_cap.h"
#include "platform/okcard/okcard_sim.h"
#include "tests/app/support/cap_fixture_test.h"
#include "tests/app/support/store_check_test.h"

namespace {

// Pictures each path stores: the first takes a free number, the next ones
// numbers whose names the imported files hold.
constexpr int kNewPictures = 3;
// Imported rows, numbered from `first`, naming files numbered from `first`
// + kNameShift (rows 36-40 naming files -42..-46).
constexpr int kImported = 5;
constexpr int kNameShift = 6;

class StoredNamesTest : public CapFixture {
 protected:
  void TearDown() override {
    delete wcap_.data();
    delete card_.data();
    endo::app::ReleaseOkCard();
    qunsetenv("ENDO_OKCARD");
    CapFixture::TearDown();
  }

 public:
  // The imported rows and their files in the examination on screen; the
  // files by name with their bytes.
  QMap<QString, QByteArray> Import() {
    const int first = Count(QStringLiteral("select max(RESIM_NO) from image1")) + 1;
    const QString folder = folder_ + QStringLiteral("Picture/") + id_ + '/';
    QDir().mkpath(folder);
    QMap<QString, QByteArray> files;
    for (int i = 0; i < kImported; ++i) {
      const QString name = QStringLiteral("%1-%2.jpg").arg(id_).arg(first + kNameShift + i);
      Connection()->Execute(QStringLiteral("insert into image1 (RESIM_NO, PROTOKOL, TARIH, PicData, CENE_NO, DIS_NO) "
                                           "values (%1, '%2', '2026-12-13', '%3', 5, 0)")
                                .arg(first + i)
                                .arg(id_, name));
      WritePicture(folder + name, QColor::fromHsv(i * 60, 255, 255), "JPG");
      files.insert(name, ReadAll(folder + name));
    }
    return files;
  }

  // Each path stores kNewPictures pictures into the examination on screen.
  void Capture() {
    Open();
    for (int i = 0; i < kNewPictures; ++i) cap_->N1Click();
    delete cap_.data();
  }
  void ImportFiles() {
    QStringList files;
    for (int i = 0; i < kNewPictures; ++i) {
      files << dir_.path() + QStringLiteral("/new%1.png").arg(i);
      WritePicture(files.last(), Qt::white, "PNG");
    }
    EXPECT_EQ(form_->ImportPictureFiles(files), QStringList());
  }
  void Still() {
    wcap_ = new TWcap;
    wcap_->show();
    wcap_->FormActivate();
    TFrameData frame;
    frame.Bitmap = QImage(64, 48, QImage::Format_RGB32);
    frame.Bitmap.fill(Qt::white);
    frame.Width = 64;
    frame.Height = 48;
    for (int i = 0; i < kNewPictures; ++i)
      wcap_->VideoCap1->OnFrameCaptureCompleted(wcap_->VideoCap1, frame, fc_TBitmap, QString(), true);
  }
  void Card() {
    qputenv("ENDO_OKCARD", "simulated");
    card_ = new TmainFrm;
    card_->show();
    card_->activateWindow();
    // The activation event runs FormActivate; without one, run it here.
    if (!endo::test::WaitFor([&] { return card_->isActiveWindow(); }, 1000)) card_->FormActivate();
    QCoreApplication::processEvents();
    for (int i = 0; i < kNewPictures; ++i) card_->SingleCapToClick();
  }

 protected:
  QPointer<TWcap> wcap_;
  QPointer<TmainFrm> card_;
};

TEST_F(StoredNamesTest, EveryStoringPathLeavesImportedPicturesInPlaceAndNamedByTheirRows) {
  const struct {
    const char* path;
    std::function<void(StoredNamesTest&)> store;
  } paths[] = {{"capture", &StoredNamesTest::Capture},
               {"picture import", &StoredNamesTest::ImportFiles},
               {"recording window's still", &StoredNamesTest::Still},
               {"card capture", &StoredNamesTest::Card}};
  for (const auto& p : paths) {
    SCOPED_TRACE(p.path);
    id_ = NewSavedExamination(QString::fromUtf8(p.path));
    const QMap<QString, QByteArray> imported = Import();
    const QStringList rowsBefore = PicData();
    const qsizetype shown = messages_.Texts().size();
    p.store(*this);
    EXPECT_EQ(messages_.Texts().mid(shown), QStringList());

    const QStringList names = PicData();
    ASSERT_EQ(names.size(), kImported + kNewPictures);
    // The imported rows name their own files still, each byte for byte.
    EXPECT_EQ(names.mid(0, kImported), rowsBefore);
    for (auto it = imported.cbegin(); it != imported.cend(); ++it)
      EXPECT_EQ(ReadAll(PictureFile(it.key())), it.value()) << it.key().toStdString();
    // Each new row names a file of its own, none of the imported ones.
    EXPECT_EQ(QSet<QString>(names.cbegin(), names.cend()).size(), names.size()) << names.join(' ').toStdString();
    for (const QString& name : names.mid(kImported)) {
      EXPECT_FALSE(imported.contains(name)) << name.toStdString();
      EXPECT_FALSE(QImage(PictureFile(name)).isNull()) << name.toStdString();
    }
    EXPECT_EQ(FilesOfExam().size(), kImported + kNewPictures);
    EXPECT_FALSE(QFileInfo::exists(endo::app::RecoveryFolder()));
    EXPECT_EQ(endo::test::StoreOutOfStep(Connection(), folder_), QStringList());
  }
}

}  // namespace
