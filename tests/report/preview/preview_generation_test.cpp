// A generated report in the preview: shown through the report, prepared
// under the progress window, and prepared again by the preview's page setup.
#include <gmock/gmock.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include "report/preview/rm_page_setup_form.h"
#include "report/preview/rm_preview.h"
#include "report/preview/rm_preview_form.h"
#include "report/preview/rm_preview_report.h"
#include "report/preview/rm_progress_form.h"
#include "tests/report/generate/generation_fixture.h"

namespace {

// Prepares a generated report from one data band with one memo and follows its pages into the
// preview. The first test goes through ShowReport, where preparing runs under the progress window
// and the pages end up in a preview form; the second connects a preview control to an already
// prepared report and changes the margins there. Pages move between report and preview: Connect
// takes them, Disconnect or closing the form gives them back, so the page checks on the report
// come after that.
class PreviewGenerationTest : public GenerationTest {
 protected:
  void SetUp() override {
    GenerationTest::SetUp();
    Band(btMasterData, "Data", 70, 20, "60");
    Memo("D", 10, 70, 200, 20, "Row [Line#]");
  }
  TRMPreviewForm* ShownForm() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* f = qobject_cast<TRMPreviewForm*>(w); f && f->isVisible()) return f;
    return nullptr;
  }
};

TEST_F(PreviewGenerationTest, PreparesUnderTheProgressWindowAndShowsThePages) {
  report->ShowProgress = true;
  // Not modal, so ShowReport comes back while the window is still open and can be examined.
  report->ModalPreview = false;
  report->Title = "Befund";
  TRMProgressForm* progress = RMGetProgressForm();
  report->ShowReport();
  EXPECT_FALSE(progress->isVisible());
  EXPECT_EQ(progress->windowTitle(), "正在准备报表 - Befund");
  EXPECT_THAT(progress->Label1->text().toStdString(), ::testing::StartsWith("正在处理页:"));
  TRMPreviewForm* form = ShownForm();
  ASSERT_NE(form, nullptr);
  QPointer<TRMPreviewForm> guard(form);
  EXPECT_EQ(form->windowTitle(), "预览 - Befund");
  const int pages = form->Preview()->GetPageCount();
  EXPECT_GE(pages, 2);
  EXPECT_EQ(form->Preview()->PageLabel()->text(), QString("页 1/%1").arg(pages));
  form->close();
  // The closed form is deleted through a deferred-delete event, which is delivered by hand here
  // because no event loop is running; guard turns null once the form is destroyed.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(guard.isNull());
  EXPECT_EQ(report->EMFPages()->GetCount(), pages);
}

TEST_F(PreviewGenerationTest, PageSetupPreparesTheReportAgainWithTheNewMargins) {
  ASSERT_TRUE(Prepare());
  const int leftBefore = Named("D")[0].left;
  TRMPreview preview;
  preview.resize(800, 600);
  preview.Connect(report);
  int setups = 0;
  preview.OnPageSetup = [&](TRMPageSetting& s) {
    ++setups;
    EXPECT_EQ(s.MarginLeft, 30);
  };
  const TRMDialogRunner saved = RMSetDialogRunner([](QDialog& d) {
    auto& f = static_cast<TRMPageSetupForm&>(d);
    f.show();
    EXPECT_EQ(f.edtMarginLeft->text(), "1.01");  // 38 pixels = 10.05 mm, to a tenth
    f.edtMarginLeft->setText("3");
    f.edtMarginTopExit();
    f.hide();
    return int(QDialog::Accepted);
  });
  preview.PageSetup();
  RMSetDialogRunner(saved);
  EXPECT_EQ(setups, 1);
  EXPECT_EQ(report->Pages()->GetPage(0)->Margins.left(), 113);  // 30 mm
  preview.Disconnect();
  // The memo moves by the change in the left margin, 113 - 38 = 75 pixels, which shows that the
  // pages were built anew.
  EXPECT_EQ(Named("D")[0].left, leftBefore + 113 - 38);
  // A report whose pages were loaded or edited is not prepared again.
  report->CanRebuild = false;
  preview.Connect(report);
  int runs = 0;
  const TRMDialogRunner counting = RMSetDialogRunner([&](QDialog&) { return ++runs, int(QDialog::Rejected); });
  preview.PageSetup();
  RMSetDialogRunner(counting);
  EXPECT_EQ(runs, 0);
}

}  // namespace
