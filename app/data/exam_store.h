#pragma once
// What the workstation keeps between runs, outside the tables: examination
// IDs, the folders and file names under the program folder, and the settings
// files with their defaults.
#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;
class TADOConnection;

namespace endo::app {

// ---- Examination ID -------------------------------------------------------
// "yyyymmdd-" + (max(data.Index) + 1), the number in decimal without leading
// zeros; an empty table (or a Null maximum) gives 1. The number goes up while
// the candidate is in use: a `data` row, `image1` rows or a folder under
// "Picture/" with that name. Nothing is reserved: two calls before a save
// (and before any picture arrives) give the same ID.
QString NextExaminationId(TADOConnection* connection, const QDate& today = QDate::currentDate());
// The pure rule: date + "-" + (maxIndex + 1).
QString FormatExaminationId(const QDate& date, qint64 maxIndex);
// The one rule for a name that is joined to a folder of the file store (an
// examination's folder, a picture file stored in the database): not empty,
// no '/', '\\' or ':', no "..", not ".", no control characters, no blanks
// at either end, at most 255 bytes in UTF-8 (the file system's limit), and
// none of the names the store gives its own files (store_files.h): no
// leading '.', not "lost+found", no "<name>.pending", no temporary of an
// atomic write ("<name>.~<8 hex digits>").
bool IsSafeFileName(const QString& name);
// Makes user text (a patient name) into a part of a file name that passes
// IsSafeFileName: forbidden characters become '_', blanks at either end and
// ".." go, the length is cut to `maxBytes` of UTF-8; empty text gives "_".
QString MakeSafeFileName(const QString& text, int maxBytes = 100);
// An examination ID names a folder and starts its pictures' file names:
// a safe file name of at most 100 characters. Checked before a folder named
// after an ID is created or deleted.
bool IsSafeExaminationId(const QString& id);
// Throws Exception, in the user's words, unless IsSafeExaminationId.
void CheckSafeExaminationId(const QString& id);

// ---- Folders and files under the program folder (all with '/') -----------
QString PictureRoot();                                           // "Picture/"
QString PictureFolder(const QString& id);                        // "Picture/<id>/"; throws Exception for an unsafe id
QString PictureFileName(const QString& id, qint64 resimNo);      // "<id>-<resimNo>.jpg"
QString PicturePath(const QString& id, const QString& picData);  // folder + picData
QString TempFolder();                                            // "Temp/"   diagram pictures
QString BackFolder();                                            // "Back/"
QString EmailFolder();                                           // "Email/"
QString VideoFolder();                                           // "Video/"
QString PrintFolder();                                           // "Print/"
QString SkinsFolder();                                           // "skins/"
QString DatabaseFile();                                          // "data/data.mdb"
QString SysIniFile();                                            // "Sys.ini"
QString ColorIniFile();                                          // "color.ini"
QString OkDemoIniName();  // "OkDemo.ini" (bare name: the user's configuration folder)
// A path of the file store as an absolute path (relative ones are taken
// from the program folder).
QString StorePath(const QString& path);
// Creates the examination's picture folder (and Picture/) when missing;
// throws Exception for an unsafe id or when the folder cannot be made.
QString MakePictureFolder(const QString& id);

// The examination's picture folder relative to the program folder
// ("Picture/<id>"); throws Exception for an unsafe id.
QString PictureFolderRelative(const QString& id);
// The same as a message names it: "图像文件夹 Picture/<id>" (native separators).
QString PictureFolderConcerned(const QString& id);

// Deletes an examination as one unit with its picture folder: the folder
// (when the ID is safe and it exists) is set aside first, `deleteRows`
// removes the rows inside one transaction of `connection`, and only after
// the commit the folder goes to the desktop trash (so that it can be
// restored). A kill at any step leaves what the recovery pass finishes
// (rows gone) or puts back (rows kept). When the rows cannot be deleted the
// folder goes back and the failure is raised again with its own reason;
// when the folder cannot be set aside nothing is deleted (Exception naming
// the folder and the reason). Returns the folders the trash refused, as
// PendingRemoval::Finish lists them (they stay where they were).
QStringList DeleteExaminationUnit(TADOConnection* connection, const QString& id,
                                  const std::function<void()>& deleteRows);
// Deletes examination `examUid` under `id` (its identity; empty for a
// record without one): `deleteRecord` removes its record, and its picture
// rows go, in one transaction. Its picture folder goes to the desktop trash
// as a whole (DeleteExaminationUnit) only when nothing of another
// examination is under the ID; otherwise only this examination's picture
// files go there, each as one unit with its row, and the other
// examination's record, rows and files stay. The examination is remembered
// as deleted here (RememberRemovedExamination). Returns what the trash
// refused; raises as DeleteExaminationUnit does.
QStringList DeleteExaminationOf(TADOConnection* connection, const QString& id, const QString& examUid,
                                const std::function<void()>& deleteRecord);
// Tells the user over `parent` of the folders that the trash refused (as
// PendingRemoval::Finish lists them); they stay where they were.
void ShowRefusedTrash(const QStringList& refused, QWidget* parent);

// Position mark colours: index 0..15 -> TColor-style 0x00BBGGRR; other
// indexes give black.
int MarkColor(int index);

// ---- Settings with their defaults ------------------------------------------
int StripRows();                               // Sys.ini [Skins] Picture, default 2
QString CaptureShape(const QString& Default);  // Sys.ini [picture] size
struct CustomRect {
  int x0 = 0, x1 = 768, y0 = 0, y1 = 576;
};
CustomRect CaptureCustomRect();  // Sys.ini [picture] x0,x1,y0,y1

struct VideoSettings {
  int W = 720, H = 576;
  int RED = 0, GREEN = 0, Blue = 0;
  int Input = 0, Drive = 0;
  int Top = 0, Left = 0;
  int BM = 0;
};
VideoSettings ReadVideoSettings();  // color.ini [Video]

struct ColorPreset {
  int Red = 0, Green = 0, Blue = 0;
};
// Section name of preset 1..30: "伪彩一" .. "伪彩三十"; empty outside 1..30.
QString PresetSectionName(int number);
ColorPreset ReadColorPreset(int number);  // color.ini, defaults 0

struct OkDemoSettings {
  int Centerize = 1, MatchClient = 0, ClientWidth = 0, ClientHeight = 0, MakeMirror = 0;
};
OkDemoSettings ReadOkDemoSettings();  // OkDemo.ini [Init]

}  // namespace endo::app
