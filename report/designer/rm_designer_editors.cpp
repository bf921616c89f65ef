// The designer's object editors and the engine's editor hooks that lead to
// them. The editor windows themselves are reached through replaceable
// dialog functions; the text editor's stand-in (TextEditorDialog) is empty,
// so that the designer's own text editor opens.

#include "platform/core/modal.h"
#include "report/designer/rm_band_editor_form.h"
#include "report/designer/rm_design_surface.h"
#include "report/designer/rm_designer_component.h"
#include "report/designer/rm_designer_form.h"
#include "report/designer/rm_editor_form.h"
#include "report/designer/rm_expr_builder.h"
#include "report/designer/rm_font_dialog.h"
#include "report/designer/rm_object_prop_forms.h"
#include "report/model/rm_memo_view.h"
#include "report/model/rm_page.h"

std::function<bool(QStringList& Lines)> TRMDesignerForm::TextEditorDialog;
// RMActiveDesigner is read when the dialog is called, not when this static is initialised, so the
// form gets whichever designer is active at that moment.
std::function<bool(QString& Tag)> TRMDesignerForm::TagDialog = [](QString& Tag) {
  TRMGroupEditorForm form(RMActiveDesigner);
  return form.EditText(QStringLiteral("Object Tag"), Tag);
};
// Restrictions is both input and result; it is overwritten only on acceptance, so a cancel leaves
// the caller's word as it was.
std::function<bool(quint16& Restrictions)> TRMDesignerForm::RestrictionsDialog = [](quint16& Restrictions) {
  TRMRestrictionsForm form(RMActiveDesigner);
  form.SetRestrictions(Restrictions);
  if (form.exec() != QDialog::Accepted) return false;
  Restrictions = form.Restrictions();
  return true;
};
std::function<bool(QFont& Font, TColor& Color)> TRMDesignerForm::FontDialog = [](QFont& Font, TColor& Color) {
  TRMFontDialog dialog(RMActiveDesigner, Font, Color);
  if (endo::ShowModal(&dialog) != QDialog::Accepted) return false;
  Font = dialog.SelectedFont();
  Color = dialog.SelectedColor();
  return true;
};

namespace {

// The seven restriction bits the restrictions dialog shows.
constexpr quint16 kRestrictionBits = 0x7F;

}  // namespace

// Points the engine's editor hooks at this form's Edit methods. The hooks are global, so
// installing them replaces whatever was there for the whole program.
void TRMDesignerForm::InstallEditorHooks() {
  // The previous hooks are copied once, before the first assignment below. Without the flag a
  // second call would save this form's own lambdas over them. The copies follow the order of
  // RMEditorHooks(), which is what ties each one to its hook.
  if (!hooksInstalled_) {
    savedHooks_.clear();
    for (TRMEditorHook* hook : RMEditorHooks()) savedHooks_.push_back(*hook);
    hooksInstalled_ = true;
  }
  // These lambdas hold a bare this pointer, so they may be called only while the form exists.
  RMMemoTextEditorHook = [this](TRMObject* O) { EditMemoText(O); };
  RMScriptEditorHook = [this](TRMObject* O) { EditBeforePrintScript(O); };
  RMAfterPrintScriptEditorHook = [this](TRMObject* O) { EditAfterPrintScript(O); };
  RMTagEditorHook = [this](TRMObject* O) { EditTag(O); };
  RMRestrictionsEditorHook = [this](TRMObject* O) { EditRestrictions(O); };
  RMFontEditorHook = [this](TRMObject* O) { EditFont(O); };
  RMPictureEditorHook = [this](TRMObject* O) { EditPicture(O); };
  RMBackPictureEditorHook = [this](TRMObject* O) { EditPageBackground(O); };
  RMHighlightEditorHook = [this](TRMObject* O) { EditHighlight(O); };
  // The data field editor: its window is not part of the designer yet; the
  // hook stays empty so that nothing half-done opens.
  for (TRMEditorHook* hook : {&RMDataFieldEditorHook}) *hook = nullptr;
  InstallObjectEditorHooks();
  // The expression buttons of the band, group and aggregate editors.
  RMEditExpressionHook = [](const QString& Heading, QString& Expression) {
    return EditExpression(Heading, Expression);
  };
}

// Answers for the last selected object, and agrees when nothing is selected. Agreeing with a
// selection also hides the handles, so callers test it last, once nothing else can stop the edit.
bool TRMDesignerForm::CanEditContents() {
  TRMPage* page = CurrentPage();
  const int last = Surface->IndexOfLastSelected();
  if (!page || last < 0) return true;
  if (page->Object(last)->Restrictions & rmrDontEditContents) return false;
  Surface->HideHandles();
  return true;
}

// Repaints through the clip region of the last selected object; with no page or no selection there
// is no such region and the whole surface is redrawn.
void TRMDesignerForm::RepaintLastSelected() {
  TRMPage* page = CurrentPage();
  const int last = Surface->IndexOfLastSelected();
  if (!page || last < 0) {
    Surface->RedrawAll();
    return;
  }
  const QRegion region = TRMDesignerPage::ClipRegionOf(page->Object(last), true);
  Surface->RepaintObjects(last, &region);
}

namespace {

// A view passed in wins over the selection. Null or a non-view object, such as a page, fails the
// cast and gives the last selected object; the result is null when there is no page or no
// selection, so callers must check it.
TRMView* ViewOrLastSelected(TRMPage* Page, TRMDesignerPage* Surface, TRMObject* Object) {
  if (auto* view = dynamic_cast<TRMView*>(Object)) return view;
  const int last = Surface->IndexOfLastSelected();
  return Page && last >= 0 ? Page->Object(last) : nullptr;
}

}  // namespace

// Created on the first request and then reused by both memo and script editing.
TRMEditorForm* TRMDesignerForm::EditorForm() {
  if (!MemoEditorForm) MemoEditorForm = new TRMEditorForm(this);
  return MemoEditorForm;
}

namespace {

// One script list through the stand-in dialog when a test set one, else
// through the text editor.
bool EditScriptLines(TRMDesignerForm& Form, QStringList& Lines) {
  if (TRMDesignerForm::TextEditorDialog) {
    // The dialog works on a copy, so lines it changed before refusing never reach the caller's
    // list.
    QStringList lines = Lines;
    if (!TRMDesignerForm::TextEditorDialog(lines)) return false;
    Lines = lines;
    return true;
  }
  return Form.EditorForm()->EditScript(Lines) == QDialog::Accepted;
}

}  // namespace

void TRMDesignerForm::EditMemoText(TRMObject* Object) {
  TRMView* v = ViewOrLastSelected(CurrentPage(), Surface, Object);
  if (!v) return;
  if (TextEditorDialog) {
    QStringList lines = v->Memo;
    if (!TextEditorDialog(lines)) return;
    v->Memo = lines;
  } else if (EditorForm()->ShowEditor(v) != QDialog::Accepted) {
    return;
  }
  RepaintLastSelected();
  RefreshInspectorAndStatus();
}

void TRMDesignerForm::EditBeforePrintScript(TRMObject* Object) {
  // Pages are handled first: ViewOrLastSelected would turn a page into the last selected object
  // and open the wrong script.
  if (auto* page = dynamic_cast<TRMPage*>(Object)) {
    EditScriptLines(*this, page->Script);
    return;
  }
  TRMView* v = ViewOrLastSelected(CurrentPage(), Surface, Object);
  if (!v || !EditScriptLines(*this, v->BeforePrintScript)) return;
  RepaintLastSelected();
}

void TRMDesignerForm::EditAfterPrintScript(TRMObject* Object) {
  TRMView* v = ViewOrLastSelected(CurrentPage(), Surface, Object);
  if (!v || !EditScriptLines(*this, v->AfterPrintScript)) return;
  RepaintLastSelected();
}

void TRMDesignerForm::EditTag(TRMObject* Object) {
  TRMView* v = ViewOrLastSelected(CurrentPage(), Surface, Object);
  if (!v || !TagDialog || !CanEditContents()) return;
  QString tag = v->Tag;
  if (TagDialog(tag)) {
    // Announced before the assignment, while the view still has its old tag, and only once the
    // dialog has accepted.
    BeforeChange();
    v->Tag = tag;
  }
  // Also needed after a cancel, since CanEditContents may already have hidden the handles.
  RepaintLastSelected();
}

void TRMDesignerForm::EditRestrictions(TRMObject* Object) {
  // Editing is refused only by a component that forbids it; with no component it is allowed.
  if (TRMDesigner* component = RMCurrentDesignerComponent(); component && !component->CanEditRestrictions) return;
  TRMPage* page = CurrentPage();
  TRMView* v = ViewOrLastSelected(page, Surface, Object);
  if (!v || !page || v->HasLinkedObject() || !RestrictionsDialog) return;
  // The dialog sees only the low seven bits: a word of 0x85 reaches it as 0x05.
  quint16 bits = v->Restrictions & kRestrictionBits;
  if (!RestrictionsDialog(bits)) return;
  Surface->HideHandles();
  // Every selected object gets the same word: the seven bits, nothing else.
  for (int i = 0; i < page->ObjectCount(); ++i)
    if (page->Object(i)->Selected) page->Object(i)->Restrictions = quint16(bits & kRestrictionBits);
  RepaintLastSelected();
}

// The last selected memo, or the memo passed in, supplies the starting font, and the differences
// made in the dialog are spread over the selection. For example, if it is 10 point and the user
// only turns on bold, a selected 14 point memo becomes bold and stays at 14.
void TRMDesignerForm::EditFont(TRMObject* Object) {
  TRMPage* page = CurrentPage();
  auto* last = dynamic_cast<TRMMemoView*>(ViewOrLastSelected(page, Surface, Object));
  if (!page || !last || !FontDialog || !CanEditContents()) return;
  const QFont before = last->Font;
  const int beforeSize = last->FontSize;
  const TColor beforeColor = last->FontColor;
  QFont chosen = before;
  // The size comes from the memo's own FontSize, not from its QFont, and is raised to at least 1
  // because QFont accepts only point sizes above zero.
  chosen.setPointSize(std::max(1, beforeSize));
  TColor color = beforeColor;
  if (!FontDialog(chosen, color)) return;
  // Placed after the dialog so that a cancel announces no change, and before the loop so that the
  // memos are still unaltered.
  BeforeChange();
  // Only what the dialog changed against the last selected memo is given
  // to every selected memo.
  for (int i = 0; i < page->ObjectCount(); ++i) {
    auto* memo = dynamic_cast<TRMMemoView*>(page->Object(i));
    // Selected objects that are not memos, and memos restricted against modification, are passed
    // over while the rest still change.
    if (!memo || !memo->Selected || (memo->Restrictions & rmrDontModify)) continue;
    if (chosen.family() != before.family()) memo->Font.setFamily(chosen.family());
    // Compared with beforeSize, since FontSize and not the QFont is the reference for size.
    if (chosen.pointSize() != beforeSize) memo->SetFontSize(chosen.pointSize());
    if (chosen.bold() != before.bold()) memo->Font.setBold(chosen.bold());
    if (chosen.italic() != before.italic()) memo->Font.setItalic(chosen.italic());
    if (chosen.underline() != before.underline()) memo->Font.setUnderline(chosen.underline());
    if (chosen.strikeOut() != before.strikeOut()) memo->Font.setStrikeOut(chosen.strikeOut());
    if (color != beforeColor) memo->FontColor = color;
  }
  AfterChange();
  // Follows the loop so that the toolbars pick up the new font values.
  LoadToolbarsFromSelection();
  RepaintLastSelected();
}
