// The designer's picture, page background and highlight editors.
#include <QCheckBox>
#include <QLineEdit>

#include "platform/core/modal.h"
#include "report/designer/rm_design_surface.h"
#include "report/designer/rm_designer_form.h"
#include "report/designer/rm_gedit_form.h"
#include "report/designer/rm_hilight_form.h"
#include "report/model/rm_memo_view.h"
#include "report/model/rm_page.h"
#include "report/model/rm_views.h"

namespace {

// Highlight style word: bit 0 italic, bit 1 bold, bit 2 underline.
constexpr quint16 kHighlightItalic = 0x01;
constexpr quint16 kHighlightBold = 0x02;
constexpr quint16 kHighlightUnderline = 0x04;

}  // namespace

// An Object that is not a view, null included, falls back to the last selected object of the
// current page.
void TRMDesignerForm::EditPicture(TRMObject* Object) {
  TRMView* v = dynamic_cast<TRMView*>(Object);
  if (!v && CurrentPage() && Surface->IndexOfLastSelected() >= 0)
    v = CurrentPage()->Object(Surface->IndexOfLastSelected());
  // The view is tested first because CanEditContents hides the selection handles when it agrees;
  // with no view to edit they stay untouched.
  if (!v || !CanEditContents()) return;
  TRMGEditorForm editor;
  editor.ShowEditor(v);
  RepaintLastSelected();
}

// Anything other than a page, null included, leads to the current page. AfterChange runs only when
// the editor is accepted.
void TRMDesignerForm::EditPageBackground(TRMObject* Object) {
  auto* page = dynamic_cast<TRMPage*>(Object);
  if (!page) page = CurrentPage();
  if (!page) return;
  TRMGEditorForm editor;
  if (editor.EditPageBackground(page) == QDialog::Accepted) AfterChange();
}

// Ignores its argument and works from the selection. The last selected object, if it is a memo,
// fills the form; on acceptance the form's values go to every selected memo of the page.
void TRMDesignerForm::EditHighlight(TRMObject*) {
  TRMPage* page = CurrentPage();
  const int last = Surface->IndexOfLastSelected();
  if (!page || last < 0) return;
  TRMHilightForm form;
  if (auto* memo = dynamic_cast<TRMMemoView*>(page->Object(last))) {
    form.FontColor = memo->Highlight.FontColor;
    form.BackColor = memo->Highlight.FillColor;
    // Each box tests its own bit: a style word of 5 ticks italic and underline and leaves bold
    // clear.
    form.chkFontBold->setChecked(memo->Highlight.FontStyle & kHighlightBold);
    form.chkFontItalic->setChecked(memo->Highlight.FontStyle & kHighlightItalic);
    form.chkFontUnderline->setChecked(memo->Highlight.FontStyle & kHighlightUnderline);
    form.Edit1->setText(memo->HighlightCondition);
  }
  if (endo::ShowModal(&form) == QDialog::Accepted) {
    // Must come before the loop, while the memos still hold their old highlight.
    RecordUndo(rmukModify);
    // The word is built from the three boxes alone, so bold with underline gives 2 | 4 = 6 and no
    // other bits carry over.
    const quint16 styles = quint16((form.chkFontItalic->isChecked() ? kHighlightItalic : 0) |
                                   (form.chkFontBold->isChecked() ? kHighlightBold : 0) |
                                   (form.chkFontUnderline->isChecked() ? kHighlightUnderline : 0));
    for (int i = 0; i < page->ObjectCount(); ++i) {
      auto* memo = dynamic_cast<TRMMemoView*>(page->Object(i));
      if (!memo || !memo->Selected) continue;
      memo->HighlightCondition = form.Edit1->text();
      memo->Highlight.FontColor = form.FontColor;
      memo->Highlight.FillColor = form.BackColor;
      memo->Highlight.FontStyle = styles;
    }
  }
  // Runs after a cancel as well.
  Surface->RedrawAll();
}
