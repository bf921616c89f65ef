#pragma once
// The report designer's edit menu on a menu bar in a dialog, for the tests of
// menu keys: disabled items first, as while nothing is selected, then "全选"
// and "编辑". The bar is the dialog's own, or that of a main window inside the
// dialog, as the designer is built.
#include <QDialog>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QVBoxLayout>

namespace endo::test {

struct EditMenuWindow {
  enum class Bar { Own, EmbeddedMainWindow };
  QDialog dialog;
  QMenuBar* bar = nullptr;
  QMenu* edit = nullptr;
  QAction* selectAll = nullptr;
  explicit EditMenuWindow(Bar kind) {
    dialog.resize(400, 300);
    if (kind == Bar::EmbeddedMainWindow) {
      auto* main = new QMainWindow(nullptr);
      main->setWindowFlags(Qt::Widget);
      auto* layout = new QVBoxLayout(&dialog);
      layout->setContentsMargins(0, 0, 0, 0);
      layout->addWidget(main);
      main->setCentralWidget(new QWidget(main));
      bar = main->menuBar();
    } else {
      bar = new QMenuBar(&dialog);
    }
    bar->setNativeMenuBar(false);
    bar->addMenu(QStringLiteral("文件(&F)"))->addAction(QStringLiteral("退出"));
    edit = bar->addMenu(QStringLiteral("编辑(&E)"));
    edit->addAction(QStringLiteral("撤销"))->setEnabled(false);
    edit->addSeparator();
    edit->addAction(QStringLiteral("剪切"))->setEnabled(false);
    selectAll = edit->addAction(QStringLiteral("全选"));
    edit->addAction(QStringLiteral("编辑"));
    if (kind == Bar::Own) bar->setGeometry(0, 0, 400, bar->sizeHint().height());
  }
  // A mouse click on the bar's "编辑(E)", as the user opens the drop-down.
  void ClickEditOnBar() {
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(edit->menuAction()).center());
  }
};

}  // namespace endo::test
