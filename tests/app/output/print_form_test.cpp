// Examination report printing: the exchange files (pictures with their
// colour squares, the diagram with every mark), the template chosen by the
// number of pictures, the question for pictures without a drawable mark and
// the report without the diagram, the before-print binding, the faults that
// stop a print with their own message, the printed PDF and the design
// command.
#include "app/output/print_form.h"

#include <gmock/gmock.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <map>

#include "app/data/exam_store.h"
#include "app/data/own_files.h"
#include "app/shell/thumbnail_strip.h"
#include "platform/core/key_store.h"
#include "platform/core/message_box.h"
#include "platform/core/modal.h"
#include "report/designer/rm_design_surface.h"
#include "report/designer/rm_designer_files.h"
#include "report/designer/rm_designer_form.h"
#include "report/designer/rm_designer_state.h"
#include "report/designer/rm_templ_form.h"
#include "report/model/rm_designer.h"
#include "report/model/rm_memo_view.h"
#include "report/model/rm_page.h"
#include "report/model/rm_report.h"
#include "report/model/rm_views.h"
#include "report/preview/rm_page_setup_form.h"
#include "report/preview/rm_preview.h"
#include "report/preview/rm_preview_form.h"
#include "report/preview/rm_preview_report.h"
#include "report/print/rm_printer.h"
#include "report/print/rm_printer_list.h"
#include "tests/app/support/main_form_fixture_test.h"
#include "tests/support/test_support.h"

namespace {

using testing::HasSubstr;

const QString kQuestion = QStringLiteral("所选有未定位的图像，是否继续打印！");

// Runs a tool that writes a file; whether it ended with status 0. Started
// without QProcess, whose shared-memory clone leaves ThreadSanitizer blind to
// the calling thread's later locks (endo::test::RunProgram).
bool RunTool(const QString& program, const QStringList& args) {
  return endo::test::RunProgram(QStringList{program} + args, 120000).exitCode == 0;
}

// What a prepared page holds: the texts of its memo views and the pictures
// of its picture views by name.
struct PreparedPage {
  QStringList texts;
  std::map<QString, QImage> pictures;
};

class PrintFormTest : public MainFormFixture {
 protected:
  void SetUp() override {
    MainFormFixture::SetUp();
    previousRunner_ = RMSetDialogRunner([this](QDialog& dialog) {
      if (auto* preview = qobject_cast<TRMPreviewForm*>(&dialog)) {
        ++previews_;
        if (!shotFile_.isEmpty()) {
          preview->resize(1000, 800);
          preview->grab().save(shotFile_);
        }
      }
      return int(QDialog::Accepted);
    });
    id_ = NewSavedExamination(QStringLiteral("李小明"));
    source_ = dir_.path() + QStringLiteral("/source/");
    QDir().mkpath(source_);
    holder_ = endo::Application()->FindOrCreate<Tprint_form>(QStringLiteral("print_form"));
    ASSERT_NE(holder_, nullptr);
    holder_->RMReport1->ShowProgress = false;
  }
  void TearDown() override {
    RMSetDialogRunner(previousRunner_);
    MainFormFixture::TearDown();
  }

  // Imports n solid pictures (distinct colours) and returns their RESIM_NOs.
  QStringList ImportColours(int n, QSize size = {320, 240}) {
    QStringList files;
    for (int i = 0; i < n; ++i) {
      const QString file = source_ + QStringLiteral("c%1.jpg").arg(i);
      WritePicture(file, Colour(i), "JPG", size);
      files << file;
    }
    EXPECT_TRUE(form_->ImportPictureFiles(files).isEmpty());
    return Column(QStringLiteral("select RESIM_NO from image1 where PROTOKOL=:name order by RESIM_NO"), id_);
  }
  static QColor Colour(int i) { return QColor::fromHsv(i * 40, 200, 160); }

  // A white diagram in "Temp/".
  void WriteDiagram(const QString& name, QSize size = {120, 100}) {
    QImage diagram(size, QImage::Format_RGB32);
    diagram.fill(Qt::white);
    ASSERT_TRUE(diagram.save(folder_ + QStringLiteral("Temp/") + name, "BMP"));
  }
  void Mark(const QString& resimNo, int x, int y, int size, const QString& colour, const QString& diagram) {
    Connection()->Execute(QStringLiteral("update image1 set CENE_NO=%1, DIS_NO=%2, IS_KALITE_SINIFI=%3, IS_CINSI=%4, "
                                         "IS_ACIKLAMA='%5' where RESIM_NO=%6")
                              .arg(x)
                              .arg(y)
                              .arg(size)
                              .arg(colour, diagram, resimNo));
  }
  void Select(std::initializer_list<int> positions) {
    for (int n : positions) form_->Strip()->Toggle(n);
  }
  void Print() { form_->RunCommand(QStringLiteral("SpeedButton15")); }

  QString LoadedTemplate() const { return QFileInfo(holder_->RMReport1->FileName).fileName(); }
  PreparedPage Page() { return Page(holder_->RMReport1->EMFPages()); }
  static PreparedPage Page(TRMEMFPages* pages) {
    PreparedPage result;
    if (!pages || pages->GetCount() == 0) return result;
    pages->BuildPage(0);
    TRMPage* page = pages->GetPage(0)->Page.get();
    for (int i = 0; i < page->ObjectCount(); ++i) {
      TRMView* view = page->Object(i);
      if (auto* picture = dynamic_cast<TRMPictureView*>(view))
        result.pictures[view->Name] = picture->Picture.Image();
      else
        result.texts << view->Memo.join(QLatin1Char(' '));
    }
    pages->GetPage(0)->Page.reset();
    return result;
  }
  QString File(const QString& name) const { return folder_ + name; }
  // A file of the last print.
  QString Exchange(const QString& name) const { return holder_->FilesFolder() + name; }
  static bool Near(const QColor& a, const QColor& b, int tolerance = 24) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
  }
  static QColor MarkColour(int index) {
    const int c = endo::app::MarkColor(index);
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  }
  bool Asked() const { return messages_.Texts().contains(kQuestion); }
  // The folder the next print makes: this program's uses are numbered in
  // order, and a print takes the next one.
  static QString NextPrintFolder() {
    const QString probe = endo::app::NewOwnFile(QStringLiteral("report"));
    const qsizetype dash = probe.lastIndexOf(QLatin1Char('-'));
    return probe.left(dash + 1) + QString::number(probe.mid(dash + 1).toLongLong() + 1) + QLatin1Char('/');
  }

  // Prints the prepared report to a PDF; its text and its page at 50 dpi.
  QImage PrintPdf(QString* text) {
    const QString pdf = dir_.path() + QStringLiteral("/report.pdf");
    QFile::remove(pdf);
    RMGetPrinter()->FileName = pdf;
    holder_->RMReport1->PrintPreparedReport(QString(), 1, 0, true);
    RMGetPrinter()->FileName.clear();
    const QString textFile = dir_.path() + QStringLiteral("/report.txt");
    QFile::remove(textFile);
    QFile written(textFile);
    *text = RunTool("pdftotext", {"-layout", pdf, textFile}) && written.open(QIODevice::ReadOnly)
                ? QString::fromUtf8(written.readAll())
                : QString();
    QFile::remove(dir_.path() + "/page.png");
    RunTool("pdftoppm", {"-r", "50", "-png", "-singlefile", pdf, dir_.path() + "/page"});
    return QImage(dir_.path() + "/page.png");
  }
  // Pixels of the page close to a colour.
  static int Pixels(const QImage& page, const QColor& colour, int tolerance) {
    int count = 0;
    for (int y = 0; y < page.height(); ++y)
      for (int x = 0; x < page.width(); ++x) count += Near(page.pixelColor(x, y), colour, tolerance);
    return count;
  }
  static bool PopplerMissing() {
    return QStandardPaths::findExecutable("pdftotext").isEmpty() ||
           QStandardPaths::findExecutable("pdftoppm").isEmpty();
  }

  QString id_;
  QString source_;
  Tprint_form* holder_ = nullptr;
  int previews_ = 0;
  QString shotFile_;
  TRMDialogRunner previousRunner_;
};

TEST_F(PrintFormTest, NoPictureShowsTheDataOnlyTemplate) {
  form_->Memo1->setPlainText(QStringLiteral("胃窦黏膜光滑"));
  form_->SpeedButton9Click();
  Print();
  EXPECT_EQ(previews_, 1);
  EXPECT_EQ(LoadedTemplate(), "TA4-0.rmf");
  EXPECT_TRUE(messages_.Texts().isEmpty()) << messages_.Texts().join('\n').toStdString();
  const PreparedPage page = Page();
  EXPECT_EQ(page.pictures.count(QStringLiteral("Picture1")), 0u);
  const QString all = page.texts.join('\n');
  for (const QString& expected : {QStringLiteral("李小明"), QStringLiteral("胃窦黏膜光滑"), id_})
    EXPECT_THAT(all.toStdString(), HasSubstr(expected.toStdString()));
  EXPECT_FALSE(QFile::exists(Exchange("P.bmp")));
}

// The report is titled by the examination: printed to "PDF" without a file
// name, the file carries the examination's ID and the patient's name rather
// than the template's name.
TEST_F(PrintFormTest, APdfIsNamedAfterTheExamination) {
  form_->SpeedButton9Click();
  Print();
  ASSERT_EQ(previews_, 1);
  const QString title = id_ + QStringLiteral(" 李小明");
  EXPECT_EQ(holder_->RMReport1->Title, title);
  QTemporaryDir out;
  qputenv("ENDO_PDF_DIR", out.path().toUtf8());
  const auto unset = qScopeGuard([] { qunsetenv("ENDO_PDF_DIR"); });
  RMGetPrinter()->SetPrinterIndex(RMGetPrinterList()->PdfIndex());
  holder_->RMReport1->PrintPreparedReport(QString(), 1, 0, true);
  EXPECT_EQ(RMGetPrinter()->LastOutputFile, out.filePath(title + QStringLiteral(".pdf")));
  EXPECT_EQ(QDir(out.path()).entryList(QDir::Files), QStringList{title + QStringLiteral(".pdf")});
}

// Positions 2, 5 and 6: the files in that order, each with its square, and
// the first one's diagram with all three marks.
TEST_F(PrintFormTest, SelectedPicturesBecomeNumberedFilesWithSquaresAndOneDiagram) {
  const QStringList numbers = ImportColours(6);
  ASSERT_EQ(numbers.size(), 6);
  WriteDiagram(QStringLiteral("stomach.bmp"));
  WriteDiagram(QStringLiteral("other.bmp"), {60, 60});  // only the first picture's diagram is used
  struct MarkCase {
    int slot, x, y, size, colour;
  };
  const MarkCase marks[] = {{2, 10, 10, 5, 9}, {5, 40, 30, 7, 12}, {6, 80, 60, 4, 10}};
  for (const MarkCase& m : marks)
    Mark(numbers[m.slot - 1], m.x, m.y, m.size, QString::number(m.colour),
         m.slot == 2 ? QStringLiteral("stomach.bmp") : QStringLiteral("other.bmp"));
  // A picture written by an earlier print beyond the three goes.
  const QString earlier = holder_->NewFilesFolder();
  ASSERT_TRUE(QImage(8, 8, QImage::Format_RGB32).save(earlier + "pic5.jpg"));
  Select({6, 2, 5});
  Print();

  EXPECT_TRUE(messages_.Texts().isEmpty()) << messages_.Texts().join('\n').toStdString();
  EXPECT_EQ(previews_, 1);
  EXPECT_EQ(LoadedTemplate(), "TA4-3.rmf");
  EXPECT_EQ(form_->Strip()->SelectedCount(), 0);
  EXPECT_FALSE(QFileInfo::exists(earlier));
  EXPECT_FALSE(QFile::exists(Exchange("pic4.jpg")));
  EXPECT_FALSE(QFile::exists(Exchange("pic5.jpg")));
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    const QImage picture(Exchange(QStringLiteral("pic%1.jpg").arg(k)));
    ASSERT_EQ(picture.size(), QSize(320, 240));
    EXPECT_TRUE(Near(picture.pixelColor(100, 100), Colour(marks[k - 1].slot - 1)));
    // The square covers the last 50 pixels of both directions.
    EXPECT_TRUE(Near(picture.pixelColor(319 - 25, 239 - 25), MarkColour(marks[k - 1].colour)));
    EXPECT_TRUE(Near(picture.pixelColor(269 - 4, 239 - 4), Colour(marks[k - 1].slot - 1)));
  }
  const QImage diagram(Exchange("P.bmp"));
  ASSERT_EQ(diagram.size(), QSize(120, 100));
  for (const MarkCase& m : marks) {
    SCOPED_TRACE(m.slot);
    EXPECT_EQ(diagram.pixelColor(m.x, m.y), MarkColour(m.colour));
    EXPECT_EQ(diagram.pixelColor(m.x + m.size - 1, m.y + m.size - 1), MarkColour(m.colour));
    EXPECT_EQ(diagram.pixelColor(m.x + m.size, m.y), QColor(Qt::white));
    EXPECT_EQ(diagram.pixelColor(m.x, m.y + m.size), QColor(Qt::white));
  }
  // The report's views received the files.
  const PreparedPage page = Page();
  for (const char* name : {"Picture1", "Picture2", "Picture3", "P"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(page.pictures.count(QString::fromLatin1(name)), 1u);
    EXPECT_FALSE(page.pictures.at(QString::fromLatin1(name)).isNull());
  }
  EXPECT_EQ(page.pictures.at("P").size(), QSize(120, 100));
  EXPECT_TRUE(Near(page.pictures.at("Picture2").pixelColor(100, 100), Colour(4)));
}

TEST_F(PrintFormTest, MarkOfSizeSevenInColourNineCoversSevenPixelsInRed) {
  const QStringList numbers = ImportColours(1);
  WriteDiagram(QStringLiteral("d.bmp"));
  Mark(numbers[0], 40, 30, 7, QStringLiteral("9"), QStringLiteral("d.bmp"));
  Select({1});
  Print();
  const QImage diagram(Exchange("P.bmp"));
  ASSERT_FALSE(diagram.isNull());
  int red = 0;
  for (int y = 0; y < diagram.height(); ++y)
    for (int x = 0; x < diagram.width(); ++x)
      if (diagram.pixelColor(x, y) == QColor(255, 0, 0)) {
        ++red;
        EXPECT_TRUE(x >= 40 && x <= 46 && y >= 30 && y <= 36) << x << "," << y;
      }
  EXPECT_EQ(red, 49);
}

// Pictures without a drawable diagram or mark: the question, then the
// report without the diagram on Yes and nothing on No.
TEST_F(PrintFormTest, UnplacedPicturesOfferTheReportWithoutTheDiagram) {
  const QStringList numbers = ImportColours(3);
  WriteDiagram(QStringLiteral("d.bmp"));
  struct Case {
    const char* name;
    QString diagram;
    QString colour;
    int answer;
  };
  const Case cases[] = {
      {"imported, no diagram, Yes", QString(), QStringLiteral("0"), mrYes},
      {"imported, no diagram, No", QString(), QStringLiteral("0"), mrNo},
      {"diagram name leaving Temp", QStringLiteral("../Temp/d.bmp"), QStringLiteral("3"), mrYes},
      {"diagram name with a folder", QStringLiteral("sub/d.bmp"), QStringLiteral("3"), mrYes},
      {"diagram file missing", QStringLiteral("gone.bmp"), QStringLiteral("3"), mrYes},
      {"diagram file no picture", QStringLiteral("junk.bmp"), QStringLiteral("3"), mrYes},
      {"colour 16", QStringLiteral("d.bmp"), QStringLiteral("16"), mrYes},
      {"colour -1", QStringLiteral("d.bmp"), QStringLiteral("-1"), mrYes},
      {"no colour", QStringLiteral("d.bmp"), QStringLiteral("Null"), mrYes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QDir().mkpath(folder_ + "Temp/sub");
    WriteDiagram(QStringLiteral("sub/d.bmp"));
    {
      QFile junk(folder_ + QStringLiteral("Temp/junk.bmp"));
      ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
      junk.write("BM not a bitmap");
    }
    // The first picture's diagram name, the second one's colour.
    if (!c.diagram.isEmpty()) {
      Mark(numbers[0], 10, 10, 5, QStringLiteral("1"), c.diagram);
      Mark(numbers[2], 20, 20, 5, c.colour, QStringLiteral("d.bmp"));
    }
    previews_ = 0;
    messages_.SetAnswer(c.answer);
    const int before = int(messages_.Texts().size());
    Select({1, 3});
    Print();
    const QStringList shown = messages_.Texts().mid(before);
    EXPECT_EQ(shown, QStringList{kQuestion});
    EXPECT_EQ(form_->Strip()->SelectedCount(), 0);
    if (c.answer == mrYes) {
      EXPECT_EQ(previews_, 1);
      EXPECT_EQ(LoadedTemplate(), "A4-2.rmf");
      EXPECT_FALSE(QFile::exists(Exchange("P.bmp")));
      // Unchanged pictures: no square in the corner.
      for (int k : {1, 2}) {
        const QImage picture(Exchange(QStringLiteral("pic%1.jpg").arg(k)));
        ASSERT_FALSE(picture.isNull());
        EXPECT_TRUE(Near(picture.pixelColor(315, 235), Colour(k == 1 ? 0 : 2)));
      }
    } else {
      EXPECT_EQ(previews_, 0);
    }
    Connection()->Execute(QStringLiteral("update image1 set IS_ACIKLAMA=Null, IS_CINSI=Null, CENE_NO=Null"));
  }
}

// Failures other than an unplaced picture stop the print with their own
// message: no question, no preview.
TEST_F(PrintFormTest, OtherFailuresAreNamedAndShowNoReport) {
  struct Case {
    const char* name;
    std::function<void(const QStringList&)> arrange;
    std::function<QString(const QStringList&)> message;
    bool selectionKept;
  };
  const Case cases[] = {
      {"nine pictures",
       [this](const QStringList&) {
         for (int n = 1; n <= 9; ++n) form_->Strip()->Toggle(n);
       },
       [](const QStringList&) { return QStringLiteral("一份报告最多只能打印8幅图像，请减少所选的图像！"); }, true},
      {"template missing",
       [this](const QStringList&) {
         ASSERT_TRUE(QFile::remove(File("Print/TA4-2.rmf")));
         Select({1, 2});
       },
       [this](const QStringList&) { return QStringLiteral("找不到报告模板文件：") + File("Print/TA4-2.rmf"); }, false},
      {"picture deleted meanwhile",
       [this](const QStringList& numbers) {
         Select({1, 2});
         Connection()->Execute(QStringLiteral("delete from image1 where RESIM_NO=") + numbers[1]);
       },
       // Asked before anything is written: the picture is no longer the
       // examination's.
       [](const QStringList&) {
         return QStringLiteral(
             "所选图像已不属于本检查（可能已随检查改用了新的内窥检查编号或已被删除），请刷新图像后重新选择！");
       },
       false},
      {"picture file unreadable",
       [this](const QStringList&) {
         Select({1, 2});
         QFile file(form_->Strip()->Picture(2).FilePath);
         ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
         file.write("\xFF\xD8\xFF\xE0 not a picture");
       },
       [this](const QStringList&) {
         return QStringLiteral("无法读取图像文件：") + form_->Strip()->Picture(2).FilePath;
       },
       false},
      {"picture file cut short",
       [this](const QStringList&) {
         Select({1, 2});
         const QString path = form_->Strip()->Picture(2).FilePath;
         // Cut inside the image data: the tables and the frame are whole.
         const QByteArray whole = ReadAll(path);
         const qsizetype scan = whole.indexOf("\xFF\xDA");
         ASSERT_GT(scan, 0);
         QFile file(path);
         ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
         file.write(whole.left((scan + whole.size()) / 2));
       },
       [this](const QStringList&) {
         return QStringLiteral("无法读取图像文件：") + form_->Strip()->Picture(2).FilePath;
       },
       false},
      {"picture file cannot be written",
       [this](const QStringList&) {
         Select({1, 2});
         ASSERT_TRUE(QDir().mkpath(NextPrintFolder() + "pic2.jpg/x"));
       },
       // The exchange file is the program's own: the user is told the
       // step and the system's reason, not its name.
       [](const QStringList&) { return QStringLiteral("准备报告失败：已有同名的文件夹"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh examination with nine marked pictures.
    form_->SpeedButton10Click();
    form_->Edit4->setText(QStringLiteral("王五"));
    form_->SpeedButton9Click();
    id_ = form_->Edit6->text();
    const QStringList numbers = ImportColours(9, {64, 48});
    WriteDiagram(QStringLiteral("d.bmp"));
    for (const QString& no : numbers) Mark(no, 5, 5, 3, QStringLiteral("2"), QStringLiteral("d.bmp"));
    // An earlier print held a template: it is never shown again.
    holder_->RMReport1->LoadFromFile(File("Print/TA4-1.rmf"));
    previews_ = 0;
    const int before = int(messages_.Texts().size());
    const QString folderBefore = holder_->FilesFolder();
    c.arrange(numbers);
    const int selected = form_->Strip()->SelectedCount();
    Print();
    const QStringList shown = messages_.Texts().mid(before);
    ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
    EXPECT_THAT(shown[0].toStdString(), HasSubstr(c.message(numbers).toStdString()));
    EXPECT_EQ(previews_, 0);
    EXPECT_EQ(form_->Strip()->SelectedCount(), c.selectionKept ? selected : 0);
    if (c.selectionKept) {  // nothing written
      EXPECT_EQ(holder_->FilesFolder(), folderBefore);
    }
    form_->Strip()->ClearSelection();
    QFile::copy(endo::setup::DefaultResourcesFolder() + "/Print/TA4-2.rmf", File("Print/TA4-2.rmf"));
  }
}

// Stored mark values that cannot be drawn, each with its reason.
TEST(PrintMarkTest, UndrawableMarksAreRefusedWithTheirReason) {
  struct Case {
    const char* name;
    QVariant x, y, size, colour;
    const char* reason;  // empty: drawn
  };
  const Case cases[] = {
      {"drawn", 40, 30, 7, QStringLiteral("9"), ""},
      {"colour 15", 0, 0, 1, 15, ""},
      {"no position", QVariant(), 30, 7, 9, "图像没有标示位置"},
      {"no size", 40, 30, QVariant(), 9, "图像没有标示位置"},
      {"size 0", 40, 30, 0, 9, "标示的大小不是正数"},
      {"colour 16", 40, 30, 7, 16, "标示颜色不是十六种颜色之一"},
      {"colour -1", 40, 30, 7, -1, "标示颜色不是十六种颜色之一"},
      {"colour text", 40, 30, 7, QStringLiteral("red"), "标示颜色不是十六种颜色之一"},
      {"colour Null", 40, 30, 7, QVariant(), "标示颜色不是十六种颜色之一"},
      {"x near the largest number", 2147483600, 30, 100, 9, "标示位置在位置图之外"},
      {"y far below", 40, -2147483647, 7, 9, "标示位置在位置图之外"},
      {"size beyond any diagram", 40, 30, 2000000000, 9, "标示位置在位置图之外"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QImage diagram(60, 50, QImage::Format_RGB32);
    diagram.fill(Qt::white);
    if (*c.reason == 0) {
      EXPECT_EQ(endo::app::DrawPrintMark(diagram, c.x, c.y, c.size, c.colour), c.colour.toInt());
      continue;
    }
    try {
      endo::app::DrawPrintMark(diagram, c.x, c.y, c.size, c.colour);
      ADD_FAILURE() << "drawn";
    } catch (const EUnplacedPicture& e) {
      EXPECT_STREQ(e.what(), c.reason);
    }
  }
}

// Two programs on one program folder print their own patient's report
// (周一 and 吴二, a picture each): while one's preview is open the other
// prints, then the first's preview is prepared again (页面设置 → 确认). In
// either order the preview still shows its own patient's picture.
TEST_F(PrintFormTest, APreviewPreparedAgainAfterAnotherProgramPrintedShowsItsOwnPicture) {
  auto second = std::make_unique<TForm1>();  // the other program's main window
  Form1 = form_.get();
  Tprint_form secondHolder;  // and its report holder
  secondHolder.RMReport1->ShowProgress = false;
  const auto examine = [&](TForm1& window, const QString& patient, const QColor& colour) {
    window.SpeedButton10Click();
    window.Edit4->setText(patient);
    const QString file = source_ + patient + QStringLiteral(".jpg");
    WritePicture(file, colour, "JPG", {320, 240});
    EXPECT_TRUE(window.ImportPictureFiles({file}).isEmpty());
    window.SpeedButton9Click();
  };
  examine(*form_, QStringLiteral("周一"), Qt::red);
  examine(*second, QStringLiteral("吴二"), Qt::green);
  ASSERT_NE(form_->Edit6->text(), second->Edit6->text());
  // The picture the report's first picture view shows.
  const auto shown = [](TRMEMFPages* pages) {
    const PreparedPage page = Page(pages);
    const auto picture = page.pictures.find(QStringLiteral("Picture1"));
    if (picture == page.pictures.end() || picture->second.isNull()) return QColor();
    return picture->second.pixelColor(picture->second.width() / 2, picture->second.height() / 2);
  };
  messages_.SetAnswer(mrYes);  // the pictures have no diagram: printed without it
  for (const bool firstPrintsFirst : {true, false}) {
    SCOPED_TRACE(firstPrintsFirst ? "周一 previewed, 吴二 printed" : "吴二 previewed, 周一 printed");
    TForm1* early = firstPrintsFirst ? form_.get() : second.get();
    TForm1* late = firstPrintsFirst ? second.get() : form_.get();
    Tprint_form* earlyHolder = firstPrintsFirst ? holder_ : &secondHolder;
    Tprint_form* lateHolder = firstPrintsFirst ? &secondHolder : holder_;
    const QColor own = firstPrintsFirst ? QColor(Qt::red) : QColor(Qt::green);
    QColor before, after;
    int pageSetups = 0;
    bool inEarly = false;
    const TRMDialogRunner runner = RMSetDialogRunner([&](QDialog& dialog) {
      if (qobject_cast<TRMPageSetupForm*>(&dialog)) ++pageSetups;
      auto* preview = qobject_cast<TRMPreviewForm*>(&dialog);
      if (preview && !inEarly) {
        inEarly = true;
        before = shown(preview->Preview()->Pages.get());
        late->Strip()->Toggle(1);
        endo::app::PrintReport(*late, lateHolder);  // its preview is closed at once
        preview->btnPageSetup->trigger();
        after = shown(preview->Preview()->Pages.get());
      }
      return int(QDialog::Accepted);
    });
    early->Strip()->Toggle(1);
    endo::app::PrintReport(*early, earlyHolder);
    RMSetDialogRunner(runner);
    EXPECT_EQ(pageSetups, 1);
    EXPECT_TRUE(Near(before, own)) << before.name().toStdString();
    EXPECT_TRUE(Near(after, own)) << after.name().toStdString();
    EXPECT_TRUE(Near(shown(lateHolder->RMReport1->EMFPages()), firstPrintsFirst ? QColor(Qt::green) : QColor(Qt::red)));
  }
}

TEST_F(PrintFormTest, BeforePrintBindsExchangeFilesByExactViewName) {
  QImage pic(30, 20, QImage::Format_RGB32);
  pic.fill(Qt::green);
  const QString files = holder_->NewFilesFolder();
  ASSERT_TRUE(pic.save(files + "pic3.jpg", "JPG", 90));
  QImage diagram(12, 10, QImage::Format_RGB32);
  diagram.fill(Qt::blue);
  ASSERT_TRUE(diagram.save(files + "P.bmp", "BMP"));
  QImage old(5, 5, QImage::Format_RGB32);
  old.fill(Qt::black);
  struct Case {
    const char* view;
    QSize size;  // empty: no picture left
  };
  const Case cases[] = {
      {"Picture3", {30, 20}}, {"P", {12, 10}},      {"Picture1", {}},       // missing file: empty
      {"picture3", {5, 5}},   {"Picture9", {5, 5}}, {"Picture31", {5, 5}},  // not bound: untouched
      {"p", {5, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view);
    TRMPictureView view;
    view.Name = QString::fromLatin1(c.view);
    view.Picture.SetImage(old);
    QStringList memo;
    holder_->RMReport1BeforePrint(memo, &view);
    if (c.size.isValid()) {
      EXPECT_EQ(view.Picture.Image().size(), c.size);
    } else {
      EXPECT_TRUE(view.Picture.Empty());
    }
  }
  // A memo view of a bound name is no picture view: left alone.
  TRMMemoView memo;
  memo.Name = QStringLiteral("P");
  memo.Memo = QStringList{QStringLiteral("x")};
  QStringList lines;
  holder_->RMReport1BeforePrint(lines, &memo);
  EXPECT_EQ(memo.Memo, QStringList{QStringLiteral("x")});
}

// Two pictures with marks printed to PDF: the record, the settings title and
// the pictures with their squares are on the page.
TEST_F(PrintFormTest, PrintedPdfCarriesTheRecordAndThePictures) {
  if (PopplerMissing()) GTEST_SKIP() << "poppler-utils are not installed";
  Connection()->Execute(
      QStringLiteral("update [system] set hospital='市第一人民医院', [rep-titil]='电子胃镜检查报告'"));
  form_->ComboBox3->setEditText(QStringLiteral("赵医师"));
  form_->Memo1->setPlainText(
      QStringLiteral("胃窦黏膜充血水肿，散在点状糜烂，幽门圆，开闭好。胃体黏膜光滑，未见溃疡及新生物。"
                     "十二指肠球部及降部未见异常。建议幽门螺杆菌检测，两周后复查。"));
  form_->SpeedButton9Click();
  const QStringList numbers = ImportColours(3, {640, 480});
  WriteDiagram(QStringLiteral("d.bmp"), {200, 200});
  Mark(numbers[0], 50, 50, 20, QStringLiteral("9"), QStringLiteral("d.bmp"));
  Mark(numbers[2], 120, 120, 20, QStringLiteral("12"), QStringLiteral("d.bmp"));
  if (qEnvironmentVariableIsSet("ENDO_PRINT_SHOTS"))
    shotFile_ = qEnvironmentVariable("ENDO_PRINT_SHOTS") + QStringLiteral("/preview-two-pictures.png");
  Select({1, 3});
  Print();
  ASSERT_EQ(previews_, 1);
  ASSERT_TRUE(messages_.Texts().isEmpty()) << messages_.Texts().join('\n').toStdString();

  QString text;
  const QImage page = PrintPdf(&text);
  ASSERT_FALSE(page.isNull());
  for (const char* expected : {"市第一人民医院", "电子胃镜检查报告", "李小明", "检查结果", "胃窦黏膜充血水肿", "赵医师",
                               "检查医师", "送检医师"})
    EXPECT_THAT(text.toStdString(), HasSubstr(expected));
  if (qEnvironmentVariableIsSet("ENDO_PRINT_SHOTS"))
    page.save(qEnvironmentVariable("ENDO_PRINT_SHOTS") + QStringLiteral("/pdf-page.png"));
  // Both pictures' colours and the red square are printed.
  EXPECT_GT(Pixels(page, Colour(0), 30), 200);
  EXPECT_GT(Pixels(page, Colour(2), 30), 200);
  EXPECT_GT(Pixels(page, QColor(255, 0, 0), 40), 4);
}

// As a new user does it: three imported pictures (no diagram), two selected,
// the question answered Yes, the report printed to PDF with the record and
// both pictures and no mark.
TEST_F(PrintFormTest, ImportedPicturesPrintWithoutTheDiagramAfterYes) {
  if (PopplerMissing()) GTEST_SKIP() << "poppler-utils are not installed";
  ImportColours(3, {640, 480});
  Select({1, 2});
  Print();
  ASSERT_EQ(messages_.Texts(), QStringList{kQuestion});
  ASSERT_EQ(previews_, 1);
  EXPECT_EQ(LoadedTemplate(), "A4-2.rmf");
  QString text;
  const QImage page = PrintPdf(&text);
  ASSERT_FALSE(page.isNull());
  for (const char* expected : {"李小明", "检查结果", "检查医师"}) EXPECT_THAT(text.toStdString(), HasSubstr(expected));
  EXPECT_GT(Pixels(page, Colour(0), 30), 200);
  EXPECT_GT(Pixels(page, Colour(1), 30), 200);
  EXPECT_LT(Pixels(page, Colour(2), 30), 20);
  for (int colour = 9; colour <= 14; ++colour) EXPECT_LT(Pixels(page, MarkColour(colour), 10), 4) << colour;
}

TEST_F(PrintFormTest, TemplateDesignSaysTheDesignerIsNotAvailable) {
  ASSERT_FALSE(RMDesignerClass);
  form_->RunCommand(QStringLiteral("SpeedButton25"));
  EXPECT_EQ(messages_.Texts(), QStringList{QStringLiteral("此功能尚未提供（报告设计器）！")});
  EXPECT_EQ(holder_->RMDesigner1.OpenDir, File("Print/"));
  EXPECT_EQ(holder_->RMDesigner1.HelpFile, "rmuser.hlp");
  EXPECT_EQ(QFileInfo(holder_->RMReport2->FileName).fileName(), "A4-2.rmf");
}

// As a new user does it with the designer in the program: "打印模板" opens
// "A4-2.rmf" in the designer window; a memo inserted with one click is kept
// in the template while the window is open.
TEST_F(PrintFormTest, TemplateDesignOpensTheExaminationTemplateInTheDesigner) {
  RMRegisterDesigner();
  const auto unregister = qScopeGuard([] { RMUnregisterDesigner(); });
  // The designer keeps its settings in the key store: this test has its own.
  QTemporaryDir keys;
  endo::SetKeyStoreFolder(keys.path());
  const auto keysBack = qScopeGuard([] { endo::SetKeyStoreFolder(QString()); });
  // Leaving with the memo unsaved asks first; "No" leaves it unsaved.
  messages_.SetAnswer(IDNO);
  QString caption;
  int objectsBefore = -1, objectsAfter = -1;
  QTimer::singleShot(0, [&] {
    auto* d = dynamic_cast<TRMDesignerForm*>(RMActiveDesigner);
    if (!d) return;
    caption = d->windowTitle();
    objectsBefore = d->CurrentPage()->ObjectCount();
    d->OB2->click();
    TRMDesignerPage* surface = d->Surface;
    const QPoint at(300, 900);
    QMouseEvent hover(QEvent::MouseMove, QPointF(at), QPointF(surface->mapToGlobal(at)), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(surface, &hover);
    QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier, at);
    objectsAfter = d->CurrentPage()->ObjectCount();
    const QString folder = qEnvironmentVariable("ENDO_DESIGNER_SHOTS");
    if (!folder.isEmpty()) d->grab().save(folder + "/print-template.png");
    d->reject();
  });
  form_->RunCommand(QStringLiteral("SpeedButton25"));
  EXPECT_EQ(messages_.Texts(), QStringList{QStringLiteral("保存变动 到 A4-2.rmf?")});
  EXPECT_EQ(caption, "报表设计器 - A4-2.rmf");
  ASSERT_GT(objectsBefore, 0);
  EXPECT_EQ(objectsAfter, objectsBefore + 1);
  EXPECT_TRUE(holder_->RMReport2->Modified);
}

// "打印模板", then the designer's preview: the template runs on the current
// examination's row, or on no row when no examination is chosen; either way
// the preview shows and no error is told.
TEST_F(PrintFormTest, TemplateDesignPreviewsTheCurrentExaminationOrNoRow) {
  RMRegisterDesigner();
  const auto unregister = qScopeGuard([] { RMUnregisterDesigner(); });
  QTemporaryDir keys;
  endo::SetKeyStoreFolder(keys.path());
  const auto keysBack = qScopeGuard([] { endo::SetKeyStoreFolder(QString()); });
  for (const bool chosen : {true, false}) {
    SCOPED_TRACE(chosen ? "examination chosen" : "no examination");
    const size_t told = messages_.Messages().size();
    form_->Edit6->setText(chosen ? id_ : QString());
    int previews = 0, pages = 0;
    PreparedPage page;
    const TRMDialogRunner fixtureRunner = RMSetDialogRunner([&](QDialog& dialog) {
      if (auto* preview = qobject_cast<TRMPreviewForm*>(&dialog)) {
        ++previews;
        pages = preview->Preview()->Pages->GetCount();
        page = Page(preview->Preview()->Pages.get());
      }
      return int(QDialog::Accepted);
    });
    const auto runnerBack = qScopeGuard([&] { RMSetDialogRunner(fixtureRunner); });
    QTimer::singleShot(0, [&] {
      auto* d = dynamic_cast<TRMDesignerForm*>(RMActiveDesigner);
      if (!d) return;
      d->btnPreviewClick();
      d->reject();
    });
    form_->RunCommand(QStringLiteral("SpeedButton25"));
    EXPECT_EQ(messages_.Texts().mid(qsizetype(told)), QStringList{});
    EXPECT_EQ(previews, 1);
    EXPECT_GE(pages, 1);
    EXPECT_EQ(page.texts.join(' ').contains(QStringLiteral("李小明")), chosen) << page.texts.join(" | ").toStdString();
  }
}

// A report saved from "打印模板" as a template (".rmt") lands in the
// program folder's "Print/", where the save dialog starts, and "New report"
// offers it the next time.
TEST_F(PrintFormTest, ATemplateSavedFromTemplateDesignIsOfferedByNewReport) {
  RMRegisterDesigner();
  const auto unregister = qScopeGuard([] { RMUnregisterDesigner(); });
  QTemporaryDir keys;
  endo::SetKeyStoreFolder(keys.path());
  const auto keysBack = qScopeGuard([] { endo::SetKeyStoreFolder(QString()); });
  const auto dialogBack = qScopeGuard([saved = RMFileDialog] { RMFileDialog = saved; });
  QString initialDir;
  RMFileDialog = [&](QWidget*, TRMFileDialogRequest& request) {
    initialDir = request.InitialDir;
    const QString folder = request.InitialDir.isEmpty() ? dir_.path() + QStringLiteral("/") : request.InitialDir;
    request.FileName = folder + QStringLiteral("胃镜.rmt");
    request.FilterIndex = 2;  // template with description
    return true;
  };
  QStringList offered;
  endo::ScopedModalHandler modal;
  modal.OnShow = [&](QDialog* dialog) {
    if (auto* templ = dynamic_cast<TRMTemplForm*>(dialog)) {
      templ->show();  // the list is filled when the dialog shows
      for (int i = 0; i < templ->lsvTempl->count(); ++i) offered << templ->lsvTempl->item(i)->text();
      return int(QDialog::Rejected);
    }
    return int(dynamic_cast<TRMTemplNewForm*>(dialog) ? QDialog::Accepted : QDialog::Rejected);
  };
  QTimer::singleShot(0, [&] {
    auto* d = dynamic_cast<TRMDesignerForm*>(RMActiveDesigner);
    if (!d) return;
    d->padFileSaveAsClick();
    d->padFileNewClick();
    d->reject();
  });
  form_->RunCommand(QStringLiteral("SpeedButton25"));
  EXPECT_EQ(initialDir, File("Print/"));
  EXPECT_TRUE(QFileInfo(File("Print/胃镜.rmt")).isFile());
  EXPECT_TRUE(offered.contains(QStringLiteral("胃镜"))) << offered.join(" | ").toStdString();
  EXPECT_EQ(messages_.Texts(), QStringList{});
}

}  // namespace
