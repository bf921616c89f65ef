#pragma once
// Moving a file or folder to the user's desktop trash (the freedesktop.org
// trash: "Trash/files" holds the item, "Trash/info" a .trashinfo file with its
// original path and the time of deletion), so that it can be restored.
//
// The home trash lies in the user's data folder ($XDG_DATA_HOME, by default
// "~/.local/share"); its folders are made with mode 0700 when missing. An
// item on another file system goes to that file system's own trash
// ("<top>/.Trash-<uid>", at the mount point holding it, a bind mount's
// too) when the home trash cannot take it by renaming.
#include <QString>

#include "platform/base/exception.h"

// The item could not be put into any trash; it stays where it was.
class ETrashError : public Exception {
 public:
  using Exception::Exception;
};

namespace endo {

// The home trash folder ("<data folder>/Trash"), whether it exists or not.
// Empty when neither XDG_DATA_HOME nor HOME gives an absolute folder.
QString HomeTrashFolder();

// The folder where the file system holding `path` is mounted: the deepest
// mount point at or above its real place (links followed), a bind mount of
// a folder of the same file system among them, since a rename cannot leave
// a mount either.
QString MountPointOf(const QString& path);

// Moves `path` into the trash and returns its new path inside "files/".
// Raises ETrashError naming the path and the reason when no trash takes it;
// the item is then unchanged. An item set aside before its removal was
// decided gives with `originalPath` the place it came from: the trash
// records that place (and its name) as where to restore the item.
QString MoveToTrash(const QString& path, const QString& originalPath = QString());

}  // namespace endo
