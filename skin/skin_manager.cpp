#include "skin/skin_manager.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QSizeGrip>
#include <QWidget>
#include <QWindow>
#include <algorithm>

#include "platform/core/application.h"
#include "skin/form_skin.h"
#include "skin/skin_data.h"
#include "skin/skin_menu_bar.h"
#include "skin/skin_menu_popup.h"

TSkinManage* SkinManager = nullptr;

namespace {

// The application's message-box helper and the standard dialogs.
bool IsDialogClass(const QString& lowerClassName) {
  return lowerClassName == QLatin1String("tmessageform") || lowerClassName == QLatin1String("#32770") ||
         lowerClassName == QLatin1String("qmessagebox") || lowerClassName == QLatin1String("qfiledialog") ||
         lowerClassName == QLatin1String("qcolordialog") || lowerClassName == QLatin1String("qfontdialog") ||
         lowerClassName == QLatin1String("qinputdialog") || lowerClassName == QLatin1String("qprintdialog");
}

bool IsForm(const QWidget* w) {
  if (!w->isWindow()) return qobject_cast<const QMdiSubWindow*>(w) != nullptr;
  switch (w->windowType()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::Desktop:
    case Qt::SplashScreen:
      return false;
    default:
      break;
  }
  return !qobject_cast<const QMenu*>(w);
}

}  // namespace

TSkinManage* CreateSkinManager() {
  if (!SkinManager) {
    SkinManager = new TSkinManage();
    // Freed before the application object goes, whatever order the rest
    // of the program ends in.
    qAddPostRoutine(FreeSkinManager);
  }
  return SkinManager;
}

void FreeSkinManager() {
  TSkinManage* manager = SkinManager;
  SkinManager = nullptr;
  delete manager;
}

TSkinManage::TSkinManage() {
  timer_.setInterval(kDelayMs);
  connect(&timer_, &QTimer::timeout, this, &TSkinManage::RunDelayedAction);
}

TSkinManage::~TSkinManage() {
  timer_.stop();
  if (hookInstalled_ && qApp) qApp->removeEventFilter(this);
  for (auto it = forms_.rbegin(); it != forms_.rend(); ++it) {
    (*it)->SetSkinState(TWinSkinForm::ssDestroying);
    (*it)->Release();
    delete *it;
  }
  forms_.clear();
  FreePopupSkins(nullptr);
}

void TSkinManage::AddSkinData(TSkinData* skinData) {
  if (std::find(skinDatas_.begin(), skinDatas_.end(), skinData) == skinDatas_.end()) skinDatas_.push_back(skinData);
}

void TSkinManage::RemoveSkinData(TSkinData* skinData) {
  // A component that goes takes its form skins and its pending action along.
  for (size_t i = forms_.size(); i-- > 0;) {
    TWinSkinForm* f = forms_[i];
    if (f->SkinData() != skinData && f->SkinData() != nullptr) continue;
    forms_.erase(forms_.begin() + static_cast<std::ptrdiff_t>(i));
    FreeFormSkin(f, true);
  }
  if (PendingSkinData == skinData || PendingSkinData.isNull()) {
    PendingSkinData = nullptr;
    PendingAction = 0;
    timer_.stop();
  }
  FreePopupSkins(skinData);
  skinDatas_.erase(std::remove(skinDatas_.begin(), skinDatas_.end(), skinData), skinDatas_.end());
}

void TSkinManage::InstallHook() {
  if (hookInstalled_ || !qApp) return;
  qApp->installEventFilter(this);
  hookInstalled_ = true;
}

bool TSkinManage::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::Polish || type == QEvent::Show) {
    if (auto* menu = qobject_cast<QMenu*>(watched)) PopupMenuEvent(menu, type);
  }
  if (type != QEvent::Show && type != QEvent::WindowActivate) return false;
  auto* w = qobject_cast<QWidget*>(watched);
  if (!w) return false;
  if (auto* grip = qobject_cast<QSizeGrip*>(w)) {
    // A size grip on a skinned window is not shown.
    if (type == QEvent::Show && FindFormSkin(grip->window()))
      QMetaObject::invokeMethod(grip, &QWidget::hide, Qt::QueuedConnection);
    return false;
  }
  if (!IsForm(w)) return false;
  Activated(w);
  return false;
}

void TSkinManage::Activated(QWidget* window) {
  if (ActivationCount == 0) ActivationCount = 1;
  SkinWindow(window);
}

TWinSkinForm* TSkinManage::FindFormSkin(const QWidget* window) const {
  for (TWinSkinForm* f : forms_) {
    if (f->Window() == window) return f;
  }
  return nullptr;
}

void TSkinManage::RemoveForm(const QWidget* window) {
  for (auto it = forms_.begin(); it != forms_.end(); ++it) {
    if ((*it)->Window() == window) {
      forms_.erase(it);
      return;
    }
  }
}

QWidget* TSkinManage::FindForm(const QWidget* window) const {
  if (!window) return nullptr;
  for (QWidget* form : endo::Application()->Forms()) {
    if (form == window) return form;
  }
  return nullptr;
}

bool TSkinManage::ClassAllowed(const QString& className) const {
  for (TSkinData* s : skinDatas_) {
    if (s->SkinFormtype() != sfMainform) continue;
    bool doSkin = true;
    s->FilterFormClass(className, doSkin);
    return doSkin;
  }
  return true;
}

bool TSkinManage::SkinWindow(QWidget* window) {
  if (!Active || !window) return false;
  SkinQueryEvent query;
  QCoreApplication::sendEvent(window, &query);
  if (query.Answered) return false;
  if (FindFormSkin(window)) return false;
  QWidget* form = FindForm(window);
  if (!InSkinPass && !window->isWindow() && !qobject_cast<QMdiSubWindow*>(window)) return false;
  if (window->width() * window->height() == 0) return false;
  // Every Qt window is a framework window: the Tag is read from the window
  // also when the application does not own it.
  if ((form ? form : window)->property("Tag").toInt() == kNoSkinTag) return false;
  const QString className = QString::fromLatin1(window->metaObject()->className());
  if (className == QLatin1String("TApplication")) return false;
  if (!ClassAllowed(className)) return false;
  TSkinData* skin = GetSkinDataFor(window);
  if (!skin || skin->SkinPending()) return false;

  auto* formSkin = new TWinSkinForm();
  formSkin->SetWindow(window);
  if (form) {
    formSkin->AttachForm(skin, form);
  } else {
    formSkin->Attach(skin);
  }
  forms_.push_back(formSkin);
  endo::skin::AttachMenuBar(formSkin);
  formSkin->WindowWatch = connect(window, &QObject::destroyed, this, [this, formSkin] { WindowGone(formSkin); });
  // A top-level window caught while it is being shown is fitted before the
  // window system maps it: it is mapped with its final size, a dialog is
  // placed by that size, and no resize follows the mapping (a resize while
  // the window manager is taking the window in may send it to the screen's
  // top-left corner).
  const QWindow* handle = window->windowHandle();
  if (window->isWindow() && window->isVisible() && (!handle || !handle->isVisible())) {
    formSkin->Skinned();
    return true;
  }
  // Any other window finishes its set-up once it is shown.
  QPointer<TWinSkinForm> guard(formSkin);
  QMetaObject::invokeMethod(
      formSkin,
      [guard] {
        if (guard) guard->Skinned();
      },
      Qt::QueuedConnection);
  return true;
}

TSkinData* TSkinManage::GetSkinDataFor(QWidget* window) const {
  TSkinData* found = nullptr;
  for (TSkinData* s : skinDatas_) {
    auto* owner = qobject_cast<QWidget*>(s->parent());
    if (s->SkinFormtype() == sfOnlyThisForm && owner && owner == window) found = s;
  }
  if (found) return found;
  const QString lower = QString::fromLatin1(window->metaObject()->className()).toLower();
  if (IsDialogClass(lower)) {
    for (TSkinData* s : skinDatas_) {
      if (s->SkinFormtype() == sfDialog) found = s;
    }
    if (found) return found;
  }
  for (TSkinData* s : skinDatas_) {
    if (s->SkinFormtype() == sfMainform) found = s;
  }
  if (found) return found;
  return skinDatas_.empty() ? nullptr : skinDatas_.front();
}

void TSkinManage::DelayAction(int code, int delayMs) {
  PendingAction = code;
  timer_.setInterval(delayMs);
  if (ActivationCount != 0) {
    timer_.start();
    return;
  }
  if (code == kActionSkin) Active = true;
  if (code == kActionUnskin) Active = false;
}

void TSkinManage::ResetFormButtons() {
  for (TWinSkinForm* f : forms_) f->FreeSysButtons();
}

void TSkinManage::FreeFormSkin(TWinSkinForm* formSkin, bool unskin) {
  if (unskin) {
    formSkin->Unskin();
    if (QWidget* w = formSkin->Window()) w->update();
  } else {
    formSkin->Release();
  }
  delete formSkin;
}

void TSkinManage::WindowGone(TWinSkinForm* formSkin) {
  // The window is being destroyed: its form skin leaves the list at once
  // and touches the window no more; the purge still tells the component.
  auto it = std::find(forms_.begin(), forms_.end(), formSkin);
  if (it == forms_.end()) return;
  forms_.erase(it);
  const bool mdiChild = formSkin->WindowKindValue() == TWinSkinForm::wkMdiChild;
  TSkinData* skin = formSkin->SkinData();
  formSkin->SetSkinState(TWinSkinForm::ssDestroying);
  formSkin->Release();
  formSkin->SetSkinState(TWinSkinForm::ssDestroyed);
  delete formSkin;
  // A maximised MDI child that goes leaves the others their skin's frame.
  if (mdiChild && MdiMaximized) {
    const bool anyMaximized = std::any_of(forms_.begin(), forms_.end(), [](const TWinSkinForm* f) {
      return f->WindowKindValue() == TWinSkinForm::wkMdiChild && f->Window() && f->Window()->isMaximized();
    });
    if (!anyMaximized) SetMdiMax(false);
  }
  // The form skin is gone already, so the purge has nothing left to do but
  // tell the component. It never takes the place of a switch or a skin
  // change still waiting for the timer: a window closed meanwhile (the
  // progress window of a long skin load) would lose the user's new skin.
  const bool otherActionPending = timer_.isActive() && PendingSkinData && PendingAction != kActionPurge;
  if (skin && !otherActionPending) {
    PendingSkinData = skin;
    DelayAction(kActionPurge, kDelayMs);
  }
}

void TSkinManage::Purge() {
  for (size_t i = forms_.size(); i-- > 0;) {
    if (forms_[i]->SkinStateValue() != TWinSkinForm::ssDestroyed) continue;
    TWinSkinForm* f = forms_[i];
    forms_.erase(forms_.begin() + static_cast<std::ptrdiff_t>(i));
    delete f;
  }
}

void TSkinManage::RunDelayedAction() {
  // Nothing pending: the timer has nothing to wake for.
  timer_.stop();
  TSkinData* skin = PendingSkinData.data();
  if (!skin) return;
  const int code = PendingAction;
  if (skin->SkinFormtype() == sfOnlyThisForm) {
    switch (code) {
      case kActionSkin: {
        Active = true;
        InSkinPass = true;
        auto* owner = qobject_cast<QWidget*>(skin->parent());
        const std::vector<QWidget*> forms = endo::Application()->Forms();
        for (auto it = forms.rbegin(); it != forms.rend(); ++it) {
          if (*it == owner) {
            SkinWindow(*it);
            break;
          }
        }
        if (owner && !FindFormSkin(owner)) SkinWindow(owner);
        InSkinPass = false;
        break;
      }
      case kActionUnskin:
        Active = false;
        for (size_t i = forms_.size(); i-- > 0;) {
          if (forms_[i]->SkinData() != skin) continue;
          TWinSkinForm* f = forms_[i];
          forms_.erase(forms_.begin() + static_cast<std::ptrdiff_t>(i));
          FreeFormSkin(f, true);
          break;
        }
        break;
      case kActionReapply:
        for (TWinSkinForm* f : forms_) {
          if (f->SkinData() != skin) continue;
          f->FreeSysButtons();
          f->ReadSkinMetrics();
          f->Reapply();
          break;
        }
        break;
      case kActionPurge:
        Purge();
        break;
      default:
        break;
    }
  } else {
    switch (code) {
      case kActionSkin: {
        Active = true;
        InSkinPass = true;
        const std::vector<QWidget*> forms = endo::Application()->Forms();
        for (auto it = forms.rbegin(); it != forms.rend(); ++it) {
          if ((*it)->isVisible() && IsForm(*it)) SkinWindow(*it);
        }
        // Windows that the application does not own (dialogs, message
        // boxes) are skinned too when they are showing.
        for (QWidget* w : QApplication::topLevelWidgets()) {
          if (w->isVisible() && IsForm(w)) SkinWindow(w);
        }
        // And the MDI children of every window that has them.
        for (QWidget* w : QApplication::topLevelWidgets()) {
          for (QMdiSubWindow* child : w->findChildren<QMdiSubWindow*>()) {
            if (child->isVisible()) SkinWindow(child);
          }
        }
        InSkinPass = false;
        SkinShownPopupMenus();
        break;
      }
      case kActionUnskin:
        Active = false;
        while (!forms_.empty()) {
          TWinSkinForm* f = forms_.back();
          forms_.pop_back();
          FreeFormSkin(f, true);
        }
        break;
      case kActionReapply: {
        const std::vector<TWinSkinForm*> forms = forms_;
        for (TWinSkinForm* f : forms) {
          if (f->SkinData() != skin) continue;
          f->FreeSysButtons();
          f->ReadSkinMetrics();
        }
        for (TWinSkinForm* f : forms) {
          if (f->SkinData() == skin) f->Reapply();
        }
        break;
      }
      case kActionPurge:
        Purge();
        break;
      default:
        break;
    }
  }
  if (PendingSkinData) PendingSkinData->DoSkinChanged();
  PendingSkinData = nullptr;
}

void TSkinManage::SetMdiMax(bool value) {
  if (value == MdiMaximized) return;
  MdiMaximized = value;
  for (TWinSkinForm* f : forms_) {
    if (f->WindowKindValue() != TWinSkinForm::wkMdiChild) continue;
    if (value) {
      f->DropRegion();
      f->SetSystemStyles(true);
    } else if (f->WindowStateValue() == TWinSkinForm::wsMinimized) {
      f->SetSystemStyles(true);
    } else {
      // Taking the skin's frame again builds the region.
      f->SetSystemStyles(false);
      if (!f->HasRegion()) f->FrameChanged();
    }
  }
}

int TSkinManage::MdiChildCount() const {
  return static_cast<int>(std::count_if(forms_.begin(), forms_.end(), [](const TWinSkinForm* f) {
    return f->WindowKindValue() == TWinSkinForm::wkMdiChild;
  }));
}
