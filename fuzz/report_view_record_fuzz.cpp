// fuzz-deps: endo_report_engine
// Reads objects carried in a report stream, as prepared pages, templates
// and the designer's clipboard hold them: every built-in kind and the shape
// and check box add-ins. Each object read is written again and drawn on a
// small canvas in design and printing mode. Input: byte 0 the stream
// version, byte 1 the mode (bit 0 prepared records, bit 1 class name with
// every object, bit 2 a picture block first), then the stream.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/base/stream.h"
#include "report/engine/rm_engine_helpers.h"
#include "report/engine/rm_globals.h"
#include "report/engine/rm_view.h"
#include "report/engine/rm_view_record.h"
#include "report/engine/rm_views.h"

namespace {

// Objects larger than this are not drawn: a page is far smaller, and
// filling huge areas only slows the run.
constexpr qint32 kMaxDrawnSize = 4000;

void DrawBothModes(TRMView& view) {
  if (view.Width > kMaxDrawnSize || view.Height > kMaxDrawnSize || view.Width < -kMaxDrawnSize ||
      view.Height < -kMaxDrawnSize)
    return;
  QImage canvas(64, 64, QImage::Format_RGB32);
  canvas.fill(Qt::white);
  QPainter painter(&canvas);
  for (quint8 mode : {quint8(0), quint8(1)}) {
    RMDocumentMode = mode;
    view.Draw(&painter);
  }
  RMDocumentMode = 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Fonts and the text layout need the application.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QGuiApplication app(*argc, *argv);
  RMRegisterStandardViews();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  endo::report::ScopedStreamVersion version(data[0]);
  const uint8_t mode = data[1];
  TFixedMemoryStream stream(data + 2, int64_t(size - 2));
  try {
    if (mode & 4) {
      TRMPicture picture;
      quint8 option = 0;
      RMReadPicture(stream, picture, &option);
    }
    while (stream.Position() < stream.Size()) {
      std::unique_ptr<TRMView> view = RMReadViewWithType(stream, mode & 1, mode & 2);
      TMemoryStream out;
      view->SaveToStream(out);
      DrawBothModes(*view);
    }
  } catch (const Exception&) {
    // Damaged input is reported by an exception; that is the expected end.
  }
  RMErrorFlag = false;
  RMErrorMessage.clear();
  return 0;
}
