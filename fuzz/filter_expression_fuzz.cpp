// Links endo_platform_db: the data sets' filter expressions (user text).
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/db/ado.h"

namespace {

// One small table, opened once.
TADODataSet& Records() {
  // Declared before the data set, so at exit it is destroyed after the data set that holds a
  // pointer to it.
  static std::unique_ptr<TADOConnection> conn;
  static std::unique_ptr<TADODataSet> ds;
  if (!ds) {
    conn = std::make_unique<TADOConnection>();
    conn->SetConnectionString("Data Source=:memory:");
    conn->Open();
    conn->Execute("create table t (id integer, xm text(10), d datetime, n currency, b bit)");
    conn->Execute("insert into t values (1, '张三', #2024-01-05#, 1.5, True), (2, 'Wang', NULL, 0, False)");
    ds = std::make_unique<TADODataSet>();
    ds->SetConnection(conn.get());
    ds->SetCommandText("select * from t");
    ds->Open();
  }
  return *ds;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TADODataSet& ds = Records();
  // Records() hands back the same data set for each input, so a filter left on by the previous one
  // is switched off before its text is replaced.
  ds.SetFiltered(false);
  ds.SetFilter(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)));
  try {
    ds.SetFiltered(true);
    // Stepping through the rows stays inside the try, so an EDatabaseError raised while moving
    // also counts as a refusal.
    for (ds.First(); !ds.Eof(); ds.Next()) {
    }
  } catch (const EDatabaseError&) {
    // a malformed filter is reported, never crashes
  }
  return 0;
}
