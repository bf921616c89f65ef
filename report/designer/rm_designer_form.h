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
#include <vector>

#include "report/designer/rm_designer_state.h"
#include "report/model/rm_designer.h"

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
class TRMFontComboBox;
class TRMPageForm;
class TRMReport;

// Undo entry kinds (the undo list itself comes with the undo commands).
enum TRMUndoKind : quint8 { rmukModify = 0, rmukAdd = 1, rmukDelete = 2 };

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
  void SetCurrentPage(int Index);
  void RefreshPageTabs();
  void AddReportPage();
  void DeletePage(int Index);
  // The kind of the selection: 1 one band, 2 one memo, 4 one other object,
  // 8 several, 0 none; plus 16 when the designer clipboard holds objects.
  int SelectionKind() const;
  void RefreshCommands();
  void LoadToolbarsFromSelection();
  void RefreshInspectorAndStatus();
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
  // Records an undo point of the kind for the selection (the undo list
  // comes with the undo commands; the report becomes modified).
  void RecordUndo(TRMUndoKind Kind);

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

  TRMReport* Report() const;

 protected:
  void showEvent(QShowEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void wheelEvent(QWheelEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void BuildMenusAndToolbars();
  void BuildTextToolbar();
  void BuildFrameToolbar();
  void BuildPalette();
  void Localize();
  void FormShow();
  void FormResize();
  void Tab1Change(int Index);
  void TogglePaletteForDialog();
  bool shown_ = false;
  bool destroying_ = false;
  bool statusPressOnUnits_ = false;
};
