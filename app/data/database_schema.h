#pragma once
// The tables and columns of the examination database that the program reads
// and writes, each with the kind of value it holds. A database offered for
// restore or import is held against them before anything is replaced or
// copied: one the program could not use is refused by name, never found out
// later by a window that fails to load.
#include <QStringList>

class TADOConnection;

namespace endo::app {

// What keeps the program from using the connection's database, in the
// user's words, one line per fault: a table or column missing ("表 data 缺少
// 列 xm"), a column of a type the program cannot read or write as it does
// ("表 data 的列 Jcrq 不是日期类型"), a value it cannot read as its column's
// kind ("表 data 的列 Jcrq 中的“not a date”不能读作日期"). Empty when the
// program can use it. Errors of the database itself pass through.
QStringList SchemaFaults(TADOConnection& connection);

}  // namespace endo::app
