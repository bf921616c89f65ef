// Links endo_image_view: selection snapshots read back into an image view (undo of the processing part).
#include <QApplication>
#include <cstddef>
#include <cstdint>

#include "image/view/dorozuv_view.h"
#include "platform/base/stream.h"

namespace {
// The seeds are snapshots of a selection on a picture of this size.
constexpr int kWidth = 40, kHeight = 30;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TDorozUvView* view = [] {
    auto* v = new TDorozUvView;
    v->IEBitmap()->Allocate(kWidth, kHeight, ie24RGB);
    v->Update();
    return v;
  }();
  TMemoryStream in;
  in.WriteBuffer(data, static_cast<int64_t>(size));
  in.SetPosition(0);
  if (view->LoadSelectionFromStream(in)) {
    // An accepted snapshot is a selection the view can save and draw.
    TMemoryStream out;
    view->SaveSelectionToStream(out);
    view->ApplySelectionPolygon();
    (void)view->grab();
  }
  view->ClearSelection();
  return 0;
}
