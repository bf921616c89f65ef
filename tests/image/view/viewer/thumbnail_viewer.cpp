// A small thumbnail viewer for trying the thumbnail view by hand: the
// pictures of a folder load in the background while you scroll; click, Shift
// and Ctrl select, the arrow keys move.
//   thumbnail_viewer <folder> [--shot file.png]
// With --shot it waits until the visible thumbnails are in, saves a picture
// of the window and quits (also offscreen).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>

#include "image/view/dorozuv_mview.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: thumbnail_viewer <folder> [--shot file.png]\n");
    return 2;
  }
  QString shot;
  if (argc >= 4 && QString::fromLocal8Bit(argv[2]) == QStringLiteral("--shot")) shot = QString::fromLocal8Bit(argv[3]);
  QDir dir(QString::fromLocal8Bit(argv[1]));
  const QStringList files =
      dir.entryList({"*.jpg", "*.jpeg", "*.png", "*.bmp", "*.gif", "*.tif", "*.tiff", "*.pcx", "*.tga", "*.ppm"},
                    QDir::Files, QDir::Name);
  QWidget window;
  window.setWindowTitle(dir.absolutePath());
  auto* layout = new QVBoxLayout(&window);
  auto* view = new TDorozUvMView(&window);
  layout->addWidget(view, 1);
  auto* status = new QLabel(&window);
  layout->addWidget(status);
  view->SetStoreType(ietThumb);
  view->SetGridWidth(-1);
  view->EnableMultiSelect = true;
  view->SetBackground(0xFFFFFF);
  view->IncPaintLock();
  for (int i = 0; i < files.size(); ++i) {
    view->InsertEntry(i);
    view->SetEntryFileName(i, dir.filePath(files[i]).toStdString());
    view->EntryText(i, 1)->Text = files[i];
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
  return app.exec();
}
