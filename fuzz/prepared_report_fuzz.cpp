// fuzz-deps: endo_report_grid_print endo_report_preview endo_report_generate
// Reads a prepared report (".rmp") from memory; a report that was read has
// every page rebuilt and drawn, and is written back.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "platform/base/stream.h"
#include "report/model/rm_engine_helpers.h"
#include "report/model/rm_globals.h"
#include "report/model/rm_memo_view.h"
#include "report/model/rm_report.h"
#include "report/model/rm_views.h"

namespace {

std::string StreamText(TMemoryStream& s) {
  return std::string(reinterpret_cast<const char*>(s.Memory()), size_t(s.Size()));
}

// Builds one report in memory and saves its prepared pages as a single seed. The first page gets
// two view records, a memo and a line, and the second is added after the paper changes, so the
// seed holds a filled page and an empty one.
endo::fuzz::Seeds MakeSeeds() {
  TRMReport report;
  RMActiveReport = &report;
  TRMPage* page = report.Pages()->Add();
  TRMPicture picture;
  picture.SetImage(QImage(4, 4, QImage::Format_RGB32));
  report.EMFPages()->AddBkPicture(0, 0, 40, 40, picture);
  report.EMFPages()->AddPage(page);
  TRMMemoView memo;
  memo.Name = QStringLiteral("Memo1");
  memo.SetBounds(10, 20, 200, 40);
  memo.PreparedMode = true;
  memo.PrintedMemo = QStringList{QStringLiteral("检查报告"), QStringLiteral("line")};
  RMWriteViewWithType(*report.EMFPages()->GetPage(0)->Stream, memo);
  TRMLineView line;
  line.SetBounds(0, 80, 300, 0);
  line.PreparedMode = true;
  RMWriteViewWithType(*report.EMFPages()->GetPage(0)->Stream, line);
  page->ChangePaper(9, 2100, 2970, 1, kDefaultBin);
  report.EMFPages()->AddPage(page);
  TMemoryStream out;
  report.EMFPages()->SaveToStream(out);
  // The report is a local, so the global pointer is cleared before it goes out of scope and would
  // dangle.
  RMActiveReport = nullptr;
  return {{"two_pages.rmp", StreamText(out)}};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Qt picks its platform plugin while the application object is constructed, so the variable has
  // to be set first; offscreen needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QGuiApplication app(*argc, *argv);
  RMRegisterStandardViews();
  endo::fuzz::WriteSeedsIfAsked(MakeSeeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TRMReport report;
  RMActiveReport = &report;
  TFixedMemoryStream stream(data, int64_t(size));
  try {
    TRMEMFPages* pages = report.EMFPages();
    pages->LoadFromStream(&stream);
    QImage image(100, 140, QImage::Format_RGB32);
    // Declared after the image, so the painter is destroyed first, also when an exception leaves
    // the block.
    QPainter painter(&image);
    for (int i = 0; i < pages->GetCount(); ++i) {
      pages->GetPage(i)->Visible = 1;
      pages->Draw(i, &painter, QRect(0, 0, 100, 140));
      pages->GetPage(i)->Visible = 0;
      pages->Draw(i, &painter, QRect(0, 0, 100, 140));
    }
    TMemoryStream out;
    pages->SaveToStream(out);
  } catch (const Exception&) {
  }
  // These globals outlive the call. They are reset after success and exception alike, so one input
  // cannot affect the next and RMActiveReport does not keep the address of the local report.
  RMErrorFlag = false;
  RMErrorMessage.clear();
  RMCurrentPage = nullptr;
  RMActiveReport = nullptr;
  RMDocumentMode = 0;
  return 0;
}
