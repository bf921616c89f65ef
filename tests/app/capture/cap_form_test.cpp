// The live video window over the synthetic device: size and icons, frames,
// the five ways to capture, offsets, shapes, the foot switch, failures.
#include "app/capture/cap_form.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>

#include "app/capture/foot_switch.h"
#include "app/shell/thumbnail_strip.h"
#include "capture/serial/comm.h"
#include "image/core/ie_bitmap.h"
#include "image/view/dorozuv_view.h"
#include "platform/video/device_registry.h"
#include "platform/video/synthetic_device.h"
#include "tests/app/support/cap_fixture_test.h"
#include "tests/support/test_support.h"

using endo::test::WaitFor;
using namespace endo::video;

namespace {

// Every way to ask the window for a still.
std::vector<std::pair<const char*, std::function<void()>>> StillTriggers(TCap* cap) {
  return {
      {"Space", [cap] { Key(cap, Qt::Key_Space); }},
      {"Space on the view", [cap] { Key(cap->DorozUvView1, Qt::Key_Space); }},
      {"top-right icon", [cap] { Click(cap->Image8); }},
      {"bottom-right icon", [cap] { Click(cap->Image9); }},
      {"menu", [cap] { cap->N1->trigger(); }},
      {"foot switch", [cap] { PressFootSwitch(cap->Edit1); }},
  };
}

}  // namespace

TEST_F(CapFixture, WindowIsFramePlusBordersWithIconsInTheirPlaces) {
  TCap* cap = Open();
  EXPECT_EQ(cap->size(), QSize(350, 270));
  EXPECT_EQ(cap->DorozUvView1->geometry(), QRect(15, 15, 320, 240));
  EXPECT_EQ(cap->Image5->pos(), QPoint(350 - 38, 0));
  EXPECT_EQ(cap->Image8->pos(), QPoint(350 - 17, 0));
  EXPECT_EQ(cap->Image7->pos(), QPoint(0, 270 - 16));
  EXPECT_EQ(cap->Image9->pos(), QPoint(350 - 17, 270 - 16));
  EXPECT_EQ(cap->Image8->toolTip(), QStringLiteral("采集图像！"));
  EXPECT_EQ(cap->Image7->toolTip(), QStringLiteral("全屏浏览!"));
  QStringList items;
  for (QAction* a : cap->PopupMenu1->actions())
    if (!a->isSeparator()) items << a->text();
  EXPECT_EQ(items, (QStringList{"全屏浏览", "恢复正常采集", "采集图像", "视频参数", "采集工具参数", "采集设置要点帮助",
                                "退出视频"}));
  // The frame reaches the view's live layer.
  TIEBitmap* live = cap->DorozUvView1->GetLayer(0)->Bitmap();
  EXPECT_EQ(live->Width(), 320);
  EXPECT_EQ(live->Height(), 240);
  EXPECT_TRUE(messages_.Messages().empty());
}

TEST_F(CapFixture, EveryTriggerMakesOneCaptureShownInTheStrip) {
  TCap* cap = Open();
  int expected = 0;
  for (const auto& [name, trigger] : StillTriggers(cap)) {
    trigger();
    ++expected;
    ASSERT_EQ(Rows(), expected) << name;
    const QString picData = PicData().back();
    const QString resimNo =
        Column(QStringLiteral("select RESIM_NO from image1 where protokol=:name order by RESIM_NO"), id_).back();
    EXPECT_EQ(picData, id_ + '-' + resimNo + QStringLiteral(".jpg")) << name;
    QImage saved(PictureFile(picData));
    ASSERT_EQ(saved.size(), QSize(320, 240)) << name;
    EXPECT_GE(BarsMatching(saved, 180, 0, 0, 0), 7) << name;
    EXPECT_EQ(form_->Strip()->PictureCount(), expected) << name;
  }
  EXPECT_EQ(FilesOfExam().size(), expected);
}

// The camera's input lost while the window shows it: the loss is told when
// it happens, and while no picture comes every way to capture is refused in
// the same words and stores nothing, then or later; the window keeps its
// size as its box gives the activation back. "恢复正常采集" with the camera
// back brings the picture and the stills back.
TEST_F(CapFixture, TheInputLostIsToldAndEveryStillIsRefusedInWords) {
  // color.ini asks for a size the camera does not have.
  WriteVideo(720, 576, 0, 0, 0);
  UseCamera(Scope(40));
  TCap* cap = Open();
  ASSERT_EQ(cap->size(), QSize(350, 270));
  const QString lost = QStringLiteral("视频输入已断开，无法采集图像。");
  ASSERT_TRUE(WaitFor([&] { return messages_.Texts().count(lost) == 1; }, 10000))
      << messages_.Texts().join('|').toStdString();
  cap->FormActivate();
  EXPECT_EQ(cap->size(), QSize(350, 270));
  EXPECT_EQ(messages_.Texts().size(), 1) << messages_.Texts().join('|').toStdString();
  int told = 1;
  for (const auto& [name, trigger] : StillTriggers(cap)) {
    trigger();
    EXPECT_EQ(messages_.Texts().count(lost), ++told) << name;
    EXPECT_EQ(messages_.Texts().size(), told) << name << ": " << messages_.Texts().join('|').toStdString();
    EXPECT_EQ(Rows(), 0) << name;
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(Rows(), 0);
  EXPECT_TRUE(FilesOfExam().isEmpty()) << FilesOfExam().join(' ').toStdString();

  UseCamera(Scope());
  cap->N7->trigger();
  ASSERT_TRUE(WaitFor([&] { return cap->FrameArrived(); }, 10000));
  Key(cap, Qt::Key_Space);
  EXPECT_EQ(Rows(), 1);
  EXPECT_EQ(messages_.Texts().size(), told) << messages_.Texts().join('|').toStdString();
}

TEST_F(CapFixture, TheWindowReadsOnlyThePicturesOfItsExamination) {
  // Pictures of other examinations are never read, neither when the window
  // is made nor when it captures.
  for (int i = 0; i < 30; ++i)
    Connection()->Execute(QStringLiteral("insert into image1 (PROTOKOL, PicData) values ('other', 'o%1.jpg')").arg(i));
  TCap* cap = Open();
  EXPECT_EQ(cap->ADOQuery1->RecordCount(), 0);
  cap->N1->trigger();
  ASSERT_EQ(Rows(), 1);
  EXPECT_EQ(cap->ADOQuery1->RecordCount(), 1);
  // Another examination chosen while the window is open takes the next
  // capture, and the work query follows it.
  const QString second = NewSavedExamination(QStringLiteral("李四"));
  ASSERT_NE(second, id_);
  cap->N1->trigger();
  EXPECT_EQ(Rows(), 1);
  EXPECT_EQ(Count(QStringLiteral("select count(*) from image1 where protokol=:name"), second), 1);
  EXPECT_EQ(cap->ADOQuery1->RecordCount(), 1);
  EXPECT_EQ(cap->ADOQuery1->FieldByName(QStringLiteral("PROTOKOL"))->AsString(), second);
  EXPECT_EQ(Count(QStringLiteral("select count(*) from image1 where protokol='other'")), 30);
}

TEST_F(CapFixture, OffsetsAreAddedToTheSavedPicture) {
  const int cases[][3] = {{0, 0, 0}, {40, -30, 0}, {-255, 255, 60}, {999, 0, 0} /* out of range: 0 */};
  for (const auto& c : cases) {
    WriteVideo(320, 240, c[0], c[1], c[2]);
    TCap* cap = Open();
    cap->N1Click();
    const QImage saved(PictureFile(PicData().back()));
    const int r = c[0] > 255 ? 0 : c[0];
    EXPECT_GE(BarsMatching(saved, 180, r, c[1], c[2]), 7) << c[0] << "," << c[1] << "," << c[2];
    delete cap;
  }
}

TEST_F(CapFixture, ShapesCutThePictureWithWhiteOutside) {
  struct Case {
    const char* shape;
    std::vector<QPoint> white, kept;
  } cases[] = {
      {"1", {}, {{2, 180}, {317, 180}, {180, 120}, {2, 2}}},
      {"2", {{2, 2}, {317, 237}, {36, 120}, {284, 120}}, {{180, 120}, {46, 120}, {274, 120}}},
      {"3", {{2, 2}, {317, 2}, {2, 237}}, {{180, 120}, {4, 120}, {180, 4}}},
      {"9", {}, {{2, 180}, {180, 120}, {317, 2}}},
  };
  for (const Case& c : cases) {
    WriteShape(QString::fromLatin1(c.shape));
    TCap* cap = Open();
    cap->N1Click();
    const QImage saved(PictureFile(PicData().back()));
    ASSERT_EQ(saved.size(), QSize(320, 240)) << c.shape;
    for (QPoint p : c.white) EXPECT_GT(qGray(saved.pixel(p)), 245) << c.shape << " " << p.x() << "," << p.y();
    // Kept points are those of the frame captured (still the live layer:
    // no event ran since the capture).
    TIEBitmap* live = cap->DorozUvView1->GetLayer(0)->Bitmap();
    for (QPoint p : c.kept) {
      const uint8_t* bgr = live->GetScanline(p.y()) + p.x() * 3;
      const QColor got = saved.pixelColor(p);
      EXPECT_LE(std::abs(got.red() - bgr[2]) + std::abs(got.green() - bgr[1]) + std::abs(got.blue() - bgr[0]), 40)
          << c.shape << " " << p.x() << "," << p.y();
    }
    delete cap;
  }
}

TEST_F(CapFixture, FullScreenCutsTheSameCircleOnThePictureItself) {
  WriteShape(QStringLiteral("2"));
  TCap* cap = Open();
  cap->N3Click();
  EXPECT_EQ(cap->N3->text(), QStringLiteral("恢复"));
  EXPECT_TRUE(cap->DragLock);
  EXPECT_FALSE(cap->Image5->isVisible());
  cap->N1Click();
  const QImage saved(PictureFile(PicData().back()));
  EXPECT_EQ(saved.size(), QSize(320, 240));
  EXPECT_GT(qGray(saved.pixel(36, 120)), 245);
  cap->N3Click();
  EXPECT_EQ(cap->N3->text(), QStringLiteral("全屏浏览"));
  EXPECT_FALSE(cap->DragLock);
}

TEST_F(CapFixture, LensShapeCapturesTheLensContents) {
  WriteShape(QStringLiteral("4"));
  TCap* cap = Open();
  ASSERT_EQ(cap->DorozUvView1->LayersCount(), 2);
  EXPECT_EQ(cap->DorozUvView1->LayersCurrent(), 1);
  TIELayer* lens = cap->DorozUvView1->GetLayer(1);
  EXPECT_TRUE(lens->Magnifier);
  EXPECT_EQ(lens->MagnifierShape, 1);
  EXPECT_DOUBLE_EQ(lens->MagnifyFactor, 1.0);
  EXPECT_TRUE(cap->DragLock);
  cap->show();
  // The lens takes its contents when the view is drawn.
  // (Showing activates the window, which sets up the lens afresh.)
  EXPECT_TRUE(WaitFor([&] {
    cap->DorozUvView1->Paint();
    return cap->DorozUvView1->LayersCount() == 2 && cap->DorozUvView1->GetLayer(1)->Bitmap()->Width() == 400;
  }));
  cap->N1Click();
  const QImage saved(PictureFile(PicData().back()));
  EXPECT_EQ(saved.size(), QSize(400, 300));
}

TEST_F(CapFixture, FootSwitchCapturesOncePerChangeIntoDsrAlone) {
  struct Case {
    const char* name;
    std::vector<uint32_t> readings;
    int captures;
  } cases[] = {
      {"0 to 32", {0, 32}, 1},    {"32 held", {32, 32, 32, 32}, 1},        {"DSR with CTS", {48, 48}, 0},
      {"bounce", {32, 0, 32}, 2}, {"other line between", {32, 48, 32}, 2},
  };
  TCap* cap = Open();
  int total = 0;
  for (const Case& c : cases) {
    cap->Edit1->setText(QStringLiteral("Edit1"));
    for (uint32_t reading : c.readings) {
      endo::app::SetFootSwitchStatusReader([reading] { return reading; });
      endo::app::PollFootSwitch(cap->Edit1);
    }
    total += c.captures;
    EXPECT_EQ(Rows(), total) << c.name;
  }
  // The main window's port, never opened, reads 0.
  endo::app::SetFootSwitchStatusReader({});
  for (int i = 0; i < 3; ++i) endo::app::PollFootSwitch(cap->Edit1);
  EXPECT_EQ(cap->Edit1->text(), QStringLiteral("0"));
  EXPECT_EQ(Rows(), total);
}

TEST_F(CapFixture, AFailedCaptureLeavesNoRowAndNoFile) {
  const std::pair<const char*, std::function<void()>> faults[] = {
      {"folder is a file",
       [&] {
         QDir(folder_ + QStringLiteral("Picture/") + id_).removeRecursively();
         QFile f(folder_ + QStringLiteral("Picture/") + id_);
         ASSERT_TRUE(f.open(QIODevice::WriteOnly));
       }},
  };
  TCap* cap = Open();
  for (const auto& [name, fault] : faults) {
    fault();
    messages_.Messages();
    const size_t before = messages_.Messages().size();
    cap->N1Click();
    EXPECT_EQ(Rows(), 0) << name;
    ASSERT_EQ(messages_.Messages().size(), before + 1) << name;
    EXPECT_TRUE(messages_.Messages().back().text.startsWith(QStringLiteral("图像未能保存！"))) << name;
  }
  for (const QString& entry : FilesOfExam()) EXPECT_TRUE(QFileInfo(PictureFile(entry)).isDir()) << entry.toStdString();
}

// A name a folder holds is no picture's to take: the capture is stored under
// a name nothing holds, and the folders stay.
TEST_F(CapFixture, ACaptureWhoseNameAFolderHoldsTakesAFreeName) {
  for (int n = 1; n < 20; ++n) QDir().mkpath(PictureFile(id_ + QStringLiteral("-%1.jpg").arg(n)));
  TCap* cap = Open();
  const size_t before = messages_.Messages().size();
  cap->N1Click();
  EXPECT_EQ(Rows(), 1);
  EXPECT_EQ(messages_.Messages().size(), before);
  int folders = 0, pictures = 0;
  for (const QString& entry : FilesOfExam()) ++(QFileInfo(PictureFile(entry)).isDir() ? folders : pictures);
  EXPECT_EQ(folders, 19);
  EXPECT_EQ(pictures, 1);
}

// A run of captures that cannot be stored says so once; the box may have been
// closed by the next press of the capture key, so closing the window tells
// how many more pictures were lost, and why.
TEST_F(CapFixture, PicturesLostAfterTheFirstBoxAreCountedWhenTheWindowCloses) {
  QDir(folder_ + QStringLiteral("Picture/") + id_).removeRecursively();
  QFile blocker(folder_ + QStringLiteral("Picture/") + id_);
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  TCap* cap = Open();
  const size_t before = messages_.Messages().size();
  for (int i = 0; i < 4; ++i) cap->N1Click();
  ASSERT_EQ(messages_.Messages().size(), before + 1);
  const QString first = messages_.Messages().back().text;
  EXPECT_TRUE(first.startsWith(QStringLiteral("图像未能保存！\n"))) << first.toStdString();
  // The window's close button.
  cap->show();
  cap->Image5Click();
  ASSERT_EQ(messages_.Messages().size(), before + 2);
  EXPECT_EQ(messages_.Messages().back().text,
            QStringLiteral("另有 3 张图像未能保存！\n") + first.mid(QStringLiteral("图像未能保存！\n").size()));
  EXPECT_EQ(Rows(), 0);
}

TEST_F(CapFixture, NoDeviceOpensBlackSaysSoOnceAndClosesWithEscape) {
  SetBackends({std::make_shared<SyntheticBackend>(std::vector<SyntheticConfig>{})});
  cap_ = new TCap;
  cap_->FormActivate();
  cap_->FormActivate();
  ASSERT_EQ(messages_.Messages().size(), 1u);
  // The reason in the user's words, not the capture layer's English.
  EXPECT_EQ(messages_.Messages().front().text,
            QStringLiteral("视频设备无法使用，不能采集图像！\n原因：没有找到视频设备"));
  cap_->N1Click();
  Key(cap_, Qt::Key_Space);
  EXPECT_EQ(Rows(), 0);
  cap_->show();
  Key(cap_, Qt::Key_Escape);
  EXPECT_FALSE(cap_ && cap_->isVisible());
  EXPECT_TRUE(WaitFor([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return cap_.isNull();
  }));
}

namespace {

// Everything the strip shows, slot by slot: the picture and its file, the
// frame's place and pen, the thumbnail's place and pixels, the caption's text
// and place, the selection; then the count line and the canvas's size.
std::string StripDescription(const TThumbnailStrip& strip, const QLabel& countLine) {
  QStringList lines;
  for (int n = 1; n <= strip.SlotCount(); ++n) {
    const TStripPicture& p = strip.Picture(n);
    const QImage face = strip.PictureControl(n)->pixmap().toImage();
    const QRect frame = strip.FrameControl(n)->geometry(), image = strip.PictureControl(n)->geometry();
    lines << QStringLiteral(
                 "%1: %2 %3 frame %4,%5 %6x%7 pen %8 image %9,%10 pixels %11 caption \"%12\" at %13,%14 %15%16")
                 .arg(n)
                 .arg(p.ResimNo)
                 .arg(p.FilePath)
                 .arg(frame.x())
                 .arg(frame.y())
                 .arg(frame.width())
                 .arg(frame.height())
                 .arg(strip.FrameControl(n)->property("penColor").value<QColor>().name())
                 .arg(image.x())
                 .arg(image.y())
                 .arg(qHashBits(face.constBits(), face.sizeInBytes()))
                 .arg(strip.CaptionControl(n)->text())
                 .arg(strip.CaptionControl(n)->x())
                 .arg(strip.CaptionControl(n)->y())
                 .arg(strip.PictureLoaded(n) ? QStringLiteral("read") : QStringLiteral("placeholder"))
                 .arg(strip.IsSelected(n) ? QStringLiteral(" selected") : QString());
  }
  lines << countLine.text();
  if (strip.SlotCount() > 0) {
    const QSize canvas = strip.FrameControl(1)->parentWidget()->size();
    lines << QStringLiteral("canvas %1x%2").arg(canvas.width()).arg(canvas.height());
  }
  return lines.join(QLatin1Char('\n')).toStdString();
}

}  // namespace

TEST_F(CapFixture, TheStripAfterACaptureIsTheStripARefreshBuilds) {
  struct Case {
    const char* name;
    int picturesBefore;
    std::vector<int> selected;  // slots selected before the capture
    bool rowAddedElsewhere;     // another workstation adds a picture just before
  } cases[] = {
      {"first picture", 0, {}, false},
      {"after three", 3, {}, false},
      {"with two selected", 3, {1, 3}, false},
      {"with the one selected that offers the menu", 2, {2}, false},
      {"after a picture added elsewhere", 2, {1}, true},
  };
  TThumbnailStrip* strip = form_->Strip();
  for (const Case& c : cases) {
    id_ = NewSavedExamination();
    form_->SpeedButton12Click();
    TCap* cap = Open();
    for (int i = 0; i < c.picturesBefore; ++i) cap->N1Click();
    ASSERT_EQ(strip->SlotCount(), c.picturesBefore) << c.name;
    for (int n : c.selected) strip->Toggle(n);
    form_->Timer1Timer();
    if (c.rowAddedElsewhere)
      Connection()->Execute(
          QStringLiteral("insert into image1 (PROTOKOL, TARIH, PicData, CENE_NO, DIS_NO, ExamUid) values ('%1', "
                         "'2024-01-06 10:01:00', 'elsewhere.jpg', 2, 3, '%2')")
              .arg(id_, form_->ExaminationUid()));
    cap->N1Click();
    const std::string captured = StripDescription(*strip, *form_->Label14);
    const int popupAfterCapture = strip->PopupSlot();
    ASSERT_EQ(strip->SlotCount(), c.picturesBefore + 1 + (c.rowAddedElsewhere ? 1 : 0)) << c.name;
    EXPECT_EQ(strip->Picture(strip->SlotCount()).PicData, PicData().back()) << c.name;
    form_->SpeedButton12Click();
    EXPECT_EQ(captured, StripDescription(*strip, *form_->Label14)) << c.name;
    EXPECT_EQ(popupAfterCapture, strip->PopupSlot()) << c.name;
    delete cap;
  }
}

TEST_F(CapFixture, ACaptureReadsOnlyItsOwnPictureForTheStrip) {
  // The pictures already shown are not read again: a file gone meanwhile
  // keeps its thumbnail until the strip is refreshed.
  TCap* cap = Open();
  cap->N1Click();
  cap->N1Click();
  ASSERT_TRUE(form_->Strip()->PictureLoaded(1));
  ASSERT_TRUE(QFile::remove(PictureFile(PicData().front())));
  cap->N1Click();
  ASSERT_EQ(form_->Strip()->SlotCount(), 3);
  EXPECT_TRUE(form_->Strip()->PictureLoaded(1));
  EXPECT_TRUE(form_->Strip()->PictureLoaded(3));
  form_->SpeedButton12Click();
  EXPECT_FALSE(form_->Strip()->PictureLoaded(1));
}
