// The "New report" and "New template" dialogs.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>

#include "designer_fixture.h"
#include "platform/core/message_box.h"
#include "platform/core/program_folder.h"
#include "report/designer/rm_designer_files.h"
#include "report/designer/rm_templ_form.h"
#include "report/expr/rm_library.h"

namespace {

// Runs the two dialogs against real files in a temporary folder. WriteTemplate saves templates
// there through the report engine, FormShow fills the list from the folder, and Pick selects an
// entry so that the form updates its preview, file name and OK button for the test to read. The
// template folder, the program folder and the active report are globals, so they are set for each
// test and put back afterwards. Templates must be written before FormShow for the list to hold
// them.
class TemplFormTest : public DesignerTest {
 public:
  void SetUp() override {
    DesignerTest::SetUp();
    ASSERT_TRUE(dir.isValid());
    RMTemplateDir = dir.path();
  }
  void TearDown() override {
    // These globals outlive the fixture, while its folder is deleted with it; a path left here
    // would lead the next test to a folder that is gone.
    RMTemplateDir.clear();
    endo::SetProgramFolder(QString());
    DesignerTest::TearDown();
  }
  // A bitmap written by ffmpeg, 16 x 12, red.
  QByteArray ForeignBitmap() {
    const QString out = dir.path() + "/red.bmp";
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "color=red:s=16x12", "-frames:v", "1", out});
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. After a failure the result may be empty, which WriteTemplate takes as "no
    // picture".
    EXPECT_TRUE(ffmpeg.waitForFinished(30000));
    QFile f(out);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << "ffmpeg wrote no bitmap";
    return f.readAll();
  }
  void WriteTemplate(const QString& path, const QStringList& description, const QByteArray& bitmap) {
    TRMReport other;
    other.Pages()->Add()->CreateUniqueName();
    TRMPicture picture;
    if (!bitmap.isEmpty()) picture.LoadFromBytes(TRMPicture::pkBitmap, bitmap);
    QString name = path;
    other.SaveTemplate(name, description, picture);
    // The local report is destroyed on return, so the global must name the fixture's report again
    // by then.
    RMActiveReport = report.get();
  }
  QStringList Captions(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
  }
  // Selects every entry with this caption and leaves the existing selection alone, so callers
  // clear it before a second pick. A caption not in the list selects nothing, and only the
  // expectations that follow show it.
  void Pick(TRMTemplForm& form, const QString& caption) {
    for (int i = 0; i < form.lsvTempl->count(); ++i)
      if (form.lsvTempl->item(i)->text() == caption) form.lsvTempl->item(i)->setSelected(true);
  }
  QTemporaryDir dir;
};

// Sets the default locale and gives the previous one back.
struct ScopedDefaultLocale {
  explicit ScopedDefaultLocale(const QLocale& Locale) { QLocale::setDefault(Locale); }
  ~ScopedDefaultLocale() { QLocale::setDefault(previous); }
  // A default-constructed QLocale is the current default, and members are built before the
  // constructor's body runs, so this holds the locale in force before setDefault.
  const QLocale previous;
};

TEST_F(TemplFormTest, ListsTheBlankReportAndTheFolderTemplatesByCaption) {
  // The order is the list's collation: that of English here, whatever the
  // desktop's language (a Chinese one puts the blank report first).
  const ScopedDefaultLocale english{QLocale(QLocale::English)};
  WriteTemplate(dir.path() + "/b.rmt", {"B"}, {});
  WriteTemplate(dir.path() + "/A.RMT", {"A"}, {});
  // Written by the same call as the other two, so only its suffix can keep it out of the list;
  // A.RMT shows that the suffix's case does not matter.
  WriteTemplate(dir.path() + "/c.rmf", {"not a template"}, {});
  QDir(dir.path()).mkdir("d.rmt");  // a folder is no template
  TRMTemplForm form;
  form.FormShow();
  EXPECT_EQ(Captions(form.lsvTempl), (QStringList{"A", "b", "空白报表"}));
  EXPECT_FALSE(form.btnOK->isEnabled());
  EXPECT_EQ(form.windowTitle(), "新建报表");
  Pick(form, "A");
  EXPECT_EQ(form.TemplateName, dir.path() + "/A.RMT");  // the name the file really has
  EXPECT_EQ(form.Memo1->toPlainText(), "A");
  EXPECT_TRUE(form.btnOK->isEnabled());
}

TEST_F(TemplFormTest, LinesComeInTheOrderTheListSortsThemAndLaterLinesJoinInOrder) {
  // Captions whose order by character codes differs from the list's; two
  // files of one caption keep the order of their names.
  const QStringList names = {"b.rmt",  "a.RMT",  "B2.rmt", "x.rmt",     "x.RMT", "胸部.rmt", "腹部.rmt",
                             "_z.rmt", "10.rmt", "9.rmt",  "Émile.rmt", "e.rmt", "空白.rmt"};
  for (const QString& name : names) WriteTemplate(dir.path() + "/" + name, {}, {});
  // The workstation's locale, whose order of Chinese captions is not that of
  // their character codes.
  const ScopedDefaultLocale chinese(QLocale(QLocale::Chinese, QLocale::China));
  TRMTemplForm form;
  form.FormShow();
  QListWidget sortedByTheList;
  sortedByTheList.addItem("空白报表");
  QStringList byName = names;
  // Sorts by character codes, so "x.RMT" comes before "x.rmt" ('R' is below 'r').
  byName.sort();
  for (const QString& name : byName) sortedByTheList.addItem(QFileInfo(name).completeBaseName());
  sortedByTheList.sortItems();
  ASSERT_EQ(Captions(form.lsvTempl), Captions(&sortedByTheList));
  const QList<QListWidgetItem*> x = form.lsvTempl->findItems("x", Qt::MatchExactly);
  ASSERT_EQ(x.size(), 2);
  // Both captions read "x", so comparing captions cannot tell the two files apart; the file name
  // can.
  EXPECT_EQ(static_cast<TTemplObject*>(x[0])->FileName, dir.path() + "/x.RMT");
  // Added after the form has sorted its list, and with no sort call here: "ab" has to find its own
  // place between "a" and "b". The list takes ownership of the item.
  form.lsvTempl->addItem(new TTemplObject("ab", QString()));
  sortedByTheList.addItem("ab");
  sortedByTheList.sortItems();
  EXPECT_EQ(Captions(form.lsvTempl), Captions(&sortedByTheList));
}

TEST_F(TemplFormTest, WithoutAFolderSettingTheProgramFolderIsListed) {
  const ScopedDefaultLocale english{QLocale(QLocale::English)};
  RMTemplateDir.clear();
  endo::SetProgramFolder(dir.path());
  WriteTemplate(dir.path() + "/beside.rmt", {}, {});
  TRMTemplForm form;
  form.FormShow();
  EXPECT_EQ(Captions(form.lsvTempl), (QStringList{"beside", "空白报表"}));
  // A folder that is set but does not exist does not fall back to the program folder, where
  // beside.rmt still lies. The second FormShow also has to drop the entry listed by the first.
  RMTemplateDir = dir.path() + "/missing";
  form.FormShow();
  EXPECT_EQ(Captions(form.lsvTempl), (QStringList{"空白报表"}));
}

TEST_F(TemplFormTest, SelectingShowsTheDescriptionAndThePicture) {
  WriteTemplate(dir.path() + "/Chest.rmt", {"胸部", "两行"}, ForeignBitmap());
  TRMTemplForm form;
  form.FormShow();
  Pick(form, "Chest");
  EXPECT_EQ(form.Kind, 1);
  EXPECT_EQ(form.Memo1->toPlainText(), "胸部\n两行");
  ASSERT_FALSE(form.Image1->pixmap().isNull());
  EXPECT_EQ(form.Image1->pixmap().size(), QSize(16, 12));
  const QRgb red = form.Image1->pixmap().toImage().pixel(3, 3);
  // Bounds instead of exact values leave room for rounding in ffmpeg's colour conversion.
  EXPECT_GT(qRed(red), 240);
  EXPECT_LT(qGreen(red) + qBlue(red), 20);
  // The blank report: nothing to preview, and OK allowed.
  form.lsvTempl->clearSelection();
  Pick(form, "空白报表");
  // An empty name goes with an enabled OK here, so the name alone does not tell the blank report
  // from no choice at all.
  EXPECT_TRUE(form.TemplateName.isEmpty());
  EXPECT_TRUE(form.Memo1->toPlainText().isEmpty());
  EXPECT_TRUE(form.Image1->pixmap().isNull());
  EXPECT_TRUE(form.btnOK->isEnabled());
}

TEST_F(TemplFormTest, ADamagedTemplateShowsNoPreviewAndTheEnginesMessage) {
  WriteTemplate(dir.path() + "/whole.rmt", {"whole"}, ForeignBitmap());
  QFile whole(dir.path() + "/whole.rmt");
  ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
  const QByteArray bytes = whole.readAll();
  // The last case passes its length explicitly, since its bytes start with zeros and would
  // otherwise be read as an empty string.
  struct Case {
    const char* name;
    QByteArray bytes;
  } cases[] = {{"cut in the picture", bytes.left(bytes.size() / 3)},
               {"cut in the description", bytes.left(3)},
               {"body position past the end", QByteArray("\x00\x00\x00\x00\xff\xff\xff\x7f\x01", 9)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile f(dir.path() + "/bad.rmt");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(c.bytes);
    f.close();
    TRMTemplForm form;
    form.FormShow();
    // Fills the description and picture first, so that the checks below would catch a preview left
    // over from the good template.
    Pick(form, "whole");
    // Installed only after the good template is picked, so the single expected message belongs to
    // the damaged one.
    endo::ScopedMessageHandler box;
    form.lsvTempl->clearSelection();
    Pick(form, "bad");
    EXPECT_EQ(box.Texts(), QStringList{RMLocalizedString(47345)});
    EXPECT_TRUE(form.Memo1->toPlainText().isEmpty());
    EXPECT_TRUE(form.Image1->pixmap().isNull());
  }
}

TEST_F(TemplFormTest, TheWizardTabTakesAwayOk) {
  TRMTemplForm form;
  form.FormShow();
  Pick(form, "空白报表");
  ASSERT_TRUE(form.btnOK->isEnabled());
  form.PageControl1->setCurrentWidget(form.TabSheet2);
  // The blank report is still picked on the first tab; changing tabs alone disables OK.
  EXPECT_FALSE(form.btnOK->isEnabled());
  EXPECT_EQ(form.lsvWizard->count(), 0);  // no wizard is registered
  EXPECT_TRUE(RMWizardList().empty());
}

TEST_F(TemplFormTest, TheNewTemplateDialogTakesAForeignBitmapWholeNotCut) {
  const QByteArray bitmap = ForeignBitmap();
  QFile cut(dir.path() + "/cut.bmp");
  ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
  // Twenty bytes end inside the bitmap's headers, before any pixel.
  cut.write(bitmap.left(20));
  cut.close();
  TRMTemplNewForm form;
  EXPECT_EQ(form.windowTitle(), "新建模板");
  EXPECT_EQ(form.btnOpenBMPFile->text(), "浏览...");
  {
    endo::ScopedMessageHandler box;
    EXPECT_FALSE(form.LoadPicture(dir.path() + "/cut.bmp"));
    ASSERT_EQ(box.Messages().size(), 1u);
    EXPECT_TRUE(box.Messages()[0].text.contains("cut.bmp"));
    EXPECT_TRUE(form.Picture.Empty());
  }
  const auto saved = RMFileDialog;
  TRMFileDialogRequest asked;
  // The replacement captures locals by reference, so the saved dialog function is put back right
  // after the click.
  RMFileDialog = [&](QWidget*, TRMFileDialogRequest& r) {
    // Copied before the answer is filled in, so it keeps the request as the form made it.
    asked = r;
    // ForeignBitmap left this file in the folder at the start of the test.
    r.FileName = dir.path() + "/red.bmp";
    return true;
  };
  form.btnOpenBMPFileClick();
  RMFileDialog = saved;
  EXPECT_EQ(asked.Filter, "位图文件 (*.bmp)|*.bmp");
  ASSERT_FALSE(form.Picture.Empty());
  EXPECT_EQ(form.Picture.Image().size(), QSize(16, 12));
  form.Memo1->setPlainText("one\ntwo");
  EXPECT_EQ(form.Description(), (QStringList{"one", "two"}));
}

}  // namespace
