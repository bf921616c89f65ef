#pragma once
// Pictures that go with their examination to another ID. IDs are the date
// and a running number that nothing reserves, so two programs on one
// database give the same new ID; the one whose save finds the ID in use
// elsewhere takes the next free one, and the pictures it captured before
// saving go with it, so that no patient's picture stays in another's
// examination.
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "app/data/examination_owner.h"

class TADOConnection;

namespace endo::app {

// Moves the pictures `names` of examination `from` (those with a row there;
// the others are passed over) to examination `to`, each under its name for
// the new ID (PictureNameForId; RenamedPictureName when the new examination
// holds that name already). The files are copied into the new folder under
// pending names and the old ones set aside first; then one transaction of
// `connection` moves the rows and runs `inTransaction` (the record's save);
// only after the commit are the copies put in place and the old files
// removed, and the old folder when nothing else is in it. A failure before
// the commit leaves every row and file as it was and is raised again in the
// user's words; a kill at any step leaves what the recovery pass finishes
// or undoes by the rows. Returns the new names of the pictures moved.
QStringList MovePicturesUnit(TADOConnection* connection, const QString& from, const QString& to,
                             const QStringList& names, const std::function<void()>& inTransaction);

// The same for the pictures of several IDs (an examination whose pictures
// were stored under each ID its window showed), all moved to `to` in the one
// transaction; those already under `to` stay as they are.
QStringList MovePicturesUnit(TADOConnection* connection, const std::vector<PicturesUnder>& sources, const QString& to,
                             const std::function<void()>& inTransaction);

}  // namespace endo::app
