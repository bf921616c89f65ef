// The picture editor: files other programs write (whole, cut, too large),
// the preview's placement, Clear, paste, and OK on a picture object and on a
// page background; and the highlight editor's background rule.
#include <gmock/gmock.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>

#include "designer_fixture.h"
#include "platform/core/modal.h"
#include "report/designer/rm_gedit_form.h"
#include "report/designer/rm_hilight_form.h"
#include "report/model/rm_controls.h"
#include "report/model/rm_engine_helpers.h"
#include "report/model/rm_page.h"

using ::testing::HasSubstr;

namespace {

// Fixture for tests that replace the editor form's static hooks. The two saved copies are member
// initializers, so they are taken before a test body can assign its own hook, and TearDown puts
// them back.
class PictureEditorTest : public DesignerTest {
 public:
  void TearDown() override {
    // The hooks are static and outlive the form. A test's lambda captures its local variables by
    // reference, so one left in place would later write to a dead stack frame.
    TRMGEditorForm::OpenPictureDialog = savedOpen;
    TRMGEditorForm::ShowPictureError = savedShow;
    // The clipboard belongs to the whole application, so a picture pasted in one test would still
    // be there for the next.
    QApplication::clipboard()->clear();
    DesignerTest::TearDown();
  }
  // A picture file made by ImageMagick.
  QString MakeFile(const QString& name, const QStringList& arguments) {
    const QString path = dir.filePath(name);
    QProcess p;
    // ImageMagick takes the output format from the extension of the last argument, so the suffix
    // of the name decides which kind of file is written.
    p.start(QStringLiteral("convert"), arguments + QStringList{path});
    EXPECT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0) << name.toStdString();
    return path;
  }
  // Writes the first part of a file's bytes to a new file and returns its path. The extension is
  // repeated at the end, "a.bmp" becoming "a.bmp.cut.bmp", because the editor's message names the
  // extension. The output is flushed and closed when it goes out of scope on return.
  QString Cut(const QString& path, double part) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    const QString cut = path + QStringLiteral(".cut.") + path.section(QLatin1Char('.'), -1);
    QFile out(cut);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes.left(int(bytes.size() * part)));
    return cut;
  }
  QTemporaryDir dir;
  decltype(TRMGEditorForm::OpenPictureDialog) savedOpen = TRMGEditorForm::OpenPictureDialog;
  decltype(TRMGEditorForm::ShowPictureError) savedShow = TRMGEditorForm::ShowPictureError;
};

TEST_F(PictureEditorTest, ThePreviewDrawsSmallPicturesCentredAndLargeOnesScaledToFit) {
  // Expected placement in a 217 x 205 preview. A picture that fits is centred with halves dropped:
  // 100 x 50 gives (217 - 100) / 2 = 58 and (205 - 50) / 2 = 77. A larger one is scaled by the
  // tighter side and stays at the top left: 300 x 290 is limited by its height, 300 * 205 / 290 =
  // 212. An empty picture gives a null rectangle.
  struct Case {
    QSize picture;
    QRect target;
  } cases[] = {
      {{100, 50}, {58, 77, 100, 50}}, {{217, 205}, {0, 0, 217, 205}}, {{434, 100}, {0, 0, 217, 50}},
      {{300, 290}, {0, 0, 212, 205}}, {{50, 410}, {0, 0, 25, 205}},   {{0, 0}, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TRMGEditorForm::PreviewRect(c.picture, QSize(217, 205)), c.target) << c.picture.width();
  // Painted: a red 100 x 50 picture at (58, 77).
  TRMGEditorForm f;
  QImage red(100, 50, QImage::Format_RGB32);
  red.fill(Qt::red);
  f.Picture.SetImage(red);
  const QImage shot = f.ImagePaintBox->grab().toImage();
  // The picture covers x 58 to 157 and y 77 to 126, so the red probes are its first and last
  // pixels and the other two lie just outside it. A placement wrong by one pixel fails here.
  EXPECT_EQ(shot.pixelColor(58, 77), QColor(Qt::red));
  EXPECT_EQ(shot.pixelColor(157, 126), QColor(Qt::red));
  EXPECT_NE(shot.pixelColor(57, 77), QColor(Qt::red));
  EXPECT_NE(shot.pixelColor(158, 127), QColor(Qt::red));
}

TEST_F(PictureEditorTest, FilesOfOtherProgramsLoadAndBadOnesKeepTheWorkingPicture) {
  ASSERT_TRUE(dir.isValid());
  const QString bmp = MakeFile("a.bmp", {"-size", "30x20", "xc:blue"});
  const QString jpg = MakeFile("b.jpg", {"-size", "40x10", "gradient:red-blue"});
  const QString ico = MakeFile("c.ico", {"-size", "16x16", "xc:green"});
  const QString png = MakeFile("d.png", {"-size", "5x5", "xc:white"});
  // A bitmap claiming 20000 x 100 pixels.
  QFile small(bmp);
  ASSERT_TRUE(small.open(QIODevice::ReadOnly));
  QByteArray huge = small.readAll();
  const qint32 width = 20000, height = 100;
  // A BMP header holds the width at byte 18 and the height at byte 22, four bytes each. Only these
  // change; the pixel data is still that of the 30 x 20 picture, so the refusal has to come from
  // the claimed size.
  huge.replace(18, 4, QByteArray(reinterpret_cast<const char*>(&width), 4));
  huge.replace(22, 4, QByteArray(reinterpret_cast<const char*>(&height), 4));
  QFile hugeFile(dir.filePath("huge.bmp"));
  ASSERT_TRUE(hugeFile.open(QIODevice::WriteOnly));
  hugeFile.write(huge);
  // Closing flushes the buffered bytes, so the form reads the whole file from disk later in the
  // test.
  hugeFile.close();
  struct Case {
    QString file;
    QSize size;         // loaded
    // Null means the file must load with the size above; otherwise this is a part of the message
    // expected.
    const char* error;  // or refused with
  } cases[] = {
      {bmp, {30, 20}, nullptr},
      {jpg, {40, 10}, nullptr},
      {ico, {16, 16}, nullptr},
      {Cut(bmp, 0.05), {}, "图片文件已损坏，不能作为 .bmp 图片读取"},
      {Cut(jpg, 0.1), {}, "图片文件已损坏，不能作为 .jpg 图片读取"},
      {png, {}, "不支持这种图片文件（.png）"},
      {dir.filePath("huge.bmp"), {}, "图片太大：20000 x 100 像素"},
      {dir.filePath("missing.bmp"), {}, "missing.bmp：文件不存在"},
  };
  QString shown;
  TRMGEditorForm::ShowPictureError = [&shown](const std::exception& e) { shown = QString::fromUtf8(e.what()); };
  for (const Case& c : cases) {
    TRMGEditorForm f;
    // No case expects a 7 x 7 picture, so finding that size after a refusal proves the old picture
    // was kept.
    QImage before(7, 7, QImage::Format_RGB32);
    before.fill(Qt::yellow);
    f.Picture.SetImage(before);
    // Stands in for the file dialog and returns the case's file at once, so the filter can be
    // checked but does not restrict the choice. That is how the .png reaches the loader.
    TRMGEditorForm::OpenPictureDialog = [&c](QWidget*, const QString& filter) {
      EXPECT_THAT(filter.toStdString(), HasSubstr("*.bmp *.ico *.wmf *.emf *.jpg"));
      return c.file;
    };
    // Without this a message from an earlier case could be taken for this one's.
    shown.clear();
    f.btnLoadImage->click();
    if (c.error) {
      EXPECT_THAT(shown.toStdString(), HasSubstr(c.error)) << c.file.toStdString();
      EXPECT_EQ(f.Picture.Image().size(), QSize(7, 7)) << c.file.toStdString();
    } else {
      EXPECT_EQ(shown, QString()) << c.file.toStdString();
      EXPECT_EQ(f.Picture.Image().size(), c.size) << c.file.toStdString();
    }
  }
}

// The "装入..." dialog is one of the program's file dialogs: under LANG=C it
// writes a picture's date in the program's locale, not "17 Dec 2026".
TEST_F(PictureEditorTest, TheLoadDialogWritesDatesInTheProgramsLocale) {
  // A default-constructed QLocale copies the current default, which is put back below.
  const QLocale previous;
  QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
  const QDateTime modified(QDate(2026, 12, 17), QTime(10, 56, 31));
  {
    QFile file(dir.filePath("胃镜.bmp"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("BM");
    // The bytes must reach the file before its time is set, because a later write would change the
    // modification time again.
    ASSERT_TRUE(file.flush());
    ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
  }
  QString dateText;
  bool shown = false;
  endo::ScopedModalHandler modal;
  modal.OnShow = [&](QDialog* d) {
    auto* dialog = qobject_cast<QFileDialog*>(d);
    if (!dialog) return int(QDialog::Rejected);
    shown = true;
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    // The date is read from column 3 of the detail view's model, which is the modification date in
    // Qt's file system model.
    dialog->setViewMode(QFileDialog::Detail);
    dialog->setDirectory(dir.path());
    auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!tree) return int(QDialog::Rejected);
    const auto date = [tree] {
      const QModelIndex root = tree->rootIndex();
      // The folder holds one file, so one row means the listing has arrived; until then the text
      // is empty.
      return tree->model()->rowCount(root) == 1 ? tree->model()->index(0, 3, root).data().toString() : QString();
    };
    // Qt's file system model lists folders in a background thread, so the row appears only after
    // events have been processed for a while.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !date().isEmpty(); }, 30000)) << "the folder was not listed";
    dateText = date();
    return int(QDialog::Rejected);
  };
  {
    TRMGEditorForm f;
    f.btnLoadImage->click();
  }
  // Restored before the assertion, which leaves the test when it fails and would otherwise leave
  // the Chinese locale set for later tests.
  QLocale::setDefault(previous);
  ASSERT_TRUE(shown) << "no file dialog was shown";
  EXPECT_EQ(dateText, QLocale(QLocale::Chinese, QLocale::China).toString(modified, QLocale::ShortFormat));
}

TEST_F(PictureEditorTest, ClearThenOKEmptiesAPictureAndAPageBackgroundCancelKeepsThem) {
  TRMPage* page = AddPage();
  auto* picture = Add<TRMPictureView>(page, 10, 10, 40, 40, "Picture1");
  TRMMemoView* memo = Add(page, 60, 10, 40, 20);
  QImage image(20, 10, QImage::Format_RGB32);
  image.fill(Qt::green);
  Open();
  // Cancel runs first and must keep both pictures, then OK must empty both. The pictures are set
  // again on each pass, so neither pass depends on the other.
  for (bool ok : {false, true}) {
    picture->Picture.SetImage(image);
    page->SetBackPicture(picture->Picture);
    endo::ScopedModalHandler modal;
    modal.OnShow = [ok](QDialog* d) {
      auto* f = static_cast<TRMGEditorForm*>(d);
      EXPECT_EQ(f->Picture.Image().size(), QSize(20, 10));
      f->btnClearImage->click();
      EXPECT_TRUE(f->Picture.Empty());
      (ok ? f->btnOK : f->btnCancel)->click();
      // The click on OK or Cancel has set the dialog's result, and returning it tells the hook
      // which button was used.
      return f->result();
    };
    picture->Selected = true;
    RMPictureEditorHook(picture);
    RMBackPictureEditorHook(page);
    EXPECT_EQ(picture->Picture.Empty(), ok);
    EXPECT_EQ(page->BackGround.Empty(), ok);
    // The handler is new on each pass, so two means one dialog for the picture and one for the
    // page background.
    EXPECT_EQ(modal.Shown().size(), 2u);
  }
  TRMGEditorForm f;
  try {
    f.ShowEditor(memo);
    ADD_FAILURE() << "a memo is no picture";
  } catch (const EInvalidCast& e) {
    EXPECT_THAT(e.what(), HasSubstr("Invalid class typecast"));
  }
}

TEST_F(PictureEditorTest, PasteTakesTheClipboardsPictureAndNothingWithoutOne) {
  TRMGEditorForm f;
  QImage before(7, 7, QImage::Format_RGB32);
  before.fill(Qt::yellow);
  f.Picture.SetImage(before);
  QApplication::clipboard()->setText(QStringLiteral("no picture"));
  QTest::keyClick(&f, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(f.Picture.Image().size(), QSize(7, 7));
  QImage pasted(12, 9, QImage::Format_RGB32);
  pasted.fill(Qt::blue);
  QApplication::clipboard()->setImage(pasted);
  QTest::keyClick(&f, Qt::Key_Insert, Qt::ShiftModifier);
  EXPECT_EQ(f.Picture.Image().size(), QSize(12, 9));
  // Back to 7 x 7, so that Ctrl+V has to change the picture itself and cannot pass on what
  // Shift+Insert left.
  f.Picture.SetImage(before);
  QTest::keyClick(&f, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(f.Picture.Image().size(), QSize(12, 9));
}

TEST_F(PictureEditorTest, HighlightTransparentDisablesThePickerAndOtherThenTransparentGivesNone) {
  TRMHilightForm f;
  f.BackColor = clNone;
  f.show();
  EXPECT_TRUE(f.RB1->isChecked());
  EXPECT_FALSE(f.BackPicker->isEnabled());
  f.RB2->click();
  EXPECT_TRUE(f.BackPicker->isEnabled());
  f.BackPicker->SetCurrentColor(clRed);
  // Called directly with the picker as sender, so the check does not depend on SetCurrentColor
  // raising the event.
  f.BackPicker->OnColorChange(f.BackPicker);
  EXPECT_EQ(f.BackColor, clRed);
  f.RB1->click();
  EXPECT_EQ(f.BackColor, clNone);
  EXPECT_FALSE(f.BackPicker->isEnabled());
  TRMHilightForm other;
  other.BackColor = clYellow;
  other.show();
  EXPECT_TRUE(other.RB2->isChecked());
  EXPECT_TRUE(other.BackPicker->isEnabled());
  // A cancelled expression builder leaves the condition.
  other.Edit1->setText(QStringLiteral("[a] > 1"));
  endo::ScopedModalHandler modal(QDialog::Rejected);
  other.btnExpr->click();
  EXPECT_EQ(other.Edit1->text(), QStringLiteral("[a] > 1"));
}

TEST_F(PictureEditorTest, TheHighlightGoesToEverySelectedMemo) {
  TRMPage* page = AddPage();
  TRMMemoView* a = Add(page, 10, 10, 40, 20);
  TRMMemoView* b = Add(page, 10, 40, 40, 20);
  TRMMemoView* c = Add(page, 10, 70, 40, 20);
  b->Highlight.FontStyle = 0x01;  // italic
  b->Highlight.FillColor = clNone;
  b->HighlightCondition = QStringLiteral("[x] = 1");
  TRMDesignerForm* d = Open();
  a->Selected = b->Selected = true;
  // The Selected flags were set directly, so the count is set by hand to agree with them.
  SelectionCount = 2;
  endo::ScopedModalHandler modal;
  modal.OnShow = [&](QDialog* dialog) {
    auto* f = static_cast<TRMHilightForm*>(dialog);
    f->show();
    EXPECT_TRUE(f->chkFontItalic->isChecked());  // the last selected memo's
    EXPECT_FALSE(f->chkFontBold->isChecked());
    EXPECT_TRUE(f->RB1->isChecked());
    EXPECT_EQ(f->Edit1->text(), QStringLiteral("[x] = 1"));
    f->chkFontBold->setChecked(true);
    f->chkFontUnderline->setChecked(true);
    f->FontColor = clRed;
    f->btnOK->click();
    return f->result();
  };
  d->RefreshCommands();
  d->HlB1->trigger();
  for (TRMMemoView* m : {a, b}) {
    // Italic came from the last selected memo, and bold and underline were ticked in the dialog;
    // together they make 0x07. Memo a had none of b's settings before and now takes its condition
    // too.
    EXPECT_EQ(m->Highlight.FontStyle, 0x07);
    EXPECT_EQ(m->Highlight.FontColor, clRed);
    EXPECT_EQ(m->Highlight.FillColor, clNone);
    EXPECT_EQ(m->HighlightCondition, QStringLiteral("[x] = 1"));
  }
  // The third memo was not selected, so it keeps an empty condition and its initial font style, 2.
  EXPECT_EQ(c->HighlightCondition, QString());
  EXPECT_EQ(c->Highlight.FontStyle, 2);
}

// With the highlight dialog modal, as the designer runs it, the mouse picks
// both colours from the pickers' palettes, captioned "颜色..."; the memo
// takes them and no palette is left behind.
TEST_F(PictureEditorTest, HighlightColoursArePickedWithTheMouseWhileTheDialogIsModal) {
  TRMPage* page = AddPage();
  TRMMemoView* m = Add(page, 10, 10, 40, 20);
  TRMDesignerForm* d = Open();
  d->SelectObject(m->Name);
  QApplication::processEvents();
  const QSet<QWidget*> before = VisibleWindows();
  WhileModal<TRMHilightForm>(
      [d] {
        d->RefreshCommands();
        d->HlB1->trigger();
      },
      [](TRMHilightForm* f) {
        for (TRMColorPickerButton* p : {f->FontPicker, f->BackPicker}) {
          EXPECT_EQ(p->ColorButton()->text(), QStringLiteral("颜色..."));
          EXPECT_EQ(p->width(), 110);
        }
        EXPECT_TRUE(PickWithMouse(f->FontPicker, 16));  // "Red"
        EXPECT_EQ(f->FontColor, clRed);
        // The background picker is disabled while the transparent choice is on, so the other
        // choice must be clicked before a colour can be picked.
        SystemClick(f->RB2);
        EXPECT_TRUE(PickWithMouse(f->BackPicker, 26));  // "Yellow"
        EXPECT_EQ(f->BackColor, clYellow);
        SystemClick(f->btnOK);
      });
  EXPECT_EQ(m->Highlight.FontColor, clRed);
  EXPECT_EQ(m->Highlight.FillColor, clYellow);
  // Objects released with deleteLater wait for a deferred delete event. Delivering those now
  // removes closed windows before the comparison with the earlier set.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(VisibleWindows(), before);
}

}  // namespace
