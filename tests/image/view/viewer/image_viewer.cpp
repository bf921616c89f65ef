// A small viewer for trying the image view by hand: wheel zoom, drag scroll
// (middle of the toolbar: choose the tool), rectangle selection with marching
// ants, a magic wand (outline, connected fill or global; Shift adds) and a
// lens to drag over the picture.
//   image_viewer <picture file>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>

#include "image/io/dorozuv_io.h"
#include "image/view/dorozuv_view.h"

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
  tools->addStretch(1);
  view->OnViewChange = [status](TDorozUvView* v, int) {
    status->setText(QStringLiteral("zoom %1 %  scroll %2, %3").arg(v->Zoom()).arg(v->ScrollX()).arg(v->ScrollY()));
  };
  window.resize(1000, 750);
  window.show();
  return app.exec();
}
