// The preview's design and page-edit commands open the designer window, in
// full mode and in page-edit mode.
#include <QTimer>

#include "designer_fixture.h"
#include "report/preview/rm_preview.h"
#include "report/preview/rm_preview_form.h"
#include "report/preview/rm_preview_report.h"

namespace {

using PreviewDesignTest = DesignerTest;

// Saves a picture of the window into the folder named by the environment variable, and does
// nothing when that is unset or empty.
void Shot(QWidget* w, const char* name) {
  const QString folder = qEnvironmentVariable("ENDO_DESIGNER_SHOTS");
  if (!folder.isEmpty()) w->grab().save(folder + QLatin1Char('/') + QString::fromLatin1(name));
}

TEST_F(PreviewDesignTest, TheDesignCommandsOpenTheDesignerInFullAndPageEditMode) {
  TRMPage* page = AddPage();
  Add(page, 100, 100, 200, 20)->Memo = QStringList{"检查报告"};
  report->ModifyPrepared = true;
  report->PreviewButtons |= pbDesign;
  struct Seen {
    int fullMode;
    bool bandTool, addPage, save, preview;
    int objects;
  };
  std::vector<Seen> seen;
  // Runs from a timer while the designer is open: records its state, then closes it. A failed
  // assertion leaves only this lambda, so the missing entry is caught by the size check below.
  auto closeDesigner = [&seen] {
    auto* d = dynamic_cast<TRMDesignerForm*>(RMActiveDesigner);
    ASSERT_TRUE(d);
    ASSERT_TRUE(d->isVisible());
    seen.push_back({d->FullMode, d->OB3->isEnabled(), d->padNewPage->isEnabled(), d->padFileSaveAs->isEnabled(),
                    d->btnPreview->isEnabled(), d->CurrentPage() ? d->CurrentPage()->ObjectCount() : -1});
    Shot(d, d->FullMode ? "preview-design.png" : "preview-page-edit.png");
    d->reject();
  };
  const TRMDialogRunner previous = RMSetDialogRunner([&](QDialog& dialog) {
    auto* form = dynamic_cast<TRMPreviewForm*>(&dialog);
    if (!form) return int(QDialog::Rejected);
    dialog.show();
    // Queued before the trigger, so that it fires once the designer is open and processing events.
    // Page edit comes first, so seen[0] is page-edit mode and seen[1] full mode.
    QTimer::singleShot(0, closeDesigner);
    form->itmEditPage->trigger();
    QTimer::singleShot(0, closeDesigner);
    form->btnDesign->trigger();
    return int(QDialog::Rejected);
  });
  report->ShowReport();
  // Put back before the assertion, since the runner's lambda refers to locals of this test.
  RMSetDialogRunner(previous);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].fullMode, 0);
  EXPECT_FALSE(seen[0].bandTool);
  EXPECT_FALSE(seen[0].addPage);
  EXPECT_FALSE(seen[0].preview);
  EXPECT_TRUE(seen[0].save);
  EXPECT_GE(seen[0].objects, 1);  // the prepared page with its memo
  EXPECT_EQ(seen[1].fullMode, 1);
  EXPECT_TRUE(seen[1].bandTool);
  EXPECT_TRUE(seen[1].addPage);
  EXPECT_TRUE(seen[1].preview);
}

}  // namespace
