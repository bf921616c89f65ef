#pragma once
// Shared by the fuzz targets of the grid's importers: a table of three
// records in an in-memory database, a lookup, a key-list column and a grid
// over them, put back to the same records before each input. Messages are
// answered by the first input byte (Yes, No or All), so that the error
// question's three ways are all taken.
#include <QApplication>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "fuzz/fuzz_support.h"
#include "grid/core/db_grid.h"
#include "grid/exchange/grid_export.h"
#include "grid/exchange/grid_import.h"
#include "platform/core/message_box.h"
#include "platform/db/ado.h"
#include "tests/support/grid_fixtures.h"

namespace endo::fuzz {

inline void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
  }
}

struct GridExchangeSetup {
  TADOConnection conn;
  TADOQuery kinds, q;
  TDataSource src;
  TDBGridEh grid;
  QStringList keys{"1.5", "2.5"}, picks{"Low", "High"};
  int answer = mrYes;

  GridExchangeSetup() {
    conn.SetConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=:memory:");
    conn.Open();
    endo::test::CreateKindTable(conn, "k", "(1, 'one'), (2, 'two')");
    conn.Execute(
        "create table t (id integer primary key, name text(20), n integer, amount float, d datetime, b bit, "
        "img longbinary)");
    kinds.SetConnection(&conn);
    kinds.SQL()->SetText("select * from k");
    kinds.Open();
    q.SetConnection(&conn);
    q.SQL()->SetText("select * from t order by id");
    endo::test::AddKindLookup(q, &kinds, "n");
    Reset();
    src.SetDataSet(&q);
    grid.SetDataSource(&src);
    grid.LockLayout();
    grid.Columns().Clear();
    for (const char* name : {"name", "n", "kind", "amount", "d", "b", "img"}) grid.Columns().Add()->SetFieldName(name);
    grid.UnlockLayout();
    grid.Columns().Items(3)->SetKeyList(&keys);
    grid.Columns().Items(3)->SetPickList(&picks);
    endo::SetMessageHandler([this](const endo::MessageRequest&) { return answer; });
  }

  void Reset() {
    q.Close();
    conn.Execute("delete from t");
    conn.Execute(
        "insert into t values (1, 'a', 1, 1.5, '2024-05-06 10:30:00', -1, X'00'), (2, null, 2, null, null, 0, null), "
        "(3, '中', null, 2.5, null, null, null)");
    q.Open();
  }

  // What is stored, for comparing before and after a failed import.
  QString Stored() {
    TADOQuery r;
    r.SetConnection(&conn);
    r.SQL()->SetText("select * from t order by id");
    r.Open();
    QString all;
    for (; !r.Eof(); r.Next())
      for (TField* f : r.Fields()) all += (f->IsNull() ? QString("-") : f->AsString()) + "|";
    return all;
  }

  // Runs one import of bytes: the first byte picks the answer and whether
  // the whole grid is the target.
  template <class Importer>
  void Import(const uint8_t* data, size_t size) {
    if (size == 0) return;
    static const int kAnswers[] = {mrYes, mrNo, mrAll};
    answer = kAnswers[data[0] % 3];
    const bool whole = data[0] & 4;
    Reset();
    grid.Selection().ClearSelection();
    const QString before = Stored();
    TMemoryStream stream;
    stream.WriteBuffer(data + 1, int64_t(size - 1));
    stream.SetPosition(0);
    try {
      LoadGridFromStream(MakeGridImporter<Importer>, &grid, stream, whole);
    } catch (const EAbort&) {
      Check(Stored() == before, "an import stopped with No left changes");
    } catch (const Exception& e) {
      Check(*e.what() != '\0', "a failure without a message");
      Check(Stored() == before, "a failed import left changes");
    }
    Check(!q.ControlsDisabled(), "controls left disabled");
  }

  // Seeds: the grid's own exports, whole and of a rectangle.
  template <class Exporter>
  Seeds MakeSeeds(const char* suffix) {
    Seeds seeds;
    for (int variant = 0; variant < 2; ++variant) {
      if (variant == 1) {
        q.First();
        grid.Selection().Rect().SelectCell(1, q.GetBookmark(), false);
        q.Next();
        grid.Selection().Rect().SelectCell(3, q.GetBookmark(), true);
      }
      TMemoryStream s;
      SaveGridToStream(MakeGridExporter<Exporter>, &grid, s, variant == 0);
      std::string bytes(1, char(variant == 0 ? 4 : 0));
      bytes.append(reinterpret_cast<const char*>(s.Memory()), size_t(s.Size()));
      seeds.emplace_back(std::string(variant == 0 ? "whole" : "rectangle") + suffix, bytes);
    }
    return seeds;
  }
};

}  // namespace endo::fuzz
