#pragma once
// A fresh examination database in a temporary folder, opened through the
// data-link path the workstation uses.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "app/setup/program_folder_setup.h"
#include "platform/db/ado.h"
#include "platform/db/database_file.h"

// Readable QString output in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

class DbFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkpath("data");
    endo::db::CreateDatabaseFile(dir.filePath("data/data.mdb"));
    conn.SetBaseFolder(dir.path());
    conn.SetConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=data\\data.mdb");
    conn.Open();
    endo::setup::CreateExaminationTables(conn, withRights);
  }

  // Runs a query and returns the single value of its first row.
  QVariant Scalar(const QString& sql) {
    TADOQuery q;
    q.SetConnection(&conn);
    q.SQL()->SetText(sql);
    q.Open();
    return q.IsEmpty() ? QVariant() : q.Fields()[0]->Value();
  }

  void AddExam(const QString& id, const QString& name, const QString& sex, const QString& date,
               const QString& kb = "内科", const QString& ysk = "0") {
    TADOQuery q;
    q.SetConnection(&conn);
    q.SQL()->SetText("insert into data (ID, xm, xb, Jcrq, Kb, Ysk) values (:id, :xm, :xb, :d, :kb, :ysk)");
    q.Parameters()->ParamByName("id")->SetValue(id);
    q.Parameters()->ParamByName("xm")->SetValue(name);
    q.Parameters()->ParamByName("xb")->SetValue(sex);
    q.Parameters()->ParamByName("d")->SetValue(QDate::fromString(date, "yyyy-MM-dd"));
    q.Parameters()->ParamByName("kb")->SetValue(kb);
    q.Parameters()->ParamByName("ysk")->SetValue(ysk.toDouble());
    q.ExecSQL();
  }

  bool withRights = true;
  QTemporaryDir dir;
  TADOConnection conn;
};

// Four examinations and a query over them in entry order, not yet opened.
class FourExamsFixture : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    AddExam("E1", "张三", "男", "2024-01-05", "内科", "10.5");
    AddExam("E2", "李四", "女", "2024-01-05", "外科", "0.1");
    AddExam("E3", "Wang", "男", "2024-01-06", "内科", "0.2");
    AddExam("E4", "Li", "女", "2024-01-07", "眼科", "0");
    q.SetConnection(&conn);
    q.SQL()->SetText("select * from data order by Index");
  }
  // Opens table image1 as the detail of q's examination (PROTOKOL = ID)
  // through master, a data source of q.
  void OpenPictureDetail(TDataSource& master, TADOTable& detail) {
    master.SetDataSet(&q);
    detail.SetConnection(&conn);
    detail.SetTableName("image1");
    detail.SetMasterSource(&master);
    detail.SetMasterFields("ID");
    detail.SetIndexFieldNames("PROTOKOL");
    detail.Open();
  }
  TADOQuery q;
};
