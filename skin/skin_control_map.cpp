// Which painter each control of a skinned window gets: the walk over the
// controls of one of our forms (by class, class name, the skin's third-party
// class list, Tag and the SkinControls switches), the walk over a window
// that is not one of our forms (message boxes, file dialogs: by the kind of
// control), and the form skin's list of painters.
//
// A form owns every control placed on it, at any depth; the walk goes into
// the children of containers and of controls it skipped, but not into the
// parts of a control that is painted whole (a combo box's edit, a spin box's
// buttons, the viewport of a list).
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSizeGrip>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <functional>

#include "skin/form_skin.h"
#include "skin/skin_data.h"
#include "skin/skin_draw.h"

namespace {

// The longest kind the skin's class list may give.
constexpr int kMaxSkin3rdKind = 50;
// A Tag that makes a control one with scroll bars, whatever its class.
constexpr int kScrollAreaTag = 55;

int TagOf(const QWidget* w) { return w->property("Tag").toInt(); }

// The frame's own strips, and menu bars, which the menu skin draws: no
// painters, not even for their parts.
bool IsOverlay(const QWidget* w) {
  return w->objectName() == QLatin1String("SkinFrameOverlay") || qobject_cast<const QMenuBar*>(w);
}

// Controls whose children are their own parts.
bool IsWholeControl(const QWidget* w) {
  if (qobject_cast<const QScrollArea*>(w)) return false;
  return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QComboBox*>(w) ||
         qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QLineEdit*>(w) ||
         qobject_cast<const QAbstractScrollArea*>(w) || qobject_cast<const QAbstractSlider*>(w) ||
         qobject_cast<const QProgressBar*>(w) || qobject_cast<const QTabBar*>(w);
}

// A group box holding radio buttons only: the radio group.
bool IsRadioGroup(const QWidget* w) {
  if (!qobject_cast<const QGroupBox*>(w)) return false;
  bool any = false;
  for (QObject* o : w->children()) {
    auto* child = qobject_cast<QWidget*>(o);
    if (!child) continue;
    if (!qobject_cast<QRadioButton*>(child)) return false;
    any = true;
  }
  return any;
}

// A panel: a plain frame, or a class of ours made directly from one.
bool IsPanel(const QWidget* w) {
  const QMetaObject* mo = w->metaObject();
  if (mo == &QFrame::staticMetaObject) return true;
  return mo->superClass() == &QFrame::staticMetaObject && !QByteArray(mo->className()).startsWith('Q');
}

// A list view: a table or a tree widget showing its header.
bool IsListView(const QWidget* w) {
  if (auto* table = qobject_cast<const QTableView*>(w)) return !table->horizontalHeader()->isHidden();
  if (auto* tree = qobject_cast<const QTreeWidget*>(w)) return !tree->header()->isHidden();
  return false;
}

bool IsMemo(const QWidget* w) { return qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QTextEdit*>(w); }

bool IsGrid(const QWidget* w) { return w->inherits("TCustomDBGridEh"); }

}  // namespace

template <class P>
P* TWinSkinForm::MakePainter(QWidget* control, bool recolour, bool byWindow) {
  if (!skin_) return nullptr;
  auto* painter = new P(this);
  if (byWindow) {
    painter->AttachWindow(control, skin_.data());
  } else {
    painter->AttachControl(control, skin_.data(), recolour);
  }
  if (!painter->Attached) {
    delete painter;
    return nullptr;
  }
  return painter;
}

bool TWinSkinForm::AddPainter(TSkinControl* painter) {
  for (const auto& p : controlSkins_) {
    if (p.get() == painter) return true;
  }
  controlSkins_.emplace_back(painter);
  // A control destroyed while skinned frees its painter at once.
  if (QWidget* control = painter->Control) {
    connect(control, &QObject::destroyed, painter, [this, painter] {
      if (HotControl == painter) HotControl = nullptr;
      for (auto it = controlSkins_.begin(); it != controlSkins_.end(); ++it) {
        if (it->get() == painter) {
          std::unique_ptr<TSkinControl> gone = std::move(*it);
          controlSkins_.erase(it);
          return;
        }
      }
    });
  }
  return false;
}

TSkinControl* TWinSkinForm::FindControlSkin(const QWidget* window) const {
  if (!window) return nullptr;
  for (const auto& p : controlSkins_) {
    if (p->Control == window) return p.get();
  }
  return nullptr;
}

// A control whose window is not made yet cannot be told from the windows
// the painters attached to windows hold: on a print preview such a control
// counts as skinned (it is left alone). Otherwise the walk goes on past
// those painters, so a control is never given a second painter.
bool TWinSkinForm::IsControlSkinned(const QWidget* component) const {
  if (!component) return false;
  const QWidget* form = form_ ? form_.data() : window_.data();
  const bool preview = form && form->objectName().toLower().contains(QLatin1String("preview"));
  for (const auto& p : controlSkins_) {
    if (p->Control == component) return true;
    if (p->ByWindow && preview && !component->testAttribute(Qt::WA_WState_Created)) return true;
  }
  return false;
}

bool TWinSkinForm::HasScrollArea(const QWidget* control) {
  if (!control) return false;
  if (qobject_cast<const QAbstractScrollArea*>(control) || TagOf(control) == kScrollAreaTag) return true;
  // A control of ours with bars of its own (the image views).
  return !control->findChildren<QScrollBar*>(QString(), Qt::FindDirectChildrenOnly).isEmpty();
}

void TWinSkinForm::FreeControlSkins() {
  HotControl = nullptr;
  std::vector<std::unique_ptr<TSkinControl>> painters = std::move(controlSkins_);
  controlSkins_.clear();
  for (auto& p : painters) p->Detach();
  painters.clear();
}

void TWinSkinForm::RefreshControlSkins() {
  for (const auto& p : controlSkins_) p->Refresh();
}

bool TWinSkinForm::SkinBySkin3rd(const QString& className, QWidget* component) {
  if (!skin_) return false;
  const QString key = className.toLower() + QLatin1Char('=');
  QString kind;
  bool found = false;
  for (const QString& line : skin_->Skin3rd()) {
    if (line.toLower().startsWith(key)) {
      kind = line.mid(line.indexOf(QLatin1Char('=')) + 1).left(kMaxSkin3rdKind).toLower();
      found = true;
      break;
    }
  }
  if (!found) return false;
  const TSkinControlTypes on = skin_->SkinControls();
  const bool tabs = skin_->Object(TSkinObjectKind::Tabs) != nullptr;
  auto group = [&](bool checks) {
    if (HasSkinControl(on, xcRadioButton)) {
      for (QWidget* child : component->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (checks) {
          MakePainter<TSkinCheckBox>(child, true);
        } else {
          MakePainter<TSkinRadioButton>(child, true);
        }
      }
    }
    MakePainter<TSkinBox>(component, true);
  };
  if (kind == QLatin1String("combobox")) {
    if (HasSkinControl(on, xcCombo)) MakePainter<TSkinComBox>(component, false);
  } else if (kind == QLatin1String("edit")) {
    if (HasSkinControl(on, xcEdit)) MakePainter<TSkinEdit>(component, false, true);
  } else if (kind == QLatin1String("radiobutton")) {
    if (HasSkinControl(on, xcRadioButton)) MakePainter<TSkinRadioButton>(component, true);
  } else if (kind == QLatin1String("panel")) {
    if (HasSkinControl(on, xcPanel)) {
      SetEnumPropByName(component, "Transparent", QStringLiteral("True"));
      MakePainter<TSkinBox>(component, true);
    }
  } else if (kind == QLatin1String("trackbar")) {
    if (HasSkinControl(on, xcButton)) {
      SetEnumPropByName(component, "Transparent", QStringLiteral("True"));
      MakePainter<TSkinTrackBar>(component, false);
    }
  } else if (kind == QLatin1String("button")) {
    if (HasSkinControl(on, xcButton)) MakePainter<TSkinButton>(component, false);
  } else if (kind == QLatin1String("tab")) {
    if (HasSkinControl(on, xcTab) && tabs) MakePainter<TSkinTab>(component, false, true);
  } else if (kind == QLatin1String("progress")) {
    if (HasSkinControl(on, xcProgress)) MakePainter<TSkinProgress>(component, false);
  } else if (kind == QLatin1String("scrollbar")) {
    if (HasSkinControl(on, xcScrollbar)) MakePainter<TSkinScrollBar>(component, true);
  } else if (kind == QLatin1String("radiogroup")) {
    if (HasSkinControl(on, xcPanel)) group(false);
  } else if (kind == QLatin1String("checkgroup")) {
    if (HasSkinControl(on, xcPanel)) group(true);
  } else if (kind == QLatin1String("checkbox")) {
    if (HasSkinControl(on, xcCheckBox)) MakePainter<TSkinCheckBox>(component, true);
  }
  return true;
}

void TWinSkinForm::SkinControls(QWidget* parent) {
  if (!parent || !skin_) return;
  const TSkinControlTypes on = skin_->SkinControls();
  const auto has = [on](TSkinControlType t) { return HasSkinControl(on, t); };
  const bool tabs = skin_->Object(TSkinObjectKind::Tabs) != nullptr;
  const int disableTag = skin_->DisableTag();
  for (QWidget* c : parent->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (c->isWindow() || IsOverlay(c)) continue;
    const QString cls = QString::fromLatin1(c->metaObject()->className()).toUpper();
    const int tag = TagOf(c);
    // Whether the walk goes on into the control's children.
    bool scan = !IsWholeControl(c);
    auto next = [&] {
      if (scan) SkinControls(c);
    };
    if (tag % 100 == disableTag || IsControlSkinned(c)) {
      next();
      continue;
    }
    if (skin_->OnSkinControl) {
      QObject* made = nullptr;
      skin_->OnSkinControl(this, skin_.data(), parent, c, cls, made);
      if (auto* painter = qobject_cast<TSkinControl*>(made)) {
        bool listed = false;
        for (const auto& p : controlSkins_) listed = listed || p.get() == painter;
        if (!listed) {
          painter->AttachControl(c, skin_.data(), painter->Recolour);
          if (!painter->Attached) delete painter;
          next();
        }
        continue;
      }
    }
    if (cls == QLatin1String("TDBCOMBOBOXEH") || cls == QLatin1String("TQRPREVIEW") ||
        cls == QLatin1String("TFRDESIGNERPAGE") || cls == QLatin1String("TFRPBOX"))
      continue;
    if (cls == QLatin1String("TTOOLBAR")) {
      if (auto* box = MakePainter<TSkinBox>(c, true)) box->MakeFlat = true;
      next();
      continue;
    }
    if (qobject_cast<QTabWidget*>(c) && has(xcTab) && tabs) {
      MakePainter<TSkinTab>(c, false, true);
      next();  // the pages hold the form's controls
      continue;
    }
    if (SkinBySkin3rd(cls, c)) {
      if (auto* p = FindControlSkin(c); p && !dynamic_cast<TSkinBox*>(p)) scan = false;
      next();
      continue;
    }
    auto* date = qobject_cast<QDateTimeEdit*>(c);
    if (qobject_cast<QTabBar*>(c) && has(xcTab) && tabs) {
      // The bar of a tab widget is its widget's: skinned with it, or plain
      // with it.
      if (qobject_cast<QTabWidget*>(parent)) continue;
      MakePainter<TSkinTab>(c, false, true);
    } else if (qobject_cast<QCheckBox*>(c) && has(xcCheckBox)) {
      MakePainter<TSkinCheckBox>(c, true);
    } else if (qobject_cast<QSlider*>(c) && has(xcButton)) {
      MakePainter<TSkinTrackBar>(c, false);
    } else if (qobject_cast<QAbstractSpinBox*>(c) && !date && has(xcButton)) {
      MakePainter<TSkinUpDown>(c, false);
    } else if (IsRadioGroup(c) && has(xcRadioButton)) {
      // The buttons take the group's colour from the palette, which the
      // group's painter changes; their own painters recolour them too.
      for (QRadioButton* b : c->findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly))
        MakePainter<TSkinRadioButton>(b, true);
      MakePainter<TSkinBox>(c, true);
    } else if (cls == QLatin1String("TDBNAVPLUS") && has(xcPanel)) {
      if (auto* box = new TSkinBox(this)) {
        box->MakeFlat = true;
        box->AttachControl(c, skin_.data(), true);
        if (!box->Attached) delete box;
      }
    } else if (qobject_cast<QGroupBox*>(c) && has(xcPanel)) {
      MakePainter<TSkinBox>(c, true);
    } else if (qobject_cast<QRadioButton*>(c) && has(xcRadioButton)) {
      MakePainter<TSkinRadioButton>(c, true);
    } else if (qobject_cast<QToolBar*>(c) && has(xcToolbar)) {
      auto* box = new TSkinBox(this);
      box->MakeFlat = true;
      box->AttachControl(c, skin_.data(), true);
      if (!box->Attached) delete box;
    } else if (qobject_cast<QStatusBar*>(c) && has(xcStatusBar)) {
      MakePainter<TSkinStatusBar>(c, false);
    } else if (qobject_cast<QProgressBar*>(c) && has(xcProgress)) {
      MakePainter<TSkinProgress>(c, false);
    } else if (qobject_cast<QScrollBar*>(c) && has(xcScrollbar)) {
      MakePainter<TSkinScControl>(c, false);
    } else if ((qobject_cast<QComboBox*>(c) || tag % 100 == 95) && has(xcCombo)) {
      MakePainter<TSkinComBox>(c, false);
    } else if (date && has(xcEdit)) {
      // A calendar pop-up makes the date edit a combo box.
      if (date->calendarPopup()) {
        MakePainter<TSkinComBox>(c, false);
      } else {
        MakePainter<TSkinEdit>(c, false);
      }
    } else if (qobject_cast<QPushButton*>(c) && !static_cast<QPushButton*>(c)->icon().isNull() && has(xcBitBtn)) {
      MakePainter<TSkinBitButton>(c, false);
    } else if (qobject_cast<QToolButton*>(c) && has(xcSpeedButton)) {
      MakePainter<TSkinSpeedButton>(c, false);
    } else if (IsPanel(c) && has(xcPanel)) {
      MakePainter<TSkinBox>(c, true);
    } else if (IsListView(c) && has(xcScrollbar)) {
      auto* list = MakePainter<TSkinListView>(c, false);
      if (list) list->OwnTracking = false;
    } else if (IsMemo(c) && has(xcScrollbar)) {
      MakePainter<TSkinScrollBar>(c, true);
    } else if (IsGrid(c) && has(xcScrollbar)) {
      auto* grid = new TSkinScrollBar(this);
      grid->GridFixedColour = true;
      grid->AttachControl(c, skin_.data(), true);
      if (!grid->Attached) delete grid;
    } else if ((tag % 100 == 96 || HasScrollArea(c)) && has(xcScrollbar)) {
      MakePainter<TSkinScrollBar>(c, true);
    } else if (qobject_cast<QPushButton*>(c) && has(xcButton)) {
      MakePainter<TSkinButton>(c, false);
    } else if ((qobject_cast<QLineEdit*>(c) || tag % 100 == 97) && has(xcEdit)) {
      MakePainter<TSkinEdit>(c, false, true);
    }
    // A control with a painter of its own look keeps its parts to itself;
    // containers and colour-only painters let the walk go on. A scroll box
    // holds the form's controls on its page.
    if (TSkinControl* p = FindControlSkin(c); p && !dynamic_cast<TSkinBox*>(p)) scan = false;
    if (auto* box = qobject_cast<QScrollArea*>(c)) {
      if (box->widget()) SkinControls(box->widget());
      continue;
    }
    next();
  }
}

void TWinSkinForm::SkinChildWindow(QWidget* w) {
  if (!w || !skin_ || FindControlSkin(w)) return;
  // The window classes of a system dialog, as Qt's controls: buttons by
  // their kind (a group box gets nothing), combo boxes, size grips, tab bars
  // and edits.
  if (qobject_cast<QGroupBox*>(w)) return;
  TSkinControl* painter = nullptr;
  if (qobject_cast<QCheckBox*>(w)) {
    painter = new TSkinCheckBox(this);
  } else if (qobject_cast<QRadioButton*>(w)) {
    painter = new TSkinRadioButton(this);
  } else if (qobject_cast<QPushButton*>(w)) {
    painter = new TSkinButton(this);
  } else if (qobject_cast<QComboBox*>(w)) {
    painter = new TSkinComBox(this);
  } else if (qobject_cast<QSizeGrip*>(w)) {
    painter = new TSkinSizer(this);
  } else if (qobject_cast<QTabBar*>(w)) {
    painter = new TSkinTab(this);
  } else if (qobject_cast<QLineEdit*>(w)) {
    painter = new TSkinEdit(this);
  }
  if (!painter) return;
  painter->AttachWindow(w, skin_.data());
  if (!painter->Attached) delete painter;
}

void TWinSkinForm::SkinChildWindows() {
  if (!window_) return;
  // Every child window in order, into containers but not into the parts
  // of a control.
  std::function<void(QWidget*)> walk = [&](QWidget* parent) {
    for (QWidget* c : parent->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      if (c->isWindow() || IsOverlay(c)) continue;
      SkinChildWindow(c);
      if (!IsWholeControl(c)) walk(c);
    }
  };
  walk(window_.data());
}
