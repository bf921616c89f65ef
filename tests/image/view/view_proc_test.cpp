// The view's processing component: attachment, work limited to the
// selection mask, selection snapshots, and a view destroyed before it.
#include <gtest/gtest.h>

#include "image/core/dorozuv_proc.h"
#include "tests/image/view/view_test_helpers.h"

using namespace endo::test;

namespace {

TRGB At(TIEBitmap& b, int x, int y) {
  const uint8_t* p = b.GetScanline(y) + x * 3;
  return TRGB{p[0], p[1], p[2]};
}

TEST(ViewProc, GetProcWorksOnTheShownImageAndNotifies) {
  // Declared before the view: its destruction calls the listeners once more.
  int progress = -1;
  int changed = 0;
  auto v = MakeView(80, 60);
  SetImage(*v, 20, 10);
  v->SetOnProgress([&](void*, int per) { progress = per; });
  TDorozUvProc* proc = v->GetProc();
  EXPECT_EQ(proc, v->GetProc());
  EXPECT_EQ(proc->parent(), v.get());
  v->AddBitmapListener([&](TIEIOAttachedView*, bool) { ++changed; });
  v->OnImageChange = [&](TDorozUvView*) { ++changed; };
  proc->IntensityRGBall(0, 0, 10);
  EXPECT_EQ(At(*v->IEBitmap(), 3, 4), (TRGB{87, 4, 3}));
  EXPECT_EQ(progress, 100);
  EXPECT_GE(changed, 1);
  proc->SetBackground(0x123456);
  EXPECT_EQ(v->Background(), 0x123456);
}

TEST(ViewProc, OnlyPixelsUnderTheSelectionMaskChange) {
  struct Case {
    int depth;
    uint8_t inside;  // blue after +100 inside the selection
  };
  // An 8-bit mask of value 1 blends by 1/256 of the change; 255 almost fully.
  for (Case c : {Case{1, 177}, Case{8, 176}}) {
    auto v = MakeView(80, 60);
    v->MaskBitDepth = c.depth;  // the mask takes it with the next image
    SetImage(*v, 20, 10);
    ASSERT_EQ(v->SelectionMask().BitsPerPixel(), c.depth);
    v->SelectionBase = iesbBitmap;
    v->MaskFillValue = 255;
    v->SelectRectangle(2, 3, 5, 6, 0);
    ASSERT_TRUE(v->HasSelection()) << c.depth;
    v->GetProc()->IntensityRGBall(0, 0, 100);
    TIEBitmap& b = *v->IEBitmap();
    EXPECT_EQ(At(b, 2, 3).b, c.inside) << c.depth;
    EXPECT_EQ(At(b, 5, 6).b, c.inside) << c.depth;
    for (auto [x, y] : {std::pair{1, 3}, {6, 6}, {2, 2}, {5, 7}, {0, 0}, {19, 9}})
      EXPECT_EQ(At(b, x, y), PatternAt(x, y)) << c.depth << " " << x << "," << y;
    // Undo gives back the whole image.
    v->GetProc()->Undo();
    EXPECT_EQ(At(b, 3, 4), PatternAt(3, 4)) << c.depth;
  }
}

TEST(ViewProc, SelectionSnapshotsComeBack) {
  auto v = MakeView(80, 60);
  SetImage(*v, 20, 10);
  v->SelectionBase = iesbBitmap;
  v->SelectRectangle(2, 2, 6, 6, 0);
  TDorozUvProc* proc = v->GetProc();
  proc->SaveUndoCaptioned("selection", ieuSelection);
  v->SelectRectangle(10, 1, 12, 8, 0);
  EXPECT_EQ(v->SelectionLeft(), 10);
  proc->Undo();
  EXPECT_EQ(v->SelectionLeft(), 2);
  EXPECT_EQ(v->SelectionRight(), 6);
  EXPECT_EQ(proc->UndoCaptions(0), "selection");
}

TEST(ViewProc, DestroyedViewLeavesAnEmptyBitmapOfItsOwn) {
  TDorozUvProc proc;
  {
    auto v = MakeView(40, 30);
    SetImage(*v, 8, 8);
    proc.SetAttachedDorozUv(v.get());
    EXPECT_EQ(proc.IEBitmap(), v->IEBitmap());
    EXPECT_EQ(v->BitmapListenerCount(), 1);
  }
  EXPECT_EQ(proc.AttachedDorozUv(), nullptr);
  ASSERT_NE(proc.IEBitmap(), nullptr);
  EXPECT_TRUE(proc.IEBitmap()->IsEmpty());
  proc.IntensityRGBall(1, 1, 1);  // touches nothing freed
  proc.ConvertToGray();
  EXPECT_EQ(proc.UndoCount(), 0);

  // The component going first takes its listener away from the view.
  auto v = MakeView(40, 30);
  {
    TDorozUvProc shortLived;
    shortLived.SetAttachedDorozUv(v.get());
    EXPECT_EQ(v->BitmapListenerCount(), 1);
  }
  EXPECT_EQ(v->BitmapListenerCount(), 0);
}

TEST(ViewProc, RefusedFormatLeavesViewAndListsAlone) {
  int changed = 0;  // before the view, whose destruction notifies
  auto v = MakeView(40, 30);
  v->IEBitmap()->Allocate(6, 6, ie8p);
  v->IEBitmap()->Fill(3);
  v->AddBitmapListener([&](TIEIOAttachedView*, bool) { ++changed; });
  v->OnImageChange = [&](TDorozUvView*) { ++changed; };
  v->GetProc()->IntensityRGBall(10, 10, 10);
  EXPECT_EQ(v->GetProc()->UndoCount(), 0);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(v->IEBitmap()->GetByte(2, 2), 3);
}

TEST(ViewProc, ZoomedViewIsDrawnThroughTheResampler) {
  // Black and white columns shown ten times enlarged: with a zoom filter
  // the pixels between them are grey, without one they stay pure.
  for (TResampleFilter f : {rfFastLinear, rfNone}) {
    auto v = MakeView(100, 60);
    TIEBitmap& b = *v->IEBitmap();
    b.Allocate(2, 2, ie24RGB);
    for (int y = 0; y < 2; ++y) {
      uint8_t* row = b.GetScanline(y);
      for (int i = 0; i < 3; ++i) {
        row[i] = 0;
        row[3 + i] = 255;
      }
    }
    v->SetZoomFilter(f);
    v->SetZoom(1000);
    v->Update();
    const int x = v->ImageAreaLeft() + 5, y = v->ImageAreaTop() + 5;
    const int grey = qRed(ClientPixel(*v, x, y));
    if (f == rfNone) {
      EXPECT_TRUE(grey == 0 || grey == 255) << grey;
    } else {
      EXPECT_GT(grey, 0);
      EXPECT_LT(grey, 255);
    }
  }
}

}  // namespace
