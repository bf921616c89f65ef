// The thumbnail strip on its own: slot geometry, captions, the 500-slot
// bound, selection and the popup rule.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QTemporaryDir>

#include "app/shell/thumbnail_strip.h"
#include "platform/core/format_settings.h"

namespace {

// Builds a strip inside a scroll area of fixed size, with a label for the count line and a
// temporary folder for picture files. Tests make their input with Pictures, hand it to Rebuild,
// then read the result back through the slot controls, the count line and the frame's pen colour.
// Slots are numbered from 1, while the vectors passed in start at 0. googletest makes a fresh
// fixture for each test, so only the date formats carry over from one to the next.
class StripTest : public ::testing::Test {
 protected:
  // The date formats are process-wide and the caption test changes them, so they are set again
  // before each test; otherwise captions would depend on test order.
  void SetUp() override {
    // The formats the main window sets at creation.
    endo::formats::SetShortDateFormat(QStringLiteral("yyyy-mm-dd"));
    endo::formats::SetDateSeparator(QLatin1Char('-'));
    box_.resize(851, 353);
    strip_ = new TThumbnailStrip(&box_, &countLine_, &box_);
  }
  // n pictures; files exist only when withFiles is set.
  std::vector<TStripPicture> Pictures(int n, bool withFiles) {
    std::vector<TStripPicture> pictures;
    for (int i = 0; i < n; ++i) {
      TStripPicture p;
      // Numbers rise from 100 with the index, so three pictures end at 102. The Append cases rely
      // on this.
      p.ResimNo = 100 + i;
      p.Tarih = QDate(2024, 1, 2);
      p.FilePath = dir_.path() + QStringLiteral("/p%1.jpg").arg(i);
      if (withFiles) {
        QImage image(80, 60, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        image.save(p.FilePath, "JPG");
      }
      pictures.push_back(p);
    }
    return pictures;
  }
  // The selection shows only as a dynamic property of the frame: black when unselected, red when
  // selected.
  static QColor Pen(QWidget* frame) { return frame->property("penColor").value<QColor>(); }

  QTemporaryDir dir_;
  QScrollArea box_;
  QLabel countLine_;
  TThumbnailStrip* strip_ = nullptr;
};

}  // namespace

TEST_F(StripTest, SlotsStandAtTheirPositions) {
  const std::vector<QPoint> positions = {{2, 0}, {212, 0}};
  strip_->Rebuild(positions, Pictures(4, true), 4);
  // An assertion that stops the test, since a slot number past the end yields a null control,
  // which the lines below would dereference.
  ASSERT_EQ(strip_->SlotCount(), 4);
  EXPECT_EQ(strip_->FrameControl(1)->geometry(), QRect(2, 0, 204, 154));
  // The picture sits 2 pixels inside its 204 by 154 frame: slot 2 stands at (212, 0), so its
  // picture starts at (214, 2).
  EXPECT_EQ(strip_->PictureControl(2)->geometry(), QRect(214, 2, 200, 150));
  EXPECT_EQ(strip_->CaptionControl(2)->pos(), QPoint(212, 154));
  // More pictures than positions: the rest take the last position.
  EXPECT_EQ(strip_->FrameControl(3)->pos(), QPoint(212, 0));
  EXPECT_EQ(strip_->FrameControl(4)->pos(), QPoint(212, 0));
  EXPECT_TRUE(strip_->PictureLoaded(1));
  EXPECT_EQ(countLine_.text(), QStringLiteral("图像(4)张,选择 0 张"));

  // A rebuild destroys the previous slots.
  strip_->Rebuild(positions, Pictures(1, true), 1);
  // The four earlier slots had eight labels. They are counted right after Rebuild, so the old ones
  // must be gone when it returns.
  EXPECT_EQ(box_.widget()->findChildren<QLabel*>().size(), 2u);  // picture + caption
}

TEST_F(StripTest, ARebuildDecodesOnlyPicturesItHasNotShown) {
  std::vector<TStripPicture> pictures = Pictures(3, true);
  strip_->Rebuild({}, pictures, 3);
  // Copies of a pixmap share its cache key and a new decode gets another, so an equal key shows
  // that the thumbnail was reused.
  const auto key = [&](int n) { return strip_->PictureControl(n)->pixmap().cacheKey(); };
  const qint64 first = key(1), second = key(2), third = key(3);
  strip_->Toggle(2);

  // A capture adds a fourth picture: the three shown are not read again,
  // and the rebuild still starts without a selection.
  TStripPicture added = pictures.back();
  added.ResimNo = 200;
  added.FilePath = dir_.path() + QStringLiteral("/added.jpg");
  QImage red(80, 60, QImage::Format_RGB32);
  red.fill(Qt::red);
  ASSERT_TRUE(red.save(added.FilePath, "JPG"));
  pictures.push_back(added);
  strip_->Rebuild({}, pictures, 4);
  ASSERT_EQ(strip_->SlotCount(), 4);
  EXPECT_EQ(key(1), first);
  EXPECT_EQ(key(2), second);
  EXPECT_EQ(key(3), third);
  EXPECT_TRUE(strip_->PictureLoaded(4));
  // Samples the centre of the 200 by 150 thumbnail; the threshold leaves room for JPEG loss.
  EXPECT_GT(qRed(strip_->PictureControl(4)->pixmap().toImage().pixel(100, 75)), 200);
  EXPECT_EQ(strip_->SelectedCount(), 0);
  EXPECT_EQ(Pen(strip_->FrameControl(2)), QColor(0, 0, 0));
  EXPECT_EQ(strip_->CaptionControl(4)->text(), TThumbnailStrip::CaptionFor(added));

  // A file written anew (the external editor's round trip) is read again;
  // a picture deleted moves the others up with their thumbnails.
  QImage blue(80, 60, QImage::Format_RGB32);
  blue.fill(Qt::blue);
  // The path still ends in .jpg but now holds BMP data, so the blue pixel expected below also
  // needs the format to be recognised from the content.
  ASSERT_TRUE(blue.save(pictures[1].FilePath, "BMP"));
  QFile rewritten(pictures[1].FilePath);
  ASSERT_TRUE(rewritten.open(QIODevice::ReadWrite));
  // Both writes may fall within one timestamp step, so the modification time is pushed five
  // seconds ahead to make the change visible. setFileTime needs the file open.
  ASSERT_TRUE(rewritten.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
  rewritten.close();
  // The rewritten picture moves to slot 1 and must get a new key; the untouched third moves to
  // slot 2 and keeps its own.
  pictures.erase(pictures.begin());
  strip_->Rebuild({}, pictures, 3);
  ASSERT_EQ(strip_->SlotCount(), 3);
  EXPECT_NE(key(1), second);
  EXPECT_GT(qBlue(strip_->PictureControl(1)->pixmap().toImage().pixel(100, 75)), 200);
  EXPECT_EQ(key(2), third);
  EXPECT_EQ(strip_->CaptionControl(3)->text(), TThumbnailStrip::CaptionFor(added));
  EXPECT_EQ(box_.widget()->findChildren<QLabel*>().size(), 6u);
}

TEST_F(StripTest, CaptionListsDisBeforeCene) {
  TStripPicture p;
  p.Tarih = QDate(2024, 3, 9);
  p.DisNo = 30;
  p.CeneNo = 40;
  p.ResimNo = 7;
  p.KaliteSinifi = QStringLiteral("10");
  p.Cinsi = QStringLiteral("9");
  EXPECT_EQ(TThumbnailStrip::CaptionFor(p), QStringLiteral("2024-03-09 30 40 7 10 9"));
  // The date follows the process-wide short date format.
  endo::formats::SetShortDateFormat(QStringLiteral("d/m/yyyy"));
  // The slash in the format stands for the date separator, so 9 March comes out as 9.3.2024,
  // without leading zeros.
  endo::formats::SetDateSeparator(QLatin1Char('.'));
  EXPECT_EQ(TThumbnailStrip::CaptionFor(p), QStringLiteral("9.3.2024 30 40 7 10 9"));
}

TEST_F(StripTest, ThumbnailsFillTheBoxKeepingTheirShape) {
  struct Case {
    QSize picture, shown;
  } cases[] = {
      {{80, 60}, {200, 150}},  // small pictures are enlarged
      {{40, 40}, {150, 150}},
      {{400, 100}, {200, 50}},
      {{1024, 768}, {200, 150}},  // large ones reduced
  };
  // The smaller of 200/width and 150/height sets the scale: 40 by 40 gives min(5, 3.75), hence 150
  // by 150. Each case overwrites the same file.
  for (const Case& c : cases) {
    const QString path = dir_.path() + QStringLiteral("/t.png");
    QImage image(c.picture, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(image.save(path, "PNG"));
    EXPECT_EQ(TThumbnailStrip::LoadThumbnail(path, QSize(200, 150)).size(), c.shown) << c.picture.width();
  }
}

TEST_F(StripTest, NeverBuildsMoreThan500Slots) {
  strip_->Rebuild({}, Pictures(503, false), 503);
  EXPECT_EQ(strip_->SlotCount(), TThumbnailStrip::MaxSlots);
  EXPECT_EQ(strip_->PictureCount(), 503);
  EXPECT_FALSE(strip_->PictureLoaded(500));
  EXPECT_EQ(strip_->PictureControl(501), nullptr);
  EXPECT_EQ(countLine_.text(), QStringLiteral("图像(503)张,选择 0 张"));
  // Without positions the slots form a grid of four columns.
  EXPECT_EQ(strip_->FrameControl(6)->pos().y(), strip_->FrameControl(2)->pos().y() + 176);
}

TEST_F(StripTest, ClicksToggleTheSelection) {
  strip_->Rebuild({{2, 0}, {212, 0}, {422, 0}}, Pictures(3, true), 3);
  strip_->Toggle(2);
  EXPECT_TRUE(strip_->IsSelected(2));
  EXPECT_EQ(Pen(strip_->FrameControl(2)), QColor(255, 0, 0));
  EXPECT_EQ(countLine_.text(), QStringLiteral("图像(3)张,选择 1 张"));
  strip_->Toggle(2);
  EXPECT_FALSE(strip_->IsSelected(2));
  EXPECT_EQ(Pen(strip_->FrameControl(2)), QColor(0, 0, 0));
  EXPECT_EQ(strip_->SelectedCount(), 0);

  strip_->Toggle(3);
  strip_->Toggle(1);
  // Slot 3 was clicked first, yet the list comes back in slot order.
  EXPECT_EQ(strip_->SelectedSlots(), (std::vector<int>{1, 3}));
  strip_->ClearSelection();
  EXPECT_EQ(strip_->SelectedCount(), 0);
  EXPECT_EQ(Pen(strip_->FrameControl(3)), QColor(0, 0, 0));
}

TEST_F(StripTest, PopupOnlyWithExactlyOneSelected) {
  QMenu menu;
  strip_->Rebuild({{2, 0}, {212, 0}}, Pictures(2, true), 2);
  struct Step {
    int toggle;
    // 0 stands for no popup. Toggles add up over the steps: {1}, {1, 2}, {2}, then none selected.
    int popupSlot;
  } steps[] = {{1, 1}, {2, 0}, {1, 2}, {2, 0}};
  for (const Step& step : steps) {
    strip_->Toggle(step.toggle);
    strip_->ApplyPopupRule(&menu);
    EXPECT_EQ(strip_->PopupSlot(), step.popupSlot) << "after toggling " << step.toggle;
  }
}

TEST_F(StripTest, AppendRefusesWhatARebuildWouldShowOtherwise) {
  // Each case leaves the strip as it was: the caller rebuilds it then.
  struct Case {
    const char* name;
    int slotCount, databaseCount;  // the build before
    // Each case breaks one condition and meets the others. With a full strip the last number is
    // 599, so 100000 follows it and 501 is one more than 500; only the slot limit refuses it.
    int resimNo, newCount;         // the picture appended
  } cases[] = {
      {"empty strip", 0, 0, 200, 1},
      {"another picture came meanwhile", 3, 3, 200, 5},
      {"count not grown", 3, 3, 200, 3},
      {"before the last picture", 3, 3, 101, 4},
      {"same number as the last", 3, 3, 102, 4},
      {"strip holds fewer than the database", 3, 4, 200, 5},
      {"strip full", TThumbnailStrip::MaxSlots, TThumbnailStrip::MaxSlots, 100000, TThumbnailStrip::MaxSlots + 1},
  };
  for (const Case& c : cases) {
    strip_->Rebuild({}, Pictures(c.slotCount, false), c.databaseCount);
    const QString countLine = countLine_.text();
    TStripPicture picture;
    picture.ResimNo = c.resimNo;
    EXPECT_FALSE(strip_->Append(picture, c.newCount)) << c.name;
    EXPECT_EQ(strip_->SlotCount(), std::min(c.slotCount, int(TThumbnailStrip::MaxSlots))) << c.name;
    EXPECT_EQ(strip_->PictureCount(), c.databaseCount) << c.name;
    EXPECT_EQ(countLine_.text(), countLine) << c.name;
  }
  // And takes the next picture after the last.
  strip_->Rebuild({}, Pictures(3, false), 3);
  TStripPicture next;
  // 103 follows the last number, 102, and the new count is exactly one above 3, so the picture is
  // added without a rebuild.
  next.ResimNo = 103;
  ASSERT_TRUE(strip_->Append(next, 4));
  EXPECT_EQ(strip_->SlotCount(), 4);
  EXPECT_EQ(strip_->Picture(4).ResimNo, 103);
  EXPECT_EQ(countLine_.text(), TThumbnailStrip::CountLineText(4, 0));
}
