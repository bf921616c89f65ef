#pragma once
// TRMInspForm, the designer's object inspector: a tool window beside the
// designer window that lists the properties of the selected objects (or of
// the current page) as rows of names and values. A value is edited in
// place, picked from a drop-down list, toggled by a double click or handed
// to the property's editor; every change goes back to the designer through
// OnPropertyChanged. The rows are painted into GridBitmap by the grid
// widget PaintBox1; the edit, the two small buttons and the drop-down list
// sit over the current row.
#include <QComboBox>
#include <QHash>
#include <QImage>
#include <QListWidget>
#include <QStaticText>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "report/expr/rm_variables.h"
#include "report/model/rm_view.h"

class QLineEdit;
class QScrollArea;
class QToolButton;
class QWindow;

// Kind bit of a date property (beside the TRMPropKind bits).
inline constexpr quint16 rmpkDate = 0x200;

// One row of the inspector.
struct TProp {
  QString ValueText;  // the value as displayed
  quint16 Kind = 0;   // TRMPropKind bits (and rmpkDate)
  TRMPropEditor EditorProc;
  // The enumeration's names (shared with the rows of the same refill), or
  // nil.
  std::shared_ptr<QStringList> ItemNames;
  QVariant ItemValues;  // a list of the enumeration's values, or not a list
};

// The drop-down list of the inspector: a frameless top-level list that
// shows without taking the focus. With ColorRows each row is a colour
// swatch beside the colour's name.
class TRMPopupListbox : public QListWidget {
  Q_OBJECT
 public:
  explicit TRMPopupListbox(QWidget* Owner);
  bool ColorRows = false;
  static constexpr int kColorRowHeight = 16;
};

class TRMInspForm : public QWidget {
  Q_OBJECT
 public:
  // Parent: the designer window, which owns the inspector and above which
  // it stays.
  explicit TRMInspForm(QWidget* Parent);
  ~TRMInspForm() override;

  // --- components ---
  QWidget* CaptionStrip = nullptr;  // moves the window, collapses it on a double click
  QComboBox* CB1 = nullptr;
  QScrollArea* Box = nullptr;
  QWidget* InspPanel = nullptr;
  QWidget* PaintBox1 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QWidget* EditPanel = nullptr;
  QToolButton* EditBtn = nullptr;
  QWidget* ComboPanel = nullptr;
  QToolButton* ComboBtn = nullptr;
  TRMPopupListbox* PopupList = nullptr;

  // --- fields ---
  std::vector<std::pair<QString, std::unique_ptr<TProp>>> Properties;
  int CurrentRow = -1;
  QString LastPropertyName;
  int RowHeight = 17;
  int SplitPos = 75;
  int PaintWidth = 0;
  QImage GridBitmap;
  bool Busy = false;
  bool InChange = false;
  bool Splitting = false;
  bool PopupShown = false;
  qint64 LastRowClickTick = -1;  // milliseconds of a monotonic clock; -1 none
  int SavedHeight = 0;
  bool Locked = false;
  TRMVariables LocalNames;
  TRMObject* CurrentObject = nullptr;
  QString ObjectName;

  // --- callbacks of the designer ---
  // Fills the rows again (the designer's refill and Refresh); false when
  // the designer holds refills back for now.
  std::function<bool()> OnRefill;
  std::function<void(int Row)> OnPropertyChanged;
  std::function<void(TRMInspForm* Sender)> OnHeightChanged;
  std::function<void(QStringList& Items)> OnListObjects;
  std::function<void(const QString& Name)> OnObjectPicked;

  // The colour dialog of a double click (replaceable in tests); true when
  // confirmed.
  static std::function<bool(QWidget* Parent, QColor& Color)> ColorDialog;
  // Hands a move of the window to the window manager; replaceable for tests.
  static std::function<void(QWindow* Window)> SystemMove;

  // --- operations ---
  // The rows are stale: OnRefill runs once when the event loop is next
  // idle, however many changes ask for it before. Every reader of the rows
  // (the row functions below, painting, the mouse and the keys) fills them
  // first, so stale rows are never shown or read.
  void RefillLater();
  // Runs a refill that RefillLater asked for and that has not run yet.
  void EnsureRows() const;
  bool RowsStale() const { return rowsStale_; }
  // The rows were filled directly: a pending refill is not needed.
  void RowsFilled() { rowsStale_ = false; }
  void ClearProperties();
  void AddProperty(const QString& Name, const QVariant& Value, TRMPropEditor Editor, const QVariant& ItemValues,
                   std::shared_ptr<QStringList> ItemNames, quint16 Kind);
  int RowCount() const {
    EnsureRows();
    return int(Properties.size());
  }
  QString RowName(int Row) const;
  quint16 RowKind(int Row) const;
  // The row's value back from its text (EConvertError for text that is no
  // number, date or colour of the row's kind).
  QVariant RowValue(int Row) const;
  TProp* CurrentProperty() const;
  void ApplyText(const QString& Text);
  void SelectRow(int Index);
  void Refresh();
  void ShowInspector();
  void ClosePopup();
  // The caption of a row: its localised name when LocalPropNames is on.
  QString RowCaption(int Row) const;
  // Collapses the window to its caption strip, or restores it.
  void ToggleCollapsed();
  bool Collapsed() const;

  // --- handlers (public so that tests reach them without a display) ---
  void GridMouseDown(QPoint At);
  void GridMouseMove(QPoint At, bool ButtonDown);
  void GridMouseUp();
  // A key in the edit; true when consumed.
  bool EditKeyDown(int Key);
  void EditDblClick();
  void ComboBtnClick();
  void EditBtnClick();
  void PopupPicked(const QString& Text);
  // The designer window's deactivation of the inspector.
  void Deactivated();
  void PaintGrid();

 protected:
  bool event(QEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void showEvent(QShowEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void changeEvent(QEvent* Event) override;

 private:
  void SetPropValueText(TProp& Prop, const QVariant& Value);
  // The text the edit shows for a row.
  QString EditText(int Row) const;
  void FormResize();
  void FillLocalNames();
  int ClientHeight() const;
  void SetClientHeight(int Height);
  void ApplyAndReselect(const QString& Text);
  // On top of the designer while nothing blocks it; a modal dialog (which
  // blocks it) is shown in front of it.

  // Draws Text left-aligned and centred in Cell, clipped to it, as the
  // painter's drawText of a rectangle with those flags draws it; the laid
  // out texts are kept for the next paint.
  void DrawCellText(QPainter& P, const QRect& Cell, const QString& Text);

  mutable bool rowsStale_ = false;
  bool refillPosted_ = false;
  QHash<QString, QStaticText> cellTexts_;
  QStringList paintedLook_;  // what GridBitmap shows
  QFont cellTextFont_;
};

// The 42 colour names of the $10 kind with their values, in the order the
// drop-down lists them.
const std::vector<std::pair<QString, TColor>>& RMInspectorColors();
