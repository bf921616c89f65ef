/*
 * Builds the report designer's window and runs it: menus, toolbars, object palette, page tabs,
 * status bar and the scrolled design surface. The constructor creates the controls and connects
 * them, and the first show runs FormShow, which prepares the inspector, the settings and the first
 * page. SetCurrentPage then binds the surface, tabs, palette and inspector to one page. Commands
 * work on the objects' Selected flags together with the shared SelectionCount and SelectionAnchor,
 * and refresh the controls afterwards. The destructor saves the settings and detaches the surface
 * before the windows go.
 */
#include "report/designer/rm_designer_form.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>
#include <map>

#include "platform/base/scoped_value.h"
#include "report/designer/rm_band_types_form.h"
#include "report/designer/rm_design_surface.h"
#include "report/designer/rm_designer_component.h"
#include "report/designer/rm_insp_form.h"
#include "report/designer/rm_object_prop_forms.h"
#include "report/designer/rm_page_form.h"
#include "report/expr/rm_utils.h"
#include "report/model/rm_band_view.h"
#include "report/model/rm_controls.h"
#include "report/model/rm_memo_view.h"
#include "report/model/rm_registries.h"
#include "report/model/rm_report.h"
#include "report/model/rm_views.h"

namespace {

// The type codes 2, 3 and 8 of band, sub-report and region are also the Tags of the palette
// buttons OB3, OB5 and OB8, so the two sets of numbers have to stay in step.
constexpr int kBandTypeCode = 2;
// A colour picker button: a square colour button and its 12-pixel arrow. The
// picker gives no size hint, so a toolbar would lay the next control over it.
constexpr QSize kPickerSize(22 + 12, 22);
constexpr int kSubReportTypeCode = 3;
constexpr int kRegionTypeCode = 8;
// The band type whose deletion must also clear the ChildBand names that point to it; see
// DeleteSelection.
constexpr int kChildBandType = 21;
// Restrictions bit of an object that may not be deleted.
constexpr quint16 kDontDelete = rmrDontDelete;
// The mask colour of palette bitmaps.
constexpr QRgb kPaletteMaskColor = qRgb(0xC6, 0xC3, 0xC6);
// Widths of the status bar's panels.
constexpr int kStatusPanelWidths[3] = {75, 230, 50};
constexpr int kWheelStep = 8;  // pixels per wheel notch
// Qt reports 120 for one notch of an ordinary mouse wheel, and smaller steps for finer devices.
constexpr int kWheelNotch = 120;

bool IsBand(const TRMView* V) { return V->TypeCode == kBandTypeCode; }

// Turns the mask colour transparent. The compare leaves out the alpha byte, so a mask pixel is
// found whatever its opacity, and writing 0 makes it fully transparent.
QIcon PaletteIcon(const QImage& Bitmap) {
  QImage img = Bitmap.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < img.height(); ++y) {
    // The cast is valid because the image was converted to ARGB32 just above, which holds one QRgb
    // per pixel.
    QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < img.width(); ++x)
      if ((line[x] & 0xFFFFFF) == (kPaletteMaskColor & 0xFFFFFF)) line[x] = 0;
  }
  return QIcon(QPixmap::fromImage(img));
}

// Sides of a frame glyph.
enum FrameGlyphSide { kGlyphTop = 1, kGlyphLeft = 2, kGlyphBottom = 4, kGlyphRight = 8 };

// The frame toolbar's glyph: a dotted square with the given sides drawn
// solid (none for the no-frame button, all for the all-lines button).
QIcon DrawFrameGlyph(int Sides) {
  constexpr int kSize = 16;
  QImage img(kSize, kSize, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  const QLine top(2, 2, 13, 2), left(2, 2, 2, 13), bottom(2, 13, 13, 13), right(13, 2, 13, 13);
  p.setPen(QPen(Qt::gray, 1, Qt::DotLine));
  // All four sides are drawn dotted first and the wanted ones solid over them. Sides is a sum of
  // bits: 3 gives a solid top and left, 0 leaves the square dotted.
  for (const QLine& line : {top, left, bottom, right}) p.drawLine(line);
  p.setPen(QPen(Qt::black, 2));
  for (const auto& [side, line] : {std::pair{kGlyphTop, top}, std::pair{kGlyphLeft, left},
                                   std::pair{kGlyphBottom, bottom}, std::pair{kGlyphRight, right}})
    if (Sides & side) p.drawLine(line);
  // The painter has to let go of the image before the image is turned into a pixmap.
  p.end();
  return QIcon(QPixmap::fromImage(img));
}

// The frame glyph of the given sides, drawn once and kept: every designer
// window shows the same buttons. The icons stay until the process ends (their
// pixmaps are not freed after the application object).
QIcon FrameGlyph(int Sides) {
  static auto* made = new std::map<int, QIcon>;
  if (auto at = made->find(Sides); at != made->end()) return at->second;
  return made->emplace(Sides, DrawFrameGlyph(Sides)).first->second;
}

// Declared ahead because ToolGlyph calls it before its definition.
QImage LoadToolGlyph(const QString& Name, const QString& Letter);

// The library's glyph of a tool, or, when it has none (a blank picture), the
// tool's letter drawn in the same size. Made once per tool and kept: every
// designer window shows the same palette.
QImage ToolGlyph(const QString& Name, const QString& Letter) {
  // A QImage does not depend on the application object, so this store may be an ordinary static,
  // unlike the icon stores, which are never freed.
  static std::map<std::pair<QString, QString>, QImage> made;
  const std::pair key(Name, Letter);
  if (auto at = made.find(key); at != made.end()) return at->second;
  return made.emplace(key, LoadToolGlyph(Name, Letter)).first->second;
}

// The palette icon of a tool's glyph, made once per tool and kept as the
// frame glyphs are.
QIcon ToolIcon(const QString& Name, const QString& Letter) {
  static auto* made = new std::map<std::pair<QString, QString>, QIcon>;
  const std::pair key(Name, Letter);
  if (auto at = made->find(key); at != made->end()) return at->second;
  return made->emplace(key, PaletteIcon(ToolGlyph(Name, Letter))).first->second;
}

// A picture is blank when every pixel equals the one at the top left. An empty picture also counts
// as blank, since the loops do not run, and so gets the letter too. The scan stops at the first
// pixel that differs.
QImage LoadToolGlyph(const QString& Name, const QString& Letter) {
  QImage img = RMControlGlyph(Name).convertToFormat(QImage::Format_ARGB32);
  bool blank = true;
  for (int y = 0; y < img.height() && blank; ++y)
    for (int x = 0; x < img.width() && blank; ++x) blank = img.pixel(x, y) == img.pixel(0, 0);
  return blank ? RMLetterGlyph(16, 13, Qt::black, Letter) : img;
}

// Two decimals in every case, so 12.5 is shown as "12.50".
QString FormatUnits(double Value) { return QString::number(Value, 'f', 2); }

}  // namespace

// Asks which band to insert and returns its type, or -1 when the dialog was cancelled. It is a
// variable, so another function can answer in place of the dialog. This default casts Parent
// without a check and therefore needs a TRMDesignerForm.
std::function<int(QWidget* Parent, bool SubReportPage)> TRMDesignerForm::ChooseBandType = [](QWidget* Parent,
                                                                                             bool SubReportPage) {
  auto* form = static_cast<TRMDesignerForm*>(Parent);
  TRMBandTypesForm dialog(Parent, form->CurrentPage(), SubReportPage);
  return dialog.exec() == QDialog::Accepted ? dialog.SelectedType : -1;
};

// Only builds and connects; no report is touched until the window is first shown. The order of the
// build calls at the end matters, because each of them uses widgets and actions made before it.
TRMDesignerForm::TRMDesignerForm(bool AFullMode) : TRMReportDesigner(AFullMode) {
  setObjectName(QStringLiteral("RMDesignerForm"));
  setWindowState(Qt::WindowMaximized);
  setWindowFlag(Qt::WindowMaximizeButtonHint);
  setWindowFlag(Qt::WindowMinimizeButtonHint);
  // Stays true until the end of FormShow, so that code reacting to the controls can tell the
  // filling of a control from a choice of the user.
  UpdatingToolbars = true;
  CaptionPrefix = RMLocalizedString(45080);
  GridBrushBitmap = QImage(8, 8, QImage::Format_RGB32);
  GridBrushBitmap.fill(Qt::white);

  // A QMainWindow is a top-level window by default. The Widget flag makes it an ordinary child, so
  // this dialog can have docking toolbars, a menu bar and a status bar. It starts without a
  // parent, and the layout below adopts it.
  MainWindow = new QMainWindow(nullptr);
  MainWindow->setWindowFlags(Qt::Widget);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(MainWindow);

  auto* central = new QWidget(MainWindow);
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  Panel1 = new QWidget(central);
  Panel1->setFixedHeight(1);
  column->addWidget(Panel1);
  Tab1 = new QTabBar(central);
  Tab1->setUsesScrollButtons(true);
  Tab1->setExpanding(false);
  column->addWidget(Tab1);
  ScrollBox1 = new QScrollArea(central);
  // The scrolled content keeps the size it is given and is not stretched to the box;
  // Surface->PlaceSurface does the arranging.
  ScrollBox1->setWidgetResizable(false);
  QPalette teal = ScrollBox1->palette();
  teal.setColor(QPalette::Window, QColor(0x00, 0x80, 0x80));
  ScrollBox1->setPalette(teal);
  ScrollBox1->setBackgroundRole(QPalette::Window);
  ScrollContent = new QWidget;
  ScrollContent->setAutoFillBackground(true);
  ScrollContent->setPalette(teal);
  ScrollBox1->setWidget(ScrollContent);
  // The viewport is watched for its size, which also changes when a toolbar is docked or moved and
  // the window itself keeps its size.
  ScrollBox1->viewport()->installEventFilter(this);
  // The arrow and page keys move objects and scroll by 200, not the box.
  ScrollBox1->installEventFilter(this);
  column->addWidget(ScrollBox1, 1);
  // A window of its own above the designer: its button may be on a toolbar
  // docked in the window or floating beside it.
  LinePanel = new QWidget(this, Qt::Tool | Qt::FramelessWindowHint);
  LinePanel->setObjectName(QStringLiteral("LinePanel"));
  auto* lineLayout = new QHBoxLayout(LinePanel);
  lineLayout->setContentsMargins(2, 2, 2, 2);
  for (int i = 0; i < 6; ++i) {
    auto* b = new QToolButton(LinePanel);
    // The six line styles carry the Tags 25 to 30 in the order of their glyphs.
    b->setProperty("Tag", 25 + i);
    b->setIcon(RMLineStyleGlyph(i));
    b->setIconSize(QSize(32, 16));
    lineLayout->addWidget(b);
    LineStyleButtons[size_t(i)] = b;
  }
  LinePanel->hide();
  MainWindow->setCentralWidget(central);

  Surface = new TRMDesignerPage(ScrollContent);
  // The surface calls back through this pointer. The destructor clears it before the surface can
  // outlive the form's own parts.
  Surface->FDesigner = this;
  Surface->setToolTip(QString());

  StatusBar1 = new QStatusBar(MainWindow);
  for (int i = 0; i < 3; ++i) {
    QLabel* panel = new QLabel(StatusBar1);
    StatusPanels[size_t(i)] = panel;
    if (i < 2) {
      panel->setFixedWidth(kStatusPanelWidths[i]);
    } else {
      // The last panel takes the rest of the bar (the selected object's
      // name and text); a long text is cut at the bar's end and does not
      // widen the window.
      panel->setMinimumWidth(kStatusPanelWidths[i]);
      panel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    StatusBar1->addWidget(panel, i == 2 ? 1 : 0);
  }
  // The panels pass their mouse events on to the status bar, which alone is watched: a double click
  // counts once.
  StatusBar1->installEventFilter(this);
  MainWindow->setStatusBar(StatusBar1);
  // The position box over the status bar's second panel.
  Panel7 = StatusPanels[1];
  // The box is a plain widget without a paint method of its own: eventFilter catches its paint
  // event and calls PaintPositionBox.
  PBox1 = new QWidget(Panel7);
  PBox1->setGeometry(0, 0, kStatusPanelWidths[1], 20);
  PBox1->installEventFilter(this);

  // Menus and toolbars come first because the later steps add to them. Localize needs the actions
  // and the frame-width field to exist, and ConnectFileCommands inserts its items before padExit.
  BuildMenusAndToolbars();
  BuildTextToolbar();
  BuildFrameToolbar();
  BuildPalette();
  Localize();
  ConnectFormatting();
  ConnectFileCommands();
  BuildAlignToolbar();
  ConnectEditorCommands();
  ConnectPageCommands();
  // Connected last, so tabs added while building could not start a page change.
  connect(Tab1, &QTabBar::currentChanged, this, &TRMDesignerForm::Tab1Change);
  // The window opens maximized; this is the size it takes when it is restored.
  resize(1024, 768);
}

// The order counts: settings are saved while the inspector still exists, the editor hooks are
// given back before this window is gone, and the surface loses its link to the designer before the
// dialog-page window that may hold it is deleted.
TRMDesignerForm::~TRMDesignerForm() {
  // FormResize looks at this and does nothing, since hiding and deleting windows can still bring
  // resize events.
  destroying_ = true;
  // A designer that was never shown has not loaded its settings. Saving it would write the
  // defaults over the stored values.
  if (shown_) {
    // Hidden first, as at the end of a modal run: the tool windows keep their own settings as
    // they hide with it, and the designer's settings are written after them.
    if (isVisible()) hide();
    SaveSettings();
  }
  // Deleted here and not left to the parent, so that no later step can reach it; the pointer is
  // cleared for the checks that ask whether it exists.
  delete Inspector;
  Inspector = nullptr;
  if (hooksInstalled_) {
    // A nested designer gives the outer one its editors back; the last one
    // leaves the hooks empty, so no object reaches a freed window.
    size_t i = 0;
    // The saved hooks are read back in the order of RMEditorHooks, so that list must not change
    // its order or length while a designer is open.
    for (TRMEditorHook* hook : RMEditorHooks()) *hook = savedHooks_[i++];
  }
  ClearUndoList();
  ClearRedoList();
  // The report gets the name it was last opened or saved under in full mode. Elsewhere its
  // FileName is left alone.
  if (TRMReport* report = Report(); report && !FileNameShown.isEmpty() && FullMode) report->FileName = FileNameShown;
  // The surface sits in the dialog-page window while a dialog page is
  // shown and goes with it.
  Surface->FDesigner = nullptr;
  // Hidden before it is deleted, and it takes the surface along when that is its child at this
  // moment.
  if (DialogForm) DialogForm->hide();
  delete DialogForm;
  DialogForm = nullptr;
}

// The report is looked up at each call and not kept, so a changed RMActiveReport is followed at
// once. It may be null, which is why the callers test it.
TRMReport* TRMDesignerForm::Report() const { return RMActiveReport; }

// --- building -------------------------------------------------------------------------------

void TRMDesignerForm::BuildMenusAndToolbars() {
  // The three menus get their titles later, in Localize, as do the captions of nearly all the
  // actions made here.
  QMenuBar* menu = MainWindow->menuBar();
  barFile = menu->addMenu(QString());
  barEdit = menu->addMenu(QString());
  barTools = menu->addMenu(QString());
  // Makes an action owned by the form, names it and adds it to its menu or toolbar. The order of
  // these calls is therefore the order on the screen.
  auto act = [this](QWidget* host, const char* name) {
    auto* a = new QAction(this);
    a->setObjectName(QString::fromLatin1(name));
    if (host) host->addAction(a);
    return a;
  };
  ToolBarStandard = new QToolBar(MainWindow);
  ToolbarEdit = new QToolBar(MainWindow);
  ToolbarBorder = new QToolBar(MainWindow);
  ToolbarComponent = new QToolBar(MainWindow);
  ToolBarStandard->setObjectName(QStringLiteral("ToolBarStandard"));
  ToolbarEdit->setObjectName(QStringLiteral("ToolbarEdit"));
  ToolbarBorder->setObjectName(QStringLiteral("ToolbarBorder"));
  ToolbarComponent->setObjectName(QStringLiteral("ToolbarComponent"));
  // One row each: the standard and text toolbars together are wider than
  // the window, and a toolbar squeezed beside another hides its controls
  // behind an overflow button.
  MainWindow->addToolBar(Qt::TopToolBarArea, ToolBarStandard);
  MainWindow->addToolBarBreak(Qt::TopToolBarArea);
  MainWindow->addToolBar(Qt::TopToolBarArea, ToolbarEdit);
  MainWindow->addToolBarBreak(Qt::TopToolBarArea);
  MainWindow->addToolBar(Qt::TopToolBarArea, ToolbarBorder);
  MainWindow->addToolBar(Qt::LeftToolBarArea, ToolbarComponent);
  ToolbarComponent->setOrientation(Qt::Vertical);

  padFileNew = act(barFile, "padFileNew");
  padFileOpen = act(barFile, "padFileOpen");
  padFileSave = act(barFile, "padFileSave");
  padFileSaveAs = act(barFile, "padFileSaveAs");
  barFile->addSeparator();
  padVarList = act(barFile, "padVarList");
  padFileProperty = act(barFile, "padFileProperty");
  padPageSetup = act(barFile, "padPageSetup");
  padPreview = act(barFile, "padPreview");
  padPrint = act(barFile, "padPrint");
  barFile->addSeparator();
  padExit = act(barFile, "padExit");

  padUndo = act(barEdit, "padUndo");
  padRedo = act(barEdit, "padRedo");
  barEdit->addSeparator();
  padCut = act(barEdit, "padCut");
  padCopy = act(barEdit, "padCopy");
  padPaste = act(barEdit, "padPaste");
  padDelete = act(barEdit, "padDelete");
  padSelectAll = act(barEdit, "padSelectAll");
  padEdit = act(barEdit, "padEdit");
  barEdit->addSeparator();
  padNewPage = act(barEdit, "padNewPage");
  padNewForm = act(barEdit, "padNewForm");
  padDeletePage = act(barEdit, "padDeletePage");
  barEdit->addSeparator();
  padBringtoFront = act(barEdit, "padBringtoFront");
  padSendtoBack = act(barEdit, "padSendtoBack");
  padEditReplace = act(barEdit, "padEditReplace");

  padSetToolbar = act(barTools, "padSetToolbar");
  auto* toolbarsMenu = new QMenu(this);
  padSetToolbar->setMenu(toolbarsMenu);
  Pan2 = act(toolbarsMenu, "Pan2");
  Pan3 = act(toolbarsMenu, "Pan3");
  Pan1 = act(toolbarsMenu, "Pan1");
  Pan4 = act(toolbarsMenu, "Pan4");
  Pan5 = act(toolbarsMenu, "Pan5");
  Pan9 = act(toolbarsMenu, "Pan9");
  padAddTools = act(barTools, "padAddTools");
  padAddToolsMenu = new QMenu(this);
  padAddTools->setMenu(padAddToolsMenu);
  // Stays grey until RegisterTool puts a first entry into its menu.
  padAddTools->setEnabled(false);
  padOptions = act(barTools, "padOptions");

  BtnFileNew = act(ToolBarStandard, "BtnFileNew");
  btnFileOpen = act(ToolBarStandard, "btnFileOpen");
  btnFileSave = act(ToolBarStandard, "btnFileSave");
  btnPreview = act(ToolBarStandard, "btnPreview");
  btnPrint = act(ToolBarStandard, "btnPrint");
  ToolBarStandard->addSeparator();
  btnCut = act(ToolBarStandard, "btnCut");
  btnCopy = act(ToolBarStandard, "btnCopy");
  btnPaste = act(ToolBarStandard, "btnPaste");
  btnUndo = act(ToolBarStandard, "btnUndo");
  btnRedo = act(ToolBarStandard, "btnRedo");
  ToolBarStandard->addSeparator();
  btnBringtoFront = act(ToolBarStandard, "btnBringtoFront");
  btnSendtoBack = act(ToolBarStandard, "btnSendtoBack");
  btnSelectAll = act(ToolBarStandard, "btnSelectAll");
  ToolBarStandard->addSeparator();
  btnAddPage = act(ToolBarStandard, "btnAddPage");
  btnAddForm = act(ToolBarStandard, "btnAddForm");
  btnDeletePage = act(ToolBarStandard, "btnDeletePage");
  btnPageSetup = act(ToolBarStandard, "btnPageSetup");
  ToolBarStandard->addSeparator();
  GB1 = act(ToolBarStandard, "GB1");
  GB2 = act(ToolBarStandard, "GB2");
  GB3 = act(ToolBarStandard, "GB3");
  GB1->setCheckable(true);
  GB2->setCheckable(true);
  // The buttons take the starting values here because SetGridShow and SetGridAlign return early
  // when the value is unchanged and would not set them.
  GB1->setChecked(GridShow);
  GB2->setChecked(GridAlign);
  ToolBarStandard->addSeparator();
  btnExit = act(ToolBarStandard, "btnExit");

  btnTextAlignLeft = act(ToolbarEdit, "btnTextAlignLeft");
  btnTextAlignRight = act(ToolbarEdit, "btnTextAlignRight");
  btnTextAlignCenter = act(ToolbarEdit, "btnTextAlignCenter");
  btnTextAlignH = act(ToolbarEdit, "btnTextAlignH");
  btnFont90 = act(ToolbarEdit, "btnFont90");
  btnTextAlignTop = act(ToolbarEdit, "btnTextAlignTop");
  btnTextAlignVCenter = act(ToolbarEdit, "btnTextAlignVCenter");
  btnTextAlignBottom = act(ToolbarEdit, "btnTextAlignBottom");
  HlB1 = act(ToolbarEdit, "HlB1");
  // These buttons show the state of the selected text, so they can be pressed in. HlB1 is a plain
  // command and is left out.
  for (QAction* a : {btnTextAlignLeft, btnTextAlignRight, btnTextAlignCenter, btnTextAlignH, btnFont90, btnTextAlignTop,
                     btnTextAlignVCenter, btnTextAlignBottom})
    a->setCheckable(true);

  Popup1 = new QMenu(this);
  padpopCut = act(Popup1, "padpopCut");
  padpopCopy = act(Popup1, "padpopCopy");
  padpopPaste = act(Popup1, "padpopPaste");
  padpopDelete = act(Popup1, "padpopDelete");
  padpopSelectAll = act(Popup1, "padpopSelectAll");
  Popup1->addSeparator();
  padpopFrame = act(Popup1, "padpopFrame");
  padpopEdit = act(Popup1, "padpopEdit");
  Popup2 = new QMenu(this);
  padpopAddPage = act(Popup2, "padpopAddPage");
  padpopAddForm = act(Popup2, "padpopAddForm");
  padpopDeletePage = act(Popup2, "padpopDeletePage");
  padpopPageSetup = act(Popup2, "padpopPageSetup");

  // Each command can come from the menu, the toolbar or a context menu. All of them lead to one
  // slot, so a change to the slot reaches every place.
  for (QAction* a : {padCut, btnCut, padpopCut}) connect(a, &QAction::triggered, this, &TRMDesignerForm::CutCommand);
  for (QAction* a : {padCopy, btnCopy, padpopCopy})
    connect(a, &QAction::triggered, this, &TRMDesignerForm::CopyCommand);
  for (QAction* a : {padDelete, padpopDelete}) connect(a, &QAction::triggered, this, &TRMDesignerForm::DeleteCommand);
  for (QAction* a : {padSelectAll, btnSelectAll, padpopSelectAll})
    connect(a, &QAction::triggered, this, &TRMDesignerForm::SelectAllCommand);
  for (QAction* a : {padUndo, btnUndo}) connect(a, &QAction::triggered, this, &TRMDesignerForm::btnUndoClick);
  for (QAction* a : {padRedo, btnRedo}) connect(a, &QAction::triggered, this, &TRMDesignerForm::btnRedoClick);
  for (QAction* a : {padPaste, btnPaste, padpopPaste})
    connect(a, &QAction::triggered, this, &TRMDesignerForm::btnPasteClick);
  for (QAction* a : {padBringtoFront, btnBringtoFront})
    connect(a, &QAction::triggered, this, &TRMDesignerForm::btnBringtoFrontClick);
  for (QAction* a : {padSendtoBack, btnSendtoBack})
    connect(a, &QAction::triggered, this, &TRMDesignerForm::btnSendtoBackClick);
  // Leaving by accept passes through done, which asks about unsaved changes.
  for (QAction* a : {padExit, btnExit}) connect(a, &QAction::triggered, this, &QDialog::accept);
  // The triggered signal comes from the user and not from setChecked, so the setChecked inside
  // SetGridShow does not call back here.
  connect(GB1, &QAction::triggered, this, [this](bool On) { SetGridShow(On); });
  connect(GB2, &QAction::triggered, this, [this](bool On) { SetGridAlign(On); });
  padCut->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
  padCopy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
  padPaste->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
  padUndo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
  padRedo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Y));
  padSelectAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
  // The main menu's keys come before the window's own (Ctrl+F finds, it
  // does not frame); Delete alone is the context menu's and the window's.
  padDelete->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
  // The context menu's action holds the plain Delete key while the main menu has Ctrl+Delete, so
  // the two do not compete for one key.
  padpopDelete->setShortcut(QKeySequence(Qt::Key_Delete));
  padPreview->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
  padEditReplace->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
}

// Adds the font controls behind the alignment buttons, which BuildMenusAndToolbars has already put
// on this bar. Each control carries a Tag, and no two controls made here share one.
void TRMDesignerForm::BuildTextToolbar() {
  FontColorPicker = new TRMColorPickerButton(ToolbarEdit);
  FontColorPicker->setFixedSize(kPickerSize);
  FontColorPicker->SetColorType(rmptFont);
  FontColorPicker->setProperty("Tag", 17);
  FontColorPicker->setToolTip(RMLocalizedString(45208));
  ToolbarEdit->addWidget(FontColorPicker);
  auto* separator = new QWidget(ToolbarEdit);
  separator->setFixedWidth(8);
  ToolbarEdit->addWidget(separator);
  auto check = [this](int Tag, const QString& Text, int Hint) {
    auto* b = new QToolButton(ToolbarEdit);
    b->setCheckable(true);
    b->setText(Text);
    b->setProperty("Tag", Tag);
    b->setToolTip(RMLocalizedString(Hint));
    ToolbarEdit->addWidget(b);
    return b;
  };
  btnUnderline = check(18, QStringLiteral("U"), 45117);
  btnItalic = check(10, QStringLiteral("I"), 45116);
  btnBold = check(9, QStringLiteral("B"), 45115);
  FontSizeCombo = new QComboBox(ToolbarEdit);
  // Editable, so a size that is not in the list can be typed. ShowSelectionInToolbars also uses
  // this to empty the field for several objects.
  FontSizeCombo->setEditable(true);
  FontSizeCombo->setProperty("Tag", 8);
  FontSizeCombo->setFixedSize(50, 21);
  FontSizeCombo->setMaxVisibleItems(12);
  // The sizes go in at once: one insertion, not one per size.
  QStringList sizes;
  RMFillFontSizeList(sizes);
  FontSizeCombo->addItems(sizes);
  ToolbarEdit->addWidget(FontSizeCombo);
  FontNameCombo = new TRMFontComboBox(ToolbarEdit, true);
  FontNameCombo->setProperty("Tag", 7);
  FontNameCombo->setFixedSize(120, 21);
  // The box has its fixed size: its size hint need not measure every
  // font's name each time the toolbar is laid out.
  FontNameCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  ToolbarEdit->addWidget(FontNameCombo);
}

// Adds the colour pickers, the frame buttons and the width field to the border bar. The sides
// passed to each button choose only its glyph; what identifies the button is its Tag.
void TRMDesignerForm::BuildFrameToolbar() {
  FrameColorPicker = new TRMColorPickerButton(ToolbarBorder);
  FrameColorPicker->setFixedSize(kPickerSize);
  FrameColorPicker->SetColorType(rmptHighlight);
  FrameColorPicker->setProperty("Tag", 19);
  FrameColorPicker->setToolTip(RMLocalizedString(45210));
  ToolbarBorder->addWidget(FrameColorPicker);
  FillColorPicker = new TRMColorPickerButton(ToolbarBorder);
  FillColorPicker->setFixedSize(kPickerSize);
  FillColorPicker->SetColorType(rmptFill);
  FillColorPicker->setProperty("Tag", 5);
  FillColorPicker->setToolTip(RMLocalizedString(45209));
  ToolbarBorder->addWidget(FillColorPicker);
  auto button = [this](int Tag, bool Checkable, int Hint, int Sides) {
    auto* b = new QToolButton(ToolbarBorder);
    b->setIcon(FrameGlyph(Sides));
    b->setCheckable(Checkable);
    b->setProperty("Tag", Tag);
    b->setToolTip(RMLocalizedString(Hint));
    ToolbarBorder->addWidget(b);
    return b;
  };
  // No frame and all lines are one-time commands and do not stay pressed, unlike the four side
  // buttons below.
  btnNoFrame = button(21, false, 45127, 0);
  btnAllFrame = button(20, false, 45126, kGlyphTop | kGlyphLeft | kGlyphBottom | kGlyphRight);
  auto* separator = new QWidget(ToolbarBorder);
  separator->setFixedWidth(8);
  ToolbarBorder->addWidget(separator);
  // The index is the Tag less one: 0 top, 1 left, 2 bottom, 3 right. ShowSelectionInToolbars
  // relies on this order, whereas the calls run backwards only to place the buttons on the bar.
  FrameLineButtons[3] = button(4, true, 45125, kGlyphRight);
  FrameLineButtons[2] = button(3, true, 45124, kGlyphBottom);
  FrameLineButtons[1] = button(2, true, 45123, kGlyphLeft);
  FrameLineButtons[0] = button(1, true, 45122, kGlyphTop);
  edtFrameWidth = new QLineEdit(ToolbarBorder);
  edtFrameWidth->setFixedWidth(40);
  ToolbarBorder->addWidget(edtFrameWidth);
  // Made here and not with the other actions, because it has to stand behind the width field.
  btnSetFrameStyle = new QAction(this);
  btnSetFrameStyle->setObjectName(QStringLiteral("btnSetFrameStyle"));
  ToolbarBorder->addAction(btnSetFrameStyle);
}

// Creates the built-in tools, then one button for each add-in object. All of them join one
// exclusive group, so pressing a tool releases the one before it, and ObjectButtons keeps them in
// the order in which PressedToolTag searches.
void TRMDesignerForm::BuildPalette() {
  PaletteGroup = new QButtonGroup(this);
  PaletteGroup->setExclusive(true);
  auto tool = [this](const char* Name, const char* Glyph, const char* Letter, int Tag, int Hint) {
    auto* b = new QToolButton(ToolbarComponent);
    b->setObjectName(QString::fromLatin1(Name));
    b->setCheckable(true);
    b->setFixedSize(26, 26);
    PaletteGroup->addButton(b);
    b->setIcon(ToolIcon(QString::fromLatin1(Glyph), QString::fromLatin1(Letter)));
    b->setProperty("Tag", Tag);
    // A hint number of 0 means that the tool has no tooltip, as with OB8.
    if (Hint) b->setToolTip(RMLocalizedString(Hint));
    ToolbarComponent->addWidget(b);
    ObjectButtons.push_back(b);
    // Reacts to the press and not to the click, so Shift is read at the moment the button goes
    // down.
    connect(b, &QToolButton::pressed, this,
            [this, b] { ToolButtonPressed(b, QApplication::keyboardModifiers() & Qt::ShiftModifier); });
    return b;
  };
  // OB1 and OB2 both carry Tag 0, so the Tag alone does not tell them apart; PressedToolTag
  // compares the button itself for OB1 and OB6.
  OB1 = tool("OB1", "RM_SELECT", ">", 0, 45132);
  OB2 = tool("OB2", "RM_MEMOOBJECT", "A", 0, 45133);
  OB3 = tool("OB3", "RM_BANDOBJECT", "B", 2, 45134);
  OB7 = tool("OB7", "RM_CALCMEMOOBJECT", "C", 5, 45197);
  OB4 = tool("OB4", "RM_PICTUREOBJECT", "P", 1, 45135);
  OB5 = tool("OB5", "RM_SUBREPORTOBJECT", "S", 3, 45136);
  OB6 = tool("OB6", "RM_LINEOBJECT", "/", 4, 45137);
  OB9 = tool("OB9", "RM_MONEYOBJECT", "$", 7, 45194);
  OB8 = tool("OB8", "RM_REGIONOBJECT", "R", 8, 0);
  OB1->setChecked(true);
  for (int n = 0; n < RMAddInObjectCount(); ++n) {
    const TRMAddInObjectInfo* info = RMGetAddInObject(n);
    // Add-ins are tagged from 10 up, clear of the built-in Tags 0 to 8. The first one, n = 0, gets
    // Tag 10 and, without a glyph of its own, the figure "1". Controls start hidden because they
    // belong on dialog pages.
    RegisterObjectButton(ToolGlyph(info->ButtonBmpRes, QString::number(n + 1)), info->ButtonHint, info->IsControl,
                         n + 10);
  }
  // Inserting database fields is offered only in full mode; otherwise the tools menu stays
  // disabled until something else registers a tool.
  if (FullMode) RegisterTool(RMLocalizedString(47305), [this] { InsertDBFields(); });
}

// Gives the finished controls their texts. It runs once, after the toolbars and the palette are
// built; a control made later has to fetch its own text.
void TRMDesignerForm::Localize() {
  setFont(RMDialogFont());
  const std::pair<QToolBar*, int> toolbars[] = {
      {ToolBarStandard, 45081}, {ToolbarEdit, 45082}, {ToolbarBorder, 45083}, {ToolbarComponent, 45086}};
  for (const auto& [bar, id] : toolbars) bar->setWindowTitle(RMLocalizedString(id));
  const std::pair<QAction*, int> hints[] = {{BtnFileNew, 45087},
                                            {btnFileOpen, 45088},
                                            {btnFileSave, 45089},
                                            {btnPreview, 45090},
                                            {btnPrint, 45159},
                                            {btnCut, 45091},
                                            {btnCopy, 45092},
                                            {btnPaste, 45093},
                                            {btnUndo, 45094},
                                            {btnRedo, 45095},
                                            {btnBringtoFront, 45096},
                                            {btnSendtoBack, 45097},
                                            {btnSelectAll, 45098},
                                            {btnAddPage, 45099},
                                            {btnDeletePage, 45100},
                                            {btnPageSetup, 45101},
                                            {btnAddForm, 45193},
                                            {GB1, 45102},
                                            {GB2, 45103},
                                            {GB3, 45104},
                                            {btnExit, 45106},
                                            {btnTextAlignLeft, 45107},
                                            {btnTextAlignRight, 45108},
                                            {btnTextAlignCenter, 45109},
                                            {btnFont90, 45110},
                                            {btnTextAlignVCenter, 45111},
                                            {btnTextAlignTop, 45112},
                                            {btnTextAlignBottom, 45113},
                                            {btnTextAlignH, 45114},
                                            {HlB1, 45119},
                                            {btnSetFrameStyle, 45191}};
  // The hint serves as both tooltip and text, so an action without an icon is still readable on
  // its toolbar.
  for (const auto& [a, id] : hints) {
    a->setToolTip(RMLocalizedString(id));
    a->setText(RMLocalizedString(id));
  }
  edtFrameWidth->setToolTip(RMLocalizedString(45198));
  const std::pair<QAction*, int> captions[] = {{padpopCut, 45148},
                                               {padpopCopy, 45149},
                                               {padpopPaste, 45150},
                                               {padpopDelete, 45151},
                                               {padpopSelectAll, 45152},
                                               {padpopEdit, 45153},
                                               {padpopFrame, 45214},
                                               {padFileNew, 45155},
                                               {padFileOpen, 45156},
                                               {padFileSave, 45157},
                                               {padVarList, 45158},
                                               {padPrint, 45159},
                                               {padPageSetup, 45160},
                                               {padPreview, 45161},
                                               {padExit, 45162},
                                               {padUndo, 45164},
                                               {padRedo, 45165},
                                               {padCut, 45166},
                                               {padCopy, 45167},
                                               {padPaste, 45168},
                                               {padDelete, 45169},
                                               {padSelectAll, 45170},
                                               {padEdit, 45171},
                                               {padNewPage, 45172},
                                               {padDeletePage, 45173},
                                               {padBringtoFront, 45174},
                                               {padSendtoBack, 45175},
                                               {padEditReplace, 45217},
                                               {padSetToolbar, 45177},
                                               {padAddTools, 45178},
                                               {padOptions, 45179},
                                               {Pan1, 45180},
                                               {Pan2, 45181},
                                               {Pan3, 45182},
                                               {Pan4, 45183},
                                               {Pan5, 45184},
                                               {padFileSaveAs, 45188},
                                               {padNewForm, 45192},
                                               {padFileProperty, 45216}};
  for (const auto& [a, id] : captions) a->setText(RMLocalizedString(id));
  barFile->setTitle(RMLocalizedString(45154));
  barEdit->setTitle(RMLocalizedString(45163));
  barTools->setTitle(RMLocalizedString(45176));
  Pan9->setText(RMLocalizedString(47305));
  // The page menu takes its texts from the main menu's actions, which is right only after the loop
  // above has filled those.
  padpopAddPage->setText(padNewPage->text());
  padpopAddForm->setText(padNewForm->text());
  padpopDeletePage->setText(padDeletePage->text());
  padpopPageSetup->setText(padPageSetup->text());
}

// --- the designer interface -------------------------------------------------------------------

QWidget* TRMDesignerForm::GetDesignSurface() { return Surface; }

bool TRMDesignerForm::GetModified() {
  TRMReport* report = Report();
  return report && report->Modified;
}

// Marks the report and keeps the save commands in step. In full mode true also sets
// ChangedInDesigner, and false never clears it: after a save the report is unmodified but still
// known to have been changed here.
void TRMDesignerForm::SetModified(bool Value) {
  if (TRMReport* report = Report()) {
    report->Modified = Value;
    if (Value && FullMode) report->ChangedInDesigner = true;
  }
  btnFileSave->setEnabled(Value);
  padFileSave->setEnabled(btnFileSave->isEnabled());
}

// Adds one more tool to the palette after the built-in ones. Hidden is its state on report pages;
// TogglePaletteForDialog turns it round for dialog pages.
void TRMDesignerForm::RegisterObjectButton(const QImage& Bitmap, const QString& Hint, bool Hidden, int Tag) {
  auto* b = new QToolButton(ToolbarComponent);
  b->setCheckable(true);
  b->setFixedSize(26, 26);
  PaletteGroup->addButton(b);
  // An add-in without a bitmap resource gets a drawn glyph.
  b->setIcon(Bitmap.isNull() ? ToolIcon(QStringLiteral("RM_ADDINOBJECT"), QStringLiteral("+")) : PaletteIcon(Bitmap));
  b->setToolTip(Hint);
  b->setProperty("Tag", Tag);
  // A widget on a toolbar is shown and hidden through the action that holds it. Hiding the button
  // itself would not last when the bar is laid out again.
  QAction* a = ToolbarComponent->addWidget(b);
  a->setVisible(!Hidden);
  b->setProperty("PaletteHidden", Hidden);
  ObjectButtons.push_back(b);
  connect(b, &QToolButton::pressed, this,
          [this, b] { ToolButtonPressed(b, QApplication::keyboardModifiers() & Qt::ShiftModifier); });
}

// Adds an entry to the tools menu and enables that menu. The function is copied into the
// connection, so the caller need not keep it; an empty one makes an entry that does nothing.
void TRMDesignerForm::RegisterTool(const QString& Caption, std::function<void()> OnClick) {
  QAction* a = padAddToolsMenu->addAction(Caption);
  connect(a, &QAction::triggered, this, [OnClick] {
    if (OnClick) OnClick();
  });
  padAddTools->setEnabled(true);
}

// Belongs before a change, and AfterChange behind it: the undo step has to record the objects
// while they still hold their old values.
void TRMDesignerForm::BeforeChange() { RecordUndo(rmukModify); }

// Redraws first and then works out the selection rectangle, since drawing lets the objects settle
// their size; the inspector and the status bar follow with the final values.
void TRMDesignerForm::AfterChange() {
  Surface->RedrawAll();
  Surface->ComputeSelectionRect();
  RefreshInspectorAndStatus();
}

void TRMDesignerForm::RedrawPage() { Surface->RedrawAll(); }

// Selects the named object of the current page, or changes to page N for "PageN". These are the
// names the inspector's object list offers. An object's name is tried first, so an object called
// "Page2" wins over the second page. An unknown name changes nothing.
void TRMDesignerForm::SelectObject(const QString& Name) {
  TRMPage* page = CurrentPage();
  if (!page) return;
  if (TRMView* v = page->FindObject(Name)) {
    // The handles are taken away while the old selection still tells where they are.
    Surface->HideHandles();
    Surface->UnselectAll();
    v->Selected = true;
    SelectionCount = 1;
    LoadToolbarsFromSelection();
    Surface->RedrawAll();
    Surface->ComputeSelectionRect();
    RefreshInspectorAndStatus();
    return;
  }
  if (!Name.startsWith(QLatin1String("Page"))) return;
  // "Page" followed by no number, or by a page the report lacks: nothing.
  bool ok = false;
  // Names count pages from 1 and the report from 0: "Page3" leads to index 2, and "Page0" is
  // turned away by the range check.
  const int number = Name.mid(4).toInt(&ok);
  TRMReport* report = Report();
  if (!ok || !report || number < 1 || number > report->Pages()->GetCount()) return;
  SetCurrentPage(number - 1);
}

// InsertDBField and InsertExpression: rm_designer_pickers.cpp.

// --- showing and resizing ---------------------------------------------------------------------

void TRMDesignerForm::showEvent(QShowEvent* Event) {
  TRMReportDesigner::showEvent(Event);
  // Hiding and showing the window again must not run the setup a second time, as that would empty
  // the undo lists and mark the report unmodified.
  if (!shown_) {
    shown_ = true;
    FormShow();
  }
}

// Prepares the window at its first show. It creates the inspector, clears the undo lists and the
// change marks, loads a last file if wanted, makes sure there is a page, and then places the tool
// windows and loads the settings. The steps depend on each other; most of all the page must exist
// before SetCurrentPage, and the inspector before LoadSettings.
void TRMDesignerForm::FormShow() {
  // Holds the inspector back while pages and tools are being set, so it is not filled from a
  // half-prepared window.
  InspectorRefreshSuppressed = true;
  if (TRMDesigner* component = RMCurrentDesignerComponent()) Q_UNUSED(component);
  InstallEditorHooks();
  CreateInspector();
  ClearUndoList();
  ClearRedoList();
  SetModified(false);
  TRMReport* report = Report();
  // Together with SetModified(false) this sets the starting point, so both marks later speak only
  // of this session.
  if (report) report->ChangedInDesigner = false;
  UpdatingToolbars = true;
  RMDocumentMode = 0;
  NewMemoFontName = RMChineseFontSizes() ? QStringLiteral("宋体") : QStringLiteral("Arial");
  NewMemoFontSize = 10;
  LoadRecentFiles();
  // Tested after LoadRecentFiles, which may have filled the report. A report still empty gets one
  // page, because the surface and the commands work on a current page.
  if (report && report->Pages()->GetCount() == 0) {
    TRMPage* page = report->Pages()->Add();
    page->CreateUniqueName();
  }
  SetCurrentPage(0);
  if (DialogForm) DialogForm->show();
  // Outside full mode, or when the report has no file name, the untitled text is shown, and Save
  // then treats the report as one without a file.
  SetCaptionFileName(FullMode && report && !report->FileName.isEmpty() ? report->FileName : RMLocalizedString(47209));
  InspectorRefreshSuppressed = false;
  Surface->UnselectAll();
  Surface->Reset();
  RefreshCommands();
  PressSelectTool();
  LinePanel->hide();
  RefreshInspectorAndStatus();
  FormResize();
  if (TRMDesigner* component = RMCurrentDesignerComponent(); component && component->OnShow) component->OnShow(this);
  // The print commands copy the state of btnPreview after OnShow, so a handler that disabled the
  // preview button disables these as well.
  padPreview->setEnabled(btnPreview->isEnabled());
  padPrint->setEnabled(btnPreview->isEnabled());
  btnPrint->setEnabled(btnPreview->isEnabled());
  UpdatingToolbars = false;
  // Beside the window's right edge, in front of it.
  const QRect area = geometry();
  // With the window's right edge at 1023 and an inspector 200 wide, x is 1023 - 200 - 24 = 799. It
  // does not go left of the window's own edge. LoadSettings may move it again to a stored place.
  Inspector->move(std::max(area.left(), area.right() - Inspector->width() - 24), area.top() + 120);
  // A tool window shown now is judged against the modal window below this one (the workstation's
  // main window) and stays blocked for input once this window becomes modal after its show event
  // (exec() has made it modal before): the property list of a modal designer is shown once that is
  // done, so that it is laid out and painted once.
  const bool modal = isModal();
  // Set before LoadSettings, which looks at it to choose between showing the tool windows and only
  // noting that they are to be shown.
  inspectorShowPending_ = modal;
  if (!modal) Inspector->show();
  LoadSettings();
  // A waiting inspector is ticked as shown, although it is not visible yet.
  Pan5->setChecked(Inspector->isVisible() || inspectorShowPending_);
  if (!modal) return;
  // The queued call runs once control is back in the event loop. With this form as its context, Qt
  // drops the call if the form is destroyed first.
  QMetaObject::invokeMethod(
      this,
      [this] {
        // The other tool windows shown above (a dialog page's window) are shown again to take the
        // mouse and the keys.
        for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
          if (w->isWindow() && w->isVisible()) {
            w->hide();
            w->show();
          }
        // LoadSettings may have cleared the mark because the inspector was closed last time; then
        // it stays hidden.
        if (inspectorShowPending_) {
          inspectorShowPending_ = false;
          Inspector->show();
        }
        // A designer closed before this ran keeps the window for its next opening.
        if (fieldsShowPending_ && isVisible()) {
          fieldsShowPending_ = false;
          ShowInsFieldsWindow(false);
        }
      },
      Qt::QueuedConnection);
}

// Creates the inspector once; a second call returns at once. The functions set here are its only
// links to the designer: refilling its rows, applying an edit, arranging it and picking an object
// from its list.
void TRMDesignerForm::CreateInspector() {
  if (Inspector) return;
  Inspector = new TRMInspForm(this);
  Inspector->ClearProperties();
  Inspector->OnRefill = [this] {
    // Returning false tells the inspector that nothing was filled.
    if (InspectorRefreshSuppressed) return false;
    RefillInspector();
    Inspector->Refresh();
    return true;
  };
  Inspector->OnPropertyChanged = [this](int Row) { ApplyPropertyChange(Row); };
  Inspector->OnHeightChanged = [this](TRMInspForm*) { ArrangeInspector(); };
  Inspector->OnObjectPicked = [this](const QString& Name) { SelectObject(Name); };
  // Lists the objects of the current page and then all pages as "Page1", "Page2" and so on.
  // OnObjectPicked hands a chosen name to SelectObject, which must understand the same form.
  Inspector->OnListObjects = [this](QStringList& Items) {
    Items.clear();
    if (TRMPage* page = CurrentPage())
      for (int i = 0; i < page->ObjectCount(); ++i) Items.append(page->Object(i)->Name);
    if (TRMReport* report = Report())
      for (int i = 0; i < report->Pages()->GetCount(); ++i)
        Items.append(QStringLiteral("Page") + QString::number(i + 1));
  };
  Inspector->SplitPos = 75;
  Pan5->setCheckable(true);
  connect(Pan5, &QAction::triggered, this, [this](bool Checked) {
    if (Checked)
      Inspector->ShowInspector();
    else
      Inspector->hide();
  });
  // The inspector can also be closed by its own button, so the tick is brought up to date each
  // time the menu opens.
  connect(padSetToolbar->menu(), &QMenu::aboutToShow, this, [this] { Pan5->setChecked(Inspector->isVisible()); });
}

void TRMDesignerForm::resizeEvent(QResizeEvent* Event) {
  TRMReportDesigner::resizeEvent(Event);
  FormResize();
}

void TRMDesignerForm::FormResize() {
  // Resize events can arrive before the surface exists and while the window is being destroyed; in
  // both cases there is nothing to place.
  if (destroying_ || !Surface) return;
  // The view goes back to its start before the surface is placed, so every resize shows the page's
  // top left corner.
  ScrollBox1->horizontalScrollBar()->setValue(0);
  ScrollBox1->verticalScrollBar()->setValue(0);
  Surface->PlaceSurface();
}

// Watches four widgets for the designer: it paints the position box, places the surface when the
// viewport changes, reads clicks on the status bar and takes the keys of the scroll box. Events it
// does not consume go on to the base class.
bool TRMDesignerForm::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == PBox1 && Event->type() == QEvent::Paint) {
    QPainter p(PBox1);
    PaintPositionBox(p);
    // True ends the event here, since the box has nothing else to paint.
    return true;
  }
  if (Watched == ScrollBox1->viewport() && Event->type() == QEvent::Resize) {
    // Before the first show there is no current page yet, and FormShow places the surface itself.
    if (shown_) Surface->PlaceSurface();
  }
  if (Watched == StatusBar1 && Event->type() == QEvent::MouseButtonPress)
    StatusBarMouseDown(static_cast<QMouseEvent*>(Event)->position().toPoint().x());
  // Qt sends a press before each double click, so StatusBarMouseDown has already noted which panel
  // was hit.
  if (Watched == StatusBar1 && Event->type() == QEvent::MouseButtonDblClick) StatusBarDblClick();
  if (Watched == ScrollBox1 && Event->type() == QEvent::KeyPress) {
    auto* e = static_cast<QKeyEvent*>(Event);
    // A key the designer used is kept from the scroll box, which would otherwise scroll as well.
    if (DesignerKeyDown(e->key(), e->modifiers())) return true;
  }
  return TRMReportDesigner::eventFilter(Watched, Event);
}

void TRMDesignerForm::wheelEvent(QWheelEvent* Event) {
  WheelScroll(Event->angleDelta().y());
  Event->accept();
}

void TRMDesignerForm::WheelScroll(int AngleDeltaY) {
  QScrollBar* bar = ScrollBox1->verticalScrollBar();
  // One notch of 120 moves the view by 8 pixels, and a turn of 60 by 4. Turning up gives a
  // positive delta and so lowers the scroll value. The whole-number division loses deltas below
  // 15.
  bar->setValue(bar->value() - AngleDeltaY * kWheelStep / kWheelNotch);
}

// --- pages -----------------------------------------------------------------------------------

void TRMDesignerForm::TogglePaletteForDialog() {
  // Flips every tool but OB1, so the report tools vanish and the hidden controls appear, or the
  // other way round. It does not know which state it starts from: two calls cancel out, and
  // callers first ask whether OB2 is visible.
  for (QToolButton* b : ObjectButtons) {
    if (b == OB1) continue;
    for (QAction* a : ToolbarComponent->actions())
      if (ToolbarComponent->widgetForAction(a) == b) a->setVisible(!a->isVisible());
  }
}

// Makes page Index the current one and brings the surface, palette, tabs, commands and inspector
// in line with it. An index outside the report is ignored and the old page stays. Callers that
// have deleted or replaced pages set CurrentPageIndex to -1 first. KeepDrawnPage leaves out the
// redrawing when the surface already holds the page.
void TRMDesignerForm::SetCurrentPage(int Index, bool KeepDrawnPage) {
  TRMReport* report = Report();
  if (!report) return;
  TRMPages* pages = report->Pages();
  if (Index < 0 || Index >= pages->GetCount()) return;
  // The old index is checked against the present count, as pages may have been removed since.
  // Setting the same page again does not deactivate its objects.
  if (Index != CurrentPageIndex && CurrentPageIndex >= 0 && CurrentPageIndex < pages->GetCount()) {
    TRMPage* old = pages->GetPage(CurrentPageIndex);
    if (old->Type == ptReport)
      for (int i = 0; i < old->ObjectCount(); ++i) old->Object(i)->PageDeactivated();
  }
  Surface->HideHandles();
  CurrentPageIndex = Index;
  Page = pages->GetPage(Index);
  CurrentPageType = Page->Type;
  RMCurrentPage = Page;
  // OB2 is shown for report pages only, so its visibility tells which way the palette stands. If
  // it is not on the bar, the palette counts as set for reports.
  auto paletteShowsMemo = [this] {
    for (QAction* a : ToolbarComponent->actions())
      if (ToolbarComponent->widgetForAction(a) == OB2) return a->isVisible();
    return true;
  };
  // The first dialog page opens a window of its own and moves the surface into it. Going from one
  // dialog page to another keeps that window and only adjusts it below.
  if (Page->Type == ptDialog && !DialogForm) {
    if (paletteShowsMemo()) TogglePaletteForDialog();
    DialogForm = new TRMPageForm(this);
    DialogForm->setGeometry(Page->Left, Page->Top, Page->Width, Page->Height);
    auto* layout = new QVBoxLayout(DialogForm);
    layout->setContentsMargins(0, 0, 0, 0);
    Surface->setParent(DialogForm);
    layout->addWidget(Surface);
    DialogForm->setWindowIcon(windowIcon());
    DialogForm->show();
    Surface->show();
  } else if (Page->Type == ptReport && DialogForm) {
    // Back on a report page, the handler is dropped first so that taking the window apart does not
    // write sizes into a page.
    DialogForm->OnResize = nullptr;
    if (!paletteShowsMemo()) TogglePaletteForDialog();
    // The surface has to leave the dialog window before that is deleted, or it would be deleted as
    // its child. Changing the parent hides a widget in Qt, hence the show after it.
    Surface->setParent(ScrollContent);
    Surface->show();
    delete DialogForm;
    DialogForm = nullptr;
  }
  if (DialogForm) {
    // Without a handler during setGeometry, taking over the page's own size does not mark the
    // report as modified. The handler set afterwards answers to the user's resizing and stores the
    // window's place and size in the page.
    DialogForm->OnResize = nullptr;
    DialogForm->setGeometry(Page->Left, Page->Top, Page->Width, Page->Height);
    DialogForm->OnResize = [this] {
      if (!CurrentPage() || !DialogForm) return;
      CurrentPage()->Left = DialogForm->x();
      CurrentPage()->Top = DialogForm->y();
      CurrentPage()->Width = DialogForm->width();
      CurrentPage()->Height = DialogForm->height();
      SetModified(true);
    };
    DialogForm->setWindowTitle(Page->Caption);
    // The dialog page is a window of its own, so its keys do not pass through the scroll box and
    // are handed on here.
    DialogForm->OnKeyDown = [this](QKeyEvent* E) { DialogPageKeyDown(E->key(), E->modifiers()); };
  }
  ScrollBox1->horizontalScrollBar()->setValue(0);
  ScrollBox1->verticalScrollBar()->setValue(0);
  Surface->PlaceSurface();
  RefreshPageTabs();
  {
    // The tab bar is blocked because this method is also its answer to a tab change.
    const QSignalBlocker block(Tab1);
    Tab1->setCurrentIndex(Index);
  }
  Surface->UnselectAll();
  RefreshCommands();
  RefreshInspectorAndStatus();
  Surface->SortBands();
  RMDocumentMode = 0;
  if (KeepDrawnPage && Page->Type == ptReport) {
    // The surface already shows this page as it is, or draws it when next
    // painted.
    if (Surface->RedrawPending()) Surface->update();
    return;
  }
  {
    // Every object is drawn once so that it measures itself.
    QImage scratch = GridBrushBitmap;
    QPainter p(&scratch);
    for (int i = 0; i < Page->ObjectCount(); ++i) Page->Object(i)->Draw(&p);
  }
  Surface->RedrawAll();
  Surface->update();
}

// Names each tab after the first sub-report object, on any page, that points to it; a page without
// one gets the page text and its number from 1. Must run after sub-reports are added, renamed or
// deleted.
void TRMDesignerForm::RefreshPageTabs() {
  TRMReport* report = Report();
  if (!report) return;
  TRMPages* pages = report->Pages();
  QStringList captions;
  for (int i = 0; i < pages->GetCount(); ++i) {
    QString caption;
    for (int p = 0; p < pages->GetCount() && caption.isEmpty(); ++p) {
      TRMPage* page = pages->GetPage(p);
      for (int k = 0; k < page->ObjectCount(); ++k) {
        TRMView* v = page->Object(k);
        // The cast relies on the type code, which is therefore tested first in the same condition.
        if (v->TypeCode == kSubReportTypeCode && static_cast<TRMSubReportView*>(v)->SubPage == i) {
          caption = v->Name;
          break;
        }
      }
    }
    captions << (caption.isEmpty() ? RMLocalizedString(47004) + QString::number(i + 1) : caption);
  }
  // Removing and adding tabs changes the current tab, which would otherwise call SetCurrentPage in
  // the middle of the rebuild.
  const QSignalBlocker block(Tab1);
  // With the same number of tabs only the texts that differ are set, and the current tab stays
  // selected. After a full rebuild the caller has to select the tab, as SetCurrentPage does.
  if (Tab1->count() == captions.size()) {
    for (int i = 0; i < captions.size(); ++i)
      if (Tab1->tabText(i) != captions[i]) Tab1->setTabText(i, captions[i]);
  } else {
    while (Tab1->count() > 0) Tab1->removeTab(0);
    for (const QString& c : captions) Tab1->addTab(c);
  }
}

// Qt reports -1 when the last tab is gone; that and the page already shown are ignored.
void TRMDesignerForm::Tab1Change(int Index) {
  if (Index >= 0 && Index != CurrentPageIndex) SetCurrentPage(Index);
}

// The page is added first, so that the setup command has a real page to edit, and is taken out
// again unless the setup was accepted.
void TRMDesignerForm::AddReportPage() {
  TRMReport* report = Report();
  if (!report) return;
  const int previous = CurrentPageIndex;
  TRMPage* page = report->Pages()->Add();
  Page = page;
  page->CreateUniqueName();
  // The setup command sets this when the user accepts. It is cleared first, since an old true
  // would keep a page the user has just refused, and with no command set the page is removed as
  // well.
  PageSetupAccepted = false;
  if (PageSetupCommand) PageSetupCommand();
  if (PageSetupAccepted) {
    SetModified(true);
    SetCurrentPage(report->Pages()->GetCount() - 1);
  } else {
    report->Pages()->Delete(report->Pages()->GetCount() - 1);
    // Page pointed to the page just deleted, so it is set back before anything can use it.
    Page = report->Pages()->GetPage(previous);
    CurrentPageIndex = -1;
    SetCurrentPage(previous);
  }
}

// Removes a page and mends what pointed to it. A report keeps at least one page: the last one is
// only emptied. Later pages move down by one, so the sub-reports are renumbered to match.
void TRMDesignerForm::DeletePage(int Index) {
  TRMReport* report = Report();
  if (!report) return;
  TRMPages* pages = report->Pages();
  SetModified(true);
  if (Index >= 0 && Index < pages->GetCount()) {
    if (pages->GetCount() == 1) {
      // The handles and the selection belong to objects about to be freed, so they are dropped
      // along with them.
      Surface->HideHandles();
      pages->GetPage(0)->Clear();
      SelectionCount = 0;
      SelectionAnchor = nullptr;
      Surface->RedrawAll();
    } else {
      Surface->HideHandles();
      pages->Delete(Index);
      {
        // The tab goes quietly; SetCurrentPage(0) below does the page change once the sub-reports
        // are in order.
        const QSignalBlocker block(Tab1);
        Tab1->removeTab(Index);
        Tab1->setCurrentIndex(0);
      }
      for (int p = 0; p < pages->GetCount(); ++p) {
        TRMPage* page = pages->GetPage(p);
        // Runs from the end because deleting object k moves the later ones down.
        for (int k = page->ObjectCount() - 1; k >= 0; --k) {
          TRMView* v = page->Object(k);
          if (v->TypeCode != kSubReportTypeCode) continue;
          auto* sub = static_cast<TRMSubReportView*>(v);
          // With page 2 deleted, a sub-report showing page 2 is removed and one showing page 4 now
          // shows page 3. Those showing pages 0 and 1 stay as they are.
          if (sub->SubPage == Index) {
            if (SelectionAnchor == v) SelectionAnchor = nullptr;
            page->Delete(k);
          } else if (sub->SubPage > Index) {
            --sub->SubPage;
          }
        }
      }
      // The old index may now name another page or none, so SetCurrentPage must not treat it as
      // the page being left.
      CurrentPageIndex = -1;
      SetCurrentPage(0);
    }
  }
  // Both lists are emptied whatever happened above, so deleting a page cannot be undone.
  ClearUndoList();
  ClearRedoList();
}

void TRMDesignerForm::RenumberSubReports(int OldIndex, int NewIndex) {
  TRMReport* report = Report();
  if (!report) return;
  // Changes one index everywhere and leaves the others alone; it does not swap. Calling it for 1
  // to 2 and then for 2 to 1 would leave both groups on 1, so an exchange needs a spare index in
  // between.
  for (int p = 0; p < report->Pages()->GetCount(); ++p) {
    TRMPage* page = report->Pages()->GetPage(p);
    for (int k = 0; k < page->ObjectCount(); ++k)
      if (page->Object(k)->TypeCode == kSubReportTypeCode) {
        auto* sub = static_cast<TRMSubReportView*>(page->Object(k));
        if (sub->SubPage == OldIndex) sub->SubPage = NewIndex;
      }
  }
}

// --- commands and toolbars ---------------------------------------------------------------------

int TRMDesignerForm::SelectionKind() const {
  // Bits for RefreshCommands: 1 a band, 2 a text object, 4 another single object, 8 several
  // objects, and 16 added when the clipboard holds something. Only one of the first four is set at
  // a time.
  int kind = 0;
  TRMPage* page = CurrentPage();
  if (page && SelectionCount == 1) {
    // SelectionCount has to agree with the objects' Selected flags; with a count of 1 and nothing
    // selected there would be no valid index here.
    TRMView* v = page->Object(Surface->IndexOfLastSelected());
    if (IsBand(v))
      kind = 1;
    else if (dynamic_cast<TRMMemoView*>(v))
      kind = 2;
    else
      kind = 4;
  } else if (SelectionCount > 1) {
    kind = 8;
  }
  if (!RMDesignerClipboardEmpty()) kind |= 16;
  return kind;
}

// Enables each command by the selection, the clipboard, the page type and the mode. It has to run
// after anything that changes one of these. A selected text object with a filled clipboard gives 2
// + 16 = 18, which allows text, frame, edit, delete and paste commands.
void TRMDesignerForm::RefreshCommands() {
  const int kind = SelectionKind();
  const bool something = kind & (1 | 2 | 4 | 8);
  const bool nonBand = kind & (2 | 4 | 8);
  const bool text = kind & (2 | 8);
  const bool one = kind & (1 | 2 | 4);
  const bool canPaste = kind & 16;
  TRMReport* report = Report();
  // The class name is compared and not the type, so a class derived from this one with its own
  // meta-object does not count as composite.
  const bool composite = report && report->metaObject()->className() == QByteArray("TRMCompositeReport");
  auto enable = [](std::initializer_list<QAction*> Actions, bool On) {
    for (QAction* a : Actions) a->setEnabled(On);
  };
  enable({padNewPage, btnAddPage, padpopAddPage, padNewForm, btnAddForm, padpopAddForm}, FullMode);
  enable({padDeletePage, btnDeletePage, padpopDeletePage}, FullMode);
  enable({padFileOpen, btnFileOpen, padFileNew, BtnFileNew}, FullMode);
  enable({padPrint, btnPrint, padPreview, btnPreview}, FullMode && !composite);
  OB3->setEnabled(FullMode);
  OB5->setEnabled(FullMode);
  enable({padFileSave, btnFileSave, padFileSaveAs}, true);
  enable({padVarList}, FullMode);
  enable({padPageSetup, btnPageSetup, padpopPageSetup}, FullMode);
  // Frames and fills need a report page and something other than a single band; with several
  // objects selected they stay available, even if bands are among them.
  const bool frame = nonBand && CurrentPage() && CurrentPage()->Type == ptReport;
  for (QToolButton* b : FrameLineButtons) b->setEnabled(frame);
  btnAllFrame->setEnabled(frame);
  btnNoFrame->setEnabled(frame);
  FillColorPicker->setEnabled(frame);
  FrameColorPicker->setEnabled(frame);
  edtFrameWidth->setEnabled(frame);
  btnSetFrameStyle->setEnabled(frame);
  FontColorPicker->setEnabled(text);
  FontNameCombo->setEnabled(text);
  FontSizeCombo->setEnabled(text);
  btnBold->setEnabled(text);
  btnItalic->setEnabled(text);
  btnUnderline->setEnabled(text);
  enable({btnTextAlignLeft, btnTextAlignRight, btnTextAlignCenter, btnFont90, btnTextAlignVCenter, btnTextAlignTop,
          btnTextAlignBottom, btnTextAlignH, HlB1},
         text);
  enable({btnBringtoFront, btnSendtoBack, padBringtoFront, padSendtoBack, GB3}, something);
  enable({padCut, btnCut, padpopCut}, something);
  enable({padCopy, btnCopy, padpopCopy}, something);
  enable({padPaste, btnPaste, padpopPaste}, canPaste);
  enable({padDelete, padpopDelete}, something);
  enable({padEdit, padpopEdit, padpopFrame}, one);
  // The pickers have parts of their own, which follow only when asked.
  for (TRMColorPickerButton* picker : {FontColorPicker, FillColorPicker, FrameColorPicker})
    picker->UpdateButtonsEnabled();
  StatusBar1->update();
  PBox1->update();
}

// The full refresh after a change of selection: commands, toolbar values, inspector and status
// text. The guard covers all of it, so that setting a control is not taken for the user's choice
// and written back to the objects.
void TRMDesignerForm::LoadToolbarsFromSelection() {
  const endo::ScopedValue updating(UpdatingToolbars, true);
  LinePanel->hide();
  RefreshCommands();
  ShowSelectionInToolbars();
  RefreshInspectorAndStatus();
  ShowSelectedName();
}

// Sets the guard itself because it can be called alone; inside LoadToolbarsFromSelection the
// nested guard only puts back the true it found.
void TRMDesignerForm::ShowSelectionInToolbars() {
  const endo::ScopedValue updating(UpdatingToolbars, true);
  TRMPage* page = CurrentPage();
  if (page && SelectionCount == 1) {
    TRMView* v = page->Object(Surface->IndexOfLastSelected());
    // A band has neither frame nor font to show, so the controls keep their last values while
    // RefreshCommands disables them.
    if (!IsBand(v)) {
      FrameLineButtons[0]->setChecked(v->TopLine.Visible);
      FrameLineButtons[1]->setChecked(v->LeftLine.Visible);
      FrameLineButtons[2]->setChecked(v->BottomLine.Visible);
      FrameLineButtons[3]->setChecked(v->RightLine.Visible);
      FillColorPicker->SetCurrentColor(v->FillColor);
      FrameColorPicker->SetCurrentColor(TColor(v->GetPropValue(QStringLiteral("FrameColor")).toLongLong()));
      // Two significant digits: a width of 1.5 reads "1.5" and 12.25 reads "12".
      edtFrameWidth->setText(QString::number(v->GetPropValue(QStringLiteral("FrameWidth")).toDouble(), 'g', 2));
      if (auto* memo = dynamic_cast<TRMMemoView*>(v)) {
        FontColorPicker->SetCurrentColor(memo->FontColor);
        // The name is set only when it differs, which spares a search through the font list at
        // each selection.
        if (FontNameCombo->currentText() != memo->Font.family()) FontNameCombo->SetFontName(memo->Font.family());
        RMSetFontSizeText(FontSizeCombo, memo->FontSize);
        btnBold->setChecked(memo->Font.bold());
        btnItalic->setChecked(memo->Font.italic());
        btnUnderline->setChecked(memo->Font.underline());
        // Bits 0 and 1 hold the horizontal alignment, bit 2 the turned text, bits 3 and 4 the
        // vertical alignment. 14 = 8 + 4 + 2 presses the vertical centre, the 90 degree and the
        // horizontal centre buttons.
        const int alignment = memo->GetAlignment();
        btnFont90->setChecked(alignment & 4);
        btnTextAlignTop->setChecked((alignment & 0x18) == 0);
        btnTextAlignVCenter->setChecked((alignment & 0x18) == 8);
        btnTextAlignBottom->setChecked((alignment & 0x18) == 16);
        const int h = alignment & 3;
        btnTextAlignLeft->setChecked(h == 0);
        btnTextAlignRight->setChecked(h == 1);
        btnTextAlignCenter->setChecked(h == 2);
        btnTextAlignH->setChecked(h == 3);
      }
    }
  } else if (SelectionCount > 1) {
    // Several objects may differ, so the controls get neutral values and not those of one object.
    for (QToolButton* b : FrameLineButtons) b->setChecked(false);
    FillColorPicker->SetCurrentColor(0);
    edtFrameWidth->setText(QStringLiteral("1"));
    FontNameCombo->setCurrentIndex(-1);
    FontSizeCombo->setEditText(QString());
    btnBold->setChecked(false);
    btnItalic->setChecked(false);
    btnUnderline->setChecked(false);
    btnTextAlignLeft->setChecked(true);
    btnFont90->setChecked(false);
    btnTextAlignVCenter->setChecked(false);
  }
}

// Brings the inspector and the status bar up to date after a change. While
// InspectorRefreshSuppressed is set only the inspector is left out; the status bar follows in any
// case.
void TRMDesignerForm::RefreshInspectorAndStatus() {
  if (!InspectorRefreshSuppressed && Inspector) {
    // Reading every property of a large selection costs more than most
    // commands that change it: the rows are filled once for a run of
    // changes.
    ShowInspectedObject();
    Inspector->RefillLater();
  }
  // The object panel names the selection as it is now: after New, a drop,
  // an edited text or a replacement it may name nothing or another text.
  ShowSelectedName();
  StatusBar1->update();
  PBox1->update();
}

// Shows the one selected object as its name with a detail behind it, the type for a band or the
// first text line for another object. With none or several selected the panel is emptied.
void TRMDesignerForm::ShowSelectedName() {
  QString text;
  TRMPage* page = CurrentPage();
  if (page && SelectionCount == 1) {
    TRMView* v = page->Object(Surface->IndexOfLastSelected());
    text = v->Name;
    if (IsBand(v)) {
      const int type = static_cast<TRMBandView*>(v)->GetBandType();
      const QStringList& names = RMGlobals().BandTypeNames;
      // A band type beyond the list of names shows the name alone and does not read past the end.
      if (type < names.size()) text += QStringLiteral(": ") + names[type];
    } else if (!v->Memo.isEmpty()) {
      text += QStringLiteral(": ") + v->Memo.first();
    }
  }
  StatusPanels[2]->setText(text);
}

// Only the lookup of the label is clamped; Units keeps Value as it was given, so callers must pass
// 0 to 2. LoadSettings, the options form and the double click do.
void TRMDesignerForm::SetUnits(int Value) {
  Units = Value;
  static const int ids[3] = {47330, 47331, 47332};
  StatusPanels[0]->setText(RMLocalizedString(ids[std::clamp(Value, 0, 2)]));
  RefreshInspectorAndStatus();
}

// The first panel is 75 pixels wide, so a press at 74 is on the units and one at 75 is not. The
// answer is kept for the double click that may follow.
void TRMDesignerForm::StatusBarMouseDown(int X) { statusPressOnUnits_ = X < kStatusPanelWidths[0]; }

void TRMDesignerForm::StatusBarDblClick() {
  // A double click on the units steps through 0, 1, 2 and back to 0.
  if (statusPressOnUnits_) SetUnits((Units + 1) % 3);
}

void TRMDesignerForm::SetGridSize(int Value) {
  // An unchanged value returns at once, which saves a full redraw when the settings or the options
  // form set the same size again.
  if (Value == GridSize) return;
  GridSize = Value;
  Surface->RedrawAll();
}

// Called by the button, the options form and the settings. It sets the button as well, so all
// three show the same state.
void TRMDesignerForm::SetGridShow(bool Value) {
  if (Value == GridShow) return;
  GridShow = Value;
  GB1->setChecked(Value);
  Surface->RedrawAll();
}

void TRMDesignerForm::SetGridAlign(bool Value) {
  if (Value == GridAlign) return;
  GridAlign = Value;
  GB2->setChecked(Value);
}

// --- the position box ----------------------------------------------------------------------------

bool TRMDesignerForm::PositionBoxShowsSecondIcon() const { return SelectionCount > 0 || PressedToolTag() >= 0; }

// Gives the texts of the position box with their x positions. One selected object shows its place
// and size, several show their origin and scaling, and the select tool without a selection shows a
// position only. StatusShowsWorkRect brings up the working rectangle unless exactly one object is
// selected.
std::vector<TRMDesignerForm::TRMBoxText> TRMDesignerForm::PositionBoxTexts() const {
  std::vector<TRMBoxText> out;
  TRMPage* page = CurrentPage();
  if (!page) return out;
  const bool pixels = Units == 0;
  const bool report = page->Type == ptReport;
  // Measures of a dialog page are not converted; in units other than pixels they only get two
  // decimals.
  auto convert = [this, report](double v) { return report ? PixelsToUnits(v) : v; };
  auto pair = [&](double a, double b) {
    // Pixels are cut to whole numbers and written as "12;30"; other units read like "1.20; 3.00".
    if (pixels) return QString::number(qint64(a)) + QLatin1Char(';') + QString::number(qint64(b));
    return FormatUnits(convert(a)) + QStringLiteral("; ") + FormatUnits(convert(b));
  };
  if (SelectionCount == 1 || StatusShowsWorkRect) {
    if (SelectionCount == 1) {
      TRMView* v = page->Object(Surface->IndexOfLastSelected());
      out.push_back({20, pair(v->Left, v->Top)});
      out.push_back({110, pair(v->Width, v->Height)});
      if (auto* picture = dynamic_cast<TRMPictureView*>(v)) {
        const QImage& img = picture->Picture.Image();
        // The scale compares the object with its picture: 50 wide with an image of 200 gives 50 *
        // 100 / 200 = 25 percent. The tests keep an empty picture from dividing by zero.
        if (!picture->Picture.Empty() && img.width() > 0 && img.height() > 0)
          out.push_back({170, QStringLiteral("% ") + QString::number(v->Width * 100 / img.width()) + QLatin1Char(',') +
                                  QString::number(v->Height * 100 / img.height())});
      }
    } else {
      out.push_back({20, pair(WorkRect.Left, WorkRect.Top)});
      out.push_back({110, pair(WorkRect.Width(), WorkRect.Height())});
    }
  } else if (SelectionCount > 1 && SelectionRectValid) {
    out.push_back({20, pair(Surface->SelectionOrigin.x(), Surface->SelectionOrigin.y())});
    const int sw = SavedWorkRect.Width(), sh = SavedWorkRect.Height();
    // While several objects are resized, the present rectangle is set against the one saved
    // before: 150 against 100 shows 150. A saved width or height of 0 shows 0, as there is nothing
    // to divide by.
    const int kx = sw == 0 ? 0 : int(std::nearbyint(100.0 * WorkRect.Width() / sw));
    const int ky = sh == 0 ? 0 : int(std::nearbyint(100.0 * WorkRect.Height() / sh));
    out.push_back({170, QStringLiteral("% ") + QString::number(kx) + QLatin1Char(',') + QString::number(ky)});
  } else if (SelectionCount == 0 && SelectToolDown()) {
    out.push_back({20, pair(WorkRect.Left, WorkRect.Top)});
  }
  return out;
}

void TRMDesignerForm::PaintPositionBox(QPainter& P) {
  // While pages are being loaded or replaced, the selection may belong to objects that are gone,
  // so nothing is read from them.
  if (Surface->PaintSuspended) return;
  P.fillRect(PBox1->rect(), PBox1->palette().window());
  P.drawImage(QPoint(2, 1), RMControlGlyph(QStringLiteral("RM_POSITION")));
  // The size icon appears only when a size can follow: with a selection, or with a tool pressed
  // whose tag is 0 or more.
  if (PositionBoxShowsSecondIcon()) P.drawImage(QPoint(92, 1), RMControlGlyph(QStringLiteral("RM_SIZE")));
  P.setPen(Qt::black);
  for (const TRMBoxText& t : PositionBoxTexts()) P.drawText(QPoint(t.X, 14), t.Text);
}

// --- clipboard and deletion -------------------------------------------------------------------------

void TRMDesignerForm::CopySelectionToClipboard() {
  // The old contents go first, even when there is no page or nothing is selected. The entries
  // follow the order of the objects on the page. Cutting deletes the objects right afterwards, so
  // an entry has to be complete without its object.
  TRMClipboardList& list = RMDesignerClipboard();
  list.clear();
  TRMPage* page = CurrentPage();
  if (!page) return;
  for (int i = 0; i < page->ObjectCount(); ++i)
    if (page->Object(i)->Selected) list.push_back(RMWriteClipboardEntry(*page->Object(i)));
}

void TRMDesignerForm::CutSelectionToClipboard() {
  CopySelectionToClipboard();
  // Passes false because CutCommand has already recorded the undo step. Another caller has to
  // record its own, or the cut cannot be undone.
  DeleteSelection(false);
}

// Deletes the selected objects of the page, except those whose restrictions forbid it. With Record
// the undo step is taken first, while the objects are still there.
void TRMDesignerForm::DeleteSelection(bool Record) {
  TRMPage* page = CurrentPage();
  if (!page) return;
  if (Record) RecordUndo(rmukDelete);
  // The area to repaint is collected before the deletion, as the objects can no longer tell where
  // they were afterwards.
  Surface->CollectSelectionRegion();
  Surface->HideHandles();
  // Counts down so that deleting object i does not shift the ones still to be visited.
  for (int i = page->ObjectCount() - 1; i >= 0; --i) {
    TRMView* v = page->Object(i);
    if (!v->Selected || (v->Restrictions & kDontDelete)) continue;
    // Other bands name their child band by its text. Those names are cleared before the band goes,
    // or they would point to a band that does not exist.
    if (IsBand(v) && static_cast<TRMBandView*>(v)->GetBandType() == kChildBandType)
      for (int k = 0; k < page->ObjectCount(); ++k)
        if (auto* band = dynamic_cast<TRMBandView*>(page->Object(k)); band && band->ChildBand == v->Name)
          band->ChildBand.clear();
    if (SelectionAnchor == v) SelectionAnchor = nullptr;
    page->Delete(i);
  }
  SelectionAnchor = nullptr;
  // A deleted sub-report may have given a tab its name; that tab now falls back to its page
  // number.
  RefreshPageTabs();
  Surface->UnselectAll();
  // Objects that may not be deleted stay, unselected.
  RefreshCommands();
  const QRegion region = SelectionRegion;
  Surface->RepaintObjects(10000, &region);
}

// What "all" means depends on the selection. With a band selected it is the objects inside that
// band, otherwise with a region selected the objects the region holds, and with neither the whole
// page. The first band and the first region in page order count, and a band goes before a region.
void TRMDesignerForm::SelectAllInScope() {
  TRMPage* page = CurrentPage();
  if (!page) return;
  TRMView* band = nullptr;
  TRMView* region = nullptr;
  for (int i = 0; i < page->ObjectCount(); ++i) {
    TRMView* v = page->Object(i);
    if (!v->Selected) continue;
    if (IsBand(v) && !band) band = v;
    if (v->TypeCode == kRegionTypeCode && !region) region = v;
  }
  if (band) {
    for (int i = 0; i < page->ObjectCount(); ++i) {
      TRMView* v = page->Object(i);
      // The object must lie wholly within the band's height. In a band from 100 with height 50, an
      // object at 110 with height 40 ends at 150 and is taken; with height 41 it is not. The sums
      // are made in 64 bits so that large values cannot overflow.
      if (!IsBand(v) && v->Top >= band->Top && qint64(v->Top) + v->Height <= qint64(band->Top) + band->Height)
        v->Selected = true;
    }
  } else if (region) {
    // The region gives way to its contents, whereas a band stays selected together with its
    // objects.
    region->Selected = false;
    for (int i = 0; i < page->ObjectCount(); ++i) {
      TRMView* v = page->Object(i);
      if (!IsBand(v) && v->TypeCode != kRegionTypeCode && static_cast<TRMRegionView*>(region)->Holds(*v))
        v->Selected = true;
    }
  } else {
    for (int i = 0; i < page->ObjectCount(); ++i) page->Object(i)->Selected = true;
  }
  // The flags were set directly, so the count is made anew. It includes objects that were selected
  // before and lie outside the band or region.
  SelectionCount = 0;
  for (int i = 0; i < page->ObjectCount(); ++i)
    if (page->Object(i)->Selected) ++SelectionCount;
}

void TRMDesignerForm::CutCommand() {
  // The undo step comes first, since the cut both copies and deletes in one go.
  RecordUndo(rmukDelete);
  CutSelectionToClipboard();
  SelectionAnchor = nullptr;
  // The inspector and the status bar still name the objects just freed.
  LoadToolbarsFromSelection();
}

void TRMDesignerForm::CopyCommand() {
  CopySelectionToClipboard();
  // The clipboard has just been filled, so Paste may have to be enabled.
  RefreshCommands();
}

void TRMDesignerForm::DeleteCommand() {
  DeleteSelection(true);
  // The toolbars and the inspector still show the deleted objects until this runs.
  LoadToolbarsFromSelection();
}

void TRMDesignerForm::SelectAllCommand() {
  // The old handles are removed before the flags change and the new ones drawn after the rectangle
  // is worked out, so no stray handles stay on the page.
  Surface->HideHandles();
  SelectAllInScope();
  Surface->ComputeSelectionRect();
  Surface->ShowHandles();
  LoadToolbarsFromSelection();
}

// Keeps the full path, which Save later writes to, while the title bar shows only the file name.
void TRMDesignerForm::SetCaptionFileName(const QString& Name) {
  FileNameShown = Name;
  setWindowTitle(CaptionPrefix + QStringLiteral(" - ") + QFileInfo(Name).fileName());
}

// --- the palette ---------------------------------------------------------------------------------

int TRMDesignerForm::PressedToolTag() const {
  // Returns the Tag of the pressed tool, with -1 for the select tool or no pressed button and -2
  // for the line tool. So 0 here means OB2, although OB1 carries the same Tag, and the line tool's
  // own Tag 4 is not returned.
  for (QToolButton* b : ObjectButtons)
    if (b->isChecked()) {
      if (b == OB1) return -1;
      if (b == OB6) return -2;
      return b->property("Tag").toInt();
    }
  return -1;
}

bool TRMDesignerForm::SelectToolDown() const { return OB1->isChecked(); }

bool TRMDesignerForm::LineToolDown() const { return OB6->isChecked(); }

void TRMDesignerForm::PressSelectTool() {
  // Checking a button in code does not send its pressed signal, so KeepTool is cleared here as
  // well. The exclusive group releases the tool that was pressed before.
  OB1->setChecked(true);
  KeepTool = false;
}

void TRMDesignerForm::ToolButtonPressed(QToolButton* Button, bool Shift) {
  // The select tool has nothing to keep, so Shift has no meaning for it and the cursor is left
  // alone.
  if (Button == OB1) {
    KeepTool = false;
    return;
  }
  // Set anew at every press: a tool pressed without Shift ends the keeping that an earlier Shift
  // press began.
  KeepTool = Shift;
  Surface->SetCursorKind(TRMDesignerPage::crDefault);
}
