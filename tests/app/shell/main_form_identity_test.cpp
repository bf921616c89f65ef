// Two programs on one program folder give the same new ID to two
// examinations of one patient: each window's examination and pictures are
// those of its identity, whatever name the other shows.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <functional>
#include <memory>

#include "app/data/exam_store.h"
#include "app/shell/thumbnail_strip.h"
#include "tests/app/support/main_form_fixture_test.h"

namespace {

class TwoExaminationsOfOnePatient : public MainFormFixture {
 protected:
  void SetUp() override {
    MainFormFixture::SetUp();
    if (HasFatalFailure()) return;
    for (const auto& [name, colour] : {std::pair{"red", Qt::red}, {"blue", Qt::blue}, {"green", Qt::green}}) {
      files_ << dir_.path() + QStringLiteral("/%1.jpg").arg(QLatin1String(name));
      WritePicture(files_.back(), colour, "JPG");
    }
    second_ = std::make_unique<TForm1>();  // the other program's main window
    Form1 = form_.get();
  }
  void TearDown() override {
    second_.reset();
    MainFormFixture::TearDown();
  }
  // Both windows begin an examination of 钱六 40 under the same new ID:
  // the first's 胃镜 with `first` pictures, the second's 肠镜 with `second`.
  QString Begin(int first, int second) {
    form_->SpeedButton10Click();
    second_->SpeedButton10Click();
    const QString id = form_->Edit6->text();
    EXPECT_EQ(second_->Edit6->text(), id);
    for (TForm1* window : {form_.get(), second_.get()}) {
      window->Edit4->setText(QStringLiteral("钱六"));
      window->Edit3->setText(QStringLiteral("40"));
    }
    form_->ComboBox7->setEditText(QStringLiteral("胃镜"));
    second_->ComboBox7->setEditText(QStringLiteral("肠镜"));
    if (first) EXPECT_TRUE(form_->ImportPictureFiles(files_.mid(0, first)).isEmpty());
    if (second) EXPECT_TRUE(second_->ImportPictureFiles(files_.mid(2, second)).isEmpty());
    return id;
  }
  // The window's examination as stored under the ID it shows: its items
  // (empty without a record) and its pictures (rows whose files are there).
  struct Stored {
    QStringList items;
    int pictures = 0;
  };
  Stored StoredOf(TForm1& window) {
    const QString id = window.Edit6->text();
    const QString uid = window.ExaminationUid();
    Stored stored;
    stored.items = Column(QStringLiteral("select Jcxm from data where ID=:name and ExamUid='%1'").arg(uid), id);
    for (const QString& name :
         Column(QStringLiteral("select PicData from image1 where PROTOKOL=:name and ExamUid='%1'").arg(uid), id))
      stored.pictures += QFileInfo::exists(folder_ + QStringLiteral("Picture/") + id + '/' + name);
    return stored;
  }

  QStringList files_;
  std::unique_ptr<TForm1> second_;
};

// "保存" in both orders. A record under the ID of the other examination is
// never overwritten, whatever its name: the save offers the next free ID
// ("否" saves nothing). Pictures of the other examination under an ID
// without a record are asked about, and "是" takes the next free ID with the
// window's own pictures. Each ends with its own record and pictures; saving
// again edits each its own without a question.
TEST_F(TwoExaminationsOfOnePatient, EachSaveKeepsItsOwnExamination) {
  const struct Case {
    const char* name;
    bool firstSavesFirst;  // the first window (胃镜) saves before the second
    int secondPictures;
    int answer;         // to the one question of the second save to come
    const char* offer;  // %1 the ID, %2 the next free one, %3 the patient's pictures
    bool laterMoves;    // the window that saves later is the one offered
    bool laterSaved;    // the window offered is saved (under the next ID)
  } cases[] = {
      {"the first saves, then the second, offered a free ID, takes it", true, 0, mrYes,
       "内窥检查编号“%1”已是患者“钱六”的检查记录，本检查的资料不能保存在这个编号下。\n"
       "是否改用新的内窥检查编号“%2”保存？",
       true, true},
      {"the first saves, then the second, offered a free ID, declines", true, 0, mrNo,
       "内窥检查编号“%1”已是患者“钱六”的检查记录，本检查的资料不能保存在这个编号下。\n"
       "是否改用新的内窥检查编号“%2”保存？",
       true, false},
      {"the first saves first, the second's picture under the ID", true, 1, mrYes,
       "内窥检查编号“%1”还没有保存的患者资料，但已有 %3 张不是本窗口采集的图像，"
       "可能是另一工作站正在为其他患者使用这个编号。\n是否改用新的内窥检查编号“%2”保存本患者的资料？\n"
       "（“否”：这些图像是本患者的，资料保存在编号“%1”下；“取消”：不保存）",
       false, true},
      {"the second saves first, the first's pictures under the ID", false, 1, mrYes,
       "内窥检查编号“%1”还没有保存的患者资料，但已有 %3 张不是本窗口采集的图像，"
       "可能是另一工作站正在为其他患者使用这个编号。\n是否改用新的内窥检查编号“%2”保存本患者的资料？\n"
       "（“否”：这些图像是本患者的，资料保存在编号“%1”下；“取消”：不保存）",
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString id = Begin(2, c.secondPictures);
    TForm1* earlier = c.firstSavesFirst ? form_.get() : second_.get();
    TForm1* later = c.firstSavesFirst ? second_.get() : form_.get();
    TForm1* offered = c.laterMoves ? later : earlier;
    const int othersPictures = offered == form_.get() ? c.secondPictures : 2;
    messages_.SetAnswer(c.answer);
    const qsizetype before = messages_.Texts().size();
    QString next = endo::app::NextExaminationId(Connection());
    earlier->SpeedButton9Click();
    if (c.laterMoves) next = endo::app::NextExaminationId(Connection());
    later->SpeedButton9Click();
    ASSERT_EQ(messages_.Texts().size(), before + 1) << messages_.Texts().mid(before).join('\n').toStdString();
    // The one question went to the window offered.
    EXPECT_EQ(messages_.Texts().last(), QString::fromUtf8(c.offer).arg(id, next, QString::number(othersPictures)));
    EXPECT_EQ(offered->Edit6->text(), c.laterSaved ? next : id);

    // Each window's examination: its own record and pictures, under its ID.
    const struct {
      TForm1* window;
      const char* item;
      int pictures;
    } windows[] = {{form_.get(), "胃镜", 2}, {second_.get(), "肠镜", c.secondPictures}};
    for (const auto& w : windows) {
      const bool saved = w.window != offered || c.laterSaved;
      const Stored stored = StoredOf(*w.window);
      EXPECT_EQ(stored.items, saved ? QStringList{QString::fromUtf8(w.item)} : QStringList()) << w.item;
      EXPECT_EQ(stored.pictures, w.pictures) << w.item;
      EXPECT_EQ(w.window->Strip()->PictureCount(), w.pictures) << w.item;
    }
    // Every picture under the two IDs is of one of the two examinations.
    EXPECT_EQ(Count(QStringLiteral("select count(*) from image1 where PROTOKOL in ('%1', '%2') and "
                                   "ExamUid not in ('%3', '%4')")
                        .arg(id, next, form_->ExaminationUid(), second_->ExaminationUid())),
              0);
    // Saving again edits each its own, without a word.
    const qsizetype again = messages_.Texts().size();
    form_->SpeedButton9Click();
    if (c.laterSaved) second_->SpeedButton9Click();
    EXPECT_EQ(messages_.Texts().size(), again) << messages_.Texts().mid(again).join('\n').toStdString();
    EXPECT_EQ(StoredOf(*form_).items, QStringList{QStringLiteral("胃镜")});
    if (c.laterSaved) EXPECT_EQ(StoredOf(*second_).items, QStringList{QStringLiteral("肠镜")});
  }
}

// "删除患者" in one window deletes its examination alone: its record, its
// pictures' rows and files; the other examination under the same ID keeps
// its record, pictures and the folder.
TEST_F(TwoExaminationsOfOnePatient, DeletingAnExaminationLeavesTheOtherUnderTheSameId) {
  const QString id = Begin(2, 1);
  // The first's record was saved while the second stored its picture (each
  // looked before the other wrote).
  Connection()->Execute(
      QStringLiteral("insert into data (ID, xm, nl, Jcxm, ExamUid) values ('%1', '钱六', '40', '胃镜', "
                     "'%2')")
          .arg(id, form_->ExaminationUid()));
  ASSERT_TRUE(form_->LoadExamination(id));
  const QStringList firsts = Column(
      QStringLiteral("select PicData from image1 where PROTOKOL=:name and ExamUid='%1'").arg(form_->ExaminationUid()),
      id);
  const QStringList seconds = Column(
      QStringLiteral("select PicData from image1 where PROTOKOL=:name and ExamUid='%1'").arg(second_->ExaminationUid()),
      id);
  ASSERT_EQ(firsts.size(), 2);
  ASSERT_EQ(seconds.size(), 1);
  messages_.SetAnswer(mrYes);
  second_->SpeedButton11Click();
  EXPECT_EQ(Column(QStringLiteral("select Jcxm from data where ID=:name"), id), QStringList{QStringLiteral("胃镜")});
  EXPECT_EQ(Column(QStringLiteral("select PicData from image1 where PROTOKOL=:name order by RESIM_NO"), id), firsts);
  EXPECT_EQ(QDir(folder_ + QStringLiteral("Picture/") + id).entryList(QDir::Files | QDir::Hidden), firsts);
  EXPECT_EQ(form_->Strip()->PictureCount(), 2);
  // The second's picture went to the trash.
  QStringList trashed;
  QDirIterator it(dir_.path() + QStringLiteral("/xdg/Trash/files"), QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) trashed << QFileInfo(it.next()).fileName();
  EXPECT_EQ(trashed, seconds);

  // The first's examination, deleted now that nothing else is under the
  // ID, goes with its folder.
  form_->SpeedButton11Click();
  EXPECT_EQ(Count(QStringLiteral("select count(*) from data where ID=:name"), id), 0);
  EXPECT_EQ(Count(QStringLiteral("select count(*) from image1 where PROTOKOL=:name"), id), 0);
  EXPECT_FALSE(QFileInfo::exists(folder_ + QStringLiteral("Picture/") + id));
}

// A window acts on a picture only while it is its examination's: after the
// picture moved with its record to another ID (its window took a free ID at
// its save), a strip that still shows it neither marks it, nor prints it,
// nor sends it to the editor, nor views it; the user is told and the strip
// shows the window's own pictures again.
TEST_F(TwoExaminationsOfOnePatient, APictureThatMovedWithItsExaminationIsNotActedOn) {
  const char* refused =
      "所选图像已不属于本检查（可能已随检查改用了新的内窥检查编号或已被删除），请刷新图像后重新选择！";
  const struct {
    const char* command;
    std::function<void(TForm1&)> run;
  } commands[] = {
      {"标注图像", [](TForm1& f) { f.RunCommand(QStringLiteral("N11")); }},
      {"报告打印", [](TForm1& f) { f.RunCommand(QStringLiteral("SpeedButton15")); }},
      {"放大", [](TForm1& f) { f.RunCommand(QStringLiteral("SpeedButton13")); }},
      {"图像编辑", [](TForm1& f) { f.SpeedButton14Click(); }},
  };
  for (const auto& c : commands) {
    SCOPED_TRACE(c.command);
    const QString id = Begin(1, 0);
    const QString picUid = Column(QStringLiteral("select PicUid from image1 where PROTOKOL=:name"), id).value(0);
    ASSERT_FALSE(picUid.isEmpty());
    // The second window's strip shows the first's picture (built before the
    // move by a path that did not look at whose it is).
    TStripPicture shown;
    shown.ResimNo = Column(QStringLiteral("select RESIM_NO from image1 where PicUid=:name"), picUid).front().toInt();
    shown.PicData = Column(QStringLiteral("select PicData from image1 where PicUid=:name"), picUid).front();
    shown.PicUid = picUid;
    shown.FilePath = folder_ + QStringLiteral("Picture/") + id + '/' + shown.PicData;
    // Another examination is saved under the ID; the first takes a free one
    // and its picture goes with it.
    Connection()->Execute(
        QStringLiteral("insert into data (ID, xm, ExamUid) values ('%1', '孙九', 'another')").arg(id));
    messages_.SetAnswer(mrYes);
    form_->SpeedButton9Click();
    const QString moved = form_->Edit6->text();
    ASSERT_NE(moved, id);
    ASSERT_EQ(Column(QStringLiteral("select PROTOKOL from image1 where PicUid=:name"), picUid), QStringList{moved});
    const QString marks = Column(QStringLiteral("select CENE_NO from image1 where PicUid=:name"), picUid).value(0);
    const QByteArray bytes =
        ReadAll(folder_ + QStringLiteral("Picture/") + moved + '/' +
                Column(QStringLiteral("select PicData from image1 where PicUid=:name"), picUid).value(0));

    bool started = false;
    second_->StartDetached = [&](const QString&, const QStringList&) { return started = true; };
    qputenv("ENDO_IMAGE_EDITOR", "editor");
    second_->Strip()->Rebuild({}, {shown}, 1);
    second_->Strip()->Toggle(1);
    const qsizetype before = messages_.Texts().size();
    c.run(*second_);
    qunsetenv("ENDO_IMAGE_EDITOR");
    EXPECT_EQ(messages_.Texts().mid(before), QStringList{QString::fromUtf8(refused)});
    EXPECT_EQ(second_->Strip()->SlotCount(), 0);
    EXPECT_FALSE(started);
    EXPECT_FALSE(second_->Timer2->isActive());
    EXPECT_EQ(Column(QStringLiteral("select CENE_NO from image1 where PicUid=:name"), picUid).value(0), marks);
    EXPECT_EQ(ReadAll(folder_ + QStringLiteral("Picture/") + moved + '/' +
                      Column(QStringLiteral("select PicData from image1 where PicUid=:name"), picUid).value(0)),
              bytes);
    Connection()->Execute(QStringLiteral("delete from data where ExamUid='another'"));
  }
}

// The external editor's return writes the edit to the picture that was
// sent, by its identity, wherever it lies by then: moved with its record to
// another ID, or under an ID the window no longer shows after "增加患者".
// A picture deleted meanwhile takes nothing, and the user is told where the
// edit is kept.
TEST_F(TwoExaminationsOfOnePatient, AnEditReturnsToItsPictureWhereverItLies) {
  enum class Meanwhile { MovedWithItsRecord, NewExamination, MovedThenNewExamination, Deleted };
  const struct {
    const char* name;
    Meanwhile meanwhile;
  } cases[] = {{"moved with its record", Meanwhile::MovedWithItsRecord},
               {"after 增加患者", Meanwhile::NewExamination},
               {"moved, then 增加患者", Meanwhile::MovedThenNewExamination},
               {"deleted", Meanwhile::Deleted}};
  qputenv("ENDO_IMAGE_EDITOR", "editor");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString id = Begin(1, 0);
    const QString picUid = Column(QStringLiteral("select PicUid from image1 where PROTOKOL=:name"), id).value(0);
    form_->StartDetached = [](const QString&, const QStringList&) { return true; };
    bool done = false;
    form_->EditorFinished = [&] { return done; };
    form_->Strip()->Toggle(1);
    form_->SpeedButton14Click();
    ASSERT_TRUE(form_->Timer2->isActive()) << messages_.Texts().join('\n').toStdString();
    WritePicture(form_->EditorExchangeFile(), Qt::white, "BMP");

    messages_.SetAnswer(mrYes);
    if (c.meanwhile == Meanwhile::MovedWithItsRecord || c.meanwhile == Meanwhile::MovedThenNewExamination) {
      Connection()->Execute(
          QStringLiteral("insert into data (ID, xm, ExamUid) values ('%1', '孙九', 'another')").arg(id));
      form_->SpeedButton9Click();
      ASSERT_NE(form_->Edit6->text(), id);
    }
    if (c.meanwhile == Meanwhile::NewExamination || c.meanwhile == Meanwhile::MovedThenNewExamination)
      form_->SpeedButton10Click();
    if (c.meanwhile == Meanwhile::Deleted) {
      form_->Strip()->Toggle(1);
      form_->SpeedButton7Click();
      ASSERT_EQ(Count(QStringLiteral("select count(*) from image1 where PicUid=:name"), picUid), 0);
    }
    const qsizetype before = messages_.Texts().size();
    done = true;
    form_->Timer2Timer();
    EXPECT_FALSE(form_->Timer2->isActive());
    if (c.meanwhile == Meanwhile::Deleted) {
      ASSERT_EQ(messages_.Texts().size(), before + 1);
      EXPECT_TRUE(messages_.Texts().last().startsWith(
          QStringLiteral("编辑的图像已被删除，编辑结果未保存到图像库！编辑后的图像保存在：\n")))
          << messages_.Texts().last().toStdString();
      const QString kept = messages_.Texts().last().section('\n', 1);
      EXPECT_TRUE(QFileInfo::exists(kept)) << kept.toStdString();
    } else {
      EXPECT_EQ(messages_.Texts().size(), before) << messages_.Texts().mid(before).join('\n').toStdString();
      const QString where = Column(QStringLiteral("select PROTOKOL from image1 where PicUid=:name"), picUid).value(0);
      const QString name = Column(QStringLiteral("select PicData from image1 where PicUid=:name"), picUid).value(0);
      const QImage picture(folder_ + QStringLiteral("Picture/") + where + '/' + name);
      ASSERT_FALSE(picture.isNull()) << where.toStdString() << '/' << name.toStdString();
      const QColor centre = picture.pixelColor(picture.width() / 2, picture.height() / 2);
      EXPECT_GT(centre.lightness(), 230) << centre.name().toStdString();
    }
    Connection()->Execute(QStringLiteral("delete from data where ExamUid='another'"));
  }
  qunsetenv("ENDO_IMAGE_EDITOR");
}

}  // namespace
