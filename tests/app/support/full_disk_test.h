#pragma once
// A disk that is full for one kind of write on one connection: a trigger of
// the connection's own fills its temporary store, which may not grow, so
// that write fails as on a full disk (SQLITE_FULL) and every other write
// goes through.
#include <sqlite3.h>

#include <string>

namespace endo::test {

// `when` is the trigger's time and event, "before update on main.system"
// for one; returns sqlite3_exec's result.
inline int FillTheDiskOn(sqlite3* db, const std::string& when) {
  const std::string sql =
      "create temp table filler(bytes blob);"
      "create temp trigger fill " +
      when +
      " begin insert into filler values (zeroblob(1048576)); end;"
      "pragma temp.max_page_count=1;";
  return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
}

}  // namespace endo::test
