#pragma once
// The workstation's working window: one examination record, its thumbnail
// strip and the buttons of every command. Shown modally by the login window
// for the rest of the run.
//
// The twenty command buttons carry the object names the login enables by
// ("SpeedButton1" ... "SpeedButton26"); every control keeps the name the
// rest of the program knows it by, so other windows may find them with
// findChild<...>("Edit6") as well as through the public members below.
#include <QDateTime>
#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/data/examination_owner.h"

class QAction;
class QComboBox;
class QDateEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QScrollArea;
class QTimer;
class QToolButton;
class QWheelEvent;
class TADOConnection;
class TADOQuery;
class TADOTable;
class TDataSet;
class TDataSource;
class TSkinData;
class TComm;
class TThumbnailStrip;
struct TStripPicture;
namespace endo::app {
class PendingRemoval;

// The system's title: the main window's, and the caption of a box of no
// kind of its own.
inline constexpr char kSystemTitle[] = "内窥镜图像工作站";
}  // namespace endo::app

class TForm1 : public QDialog {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // ---- Title panel and count line --------------------------------------
  QFrame* Panel1 = nullptr;
  QLabel* Label14 = nullptr;  // picture count line of the strip
  QLabel* TitleLabel = nullptr;

  // ---- Record fields ---------------------------------------------------
  QLineEdit* Edit2 = nullptr;            // Zyh, inpatient/outpatient number
  QLineEdit* Edit3 = nullptr;            // nl, age
  QLineEdit* Edit4 = nullptr;            // xm, patient name
  QLineEdit* Edit5 = nullptr;            // Ch, bed
  QLineEdit* Edit6 = nullptr;            // ID, examination ID
  QLineEdit* Edit7 = nullptr;            // hidden, unused key-code edit
  QComboBox* ComboBox1 = nullptr;        // xb, sex
  QComboBox* ComboBox2 = nullptr;        // Sjys, referring doctor ("sjxm")
  QComboBox* ComboBox3 = nullptr;        // Jcys, examining doctor ("jcxm")
  QComboBox* ComboBox4 = nullptr;        // Kb, department ("kb")
  QComboBox* ComboBox5 = nullptr;        // diagnosis picker ("zd") under ComboBox8
  QComboBox* ComboBox6 = nullptr;        // item picker ("bw") under ComboBox7
  QComboBox* ComboBox7 = nullptr;        // Jcxm, examination items (typed text)
  QComboBox* ComboBox8 = nullptr;        // Lczd, clinical diagnosis (typed text)
  QDateEdit* DateTimePicker1 = nullptr;  // Jcrq
  QPlainTextEdit* Memo1 = nullptr;       // Jcjg, findings
  QFrame* Shape9 = nullptr;              // frame around the findings memo
  QScrollArea* ScrollBox1 = nullptr;     // thumbnail strip

  // ---- Buttons ---------------------------------------------------------
  // SpeedButton1..SpeedButton28 by number (index 0 unused); the twenty
  // command buttons are 1-16 and 23-26, the word-list label buttons 17-21,
  // the details button 22, the record-area icons 27 (exit) and 28 (search).
  QToolButton* SpeedButton(int number) const;
  // The logged-in user's rights to delete an examination ("删除患者") and to
  // store a changed record ("保存资料"), as the login set them on the
  // buttons "删除患者" and "保存"; other windows that delete or change
  // examinations hold to them as well.
  bool MayDeleteExaminations() const;
  bool MaySaveRecords() const;

  // ---- Menus -------------------------------------------------------------
  QMenu* PopupMenu1 = nullptr;  // strip layout menu
  QAction* N5 = nullptr;        // one row
  QAction* N6 = nullptr;        // two rows
  QAction* N7 = nullptr;        // three rows
  QAction* N9 = nullptr;        // skin chooser
  QMenu* PopupMenu2 = nullptr;  // position marking of the one selected picture
  QAction* N11 = nullptr;

  // ---- Timers ----------------------------------------------------------
  QTimer* Timer1 = nullptr;  // 100 ms popup rule of the strip
  QTimer* Timer2 = nullptr;  // 1000 ms external-editor return

  // ---- Data ------------------------------------------------------------
  TADOQuery* ADOQuery = nullptr;  // the record query
  TDataSource* DataSource1 = nullptr;
  TADOQuery* ADOQuery1 = nullptr;  // work query
  TADOQuery* ADOask = nullptr;     // work query
  TADOTable* ADOPIC = nullptr;     // table Pic: the strip's slot positions

  // Skin component of the program (applied at creation from the login's
  // skin name). Null when no skin component is linked into the program.
  TSkinData* SkinData1 = nullptr;

  // The foot switch's serial port: the login sets its CommName and opens it,
  // the capture windows poll its modem status, FormDestroy closes it.
  TComm* Comm1 = nullptr;

  // ---- State shared with other windows -----------------------------------
  // The input-method name the login hands to the record's text inputs
  // (Edit4, ComboBox4, ComboBox6, ComboBox5, ComboBox2, ComboBox3, Memo1).
  // Linux input methods are chosen by the desktop, so it is only kept.
  void SetInputMethod(const QString& ime);
  QString InputMethod() const { return inputMethod_; }

  // Port name of the foot switch as handed over by the login.
  QString PortName() const { return portName_; }
  void SetPortName(const QString& name) { portName_ = name; }

  // The program folder with its trailing '/'.
  QString ProgramFolder() const { return programFolder_; }

  // The thumbnail strip (selection, pictures) used by report, mail, marking
  // and the viewers.
  TThumbnailStrip* Strip() const { return strip_; }

  // The record fields kept by the details window (address, second diagnosis,
  // referral doctor, complaint, both amounts). They live in the details
  // window's controls when that window exists, else in the main window.
  enum class Detail { Address, Diagnosis2, ReferralDoctor, Complaint, AmountDue, AmountPaid };
  QString DetailText(Detail which) const;
  void SetDetailText(Detail which, const QString& text);

  // Record fields' colour: white while entering or editing, silver otherwise.
  bool RecordFieldsWhite() const { return fieldsWhite_; }
  // The ID of the saved examination the window holds (empty for none).
  QString HeldExaminationId() const { return heldId_; }
  // The identity of the examination the window holds (examination_identity.h):
  // made by "增加患者", the record's when the window reads or saves one. Its
  // examination and pictures are those of this identity, whoever else uses
  // the same ID.
  QString ExaminationUid() const { return examUid_; }
  // Examination `id` as the window holds it, for a picture added to it: its
  // identity, whether its record is saved under `id`, and the patient the
  // record fields show.
  endo::app::ExaminationOwner ExaminationOwnerOf(const QString& id) const;
  // Whether the picture `picUid` is still the examination's the window
  // shows: its row under the ID shown, of the window's identity.
  bool PictureIsOwn(const QString& picUid);
  // Whether every selected picture of the strip is still the window's
  // examination's (PictureIsOwn). Otherwise the user is told, the strip
  // shows the examination's pictures anew, and the result is false: a
  // picture that moved with its examination to another ID, or was deleted,
  // is not acted on.
  bool SelectedPicturesAreOwn();

  // ---- Commands (the buttons' handlers) ------------------------------------
  void FormCreate();
  void FormActivate();
  void FormClose();
  void FormDestroy();
  void DataSource1StateChange();
  void SpeedButton10Click();  // new examination
  void SpeedButton9Click();   // save the record
  void SpeedButton11Click();  // delete the examination
  void SpeedButton23Click();  // search
  void SpeedButton28Click();  // search icon
  void SpeedButton5Click();   // import picture files
  void SpeedButton7Click();   // delete the selected pictures
  void SpeedButton14Click();  // external image editor
  void Timer2Timer();         // editor return
  void SpeedButton12Click();  // refresh the strip
  // After a capture into the examination shown: adds its newest picture to
  // the strip, or refreshes the strip when that cannot give the same strip.
  void ShowNewestPicture();
  void Timer1Timer();  // popup rule
  void N5Click();
  void N6Click();
  void N7Click();
  void ComboBox5Click();
  void ComboBox6Click();
  void SpeedButton1Click();   // DirectShow capture window
  void SpeedButton2Click();   // recording window
  void SpeedButton3Click();   // OK-card capture window
  void SpeedButton22Click();  // details window
  // Word-list editor on one category ("bw", "kb", "zd", "sjxm", "jcxm").
  void OpenWordListEditor(const QString& category);

  // Escape does not close the working window.
  void reject() override;

  // Row layout of the strip (1..3), as the layout menu sets it.
  void SetStripRows(int rows);
  int StripRows() const { return stripRows_; }

  // Imports the given picture files into the current examination (the
  // import command without its file dialog). Returns the files refused.
  QStringList ImportPictureFiles(const QStringList& files);

  // Fills the record from the examination row with this ID (the second half
  // of the search command) and refreshes the strip. False when no such row,
  // or when the user stays with an examination not saved (asked first).
  bool LoadExamination(const QString& id);

  // Another window (the records browser) edited or deleted the stored
  // examination `id`. When it is the one this window holds, the window
  // shows what is stored now: an edited examination is read back, a deleted
  // one is no longer shown, so that "保存" neither undoes the edit nor
  // brings the examination back.
  void ExaminationChangedElsewhere(const QString& id);

  // The database was restored from a backup, emptied or had examinations
  // imported into it. The window shows what it holds now: the examination
  // it holds is read again (by its identity, under whatever ID it stands
  // now), one no longer there is no longer shown and the user is told;
  // pictures the window stored that the database no longer lists are no
  // longer its own; the strip is built anew. `identitiesJoined` (an
  // import's, identity before -> identity now) names examinations that took
  // the identity of their copy: the window's follows it.
  void DatabaseChangedByMaintenance(const std::map<QString, QString>& identitiesJoined = {});

  // Before the window leaves what it shows (a new examination, another
  // record loaded, the end of the program): pictures of the window's
  // examination under an ID that holds no record of it (a new examination
  // not saved, or one whose ID was typed over) are asked about, naming them
  // where they lie: "是" saves the record, "否" moves them to
  // the desktop trash, "取消" stays. True when the window may go on.
  bool SettleUnsavedExamination();
  // The same before the database is replaced (a restore): an examination
  // left to the trash is no longer shown either. True when the window may
  // go on.
  bool LeaveUnsavedExamination();

  // Refills the five word lists from table `other` (also used by the
  // word-list editor when it closes).
  void RefillWordLists();

  // Opens a command window by its form name ("Cap", "Wcap", "mainfrm",
  // "data", "mod_form", "ask_form", "info_form", "edit_form", "system_form",
  // "Form10"). The one place that launches other windows: it asks the
  // application object for the form (creating it on first use), runs
  // `prepare` on it, then shows it modally (or not) and shows a clear
  // message when that window is not part of the program yet. Returns the
  // window (null when unavailable or when it freed itself on closing).
  QWidget* OpenCommandWindow(const QString& formName, bool modal = true,
                             const std::function<void(QWidget*)>& prepare = {});

  // Commands whose work is a procedure of another module (report print and
  // template design, mail, magnifier, side-by-side view, position marking,
  // exit dialog) are registered by that module under the name of the
  // button or menu item that starts it ("SpeedButton15", "N11", ...).
  // RunCommand runs the registered handler or tells the user that the
  // command is not available yet.
  using CommandHandler = std::function<void(TForm1& form)>;
  static void RegisterCommand(const QString& name, CommandHandler handler);
  void RunCommand(const QString& name);

  // Program to start for the external editor. The environment variable
  // ENDO_IMAGE_EDITOR, else the key Program of section [Editor] in Sys.ini,
  // else "edit.exe" in the program folder when it exists, else xdg-open
  // when it is installed. Empty when nothing can be started.
  QString EditorProgram() const;

  // Starts the external editor; tests replace it. Unset, the program starts
  // it itself and keeps its process number, which tells when it has ended.
  // Returns false when the program could not be started.
  std::function<bool(const QString& program, const QStringList& args)> StartDetached;

  // Whether the editor round trip may read the picture back now (replaces
  // the search for a top-level window titled "edit"). Default: the program
  // is the active application again, the started process has ended and the
  // user has been away from the program or the exchange file has changed.
  std::function<bool()> EditorFinished;

  // Chooses the files of the import command (default: the open-picture
  // dialog); tests replace it.
  std::function<QStringList()> ChoosePictureFiles;

  // RESIM_NO of the picture out in the external editor (0 when none).
  int EditorPictureNo() const { return editorResimNo_; }
  // The file the picture out in the external editor was handed over in:
  // this window's own for this one edit (empty when none was sent).
  QString EditorExchangeFile() const { return editorExchange_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildTitle();
  void LayOutTitle();
  void BuildButtons();
  void BuildRecordArea();
  void BuildCentre();
  void BuildMenusAndTimers();
  void ApplySkin();
  // datePicker false leaves the date picker's colour as it is.
  void SetRecordFieldsColour(bool white, bool datePicker = true);
  void ClearRecordFields();
  // The held examination no longer exists: its record, details and strip
  // are cleared and the window holds none.
  void ForgetExamination();
  // Shows the record at the current row of ADOQuery1 as the examination the
  // window holds, closes the query and rebuilds the strip.
  void ShowStoredRecord();
  // The pictures of the window's examination under each ID that holds no
  // record of it (a new examination not saved yet, or one whose ID was
  // typed over), found by its identity.
  std::vector<endo::app::PicturesUnder> UnsavedPictures();
  // Shows the stored record (the current row of `stored`) of the examination
  // the window holds where the window still shows what it read or saved;
  // a field typed here and not saved keeps the typed text, and the user is
  // told: `changed` says what changed the record ("已在其他窗口中修改"),
  // `storedAs` introduces the stored text ("其他窗口改为").
  void ShowChangedRecord(TDataSet* stored, const QString& changed, const QString& storedAs);
  // False when `from` is no record field.
  bool FocusNextRecordField(QWidget* from);
  void AppendPickedWord(QComboBox* target, const QString& word);
  bool CheckCaptureId();
  // False (after telling the user) unless the ID is one safe folder name.
  bool CheckSafeId(const QString& id);
  bool CheckAmounts();
  TADOConnection* Connection() const;
  void OpenQuery(TADOQuery* query, const QString& sql, const QString& name = QString());
  // Deletes the pictures `picUids` of examination `id`, rows and files as
  // one unit, each remembered as deleted here (RememberRemovedPicture). Only
  // the window's examination's pictures go: one of another examination under
  // the ID stops it, nothing is deleted, the user is told, and the result is
  // false.
  bool DeletePictures(const QString& id, const QStringList& picUids);
  // The pictures of the window's examination under `id`, in RESIM_NO order
  // (at most `limit`), and their number.
  std::vector<TStripPicture> OwnPicturesOf(const QString& id, int limit, int* count);
  QString PictureFolder(const QString& id) const;
  // Tells the user that the edited picture `name` (empty when not known)
  // was not written back, why, and where the edited picture is kept: the
  // exchange file goes to the recovery folder.
  void TellEditedPictureNotStored(const QString& exchange, const QString& name, const std::exception& e);
  // Tells the user that the picture out in the editor is gone, so that the
  // edit was not stored, and where the edited picture is kept.
  void TellEditedPictureGone(const QString& exchange);

  QString programFolder_;
  QString inputMethod_;
  QString portName_;
  int stripRows_ = 2;
  bool fieldsWhite_ = false;
  // A new examination is being entered (from "增加患者" until it is saved,
  // deleted or replaced by a search): the record fields stay white.
  bool enteringRecord_ = false;
  // The saved examination the window holds: set by a search or a save,
  // cleared by "增加患者" or a delete.
  QString heldId_;
  // The identity of the window's examination (ExaminationUid).
  QString examUid_;
  TThumbnailStrip* strip_ = nullptr;
  QString stripExamination_;                // the examination the strip was last built for
  std::vector<QToolButton*> speedButtons_;  // index = button number
  std::vector<QWidget*> recordPath_;        // Enter moves along this list
  QHash<int, QString> detailFallback_;
  int editorResimNo_ = 0;
  QString editorPicUid_;    // the picture out in the editor
  QString editorExchange_;  // the file it went in
  qint64 editorPid_ = 0;
  bool editorLeftApp_ = false;  // the program lost activation meanwhile
  QDateTime editorFileTime_;    // the exchange file as written
};

extern TForm1* Form1;
