// Two grids side by side with every edit action: examinations on the left,
// an empty table of the same columns on the right. Without arguments it
// plays a person's session through the keyboard (three records selected
// with Shift+Down, Ctrl+C, then Ctrl+V twice into the other grid: once into
// the empty table, once from its current record on), prints what each step
// did and saves grid_exchange_demo.png;
// the clipboard's RTF goes to grid_exchange_clipboard.rtf, which a word
// processor opens as a table (LibreOffice: soffice --convert-to odt). With
// --stay the window stays open for a real person. Run under a display or
// xvfb-run.
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QTemporaryDir>
#include <cstdio>

#include "grid/core/db_grid.h"
#include "platform/db/ado.h"
#include "tests/support/grid_fixtures.h"

namespace {

constexpr int kRecords = 200;

void Key(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, mods);
  QApplication::sendEvent(w, &press);
  QApplication::processEvents();
}

QString Rows(TADOQuery& q) {
  QStringList rows;
  for (q.First(); !q.Eof(); q.Next())
    rows << q.FieldByName("patient")->AsString() + "/" + q.FieldByName("fee")->AsString();
  return rows.join(", ");
}

void Bind(TADOConnection& conn, TADOQuery& q, TDataSource& src, TDBGridEh& grid, const char* table) {
  q.SetConnection(&conn);
  q.SQL()->SetText(QString("select * from %1 order by id").arg(table));
  q.Open();
  src.SetDataSet(&q);
  grid.SetDataSource(&src);
  grid.SetOptions(grid.Options() | dgMultiSelect);
  grid.SetEditActions(geaCutEh | geaCopyEh | geaPasteEh | geaDeleteEh | geaSelectAllEh);
  grid.LockLayout();
  grid.Columns().Clear();
  for (const char* f : {"patient", "dept", "fee", "seen"}) grid.Columns().Add()->SetFieldName(f);
  grid.Columns().Items(0)->Title().SetCaption(QString::fromUtf8("病人|姓名"));
  grid.Columns().Items(1)->Title().SetCaption(QString::fromUtf8("病人|科室"));
  grid.UnlockLayout();
  grid.SetUseMultiTitle(true);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QTemporaryDir dir;
  TADOConnection conn;
  endo::test::OpenNewDatabase(conn, dir, "demo.db");
  for (const char* table : {"exams", "copies"})
    conn.Execute(QString("create table %1 (id integer primary key, patient text(20), dept text(20), fee currency, "
                         "seen datetime)")
                     .arg(table));
  conn.BeginTrans();
  for (int r = 1; r <= kRecords; ++r)
    conn.Execute(QString::fromUtf8("insert into exams values (%1, '病人 %1 \"𠮷\"', '%2', %3, '2024-05-06 10:30:00')")
                     .arg(r)
                     .arg(r % 3 ? QString::fromUtf8("内科") : QString::fromUtf8("外科"))
                     .arg(r * 12.5));
  conn.CommitTrans();

  QWidget window;
  window.setWindowTitle("Grid exchange");
  auto* layout = new QHBoxLayout(&window);
  TADOQuery left, right;
  TDataSource leftSrc, rightSrc;
  auto* leftGrid = new TDBGridEh;
  auto* rightGrid = new TDBGridEh;
  layout->addWidget(leftGrid);
  layout->addWidget(rightGrid);
  Bind(conn, left, leftSrc, *leftGrid, "exams");
  Bind(conn, right, rightSrc, *rightGrid, "copies");
  window.resize(1100, 420);
  window.show();
  QApplication::processEvents();
  if (argc > 1 && QString(argv[1]) == "--stay") return QApplication::exec();

  leftGrid->SetOptions(leftGrid->Options() | dgRowSelect);  // Shift+Down selects whole records
  leftGrid->setFocus();
  left.First();
  Key(leftGrid, Qt::Key_Down, Qt::ShiftModifier);
  Key(leftGrid, Qt::Key_Down, Qt::ShiftModifier);
  std::printf("selected on the left: %d records\n", leftGrid->SelectedRows().Count());
  Key(leftGrid, Qt::Key_C, Qt::ControlModifier);
  const QMimeData* clip = QApplication::clipboard()->mimeData();
  std::printf("clipboard formats: %s\n", clip ? clip->formats().join(", ").toUtf8().constData() : "none");
  if (clip) {
    QFile rtf("grid_exchange_clipboard.rtf");
    if (rtf.open(QIODevice::WriteOnly)) rtf.write(clip->data("text/rtf"));
    std::printf("clipboard text:\n%s\n", clip->text().toUtf8().constData());
  }
  rightGrid->setFocus();
  Key(rightGrid, Qt::Key_V, Qt::ControlModifier);
  right.Refresh();
  std::printf("right after Ctrl+V: %s\n", Rows(right).toUtf8().constData());
  Key(rightGrid, Qt::Key_V, Qt::ControlModifier);
  right.Refresh();
  std::printf("right after a second Ctrl+V: %s\n", Rows(right).toUtf8().constData());
  window.grab().save("grid_exchange_demo.png");
  std::printf("window saved to grid_exchange_demo.png\n");
  return 0;
}
