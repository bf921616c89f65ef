// The button strip the data-aware edit and the grid's editor share: where
// its buttons and separators go, left to right and right to left, flat and
// raised, with hidden buttons taking no room.
#include "grid/editors/edit_button_strip.h"

#include <gtest/gtest.h>

#include <QFrame>
#include <QWidget>

namespace {

using endo::grid::EditButtonStrip;

TEST(EditButtonStrip, PlacesButtonsFromTheOuterEdgeInward) {
  // The main button 12 wide, a hidden one, then one 20 wide: the strip is
  // as high as the 12-pixel button (18 < 30), the 20-pixel one would take
  // the full height (30 is not below 30).
  std::vector<EditButtonStrip::Face> faces(3);
  faces[0].visible = true;
  faces[0].width = 12;
  faces[1].width = 40;
  faces[2].visible = true;
  faces[2].width = 20;
  faces[2].style = ebsEllipsisEh;
  struct Case {
    const char* name;
    bool flat, rtl;
    QRect area;
    QRect buttons[3];
    int separators[3];  // x of each separator; -1 when hidden
    int taken;
  } cases[] = {
      {"raised",
       false,
       false,
       QRect(0, 0, 200, 30),
       {QRect(168, 0, 12, 12), QRect(180, 0, 0, 12), QRect(180, 0, 20, 12)},
       {-1, -1, -1},
       32},
      {"flat",
       true,
       false,
       QRect(0, 0, 200, 30),
       {QRect(167, 0, 12, 12), QRect(179, 0, 0, 12), QRect(180, 0, 20, 12)},
       {166, -1, 179},
       34},
      {"inside a frame",
       true,
       false,
       QRect(2, 2, 100, 26),
       {QRect(69, 2, 12, 12), QRect(81, 2, 0, 12), QRect(82, 2, 20, 12)},
       {68, -1, 81},
       34},
      {"right to left",
       false,
       true,
       QRect(0, 0, 200, 30),
       {QRect(20, 0, 12, 12), QRect(20, 0, 0, 12), QRect(0, 0, 20, 12)},
       {-1, -1, -1},
       32},
      {"right to left, flat",
       true,
       true,
       QRect(0, 0, 200, 30),
       {QRect(21, 0, 12, 12), QRect(21, 0, 0, 12), QRect(0, 0, 20, 12)},
       {33, -1, 20},
       34},
  };
  for (const Case& c : cases) {
    QWidget host;
    int made = 0;
    EditButtonStrip strip(
        &host, [](TEditButtonControlEh*, bool, bool&, bool&) {}, [](TEditButtonControlEh*) {},
        [&](TEditButtonControlEh*, int index) { EXPECT_EQ(index, made++) << c.name; });
    EXPECT_EQ(strip.Place(faces, c.flat, c.area, c.rtl), c.taken) << c.name;
    ASSERT_EQ(strip.Controls().size(), 3u) << c.name;
    EXPECT_EQ(made, 3) << c.name;
    for (int i = 0; i < 3; ++i) {
      const EditButtonStrip::Control& control = strip.Controls()[i];
      EXPECT_EQ(control.button->geometry(), c.buttons[i]) << c.name << ", button " << i;
      EXPECT_EQ(control.button->isVisibleTo(&host), faces[i].visible) << c.name << ", button " << i;
      EXPECT_EQ(control.button->Flat(), c.flat) << c.name << ", button " << i;
      EXPECT_EQ(control.button->Style(), faces[i].style) << c.name << ", button " << i;
      EXPECT_EQ(control.separator->isVisibleTo(&host), c.separators[i] >= 0) << c.name << ", separator " << i;
      if (c.separators[i] >= 0) {
        EXPECT_EQ(control.separator->geometry(), QRect(c.separators[i], c.area.top(), 1, 12)) << c.name << ", " << i;
      }
    }
    EXPECT_EQ(strip.IndexOf(strip.Controls()[2].button), 2) << c.name;
    EXPECT_EQ(strip.IndexOf(&host), -1) << c.name;
  }
}

TEST(EditButtonStrip, FewerFacesRemoveControlsAndDefaultWidthsFollowTheLook) {
  QWidget host;
  EditButtonStrip strip(
      &host, [](TEditButtonControlEh*, bool, bool&, bool&) {}, [](TEditButtonControlEh*) {});
  std::vector<EditButtonStrip::Face> faces(3);
  for (auto& f : faces) f.visible = true;
  const QRect area(0, 0, 300, 100);
  EXPECT_EQ(strip.Place(faces, false, area, false), 3 * SystemVScrollWidth());
  faces.resize(1);
  EXPECT_EQ(strip.Place(faces, true, area, false), FlatButtonWidth() + 1);
  EXPECT_EQ(strip.Controls().size(), 1u);
  EXPECT_EQ(host.findChildren<TEditButtonControlEh*>().size(), 1) << "the removed controls are gone";
  EXPECT_EQ(host.findChildren<QFrame*>().size(), 1);
  // A button half again as high as it is wide fits below 30 pixels at 19
  // wide; at 20 wide it would not, and takes the full height.
  for (int width : {19, 20}) {
    faces[0].width = width;
    strip.Place(faces, false, QRect(0, 0, 100, 30), false);
    EXPECT_EQ(strip.Controls()[0].button->height(), width == 19 ? 19 : 30) << width;
  }
}

}  // namespace
