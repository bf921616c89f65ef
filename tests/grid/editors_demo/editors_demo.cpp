// A small examination browser for trying the grid editors by hand: a grid
// with a pick-list column (sex), a lookup column (department), a date
// column (examination date, with its calendar) and a spin column (age),
// and two date edits for a date range.
//
//   editors_demo                 shows the window (under a display or xvfb-run)
//   editors_demo --shots DIR     opens each editor in turn and saves a
//                                picture of the window with it open to DIR
//   editors_demo --report        shows the window and prints, every 300 ms,
//                                the date range, whether a calendar is open
//                                and the current cell's text (for driving
//                                the window from outside, e.g. by xdotool)
#include <QApplication>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>

#include "grid/core/db_grid.h"
#include "grid/core/inplace_edit.h"
#include "grid/editors/date_edit.h"
#include "platform/core/format_settings.h"
#include "platform/db/ado.h"
#include "platform/db/database_file.h"

namespace {

// Members are destroyed in reverse order, so the order here matters: the window goes first and
// deletes the grid and date edits, then the data source, the datasets and the connection, and last
// the temporary folder that holds the database file.
struct ExamBrowser {
  QTemporaryDir dir;
  TADOConnection conn;
  TADOTable departments;
  TADOQuery exams;
  TDataSource src;
  QWidget window;
  TDBGridEh* grid = nullptr;
  TDBDateTimeEditEh* from = nullptr;
  TDBDateTimeEditEh* to = nullptr;

  ExamBrowser() {
    // The date format is set before the date edits get their texts, which are written as year,
    // month and day with dashes.
    endo::formats::SetShortDateFormat("yyyy-mm-dd");
    endo::formats::SetDateSeparator('-');
    endo::db::CreateDatabaseFile(dir.filePath("demo.db"));
    conn.SetConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + dir.filePath("demo.db"));
    conn.Open();
    conn.Execute("create table dept (code integer, name text(20))");
    conn.Execute(
        "insert into dept (code, name) values (1, '消化内科'), (2, '普外科'), (3, '体检中心'), (4, '耳鼻喉科')");
    conn.Execute(
        "create table data (id integer primary key, ID_no text(20), Name text(20), Sex text(2), Age integer, "
        "Dept integer, ExamDate datetime)");
    const char* rows[] = {
        "(1, '20240506-1', '张伟', '男', 45, 1, #2024-05-06 10:30:00#)",
        "(2, '20240506-2', '王芳', '女', 38, 2, #2024-05-06 14:05:00#)",
        "(3, '20240507-3', '李娜', '女', 52, 3, #2024-05-07 09:15:00#)",
        "(4, '20240508-4', '刘洋', '男', 29, 1, #2024-05-08 16:40:00#)",
        "(5, '20240509-5', '陈静', '女', 61, 4, #2024-05-09 08:20:00#)",
    };
    for (const char* r : rows) conn.Execute(QString("insert into data values ") + r);
    departments.SetConnection(&conn);
    departments.SetTableName("dept");
    departments.Open();
    exams.SetConnection(&conn);
    exams.SQL()->SetText("select * from data order by id");
    // The lookup field is created before the query opens. Its text is the name in the department
    // table whose code equals the record's Dept: the first examination has Dept 1 and shows 消化内科.
    // That table is already open by then.
    TField* dept = exams.CreateField(ftWideString, "DeptName", fkLookup, 20);
    dept->SetKeyFields("Dept");
    dept->SetLookupDataSet(&departments);
    dept->SetLookupKeyFields("code");
    dept->SetLookupResultField("name");
    exams.Open();
    src.SetDataSet(&exams);

    window.setWindowTitle("Examinations");
    auto* layout = new QVBoxLayout(&window);
    auto* range = new QHBoxLayout;
    from = new TDBDateTimeEditEh(&window);
    to = new TDBDateTimeEditEh(&window);
    from->SetText("2024-05-01");
    to->SetText("2024-05-31");
    range->addWidget(new QLabel("From", &window));
    range->addWidget(from);
    range->addWidget(new QLabel("To", &window));
    range->addWidget(to);
    range->addStretch();
    layout->addLayout(range);
    grid = new TDBGridEh(&window);
    grid->SetDataSource(&src);
    grid->LockLayout();
    struct Col {
      const char* field;
      const char* title;
      int width;
    } cols[] = {{"ID_no", "ID", 90}, {"Name", "Name", 70},           {"Sex", "Sex", 40},
                {"Age", "Age", 50},  {"DeptName", "Department", 90}, {"ExamDate", "Examination date", 130}};
    // The order of this list fixes the column numbers used below and in TakeShots: 2 is Sex, 3
    // Age, 4 DeptName and 5 ExamDate. Moving an entry means changing those numbers too.
    for (const Col& c : cols) {
      TColumnEh* col = grid->Columns().Add();
      col->SetFieldName(c.field);
      col->Title().SetCaption(c.title);
      col->SetWidth(c.width);
    }
    grid->UnlockLayout();
    TColumnEh* sex = grid->Columns().Items(2);
    sex->PickList() = QStringList{"男", "女"};
    grid->Columns().Items(3)->SetButtonStyle(cbsUpDown);
    TColumnEh* deptCol = grid->Columns().Items(4);
    deptCol->SetDropDownSizing(true);
    deptCol->DropDownSpecRow().SetCellsText("(none)");
    deptCol->DropDownSpecRow().SetVisible(true);
    layout->addWidget(grid);
    window.resize(620, 300);
  }

  // Opens the editor over the cell of column col in row 1.
  TDBGridInplaceEdit* EditCell(int col) {
    // Going to the first record and hiding the previous editor come before the column changes, so
    // every call starts from the same state. The result is null when the grid's editor is missing
    // or of another class, which callers must check.
    exams.First();
    grid->setFocus();
    grid->HideEditor();
    grid->SetSelectedIndex(col);
    grid->ShowEditor();
    QApplication::processEvents();
    return qobject_cast<TDBGridInplaceEdit*>(grid->InplaceEditor());
  }

  // The window with an open popup painted where it stands on the screen.
  QImage Shot(QWidget* popup) {
    QApplication::processEvents();
    // Grabbing the window does not include a popup that is a window of its own, so the popup is
    // grabbed separately and drawn in at its offset.
    QImage image = window.grab().toImage();
    if (popup && popup->isVisible()) {
      const QPoint at = popup->mapToGlobal(QPoint(0, 0)) - window.mapToGlobal(QPoint(0, 0));
      // The picture grows to hold both. With a 620 by 300 window and a 200 by 150 popup at (500,
      // 280) it becomes 700 by 430. A popup that starts left of or above the window gives a
      // negative corner, and subtracting that corner shifts both drawings back inside.
      const QRect needed = image.rect().united(QRect(at, popup->size()));
      QImage all(needed.size(), QImage::Format_ARGB32_Premultiplied);
      all.fill(Qt::darkGray);
      QPainter p(&all);
      p.drawImage(-needed.topLeft(), image);
      p.drawImage(at - needed.topLeft(), popup->grab().toImage());
      p.end();
      image = all;
    }
    return image;
  }
};

bool Save(const QImage& image, const QString& dir, const char* name) {
  const QString path = QDir(dir).filePath(name);
  if (!image.save(path)) {
    fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  printf("%s\n", qPrintable(path));
  return true;
}

// A cell with the wrong editor ends the run at once with 1, since the later pictures would make no
// sense; a picture that cannot be saved only clears ok, so the others are still written and the
// result is 1 at the end.
int TakeShots(ExamBrowser& b, const QString& dir) {
  QDir().mkpath(dir);
  b.window.show();
  QApplication::setActiveWindow(&b.window);
  QApplication::processEvents();
  bool ok = true;

  TDBGridInplaceEdit* e = b.EditCell(2);
  if (!e || e->EditStyle() != eisPickListEh)
    return fprintf(stderr, "no pick list on Sex (%p, style %d, shown %d)\n", (void*)e, e ? int(e->EditStyle()) : -1,
                   int(b.grid->InplaceEditorVisible())),
           1;
  e->DropDown();
  // The &= always calls Save, even after an earlier failure, which && would not do.
  ok &= Save(b.Shot(e->PickListBox()), dir, "pick_list.png");
  e->CloseUp(false);

  e = b.EditCell(4);
  if (!e || e->EditStyle() != eisLookupListEh) return fprintf(stderr, "no lookup list on Department\n"), 1;
  e->DropDown();
  ok &= Save(b.Shot(e->DataList()), dir, "lookup_list.png");
  e->CloseUp(false);
  // Completion: "体" completes to the department that begins with it.
  e->selectAll();
  // The character travels as the event's text, with no key code of its own. Everything was
  // selected first, so it replaces the old department instead of being added to it.
  QKeyEvent typed(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("体"));
  QApplication::sendEvent(e, &typed);
  ok &= Save(b.Shot(nullptr), dir, "lookup_completion.png");
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(e, &esc);

  e = b.EditCell(5);
  if (!e || e->EditStyle() != eisCalendarEh) return fprintf(stderr, "no calendar on Examination date\n"), 1;
  e->DropDown();
  ok &= Save(b.Shot(e->Calendar()), dir, "date_calendar.png");
  e->CloseUp(false);

  e = b.EditCell(3);
  if (!e || e->EditStyle() != eisSpinEh) return fprintf(stderr, "no spin button on Age\n"), 1;
  ok &= Save(b.Shot(nullptr), dir, "spin.png");
  // Any change still pending in the record is dropped before the focus leaves the grid for the
  // date edits.
  b.exams.Cancel();

  b.from->setFocus();
  b.from->DropDown();
  ok &= Save(b.Shot(b.from->Calendar()), dir, "date_edit_from.png");
  b.from->CloseUp(false);
  b.to->setFocus();
  b.to->DropDown();
  ok &= Save(b.Shot(b.to->Calendar()), dir, "date_edit_to.png");
  b.to->CloseUp(false);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // The browser holds widgets, so it must be made after the QApplication and destroyed before it.
  ExamBrowser browser;
  const QStringList args = app.arguments();
  const int shots = int(args.indexOf("--shots"));
  // When no folder follows --shots, the pictures go to "shots" in the current folder. This mode
  // returns without entering the event loop, so --report has no effect beside it.
  if (shots >= 0) return TakeShots(browser, args.value(shots + 1, "shots"));
  browser.window.show();
  // The timer is declared outside the if so that it lives until the event loop ends.
  QTimer report;
  if (args.contains("--report")) {
    QObject::connect(&report, &QTimer::timeout, [&browser] {
      // Calendar() is tested for null before its visibility is asked for.
      const bool open = (browser.from->Calendar() && browser.from->Calendar()->isVisible()) ||
                        (browser.to->Calendar() && browser.to->Calendar()->isVisible());
      printf("from=%s to=%s calendar=%d cell=%s\n", qPrintable(browser.from->GetText()),
             qPrintable(browser.to->GetText()), int(open),
             browser.grid->InplaceEditor() ? qPrintable(browser.grid->InplaceEditor()->text()) : "");
      // Output to a pipe is buffered in blocks, so without the flush a program reading these lines
      // would get them late.
      fflush(stdout);
    });
    report.start(300);
  }
  return app.exec();
}
