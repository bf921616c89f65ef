#pragma once
// A report whose prepared pages are built through the prepared-page list:
// A4 pages with memo objects at given places, as generation writes them.
#include <gtest/gtest.h>

#include <QStringList>

#include "report/model/rm_globals.h"
#include "report/model/rm_memo_view.h"
#include "report/model/rm_page.h"
#include "report/model/rm_report.h"
#include "report/model/rm_view_record.h"
#include "report/model/rm_views.h"
#include "report/print/rm_printer.h"

namespace endo::report::test {

class PreparedReportFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    RMSetPrinter(nullptr);
    RMRegisterStandardViews();
    RMActiveReport = &report;
    a4 = report.Pages()->Add();
    a4->ChangePaper(9, 2100, 2970, 0, kDefaultBin);
    report.CanRebuild = true;
  }
  void TearDown() override {
    RMActiveReport = nullptr;
    RMCurrentPage = nullptr;
    RMDocumentMode = 0;
    RMSetPrinter(nullptr);
  }
  // A new prepared page.
  void AddPage() { report.EMFPages()->AddPage(a4); }
  // A memo object on the last prepared page.
  void PutText(const QString& text, int left, int top, int width = 200, int height = 20) {
    TRMMemoView v;
    v.Name = QStringLiteral("Memo%1").arg(++objects);
    v.SetBounds(left, top, width, height);
    v.PreparedMode = true;
    v.Memo = QStringList{text};
    v.PrintedMemo = QStringList{text};
    TRMEMFPages* pages = report.EMFPages();
    TMemoryStream& stream = *pages->GetPage(pages->GetCount() - 1)->Stream;
    stream.Seek(0, soEnd);
    RMWriteViewWithType(stream, v);
  }
  // Count pages, each with one text "Page n" at (100, 100).
  void AddNumberedPages(int count) {
    for (int i = 1; i <= count; ++i) {
      AddPage();
      PutText(QStringLiteral("Page %1").arg(i), 100, 100);
    }
  }

  TRMReport report;
  TRMPage* a4 = nullptr;
  int objects = 0;
};

}  // namespace endo::report::test
