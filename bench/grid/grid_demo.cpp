// A window with the grid over 100,000 examinations: a two-level title, a
// frozen column, a check-box column and a count footer. Without arguments it
// plays a person's session through the event loop (wheel, thumb drag, page
// keys, typing a name) and prints the slowest frame of each part and where
// it ended; screenshots go to grid_demo_<part>.png. With --stay the window
// stays open for a real person.
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <cstdio>

#include "grid/core/db_grid.h"
#include "platform/db/ado.h"
#include "tests/support/grid_fixtures.h"

namespace {

// Must stay at 77,777 or more, or the name typed at the end of the session has no record to land
// on.
constexpr int kRecords = 100000;

void Fill(TADOConnection& conn) {
  conn.Execute(
      "create table exams (id integer primary key, patient text(20), sex text(2), age integer, dept text(20), "
      "urgent bit, fee float)");
  // One transaction around all the inserts; otherwise SQLite would commit each row separately,
  // which is far slower.
  conn.BeginTrans();
  TADOQuery ins;
  ins.SetConnection(&conn);
  ins.SQL()->SetText("insert into exams values (:id, :p, :s, :a, :d, :u, :f)");
  // Values follow from r, so every run has the same data: record 6 is "name 6", age 6, not urgent,
  // with a fee of 3.0.
  for (int r = 1; r <= kRecords; ++r) {
    TParameters* p = ins.Parameters();
    p->ParamByName("id")->SetValue(r);
    p->ParamByName("p")->SetValue(QString("name %1").arg(r));
    p->ParamByName("s")->SetValue(r % 2 ? "男" : "女");
    p->ParamByName("a")->SetValue(r % 90);
    p->ParamByName("d")->SetValue(r % 3 ? "内科" : "外科");
    p->ParamByName("u")->SetValue(r % 5 == 0);
    p->ParamByName("f")->SetValue(r * 0.5);
    ins.ExecSQL();
  }
  conn.CommitTrans();
}

// Runs one part: Step is called Count times, each followed by the paint it
// causes; prints the slowest and the mean frame.
template <class Step>
void Part(TDBGridEh& grid, const char* name, int count, Step step) {
  qint64 worst = 0, total = 0;
  for (int i = 0; i < count; ++i) {
    QElapsedTimer t;
    t.start();
    step(i);
    // Handles the repaints the step has queued, so they count towards its time.
    QApplication::processEvents();
    const qint64 ns = t.nsecsElapsed();
    worst = std::max(worst, ns);
    total += ns;
  }
  TDataSet* ds = grid.DataSource()->DataSet();
  // Nanoseconds become milliseconds: a total of 400,000,000 over 200 steps prints a mean of 2.00.
  // count must be above zero.
  std::printf("%-12s %4d steps  mean %6.2f ms  worst %6.2f ms  at record %d\n", name, count, total / 1e6 / count,
              worst / 1e6, ds->RecNo());
  // Grabbed after the last measurement, so drawing and saving the picture never shows up as a slow
  // frame.
  grid.grab().save(QString("grid_demo_%1.png").arg(name));
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QTemporaryDir dir;
  TADOConnection conn;
  endo::test::OpenNewDatabase(conn, dir, "demo.db");
  // The table has to exist and be filled before the query below opens on it.
  Fill(conn);
  TADOQuery q;
  q.SetConnection(&conn);
  q.SQL()->SetText("select * from exams order by id");
  q.Open();
  TDataSource src;
  src.SetDataSet(&q);

  TDBGridEh grid;
  grid.setWindowTitle("Examinations");
  grid.resize(900, 600);
  grid.LockLayout();
  struct Spec {
    const char* field;
    const char* caption;
    int width;
  } specs[] = {{"id", "No.", 60},          {"patient", "Patient|Name", 140}, {"sex", "Patient|Sex", 40},
               {"age", "Patient|Age", 40}, {"dept", "Department", 80},       {"urgent", "Urgent", 50},
               {"fee", "Fee", 80}};
  // The part of a caption before the bar is the upper title level, so the three neighbouring
  // "Patient|" columns share one heading.
  for (const Spec& s : specs) {
    TColumnEh* c = grid.Columns().Add();
    c->SetFieldName(s.field);
    c->Title().SetCaption(QString::fromUtf8(s.caption));
    c->SetWidth(s.width);
  }
  // These indexes are positions in specs: 5 is urgent, 0 is id, 1 is patient. Reordering specs
  // means changing them as well.
  grid.Columns().Items(5)->SetCheckboxes(true);
  grid.Columns().Items(0)->Footer().SetValueType(fvtCount);
  grid.Columns().Items(1)->Footer().SetValueType(fvtStaticText);
  grid.Columns().Items(1)->Footer().SetValue("Examinations");
  grid.SetFrozenCols(1);
  grid.SetFooterRowCount(1);
  grid.SetUseMultiTitle(true);
  grid.SetOptionsEh(grid.OptionsEh() | dghIncSearch);
  grid.SetReadOnly(true);
  grid.VertScrollBar().SetTracking(true);
  grid.UnlockLayout();
  grid.SetDataSource(&src);
  grid.SumList().SetActive(true);
  // Selects the patient column, where the typing part is meant to search.
  grid.SetSelectedIndex(1);
  grid.show();
  grid.activateWindow();
  grid.setFocus();
  // Lets the window be shown and laid out before the viewport is measured for the wheel position.
  QApplication::processEvents();

  if (argc > 1 && QString(argv[1]) == "--stay") return app.exec();

  QWidget* vp = grid.viewport();
  const QPointF mid(vp->width() / 2.0, vp->height() / 2.0);
  Part(grid, "wheel", 200, [&](int) {
    // An angle delta of -120 is one notch of an ordinary wheel, turned down.
    QWheelEvent e(mid, vp->mapToGlobal(mid), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                  false);
    QApplication::sendEvent(vp, &e);
  });
  QScrollBar* bar = grid.verticalScrollBar();
  Part(grid, "thumb", 200, [&](int i) {
    bar->setSliderDown(true);
    // Each step jumps 500 records: step 0 asks for position 1, step 199 for 99,501.
    bar->setSliderPosition(1 + i * (kRecords / 200));
    bar->triggerAction(QAbstractSlider::SliderMove);
    // The thumb is held through all the steps and let go in the last, so the next part starts with
    // it released.
    if (i == 199) bar->setSliderDown(false);
  });
  Part(grid, "pagedown", 100, [&](int) {
    QKeyEvent e(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
    QApplication::sendEvent(&grid, &e);
  });
  Part(grid, "arrows", 100, [&](int i) {
    // Alternating Down and Up keeps the session around one place, so this measures single-row
    // moves.
    QKeyEvent e(QEvent::KeyPress, i % 2 ? Qt::Key_Up : Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(&grid, &e);
  });
  const QString typed = "name 77777";
  Part(grid, "typing", int(typed.size()), [&](int i) {
    // The key code is Key_A for every character; the event's text carries the real one, such as
    // "7" at step 5.
    QKeyEvent e(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, typed.mid(i, 1));
    QApplication::sendEvent(&grid, &e);
  });
  std::printf("search text \"%s\"\n", qUtf8Printable(grid.IncSearchText()));
  // Exit code 0 means the search ended on the right record. Shorter prefixes match earlier ones,
  // "name 7" already record 7, but the full text fits only record 77,777.
  return q.FieldByName("patient")->AsString() == typed ? 0 : 1;
}
