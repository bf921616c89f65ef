// The main window's picture commands: import, strip refresh, delete and the
// external editor round trip.
#include <gmock/gmock.h>

#include <QApplication>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QScrollArea>
#include <QTest>
#include <map>

#include "app/data/picture_import.h"
#include "app/data/picture_store.h"
#include "app/shell/thumbnail_strip.h"
#include "platform/core/modal.h"
#include "tests/app/support/main_form_fixture_test.h"
#include "tests/support/test_support.h"

namespace {

class MainFormPictures : public MainFormFixture {
 protected:
  void SetUp() override {
    MainFormFixture::SetUp();
    if (HasFatalFailure()) return;
    id_ = NewSavedExamination();
    source_ = dir_.path() + QStringLiteral("/source/");
    QDir().mkpath(source_);
  }
  QString PicturePath(const QString& picData) const {
    return folder_ + QStringLiteral("Picture/") + id_ + QLatin1Char('/') + picData;
  }
  // Imports n solid pictures of distinct colours; returns their RESIM_NOs.
  QStringList ImportColours(int n) {
    QStringList files;
    for (int i = 0; i < n; ++i) {
      const QString file = source_ + QStringLiteral("c%1.jpg").arg(i);
      WritePicture(file, QColor::fromHsv(i * 60, 255, 255), "JPG");
      files << file;
    }
    EXPECT_TRUE(form_->ImportPictureFiles(files).isEmpty());
    return Column(QStringLiteral("select RESIM_NO from image1 where PROTOKOL=:name order by RESIM_NO"), id_);
  }
  QColor CentreOf(const QString& path) {
    const QImage image(path);
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
  }

  QString id_;
  QString source_;
};

bool Near(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24 && std::abs(a.blue() - b.blue()) < 24;
}

}  // namespace

TEST_F(MainFormPictures, ImportStoresReadablePicturesByContent) {
  const QString jpeg = source_ + QStringLiteral("a.jpg");
  const QString pngAsJpg = source_ + QStringLiteral("b.JPG");
  const QString bitmap = source_ + QStringLiteral("c.BMP");
  const QString broken = source_ + QStringLiteral("d.jpg");
  WritePicture(jpeg, Qt::red, "JPG");
  WritePicture(pngAsJpg, Qt::green, "PNG");
  WritePicture(bitmap, Qt::blue, "BMP");
  QFile text(broken);
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("not a picture");
  text.close();

  const QStringList refused = form_->ImportPictureFiles({jpeg, pngAsJpg, broken, bitmap});
  EXPECT_EQ(refused, QStringList{QStringLiteral("d.jpg")});
  EXPECT_TRUE(messages_.Texts().last().contains(QStringLiteral("d.jpg")));

  TADOQuery rows;
  rows.SetConnection(Connection());
  rows.SQL()->SetText(QStringLiteral("select * from image1 where PROTOKOL=:name order by RESIM_NO"));
  rows.Parameters()->ParamByName(QStringLiteral("name"))->SetValue(id_);
  rows.Open();
  ASSERT_EQ(rows.RecordCount(), 3);
  const QColor expected[] = {Qt::red, Qt::green, Qt::blue};
  int previous = 0;
  int i = 0;
  for (rows.First(); !rows.Eof(); rows.Next(), ++i) {
    const int resimNo = rows.FieldByName(QStringLiteral("RESIM_NO"))->AsInteger();
    if (previous) {
      EXPECT_EQ(resimNo, previous + 1);
    }
    previous = resimNo;
    EXPECT_EQ(rows.FieldByName(QStringLiteral("CENE_NO"))->AsInteger(), 5);
    EXPECT_EQ(rows.FieldByName(QStringLiteral("DIS_NO"))->AsInteger(), 0);
    EXPECT_EQ(rows.FieldByName(QStringLiteral("TARIH"))->AsDateTime(), QDateTime(QDate::currentDate(), QTime(0, 0)));
    const QString picData = rows.FieldByName(QStringLiteral("PicData"))->AsString();
    EXPECT_EQ(picData, id_ + QStringLiteral("-%1.jpg").arg(resimNo));
    const QByteArray stored = ReadAll(PicturePath(picData));
    EXPECT_TRUE(endo::app::LooksLikeJpeg(stored)) << picData.toStdString();
    EXPECT_TRUE(Near(CentreOf(PicturePath(picData)), expected[i])) << picData.toStdString();
  }
  // A JPEG is stored as it came.
  EXPECT_EQ(ReadAll(PicturePath(id_ + QStringLiteral("-%1.jpg").arg(previous - 2))), ReadAll(jpeg));
  // Nothing but the three pictures in the folder (no temporary leftovers).
  EXPECT_EQ(QDir(PicturePath(QString())).entryList(QDir::Files).size(), 3);
  EXPECT_EQ(form_->Strip()->SlotCount(), 3);
  EXPECT_EQ(form_->Label14->text(), QStringLiteral("图像(3)张,选择 0 张"));
}

TEST_F(MainFormPictures, ImportNeedsAnExamination) {
  form_->Edit6->clear();
  form_->SpeedButton(5)->click();
  EXPECT_EQ(messages_.Texts().last(), QStringLiteral("无患者信息，请先录入患者信息！"));
  EXPECT_EQ(messages_.Messages().back().type, mtCustom);  // a plain message
  EXPECT_EQ(Count(QStringLiteral("select count(*) from image1")), 0);
}

TEST_F(MainFormPictures, StripShowsAPlaceholderForAnUnreadableFileAndGoesOn) {
  const QStringList numbers = ImportColours(3);
  QFile::remove(PicturePath(id_ + QStringLiteral("-") + numbers[1] + QStringLiteral(".jpg")));
  form_->SpeedButton12Click();
  ASSERT_EQ(form_->Strip()->SlotCount(), 3);
  EXPECT_TRUE(form_->Strip()->PictureLoaded(1));
  EXPECT_FALSE(form_->Strip()->PictureLoaded(2));
  EXPECT_TRUE(form_->Strip()->PictureLoaded(3));
  // Slots stand at the positions of table Pic.
  EXPECT_EQ(form_->Strip()->FrameControl(2)->pos(), QPoint(212, 0));
}

TEST_F(MainFormPictures, DeleteRemovesExactlyTheSelectedPictures) {
  const QStringList numbers = ImportColours(5);
  ASSERT_EQ(numbers.size(), 5);

  form_->SpeedButton7Click();
  EXPECT_EQ(messages_.Texts().last(), QStringLiteral("没有选择可删除图像！"));

  form_->Strip()->Toggle(2);
  form_->Strip()->Toggle(4);
  messages_.SetAnswer(mrNo);
  form_->SpeedButton7Click();
  EXPECT_EQ(Count(QStringLiteral("select count(*) from image1")), 5);

  messages_.SetAnswer(mrYes);
  form_->SpeedButton7Click();
  EXPECT_EQ(Column(QStringLiteral("select RESIM_NO from image1 where PROTOKOL=:name order by RESIM_NO"), id_),
            (QStringList{numbers[0], numbers[2], numbers[4]}));
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(QFileInfo::exists(PicturePath(id_ + QStringLiteral("-") + numbers[i] + QStringLiteral(".jpg"))),
              i != 1 && i != 3)
        << i;
  EXPECT_EQ(form_->Strip()->SlotCount(), 3);
  EXPECT_EQ(form_->Strip()->SelectedCount(), 0);
}

TEST_F(MainFormPictures, EditorResultReplacesThePictureThatWasSent) {
  const QStringList numbers = ImportColours(3);
  QString startedProgram;
  QStringList startedArgs;
  form_->StartDetached = [&](const QString& program, const QStringList& args) {
    startedProgram = program;
    startedArgs = args;
    return true;
  };
  bool editorDone = false;
  form_->EditorFinished = [&] { return editorDone; };
  qputenv("ENDO_IMAGE_EDITOR", "/usr/bin/true");

  form_->SpeedButton14Click();  // nothing selected
  EXPECT_EQ(messages_.Texts().last(), QStringLiteral("没有选择图像！"));

  form_->Strip()->Toggle(3);
  form_->SpeedButton14Click();
  const QString exchange = form_->EditorExchangeFile();
  EXPECT_EQ(startedProgram, QStringLiteral("/usr/bin/true"));
  EXPECT_EQ(startedArgs, QStringList{exchange});
  EXPECT_EQ(QImageReader(exchange).format(), QByteArray("bmp"));
  EXPECT_EQ(form_->Strip()->SelectedCount(), 0);
  EXPECT_EQ(form_->EditorPictureNo(), numbers[2].toInt());
  EXPECT_TRUE(form_->Timer2->isActive());

  // Meanwhile the first picture goes, so the sent one is now second.
  form_->Strip()->Toggle(1);
  messages_.SetAnswer(mrYes);
  form_->SpeedButton7Click();
  WritePicture(exchange, Qt::white, "BMP");

  form_->Timer2Timer();  // editor still open: nothing read back
  EXPECT_TRUE(form_->Timer2->isActive());
  const QString sent = PicturePath(id_ + QStringLiteral("-") + numbers[2] + QStringLiteral(".jpg"));
  const QString other = PicturePath(id_ + QStringLiteral("-") + numbers[1] + QStringLiteral(".jpg"));
  const QByteArray otherBefore = ReadAll(other);
  EXPECT_FALSE(Near(CentreOf(sent), Qt::white));

  editorDone = true;
  form_->Timer2Timer();
  EXPECT_FALSE(form_->Timer2->isActive());
  EXPECT_TRUE(Near(CentreOf(sent), Qt::white));
  EXPECT_EQ(ReadAll(other), otherBefore);
  EXPECT_FALSE(QFileInfo::exists(exchange)) << "the exchange file of one edit goes once it is read back";
  qunsetenv("ENDO_IMAGE_EDITOR");
}

// Two programs on one program folder each send their own patient's picture
// to the external editor (周一's and 吴二's, either first), and the editors
// close in either order without a change. Each editor is handed a file of
// its own, and each patient's stored picture stays his own.
TEST_F(MainFormFixture, TwoProgramsEditorsEachReturnTheirOwnPatientsPicture) {
  auto second = std::make_unique<TForm1>();  // the other program's main window
  Form1 = form_.get();
  const auto examine = [&](TForm1& window, const QString& patient, const QColor& colour) {
    window.SpeedButton10Click();
    window.Edit4->setText(patient);
    const QString file = dir_.path() + QLatin1Char('/') + patient + QStringLiteral(".jpg");
    WritePicture(file, colour, "JPG");
    EXPECT_TRUE(window.ImportPictureFiles({file}).isEmpty());
    window.SpeedButton9Click();
    return window.Strip()->Picture(1).FilePath;
  };
  const QString zhou = examine(*form_, QStringLiteral("周一"), Qt::red);
  const QString wu = examine(*second, QStringLiteral("吴二"), Qt::green);
  ASSERT_NE(zhou, wu);
  const auto centre = [](const QString& path) {
    const QImage image(path);
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
  };
  qputenv("ENDO_IMAGE_EDITOR", "editor");
  const struct {
    const char* name;
    bool firstSendsFirst, firstReturnsFirst;
  } cases[] = {{"周一 sends first, returns first", true, true},
               {"周一 sends first, returns last", true, false},
               {"吴二 sends first, returns first", false, false},
               {"吴二 sends first, returns last", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<TForm1*, QStringList> handed;
    for (TForm1* window : {form_.get(), second.get()}) {
      window->StartDetached = [&handed, window](const QString&, const QStringList& arguments) {
        handed[window] = arguments;
        return true;
      };
      window->EditorFinished = [] { return true; };
    }
    const std::vector<TForm1*> firstThenSecond{form_.get(), second.get()};
    const std::vector<TForm1*> secondThenFirst{second.get(), form_.get()};
    for (TForm1* window : c.firstSendsFirst ? firstThenSecond : secondThenFirst) {
      window->Strip()->Toggle(1);
      window->SpeedButton14Click();
      ASSERT_TRUE(window->Timer2->isActive()) << messages_.Texts().join('\n').toStdString();
    }
    EXPECT_NE(handed[form_.get()], handed[second.get()]);
    for (TForm1* window : c.firstReturnsFirst ? firstThenSecond : secondThenFirst) window->Timer2Timer();
    EXPECT_TRUE(messages_.Texts().isEmpty()) << messages_.Texts().join('\n').toStdString();
    EXPECT_TRUE(Near(centre(zhou), Qt::red)) << centre(zhou).name().toStdString();
    EXPECT_TRUE(Near(centre(wu), Qt::green)) << centre(wu).name().toStdString();
  }
  qunsetenv("ENDO_IMAGE_EDITOR");
}

// The program's own way of starting the editor: the picture is read back only
// once the editor has ended, not while it is still open with the user's
// later changes to come.
TEST_F(MainFormPictures, EditorStillRunningKeepsThePictureUntilItEnds) {
  // The editor is a shell started beside a loaded machine's other work: its
  // start, its save and its end after the sign may each take a while.
  constexpr int kEditorBoundMs = 120000;
  const QStringList numbers = ImportColours(2);
  const QString white = folder_ + QStringLiteral("white.bmp");
  WritePicture(white, Qt::white, "BMP");
  const QString done = folder_ + QStringLiteral("editor-done");
  const QString editor = folder_ + QStringLiteral("editor.sh");
  {
    QFile script(editor);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // Saves at once, then stays open until told to end.
    script.write(QStringLiteral("#!/bin/sh\ncp '%1' \"$1\"\nwhile [ ! -e '%2' ]; do sleep 0.05; done\n")
                     .arg(white, done)
                     .toUtf8());
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
  }
  qputenv("ENDO_IMAGE_EDITOR", editor.toUtf8());
  // The program is the active application, as when the user is back in it.
  form_->show();
  form_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
  ASSERT_EQ(QGuiApplication::applicationState(), Qt::ApplicationActive);
  form_->Strip()->Toggle(2);
  form_->SpeedButton14Click();
  const QString exchange = form_->EditorExchangeFile();
  ASSERT_TRUE(endo::test::WaitFor([&] { return Near(CentreOf(exchange), Qt::white); }, kEditorBoundMs))
      << "the editor did not save";
  const QString sent = PicturePath(id_ + QStringLiteral("-") + numbers[1] + QStringLiteral(".jpg"));
  // The user is back in the program, the file has changed: the editor is
  // still open, so nothing is read back yet.
  for (int i = 0; i < 5; ++i) form_->Timer2Timer();
  EXPECT_TRUE(form_->Timer2->isActive());
  EXPECT_FALSE(Near(CentreOf(sent), Qt::white));

  QFile(done).open(QIODevice::WriteOnly);
  EXPECT_TRUE(endo::test::WaitFor(
      [&] {
        form_->Timer2Timer();
        return !form_->Timer2->isActive();
      },
      kEditorBoundMs));
  EXPECT_TRUE(Near(CentreOf(sent), Qt::white));
  qunsetenv("ENDO_IMAGE_EDITOR");
}

TEST_F(MainFormPictures, EditorProgramIsConfigurable) {
  qunsetenv("ENDO_IMAGE_EDITOR");
  QFile bundled(folder_ + QStringLiteral("edit.exe"));
  ASSERT_TRUE(bundled.open(QIODevice::WriteOnly));
  bundled.close();
  EXPECT_EQ(form_->EditorProgram(), folder_ + QStringLiteral("edit.exe"));
  TIniFile(folder_ + QStringLiteral("Sys.ini"))
      .WriteString(QStringLiteral("Editor"), QStringLiteral("Program"), QStringLiteral("gimp"));
  EXPECT_EQ(form_->EditorProgram(), QStringLiteral("gimp"));
  qputenv("ENDO_IMAGE_EDITOR", "krita");
  EXPECT_EQ(form_->EditorProgram(), QStringLiteral("krita"));
  qunsetenv("ENDO_IMAGE_EDITOR");
}

TEST(PictureImport, WriteFileAtomicallyReplacesWholeFilesWithoutLeftovers) {
  QTemporaryDir dir;
  const QString path = dir.path() + QStringLiteral("/x.jpg");
  endo::app::WriteFileAtomically(path, QByteArray("first"));
  const QString missing = dir.path() + QStringLiteral("/missing/x.jpg");
  try {
    endo::app::WriteFileAtomically(missing, "y");
    ADD_FAILURE() << "no error for a missing folder";
  } catch (const EStreamError& e) {
    EXPECT_THAT(e.what(), ::testing::HasSubstr(missing.toStdString()));
  }
  endo::app::WriteFileAtomically(path, QByteArray("second"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("second"));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("x.jpg")});
}

// A picture that cannot be encoded is told in the user's words, by the
// writer's code, as a capture tells it.
TEST(PictureImport, APictureThatCannotBeEncodedIsToldWhy) {
  const struct {
    const char* name;
    QImage image;
    const char* format;
    const char* message;
  } cases[] = {
      {"wider than JPEG allows", QImage(70000, 2, QImage::Format_RGB32), "JPG",
       "保存图像失败：无法编码图像（图像尺寸 70000×2 超过 JPEG 格式的上限 65500 像素）"},
      {"an empty picture", QImage(), "JPG", "保存图像失败：无法编码图像（图像是空的）"},
      {"a format without a writer", QImage(8, 8, QImage::Format_RGB32), "XYZ",
       "保存图像失败：无法编码图像（不支持的图像格式）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      endo::app::EncodeImage(c.image, c.format, endo::app::kStoreQuality);
      ADD_FAILURE() << "encoded";
    } catch (const std::exception& e) {
      EXPECT_EQ(endo::app::StoreFailureMessage(QStringLiteral("保存图像"), QStringLiteral("20240101-1"), e),
                QString::fromUtf8(c.message));
    }
  }
}

TEST_F(MainFormPictures, CutJpegIsRefusedOneWithoutItsClosingMarkerImports) {
  // Noise, so that the image data is long and a cut lands inside it.
  QImage noise(160, 120, QImage::Format_RGB32);
  for (int y = 0; y < noise.height(); ++y)
    for (int x = 0; x < noise.width(); ++x) noise.setPixel(x, y, qRgb((x * 37) % 256, (y * 91) % 256, (x * y) % 256));
  QByteArray jpeg;
  {
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(noise.save(&buffer, "JPG", 90));
  }
  QByteArray png;
  {
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(noise.save(&buffer, "PNG"));
  }
  ASSERT_TRUE(jpeg.endsWith("\xFF\xD9"));
  struct Case {
    const char* file;
    QByteArray bytes;
    bool imported;
  } cases[] = {
      {"whole.jpg", jpeg, true},
      {"half.jpg", jpeg.left(jpeg.size() / 2), false},
      {"no-end-marker.jpg", jpeg.left(jpeg.size() - 2), true},
      {"whole.png", png, true},
      {"half.png", png.left(png.size() / 2), false},
      // A quantisation table whose length leaves no room for its values.
      {"bad-tables.jpg", QByteArray::fromHex("FFD8FFDB0002FFDB0043") + QByteArray(64, '\x10'), false},
  };
  for (const Case& c : cases) {
    const QString path = source_ + QString::fromUtf8(c.file);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(c.bytes);
    file.close();
    const int before = Count(QStringLiteral("select count(*) from image1 where PROTOKOL=:name"), id_);
    const QStringList refused = form_->ImportPictureFiles({path});
    EXPECT_EQ(refused.isEmpty(), c.imported) << c.file;
    EXPECT_EQ(Count(QStringLiteral("select count(*) from image1 where PROTOKOL=:name"), id_),
              before + (c.imported ? 1 : 0))
        << c.file;
    if (!c.imported) {
      const QString last = messages_.Texts().value(messages_.Texts().size() - 1);
      EXPECT_TRUE(last.startsWith(QStringLiteral("以下文件不是可读取的图像，未输入：")) &&
                  last.contains(QString::fromUtf8(c.file)))
          << c.file;
    }
  }
}

// The import command through its real dialog: two files chosen by typing
// their names in quotes are both imported, in the order typed.
TEST_F(MainFormPictures, ImportTakesEveryFileNamedInTheDialog) {
  const QStringList typed = {QStringLiteral("import_a.png"), QStringLiteral("import_b.jpg")};
  WritePicture(source_ + typed[0], Qt::red, "PNG");
  WritePicture(source_ + typed[1], Qt::green, "JPG");
  endo::ScopedModalHandler modal;
  modal.OnShow = [&](QDialog* shown) {
    auto* dialog = qobject_cast<QFileDialog*>(shown);
    if (!dialog) return int(QDialog::Rejected);
    dialog->setDirectory(source_);
    dialog->show();
    QApplication::setActiveWindow(dialog);
    auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!list || !name || !QTest::qWaitForWindowActive(dialog) ||
        !endo::test::WaitFor([&] { return list->model()->rowCount(list->rootIndex()) == 2; }, 30000)) {
      ADD_FAILURE() << "the dialog did not list the folder";
      return int(QDialog::Rejected);
    }
    name->setFocus();
    if (!name->hasFocus()) {
      ADD_FAILURE() << "the name box has no focus";
      return int(QDialog::Rejected);
    }
    for (const QChar c : QStringLiteral("\"%1\" \"%2\"").arg(typed[0], typed[1]))
      QTest::sendKeyEvent(QTest::Click, name, Qt::Key_unknown, QString(c), Qt::NoModifier);
    QTest::keyClick(name, Qt::Key_Return);
    return dialog->result();
  };
  form_->SpeedButton(5)->click();
  ASSERT_EQ(modal.Shown().size(), 1u);
  const QStringList numbers =
      Column(QStringLiteral("select RESIM_NO from image1 where PROTOKOL=:name order by RESIM_NO"), id_);
  ASSERT_EQ(numbers.size(), 2);
  EXPECT_TRUE(Near(CentreOf(PicturePath(id_ + QStringLiteral("-") + numbers[0] + QStringLiteral(".jpg"))), Qt::red));
  EXPECT_TRUE(Near(CentreOf(PicturePath(id_ + QStringLiteral("-") + numbers[1] + QStringLiteral(".jpg"))), Qt::green));
  EXPECT_EQ(form_->Strip()->SlotCount(), 2);
}

// Every chosen file left out is named in the import's message with its
// reason; the others are imported in the order chosen.
TEST_F(MainFormPictures, EachFileLeftOutIsNamedWithItsReason) {
  const QString good = source_ + QStringLiteral("好 图.png");
  WritePicture(good, Qt::red, "PNG");
  QByteArray png;
  {
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(&buffer, "PNG"));
  }
  const QString cut = source_ + QStringLiteral("cut.png");
  const QString text = source_ + QStringLiteral("notes.jpg");
  const QString folder = source_ + QStringLiteral("folder.bmp");
  const QString gone = source_ + QStringLiteral("gone.jpg");
  for (const auto& [path, bytes] : {std::pair{cut, png.left(png.size() / 2)}, std::pair{text, QByteArray("hello")}}) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  ASSERT_TRUE(QDir().mkpath(folder));

  const QStringList left = form_->ImportPictureFiles({cut, good, text, folder, gone});
  EXPECT_EQ(left, (QStringList{"cut.png", "notes.jpg", "folder.bmp", "gone.jpg"}));
  EXPECT_EQ(Count(QStringLiteral("select count(*) from image1 where PROTOKOL=:name"), id_), 1);
  ASSERT_FALSE(messages_.Texts().isEmpty());
  const QStringList lines = messages_.Texts().last().split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 5) << messages_.Texts().last().toStdString();
  EXPECT_EQ(lines[0], QStringLiteral("以下文件不是可读取的图像，未输入："));
  EXPECT_EQ(lines[1], QStringLiteral("cut.png：图像数据损坏或不完整"));
  EXPECT_EQ(lines[2], QStringLiteral("notes.jpg：不是图像文件"));
  EXPECT_EQ(lines[3], QStringLiteral("folder.bmp：无法读取文件（这是一个文件夹）"));
  EXPECT_EQ(lines[4], QStringLiteral("gone.jpg：无法读取文件（文件不存在）"));
}

TEST_F(MainFormPictures, ImportDialogListsEveryFormatTheImportDecodes) {
  const QString filter = endo::app::ImportFileFilter();
  const QStringList entries = filter.split(QStringLiteral(";;"));
  ASSERT_EQ(entries.size(), 4) << filter.toStdString();
  EXPECT_TRUE(entries[0].startsWith(QStringLiteral("All (")));
  EXPECT_EQ(entries[1], QStringLiteral("Bitmaps (*.bmp)"));
  EXPECT_EQ(entries[2], QStringLiteral("JPEG Image File (*.jpg *.jpeg)"));
  EXPECT_EQ(entries[3], QStringLiteral("PNG Image File (*.png)"));
  for (const char* pattern : {"*.jpg", "*.jpeg", "*.bmp", "*.png"})
    EXPECT_TRUE(entries[0].contains(QString::fromLatin1(pattern))) << pattern;

  // Every listed extension that Qt can also write imports.
  const QList<QByteArray> writable = QImageWriter::supportedImageFormats();
  int imported = 0;
  for (const QString& extension : endo::app::ImportExtensions()) {
    EXPECT_TRUE(entries[0].contains(QStringLiteral("*.") + extension)) << extension.toStdString();
    if (!writable.contains(extension.toLatin1())) continue;
    const QString path = source_ + QStringLiteral("p.") + extension;
    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    if (!image.save(path, extension.toLatin1().constData())) continue;
    EXPECT_TRUE(form_->ImportPictureFiles({path}).isEmpty()) << extension.toStdString();
    ++imported;
  }
  EXPECT_GE(imported, 4);
}

TEST_F(MainFormPictures, RightClickOffersMarkingOnlyOnTheOneSelectedPicture) {
  ImportColours(3);
  ASSERT_EQ(form_->Strip()->SlotCount(), 3);
  auto rightClick = [&](QWidget* on) {
    form_->PopupMenu1->hide();
    form_->PopupMenu2->hide();
    form_->Timer1Timer();  // the popup rule, as its timer runs it
    const QPoint at(5, 5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, on->mapToGlobal(at));
    QApplication::sendEvent(on, &event);
  };
  struct Case {
    std::vector<int> selected;
    int clicked;  // slot, 0 for the strip's free area
    bool layoutMenu, markingMenu;
  } cases[] = {
      {{}, 1, false, false},     {{1}, 1, false, true},    {{1}, 2, false, false}, {{1, 2}, 1, false, false},
      {{1, 2}, 2, false, false}, {{1, 2}, 0, true, false}, {{}, 0, true, false},
  };
  for (const Case& c : cases) {
    form_->Strip()->ClearSelection();
    for (int n : c.selected) form_->Strip()->Toggle(n);
    QWidget* target =
        c.clicked ? static_cast<QWidget*>(form_->Strip()->PictureControl(c.clicked)) : form_->ScrollBox1->widget();
    rightClick(target);
    const std::string name = std::to_string(c.selected.size()) + " selected, click on " + std::to_string(c.clicked);
    EXPECT_EQ(form_->PopupMenu1->isVisible(), c.layoutMenu) << name;
    EXPECT_EQ(form_->PopupMenu2->isVisible(), c.markingMenu) << name;
  }
  form_->PopupMenu1->hide();
  form_->PopupMenu2->hide();
}

// Two programs on one program folder both press "增加患者" and show the same
// new ID; the first (钱六 40, 胃镜) stores a picture under it, the second
// does not; the second's patient is another (吴六) or the same (钱六 40,
// 肠镜: his second examination). A window's strip shows, and its deletes
// remove, only the pictures of its own examination (by identity): the
// second neither sees the first's picture nor deletes it (row and file
// stay), nor the first's record, whether the first has saved by then or
// not, and however its strip came to show it; the first still sees and
// deletes its own, before and after its save. Saying "否" at its save (the
// pictures are its patient's), the second takes them and its strip shows
// them.
TEST_F(MainFormFixture, ASecondProgramUnderTheSameNewIdNeitherShowsNorDeletesTheFirstsPicture) {
  const QString file = dir_.path() + QStringLiteral("/qian.jpg");
  WritePicture(file, Qt::green, "JPG");
  enum class Action { Refresh, DeleteShown, DeleteAsStripShowsIt, DeleteExamination, SaveTakingThem };
  const struct Case {
    const char* name;
    bool firstSaved;  // 钱六 is saved before the action
    bool bySecond;    // the second program acts, else the first
    Action action;
    int shown;          // thumbnails of the acting window afterwards
    bool pictureStays;  // the first's picture, row and file
    const char* told;   // the last message, %1 the ID, %2 the picture; null: none after the question
  } cases[] = {
      {"second refreshes", false, true, Action::Refresh, 0, true, nullptr},
      {"second deletes what it shows", false, true, Action::DeleteShown, 0, true, "没有选择可删除图像！"},
      {"second deletes the picture its strip shows", false, true, Action::DeleteAsStripShowsIt, 0, true,
       "所选图像中有不属于本检查的图像（内窥检查编号“%1”下另一检查的图像），图像未删除！\n%2"},
      {"second deletes its examination", false, true, Action::DeleteExamination, 0, true, nullptr},
      {"first saved, second refreshes", true, true, Action::Refresh, 0, true, nullptr},
      {"first saved, second deletes the picture its strip shows", true, true, Action::DeleteAsStripShowsIt, 0, true,
       "所选图像中有不属于本检查的图像（内窥检查编号“%1”下另一检查的图像），图像未删除！\n%2"},
      {"first saved, second deletes its examination", true, true, Action::DeleteExamination, 0, true, nullptr},
      {"second saves saying they are its patient's", false, true, Action::SaveTakingThem, 1, true, nullptr},
      {"first refreshes", false, false, Action::Refresh, 1, true, nullptr},
      {"first saved, refreshes", true, false, Action::Refresh, 1, true, nullptr},
      {"first deletes its own", false, false, Action::DeleteShown, 0, false, nullptr},
      {"first saved, deletes its own", true, false, Action::DeleteShown, 0, false, nullptr},
  };
  for (const char* secondPatient : {"吴六", "钱六"})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", the second's patient " + secondPatient);
      auto second = std::make_unique<TForm1>();  // the other program's main window
      Form1 = form_.get();
      // The first window leaves the previous case's examination unsaved.
      messages_.SetAnswer(mrNo);
      form_->SpeedButton10Click();
      second->SpeedButton10Click();
      const QString id = form_->Edit6->text();
      ASSERT_EQ(second->Edit6->text(), id);
      form_->Edit4->setText(QStringLiteral("钱六"));
      form_->Edit3->setText(QStringLiteral("40"));
      form_->ComboBox7->setEditText(QStringLiteral("胃镜"));
      second->Edit4->setText(QString::fromUtf8(secondPatient));
      second->Edit3->setText(QStringLiteral("40"));
      second->ComboBox7->setEditText(QStringLiteral("肠镜"));
      ASSERT_TRUE(form_->ImportPictureFiles({file}).isEmpty()) << messages_.Texts().join('\n').toStdString();
      const QStringList picture = Column(QStringLiteral("select PicData from image1 where PROTOKOL=:name"), id);
      ASSERT_EQ(picture.size(), 1);
      const QString path = folder_ + QStringLiteral("Picture/") + id + '/' + picture.front();
      const QByteArray bytes = ReadAll(path);
      ASSERT_FALSE(bytes.isEmpty());
      if (c.firstSaved) form_->SpeedButton9Click();
      const QStringList records = Column(QStringLiteral("select xm from data where ID=:name"), id);

      TForm1* actor = c.bySecond ? second.get() : form_.get();
      messages_.SetAnswer(mrYes);
      const qsizetype before = messages_.Texts().size();
      int questions = 0;
      switch (c.action) {
        case Action::Refresh:
          actor->SpeedButton12Click();
          break;
        case Action::DeleteShown:
          actor->SpeedButton12Click();
          for (int n = 1; n <= actor->Strip()->SlotCount(); ++n) actor->Strip()->Toggle(n);
          questions = actor->Strip()->SelectedCount() > 0;
          actor->SpeedButton7Click();
          break;
        case Action::DeleteAsStripShowsIt: {
          // A strip built before the look at the ID, or by a path that did not
          // look, shows the picture all the same.
          TStripPicture shown;
          shown.ResimNo =
              Column(QStringLiteral("select RESIM_NO from image1 where PROTOKOL=:name"), id).front().toInt();
          shown.PicData = picture.front();
          shown.PicUid = Column(QStringLiteral("select PicUid from image1 where PROTOKOL=:name"), id).front();
          shown.FilePath = path;
          actor->Strip()->Rebuild({}, {shown}, 1);
          actor->Strip()->Toggle(1);
          questions = 1;
          actor->SpeedButton7Click();
          break;
        }
        case Action::DeleteExamination:
          questions = 1;
          actor->SpeedButton11Click();
          break;
        case Action::SaveTakingThem:
          messages_.SetAnswer(mrNo);
          questions = 1;
          actor->SpeedButton9Click();
          break;
      }
      EXPECT_EQ(actor->Strip()->SlotCount(), c.shown);
      EXPECT_EQ(actor->Label14->text(), TThumbnailStrip::CountLineText(c.shown, 0));
      const QStringList told = messages_.Texts().mid(before + questions);
      if (c.told)
        EXPECT_EQ(told, QStringList{QString::fromUtf8(c.told)
                                        .replace(QStringLiteral("%1"), id)
                                        .replace(QStringLiteral("%2"), picture.front())});
      else
        EXPECT_TRUE(told.isEmpty()) << told.join('\n').toStdString();
      EXPECT_EQ(Column(QStringLiteral("select PicData from image1 where PROTOKOL=:name"), id),
                c.pictureStays ? picture : QStringList());
      EXPECT_EQ(ReadAll(path), c.pictureStays ? bytes : QByteArray());
      if (c.action == Action::SaveTakingThem) {
        EXPECT_EQ(Column(QStringLiteral("select Jcxm from data where ID=:name"), id),
                  QStringList{QStringLiteral("肠镜")});
      } else {
        // Nobody's record went with the second's examination.
        EXPECT_EQ(Column(QStringLiteral("select xm from data where ID=:name"), id), records);
      }
    }
}
