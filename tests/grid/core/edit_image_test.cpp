// The image at the left edge of a data-aware edit: the room it takes, how
// it is copied, what it draws and the height it asks for.
#include "grid/editors/edit_image.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include "grid/core/columns.h"
#include "grid/editors/db_edit.h"

namespace {

// One flat colour lets a test sample any pixel of the drawn image and know what to expect; fill
// also matters because a new QImage starts with undefined pixels.
QImage Filled(int w, int h, QColor c) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(c);
  return image;
}

TEST(EditImage, TakesRoomOnlyWhenShownWithImages) {
  TImageList images;
  images.Add(Filled(16, 16, Qt::red));
  TEditImageEh image;
  int changes = 0;
  image.OnChanged = [&](TEditImageEh*) { ++changes; };
  struct Step {
    const char* name;
    std::function<void()> act;
    // The room taken is the image's width plus 4: the 16 pixel image takes 20, and an explicit
    // width of 10 takes 14.
    int width;
  } steps[] = {
      {"hidden", [&] { image.SetImages(&images); }, 0},
      {"shown", [&] { image.SetVisible(true); }, 20},
      {"own width", [&] { image.SetWidth(10); }, 14},
      {"no images", [&] { image.SetImages(nullptr); }, 0},
  };
  // The steps build on each other, so their order is part of the test.
  for (const Step& s : steps) {
    s.act();
    EXPECT_EQ(image.ImageWidth(), s.width) << s.name;
  }
  EXPECT_EQ(changes, 4);
  image.SetImageIndex(0);
  EXPECT_EQ(changes, 4) << "setting the same value is no change";

  TEditImageEh copy;
  // The last step removed the list. Visible and the width of 10 are still set from the steps, and
  // the copy is checked for them.
  image.SetImages(&images);
  image.SetImageIndex(3);
  // Set away from its default, so that a copied value would show in the copy.
  image.SetUseImageHeight(false);
  copy.Assign(image);
  EXPECT_EQ(copy.Images(), &images);
  EXPECT_EQ(copy.ImageIndex(), 3);
  EXPECT_TRUE(copy.Visible());
  EXPECT_EQ(copy.Width(), 10);
  EXPECT_TRUE(copy.UseImageHeight()) << "not copied";
}

TEST(EditImage, TheEditDrawsItLeftOfTheTextAndGrowsForIt) {
  TImageList images;
  images.Add(Filled(16, 40, QColor(255, 0, 0)));
  TCustomDBEditEh edit;
  // Taken before the image exists, to compare with once the image no longer counts for the height.
  const int plainHeight = edit.sizeHint().height();
  edit.EditImage()->SetImages(&images);
  edit.EditImage()->SetVisible(true);
  EXPECT_EQ(edit.textMargins().left(), 20) << "the text starts right of the image";
  EXPECT_GE(edit.sizeHint().height(), 40) << "a taller image makes the edit taller";
  edit.EditImage()->SetUseImageHeight(false);
  EXPECT_EQ(edit.sizeHint().height(), plainHeight);

  edit.resize(120, 44);
  const QImage shot = edit.grab().toImage();
  // Half of the 20 pixels of room, so the middle of the image.
  const QPoint centre(edit.contentsRect().left() + 10, edit.height() / 2);
  EXPECT_EQ(QColor(shot.pixel(centre)), QColor(255, 0, 0));
  edit.EditImage()->SetImageIndex(-1);
  EXPECT_NE(QColor(edit.grab().toImage().pixel(centre)), QColor(255, 0, 0)) << "index -1 draws nothing";
}

}  // namespace
