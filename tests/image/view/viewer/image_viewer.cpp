// A small viewer for trying the image view by hand: wheel zoom, drag scroll
// (middle of the toolbar: choose the tool), rectangle selection with marching
// ants, a magic wand (outline, connected fill or global; Shift adds) and a
// lens to drag over the picture. "Save as…" chooses the save parameters in
// the preview dialog (every format page) and then a file name.
//   image_viewer <picture file> [--shots <folder> | --wand-shots <folder>]
// --shots writes a picture of every page of the dialog, full and simplified,
// and of the palette picker into the folder, then ends. --wand-shots clicks
// the magic wand at the middle of the picture in each of its three modes and
// writes a picture of the window after each.
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>

#include "image/io/dorozuv_io.h"
#include "image/io/format_registry.h"
#include "image/view/dorozuv_view.h"
#include "image/view/io_previews.h"
#include "image/view/palette_dialog.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: image_viewer <picture file>\n");
    return 2;
  }
  QWidget window;
  window.setWindowTitle(QString::fromLocal8Bit(argv[1]));
  auto* layout = new QVBoxLayout(&window);
  auto* tools = new QHBoxLayout;
  layout->addLayout(tools);
  auto* view = new TDorozUvView(&window);
  layout->addWidget(view, 1);
  auto* status = new QLabel(&window);
  layout->addWidget(status);
  view->SetBackgroundStyle(iebsChessboard);
  view->SetBackground(0xC0C0C0);
  view->GetIO()->LoadFile(argv[1]);
  if (view->GetIO()->AbortFlag) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  auto* group = new QButtonGroup(&window);
  struct Tool {
    const char* caption;
    TIEMouseInteract modes;
  } toolRows[] = {
      {"Scroll", IEMI(miScroll)},     {"Rectangle", IEMI(miSelect)},     {"Circle", IEMI(miSelectCircle)},
      {"Lasso", IEMI(miSelectLasso)}, {"Wand", IEMI(miSelectMagicWand)}, {"Lens", IEMI(miMoveLayers, miResizeLayers)},
  };
  int lens = -1;
  for (const Tool& t : toolRows) {
    auto* b = new QPushButton(QString::fromLatin1(t.caption), &window);
    b->setCheckable(true);
    group->addButton(b);
    tools->addWidget(b);
    TIEMouseInteract modes = t.modes;
    QObject::connect(b, &QPushButton::clicked, view, [view, modes, &lens] {
      view->SetMouseInteract(modes);
      bool wantLens = modes & IEMI(miMoveLayers);
      if (wantLens && lens < 0) {
        view->SetAlignLayers(false);
        lens = view->AddLayer();
        TIELayer* l = view->GetLayer(lens);
        l->Magnifier = true;
        l->MagnifierShape = 1;
        l->Width = l->Height = 200;
        l->MagnifyFactor = 2;
        l->Locked = false;
        view->SetEnableAlphaChannel(true);
        view->SelectLayer(0);
        view->Update();
      } else if (!wantLens && lens >= 0) {
        view->RemoveLayer(lens);
        view->SetAlignLayers(true);
        lens = -1;
      }
    });
  }
  auto* wandMode = new QComboBox(&window);
  wandMode->addItems(
      {QStringLiteral("Wand: outline"), QStringLiteral("Wand: connected"), QStringLiteral("Wand: global")});
  tools->addWidget(wandMode);
  QObject::connect(wandMode, &QComboBox::currentIndexChanged, view, [view](int i) { view->WandMode = i; });
  auto* saveAs = new QPushButton(QStringLiteral("Save as…"), &window);
  tools->addWidget(saveAs);
  QObject::connect(saveAs, &QPushButton::clicked, view, [view, &window] {
    TDorozUvIO* io = view->GetIO();
    if (!io->ShowPreviewsDialog(1)) return;
    const QString ext = QString::fromStdString(IEFormatExtension(io->Params().FileType, 0)).toLower();
    const QString name =
        QFileDialog::getSaveFileName(&window, QStringLiteral("Save as"), QStringLiteral("picture.") + ext);
    if (name.isEmpty()) return;
    io->SaveFile(name.toStdString());
    if (io->AbortFlag) QMessageBox::warning(&window, QStringLiteral("Save as"), QStringLiteral("Cannot save ") + name);
  });
  tools->addStretch(1);
  view->OnViewChange = [status](TDorozUvView* v, int) {
    status->setText(QStringLiteral("zoom %1 %  scroll %2, %3").arg(v->Zoom()).arg(v->ScrollX()).arg(v->ScrollY()));
  };
  if (argc >= 4 && QString::fromLatin1(argv[2]) == QStringLiteral("--wand-shots")) {
    const QDir folder(QString::fromLocal8Bit(argv[3]));
    window.resize(1000, 750);
    window.show();
    group->buttons().at(4)->click();  // "Wand"
    for (int mode = 0; mode < 3; ++mode) {
      view->ClearSelection();
      wandMode->setCurrentIndex(mode);
      // A click as the mouse gives it, at the middle of the view.
      const QPointF at(view->width() / 2, view->height() / 2);
      QMouseEvent press(QEvent::MouseButtonPress, at, view->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                        Qt::NoModifier);
      QApplication::sendEvent(view, &press);
      QMouseEvent release(QEvent::MouseButtonRelease, at, view->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                          Qt::NoModifier);
      QApplication::sendEvent(view, &release);
      status->setText(wandMode->currentText() +
                      (view->HasSelection() ? QStringLiteral(": selected") : QStringLiteral(": nothing selected")));
      // The marching ants move on a timer: a few of its steps before the picture.
      QElapsedTimer shown;
      shown.start();
      while (shown.elapsed() < 500) QApplication::processEvents(QEventLoop::AllEvents, 50);
      window.grab().save(folder.filePath(QStringLiteral("wand_%1.png").arg(mode)));
    }
    return 0;
  }
  if (argc >= 4 && QString::fromLatin1(argv[2]) == QStringLiteral("--shots")) {
    // Pictures of the dialog's pages, full and simplified, and of the picker.
    const QDir folder(QString::fromLocal8Bit(argv[3]));
    TDorozUvIO* io = view->GetIO();
    for (bool simplified : {false, true}) {
      io->SimplifiedParamsDialogs = simplified;
      io->Params().FileType = ioJPEG;
      io->OnIOPreview = [&](void*, QWidget* form) {
        auto* d = static_cast<TfIOPreviews*>(form);
        QTimer::singleShot(0, d, [d, &folder, simplified] {
          d->Activate();
          for (int i = 0; i < TfIOPreviews::kPageCount; ++i) {
            const auto page = TfIOPreviews::Page(i);
            if (!d->PageShown(page)) continue;
            d->SetActivePage(page);
            d->DoPreview();
            const QString tab = d->PageControl()->tabText(i);
            d->grab().save(folder.filePath(QStringLiteral("%1_%2.png").arg(simplified ? "simple" : "full", tab)));
            if (page == TfIOPreviews::pgGIF) {
              TDorozUvPaletteDialog picker;
              picker.UsePalette(d->PrivateParams().Palette, 256);
              picker.grab().save(folder.filePath(QStringLiteral("picker.png")));
            }
          }
          d->reject();
        });
      };
      if (!io->ShowPreviewsDialog(1)) std::fprintf(stderr, "dialog %d closed\n", int(simplified));
    }
    return 0;
  }
  window.resize(1000, 750);
  window.show();
  return app.exec();
}
