#pragma once
// The offscreen application of the designer's benchmark programs, made on
// first use and never destroyed: tearing Qt's input devices down after main
// has returned is not safe. The report's standard views are registered with
// it; each program adds what else it needs once the application exists.
#include <QApplication>
#include <QByteArray>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <chrono>
#include <memory>

#include "report/model/rm_views.h"

inline void EnsureDesignerBenchApplication(const char* programName) {
  static QByteArray name(programName);
  static int argc = 1;
  static char* argv[] = {name.data(), nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
  static const bool registered = [] {
    RMRegisterStandardViews();
    return true;
  }();
  (void)registered;
}

// Runs the event loop until Done() holds, at most 30 s: what a command
// leaves to the loop (the page's redraw it scheduled, the inspector's rows)
// is part of what the user waits for. False when Done() never held.
template <class Done>
bool RunEventsUntil(Done done) {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
  return true;
}

// Counts the paint events of every widget (or of Only) while it lives.
class PaintEventCount : public QObject {
 public:
  explicit PaintEventCount(const QObject* Only = nullptr) : only_(Only) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~PaintEventCount() override { QCoreApplication::instance()->removeEventFilter(this); }
  int paints = 0;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint && (!only_ || o == only_)) ++paints;
    return false;
  }

 private:
  const QObject* only_;
};

// Runs the event loop until the redraw a designer command scheduled is
// painted as the user sees it: no part of it left in sight (the surface
// draws the rest of the page when it is scrolled into sight, so a redraw
// may stay pending below the window). False when that did not happen
// within 30 s.
template <class Surface>
bool RunEventsUntilRedrawn(const Surface& S) {
  return RunEventsUntil([&] { return !S.RedrawPendingInSight(); });
}

// Shows a window and returns once the offscreen platform has exposed it and
// it has been painted; false when that did not happen within 30 s.
inline bool ShowPainted(QWidget& window) {
  PaintEventCount count;
  window.show();
  return RunEventsUntil(
      [&] { return window.windowHandle() && window.windowHandle()->isExposed() && count.paints > 0; });
}

// A window with the designer's widgets and none of its work, not shown yet:
// a dialog of 1200 x 900 holding a main window with a menu bar of three menus
// of 13 items, five toolbars of 21, 9, 6, 9 and 16 buttons (the text bar also
// with three check buttons and two editable combo boxes, the frame bar with a
// line edit), a tab bar over a scroll area of the page's size and a status
// bar of three labels.
inline std::unique_ptr<QDialog> BareDesignerLikeWindow() {
  auto dialog = std::make_unique<QDialog>();
  auto* window = new QMainWindow(nullptr);
  window->setWindowFlags(Qt::Widget);
  auto* outer = new QVBoxLayout(dialog.get());
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(window);
  auto* central = new QWidget(window);
  auto* column = new QVBoxLayout(central);
  auto* tabs = new QTabBar(central);
  tabs->addTab(QStringLiteral("页1"));
  column->addWidget(tabs);
  auto* scroll = new QScrollArea(central);
  auto* content = new QWidget;
  content->setFixedSize(820, 1150);
  scroll->setWidget(content);
  column->addWidget(scroll, 1);
  window->setCentralWidget(central);
  auto* status = new QStatusBar(window);
  for (int i = 0; i < 3; ++i) status->addWidget(new QLabel(QStringLiteral("panel %1").arg(i), status));
  window->setStatusBar(status);
  for (int m = 0; m < 3; ++m) {
    QMenu* menu = window->menuBar()->addMenu(QStringLiteral("Menu %1").arg(m));
    for (int i = 0; i < 13; ++i) menu->addAction(QStringLiteral("Item %1").arg(i));
  }
  constexpr int kButtons[5] = {21, 9, 6, 9, 16};
  QToolBar* bars[5];
  for (int b = 0; b < 5; ++b) {
    bars[b] = new QToolBar(window);
    window->addToolBar(b == 3 ? Qt::LeftToolBarArea : Qt::TopToolBarArea, bars[b]);
    if (b < 2) window->addToolBarBreak(Qt::TopToolBarArea);
    for (int i = 0; i < kButtons[b]; ++i)
      bars[b]->addAction(QStringLiteral("A%1").arg(i))->setToolTip(QStringLiteral("tip"));
  }
  for (int i = 0; i < 3; ++i) {
    auto* check = new QToolButton(bars[1]);
    check->setText(QStringLiteral("B"));
    check->setCheckable(true);
    bars[1]->addWidget(check);
  }
  auto* sizes = new QComboBox(bars[1]);
  sizes->setEditable(true);
  for (int i = 0; i < 16; ++i) sizes->addItem(QString::number(8 + i));
  bars[1]->addWidget(sizes);
  auto* names = new QComboBox(bars[1]);
  names->setEditable(true);
  bars[1]->addWidget(names);
  bars[2]->addWidget(new QLineEdit(bars[2]));
  dialog->resize(1200, 900);
  return dialog;
}
