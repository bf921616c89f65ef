// Leaving a new examination that holds pictures but no saved record: every
// way out of it asks first, and each answer keeps, saves or sends to the
// trash what it says.
#include <QCloseEvent>
#include <QDialog>
#include <QDirIterator>
#include <QLineEdit>
#include <QToolButton>
#include <functional>

#include "app/admin/exit_dialog.h"
#include "app/data/exam_store.h"
#include "platform/core/application.h"
#include "platform/core/modal.h"
#include "tests/app/support/main_form_fixture_test.h"

namespace {

enum class Way { NewExamination, Search, SearchIcon, ExitDialog, CloseWindow, Save };

struct LeavingCase {
  const char* name;
  Way way;
  int answer;  // to the question about the unsaved examination
};

void PrintTo(const LeavingCase& c, std::ostream* os) { *os << c.name; }

// The window over a new examination, and its ways out.
class LeavingFixture : public MainFormExitFixture {
 protected:
  void TearDown() override {
    delete endo::Application()->FindComponent(QStringLiteral("ask_form"));
    MainFormExitFixture::TearDown();
  }
  // Saves 王五, whom the search then chooses; his ID.
  QString SearchChoosesASavedExamination() {
    const QString other = NewSavedExamination(QStringLiteral("王五"));
    endo::Application()->RegisterFormClass(QStringLiteral("ask_form"), [other] {
      auto* dialog = new QDialog;
      dialog->setProperty("ChosenId", other);
      dialog->setProperty("Chosen", true);
      return dialog;
    });
    return other;
  }
  // Takes `way` out, giving `answer` to what is asked ("是" to the exit
  // dialog's question); what was asked besides the exit question.
  QStringList LeaveBy(Way way, int answer) {
    endo::ScopedModalHandler modal(QDialog::Accepted);
    messages_.OnMessage = [answer](const endo::MessageRequest& m) {
      return m.text == endo::app::ExitQuestion() ? mrYes : answer;
    };
    const qsizetype before = messages_.Texts().size();
    switch (way) {
      case Way::NewExamination:
        form_->SpeedButton(10)->click();
        break;
      case Way::Search:
        form_->SpeedButton(23)->click();
        break;
      case Way::SearchIcon:
        form_->SpeedButton(28)->click();
        break;
      case Way::ExitDialog:
        form_->SpeedButton(24)->click();
        break;
      case Way::CloseWindow: {
        QCloseEvent event;
        QCoreApplication::sendEvent(form_.get(), &event);
        break;
      }
      case Way::Save:
        form_->SpeedButton(9)->click();
        break;
    }
    QStringList asked = messages_.Texts().mid(before);
    asked.removeAll(endo::app::ExitQuestion());
    return asked;
  }
};

class LeavingUnsaved : public LeavingFixture, public ::testing::WithParamInterface<LeavingCase> {
 protected:
  // The files of the desktop trash, relative to its "files" folder.
  QStringList Trashed() const {
    const QString files = dir_.path() + QStringLiteral("/xdg/Trash/files/");
    QStringList names;
    QDirIterator it(files, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) names << QDir(files).relativeFilePath(it.next());
    names.sort();
    return names;
  }
};

// "增加患者", 周七, two pictures; then a way out. "是" saves 周七 with her
// pictures and goes on; "否" sends exactly her two pictures (rows and files,
// named in the question) to the trash, leaves no folder and goes on;
// "取消" stays with everything as it was.
TEST_P(LeavingUnsaved, EveryWayOutAsksAndEachAnswerDoesWhatItSays) {
  const LeavingCase& c = GetParam();
  const QString other = SearchChoosesASavedExamination();

  form_->SpeedButton10Click();
  form_->Edit4->setText(QStringLiteral("周七"));
  const QString id = form_->Edit6->text();
  const QString shot = dir_.path() + QStringLiteral("/shot.jpg");
  WritePicture(shot, Qt::red, "JPG");
  ASSERT_TRUE(form_->ImportPictureFiles({shot, shot}).isEmpty()) << messages_.Texts().join('\n').toStdString();
  const QStringList pictures =
      Column(QStringLiteral("select PicData from image1 where PROTOKOL=:name order by RESIM_NO"), id);
  ASSERT_EQ(pictures.size(), 2);
  const QString folder = folder_ + QStringLiteral("Picture/") + id + QLatin1Char('/');

  const QString question = QStringLiteral(
                               "当前检查（周七）有 2 张图像尚未保存检查记录，是否保存？\n（“是”：保存检查记录；"
                               "“否”：不保存，以下图像移入回收站：%1 中的 %2、%3；“取消”：返回当前检查）")
                               .arg(endo::app::PictureFolderConcerned(id), pictures[0], pictures[1]);
  EXPECT_EQ(LeaveBy(c.way, c.answer), QStringList{question});

  const bool goesOn = c.answer != mrCancel;
  const bool exits = c.way == Way::ExitDialog || c.way == Way::CloseWindow;
  EXPECT_EQ(terminated_, goesOn && exits ? 1 : 0);
  // Rows and files of her pictures, and her record.
  const bool kept = c.answer != mrNo;
  EXPECT_EQ(Column(QStringLiteral("select PicData from image1 where PROTOKOL=:name order by RESIM_NO"), id),
            kept ? pictures : QStringList());
  for (const QString& name : pictures) EXPECT_EQ(QFileInfo::exists(folder + name), kept) << name.toStdString();
  EXPECT_EQ(QFileInfo::exists(folder), kept);
  // In the trash her pictures, alone or in her examination's folder.
  QStringList trashed;
  for (const QString& path : Trashed()) trashed << QFileInfo(path).fileName();
  EXPECT_EQ(trashed, kept ? QStringList() : pictures);
  EXPECT_EQ(Column(QStringLiteral("select xm from data where ID=:name"), id),
            c.answer == mrYes ? QStringList{QStringLiteral("周七")} : QStringList());
  // Where the window is now.
  if (!goesOn || exits) {
    EXPECT_EQ(form_->Edit6->text(), id);
    EXPECT_EQ(form_->Edit4->text(), QStringLiteral("周七"));
    EXPECT_EQ(form_->Strip()->PictureCount(), kept ? 2 : 0);
  } else if (c.way == Way::NewExamination) {
    // The ID of pictures sent to the trash is free again.
    EXPECT_EQ(form_->Edit6->text() != id, c.answer == mrYes);
    EXPECT_TRUE(form_->Edit4->text().isEmpty());
    EXPECT_EQ(form_->Strip()->PictureCount(), 0);
  } else {
    EXPECT_EQ(form_->Edit6->text(), other);
    EXPECT_EQ(form_->Edit4->text(), QStringLiteral("王五"));
  }
  // Nothing is asked again once it is settled; staying asks again.
  const qsizetype settled = messages_.Texts().size();
  form_->SpeedButton10Click();
  EXPECT_EQ(messages_.Texts().size(), settled + (goesOn ? 0 : 1));
}

const LeavingCase kLeavingCases[] = {
    {"NewExaminationYes", Way::NewExamination, mrYes},
    {"NewExaminationNo", Way::NewExamination, mrNo},
    {"NewExaminationCancel", Way::NewExamination, mrCancel},
    {"SearchYes", Way::Search, mrYes},
    {"SearchNo", Way::Search, mrNo},
    {"SearchCancel", Way::Search, mrCancel},
    {"SearchIconNo", Way::SearchIcon, mrNo},
    {"SearchIconCancel", Way::SearchIcon, mrCancel},
    {"ExitDialogYes", Way::ExitDialog, mrYes},
    {"ExitDialogNo", Way::ExitDialog, mrNo},
    {"ExitDialogCancel", Way::ExitDialog, mrCancel},
    {"CloseWindowNo", Way::CloseWindow, mrNo},
    {"CloseWindowCancel", Way::CloseWindow, mrCancel},
};
INSTANTIATE_TEST_SUITE_P(Ways, LeavingUnsaved, ::testing::ValuesIn(kLeavingCases),
                         [](const ::testing::TestParamInfo<LeavingCase>& info) { return info.param.name; });

// Every picture row has its examination's record under its ID: the pictures
// follow the record. Each row missing one, as "ID/file".
QStringList PicturesWithoutRecord(TADOConnection* connection) {
  TADOQuery rows;
  rows.SetConnection(connection);
  rows.SQL()->SetText(QStringLiteral(
      "select PROTOKOL, PicData from image1 where not exists (select 1 from data where data.ID=image1.PROTOKOL and "
      "data.ExamUid=image1.ExamUid) order by RESIM_NO"));
  rows.Open();
  QStringList without;
  for (; !rows.Eof(); rows.Next())
    without << rows.Fields().at(0)->AsString() + QLatin1Char('/') + rows.Fields().at(1)->AsString();
  return without;
}

struct TypedOverCase {
  const char* name;
  Way way;
  int answer;              // to the question (Save asks none)
  bool pictureUnderTyped;  // a third picture taken after the ID was typed
};

void PrintTo(const TypedOverCase& c, std::ostream* os) { *os << c.name; }

class TypedOverUnsaved : public LeavingFixture, public ::testing::WithParamInterface<TypedOverCase> {};

// "增加患者", 周七, two pictures under the ID offered; then another ID typed
// into the ID field (a third picture taken under it in some cases). Leaving
// asks about the examination's own pictures, wherever they lie; "是" and
// "保存" store the record under the typed ID with every picture moved
// there, rows and files; "否" sends them to the trash. No picture row is
// left without its record.
TEST_P(TypedOverUnsaved, TheExaminationsPicturesGoWhereItsRecordGoes) {
  const TypedOverCase& c = GetParam();
  SearchChoosesASavedExamination();
  const QString shot = dir_.path() + QStringLiteral("/shot.jpg");
  WritePicture(shot, Qt::red, "JPG");

  form_->SpeedButton10Click();
  form_->Edit4->setText(QStringLiteral("周七"));
  const QString offered = form_->Edit6->text();
  ASSERT_TRUE(form_->ImportPictureFiles({shot, shot}).isEmpty()) << messages_.Texts().join('\n').toStdString();
  const QString typed = offered.section(QLatin1Char('-'), 0, 0) + QStringLiteral("-20");
  form_->Edit6->setText(typed);
  if (c.pictureUnderTyped) ASSERT_TRUE(form_->ImportPictureFiles({shot}).isEmpty());
  const QString picturesOf = QStringLiteral("select PicData from image1 where PROTOKOL=:name order by RESIM_NO");
  const QStringList underOffered = Column(picturesOf, offered);
  const QStringList underTyped = Column(picturesOf, typed);
  ASSERT_EQ(underOffered.size(), 2);
  ASSERT_EQ(underTyped.size(), c.pictureUnderTyped ? 1 : 0);

  QString where = QStringLiteral("%1 中的 %2")
                      .arg(endo::app::PictureFolderConcerned(offered), underOffered.join(QStringLiteral("、")));
  if (c.pictureUnderTyped)
    where += QStringLiteral("，%1 中的 %2").arg(endo::app::PictureFolderConcerned(typed), underTyped.front());
  const QString question = QStringLiteral(
                               "当前检查（周七）有 %1 张图像尚未保存检查记录，是否保存？\n（“是”：保存检查记录；"
                               "“否”：不保存，以下图像移入回收站：%2；“取消”：返回当前检查）")
                               .arg(underOffered.size() + underTyped.size())
                               .arg(where);
  EXPECT_EQ(LeaveBy(c.way, c.answer), c.way == Way::Save ? QStringList() : QStringList{question});

  EXPECT_EQ(PicturesWithoutRecord(Connection()), QStringList());
  const bool kept = c.answer != mrNo;
  const int pictures = kept ? 2 + (c.pictureUnderTyped ? 1 : 0) : 0;
  EXPECT_EQ(Column(QStringLiteral("select xm from data where ID=:name"), typed),
            kept ? QStringList{QStringLiteral("周七")} : QStringList());
  EXPECT_EQ(Count(QStringLiteral("select count(*) from data where ID=:name"), offered), 0);
  EXPECT_EQ(Count(QStringLiteral("select count(*) from image1 where PROTOKOL=:name"), offered), 0);
  EXPECT_FALSE(QFileInfo::exists(folder_ + QStringLiteral("Picture/") + offered));
  const QStringList moved = Column(picturesOf, typed);
  EXPECT_EQ(moved.size(), pictures);
  for (const QString& name : moved)
    EXPECT_TRUE(QFileInfo::exists(folder_ + QStringLiteral("Picture/") + typed + QLatin1Char('/') + name))
        << name.toStdString();
  // Loaded again, the record shows its pictures.
  if (kept) {
    ASSERT_TRUE(form_->LoadExamination(typed));
    EXPECT_EQ(form_->Label14->text(), QStringLiteral("图像(%1)张,选择 0 张").arg(pictures));
  }
}

const TypedOverCase kTypedOverCases[] = {
    {"NewExaminationYes", Way::NewExamination, mrYes, false},
    {"NewExaminationNo", Way::NewExamination, mrNo, false},
    {"SearchYes", Way::Search, mrYes, false},
    {"SearchNoWithAPictureUnderEach", Way::Search, mrNo, true},
    {"ExitDialogYesWithAPictureUnderEach", Way::ExitDialog, mrYes, true},
    {"Save", Way::Save, mrYes, false},
    {"SaveWithAPictureUnderEach", Way::Save, mrYes, true},
};
INSTANTIATE_TEST_SUITE_P(Ways, TypedOverUnsaved, ::testing::ValuesIn(kTypedOverCases),
                         [](const ::testing::TestParamInfo<TypedOverCase>& info) { return info.param.name; });

// A saved examination read back, another ID typed over it and a picture
// taken under that ID: the picture is asked about before leaving, and "是"
// saves it with the new examination under the typed ID; the one read keeps
// its record and picture.
TEST_F(MainFormFixture, APictureTakenUnderAnIdTypedOverASavedExaminationGoesWithTheNewOne) {
  const QString shot = dir_.path() + QStringLiteral("/shot.jpg");
  WritePicture(shot, Qt::red, "JPG");
  const QString read = NewSavedExamination(QStringLiteral("周七"));
  ASSERT_TRUE(form_->ImportPictureFiles({shot}).isEmpty());
  const QString typed = read.section(QLatin1Char('-'), 0, 0) + QStringLiteral("-20");
  form_->Edit6->setText(typed);
  ASSERT_TRUE(form_->ImportPictureFiles({shot}).isEmpty());
  messages_.SetAnswer(mrYes);
  const qsizetype before = messages_.Texts().size();
  form_->SpeedButton10Click();
  ASSERT_EQ(messages_.Texts().size(), before + 1);
  EXPECT_TRUE(messages_.Texts().last().startsWith(QStringLiteral("当前检查（周七）有 1 张图像尚未保存检查记录")))
      << messages_.Texts().last().toStdString();
  EXPECT_EQ(PicturesWithoutRecord(Connection()), QStringList());
  EXPECT_EQ(Count(QStringLiteral("select count(*) from data where ID=:name"), read), 1);
  EXPECT_EQ(Count(QStringLiteral("select count(*) from image1 where PROTOKOL=:name"), read), 1);
  EXPECT_EQ(Count(QStringLiteral("select count(*) from data where ID=:name"), typed), 1);
  EXPECT_EQ(Count(QStringLiteral("select count(*) from image1 where PROTOKOL=:name"), typed), 1);
  EXPECT_NE(Column(QStringLiteral("select ExamUid from data where ID=:name"), typed),
            Column(QStringLiteral("select ExamUid from data where ID=:name"), read));
}

// A user without the right to save is offered no save: "否" or "取消" only.
// A saved examination, and one whose pictures went with its delete, are left
// without a question.
TEST_F(MainFormFixture, OnlyAnUnsavedExaminationWithPicturesIsAskedAbout) {
  const QString shot = dir_.path() + QStringLiteral("/shot.jpg");
  WritePicture(shot, Qt::red, "JPG");
  form_->SpeedButton10Click();
  form_->Edit4->setText(QStringLiteral("周七"));
  ASSERT_TRUE(form_->ImportPictureFiles({shot}).isEmpty());
  form_->SpeedButton(9)->setEnabled(false);
  messages_.SetAnswer(mrCancel);
  const qsizetype before = messages_.Texts().size();
  form_->SpeedButton10Click();
  ASSERT_EQ(messages_.Messages().size(), size_t(before + 1));
  EXPECT_TRUE(messages_.Texts().last().startsWith(
      QStringLiteral("当前检查（周七）有 1 张图像尚未保存检查记录，当前用户没有保存资料的权限。")))
      << messages_.Texts().last().toStdString();
  EXPECT_EQ(messages_.Messages().back().buttons, TMsgDlgButtons(mbNo | mbCancel));
  EXPECT_EQ(form_->Edit4->text(), QStringLiteral("周七"));
  form_->SpeedButton(9)->setEnabled(true);

  // Saved: nothing to ask.
  form_->SpeedButton9Click();
  const qsizetype saved = messages_.Texts().size();
  form_->SpeedButton10Click();
  EXPECT_EQ(messages_.Texts().size(), saved);

  // Deleted with its pictures: nothing to ask.
  form_->Edit4->setText(QStringLiteral("吴八"));
  ASSERT_TRUE(form_->ImportPictureFiles({shot}).isEmpty());
  messages_.SetAnswer(mrYes);
  form_->SpeedButton11Click();
  const qsizetype deleted = messages_.Texts().size();
  form_->SpeedButton10Click();
  EXPECT_EQ(messages_.Texts().size(), deleted);
}

}  // namespace
