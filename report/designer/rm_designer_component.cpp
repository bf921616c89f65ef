/*
 * Keeps one file-wide pointer to the current component, which each constructor overwrites; it
 * starts as null, so callers must allow for none.
 */
#include "report/designer/rm_designer_component.h"

namespace {

TRMDesigner* currentComponent = nullptr;

}  // namespace

TRMDesigner::TRMDesigner(QObject* Owner) : QObject(Owner) { currentComponent = this; }

TRMDesigner::~TRMDesigner() { currentComponent = nullptr; }

void TRMDesigner::SetOpenFileCount(int Value) {
  if (Value >= 0 && Value <= 9) openFileCount_ = Value;
}

TRMDesigner* RMCurrentDesignerComponent() { return currentComponent; }
