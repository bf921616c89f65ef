// The MDI client of a skinned MDI frame.

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollBar>

#include "skin/form_skin.h"
#include "skin/skin_data.h"
#include "skin/skin_manager.h"

void TWinSkinForm::HookMDIClient() {
  if (windowKind_ != wkMdiFrame || !window_ || mdiClient_) return;
  auto* area = window_->findChild<QMdiArea*>();
  if (!area) return;
  mdiClient_ = area;
  savedMdiPolicies_[0] = area->horizontalScrollBarPolicy();
  savedMdiPolicies_[1] = area->verticalScrollBarPolicy();
  // With skinned menus the client shows no scroll bars of its own: the
  // skin's frame and menu bar take their place.
  if (skin_ && HasSkinControl(skin_->SkinControls(), xcMainMenu)) {
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  }
  area->installEventFilter(this);
  area->viewport()->installEventFilter(this);
}

void TWinSkinForm::UnhookMDIClient() {
  QAbstractScrollArea* area = mdiClient_;
  mdiClient_ = nullptr;
  if (!area) return;
  area->removeEventFilter(this);
  if (area->viewport()) area->viewport()->removeEventFilter(this);
  area->setHorizontalScrollBarPolicy(savedMdiPolicies_[0]);
  area->setVerticalScrollBarPolicy(savedMdiPolicies_[1]);
}

bool TWinSkinForm::MdiClientEvent(QEvent* event) {
  if (event->type() != QEvent::ChildRemoved || !skin_ || !HasSkinControl(skin_->SkinControls(), xcMainMenu))
    return false;
  // A child went (closed or destroyed): once it has left the client's list,
  // the manager's report follows the active child.
  QPointer<TWinSkinForm> self(this);
  QMetaObject::invokeMethod(
      this,
      [self] {
        if (self && self->attached_ && SkinManager) SkinManager->SetMdiMax(self->IsMDIChildMaximized());
      },
      Qt::QueuedConnection);
  return false;
}
