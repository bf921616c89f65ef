// The designer's edit-object command and the editors it reaches through the
// engine's band, cross-band, aggregate and frame hooks.
#include "report/designer/rm_band_editor_form.h"
#include "report/designer/rm_design_surface.h"
#include "report/designer/rm_designer_form.h"
#include "report/designer/rm_object_prop_forms.h"
#include "report/model/rm_band_view.h"
#include "report/model/rm_page.h"
#include "report/model/rm_views.h"

namespace {

// Routes edit requests to a matching dialog. The band, cross-band and aggregate hooks ignore the
// object they are given and edit the last selected one through OpenEditorForm, while EditObject
// works on the view passed in. EditFrame takes either route. Changes depend on CanEditContents.
constexpr int kSubReportTypeCode = 3;

}  // namespace

// The lambdas capture this, so the hooks must not be called once the form is gone.
void TRMDesignerForm::InstallObjectEditorHooks() {
  RMBandEditorHook = [this](TRMObject*) {
    TRMBandEditorForm form;
    OpenEditorForm(form);
  };
  RMCrossBandEditorHook = [this](TRMObject*) {
    TRMVBandEditorForm form;
    OpenEditorForm(form);
  };
  RMCalcMemoEditorHook = [this](TRMObject*) {
    TRMCalcMemoEditorForm form;
    OpenEditorForm(form);
  };
  RMFrameEditorHook = [this](TRMObject* O) { EditFrame(O); };
  ShowObjectEditor = [this](TRMView* V) { EditObject(V); };
}

void TRMDesignerForm::OpenEditorForm(TRMObjEditorForm& Form) {
  TRMPage* page = CurrentPage();
  const int last = Surface->IndexOfLastSelected();
  if (!page || last < 0 || !CanEditContents()) return;
  Form.ShowEditor(page->Object(last));
  RepaintLastSelected();
}

void TRMDesignerForm::EditObject(TRMView* View) {
  TRMPage* page = CurrentPage();
  if (!page || !View || !CanEditContents()) return;
  // The type code alone justifies the unchecked static_cast below.
  if (View->TypeCode == kSubReportTypeCode) {
    SetCurrentPage(static_cast<TRMSubReportView*>(View)->SubPage);
    // Returns before the repaint, since the current page has just been switched.
    return;
  }
  if (auto* band = dynamic_cast<TRMBandView*>(View)) {
    switch (band->GetBandType()) {
      case btMasterData:
      case btDetailData:
      case btSubDetailData: {
        TRMBandEditorForm form(this);
        form.ShowEditor(band);
        break;
      }
      case btGroupHeader: {
        TRMGroupEditorForm form(this);
        form.EditCondition(band);
        break;
      }
      case btCrossData: {
        TRMVBandEditorForm form(this);
        form.ShowEditor(band);
        break;
      }
      default:
        Surface->SkipNextMouseDown = false;
        break;
    }
  } else {
    View->ShowEditor();
  }
  RepaintLastSelected();
  RefreshInspectorAndStatus();
}

void TRMDesignerForm::EditFrame(TRMObject* Object) {
  TRMPage* page = CurrentPage();
  const int last = Surface->IndexOfLastSelected();
  auto* given = dynamic_cast<TRMView*>(Object);
  // The context menu passes null, so the last selected object then fills the dialog.
  TRMView* source = given ? given : (page && last >= 0 ? page->Object(last) : nullptr);
  if (!page || !source) return;
  TRMFormFrameProp form(this);
  form.Fill(source);
  // Editing permission is tested only after the dialog closes: a locked report still shows its
  // frame settings, but accepting changes nothing.
  if (form.exec() != QDialog::Accepted || !CanEditContents()) return;
  if (given) {
    form.ApplyTo(given);
  } else {
    // With three objects selected and none given, the last one's settings fill the dialog and
    // accepting applies the result to all three.
    for (int i = 0; i < page->ObjectCount(); ++i)
      if (page->Object(i)->Selected) form.ApplyTo(page->Object(i));
  }
  RepaintLastSelected();
}
