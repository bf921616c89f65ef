#pragma once
// A designer window on a report of our own, shown offscreen, and gestures
// sent to its design surface as mouse events (with modifiers: QTest's mouse
// move carries none).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QMouseEvent>
#include <QPointer>
#include <QSet>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <functional>
#include <memory>
#include <string>

#include "platform/core/key_store.h"
#include "platform/core/modal.h"
#include "report/designer/rm_design_surface.h"
#include "report/designer/rm_designer_form.h"
#include "report/designer/rm_designer_state.h"
#include "report/model/rm_band_view.h"
#include "report/model/rm_controls.h"
#include "report/model/rm_engine_helpers.h"
#include "report/model/rm_memo_view.h"
#include "report/model/rm_report.h"
#include "report/model/rm_views.h"

// A memo that counts how often it is drawn.
class CountedMemo : public TRMMemoView {
 public:
  void Draw(QPainter* Canvas) override {
    ++draws;
    TRMMemoView::Draw(Canvas);
  }
  int draws = 0;
};

// Whether a tool window stays on top, by its widget's flags and its
// window's alike (the two must agree).
inline bool StaysOnTop(const QWidget* W) {
  const bool widget = W->windowFlags() & Qt::WindowStaysOnTopHint;
  const bool window = W->windowHandle()->flags() & Qt::WindowStaysOnTopHint;
  EXPECT_EQ(widget, window);
  return widget && window;
}

// A real mouse click on the entry Text of a shown list, where it is drawn.
inline void ClickItem(QListWidget* List, const QString& Text) {
  const QList<QListWidgetItem*> found = List->findItems(Text, Qt::MatchExactly);
  ASSERT_FALSE(found.isEmpty()) << Text.toStdString();
  ASSERT_TRUE(List->isVisible()) << Text.toStdString();
  List->scrollToItem(found.first());
  QTest::mouseClick(List->viewport(), Qt::LeftButton, Qt::NoModifier, List->visualItemRect(found.first()).center());
}

inline QStringList ItemTexts(const QListWidget* List) {
  QStringList out;
  for (int i = 0; i < List->count(); ++i) out << List->item(i)->text();
  return out;
}

// Runs Open, whose modal dialogs are shown as exec() shows them and then
// rejected: how many showed, and whether W stayed on top while the last was
// up.
struct DialogsSeen {
  int shown = 0;
  bool onTopWhileShown = true;
};
inline DialogsSeen WhileModalDialogs(const QWidget* W, const std::function<void()>& Open) {
  DialogsSeen seen;
  endo::ScopedModalHandler modal;
  modal.OnShow = [&](QDialog* dialog) {
    ++seen.shown;
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
    QApplication::processEvents();
    seen.onTopWhileShown = StaysOnTop(W);
    dialog->hide();
    return int(QDialog::Rejected);
  };
  Open();
  return seen;
}

// Runs Open, which shows a dialog modally with exec(); Act gets the dialog
// from within its modal loop as soon as it is shown, and must close it. A
// dialog Act leaves open is rejected (and the test fails).
template <class Dialog>
void WhileModal(const std::function<void()>& Open, const std::function<void(Dialog*)>& Act) {
  bool acted = false;
  QObject guard;  // no call after the return
  QTimer::singleShot(0, &guard, [&] {
    Dialog* shown = nullptr;
    const bool up = QTest::qWaitFor(
        [&] {
          shown = qobject_cast<Dialog*>(QApplication::activeModalWidget());
          return shown && shown->isVisible();
        },
        30000);
    if (!up) return;
    acted = true;
    QPointer<Dialog> dialog = shown;
    Act(shown);
    if (dialog && dialog->isVisible()) {
      ADD_FAILURE() << "the dialog stayed open";
      dialog->reject();
    }
  });
  Open();
  EXPECT_TRUE(acted) << "no modal dialog was shown";
}

// A left click as the window system delivers it: to the window, where a
// modal dialog may block it (QTest's clicks on a widget go straight to the
// widget).
inline void SystemClick(QWidget* W, QPoint At = {}) {
  if (At.isNull()) At = W->rect().center();
  QWindow* window = W->window()->windowHandle();
  ASSERT_TRUE(window);
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, window->mapFromGlobal(W->mapToGlobal(At)));
}

// Picks the palette's colour Index for Picker as the user does: a mouse
// click on the picker's arrow, then one on the colour in the palette that
// opens. False when no palette opened or it did not take the click.
inline bool PickWithMouse(TRMColorPickerButton* Picker, int Index) {
  SystemClick(Picker->ArrowButton());
  QPointer<TRMColorPickDlg> palette;
  const bool open = QTest::qWaitFor(
      [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (auto* p = qobject_cast<TRMColorPickDlg*>(w); p && p->isVisible()) palette = p;
        return !palette.isNull();
      },
      30000);
  EXPECT_TRUE(open) << "no palette opened";
  if (!open) return false;
  SystemClick(palette->Picker()->PaletteButton(Index));
  const bool taken = QTest::qWaitFor([&] { return palette.isNull() || !palette->isVisible(); }, 5000);
  EXPECT_TRUE(taken) << "the palette took no click";
  return taken;
}

// The visible top-level windows but the tool tips.
inline QSet<QWidget*> VisibleWindows() {
  QSet<QWidget*> out;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowType() != Qt::ToolTip) out.insert(w);
  return out;
}

class DesignerTest : public ::testing::Test {
 public:
  void SetUp() override {
    // The designer keeps its settings in the key store: each test has its own.
    ASSERT_TRUE(keys.isValid());
    endo::SetKeyStoreFolder(keys.path());
    RMRegisterStandardViews();
    RMRegisterDesigner();
    report = std::make_unique<TRMReport>();
    RMActiveReport = report.get();
  }
  void TearDown() override {
    form.reset();
    RMActiveDesigner = nullptr;
    RMActiveReport = nullptr;
    RMCurrentPage = nullptr;
    report.reset();
    RMUnregisterDesigner();
    endo::SetKeyStoreFolder(QString());
  }

  TRMPage* AddPage() {
    TRMPage* page = report->Pages()->Add();
    page->CreateUniqueName();
    return page;
  }
  template <class View = TRMMemoView>
  View* Add(TRMPage* page, int l, int t, int w, int h, const QString& name = {}) {
    auto v = std::make_unique<View>();
    v->Left = l;
    v->Top = t;
    v->Width = w;
    v->Height = h;
    View* raw = static_cast<View*>(page->AddObject(std::move(v)));
    raw->BaseName = raw->ClassName().mid(3);
    if (name.isEmpty())
      raw->CreateUniqueName();
    else
      raw->Name = name;
    return raw;
  }
  TRMBandView* AddBand(TRMPage* page, int type, int t, int h, const QString& name = {}) {
    TRMBandView* b = Add<TRMBandView>(page, 0, t, 0, h, name);
    b->SetBandType(quint8(type));
    return b;
  }

  TRMDesignerForm* Open(bool fullMode = true) {
    form = std::make_unique<TRMDesignerForm>(fullMode);
    RMActiveDesigner = form.get();
    form->setWindowState(Qt::WindowNoState);
    form->resize(1200, 900);
    form->show();
    QApplication::processEvents();
    return form.get();
  }
  TRMDesignerPage* Surface() { return form->Surface; }

  void Send(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons,
            Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* w = Surface();
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, buttons, mods);
    QApplication::sendEvent(w, &e);
  }
  void Press(QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier, Qt::MouseButton b = Qt::LeftButton) {
    Send(QEvent::MouseButtonPress, at, b, b, mods);
  }
  void Move(QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier, bool down = true) {
    Send(QEvent::MouseMove, at, Qt::NoButton, down ? Qt::LeftButton : Qt::NoButton, mods);
  }
  void Hover(QPoint at) { Move(at, Qt::NoModifier, false); }
  void Release(QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    Send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, mods);
  }
  void Click(QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    Press(at, mods);
    Release(at, mods);
  }
  // A drag from a to b through the given steps.
  void Drag(QPoint a, std::initializer_list<QPoint> steps, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    Hover(a);
    Press(a, mods);
    QPoint last = a;
    for (QPoint p : steps) {
      Move(p, mods);
      last = p;
    }
    Release(last, mods);
  }
  std::vector<TRMView*> Selected(TRMPage* page) {
    std::vector<TRMView*> out;
    for (int i = 0; i < page->ObjectCount(); ++i)
      if (page->Object(i)->Selected) out.push_back(page->Object(i));
    return out;
  }
  QRect Bounds(const TRMView* v) { return QRect(v->Left, v->Top, v->Width, v->Height); }
  // Each object of the page, in list order, with its place and size.
  static std::string Layout(const TRMPage* page) {
    QStringList out;
    for (int i = 0; i < page->ObjectCount(); ++i) {
      const TRMView* v = page->Object(i);
      out << QStringLiteral("%1 %2,%3 %4x%5").arg(v->Name).arg(v->Left).arg(v->Top).arg(v->Width).arg(v->Height);
    }
    return out.join(QStringLiteral("; ")).toStdString();
  }
  // Undo gives the page's layout Before back (and enables Redo), Redo gives
  // After, a second Undo Before again.
  void ExpectUndoneAndRedone(const TRMPage* page, const std::string& before, const std::string& after) {
    form->padUndo->trigger();
    EXPECT_EQ(Layout(page), before) << "after Undo";
    EXPECT_TRUE(form->padRedo->isEnabled());
    form->padRedo->trigger();
    EXPECT_EQ(Layout(page), after) << "after Redo";
    form->padUndo->trigger();
    EXPECT_EQ(Layout(page), before) << "after the second Undo";
  }

  QTemporaryDir keys;
  std::unique_ptr<TRMReport> report;
  std::unique_ptr<TRMDesignerForm> form;
};
