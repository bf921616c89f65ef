#pragma once
// The capture windows' work query on table image1.
#include <QString>

class TADOConnection;
class TADOQuery;

namespace endo::app {

// Opens `query` on the pictures of examination `id` (an empty result while
// no examination is chosen); kept open while it already is. A capture only
// adds a row through it, so opening a capture window and capturing cost the
// same in a database of any size: the window never reads the pictures of
// other examinations.
void OpenExaminationPictures(TADOQuery* query, TADOConnection* connection, const QString& id);

}  // namespace endo::app
