// The view with its I/O component (a JPEG file shown with its resolution,
// the component following layer changes and the view's end), the view
// messages, and the legacy host-bitmap mode.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "image/io/dorozuv_io.h"
#include "tests/image/view/view_test_helpers.h"
#include "tests/support/test_support.h"

namespace {

using namespace endo::test;

TEST(ViewIO, JpegLoadedThroughGetIOShowsWithItsResolution) {
  QTemporaryDir dir;
  std::string path = dir.filePath("pic.jpg").toStdString();
  {
    TDorozUvIO writer;
    TIEBitmap* b = writer.IEBitmap();
    b->Allocate(64, 48, ie24RGB);
    b->Fill(0x2080E0);  // red 0xE0, green 0x80, blue 0x20
    writer.Params().SetDPIX(150);
    writer.Params().SetDPIY(75);
    writer.Params().JPEGQuality = 100;
    writer.SaveFile(path);
    ASSERT_FALSE(writer.AbortFlag);
  }
  auto v = MakeView(100, 100);
  TDorozUvIO* io = v->GetIO();
  EXPECT_EQ(v->GetIO(), io);  // created once
  int progress = -1;
  v->SetOnProgress([&](void*, int per) { progress = per; });
  int changed = 0;
  v->OnImageChange = [&](TDorozUvView*) { ++changed; };
  io->LoadFile(path);
  ASSERT_FALSE(io->AbortFlag);
  EXPECT_EQ(progress, 100);  // the component took the view's progress event
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(v->IEBitmap()->Width(), 64);
  EXPECT_EQ(v->DPIX(), 150);
  EXPECT_EQ(v->DPIY(), 75);
  QRgb shown = ClientPixel(*v, 50, 50);  // centred 64 × 48 picture
  EXPECT_NEAR(qRed(shown), 0xE0, 3);
  EXPECT_NEAR(qGreen(shown), 0x80, 3);
  EXPECT_NEAR(qBlue(shown), 0x20, 3);
}

// A load on a job thread reaches the view through its message queue (8024):
// nothing changes on the view's side until the queue runs, and a view that
// is gone by then gets nothing.
TEST(ViewIO, JobsUpdateTheViewThroughItsQueue) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("job.jpg").toStdString();
  {
    TDorozUvIO writer;
    writer.IEBitmap()->Allocate(32, 24, ie24RGB);
    writer.SaveFile(path);
    ASSERT_FALSE(writer.AbortFlag);
  }
  for (bool destroyFirst : {false, true}) {
    auto v = MakeView(100, 100);
    int changed = 0;
    v->OnImageChange = [&](TDorozUvView*) { ++changed; };
    TDorozUvIO* io = v->GetIO();
    io->AsyncMode = true;
    io->LoadFile(path);
    io->WaitJobs(false);
    ASSERT_FALSE(io->AbortFlag) << io->AbortReason;
    EXPECT_EQ(changed, 0) << "told from the job's thread";
    if (destroyFirst) {
      v.reset();  // the queued update is dropped with the view
      QCoreApplication::processEvents();
      continue;
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(v->IEBitmap()->Width(), 32);
  }
}

TEST(ViewIO, ComponentFollowsLayersAndTheViewsEnd) {
  TDorozUvIO io;
  auto v = std::make_unique<TDorozUvView>();
  io.SetAttachedDorozUv(v.get());
  EXPECT_NE(io.ListenerHandle(), nullptr);
  EXPECT_EQ(io.IEBitmap(), v->IEBitmap());
  v->AddLayer();
  EXPECT_EQ(io.IEBitmap(), v->IEBitmap());  // told through its listener
  v->SelectLayer(0);
  EXPECT_EQ(io.IEBitmap(), v->GetLayer(0)->Bitmap());
  v.reset();
  EXPECT_EQ(io.AttachedDorozUv(), nullptr);
  EXPECT_EQ(io.ListenerHandle(), nullptr);
  ASSERT_NE(io.IEBitmap(), nullptr);
  EXPECT_TRUE(io.OwnsBitmap());
  // Attaching elsewhere removes the listener from the first view.
  TDorozUvView a, b;
  io.SetAttachedDorozUv(&a);
  io.SetAttachedDorozUv(&b);
  EXPECT_EQ(a.BitmapListenerCount(), 0);
  EXPECT_EQ(b.BitmapListenerCount(), 1);
}

TEST(ViewMessages, FramesFromConnectedSendersOnly) {
  auto v = MakeView(50, 50);
  int frames = 0, events = 0;
  v->OnDShowNewFrame = [&](TDorozUvView*) { ++frames; };
  v->OnDShowEvent = [&](TDorozUvView*) { ++events; };
  auto sender = std::make_shared<TIEMessageSender>();
  TDorozUvView::PostViewMessage(v.get(), IEM_NEWFRAME, sender);
  TDorozUvView::PostViewMessage(v.get(), IEM_EVENT, sender);
  TDorozUvView::PostViewMessage(v.get(), IEM_NEWFRAME);  // no sender
  ASSERT_TRUE(WaitFor([&] { return frames == 1 && events == 1; }));
  // Disconnected, or freed, while its messages were queued: dropped.
  TDorozUvView::PostViewMessage(v.get(), IEM_NEWFRAME, sender);
  sender->Connected = false;
  auto freed = std::make_shared<TIEMessageSender>();
  TDorozUvView::PostViewMessage(v.get(), IEM_NEWFRAME, freed);
  freed.reset();
  // An update request runs Update on arrival.
  int builds = v->BackBufferBuilds();
  TDorozUvView::PostViewMessage(v.get(), IEM_UPDATE);
  ASSERT_TRUE(WaitFor([&] {
    v->repaint();
    return v->BackBufferBuilds() > builds;
  }));
  QCoreApplication::processEvents();
  EXPECT_EQ(frames, 1);
  // Messages still queued when the view goes away are dropped.
  auto live = std::make_shared<TIEMessageSender>();
  TDorozUvView::PostViewMessage(v.get(), IEM_NEWFRAME, live);
  v.reset();
  QCoreApplication::processEvents();
  EXPECT_EQ(frames, 1);
}

TEST(ViewLegacy, HostBitmapFollowsTheMode) {
  int notified = 0;  // before the view, whose destruction notifies
  TDorozUvView v;
  v.AddBitmapListener([&](TIEIOAttachedView*, bool) { ++notified; });
  ASSERT_NE(v.GetTBitmap(), nullptr);
  v.SetLegacyBitmap(false);
  EXPECT_EQ(v.GetTBitmap(), nullptr);
  EXPECT_NE(v.IEBitmap()->Location(), ieTBitmap);
  v.SetLegacyBitmap(false);  // unchanged: nothing
  EXPECT_EQ(notified, 1);
  v.SetLegacyBitmap(true);
  ASSERT_NE(v.GetTBitmap(), nullptr);
  EXPECT_EQ(notified, 2);
  // A client changes the host bitmap directly, then calls Update.
  *v.GetTBitmap() = QImage(30, 20, QImage::Format_BGR888);
  v.Update();
  EXPECT_EQ(v.IEBitmap()->Width(), 30);
  EXPECT_EQ(v.SelectionMask().Width(), 30);
}

TEST(ViewDelayZoomFilter, FilterReturnsAfterFourTicks) {
  auto v = MakeView(100, 100);
  SetImage(*v, 50, 50);
  v->SetZoomFilter(rfFastLinear);
  v->DelayZoomFilter = true;
  v->SetZoom(200);
  v->SetZoom(150);
  EXPECT_EQ(v->FilterDelay(), 4);
  EXPECT_EQ(v->OutlineDelay(), 2);
  int builds = v->BackBufferBuilds();
  v->grab();
  for (int i = 0; i < 4; ++i) v->SelectionTimerTick();
  EXPECT_EQ(v->FilterDelay(), 0);
  v->grab();
  EXPECT_GT(v->BackBufferBuilds(), builds + 1);  // redrawn once more, with the filter
  EXPECT_FALSE(v->SelectionTimerActive());
}

}  // namespace
