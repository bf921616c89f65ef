// The anti-aliased label: sizing, redraws on change, transparency.
#include "skin/aa_label.h"

#include <gtest/gtest.h>

#include <QPalette>

namespace {

// The parent owns the label, so the tests never delete it. The fixed 24-pixel font keeps sizes off
// the platform's default. Loaded() is left to the caller, because what is set before and after
// that call is what the tests compare.
TAALabel* MakeLabel(QWidget* parent, const QString& caption) {
  auto* label = new TAALabel(parent);
  QFont font = label->font();
  font.setPixelSize(24);
  label->setFont(font);
  label->SetCaption(caption);
  return label;
}

TEST(AALabel, AutoSizeTakesTheShadowOffsets) {
  QWidget parent;
  TAALabel* plain = MakeLabel(&parent, QStringLiteral("正在处理"));
  plain->Loaded();
  TAALabel* shadowed = MakeLabel(&parent, QStringLiteral("正在处理"));
  shadowed->AAType.Effect.Shadow().SetEnabled(true);
  shadowed->Loaded();
  ASSERT_GT(plain->width(), 0);
  // Only the shadow differs between the two labels, so the 2 extra pixels each way come from its
  // default offsets.
  EXPECT_EQ(shadowed->size(), plain->size() + QSize(2, 2));
  shadowed->SetBorder(3);
  // A border of 3 counts on both sides: 2 for the shadow + 2 * 3 = 8. The resize must follow from
  // SetBorder alone, as Loaded() is not called again.
  EXPECT_EQ(shadowed->size(), plain->size() + QSize(8, 8));
}

TEST(AALabel, NothingIsDrawnBeforeLoadingAndChangesRedrawAfter) {
  QWidget parent;
  TAALabel* label = MakeLabel(&parent, QStringLiteral("abc"));
  label->AAType.Effect.SetBlur(20);
  EXPECT_TRUE(label->Buffer.isNull());
  label->Loaded();
  ASSERT_FALSE(label->Buffer.isNull());
  // QImage shares its pixels until one side writes, so this copy keeps the old picture when the
  // label redraws.
  const QImage before = label->Buffer;
  label->SetCaption(QStringLiteral("abcd"));
  EXPECT_NE(label->Buffer, before);
  EXPECT_GT(label->width(), before.width());
}

TEST(AALabel, TransparentLabelShowsTheSiblingUnderIt) {
  QWidget parent;
  parent.resize(200, 100);
  QPalette white = parent.palette();
  white.setColor(QPalette::Window, Qt::white);
  parent.setPalette(white);
  parent.setAutoFillBackground(true);
  auto* sibling = new QWidget(&parent);
  sibling->setGeometry(0, 0, 40, 100);
  QPalette red = sibling->palette();
  red.setColor(QPalette::Window, Qt::red);
  sibling->setPalette(red);
  sibling->setAutoFillBackground(true);
  // The leading spaces keep the ink away from the left edge, where the background is sampled.
  TAALabel* label = MakeLabel(&parent, QStringLiteral("   x"));
  // At x = 20 the label straddles the sibling's right edge at 40: its column 2 is parent column 22
  // (red), its column 25 is parent column 45 (white).
  label->move(20, 10);
  label->Effect().SetTransparent(true);
  label->SetColor(0x00FF00);  // green: must not show when transparent
  label->Loaded();
  parent.show();
  // Left part of the label over the sibling: red; right part: the parent.
  EXPECT_EQ(label->Buffer.pixelColor(2, 2), QColor(Qt::red));
  EXPECT_EQ(label->Buffer.pixelColor(25, 2), QColor(Qt::white));
  label->Effect().SetTransparent(false);
  EXPECT_EQ(label->Buffer.pixelColor(2, 2), QColor(Qt::green));
}

}  // namespace
