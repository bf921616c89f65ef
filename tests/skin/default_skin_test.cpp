// The skin the workstation ships in resources/skins.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "skin/skin_bitmap.h"
#include "skin/skin_data.h"
#include "skin_test_util.h"

namespace {

// The path is fixed at build time to the source tree, so the tests read the skin there whatever
// the working directory is.
const QString kSkinFolder = QStringLiteral(ENDO_SOURCE_DIR "/resources/skins");

TEST(DefaultSkin, LoadsCompletely) {
  skin_test::CapturedMessages messages;
  TSkinData skin;
  skin.SetSkinFile(kSkinFolder + "/bluegrey.skn");
  // An assertion that ends the test, since the checks below would only repeat a failed load.
  ASSERT_FALSE(skin.SkinPending());
  EXPECT_TRUE(messages.texts.isEmpty());
  EXPECT_EQ(skin.SkinName(), "蓝灰");

  for (auto side : {TSkinData::bsLeft, TSkinData::bsRight, TSkinData::bsTop, TSkinData::bsBottom}) {
    SCOPED_TRACE(side);
    EXPECT_FALSE(skin.Border(side).Bitmap.isNull());
    // The caption height below divides by this frame count.
    EXPECT_EQ(skin.Border(side).Frame, 2);
  }
  // Caption height per state.
  EXPECT_EQ(skin.Border(TSkinData::bsTop).Bitmap.height() / skin.Border(TSkinData::bsTop).Frame, 26);

  const std::vector<TDataSkinSysButton>& buttons = skin.SysButtons();
  // The exact count matters because the loop below would pass on an empty list.
  ASSERT_EQ(buttons.size(), 8u);
  for (const TDataSkinSysButton& b : buttons) {
    SCOPED_TRACE(b.Name.toStdString());
    // Only the system-menu button shows the window's icon instead of an image.
    EXPECT_EQ(b.Bitmap.isNull(), b.Action == 3);
  }

  EXPECT_FALSE(skin.Buttons().Bitmap.isNull());
  EXPECT_EQ(skin.Buttons().CheckButtonFrame, 4);
  EXPECT_EQ(skin.Buttons().RadioButtonFrame, 4);
  for (auto kind : {TSkinObjectKind::Tabs, TSkinObjectKind::GroupBoxEdge, TSkinObjectKind::ComboButton,
                    TSkinObjectKind::MenuItem, TSkinObjectKind::MenuBackground, TSkinObjectKind::Headerbar,
                    TSkinObjectKind::menuBar, TSkinObjectKind::Progress}) {
    SCOPED_TRACE(SkinObjectSectionName(kind).toStdString());
    // Object() may give null for a kind the skin lacks, so this must end the test before the
    // pointer is used.
    ASSERT_NE(skin.Object(kind), nullptr);
    EXPECT_FALSE(skin.Object(kind)->Bitmap.isNull());
  }
  // Bitmap2 is reached through BorderObject(), not through Object() as in the loop above.
  EXPECT_FALSE(skin.BorderObject(TSkinObjectKind::Progress)->Bitmap2.isNull());
  EXPECT_EQ(skin.Colours().ButtonFace, RGBColor(226, 231, 236));
}

TEST(DefaultSkin, HoldsTheImagesOfTheControlPainters) {
  skin_test::CapturedMessages messages;
  TSkinData skin;
  skin.SetSkinFile(kSkinFolder + "/bluegrey.skn");
  ASSERT_FALSE(skin.SkinPending());
  // The table fixes the width of a single frame; the frame count comes from the skin itself.
  struct Row {
    TSkinObjectKind kind;
    int frameWidth;  // each frame's width: the image divides into whole frames
    bool secondImage;
  } rows[] = {
      {TSkinObjectKind::Scrollbar, 16, false},         {TSkinObjectKind::HorzScroll, 16, false},
      {TSkinObjectKind::VertScroll, 16, false},        {TSkinObjectKind::HorzScrollThumb, 16, false},
      {TSkinObjectKind::VertScrollThumb, 16, false},   {TSkinObjectKind::Tabs, 30, true},
      {TSkinObjectKind::SunkEdge, 12, false},          {TSkinObjectKind::ExtraImages, 9, false},
      {TSkinObjectKind::StatusBarEdges, 12, false},    {TSkinObjectKind::UpDownHorz, 12, true},
      {TSkinObjectKind::UpDownVert, 16, true},         {TSkinObjectKind::TrackbarThumbHorz, 11, false},
      {TSkinObjectKind::TrackbarThumbVert, 20, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(SkinObjectSectionName(r.kind).toStdString());
    const TDataSkinObject* o = skin.Object(r.kind);
    ASSERT_NE(o, nullptr);
    ASSERT_FALSE(o->Bitmap.isNull());
    // Multiplying, not dividing, catches leftover pixels: with 23 frames of 16 the scroll bar
    // image must be exactly 368 wide, and 370 would fail though 370 / 23 is still 16.
    EXPECT_EQ(o->Bitmap.width(), r.frameWidth * o->Frame);
    // A false entry makes no claim: a second image in such a kind would go unnoticed.
    if (r.secondImage) {
      EXPECT_FALSE(skin.BorderObject(r.kind)->Bitmap2.isNull());
    }
  }
  // The width check uses the skin's own Frame, so image and count could change together and still
  // agree. These two counts are therefore pinned.
  EXPECT_EQ(skin.Object(TSkinObjectKind::Scrollbar)->Frame, 23);
  EXPECT_EQ(skin.Object(TSkinObjectKind::VertScrollThumb)->Frame, 3);
}

// The packed file must hold the current sources, byte for byte.
TEST(DefaultSkin, ArchiveMatchesItsSources) {
  skin_test::CapturedMessages messages;
  QFile file(kSkinFolder + "/bluegrey.skn");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  // The archive is opened with the reader directly, without TSkinData, to get at the stored bytes
  // of each entry.
  TMemoryStream archive = skin_test::StreamOf(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  TSkinReader reader;
  ASSERT_TRUE(reader.Load(archive));

  const QDir sources(kSkinFolder + "/bluegrey");
  QStringList packed;
  for (const QString& name : reader.Names()) {
    SCOPED_TRACE(name.toStdString());
    TMemoryStream entry;
    reader.ReadEntry(name, entry);
    QFile source(sources.filePath(name));
    // This also fails for an entry whose source file has been removed or renamed.
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray expected = source.readAll();
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(entry.Memory()), static_cast<qsizetype>(entry.Size())),
              expected);
    // Equal bytes show only that the copy is faithful; decoding shows that the bitmap is one the
    // skin code can read.
    if (name.endsWith(".bmp")) {
      EXPECT_FALSE(DecodeSkinBitmap(entry.Memory(), static_cast<size_t>(entry.Size())).isNull());
    }
    packed.append(name);
  }
  // The loop above starts from the archive and cannot see a source that was never packed.
  // Comparing the two name lists finds it.
  QStringList bitmaps = sources.entryList({"*.bmp"}, QDir::Files);
  // The filter takes bitmaps only, so the one ini file is added by name. Both lists are then
  // sorted, which leaves the order inside the archive free.
  bitmaps.append("bluegrey.ini");
  bitmaps.sort();
  packed.sort();
  EXPECT_EQ(packed, bitmaps);
}

}  // namespace
