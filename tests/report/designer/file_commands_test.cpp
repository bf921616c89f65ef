// The designer's File commands: the unsaved-changes question, New, New from
// a template, Open, Save, Save as, the recent files and the close query.
#include <gmock/gmock.h>

#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include "designer_fixture.h"
#include "platform/core/message_box.h"
#include "platform/core/modal.h"
#include "report/designer/rm_designer_component.h"
#include "report/designer/rm_designer_files.h"
#include "report/designer/rm_templ_form.h"
#include "report/model/rm_dictionary.h"

namespace {

using ::testing::HasSubstr;

// Answers the open and save dialogs: each call is recorded and answered
// with the next file and filter index (a cancel when none is left).
class FakeFileDialog {
 public:
  // One scripted reply. filterIndex counts from 1 in the order of the dialog's filter string, so 2
  // in an open dialog means the dictionary files.
  struct Answer {
    QString file;
    int filterIndex;
  };
  // Takes over the global RMFileDialog hook. The lambda captures this, so the fake has to stay
  // where it is and alive while a file command runs.
  explicit FakeFileDialog(std::vector<Answer> answers) : answers_(std::move(answers)) {
    saved_ = RMFileDialog;
    RMFileDialog = [this](QWidget*, TRMFileDialogRequest& r) {
      // The request is stored before the answer is written into it, so a test sees what the
      // designer proposed and not the file chosen here.
      requests.push_back(r);
      // A cancel leaves r untouched, yet the call still counts in requests.
      if (next_ >= answers_.size()) return false;
      r.FileName = answers_[next_].file;
      r.FilterIndex = answers_[next_].filterIndex;
      ++next_;
      return true;
    };
  }
  // Puts the earlier hook back. Fakes that overlap must therefore end in reverse order, which
  // block scope gives.
  ~FakeFileDialog() { RMFileDialog = saved_; }
  std::vector<TRMFileDialogRequest> requests;

 private:
  std::vector<Answer> answers_;
  size_t next_ = 0;
  std::function<bool(QWidget*, TRMFileDialogRequest&)> saved_;
};

// Gives each test a temporary folder, an optional designer component and a message handler that
// lasts the whole test. A test that expects a message puts its own ScopedMessageHandler on top;
// whatever arrives outside that scope lands in `unexpected` and fails the test in TearDown.
class FileCommandsTest : public DesignerTest {
 public:
  void SetUp() override {
    DesignerTest::SetUp();
    ASSERT_TRUE(dir.isValid());
    // RMDesignerSaved and RMTemplateDir are globals that outlive a test, so a value left by an
    // earlier one could decide a later check.
    RMDesignerSaved = false;
    RMTemplateDir.clear();
  }
  void TearDown() override {
    // A message no test step expected would have waited for a user.
    EXPECT_TRUE(unexpected.Messages().empty()) << unexpected.Texts().join(" | ").toStdString();
    // The form finds the component without being handed it, so one that stayed alive would change
    // how the designer behaves.
    component.reset();
    RMTemplateDir.clear();
    DesignerTest::TearDown();
  }
  // Only joins the names; nothing is created on disk.
  QString Path(const QString& name) const { return dir.path() + "/" + name; }
  // A report file with one page and a memo of that name, written by a
  // report of its own.
  QString WriteReport(const QString& name, const QString& memoName) {
    TRMReport other;
    TRMPage* page = other.Pages()->Add();
    page->CreateUniqueName();
    auto memo = std::make_unique<TRMMemoView>();
    memo->Name = memoName;
    memo->Left = 10;
    memo->Top = 10;
    memo->Width = 50;
    memo->Height = 20;
    page->AddObject(std::move(memo));
    other.SaveToFile(Path(name));
    // Set the global back to the fixture's report, so that it cannot stay on `other`, which is
    // destroyed when this method returns.
    RMActiveReport = report.get();
    return Path(name);
  }
  QString WriteBytes(const QString& name, const QByteArray& bytes) {
    QFile f(Path(name));
    // EXPECT and not ASSERT, because a gtest ASSERT can only be used in a function that returns
    // void. The file is closed and flushed when f goes out of scope, before the caller uses the
    // path.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return Path(name);
  }
  // The designer open on one page with a memo, made modified by a change.
  void OpenModified(const QString& fileName) {
    // The memo "Mine" is the marker for the user's own work: tests look for it on page 0 to learn
    // whether the report was replaced, and in a file to learn whether it was saved.
    TRMPage* page = AddPage();
    Add(page, 10, 10, 30, 20, "Mine");
    // Set before Open, so that the designer starts out with this name and its save commands have a
    // file to write to.
    report->FileName = fileName;
    Open();
    form->SetModified(true);
  }
  QStringList RecentCaptions() {
    // Hidden actions are skipped, so the size of the result is the number of entries the user
    // sees.
    QStringList out;
    for (QAction* a : form->itmFileFile)
      if (a->isVisible()) out << a->text();
    return out;
  }

  QTemporaryDir dir;
  // Null until a test makes one, so by default the designer runs without a component, which is a
  // case of its own in TheRecentList.
  std::unique_ptr<TRMDesigner> component;
  // Answers IDCANCEL, so a question nobody expected stops the command instead of letting it
  // replace the report.
  endo::ScopedMessageHandler unexpected{IDCANCEL};
};

// The question shows the bare file name, although the report's FileName holds the whole path.
QString Question(const QString& name) { return "保存变动 到 " + name + "?"; }

TEST_F(FileCommandsTest, TheQuestionDecidesWhetherNewGoesOn) {
  const QString file = WriteReport("kept.rmf", "Old");
  struct Case {
    const char* name;
    int answer;
    bool replaced;   // New went on
    bool fileSaved;  // Yes saved the report to its file first
  } cases[] = {{"cancel stops", IDCANCEL, false, false},
               {"no goes on unsaved", IDNO, true, false},
               {"yes saves, then goes on", IDYES, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenModified(file);
    // Installed after the designer is open, so a message during opening would count as unexpected
    // and not as the question.
    endo::ScopedMessageHandler box(c.answer);
    form->BtnFileNewClick();
    ASSERT_EQ(box.Messages().size(), 1u);
    EXPECT_EQ(box.Messages()[0].text, Question("kept.rmf"));
    EXPECT_EQ(box.Messages()[0].caption, "确认");
    EXPECT_EQ(box.Messages()[0].flags, unsigned(MB_YESNOCANCEL | MB_ICONQUESTION));
    EXPECT_EQ(report->Pages()->GetPage(0)->FindObject("Mine") == nullptr, c.replaced);
    // The file starts with the memo "Old" only, so finding "Mine" in it proves that New saved
    // before it cleared the report.
    TRMReport reread;
    ASSERT_TRUE(reread.LoadFromFile(file));
    EXPECT_EQ(reread.Pages()->GetPage(0)->FindObject("Mine") != nullptr, c.fileSaved);
    RMActiveReport = report.get();
    // The form goes before the pages, because its current page is one of those cleared on the next
    // line.
    form.reset();
    report->Pages()->Clear();
    // The yes case has overwritten the file. Writing it anew keeps the cases independent, also for
    // one added later.
    if (c.fileSaved) WriteReport("kept.rmf", "Old");
  }
}

TEST_F(FileCommandsTest, NewMakesAnUntitledReportWithOnePage) {
  OpenModified(Path("a.rmf"));
  // A second page and an undo entry give New something to remove; with one page and an empty undo
  // list the checks below would prove little.
  AddPage();
  form->RecordUndo(rmukModify);
  component = std::make_unique<TRMDesigner>();
  // The handler gets the name by reference, and what it writes there becomes the shown name and
  // the title.
  component->OnNewReport = [](TRMReport*, QString& name) { name = "Given"; };
  endo::ScopedMessageHandler box(IDNO);
  form->BtnFileNewClick();
  ASSERT_EQ(report->Pages()->GetCount(), 1);
  EXPECT_EQ(report->Pages()->GetPage(0)->ObjectCount(), 0);
  EXPECT_EQ(form->CurrentPage(), report->Pages()->GetPage(0));
  EXPECT_TRUE(form->UndoList.empty());
  EXPECT_FALSE(form->GetModified());
  // Two separate flags: the form has nothing to save, while the report still records that the
  // designer changed it.
  EXPECT_TRUE(report->ChangedInDesigner);
  EXPECT_EQ(form->FileNameShown, "Given");
  EXPECT_EQ(form->windowTitle(), form->CaptionPrefix + " - Given");
}

TEST_F(FileCommandsTest, OpenAsksForAFileStartingInOpenDirAndLoadsTheTemplate) {
  const QString file = WriteReport("TA4-1.rmf", "Loaded");
  Add(AddPage(), 10, 10, 30, 20);
  Open();
  report->Pages()->GetPage(0)->Object(0)->Selected = true;
  // This undo entry belongs to the old page and must be gone after the load.
  form->RecordUndo(rmukModify);
  // With the flag cleared, Open has no reason to ask. A question here would reach `unexpected` and
  // fail the test.
  form->SetModified(false);
  component = std::make_unique<TRMDesigner>();
  component->OpenDir = dir.path();
  FakeFileDialog dialog({{file, 1}});
  form->btnFileOpenClick();
  ASSERT_EQ(dialog.requests.size(), 1u);
  EXPECT_FALSE(dialog.requests[0].Save);
  EXPECT_EQ(dialog.requests[0].InitialDir, dir.path());
  EXPECT_EQ(dialog.requests[0].Filter, "报表模板文件 (*.rmf)|*.rmf|数据字典文件 (*.rmd)|*.rmd");
  ASSERT_NE(report->Pages()->GetPage(0)->FindObject("Loaded"), nullptr);
  EXPECT_EQ(form->CurrentPage(), report->Pages()->GetPage(0));
  EXPECT_EQ(form->FileNameShown, file);
  EXPECT_EQ(form->windowTitle(), form->CaptionPrefix + " - TA4-1.rmf");
  EXPECT_FALSE(form->GetModified());
  EXPECT_TRUE(form->UndoList.empty());
  EXPECT_EQ(form->RecentFiles, QStringList{file});
}

TEST_F(FileCommandsTest, ADictionaryOpenedMarksTheReportModified) {
  TRMDataDictionary written;
  written.Variables.SetVariable(" Cat", QString());
  written.Variables.SetVariable("Var1", QStringLiteral("1+1"));
  written.SaveToFile(Path("names.rmd"));
  AddPage();
  report->FileName = Path("r.rmf");
  Open();
  {
    // Filter index 2 selects the dictionary entry. The block ends the fake's life before the close
    // query runs.
    FakeFileDialog dialog({{Path("names.rmd"), 2}});
    form->btnFileOpenClick();
  }
  EXPECT_EQ(report->Dictionary()->Variables.IndexOf("Var1") >= 0, true);
  EXPECT_TRUE(form->GetModified());
  EXPECT_EQ(form->FileNameShown, Path("r.rmf"));  // the report's file is still the same
  EXPECT_TRUE(form->RecentFiles.isEmpty());
  // Closing now asks before the dictionary is lost.
  endo::ScopedMessageHandler box(IDCANCEL);
  int result = 1;
  // False means the window must stay open, here because the question was cancelled.
  EXPECT_FALSE(form->FormCloseQuery(result));
  EXPECT_EQ(box.Messages().size(), 1u);
}

TEST_F(FileCommandsTest, ADamagedOrCutTemplateLeavesTheDesignerAsItWas) {
  const QString whole = WriteReport("whole.rmf", "X");
  QFile f(whole);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  // One file breaks off in the middle, the other is wrong from the start. The junk gets an
  // explicit length because QByteArray would otherwise stop at the first zero byte in the literal.
  const QString cases[] = {WriteBytes("cut.rmf", bytes.left(bytes.size() / 2)),
                           WriteBytes("junk.rmf", QByteArray("\x28\x00\x00\xff\xff\xff\xff garbage", 16))};
  TRMPage* page = AddPage();
  Add(page, 10, 10, 30, 20, "Mine");
  report->FileName = Path("mine.rmf");
  Open();
  page->Object(0)->Selected = true;
  form->RecordUndo(rmukModify);
  // Unmodified, so the single message expected per file is the load error and not the
  // unsaved-changes question.
  form->SetModified(false);
  const QString title = form->windowTitle();
  for (const QString& damaged : cases) {
    SCOPED_TRACE(damaged.toStdString());
    endo::ScopedMessageHandler box(IDOK);
    form->OpenReport(damaged);
    ASSERT_EQ(box.Messages().size(), 1u);
    EXPECT_EQ(box.Messages()[0].caption, "错误");
    EXPECT_NE(report->Pages()->GetPage(0)->FindObject("Mine"), nullptr);
    EXPECT_EQ(form->CurrentPage(), report->Pages()->GetPage(0));
    // The same entry has to survive both rounds, so a failed load neither clears the undo list nor
    // adds to it.
    EXPECT_EQ(form->UndoList.size(), 1u);
    EXPECT_EQ(form->FileNameShown, Path("mine.rmf"));
    EXPECT_EQ(form->windowTitle(), title);
    EXPECT_TRUE(form->RecentFiles.isEmpty());
  }
}

TEST_F(FileCommandsTest, SavingANeverSavedReportAsksForAName) {
  // The filter index decides the extension, whatever was typed: "one.txt" becomes "one.rmf", "two"
  // becomes "two.rmt" and "three.rmf" becomes "three.rmd". Only the plain template becomes the
  // file being edited, and only the dictionary leaves the report modified, since its pages are not
  // saved by it.
  struct Case {
    const char* name;
    int filterIndex;
    QString chosen;
    QString written;
    bool titled;    // the designer now edits the written file
    bool modified;  // the modified flag afterwards
  } cases[] = {{"template", 1, "one.txt", "one.rmf", true, false},
               {"template with description", 2, "two", "two.rmt", false, false},
               {"dictionary", 3, "three.rmf", "three.rmd", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AddPage();
    Open();
    form->SetModified(true);
    FakeFileDialog dialog({{Path(c.chosen), c.filterIndex}});
    // Accepts the description window that the second case brings up.
    endo::ScopedModalHandler modal(QDialog::Accepted);
    form->btnFileSaveClick();
    ASSERT_EQ(dialog.requests.size(), 1u);
    EXPECT_TRUE(dialog.requests[0].Save);
    EXPECT_EQ(dialog.requests[0].FilterIndex, 1);
    EXPECT_EQ(dialog.requests[0].FileName, "未命名");
    EXPECT_EQ(dialog.requests[0].Filter,
              "报表模板文件 (*.rmf)|*.rmf|带描述的报表模板 (*.rmt)|*.rmt|数据字典文件 (*.rmd)|*.rmd");
    EXPECT_TRUE(QFileInfo(Path(c.written)).isFile());
    EXPECT_EQ(form->FileNameShown, c.titled ? Path(c.written) : QString("未命名"));
    EXPECT_EQ(form->RecentFiles.contains(Path(c.written)), c.titled);
    EXPECT_EQ(form->GetModified(), c.modified);
    // The first two cases leave this true and the loop does not reset it, so the false expected
    // for the dictionary has to come from the designer.
    EXPECT_EQ(RMDesignerSaved, !c.modified);
    form.reset();
    report->Pages()->Clear();
    // Without this the next case would start with a file name and Save would not ask for one.
    report->FileName.clear();
  }
}

TEST_F(FileCommandsTest, ATemplateGoesIntoTheTemplateFolderWithItsDescription) {
  QDir(dir.path()).mkdir("templates");
  AddPage();
  Open();
  component = std::make_unique<TRMDesigner>();
  component->TemplateDir = Path("templates");
  component->SaveDir = Path("elsewhere");
  // Only the base name of this choice counts: "elsewhere/Chest.rmf" ends up as
  // "templates/Chest.rmt". The folder "elsewhere" is never created.
  FakeFileDialog dialog({{Path("elsewhere/Chest.rmf"), 2}});
  endo::ScopedModalHandler modal;
  // Plays the user in the description window and returns the dialog's result. Another kind of
  // dialog is rejected. The local `form` hides the fixture's member of that name.
  modal.OnShow = [](QDialog* d) {
    auto* form = dynamic_cast<TRMTemplNewForm*>(d);
    if (!form) return int(QDialog::Rejected);
    form->Memo1->setPlainText("胸部\nsecond line");
    return int(QDialog::Accepted);
  };
  form->padFileSaveAsClick();
  EXPECT_EQ(dialog.requests[0].InitialDir, Path("elsewhere"));
  ASSERT_TRUE(QFileInfo(Path("templates/Chest.rmt")).isFile());
  QStringList description;
  TRMPicture picture;
  TRMReport reader;
  ASSERT_TRUE(reader.LoadTemplate(Path("templates/Chest.rmt"), description, picture, false));
  RMActiveReport = report.get();
  EXPECT_EQ(description, (QStringList{"胸部", "second line"}));
  // The caption stays: the next Save asks again.
  EXPECT_EQ(form->FileNameShown, "未命名");
}

TEST_F(FileCommandsTest, AFailedSaveKeepsTheChangesAndTheWindowOpen) {
  QDir(dir.path()).mkdir("gone");
  OpenModified(Path("gone/report.rmf"));
  // The folder disappears while the designer is open, so the save that follows the yes has nowhere
  // to write.
  QDir(Path("gone")).removeRecursively();
  endo::ScopedMessageHandler box(IDYES);
  int result = 1;
  EXPECT_FALSE(form->FormCloseQuery(result));
  ASSERT_EQ(box.Messages().size(), 2u);  // the question, then the error
  EXPECT_EQ(box.Messages()[1].caption, "错误");
  EXPECT_THAT(box.Messages()[1].text.toStdString(), HasSubstr("gone"));
  EXPECT_TRUE(form->GetModified());
  EXPECT_FALSE(RMDesignerSaved);
  EXPECT_TRUE(form->RecentFiles.isEmpty());
}

TEST_F(FileCommandsTest, TheCloseQuery) {
  // The answer 0 stands in the rows where no question may appear. result goes in as 1 and becomes
  // 2 only when the user gives up the changes with No; a cancel leaves it at 1 and keeps the
  // window open.
  struct Case {
    const char* name;
    bool fullMode;
    bool modified;
    bool closeQuery;
    int answer;
    bool closes;
    bool asked;
    int result;
  } cases[] = {{"unmodified", true, false, true, 0, true, false, 1},
               {"page-edit mode", false, true, true, 0, true, false, 1},
               {"CloseQuery off", true, true, false, 0, true, false, 1},
               {"no", true, true, true, IDNO, true, true, 2},
               {"cancel", true, true, true, IDCANCEL, false, true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AddPage();
    Open(c.fullMode);
    form->SetModified(c.modified);
    component = std::make_unique<TRMDesigner>();
    component->CloseQuery = c.closeQuery;
    endo::ScopedMessageHandler box(c.answer);
    int result = 1;
    EXPECT_EQ(form->FormCloseQuery(result), c.closes);
    EXPECT_EQ(box.Messages().size(), c.asked ? 1u : 0u);
    EXPECT_EQ(result, c.result);
    form.reset();
    component.reset();
    report->Pages()->Clear();
  }
}

TEST_F(FileCommandsTest, ExitGoesThroughTheCloseQuery) {
  OpenModified(Path("x.rmf"));
  endo::ScopedMessageHandler box(IDCANCEL);
  form->btnExitClick();
  EXPECT_TRUE(form->isVisible());
  box.SetAnswer(IDNO);
  form->btnExitClick();
  EXPECT_FALSE(form->isVisible());
  // The 2 that the close query sets for No arrives as the dialog's result.
  EXPECT_EQ(form->result(), 2);
}

TEST_F(FileCommandsTest, NewFromATemplateAsksFirstAndLoadsIt) {
  // A template written by another report.
  {
    TRMReport other;
    TRMPage* page = other.Pages()->Add();
    page->CreateUniqueName();
    auto memo = std::make_unique<TRMMemoView>();
    memo->Name = "FromTemplate";
    page->AddObject(std::move(memo));
    QString name = Path("Chest.rmt");
    other.SaveTemplate(name, {"desc"}, TRMPicture());
    RMActiveReport = report.get();
  }
  // The first 12 bytes of a good template. The lambda closes the file again before the cut copy is
  // written.
  const QByteArray cut = [&] {
    QFile f(Path("Chest.rmt"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll().left(12);
  }();
  WriteBytes("Cut.rmt", cut);
  OpenModified(Path("mine.rmf"));
  component = std::make_unique<TRMDesigner>();
  component->TemplateDir = dir.path();
  // Captured by reference, so each block below chooses its template by assigning to it before the
  // click.
  QString pick;
  endo::ScopedModalHandler modal;
  modal.OnShow = [&pick](QDialog* d) {
    auto* templ = dynamic_cast<TRMTemplForm*>(d);
    if (!templ) return int(QDialog::Rejected);
    // Called by hand, so that the list is filled before the loop looks for `pick`. Entries are
    // named without the extension: "Chest" for Chest.rmt.
    templ->FormShow();
    for (int i = 0; i < templ->lsvTempl->count(); ++i)
      if (templ->lsvTempl->item(i)->text() == pick) templ->lsvTempl->item(i)->setSelected(true);
    return int(QDialog::Accepted);
  };
  {
    // Cancel at the question: the report stays.
    pick = "Chest";
    endo::ScopedMessageHandler box(IDCANCEL);
    form->padFileNewClick();
    ASSERT_EQ(box.Messages().size(), 1u);
    EXPECT_EQ(box.Messages()[0].text, Question("mine.rmf"));
    EXPECT_NE(report->Pages()->GetPage(0)->FindObject("Mine"), nullptr);
  }
  {
    // A cut template: the engine's message (when selected and on OK), the
    // report unchanged.
    pick = "Cut";
    endo::ScopedMessageHandler box(IDNO);
    form->padFileNewClick();
    const QString damaged = RMLocalizedString(47345);
    // The order shows the flow: the first message comes when the line is selected, then New asks
    // about the changes, then loading on OK fails with the same text.
    EXPECT_EQ(box.Texts(), (QStringList{damaged, Question("mine.rmf"), damaged}));
    EXPECT_NE(report->Pages()->GetPage(0)->FindObject("Mine"), nullptr);
    EXPECT_EQ(form->FileNameShown, Path("mine.rmf"));
  }
  {
    pick = "Chest";
    endo::ScopedMessageHandler box(IDNO);
    form->padFileNewClick();
    EXPECT_EQ(report->Pages()->GetPage(0)->FindObject("Mine"), nullptr);
    EXPECT_NE(report->Pages()->GetPage(0)->FindObject("FromTemplate"), nullptr);
    // The new report does not take the template's file name, so a Save asks for a name and does
    // not write over the template.
    EXPECT_EQ(form->FileNameShown, "未命名");
    EXPECT_EQ(form->CurrentPage(), report->Pages()->GetPage(0));
  }
}

TEST_F(FileCommandsTest, TheRecentList) {
  AddPage();
  Open();
  // Eleven files go into a list that holds nine: the newest is first, and f1 and f2 drop off the
  // end.
  for (int i = 1; i <= 11; ++i) form->AddRecentFile(Path(QString("f%1.rmf").arg(i)));
  ASSERT_EQ(form->RecentFiles.size(), 9);
  EXPECT_EQ(form->RecentFiles.first(), Path("f11.rmf"));
  EXPECT_EQ(form->RecentFiles.last(), Path("f3.rmf"));
  // The third moves to the top (whatever its case), the first two shift down.
  form->AddRecentFile(Path("F9.RMF"));
  EXPECT_EQ(form->RecentFiles.mid(0, 3), (QStringList{Path("F9.RMF"), Path("f11.rmf"), Path("f10.rmf")}));
  // Still nine, because a known file is moved and not added a second time. The new spelling
  // replaces the old one.
  EXPECT_EQ(form->RecentFiles.size(), 9);
  EXPECT_EQ(RecentCaptions().size(), 9);  // without a designer component nothing limits them
  component = std::make_unique<TRMDesigner>();
  component->SetOpenFileCount(4);
  // An empty name adds no entry but rebuilds the menu, which is how the new limit of 4 takes
  // effect. The stored list may be longer than what the menu shows.
  form->AddRecentFile(QString());
  const QStringList captions = RecentCaptions();
  ASSERT_EQ(captions.size(), 4);
  EXPECT_TRUE(captions[0].startsWith("&1 "));
  // Only the start and the end are compared, so the length of the temporary folder's path does not
  // matter.
  EXPECT_TRUE(captions[0].endsWith("F9.RMF"));
  EXPECT_TRUE(form->RecentSeparator->isVisible());
}

TEST_F(FileCommandsTest, RecentItemsOpenExistingFilesByTheirKind) {
  const QString rmf = WriteReport("r.rmf", "Loaded");
  TRMDataDictionary names;
  names.Variables.SetVariable(" Cat", QString());
  names.Variables.SetVariable("V", QStringLiteral("1"));
  // Saved as .dat on purpose: a recent file counts as a dictionary when its name lacks ".RMF", not
  // because it ends in .rmd.
  names.SaveToFile(Path("d.dat"));
  AddPage();
  Open();
  form->RecentFiles = {Path("gone.rmf"), Path("d.dat"), rmf};
  // RecentFiles was assigned directly, so the menu has to be brought up to date before its items
  // are clicked. Items are numbered from 1.
  form->AddRecentFile(QString());
  endo::ScopedMessageHandler box;
  form->itmFileFile9Click(1);  // gone: nothing happens, the entry stays
  EXPECT_EQ(form->RecentFiles.size(), 3);
  EXPECT_TRUE(box.Messages().empty());
  form->itmFileFile9Click(2);  // no ".RMF" in the name: a dictionary
  EXPECT_GE(report->Dictionary()->Variables.IndexOf("V"), 0);
  EXPECT_EQ(report->Pages()->GetPage(0)->FindObject("Loaded"), nullptr);
  // Opening the dictionary marked the report modified; without this the next click would ask
  // first.
  form->SetModified(false);
  form->itmFileFile9Click(3);
  EXPECT_NE(report->Pages()->GetPage(0)->FindObject("Loaded"), nullptr);
  EXPECT_EQ(form->RecentFiles.first(), rmf);
}

TEST_F(FileCommandsTest, TheComponentsEventsLoadAndSaveInsteadOfTheDesigner) {
  AddPage();
  report->FileName = Path("named.rmf");
  Open();
  component = std::make_unique<TRMDesigner>();
  std::vector<std::pair<QString, bool>> saves;
  bool handlerSaves = false;
  // saved is the handler's reply and decides whether the modified flag is cleared. A name it
  // changes becomes the shown file name.
  component->OnSaveReport = [&](TRMReport*, QString& name, bool saveAs, bool& saved) {
    saves.emplace_back(name, saveAs);
    saved = handlerSaves;
    if (saveAs) name = "chosen by the handler";
  };
  component->OnLoadReport = [](TRMReport*, QString& name, bool& opened) {
    name = "loaded by the handler";
    opened = true;
  };
  // Has no answers, so a dialog that did open would be cancelled and still show up in requests.
  FakeFileDialog dialog({});
  form->SetModified(true);
  form->btnFileSaveClick();  // handed over, but the handler did not save
  EXPECT_TRUE(RMDesignerSaved);
  EXPECT_TRUE(form->GetModified());
  handlerSaves = true;
  form->padFileSaveAsClick();
  EXPECT_FALSE(form->GetModified());
  EXPECT_EQ(form->FileNameShown, "chosen by the handler");
  EXPECT_TRUE(dialog.requests.empty());
  // The second call still gets named.rmf, because the handler renames only on Save as.
  EXPECT_EQ(saves, (std::vector<std::pair<QString, bool>>{{Path("named.rmf"), false}, {Path("named.rmf"), true}}));
  EXPECT_FALSE(QFileInfo(Path("named.rmf")).exists());
  form->btnFileOpenClick();
  EXPECT_EQ(form->FileNameShown, "loaded by the handler");
  EXPECT_TRUE(dialog.requests.empty());
}

TEST(ShortenPath, DropsFoldersFromTheStart) {
  const QFont font;
  const QFontMetrics m(font);
  const QString path = "/home/doctor/reports/2026/TA4-1.rmf";
  EXPECT_EQ(RMShortenPath(path, m, 10000), path);
  // Widths are measured with the same metrics the function receives, so the expected results do
  // not depend on the font installed.
  const int nameOnly = m.horizontalAdvance("TA4-1.rmf");
  EXPECT_EQ(RMShortenPath(path, m, nameOnly), "TA4-1.rmf");
  // Room for just this text. Starting from /home/doctor/reports/2026/, the folders home, doctor
  // and reports have to go before the rest fits.
  const QString fitsTwo = RMShortenPath(path, m, m.horizontalAdvance("/.../2026/TA4-1.rmf"));
  EXPECT_EQ(fitsTwo, "/.../2026/TA4-1.rmf");
}

TEST(ShortenPath, DropFirstFolder) {
  // A leading slash is kept and the dropped folder leaves one ".../" marker. A marker already
  // there is not doubled: "/home/doctor/" gives "/.../doctor/", which in turn gives "/.../". Text
  // without a folder to keep, such as "/" or "reports", gives an empty string.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"/", ""},
               {"/home/doctor/", "/.../doctor/"},
               {"/.../doctor/", "/.../"},
               {".../doctor/", ".../"},
               {"reports/2026/", ".../2026/"},
               {"reports", ""},
               // A folder whose name begins with "." is a folder, not a marker.
               {"/.ab/cd/", "/.../cd/"},
               {".config/rm/", ".../rm/"}};
  for (const Case& c : cases) EXPECT_EQ(RMDropFirstFolder(c.in), c.out) << c.in;
}

}  // namespace
