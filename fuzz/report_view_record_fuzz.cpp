// fuzz-deps: endo_report_grid_print endo_report_preview endo_report_generate endo_platform_richtext
// Reads objects carried in a report stream, as prepared pages, templates
// and the designer's clipboard hold them: every built-in kind and the
// shape, check box and rich text add-ins. Each object read is written again
// and drawn on a small canvas in design and printing mode. Input: byte 0 the
// stream version, byte 1 the mode (bit 0 prepared records, bit 1 class name
// with every object, bit 2 a picture block first), then the stream.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz/fuzz_support.h"
#include "platform/base/stream.h"
#include "platform/richtext/rtf.h"
#include "report/model/rm_band_view.h"
#include "report/model/rm_calc_views.h"
#include "report/model/rm_engine_helpers.h"
#include "report/model/rm_globals.h"
#include "report/model/rm_rich_view.h"
#include "report/model/rm_view.h"
#include "report/model/rm_view_record.h"
#include "report/model/rm_views.h"

namespace {

// Objects placed or sized beyond this are not drawn: a page is far smaller,
// and sums of coordinates near the ends of the int range are no geometry.
constexpr qint32 kMaxDrawnSize = 4000;

bool Drawable(const TRMView& v) {
  auto within = [](double x) { return x >= -kMaxDrawnSize && x <= kMaxDrawnSize; };
  for (double x : {double(v.Left), double(v.Top), double(v.Width), double(v.Height), double(v.GapX), double(v.GapY)})
    if (!within(x)) return false;
  for (const TRMFrameLine* l : {&v.LeftLine, &v.TopLine, &v.RightLine, &v.BottomLine})
    if (!within(l->Width)) return false;
  return true;
}

void DrawBothModes(TRMView& view) {
  if (!Drawable(view)) return;
  QImage canvas(64, 64, QImage::Format_RGB32);
  canvas.fill(Qt::white);
  QPainter painter(&canvas);
  for (quint8 mode : {quint8(0), quint8(1)}) {
    RMDocumentMode = mode;
    view.Draw(&painter);
  }
  RMDocumentMode = 0;
}

// One object of every kind, written as a template stream and as a
// prepared page at version 40.
endo::fuzz::Seeds MakeSeeds() {
  std::vector<std::unique_ptr<TRMView>> views;
  views.push_back(std::make_unique<TRMMemoView>());
  views.back()->Memo = QStringList{"体温 [T]", "line"};
  views.push_back(std::make_unique<TRMPictureView>());
  views.push_back(std::make_unique<TRMBandView>());
  views.push_back(std::make_unique<TRMSubReportView>());
  views.push_back(std::make_unique<TRMLineView>());
  views.push_back(std::make_unique<TRMCalcMemoView>());
  views.push_back(std::make_unique<TRMMoneyView>());
  views.back()->Memo = QStringList{"1234.5"};
  views.push_back(std::make_unique<TRMRegionView>());
  views.push_back(std::make_unique<TRMShapeView>());
  views.push_back(std::make_unique<TRMCheckBoxView>());
  auto rich = std::make_unique<TRMRichView>();
  endo::richtext::ReadRtf(*rich->RichEdit, "{\\rtf1{\\colortbl ;\\red255\\green0\\blue0;}\\qc\\b\\cf1 [T]\\par x}");
  views.push_back(std::move(rich));
  endo::fuzz::Seeds seeds;
  endo::report::ScopedStreamVersion version(40);
  for (quint8 mode : {quint8(0), quint8(1)}) {
    for (auto& v : views) {
      v->SetBounds(4, 4, 40, 20);
      v->PreparedMode = mode & 1;
      v->PrintedMemo = v->Memo;
      TMemoryStream s;
      RMWriteViewWithType(s, *v);
      std::string bytes{char(40), char(mode)};
      bytes.append(reinterpret_cast<const char*>(s.Memory()), size_t(s.Size()));
      seeds.emplace_back((mode ? "prepared_" : "template_") + v->ClassName().toStdString(), bytes);
    }
  }
  return seeds;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Fonts and the text layout need the application.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QGuiApplication app(*argc, *argv);
  RMRegisterStandardViews();
  endo::fuzz::WriteSeedsIfAsked(MakeSeeds);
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
