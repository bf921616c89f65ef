#pragma once
// A database as a program before examination identities wrote it.
#include <QLatin1String>

#include "platform/db/ado.h"

namespace endo::test {

// Takes the identity columns (and the indexes of rows without them), and
// the tables of what was deleted here, out
// of the database open on `connection` (a backup or a program folder of an
// earlier program).
inline void DropIdentities(TADOConnection& connection) {
  for (const char* statement :
       {"DROP INDEX IF EXISTS data_without_identity", "DROP INDEX IF EXISTS image1_without_identity",
        "DROP INDEX IF EXISTS data_ExamUid", "DROP INDEX IF EXISTS image1_ExamUid",
        "ALTER TABLE data DROP COLUMN ExamUid", "ALTER TABLE image1 DROP COLUMN ExamUid",
        "ALTER TABLE image1 DROP COLUMN PicUid", "DROP TABLE PicRemoved", "DROP TABLE ExamRemoved"})
    connection.Execute(QLatin1String(statement));
}

}  // namespace endo::test
