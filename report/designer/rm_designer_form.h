#pragma once
// TRMDesignerForm, the report designer's window and the program's one
// implementation of the engine's TRMReportDesigner: menus and toolbars, the
// object palette, the page tabs over the scroll box that holds the design
// surface, and the status bar with the position box. It edits the engine's
// active report; FullMode 0 is the reduced window for one prepared page.
#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "report/designer/rm_designer_state.h"
#include "report/model/rm_designer.h"
#include "report/model/rm_globals.h"

class QAction;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QMainWindow;
class QMenu;
class QScrollArea;
class QStatusBar;
class QTabBar;
class QToolBar;
class QToolButton;
class TRMColorPickerButton;
class TRMDesignerPage;
class TRMFindReplaceForm;
class TRMFontComboBox;
class TRMInspForm;
class TRMPageForm;
class TRMReport;

// What an undo entry undoes: objects added, deleted, changed, or the
// order of the page's object list.
enum TRMUndoKind : quint8 { rmukAdd = 0, rmukDelete = 1, rmukModify = 2, rmukOrder = 3 };

// One object of an undo entry: its ID, a copy of it as it was (deleted and
// modified objects) and its index in the page's list at record time.
struct TRMUndoItem {
  qint32 ObjectID = 0;
  std::unique_ptr<TRMView> SavedCopy;
  int Index = 0;
  // The record SavedCopy was read from, kept to assign it back unwritten.
  std::unique_ptr<TMemoryStream> Record;
  // A modify entry's copy has its name, type code, selection and ID, and
  // reads the rest from Record when first needed: undo assigns Record to
  // the object straight away.
  bool CopyPending = false;
};

struct TRMUndoEntry {
  TRMUndoKind Kind = rmukModify;
  int PageIndex = 0;  // the page the entry was made on
  std::vector<TRMUndoItem> Items;
};

// The history depth of the undo and redo lists.
inline constexpr int kUndoDepth = 100;

class TRMDesignerForm : public TRMReportDesigner {
  Q_OBJECT
 public:
  explicit TRMDesignerForm(bool AFullMode);
  ~TRMDesignerForm() override;

  // --- the designer interface ---
  QWidget* GetDesignSurface() override;
  bool GetModified() override;
  void SetModified(bool Value) override;
  void RegisterObjectButton(const QImage& Bitmap, const QString& Hint, bool Hidden, int Tag) override;
  void RegisterTool(const QString& Caption, std::function<void()> OnClick) override;
  void BeforeChange() override;
  void AfterChange() override;
  void RedrawPage() override;
  void SelectObject(const QString& Name) override;
  QString InsertDBField() override;
  QString InsertExpression() override;

  // --- window state ---
  int CurrentPageIndex = -1;
  int CurrentPageType = 0;
  TRMDesignerPage* Surface = nullptr;
  TRMPageForm* DialogForm = nullptr;
  // The object inspector: made when the window is first shown, freed with it.
  TRMInspForm* Inspector = nullptr;
  bool GridShow = true;
  bool GridAlign = true;
  int GridSize = 4;
  int Units = 0;
  bool EditAfterInsert = false;
  int Selection = 0;
  int PagePosition = 5;
  bool BandTitles = true;
  bool LocalPropNames = false;
  bool UseTableName = true;
  bool AutoOpenLastFile = false;
  bool UnlimitedHeight = false;
  QStringList RecentFiles;
  // One entry per inspector row: the common property list of a selection
  // has at most kPropertyValueCount rows.
  static constexpr int kPropertyValueCount = 64;
  std::array<QString, kPropertyValueCount> PropertyValues;
  QImage GridBrushBitmap;
  QString FileNameShown;
  QString CaptionPrefix;

  // --- components ---
  QMainWindow* MainWindow = nullptr;
  QMenu *barFile = nullptr, *barEdit = nullptr, *barTools = nullptr;
  QToolBar *ToolBarStandard = nullptr, *ToolbarEdit = nullptr, *ToolbarBorder = nullptr, *ToolbarComponent = nullptr;
  QWidget* Panel1 = nullptr;
  QTabBar* Tab1 = nullptr;
  QScrollArea* ScrollBox1 = nullptr;
  QWidget* ScrollContent = nullptr;
  QWidget* LinePanel = nullptr;
  QStatusBar* StatusBar1 = nullptr;
  std::array<QLabel*, 3> StatusPanels{};
  QWidget* Panel7 = nullptr;
  QWidget* PBox1 = nullptr;
  QMenu *Popup1 = nullptr, *Popup2 = nullptr, *padAddToolsMenu = nullptr;
  QToolButton *OB1 = nullptr, *OB2 = nullptr, *OB3 = nullptr, *OB4 = nullptr, *OB5 = nullptr, *OB6 = nullptr,
              *OB7 = nullptr, *OB8 = nullptr, *OB9 = nullptr;
  // Every tool button of the object palette in toolbar order (OB1 first).
  std::vector<QToolButton*> ObjectButtons;
  QButtonGroup* PaletteGroup = nullptr;

  QAction *padNewPage, *btnAddPage, *padpopAddPage, *padNewForm, *btnAddForm, *padpopAddForm;
  QAction *padDeletePage, *btnDeletePage, *padpopDeletePage, *padFileOpen, *btnFileOpen, *padFileNew, *BtnFileNew;
  QAction *padPrint, *btnPrint, *padPreview, *btnPreview, *padFileSave, *btnFileSave, *padFileSaveAs, *padVarList;
  QAction *padPageSetup, *btnPageSetup, *padpopPageSetup;
  QAction *btnBringtoFront, *btnSendtoBack, *padBringtoFront, *padSendtoBack, *GB1, *GB2, *GB3;
  QAction *padCut, *btnCut, *padpopCut, *padCopy, *btnCopy, *padpopCopy, *padPaste, *btnPaste, *padpopPaste;
  QAction *padDelete, *padpopDelete, *padEdit, *padpopEdit, *padpopFrame, *padSelectAll, *btnSelectAll,
      *padpopSelectAll;
  QAction *padEditReplace, *padFileProperty, *padExit, *btnExit, *padOptions, *padSetToolbar, *padAddTools;
  QAction *padUndo, *btnUndo, *padRedo, *btnRedo;
  QAction *Pan1, *Pan2, *Pan3, *Pan4, *Pan5, *Pan9;
  // Text toolbar.
  TRMColorPickerButton* FontColorPicker = nullptr;
  QToolButton *btnUnderline = nullptr, *btnItalic = nullptr, *btnBold = nullptr;
  QComboBox* FontSizeCombo = nullptr;
  TRMFontComboBox* FontNameCombo = nullptr;
  QAction *btnTextAlignLeft, *btnTextAlignRight, *btnTextAlignCenter, *btnFont90, *btnTextAlignVCenter,
      *btnTextAlignTop, *btnTextAlignBottom, *btnTextAlignH, *HlB1;
  // Frame toolbar.
  TRMColorPickerButton *FrameColorPicker = nullptr, *FillColorPicker = nullptr;
  QToolButton *btnNoFrame = nullptr, *btnAllFrame = nullptr;
  std::array<QToolButton*, 4> FrameLineButtons{};  // top, left, bottom, right
  QLineEdit* edtFrameWidth = nullptr;
  QAction* btnSetFrameStyle = nullptr;

  // --- operations ---
  // KeepDrawnPage: the page is the one the surface shows, unchanged since it
  // was drawn (neither measured nor drawn again).
  void SetCurrentPage(int Index, bool KeepDrawnPage = false);
  void RefreshPageTabs();
  void AddReportPage();
  void DeletePage(int Index);
  // The kind of the selection: 1 one band, 2 one memo, 4 one other object,
  // 8 several, 0 none; plus 16 when the designer clipboard holds objects.
  int SelectionKind() const;
  void RefreshCommands();
  void LoadToolbarsFromSelection();
  // The text and frame toolbars show the font, alignment and frame of the
  // selection (nothing else is refreshed).
  void ShowSelectionInToolbars();
  // Names the inspected object now and refills the inspector's rows when
  // the event loop is next idle (or when they are read first); repaints
  // the status bar and the position box.
  void RefreshInspectorAndStatus();
  // --- the object inspector ---
  // Sets the inspector's CurrentObject and ObjectName from the selection.
  void ShowInspectedObject();
  // Fills the inspector with the common properties of the selection, or
  // with the current page's when nothing is selected.
  void RefillInspector();
  // The inspector's row changed: the value goes to the page or to every
  // selected object (recorded for undo); the inspector, page, tabs and
  // status are refreshed also when the value is refused.
  void ApplyPropertyChange(int Row);
  // A length of the report page in pixels shown in Units, and back.
  double PixelsToUnits(double Pixels) const;
  double UnitsToPixels(double Value) const;
  void ShowSelectedName();
  void SetUnits(int Value);
  void SetGridSize(int Value);
  void SetGridShow(bool Value);
  void SetGridAlign(bool Value);
  // The texts of the position box with their x positions.
  struct TRMBoxText {
    int X;
    QString Text;
  };
  std::vector<TRMBoxText> PositionBoxTexts() const;
  bool PositionBoxShowsSecondIcon() const;
  void PaintPositionBox(QPainter& P);
  void CopySelectionToClipboard();
  void CutSelectionToClipboard();
  void DeleteSelection(bool Record);
  void SelectAllInScope();
  void SetCaptionFileName(const QString& Name);
  void ClearUndoList();
  void ClearRedoList();
  // Sub-report objects targeting OldIndex target NewIndex.
  void RenumberSubReports(int OldIndex, int NewIndex);
  // --- undo, redo and the clipboard commands ---
  // An undo entry of the kind for the selection of the current page (every
  // object for rmukOrder); empties the redo list. False when no object was
  // recorded (and no entry made).
  bool RecordUndo(TRMUndoKind Kind);
  // Drops the newest undo entry unreplayed: the entry of a gesture that
  // records its objects again.
  void DiscardNewestUndo();
  // Records the present state of Objects (of the current page) in a modify
  // entry: added to the newest undo entry when AddToNewest (a gesture's
  // entry, which objects join as the gesture reaches them), else in a new
  // one. False when no object was recorded.
  bool RecordModifyOf(const std::vector<TRMView*>& Objects, bool AddToNewest);
  // Object and its index in the page's list.
  using TRMUndoPairs = std::vector<std::pair<TRMView*, int>>;
  void PushUndo(std::vector<TRMUndoEntry>& List, TRMUndoKind Kind, const TRMUndoPairs& Pairs);
  void PushUndoEntry(std::vector<TRMUndoEntry>& List, TRMUndoEntry Entry);
  // Replays the newest entry of List (UndoList: undo, RedoList: redo) and
  // moves its inverse to the other list.
  void ApplyUndo(std::vector<TRMUndoEntry>& List);
  void FinishUndo();
  std::vector<TRMUndoEntry> UndoList;
  std::vector<TRMUndoEntry> RedoList;
  void btnUndoClick();
  void btnRedoClick();
  void btnCutClick() { CutCommand(); }
  void btnCopyClick() { CopyCommand(); }
  void btnPasteClick();
  void btnSelectAllClick() { SelectAllCommand(); }
  void padpopDeleteClick() { DeleteCommand(); }
  void btnBringtoFrontClick();
  void btnSendtoBackClick();

  // --- the object palette ---
  // The tag of the pressed insertion tool; -1 for the select tool, -2 for
  // the line tool.
  int PressedToolTag() const;
  bool SelectToolDown() const;
  bool LineToolDown() const;
  void PressSelectTool();
  // An insertion tool was pressed (Shift keeps it down for several
  // insertions).
  void ToolButtonPressed(QToolButton* Button, bool Shift);

  // --- commands ---
  void CutCommand();
  void CopyCommand();
  void DeleteCommand();
  void SelectAllCommand();
  // A status-bar press at X, then a double click: the units cycle when the
  // press fell on the units panel.
  void StatusBarMouseDown(int X);
  void StatusBarDblClick();
  // The mouse wheel: 8 pixels per notch.
  void WheelScroll(int AngleDeltaY);

  // Runs the band type chooser; -1 when cancelled (replaceable in tests).
  static std::function<int(QWidget* Parent, bool SubReportPage)> ChooseBandType;
  // Runs the page setup of the current page and sets PageSetupAccepted (the
  // page commands give it; replaceable in tests).
  std::function<void()> PageSetupCommand;
  // Opens the editor of an object (the object editors give it).
  std::function<void(TRMView* View)> ShowObjectEditor;

  // --- formatting toolbars and keys ---
  // The common handler of the text and frame toolbars, the line-style
  // buttons and edtFrameWidth; Tag names the control (see the tag table in
  // rm_designer_keys.cpp).
  void ApplyFormatting(int Tag);
  // Shows or hides the line-style panel below btnSetFrameStyle.
  void ToggleLinePanel();
  std::array<QToolButton*, 6> LineStyleButtons{};  // tags 25..30
  // The designer window's key handling; true when the key was consumed.
  bool DesignerKeyDown(int Key, Qt::KeyboardModifiers Modifiers);
  void NudgeSelection(int DX, int DY, bool Resize);
  // The plain (and Alt) arrow keys with one object selected.
  void SelectNeighbour(int Key, bool Alt);
  // Runs the preview (the page commands give it; replaceable in tests).
  std::function<void()> PreviewCommand;

  // --- object editors ---
  // Each takes the object to edit, or nil for the last selected object.
  bool CanEditContents();
  void RepaintLastSelected();
  void EditMemoText(TRMObject* Object);
  void EditBeforePrintScript(TRMObject* Object);
  void EditAfterPrintScript(TRMObject* Object);
  void EditTag(TRMObject* Object);
  void EditRestrictions(TRMObject* Object);
  void EditFont(TRMObject* Object);
  // The dialogs behind the editors (replaceable in tests; an empty one
  // opens nothing). Each returns true when confirmed.
  static std::function<bool(QStringList& Lines)> TextEditorDialog;
  static std::function<bool(QString& Tag)> TagDialog;
  static std::function<bool(quint16& Restrictions)> RestrictionsDialog;
  static std::function<bool(QFont& Font, TColor& Color)> FontDialog;
  // Fills the engine's editor hooks with this window's editors; the
  // destructor puts back what was there before.
  void InstallEditorHooks();
  // The text editor, made on first use and freed with this window.
  class TRMEditorForm* MemoEditorForm = nullptr;
  TRMEditorForm* EditorForm();
  void EditPicture(TRMObject* Object);
  void EditPageBackground(TRMObject* Object);
  void EditHighlight(TRMObject* Object);
  // "Dictionary...": the dictionary editor on the active report.
  void padVarListClick();
  // Shows the field window (made when none is open) and, unless Activate
  // is false, focuses it.
  void ShowInsFieldsWindow(bool Activate = true);
  // Whether the field window is open: shown, or hidden only with the
  // designer, not by its user.
  bool FieldsWindowOpen() const;
  // Binds the highlight button and "Dictionary..." to their editors.
  void ConnectEditorCommands();
  // Band, group, frame and aggregate editors (rm_designer_object_editors.cpp).
  // EditObject: the editor of a band by its type, else the object's own.
  void EditObject(TRMView* View);
  void EditFrame(TRMObject* Object);
  void OpenEditorForm(TRMObjEditorForm& Form);
  void InstallObjectEditorHooks();
  // The tool "Insert DB fields": a row or column of field memos with titles
  // and bands on the current page (rm_designer_insert_fields.cpp).
  void InsertDBFields();
  // Page, preview, find and window commands (rm_designer_page_commands.cpp);
  // ConnectPageCommands binds them to their menu items and buttons.
  void ConnectPageCommands();
  void padEditReplaceClick();
  // Selects just that object (the find window's line became current).
  void SelectFoundObject(TRMView* Object);
  QPointer<TRMFindReplaceForm> FindReplaceForm;
  void btnAddPageClick();
  void btnAddFormClick();
  // Asks first; nothing on a report of one page.
  void btnDeletePageClick();
  // Moves the current page to Target as a tab drag does: sub-report
  // targets follow, undo and redo lists are emptied.
  void MoveCurrentPage(int Target);
  // Page options of the current page; sets PageSetupAccepted.
  void btnPageSetupClick();
  void btnPreviewClick();
  void padPrintClick();
  // Lets go of the current page while a run may rebuild the pages.
  void ForgetCurrentPage();
  // Rebuilds the context menu of the design surface for the selection.
  void Popup1Popup();
  // The "Tools bar" submenu: checks each item by what is shown; Pan2Click
  // toggles the toolbar of the item's Tag (0 border, 1 standard, 2 text,
  // 3 objects).
  void padSetToolbarClick();
  void Pan2Click(QAction* Item);
  // True: the field window refreshed (made when none is open) and focused;
  // false: the field window freed.
  void ShowFieldsWindow(bool Show);
  // The inspector asked (it rolled up or down): when it stands over the
  // field window's columns, both are stacked along the design area, the
  // field window keeping its height at the bottom when the inspector is
  // above it, else at the top; both stay on the screen (rm_designer_arrange.cpp).
  void ArrangeInspector();
  // A key on the dialog-page window: Ctrl+C, Ctrl+X and Ctrl+V become
  // Ctrl+Insert, Shift+Delete and Shift+Insert, Ctrl+A selects all; the
  // designer's key handling does the rest.
  void DialogPageKeyDown(int Key, Qt::KeyboardModifiers Modifiers);
  // The band auto-arrange of the context menu (the alignment tools give it).
  std::function<void()> AutoArrangeCommand;

  TRMReport* Report() const;

  // --- file commands and settings (rm_designer_files.cpp) ---
  void BtnFileNewClick();
  void padFileNewClick();
  void btnFileOpenClick() { OpenReport(QString()); }
  void btnFileSaveClick();
  void padFileSaveAsClick();
  // A recent-file item: Tag 1..9 opens entry Tag - 1 when its file exists.
  void itmFileFile9Click(int Tag);
  void btnExitClick();
  // May the window close? Result may become the Cancel modal result.
  bool FormCloseQuery(int& Result);
  void padOptionsClick();
  void padFilePropertyClick();
  // Opens FileName, or asks for a name when it is empty.
  void OpenReport(const QString& FileName);
  void AddRecentFile(const QString& FileName);
  void SaveSettings();
  void LoadSettings();
  // The recent list and AutoOpenLastFile, read before the first page is made.
  void LoadRecentFiles();
  // The unsaved-changes question: false when the command must stop.
  bool AskToSaveChanges();
  std::array<QAction*, 9> itmFileFile{};
  QAction* RecentSeparator = nullptr;
  // --- alignment and size tools (rm_designer_align.cpp) ---
  QToolBar* ToolbarAlign = nullptr;
  void btnAlignLeftClick();
  void btnAlignHCenterClick();
  void btnAlignRightClick();
  void btnAlignTopClick();
  void btnAlignVCenterClick();
  void btnAlignBottomClick();
  void btnAlignHSEClick();
  void btnAlignVSEClick();
  void btnAlignHWCenterClick();
  void btnAlignVWCenterClick();
  void btnAlignLeftRightClick();
  void btnAlignTopBottomClick();
  void btnSetWidthToMinClick();
  void btnSetWidthToMaxClick();
  void btnSetHeightToMinClick();
  void btnSetHeightToMaxClick();
  void GB3Click();
  void ArrangeBandColumns();
  QSize DefaultObjectSize() const;

 protected:
  // Every way of closing (Exit, the window's close button, Escape) passes
  // the close query.
  void done(int Result) override;
  void showEvent(QShowEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void wheelEvent(QWheelEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void ConnectFileCommands();
  void BuildAlignToolbar();
  void BuildMenusAndToolbars();
  void BuildTextToolbar();
  void BuildFrameToolbar();
  void BuildPalette();
  void ConnectFormatting();
  void Localize();
  void FormShow();
  void CreateInspector();
  void FormResize();
  void Tab1Change(int Index);
  void TogglePaletteForDialog();
  std::vector<TRMEditorHook> savedHooks_;
  bool hooksInstalled_ = false;
  bool shown_ = false;
  // The property list is to be shown once the modal designer is up (see FormShow).
  bool inspectorShowPending_ = false;
  // The same for the field window left open the last time.
  bool fieldsShowPending_ = false;
  bool destroying_ = false;
  bool statusPressOnUnits_ = false;
};
