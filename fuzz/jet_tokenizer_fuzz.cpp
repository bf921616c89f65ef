// fuzz-deps: endo_platform_db
// Jet SQL text rewritten token by token into SQLite statements.
#include <QString>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "platform/db/db_types.h"
#include "platform/db/jet_dialect.h"

namespace {

// The input is decoded as UTF-8 and handed to TranslateJet, whose result is dropped, so a run only
// shows whether the translation finishes or how it fails. The seeds give it bracketed names, date
// literals, column types, a parameter and doubled quotes to start from.
endo::fuzz::Seeds MakeSeeds() {
  return {{"select",
           "select top 5 [ID], name & ' ' & other As full from [病人] where date1 >= #2024-01-02# and "
           "date1 < #1/3/2024 10:20:30# and name like '[!a]%' order by ID desc"},
          {"alter", "ALTER TABLE username ADD other1 Bit, other2 Text(20), other3 Currency, other4 Memo"},
          {"delete", "delete * from Pic where image_left Mod 2 = 1 and flag = True and id = :Id"},
          {"create", "create table t (id counter primary key, n long, d datetime, s text(50))"},
          {"quotes", "insert into t (s) values ('O''Brien'); select \"x\" from t"}};
}

}  // namespace

ENDO_FUZZ_SEEDS(MakeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Only EDatabaseError counts as a normal refusal; another exception type leaves the function and
  // ends the run as a failure.
  try {
    endo::db::TranslateJet(QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
  } catch (const EDatabaseError&) {
    // Unterminated literals and malformed dates are reported.
  }
  return 0;
}
