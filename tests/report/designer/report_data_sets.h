#pragma once
// The components a report finds on its owner form: the open queries Query1
// (id, Name) and Query2 (code) over a fresh database, and the data sources
// RMDBDataSet1 and RMDBDataSet2.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QWidget>

#include "platform/db/ado.h"
#include "platform/db/database_file.h"
#include "report/model/rm_dataset.h"
#include "report/model/rm_globals.h"

class ReportDataSets {
 public:
  ~ReportDataSets() {
    if (RMActiveReportOwner == &owner) RMActiveReportOwner = nullptr;
  }
  void Add() {
    ASSERT_TRUE(dir.isValid());
    endo::db::CreateDatabaseFile(dir.filePath("f.db"));
    conn.SetBaseFolder(dir.path());
    conn.SetConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=f.db");
    conn.Open();
    conn.Execute("create table t (id integer, Name text)");
    conn.Execute("create table u (code text)");
    owner.setObjectName("PrintForm");
    for (auto [name, sql] : {std::pair{"Query1", "select * from t"}, std::pair{"Query2", "select * from u"}}) {
      auto* q = new TADOQuery(&owner);
      q->setObjectName(name);
      q->SetConnection(&conn);
      q->SQL()->SetText(sql);
      q->Open();
    }
    for (const char* name : {"RMDBDataSet1", "RMDBDataSet2"}) (new TRMDataset(&owner))->setObjectName(name);
    RMActiveReportOwner = &owner;
  }

  QTemporaryDir dir;
  TADOConnection conn;
  QWidget owner;
};
