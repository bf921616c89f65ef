#pragma once
// A small table in a fresh database, a query over it and a grid bound to it.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>

#include "grid/core/db_grid.h"
#include "platform/db/ado.h"
#include "tests/support/grid_fixtures.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

class GridFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    endo::test::OpenNewDatabase(conn, dir, "t.db");
    conn.Execute(
        "create table t (id integer primary key, name text(20), flag bit, n integer, amount float, "
        "note memo)");
    q.SetConnection(&conn);
    q.SQL()->SetText("select * from t order by id");
    src.SetDataSet(&q);
  }

  // Rows (id, name, flag, n); a null n or name as an empty QVariant.
  void AddRow(int id, const QVariant& name, bool flag, const QVariant& n) {
    TADOQuery ins;
    ins.SetConnection(&conn);
    ins.SQL()->SetText("insert into t (id, name, flag, n) values (:id, :name, :flag, :n)");
    ins.Parameters()->ParamByName("id")->SetValue(id);
    ins.Parameters()->ParamByName("name")->SetValue(name);
    ins.Parameters()->ParamByName("flag")->SetValue(flag);
    ins.Parameters()->ParamByName("n")->SetValue(n);
    ins.ExecSQL();
  }

  void OpenWithRows(int count) {
    for (int i = 1; i <= count; ++i) AddRow(i, QString("r%1").arg(i), i % 2 == 0, i * 10);
    q.Open();
    grid.SetDataSource(&src);
  }

  QTemporaryDir dir;
  TADOConnection conn;
  TADOQuery q;
  TDataSource src;
  TDBGridEh grid;
};
