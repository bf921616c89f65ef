#pragma once
// A designer window on a report of our own, shown offscreen, and gestures
// sent to its design surface as mouse events (with modifiers: QTest's mouse
// move carries none).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QMouseEvent>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWindow>
#include <functional>
#include <memory>

#include "platform/core/key_store.h"
#include "platform/core/modal.h"
#include "report/designer/rm_design_surface.h"
#include "report/designer/rm_designer_form.h"
#include "report/designer/rm_designer_state.h"
#include "report/model/rm_band_view.h"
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

  QTemporaryDir keys;
  std::unique_ptr<TRMReport> report;
  std::unique_ptr<TRMDesignerForm> form;
};
