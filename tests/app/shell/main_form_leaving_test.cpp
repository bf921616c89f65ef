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

enum class Way { NewExamination, Search, SearchIcon, ExitDialog, CloseWindow };

struct LeavingCase {
  const char* name;
  Way way;
  int answer;  // to the question about the unsaved examination
};

void PrintTo(const LeavingCase& c, std::ostream* os) { *os << c.name; }

class LeavingUnsaved : public MainFormExitFixture, public ::testing::WithParamInterface<LeavingCase> {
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
  const QString other = NewSavedExamination(QStringLiteral("王五"));
  endo::Application()->RegisterFormClass(QStringLiteral("ask_form"), [other] {
    auto* dialog = new QDialog;
    dialog->setProperty("ChosenId", other);
    dialog->setProperty("Chosen", true);
    return dialog;
  });
  endo::ScopedModalHandler modal(QDialog::Accepted);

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
  messages_.OnMessage = [&](const endo::MessageRequest& m) {
    return m.text == endo::app::ExitQuestion() ? mrYes : c.answer;
  };
  const qsizetype before = messages_.Texts().size();
  switch (c.way) {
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
  }
  QStringList asked = messages_.Texts().mid(before);
  asked.removeAll(endo::app::ExitQuestion());
  EXPECT_EQ(asked, QStringList{question});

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
  delete endo::Application()->FindComponent(QStringLiteral("ask_form"));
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
