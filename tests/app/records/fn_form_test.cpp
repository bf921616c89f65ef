// Position marks: placing, storing and showing a square on a diagram of the
// Temp folder; adding and deleting diagrams; opening from the strip.
#include "app/records/fn_form.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QListWidget>
#include <QSet>
#include <QSpinBox>
#include <QTest>

#include "app/data/exam_store.h"
#include "app/main/app_forms.h"
#include "app/shell/thumbnail_strip.h"
#include "platform/core/application.h"
#include "platform/core/modal.h"
#include "skin/form_skin.h"
#include "skin/skin_data.h"
#include "skin/skin_manager.h"
#include "tests/app/support/main_form_fixture_test.h"
#include "tests/support/test_support.h"

namespace {

// Each test starts from one saved examination with one imported picture whose row has CENE_NO 0,
// two blank diagrams in the Temp folder and a mark window set to that picture. The tests call the
// window's handlers directly and compare three things: the list, the drawn diagram and the row in
// image1.
class MarksFixture : public MainFormFixture {
 protected:
  // The order matters: the base set-up comes first because the picture import and the queries use
  // its form and connection, and the mark window comes last, when the row and the diagrams it
  // needs exist.
  void SetUp() override {
    MainFormFixture::SetUp();
    temp_ = endo::app::TempFolder();
    // Emptied first because the tests compare the whole list of diagrams; a file left from another
    // run would make them fail.
    QDir(temp_).removeRecursively();
    QDir().mkpath(temp_);
    WritePicture(temp_ + "A.bmp", Qt::white, "BMP", {100, 80});
    // The size differs from A.bmp, so a test can tell from the shown image which of the two
    // diagrams is on screen.
    WritePicture(temp_ + "B.BMP", Qt::white, "BMP", {120, 90});
    id_ = NewSavedExamination();
    const QString picture = dir_.path() + "/p.jpg";
    WritePicture(picture, Qt::blue, "JPG");
    ASSERT_TRUE(form_->ImportPictureFiles({picture}).isEmpty());
    resimNo_ = Column("select RESIM_NO from image1 where protokol=:name", id_).value(0).toInt();
    TADOQuery unmark;  // an imported picture carries CENE_NO 5
    unmark.SetConnection(Connection());
    unmark.SQL()->SetText(QStringLiteral("update image1 set CENE_NO=0 where RESIM_NO=%1").arg(resimNo_));
    unmark.ExecSQL();
    marks_ = std::make_unique<Tfn_form>();
    marks_->SetPicture(resimNo_, QString());
  }
  // The mark window goes before the base takes down what it was built on.
  void TearDown() override {
    marks_.reset();
    MainFormFixture::TearDown();
  }
  // The stored mark as text, in the order left, top, size, colour index, diagram name: a click at
  // (40, 30) with size 7 and colour 9 on B.BMP reads 40, 30, 7, 9, B.BMP.
  QStringList Row() {
    return {Column(QStringLiteral("select CENE_NO from image1 where RESIM_NO=%1").arg(resimNo_)).value(0),
            Column(QStringLiteral("select DIS_NO from image1 where RESIM_NO=%1").arg(resimNo_)).value(0),
            Column(QStringLiteral("select IS_KALITE_SINIFI from image1 where RESIM_NO=%1").arg(resimNo_)).value(0),
            Column(QStringLiteral("select IS_CINSI from image1 where RESIM_NO=%1").arg(resimNo_)).value(0),
            Column(QStringLiteral("select IS_ACIKLAMA from image1 where RESIM_NO=%1").arg(resimNo_)).value(0)};
  }
  // Read from the list widget and not from the folder, so the comparisons cover the order of the
  // rows as well.
  QStringList Listed() {
    QStringList names;
    for (int i = 0; i < marks_->FileListBox1->count(); ++i) names << marks_->FileListBox1->item(i)->text();
    return names;
  }

  // Ends with a separator, as file names are appended to it directly.
  QString temp_;
  QString id_;
  // Key of the imported picture's row; every query on the mark goes by it.
  int resimNo_ = 0;
  std::unique_ptr<Tfn_form> marks_;
};

}  // namespace

TEST_F(MarksFixture, SquareIsPlacedStoredAndShownAgain) {
  marks_->FormActivate();
  EXPECT_EQ(Listed(), (QStringList{"A.bmp", "B.BMP"}));
  EXPECT_EQ(marks_->CurrentDiagram(), QStringLiteral("A.bmp"));
  EXPECT_TRUE(marks_->Shape1->isHidden());

  marks_->FileListBox1->setCurrentRow(1);
  // The handler is called by hand after the row is set, standing in for the user's click on the
  // name.
  marks_->FileListBox1Click();
  marks_->SetForegroundIndex(9);
  marks_->image2MouseDown(10, 10);
  marks_->image2MouseDown(40, 30);  // only the second square stays
  const QImage shown = marks_->ShownDiagram();
  EXPECT_EQ(shown.size(), QSize(120, 90));
  // The first square would have covered 10 to 16 both ways, so white here shows that it was wiped.
  EXPECT_EQ(shown.pixelColor(12, 12), QColor(Qt::white));
  EXPECT_EQ(shown.pixelColor(40, 30), QColor(255, 0, 0));
  // With size 7 the square runs from 40 to 46 across and 30 to 36 down; this is its last pixel.
  EXPECT_EQ(shown.pixelColor(46, 36), QColor(255, 0, 0));
  EXPECT_EQ(shown.pixelColor(47, 37), QColor(Qt::white));  // right and bottom exclusive
  EXPECT_FALSE(marks_->Shape1->isHidden());

  marks_->btnKaydetClick();
  EXPECT_EQ(Row(), (QStringList{"40", "30", "7", "9", "B.BMP"}));

  // A new opening shows the stored diagram and square.
  marks_ = std::make_unique<Tfn_form>();
  // The new window has seen no click, so the diagram, colour and square checked below can come
  // only from the row.
  marks_->SetPicture(resimNo_, QString());
  marks_->FormActivate();
  EXPECT_EQ(marks_->CurrentDiagram(), QStringLiteral("B.BMP"));
  EXPECT_EQ(marks_->FileListBox1->currentItem()->text(), QStringLiteral("B.BMP"));
  EXPECT_EQ(marks_->ForegroundIndex(), 9);
  EXPECT_EQ(marks_->ShownDiagram().pixelColor(43, 33), QColor(255, 0, 0));
  EXPECT_FALSE(marks_->Shape1->isHidden());

  // Confirming without a click in this opening stores nothing.
  marks_->btnKaydetClick();
  EXPECT_EQ(messages_.Texts().last(), QStringLiteral("请先在位置图像上单击标注位置！"));
  EXPECT_EQ(Row(), (QStringList{"40", "30", "7", "9", "B.BMP"}));
}

// The colour grid as it is painted in the shipped skin: each of the sixteen
// cells in its own colour, and a click on a cell chooses the mark's colour.
TEST_F(MarksFixture, TheSkinnedColourGridShowsEveryColourAndAClickChoosesOne) {
  marks_->show();
  auto* skin = new TSkinData(form_.get());
  skin->Loaded();
  skin->SetSkinFile(QStringLiteral(ENDO_SOURCE_DIR "/resources/skins/bluegrey.skn"));
  skin->SetActive(true);
  Tfn_form* marks = marks_.get();
  // The skin takes hold some time after it is switched on; grabbing the window earlier could catch
  // the unskinned grid.
  ASSERT_TRUE(endo::test::WaitFor(
      [marks] {
        const TWinSkinForm* f = SkinManager ? SkinManager->FindFormSkin(marks) : nullptr;
        return f && f->SkinStateValue() == TWinSkinForm::ssSkinned;
      },
      30000));
  TColorGrid* grid = marks_->ColorGrid1;
  ASSERT_TRUE(grid->isVisible());
  const QImage painted = marks_->grab().toImage();
  QSet<QRgb> seen;
  for (int i = 0; i < TColorGrid::kCells; ++i) {
    // The picture is of the whole window, so the cell's centre is converted from grid to window
    // coordinates.
    const QPoint centre = grid->mapTo(marks, grid->CellRect(i).center());
    const QColor colour = painted.pixelColor(centre);
    EXPECT_EQ(colour, TColorGrid::CellColor(i)) << "cell " << i;
    seen.insert(colour.rgb());
  }
  // Sixteen different values: comparing with CellColor alone would also pass if two cells shared a
  // colour.
  EXPECT_EQ(seen.size(), 16);

  marks_->FormActivate();
  QTest::mouseClick(grid, Qt::LeftButton, Qt::NoModifier, grid->CellRect(12).center());
  EXPECT_EQ(marks_->ForegroundIndex(), 12);
  marks_->image2MouseDown(10, 10);
  EXPECT_EQ(marks_->ShownDiagram().pixelColor(12, 12), QColor(0, 0, 255));
  QTest::keyClick(grid, Qt::Key_Up);
  // The grid has four cells to a row, so one step up from 12 is 8.
  EXPECT_EQ(marks_->ForegroundIndex(), 8);
}

// A stored name with a folder part is dropped whole and the first diagram shown. It is not cut
// down to its last part: "sub/B.BMP" would then select B.BMP, which is in the list.
TEST_F(MarksFixture, StoredNamesThatAreNoPlainFileNamesAreIgnored) {
  TADOQuery query;
  query.SetConnection(Connection());
  for (const char* stored : {"../A.bmp", "/etc/passwd", "sub/B.BMP"}) {
    query.SQL()->SetText(QStringLiteral("update image1 set CENE_NO=5, DIS_NO=5, IS_KALITE_SINIFI=3, IS_CINSI=2, "
                                        "IS_ACIKLAMA='%1' where RESIM_NO=%2")
                             .arg(QString::fromLatin1(stored))
                             .arg(resimNo_));
    query.ExecSQL();
    marks_->FormActivate();
    EXPECT_EQ(marks_->CurrentDiagram(), QStringLiteral("A.bmp")) << stored;
  }
}

// The picture's row went while the window was open (deleted in another
// window or program): the mark is refused in words, not dropped unsaid.
TEST_F(MarksFixture, AMarkForAPictureDeletedMeanwhileIsRefusedInWords) {
  marks_->FormActivate();
  // The mark is placed while the row still exists, so the save gets past the check for a missing
  // click and meets the deleted row.
  marks_->image2MouseDown(20, 20);
  TADOQuery remove;
  remove.SetConnection(Connection());
  remove.SQL()->SetText(QStringLiteral("delete from image1 where RESIM_NO=%1").arg(resimNo_));
  remove.ExecSQL();
  const size_t before = messages_.Messages().size();
  marks_->btnKaydetClick();
  ASSERT_EQ(messages_.Messages().size(), before + 1);
  EXPECT_EQ(messages_.Texts().last(), QStringLiteral("所标注的图像已被删除，标示位置未保存！"));
  // The refused save must not bring the row back either.
  EXPECT_EQ(Column(QStringLiteral("select count(*) from image1 where RESIM_NO=%1").arg(resimNo_)).value(0),
            QStringLiteral("0"));
}

// On the 100 by 80 diagram a size of 5000 comes down to 100, both in the spin box and in the
// stored row.
TEST_F(MarksFixture, MarkSizeStaysWithinTheDiagram) {
  marks_->FormActivate();
  marks_->SpinEdit1->setValue(5000);
  marks_->image2MouseDown(0, 0);
  EXPECT_EQ(marks_->SpinEdit1->value(), 100);
  marks_->btnKaydetClick();
  EXPECT_EQ(Row().value(2), QStringLiteral("100"));
  EXPECT_EQ(marks_->SpinEdit1->minimum(), 1);
}

// The cases run in turn on one folder: the first adds a diagram, and the two refused ones must
// leave the list as it then stands.
TEST_F(MarksFixture, DiagramsAreAddedDecodedAndDeletedToTheTrash) {
  marks_->FormActivate();
  const QString jpeg = dir_.path() + "/Liver.Map.JPG";
  // The extra dot checks that only the last suffix gives way to BMP.
  WritePicture(jpeg, Qt::green, "JPG", {30, 20});
  const QString png = dir_.path() + "/b.png";  // same name as a diagram, other case
  WritePicture(png, Qt::green, "PNG", {30, 20});
  const QString junk = dir_.path() + "/junk.jpg";
  {
    // The inner block closes the file, so its bytes are on disk before the window reads it.
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture at all");
  }
  const struct {
    QString file;
    QString message;  // empty: added
    QStringList listed;
  } cases[] = {
      {jpeg, QString(), {"A.bmp", "B.BMP", "Liver.Map.BMP"}},
      {junk, QStringLiteral("此文件不是可读取的图像：junk.jpg"), {"A.bmp", "B.BMP", "Liver.Map.BMP"}},
      {png, QStringLiteral("同名位置图像已存在：B.BMP"), {"A.bmp", "B.BMP", "Liver.Map.BMP"}},
  };
  for (const auto& c : cases) {
    const size_t before = messages_.Messages().size();
    // Takes the place of the file dialog. It holds the case by reference, so it is set anew in
    // each pass.
    marks_->ChooseDiagramFile = [&c] { return c.file; };
    marks_->Label3Click();
    if (c.message.isEmpty()) {
      EXPECT_EQ(messages_.Messages().size(), before) << c.file.toStdString();
    } else {
      ASSERT_EQ(messages_.Messages().size(), before + 1) << c.file.toStdString();
      EXPECT_EQ(messages_.Messages().back().text, c.message);
    }
    EXPECT_EQ(Listed(), c.listed) << c.file.toStdString();
  }
  // The added diagram is a real bitmap of the picture; the existing one is untouched.
  const QByteArray added = ReadAll(temp_ + "Liver.Map.BMP");
  // A bitmap file begins with "BM"; a JPEG that had merely been renamed would not.
  EXPECT_TRUE(added.startsWith("BM"));
  EXPECT_EQ(QImage(temp_ + "Liver.Map.BMP").size(), QSize(30, 20));
  EXPECT_EQ(QImage(temp_ + "B.BMP").size(), QSize(120, 90));
  // The two refusals after it have not moved the selection away from the added diagram.
  EXPECT_EQ(marks_->CurrentDiagram(), QStringLiteral("Liver.Map.BMP"));

  marks_->FileListBox1->setCurrentRow(0);
  marks_->N1Click();
  EXPECT_EQ(Listed(), (QStringList{"B.BMP", "Liver.Map.BMP"}));
  EXPECT_FALSE(QFile::exists(temp_ + "A.bmp"));
  EXPECT_TRUE(QFile::exists(dir_.path() + "/xdg/Trash/files/A.bmp"));
}

TEST_F(MarksFixture, MainWindowOpensTheWindowOnTheSelectedPicture) {
  RegisterAppForms();
  form_->SpeedButton12Click();
  form_->Strip()->Toggle(1);
  endo::ScopedModalHandler modal;
  Tfn_form* opened = nullptr;
  // Runs in place of the modal loop: it does the user's work on the window and returns 1 as the
  // dialog's result. Any other dialog leaves opened null, which fails the check below.
  modal.OnShow = [&](QDialog* dialog) {
    opened = qobject_cast<Tfn_form*>(dialog);
    if (opened) {
      opened->FormActivate();
      opened->image2MouseDown(20, 20);
      opened->btnKaydetClick();
    }
    return 1;
  };
  form_->RunCommand(QStringLiteral("N11"));
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(Row().value(0), QStringLiteral("20"));
  // The command also clears the strip's selection made above.
  EXPECT_EQ(form_->Strip()->SelectedCount(), 0);
  // The window outlives the command, so the test finds it by name and deletes it; deleting null
  // would do nothing.
  delete endo::Application()->FindComponent(QStringLiteral("fn_form"));
}
