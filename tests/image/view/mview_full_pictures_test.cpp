// The thumbnail view keeping full pictures (ietNormal) over a folder whose
// pictures together take more than its image cache lets wait to be written:
// scrolled as a user does, row by row and by jumps to the far end and back,
// every good file comes in, however the workers, the hand-over to the GUI
// thread and the image cache's writer thread meet.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QWindow>
#include <random>
#include <string>
#include <vector>

#include "image/core/ie_bitmap.h"
#include "image/view/dorozuv_mview.h"

namespace {

constexpr int kCell = 100;
// Generous: the bound only ends a run that would otherwise hang.
constexpr qint64 kBoundMs = 120000;

// Count photo-like JPEG pictures, a band of its own colour in each.
std::vector<std::string> Pictures(const QTemporaryDir& Dir, int Count, int W, int H) {
  QImage base(W, H, QImage::Format_RGB32);
  for (int y = 0; y < H; ++y) {
    auto* row = reinterpret_cast<QRgb*>(base.scanLine(y));
    for (int x = 0; x < W; ++x) row[x] = qRgb((x / 4) & 255, (y / 3) & 255, ((x + y) / 6) & 255);
  }
  std::vector<std::string> out;
  for (int i = 0; i < Count; ++i) {
    QImage p = base;
    QPainter(&p).fillRect(0, (i * 37) % (H - 20), W, 20, QColor::fromHsv((i * 13) % 360, 200, 220));
    out.push_back(Dir.filePath(QStringLiteral("p%1.jpg").arg(i, 4, 10, QLatin1Char('0'))).toStdString());
    EXPECT_TRUE(p.save(QString::fromStdString(out.back()), "JPG", 85));
  }
  return out;
}

// Scrolls the view to each place in turn, the program's event loop painting
// what it asks for, and waits at each until the cells in sight are in.
// Returns the first index in sight that never came in, or -1.
int Tour(TDorozUvMView& View, const std::vector<int>& Places) {
  for (int y : Places) {
    View.SetScrollY(y);
    QElapsedTimer t;
    t.start();
    for (;;) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 16);
      int missing = -1;
      for (int i = 0; i < View.EntryCount() && missing < 0; ++i)
        if (View.EntryVisibility(i) > 0 && !View.EntryCached(i)) missing = i;
      if (missing < 0) break;
      if (t.elapsed() > kBoundMs) return missing;
    }
  }
  return -1;
}

TEST(MViewFullPictures, EveryGoodFileComesInScrolledByRowsAndByJumps) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // 60 pictures of 1024 x 768 take 135 MB as the cache's blocks: far more
  // than may wait to be written or wait unstored.
  const auto files = Pictures(dir, 60, 1024, 768);
  for (int run = 0; run < 3; ++run) {
    TDorozUvMView view;
    view.resize(620, 310);  // six cells a row, three rows in sight
    view.SetThumbWidth(kCell);
    view.SetThumbHeight(kCell);
    view.SetGridWidth(-1);
    view.SetStoreType(ietNormal);
    view.SetThreadPoolSize(5);
    // A good file taken for a bad one shows the placeholder: it came in, wrongly.
    std::vector<int> wrong;
    view.OnWrongImage = [&wrong](TDorozUvMView*, TIEBitmap*, int Index, bool&) { wrong.push_back(Index); };
    view.IncPaintLock();
    for (int i = 0; i < int(files.size()); ++i) {
      view.InsertEntry(i);
      view.SetEntryFileName(i, files[size_t(i)]);
    }
    view.DecPaintLock();
    view.show();
    const int bottom = view.AreaHeight() - view.height();
    ASSERT_GT(bottom, 0);
    std::vector<int> places;
    std::mt19937 rnd(unsigned(run) + 1);
    if (run == 0) {
      for (int y = 0; y < bottom; y += kCell + view.VertBorder()) places.push_back(y);
      places.push_back(bottom);
    } else {
      // Jumps before the screen is in: the loads of the cells left behind
      // are cancelled and asked for again on the way back.
      for (int k = 0; k < 8; ++k) {
        view.SetScrollY(k % 2 ? 0 : bottom);
        QCoreApplication::processEvents();
        view.SetScrollY(int(rnd() % unsigned(bottom)));
        QCoreApplication::processEvents();
      }
      places = {bottom, 0, int(rnd() % unsigned(bottom)), bottom};
    }
    const int missing = Tour(view, places);
    EXPECT_EQ(missing, -1) << "run " << run << ": picture " << missing << " never came in; loads queued "
                           << view.QueuedCount() << ", running " << view.LoadJobCount();
    EXPECT_TRUE(wrong.empty()) << "run " << run << ": picture " << wrong.front() << " taken for a bad file";
    // Every picture has come in whole once the whole folder was in sight in turn.
    if (run == 0)
      for (int i = 0; i < view.EntryCount(); ++i) {
        TIEBitmap* b = view.GetEntryBitmap(i);
        EXPECT_TRUE(b && b->Width() == 1024 && b->Height() == 768) << i;
      }
  }
}

}  // namespace
