// The designer's page, preview, find and window commands.
#include <QAction>

#include "report/designer/rm_design_surface.h"
#include "report/designer/rm_designer_form.h"
#include "report/designer/rm_find_replace_form.h"
#include "report/model/rm_page.h"

void TRMDesignerForm::ConnectPageCommands() {
  connect(padEditReplace, &QAction::triggered, this, &TRMDesignerForm::padEditReplaceClick);
}

void TRMDesignerForm::padEditReplaceClick() {
  if (!FindReplaceForm) {
    FindReplaceForm = new TRMFindReplaceForm(this);
    FindReplaceForm->OnSelectObject = [this](TRMView* Object) { SelectFoundObject(Object); };
  }
  FindReplaceForm->show();
  FindReplaceForm->raise();
}

void TRMDesignerForm::SelectFoundObject(TRMView* Object) {
  TRMPage* page = CurrentPage();
  if (!page || !Object) return;
  Surface->HideHandles();
  Surface->UnselectAll();
  Object->Selected = true;
  SelectionCount = 1;
  Surface->ComputeSelectionRect();
  RefreshInspectorAndStatus();
  RefreshCommands();
  Surface->ShowHandles();
}
