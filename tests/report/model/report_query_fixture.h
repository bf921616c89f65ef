#pragma once
// A report's owner form holding "Query1" over table t of a fresh database,
// as report expressions find data sets by path.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QWidget>

#include "platform/db/ado.h"
#include "platform/db/database_file.h"
#include "report/model/rm_globals.h"

class ReportQueryFixture : public ::testing::Test {
 protected:
  // Creates table t with createSql, fills it with insertSql, and puts the
  // unopened "select * from t" query on the form "PrintForm".
  void SetUpQuery(const char* createSql, const char* insertSql) {
    ASSERT_TRUE(dir.isValid());
    endo::db::CreateDatabaseFile(dir.filePath("f.db"));
    conn.SetBaseFolder(dir.path());
    conn.SetConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=f.db");
    conn.Open();
    conn.Execute(createSql);
    conn.Execute(insertSql);
    form.setObjectName("PrintForm");
    query = new TADOQuery(&form);
    query->setObjectName("Query1");
    query->SetConnection(&conn);
    query->SQL()->SetText("select * from t");
    RMActiveReportOwner = &form;
  }
  void TearDown() override { RMActiveReportOwner = nullptr; }

  QTemporaryDir dir;
  TADOConnection conn;
  QWidget form;
  TADOQuery* query = nullptr;
};
