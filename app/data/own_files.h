#pragma once
// The files this program hands to another process or reads back later: the
// external editor's picture, the report's pictures and diagram, a picture
// passed to a window. Each lives in this program's own folder under the
// program folder's "Temp/", ".run-<12 hex digits>/", under a name of its
// own use, so that two programs on one program folder (or two uses in one
// program) never meet in a file.
//
// The folder is made at its first use and locked (flock) by this program
// while it runs; it goes with what it holds when the program ends. The
// folder of a program that ended without that (killed) is found unlocked
// and removed by the next program that makes its own.
#include <QString>

namespace endo::app {

// This program's own folder (absolute, with '/' at the end), made at the
// first call. Throws EFCreateError, with the errno, when it cannot be made.
QString OwnFolder();

// A new path in the own folder for one use, never given before in this
// program: "<base>-<n>.<suffix>" of `name` ("edit.bmp" -> ".../edit-3.bmp").
// The file is not made.
QString NewOwnFile(const QString& name);

// A new folder in the own folder for one use, "<name>-<n>/" (absolute, with
// '/' at the end), made. Throws as OwnFolder.
QString NewOwnFolder(const QString& name);

// Removes a file or folder of one use (anything outside the own folder is
// left alone).
void RemoveOwnUse(const QString& path);

// Removes the own folder with what it holds and gives up its lock; the next
// use makes a new one. Runs by itself when the program ends.
void RemoveOwnFolder();

// Removes the own folders of programs that no longer run on this program
// folder (their lock is free); returns how many went. A folder whose lock
// cannot be tried is left.
int RemoveLeftOwnFolders();

}  // namespace endo::app
