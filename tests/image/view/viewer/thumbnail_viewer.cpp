// A small thumbnail viewer for trying the thumbnail view by hand: the
// pictures of a folder load in the background while you scroll; click, Shift
// and Ctrl select, the arrow keys move, "Slide show" plays the folder.
//   thumbnail_viewer <folder> [--shot file.png | --tour out-folder]
// With --shot it waits until the visible thumbnails are in, saves a picture
// of the window and quits (also offscreen). With --tour it walks through the
// view by itself and saves a picture after each step into out-folder: the
// top, a fast scroll to the middle, Shift and Ctrl selections, the first
// picture that cannot be read, a slide show.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <functional>
#include <vector>

#include "image/view/dorozuv_mview.h"

namespace {

// A click at the middle of cell Index with the modifier keys, as the mouse gives it.
void ClickCell(TDorozUvMView& View, int Index, Qt::KeyboardModifiers Mods) {
  const int x = View.EntryColumn(Index) * (View.ThumbWidth() + View.HorizBorder()) + View.HorizBorder();
  const int y = View.EntryRow(Index) * (View.ThumbHeight() + View.VertBorder()) + View.VertBorder();
  if (View.EntryVisibility(Index) != 2) View.SetScrollY(y - View.VertBorder());
  const QPointF at(x - View.ScrollX() + View.ThumbWidth() / 2, y - View.ScrollY() + View.ThumbHeight() / 2);
  QMouseEvent press(QEvent::MouseButtonPress, at, View.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Mods);
  QApplication::sendEvent(&View, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, View.mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Mods);
  QApplication::sendEvent(&View, &release);
}

// A cell wholly in sight: where the user would scroll to.
void ShowCell(TDorozUvMView& View, int Index) {
  if (View.EntryVisibility(Index) == 2) return;
  View.SetScrollY(View.EntryRow(Index) * (View.ThumbHeight() + View.VertBorder()));
}

bool VisibleCellsIn(TDorozUvMView& View) {
  for (int i = 0; i < View.EntryCount(); ++i)
    if (View.EntryVisibility(i) > 0 && !View.EntryCached(i)) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: thumbnail_viewer <folder> [--shot file.png]\n");
    return 2;
  }
  QString shot, tour;
  if (argc >= 4 && QString::fromLocal8Bit(argv[2]) == QStringLiteral("--shot")) shot = QString::fromLocal8Bit(argv[3]);
  if (argc >= 4 && QString::fromLocal8Bit(argv[2]) == QStringLiteral("--tour")) tour = QString::fromLocal8Bit(argv[3]);
  QDir dir(QString::fromLocal8Bit(argv[1]));
  const QStringList files =
      dir.entryList({"*.jpg", "*.jpeg", "*.png", "*.bmp", "*.gif", "*.tif", "*.tiff", "*.pcx", "*.tga", "*.ppm"},
                    QDir::Files, QDir::Name);
  QWidget window;
  window.setWindowTitle(dir.absolutePath());
  auto* layout = new QVBoxLayout(&window);
  auto* view = new TDorozUvMView(&window);
  layout->addWidget(view, 1);
  auto* row = new QHBoxLayout;
  layout->addLayout(row);
  auto* status = new QLabel(&window);
  row->addWidget(status, 1);
  auto* play = new QPushButton(QStringLiteral("Slide show"), &window);
  play->setCheckable(true);
  row->addWidget(play);
  QObject::connect(play, &QPushButton::toggled, view, [view](bool on) { view->SetSlideShow(on); });
  view->SetStoreType(ietThumb);
  view->SetGridWidth(-1);
  view->EnableMultiSelect = true;
  view->SetBackground(0xFFFFFF);
  view->IncPaintLock();
  for (int i = 0; i < files.size(); ++i) {
    view->InsertEntry(i);
    view->SetEntryFileName(i, dir.filePath(files[i]).toStdString());
    view->EntryText(i, 1)->Text = files[i];
    view->SetEntryDelay(i, 700);
  }
  view->DecPaintLock();
  view->OnImageSelect = [status, &files](TDorozUvMView* v, int idx) {
    status->setText(QStringLiteral("%1 selected, current %2 (%3 x %4)")
                        .arg(v->SelectedEntries().size())
                        .arg(idx >= 0 && idx < files.size() ? files[idx] : QString())
                        .arg(v->EntryFullWidth(idx))
                        .arg(v->EntryFullHeight(idx)));
  };
  window.resize(900, 600);
  window.show();
  if (!shot.isEmpty()) {
    auto* poll = new QTimer(&window);
    static QElapsedTimer clock;
    clock.start();
    QObject::connect(poll, &QTimer::timeout, &window, [&, view] {
      bool all = true;
      for (int i = 0; i < view->EntryCount(); ++i)
        if (view->EntryVisibility(i) > 0 && !view->EntryCached(i)) all = false;
      if (!all && clock.elapsed() < 20000) return;
      window.grab().save(shot);
      app.quit();
    });
    poll->start(50);
  }
  if (!tour.isEmpty()) {
    QDir().mkpath(tour);
    // Each step runs once its condition holds; a picture of the window follows.
    struct Step {
      QString name;
      std::function<void()> act;
      std::function<bool()> ready;
    };
    const int rowHeight = view->ThumbHeight() + view->VertBorder();
    int corrupt = -1;
    std::vector<Step> steps = {
        {"01-top", [] {}, [view] { return VisibleCellsIn(*view); }},
        // One row a frame (16 ms) down to the middle, then the cells in sight load.
        {"02-scrolled-fast",
         [view, rowHeight] {
           auto* frame = new QTimer(view);
           QObject::connect(frame, &QTimer::timeout, view, [view, frame, rowHeight] {
             view->SetScrollY(view->ScrollY() + rowHeight);
             if (view->ScrollY() >= view->AreaHeight() / 2) frame->deleteLater();
           });
           frame->start(16);
         },
         [view] { return view->ScrollY() >= view->AreaHeight() / 2 && VisibleCellsIn(*view); }},
        {"03-shift-and-ctrl",
         [view] {
           const int first = view->EntryAtPoint(view->ThumbWidth() / 2, view->ThumbHeight() / 2 + view->VertBorder());
           const int columns = std::max(1, view->ColumnsPerRow());
           ClickCell(*view, first + 1, Qt::NoModifier);
           ClickCell(*view, first + columns + 2, Qt::ShiftModifier);
           ClickCell(*view, first + 2 * columns + 1, Qt::ControlModifier);
           ClickCell(*view, first + 2, Qt::ControlModifier);  // taken out again
         },
         [view] { return VisibleCellsIn(*view); }},
        {"04-placeholder",
         [view, &corrupt, &files] {
           for (int i = 0; i < files.size() && corrupt < 0; ++i)
             if (files[i].contains(QStringLiteral("corrupt"))) corrupt = i;
           view->ClearSelection();
           if (corrupt < 0) return;
           view->SetCurrentEntry(corrupt);
           ShowCell(*view, corrupt);
         },
         [view] { return VisibleCellsIn(*view); }},
        {"05-slide-show", [play] { play->setChecked(true); }, [view] { return view->ShownEntry() >= 2; }},
    };
    auto* poll = new QTimer(&window);
    static QElapsedTimer clock;
    size_t next = 0;
    bool acted = false;
    QObject::connect(poll, &QTimer::timeout, &window, [&, poll] {
      if (next == steps.size()) {
        play->setChecked(false);
        poll->stop();
        app.quit();
        return;
      }
      Step& step = steps[next];
      if (!acted) {
        step.act();
        acted = true;
        clock.start();
        return;
      }
      if (!step.ready() && clock.elapsed() < 30000) return;
      const QString file = QDir(tour).filePath(step.name + QStringLiteral(".png"));
      window.grab().save(file);
      std::printf("%s%s\n", qPrintable(file), step.ready() ? "" : " (timed out)");
      ++next;
      acted = false;
    });
    poll->start(50);
    return app.exec();  // the steps live in this block
  }
  return app.exec();
}
