// The magnifier and the side-by-side display.
#include <gmock/gmock.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>

#include "app/data/own_files.h"
#include "app/records/big_form.h"
#include "app/records/show_form.h"
#include "app/shell/thumbnail_strip.h"
#include "platform/core/modal.h"
#include "tests/app/support/main_form_fixture_test.h"

using ::testing::HasSubstr;

namespace {

// In each row the expected c is a times the magnification, with magnification 0 taken as 1. For
// 30/4 the quotient 7.5 rounds to 8, so c is 32 and the radius stays 30. For 10/50 the quotient
// would round to nothing, so a is held at 2, c becomes 100 and the radius follows it up to 100.
TEST(Magnifier, LensSizes) {
  struct Case {
    int radius, magnification;
    int a, c, adjustedRadius;
  };
  const Case cases[] = {
      {100, 2, 50, 100, 100},                       // a 200-pixel lens showing a 100-pixel square
      {10, 50, 2, 100, 100},                        // too small a square: the radius is raised
      {100, 0, 100, 100, 100},                      // magnification 0 counts as 1
      {300, 1, 300, 300, 300}, {30, 4, 8, 32, 30},  // 7.5 rounds to 8
  };
  for (const Case& c : cases) {
    // A failure then names its row, for example "30/4".
    SCOPED_TRACE(testing::Message() << c.radius << "/" << c.magnification);
    const TLensSize lens = LensSize(c.radius, c.magnification);
    EXPECT_EQ(lens.a, c.a);
    EXPECT_EQ(lens.c, c.c);
    EXPECT_EQ(lens.radius, c.adjustedRadius);
  }
}

// Two kinds of refusal are told apart: a missing file yields a drawn placeholder and no exception,
// while a file that exists but cannot be shown throws with a reason fit for the user.
TEST(Magnifier, LoadGraphicsFileRefusesWhatItCannotShow) {
  QTemporaryDir dir;
  const QImage cross = LoadGraphicsFile(dir.path() + QStringLiteral("/missing.bmp"));
  ASSERT_EQ(cross.size(), QSize(32, 32));
  // (2, 2) and (16, 16) lie on the diagonal of the 32-pixel image and must be red. (16, 3) lies on
  // neither diagonal, so a plain red square would fail.
  EXPECT_EQ(cross.pixelColor(2, 2), QColor(255, 0, 0));
  EXPECT_EQ(cross.pixelColor(16, 16), QColor(255, 0, 0));
  EXPECT_NE(cross.pixelColor(16, 3), QColor(255, 0, 0));

  QImage picture(20, 10, QImage::Format_RGB32);
  picture.fill(Qt::green);
  ASSERT_TRUE(picture.save(dir.path() + QStringLiteral("/p.jpg"), "JPEG"));
  // Only the size is compared, because JPEG is lossy and need not give back the exact green.
  EXPECT_EQ(LoadGraphicsFile(dir.path() + QStringLiteral("/p.jpg")).size(), QSize(20, 10));
  struct Case {
    const char* name;
    // Built from a C string, so the bytes end at the first zero: cut.bmp gets three bytes, "BM"
    // and 0x10.
    QByteArray data;
    const char* reason;
  };
  // The first three files hold the same single byte, so their different reasons can come only from
  // the extension. The last one has a supported extension and broken contents, and its reason must
  // include the file name.
  const Case cases[] = {
      {"a.emf", "x", "暂不能显示图元文件"},
      {"a.wmf", "x", "暂不能显示图元文件"},
      {"a.png", "x", "不支持的图像文件"},
      {"cut.bmp", "BM\x10\x00", "cut.bmp（图像数据损坏或不完整）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile f(dir.path() + QLatin1Char('/') + QLatin1String(c.name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(c.data);
    // Closing flushes the bytes to disk before the loader opens the file by name.
    f.close();
    try {
      LoadGraphicsFile(f.fileName());
      ADD_FAILURE();
    } catch (const std::exception& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.reason));
    }
  }
}

// Gives each test a form activated on a 400 by 300 picture with a sharp colour edge at x = 200.
// The edge lets a single output pixel tell which source column it was read from.
class MagnifierLens : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes the framework skip the test body, so no test runs without its
    // folder.
    ASSERT_TRUE(dir_.isValid());
    endo::SetProgramFolder(dir_.path());
    // Left half red, right half blue, pixel (0, 0) green.
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(Qt::red);
    for (int y = 0; y < 300; ++y)
      for (int x = 200; x < 400; ++x) picture.setPixelColor(x, y, Qt::blue);
    picture.setPixelColor(0, 0, Qt::green);
    // BMP keeps the colours exactly, which the pixel comparisons in the tests depend on.
    ASSERT_TRUE(picture.save(dir_.path() + QStringLiteral("/temp.bmp"), "BMP"));
    form_.SetPictureFile(dir_.path() + QStringLiteral("/temp.bmp"));
    // Called by hand because these tests don't show the form; the file has to be set first, since
    // activation is what works with it.
    form_.FormActivate();
  }
  // The setting is made through a free function and would outlive the fixture, while dir_ deletes
  // its folder on destruction. Without the reset a later test could work on a folder that is gone.
  void TearDown() override { endo::SetProgramFolder(QString()); }
  QTemporaryDir dir_;
  // Declared after dir_ and so destroyed before it: the folder still exists while the form is torn
  // down.
  Tbig_form form_;
};

// The pointer stands 10 pixels left of the colour edge, so both colours fall inside the lens and
// the edge shows where the magnification puts it.
TEST_F(MagnifierLens, SquareLensMagnifiesAroundThePointer) {
  form_.SpinEditMagnification->setValue(2);
  form_.SpinEditMagnifierRadius->setValue(100);
  const QImage out = form_.DrawLens(190, 150);
  // Output x maps to 190 + (x - 190) / 2.
  EXPECT_EQ(out.pixelColor(190 + 18, 150), QColor(Qt::red));   // 199
  EXPECT_EQ(out.pixelColor(190 + 22, 150), QColor(Qt::blue));  // 201
  EXPECT_EQ(out.pixelColor(190 + 98, 150), QColor(Qt::blue));
  EXPECT_EQ(out.pixelColor(190 - 101, 150), QColor(Qt::red));  // the border, red by default
  // At x = 290 the picture is blue, and so is the magnified content, which comes from about x =
  // 240. Red can only be the border here.
  EXPECT_EQ(out.pixelColor(190 + 100, 100), QColor(Qt::red));
  EXPECT_EQ(out.pixelColor(190 + 102, 150), QColor(Qt::blue));  // outside the lens: the picture
  // At the corner the lens reads only the picture's own pixels.
  const QImage corner = form_.DrawLens(1, 1);
  EXPECT_EQ(corner.pixelColor(0, 0), QColor(Qt::green));
  EXPECT_EQ(corner.size(), QSize(400, 300));
}

TEST_F(MagnifierLens, RoundLensKeepsThePictureOutsideItsDisc) {
  form_.ShapeRound->setChecked(true);
  // The border is red by default, like the left half of the picture, so it is switched off to keep
  // the colours below unambiguous.
  form_.CheckBoxMagnifierBorder->setChecked(false);
  form_.SpinEditMagnification->setValue(4);
  form_.SpinEditMagnifierRadius->setValue(80);
  const QImage out = form_.DrawLens(190, 150);                      // a = 20, c = 80
  EXPECT_EQ(out.pixelColor(190 + 60, 150), QColor(Qt::blue));       // inside the disc: 205
  // 70 is less than 80, so the point lies inside the square around the lens, but its distance from
  // the centre is about 99, beyond the disc of radius 80.
  EXPECT_EQ(out.pixelColor(190 + 70, 150 + 70), QColor(Qt::blue));  // outside the disc: the picture
  EXPECT_EQ(out.pixelColor(190 - 70, 150 - 70), QColor(Qt::red));
}

TEST_F(MagnifierLens, KeysAndMouse) {
  struct Case {
    Qt::Key key;
    int magnification, radius;
  };
  // The rows build on each other, since the form keeps its values between keys: Left takes the
  // radius to 90, Right brings it back to 100, Up raises the magnification to 3 and Down returns
  // it to 2. Reordering the rows changes the expected numbers.
  const Case cases[] = {{Qt::Key_Left, 2, 90}, {Qt::Key_Right, 2, 100}, {Qt::Key_Up, 3, 100}, {Qt::Key_Down, 2, 100}};
  for (const Case& c : cases) {
    QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
    QApplication::sendEvent(&form_, &press);
    EXPECT_EQ(form_.SpinEditMagnification->value(), c.magnification);
    EXPECT_EQ(form_.SpinEditMagnifierRadius->value(), c.radius);
  }
  form_.ImageOnFormMouseDown(500, 300);
  EXPECT_TRUE(form_.LensActive());
  // While the button is held the form shows a picture other than its work bitmap. Releasing must
  // bring back the work bitmap itself, with no trace of the lens.
  EXPECT_NE(form_.Shown(), form_.WorkBitmap());
  form_.ImageOnFormMouseUp();
  EXPECT_FALSE(form_.LensActive());
  EXPECT_EQ(form_.Shown(), form_.WorkBitmap());
  // Replaces the colour choice with a fixed answer, so no dialog waits for a user.
  form_.ChooseColor = [](const QColor&) { return QColor(Qt::yellow); };
  form_.ShapeBorderColorMouseDown();
  EXPECT_EQ(form_.BorderColor(), QColor(Qt::yellow));
  form_.TrackBar1->setValue(10);
  EXPECT_EQ(form_.ImageOnForm->size(), QSize(410, 260));
  EXPECT_TRUE(form_.CheckBoxStretch->isChecked());
}

// Starts from a saved examination with five imported pictures, 80 to 84 pixels wide and all 60
// high, so a picture's width tells which one it is. Five is one more than the side-by-side window
// accepts.
class PictureCommands : public MainFormFixture {
 protected:
  void SetUp() override {
    MainFormFixture::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function, so it has to be asked for
    // here before its results are used.
    if (HasFatalFailure()) return;
    NewSavedExamination();
    QStringList files;
    for (int i = 0; i < 5; ++i) {
      files << dir_.path() + QStringLiteral("/p%1.jpg").arg(i);
      WritePicture(files.back(), QColor::fromHsv(i * 60, 255, 255), "JPG", QSize(80 + i, 60));
    }
    ASSERT_TRUE(form_->ImportPictureFiles(files).isEmpty());
  }
  // Selects slots 1 to count. Slots are numbered from 1, and the old selection is cleared first
  // because Toggle would switch an already selected slot off.
  void Select(int count) {
    form_->Strip()->ClearSelection();
    for (int n = 1; n <= count; ++n) form_->Strip()->Toggle(n);
  }
};

// The magnifier shows the one selected picture. It passes through a file
// of this program and this opening: another program's picture, in the file
// it passes through on the same folder, is neither shown nor written over,
// and nothing is left behind once the window closes.
TEST_F(PictureCommands, MagnifierShowsExactlyOneSelectedPictureThroughAFileOfItsOwn) {
  QSize shown;
  endo::ScopedModalHandler modal(QDialog::Accepted);
  // Runs in place of the user while the window is open. It activates the window by hand and keeps
  // the picture's size, as the window may be gone once the command returns.
  modal.OnShow = [&](QDialog* dialog) {
    if (auto* big = qobject_cast<Tbig_form*>(dialog)) {
      big->FormActivate();
      shown = big->WorkBitmap().size();
    }
    return int(QDialog::Accepted);
  };
  for (int count : {0, 2}) {
    Select(count);
    form_->RunCommand(QStringLiteral("SpeedButton13"));
    EXPECT_EQ(messages_.Texts().last(), QStringLiteral("没有选择图像！"));
  }
  // Neither refused selection, none or two, may have opened a window.
  EXPECT_TRUE(modal.Shown().empty());
  QImage other(10, 10, QImage::Format_RGB32);
  other.fill(Qt::red);
  ASSERT_TRUE(other.save(folder_ + QStringLiteral("temp.bmp"), "BMP"));
  // The bytes are kept, not just the existence, so that a rewritten file of the same name is
  // noticed after each opening.
  const QByteArray othersFile = ReadAll(folder_ + QStringLiteral("temp.bmp"));
  for (int slot : {1, 2}) {
    SCOPED_TRACE(slot);
    form_->Strip()->ClearSelection();
    form_->Strip()->Toggle(slot);
    form_->RunCommand(QStringLiteral("SpeedButton13"));
    // The handler's list grows over both rounds: one window after slot 1, two after slot 2.
    ASSERT_EQ(modal.Shown().size(), size_t(slot));
    EXPECT_NE(qobject_cast<Tbig_form*>(modal.Shown().back()), nullptr);
    // Slot 1 holds the 80-pixel picture and slot 2 the 81-pixel one. A second opening that reused
    // the first picture would show 80 again.
    EXPECT_EQ(shown, QSize(79 + slot, 60));
    EXPECT_EQ(form_->Strip()->SelectedCount(), 0);
    EXPECT_EQ(ReadAll(folder_ + QStringLiteral("temp.bmp")), othersFile);
    EXPECT_EQ(QDir(endo::app::OwnFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
  }
}

TEST_F(PictureCommands, SideBySideShowsOneToFourPictures) {
  endo::ScopedModalHandler modal(QDialog::Accepted);
  struct Case {
    int count;
    bool visible[4];
    QRect image1;
    int image2Top;
  };
  const Case cases[] = {
      {1, {true, false, false, false}, QRect(16, 33, 985, 688), 33},
      {2, {true, true, false, false}, QRect(16, 185, 483, 336), 185},
      {3, {true, true, true, false}, QRect(16, 33, 483, 336), 33},
      {4, {true, true, true, true}, QRect(16, 33, 483, 336), 33},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    Select(c.count);
    // Reset in each round, so a window that fails to open is caught by the ASSERT instead of the
    // previous round's pointer being used.
    Tshow_form* shown = nullptr;
    modal.OnShow = [&shown](QDialog* d) {
      // The pointer is used after the command has returned, so the test relies on the main window
      // keeping this dialog alive.
      shown = qobject_cast<Tshow_form*>(d);
      return int(QDialog::Accepted);
    };
    form_->RunCommand(QStringLiteral("SpeedButton16"));
    ASSERT_NE(shown, nullptr);
    TPictureBox* boxes[] = {shown->Image1, shown->Image2, shown->Image3, shown->Image4};
    for (int i = 0; i < 4; ++i) {
      // isVisibleTo asks whether the box would be seen if the dialog were, so the answer doesn't
      // depend on the dialog being on screen.
      EXPECT_EQ(boxes[i]->isVisibleTo(shown), c.visible[i]) << i;
      if (c.visible[i]) {
        // Box i must hold the i-th selected picture: widths 80, 81, 82 and 83 in order.
        EXPECT_EQ(boxes[i]->Picture().width(), 80 + i);
      }
    }
    EXPECT_EQ(shown->Image1->geometry(), c.image1);
    EXPECT_EQ(shown->Image2->y(), c.image2Top);
    EXPECT_EQ(form_->Strip()->SelectedCount(), 0);
    // Closing has to restore the quarter-size layout, otherwise the enlarged box of a single
    // picture would carry over to the next opening.
    shown->done(QDialog::Accepted);
    EXPECT_EQ(shown->Image1->geometry(), QRect(16, 33, 483, 336));
  }
  for (int count : {0, 5}) {
    Select(count);
    form_->RunCommand(QStringLiteral("SpeedButton16"));
    EXPECT_EQ(messages_.Texts().last(), QStringLiteral("没有选择合适图像！"));
  }
}

}  // namespace
