/*
 * Holds the designer factory, empty until assigned, and default window behaviour.
 */
#include "report/model/rm_designer.h"

TRMDesignerClass RMDesignerClass;

TRMReportDesigner::TRMReportDesigner(bool AFullMode) : QDialog(nullptr), FullMode(AFullMode ? 1 : 0) {}

int TRMObjEditorForm::ShowEditor(TRMView*) { return QDialog::Accepted; }
