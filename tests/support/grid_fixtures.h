#pragma once
// Set-ups shared by the grid's tests, benches and fuzz targets: a new
// database, the code-to-label table that lookup cells look into and the
// lookup field over it, a grid showing one column, and its editor opened the
// way a user opens it. Header only and free of GoogleTest, so that bench and
// fuzz programs include it too.
#include <QApplication>
#include <QKeyEvent>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

#include "grid/core/db_grid.h"
#include "grid/core/inplace_edit.h"
#include "platform/db/ado.h"
#include "platform/db/database_file.h"

namespace endo::test {

// The application of a bench program, offscreen; made on first use.
inline QApplication& OffscreenApplication(const char* programName) {
  static int argc = 1;
  static char* argv[] = {const_cast<char*>(programName), nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

// Opens conn on a new database file named fileName in dir.
inline void OpenNewDatabase(TADOConnection& conn, const QTemporaryDir& dir, const QString& fileName) {
  endo::db::CreateDatabaseFile(dir.filePath(fileName));
  conn.SetConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + dir.filePath(fileName));
  conn.Open();
}

// The table `name (code integer, label text(labelSize))` holding rows, an
// SQL values list such as "(1, 'Abc'), (2, 'Abd')" (none when empty).
inline void CreateKindTable(TADOConnection& conn, const QString& name, const QString& rows, int labelSize = 20) {
  conn.Execute(QString("create table %1 (code integer, label text(%2))").arg(name).arg(labelSize));
  if (!rows.isEmpty()) conn.Execute(QString("insert into %1 (code, label) values %2").arg(name, rows));
}

// Table name holding records examinations, as the grid benches show them:
// id 1 to records, patient, sex, age, fee, room, seq, weight, dept and done.
inline void CreateExaminations(TADOConnection& conn, const QString& name, int records) {
  conn.Execute(QString("create table %1 (id integer primary key, patient text(20), sex text(2), age integer, "
                       "fee float, room text(10), seq integer, weight float, dept text(30), done bit)")
                   .arg(name));
  conn.BeginTrans();
  TADOQuery ins;
  ins.SetConnection(&conn);
  ins.SQL()->SetText(QString("insert into %1 values (:id, :a, :b, :c, :d, :e, :f, :g, :h, :i)").arg(name));
  for (int r = 1; r <= records; ++r) {
    TParameters* p = ins.Parameters();
    p->ParamByName("id")->SetValue(r);
    p->ParamByName("a")->SetValue(QString("name %1").arg(r));
    p->ParamByName("b")->SetValue(r % 2 ? "男" : "女");
    p->ParamByName("c")->SetValue(r % 90);
    p->ParamByName("d")->SetValue(r * 0.25);
    p->ParamByName("e")->SetValue(QString::number(r % 7));
    p->ParamByName("f")->SetValue(r * 3);
    p->ParamByName("g")->SetValue(r / 7.0);
    p->ParamByName("h")->SetValue("内科");
    p->ParamByName("i")->SetValue(r % 3 == 0);
    ins.ExecSQL();
  }
  conn.CommitTrans();
}

// The lookup field "kind" of data set ds (made before ds opens): the value
// of keyField looked up among the codes of lookup, showing its label.
inline TField* AddKindLookup(TDataSet& ds, TDataSet* lookup, const QString& keyField, int size = 20) {
  TField* kind = ds.CreateField(ftWideString, "kind", fkLookup, size);
  kind->SetKeyFields(keyField);
  kind->SetLookupDataSet(lookup);
  kind->SetLookupKeyFields("code");
  kind->SetLookupResultField("label");
  return kind;
}

// The data of a grid with a lookup column: table t of a new database (made
// by tableSql, filled by rowsSql) whose column n is looked up among the codes
// of the kinds table, and a query over t with that lookup field "kind".
struct KindLookupData {
  QTemporaryDir dir;
  TADOConnection conn;
  TADOTable kinds;
  TADOQuery q;
  TDataSource src;

  // Makes the tables; kinds holds kindRows (see CreateKindTable).
  KindLookupData(const QString& tableSql, const QString& rowsSql, const QString& kindRows, int labelSize = 20) {
    OpenNewDatabase(conn, dir, "t.db");
    conn.Execute(tableSql);
    conn.Execute(rowsSql);
    CreateKindTable(conn, "kinds", kindRows, labelSize);
  }
  // Opens kinds and the query (the lookup field as long as the labels).
  void Open(int labelSize = 20) {
    kinds.SetConnection(&conn);
    kinds.SetTableName("kinds");
    kinds.Open();
    q.SetConnection(&conn);
    q.SQL()->SetText("select * from t");
    AddKindLookup(q, &kinds, "n", labelSize);
    q.Open();
    src.SetDataSet(&q);
  }
};

// Shows grid at size as the active window, its events handled.
inline void ShowActive(TDBGridEh& grid, QSize size) {
  grid.resize(size);
  grid.show();
  QApplication::setActiveWindow(&grid);
  QApplication::processEvents();
}

// Makes grid's only column show field, width pixels wide (0: the default).
inline TColumnEh* UseOneColumn(TDBGridEh& grid, const QString& field, int width = 0) {
  grid.LockLayout();
  grid.Columns().Clear();
  TColumnEh* column = grid.Columns().Add();
  column->SetFieldName(field);
  if (width > 0) column->SetWidth(width);
  grid.UnlockLayout();
  return column;
}

// Sends a key press to w.
inline void PressKey(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, key, mods, text);
  QApplication::sendEvent(w, &press);
}

// Focuses grid and opens its editor on the current cell with F2; returns the
// grid's in-place editor (nullptr when it has none).
inline TDBGridInplaceEdit* OpenEditor(TDBGridEh& grid) {
  grid.setFocus();
  PressKey(&grid, Qt::Key_F2);
  return qobject_cast<TDBGridInplaceEdit*>(grid.InplaceEditor());
}

}  // namespace endo::test
