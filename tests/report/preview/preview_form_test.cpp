// The preview window: toolbar separators, the zoom box, the zoom remembered
// for the process, keys, and the report's entry that shows the window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QToolBar>

#include "report/preview/rm_preview.h"
#include "report/preview/rm_preview_form.h"
#include "report/preview/rm_preview_report.h"
#include "tests/report/model/preview_support.h"

using endo::report::test::PreparedReportFixture;

namespace {

// Prepares a report with three pages and keeps track of the windows a test opens, so that they are
// gone before the report is.
class PreviewFormTest : public PreparedReportFixture {
 protected:
  void SetUp() override {
    PreparedReportFixture::SetUp();
    // The remembered zoom is static and outlives a window, so without these resets one test would
    // start in the zoom the previous one left behind.
    TRMPreviewForm::LastZoom = 1.0;
    TRMPreviewForm::LastZoomMode = 0;
    TRMPreviewForm::LastAutoScale = false;
    // ShowPreview would otherwise go through the dialog runner and not return with the window
    // still open.
    report.ModalPreview = false;
    AddNumberedPages(3);
  }
  // A window that has closed and freed itself leaves a null QPointer and is skipped, which avoids
  // a double delete. The rest must go before the base class clears up, because they are still
  // connected to the report.
  void TearDown() override {
    for (QPointer<TRMPreviewForm>& f : forms)
      if (f) delete f.data();
    PreparedReportFixture::TearDown();
  }
  // A preview window shown non-modally for the report.
  TRMPreviewForm* Open() {
    auto* form = new TRMPreviewForm;
    forms.push_back(form);
    // The size is fixed before the pages are shown, so page-width zoom and scrolling have the same
    // room in all tests.
    form->resize(900, 700);
    form->ShowPreview(&report);
    return form;
  }
  // The visible toolbar entries, "|" for a separator.
  static QString Toolbar(TRMPreviewForm* form) {
    QString out;
    for (QAction* a : form->ToolBar->actions())
      if (a->isVisible()) out += a->isSeparator() ? QStringLiteral("|") : QStringLiteral("b");
    return out;
  }
  void TypeZoom(TRMPreviewForm* form, const QString& text) {
    // Setting the text alone does not apply the zoom; the Return key sent to the box's line edit
    // does. sendEvent works synchronously, so the event may live on the stack.
    form->CmbZoom->setEditText(text);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(form->CmbZoom->lineEdit(), &enter);
  }
  std::vector<QPointer<TRMPreviewForm>> forms;
};

TEST_F(PreviewFormTest, HiddenButtonsLeaveNoEmptySeparator) {
  struct Case {
    const char* name;
    TRMPreviewButtons buttons;
    QString toolbar;
  };
  const Case cases[] = {
      {"standard", pbZoom | pbLoad | pbSave | pbPrint | pbFind | pbPageSetup | pbExit, "b|bbbb|bbbb|b|bbbb|b"},
      {"no file or print buttons", pbZoom | pbFind | pbDesign | pbExit, "b|bbbb|bbbb|b|b|b"},
      {"nothing optional", 0, "bbbb|bbbb"},
  };
  for (const Case& c : cases) {
    // Has to come before Open, since the window sets up its toolbar for the report while it is
    // being shown.
    report.PreviewButtons = c.buttons;
    TRMPreviewForm* form = Open();
    EXPECT_EQ(Toolbar(form), c.toolbar) << c.name;
  }
}

TEST_F(PreviewFormTest, ZoomBoxTakesWholeNumbersOnly) {
  TRMPreviewForm* form = Open();
  struct Case {
    QString typed;
    double zoom;
    int item;
  };
  // Text that is not a whole number falls back to 100 percent, item 2, and does not keep the
  // previous zoom: "150%" comes right after 150 was set and still yields 1.0. A valid number
  // without a list entry, such as 37, is applied and leaves no item selected.
  const Case cases[] = {{"150", 1.5, 1}, {"150%", 1.0, 2}, {"37", 0.37, -1}, {"abc", 1.0, 2}};
  for (const Case& c : cases) {
    TypeZoom(form, c.typed);
    EXPECT_DOUBLE_EQ(form->Preview()->Zoom, c.zoom) << c.typed.toStdString();
    EXPECT_EQ(form->CmbZoom->currentIndex(), c.item) << c.typed.toStdString();
  }
  EXPECT_EQ(form->CmbZoom->currentText(), "100%");
  // Item 7 is the page width: it switches the zoom mode, and button and box have to follow
  // together.
  form->CmbZoomClick(7);
  EXPECT_EQ(form->Preview()->ZoomMode, 1);
  EXPECT_TRUE(form->btnPageWidth->isChecked());
  EXPECT_EQ(form->CmbZoom->currentIndex(), 7);
}

TEST_F(PreviewFormTest, ASecondWindowOpensInTheRememberedZoom) {
  TRMPreviewForm* first = Open();
  first->btnPageWidthClick();
  TRMPreviewForm* second = Open();
  EXPECT_EQ(second->Preview()->ZoomMode, 1);
  EXPECT_TRUE(second->btnPageWidth->isChecked());

  // Choosing a fixed factor updates the remembered zoom at once, but a new window opens at 1.0.
  // The remembered 0.75 arrives there with ResetView.
  first->ZoomItemClick(first->itmScaale75);
  EXPECT_DOUBLE_EQ(TRMPreviewForm::LastZoom, 0.75);
  TRMPreviewForm* third = Open();
  EXPECT_DOUBLE_EQ(third->Preview()->Zoom, 1.0);
  third->Preview()->ResetView(false);
  EXPECT_DOUBLE_EQ(third->Preview()->Zoom, 0.75);
}

TEST_F(PreviewFormTest, KeysPageScrollAndRepeatTheSearch) {
  TRMPreviewForm* form = Open();
  TRMPreview* p = form->Preview();
  // Calls the handler directly; the result tells whether the form used up the key or left it to
  // others.
  const auto press = [&](int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent e(QEvent::KeyPress, key, mods);
    return form->FormKeyDown(&e);
  };
  EXPECT_TRUE(press(Qt::Key_PageDown, Qt::ControlModifier));
  EXPECT_EQ(p->CurPage, 2);
  EXPECT_TRUE(press(Qt::Key_End, Qt::ControlModifier));
  EXPECT_EQ(p->CurPage, 3);
  EXPECT_TRUE(press(Qt::Key_Home, Qt::ControlModifier));
  EXPECT_EQ(p->VScrollBar()->value(), 0);
  EXPECT_FALSE(press(Qt::Key_Home));  // passed on
  // Ctrl+Home has just put the bar at 0, so the arrow key has room to move it by its step of 10.
  const int before = p->VScrollBar()->value();
  EXPECT_TRUE(press(Qt::Key_Down));
  EXPECT_EQ(p->VScrollBar()->value(), before + 10);
  EXPECT_TRUE(press(Qt::Key_Q, Qt::ControlModifier));  // swallowed
  EXPECT_FALSE(press(Qt::Key_A));

  // F3 without a search text does nothing; with one it finds the next hit.
  EXPECT_TRUE(press(Qt::Key_F3));
  EXPECT_FALSE(p->Found);
  // The search itself stops at its first hit on page 1; F3 then moves on to the one on page 2.
  p->StartSearch("Page", false, false, true);
  EXPECT_EQ(p->CurPage, 1);
  EXPECT_TRUE(press(Qt::Key_F3));
  EXPECT_EQ(p->CurPage, 2);
  // On another page than the search stands on, F3 restarts there.
  p->GoToPage(1);
  // Going on from the last hit would lead to page 3. Staying on page 1 with Found set shows that
  // the search began anew on the page in view.
  EXPECT_TRUE(press(Qt::Key_F3));
  EXPECT_EQ(p->CurPage, 1);
  EXPECT_TRUE(p->Found);
}

TEST_F(PreviewFormTest, TheReportShowsItsPagesInAWindowWithItsTitle) {
  report.Title = "Befund";
  // The report creates the window itself and returns no pointer, so the test has to look for it
  // among the visible top-level widgets.
  report.ShowPreparedReport();
  TRMPreviewForm* form = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* f = qobject_cast<TRMPreviewForm*>(w); f && f->isVisible()) form = f;
  ASSERT_NE(form, nullptr);
  forms.push_back(form);
  EXPECT_EQ(form->windowTitle(), "预览 - Befund");
  EXPECT_EQ(form->Preview()->GetPageCount(), 3);
  // While the window is open it holds the pages and the report's own list is empty.
  EXPECT_EQ(report.EMFPages()->GetCount(), 0);
  form->BtnExitClick();  // closes and frees the window, giving the pages back
  // The window is freed by a deferred delete, which needs an event loop. None runs here, so the
  // pending deletion is carried out by hand before the pages are counted.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(report.EMFPages()->GetCount(), 3);

  // With a preview control of its own the report connects that.
  TRMPreview own;
  report.SetPreview(&own);
  report.ShowPreparedReport();
  EXPECT_EQ(own.GetPageCount(), 3);
  // The control is local, so it is disconnected and taken from the report before it goes out of
  // scope.
  own.Disconnect();
  report.SetPreview(nullptr);
}

TEST_F(PreviewFormTest, ModalWindowRunsThroughTheDialogRunner) {
  report.ModalPreview = true;
  int runs = 0;
  // Replaces the function that runs dialogs, so nothing waits for a user. The callback acts as the
  // user: it checks the pages and leaves by the exit button. The earlier runner is put back
  // afterwards.
  const TRMDialogRunner saved = RMSetDialogRunner([&](QDialog& d) {
    ++runs;
    auto& form = static_cast<TRMPreviewForm&>(d);
    EXPECT_EQ(form.Preview()->GetPageCount(), 3);
    form.BtnExitClick();
    return d.result();
  });
  TRMPreviewForm form;
  form.ShowPreview(&report);
  RMSetDialogRunner(saved);
  EXPECT_EQ(runs, 1);
}

}  // namespace

namespace {

TEST_F(PreviewFormTest, AModalWindowGivesThePagesBackAndGoes) {
  report.ModalPreview = true;
  // Declared outside the callback so that it can tell after the call whether the window was freed.
  QPointer<TRMPreviewForm> shown;
  const TRMDialogRunner saved = RMSetDialogRunner([&](QDialog& d) {
    shown = static_cast<TRMPreviewForm*>(&d);
    static_cast<TRMPreviewForm&>(d).BtnExitClick();
    return d.result();
  });
  report.ShowPreparedReport();
  RMSetDialogRunner(saved);
  // No posted events are sent here: a modal window has to be gone by the time ShowPreparedReport
  // returns.
  EXPECT_TRUE(shown.isNull());
  EXPECT_EQ(report.EMFPages()->GetCount(), 3);
}

TEST_F(PreviewFormTest, APreviewOutlivingItsReportDropsThePages) {
  auto other = std::make_unique<TRMReport>();
  RMActiveReport = other.get();
  other->EMFPages()->AddPage(a4);
  TRMPreview preview;
  preview.Connect(other.get());
  EXPECT_EQ(preview.GetPageCount(), 1);
  // Destroys the report while the preview is still connected. The preview must forget both the
  // pages and the pointer, and the calls at the end must cope with having no report.
  other.reset();
  RMActiveReport = &report;
  EXPECT_EQ(preview.GetPageCount(), 0);
  EXPECT_EQ(preview.Report, nullptr);
  preview.Print();  // nothing without a report
  preview.ResetView(true);
}

}  // namespace
