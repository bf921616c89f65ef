#pragma once
// The preview control: shows the prepared pages of a report one below the
// other or several in a row, zoomed, scrolled with its own scroll bars, with
// the page number in a status strip; pages, zooms, pans, finds text, prints,
// sets up the page, loads and saves prepared reports and edits pages.
//
// While a report is connected the control holds the report's prepared pages
// and the report an empty list; every operation that needs the report to own
// its pages again hands them back first and takes them again afterwards,
// also when the operation fails.
#include <QFrame>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "report/model/rm_prepared_pages.h"

class QLabel;
class QMenu;
class QScrollBar;
class QToolButton;
class TRMPreview;
class TRMReport;
class TRMPageSetting;

enum TScrollStyle : quint8 { ssNone = 0, ssHorizontal = 1, ssVertical = 2, ssBoth = 3 };

// A text drawn on a page, as the search sees it: the text and its bounds in
// page pixels, in drawing order.
struct TRMTextRecord {
  QString Text;
  QRect Bounds;
};
// The texts a page draws at 100 %.
std::vector<TRMTextRecord> RMPageTextRecords(TRMEMFPages& Pages, int Index);
// Whether a record's text is a hit for Search (already upper-cased unless
// CaseSensitive). With WholeWords an occurrence must be followed by a
// carriage return, a blank, "-", a double-byte character or the end.
bool RMTextMatches(const QString& Text, const QString& Search, bool CaseSensitive, bool WholeWords);

// Zoom limits: 1 % to 1,000 %.
constexpr double kMinZoom = 0.01;
constexpr double kMaxZoom = 10.0;

class TRMDrawPanel : public QWidget {
  Q_OBJECT
 public:
  explicit TRMDrawPanel(TRMPreview* Preview);
  bool Dragging = false;
  bool IgnoreMouseDown = false;
  int HitPage = 0;
  int DragX = 0, DragY = 0;
  int ClickX = 0, ClickY = 0;
  int PageLeft = 0, PageRight = 0;
  // The magnifier cursor is shown (click-to-zoom over a page).
  bool Magnifier = false;
  TRMPreview* Preview() const { return preview_; }
  // Paints the panel onto Painter (what painting the widget does).
  void PaintPages(QPainter& Painter, const QRegion& Region);

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;

 private:
  // The 0-based page under a panel point and the point in page pixels.
  int PageAt(const QPoint& Point, QPoint& PagePoint) const;
  TRMPreview* preview_;
};

class TRMPreview : public QFrame {
  Q_OBJECT
 public:
  explicit TRMPreview(QWidget* Parent = nullptr);
  ~TRMPreview() override;

  // --- published properties ------------------------------------------------
  QString InitialDir;
  TScrollStyle ScrollBars() const { return scrollBars_; }
  void SetScrollBars(TScrollStyle Value);
  std::function<void(QObject*Sender)> OnPageChanged, OnStatusChange;

  // --- state ------------------------------------------------------------------
  TRMReport* Report = nullptr;
  std::unique_ptr<TRMEMFPages> Pages;
  int CurPage = 1;
  int ScrollOffsetX = 0, ScrollOffsetY = 0;
  int LastVPos = 0, LastHPos = 0;
  double Zoom = 1.0;
  quint8 ZoomMode = 0;  // 0 percentage, 1 page width, 2 one page, 3 two pages
  bool Ready = false;
  double SavedZoom = 1.0;
  quint8 SavedZoomMode = 0;
  bool AutoScale = false;
  bool Found = false;
  QRect FoundRect;
  QString SearchText;
  bool CaseSensitive = false, WholeWords = false;
  int SearchPage = 0, SearchRecord = 0;
  int WheelLines = 1;
  QWidget* Form = nullptr;
  std::function<void(TRMPageSetting& Setting)> OnPageSetup;
  bool AllowEdit = true;
  // The last hit, inverted on the panel until the view moves (panel pixels).
  QRect InvertedRect;

  QScrollBar* VScrollBar() const { return vbar_; }
  QScrollBar* HScrollBar() const { return hbar_; }
  QToolButton* PrevButton() const { return prevButton_; }
  QToolButton* NextButton() const { return nextButton_; }
  QLabel* PageLabel() const { return label_; }
  TRMDrawPanel* DrawPanel() const { return panel_; }
  QWidget* RightStrip() const { return rightStrip_; }
  QWidget* BottomStrip() const { return bottomStrip_; }

  // --- operations ---------------------------------------------------------------
  void Connect(TRMReport* AReport);
  void Disconnect();
  void AttachPages(TRMReport* AReport);
  void ReturnPages();
  void GoToPage(int N);
  void First() { GoToPage(1); }
  void Next() { GoToPage(CurPage + 1); }
  void Prior() { GoToPage(CurPage - 1); }
  void Last() { GoToPage(GetPageCount()); }
  void SetZoom(double Percent);
  double GetZoom() const { return Zoom * 100; }
  void ZoomPageWidth();
  void ZoomOnePage();
  void ZoomTwoPages();
  int GetPageCount() const { return Pages ? Pages->GetCount() : 0; }
  void UpdateLayout();
  void ShowPage();
  void UpdatePageLabel();
  void ResetView(bool Reset);
  void SetAutoScale(bool Flag);

  // Shows the find dialog and searches from where it says.
  void Find();
  // Stores the search and its start ("From begin" or "From current") and
  // runs FindNext.
  void StartSearch(const QString& Text, bool ACaseSensitive, bool AWholeWords, bool FromBegin);
  void FindNext();
  // F3: repeats the search, restarting on the shown page when the search
  // stands on another one.
  void RepeatSearch();

  void Print();
  void PrintCurrentPage();
  // Reads the file into a new list; the pages change only when it was read.
  void LoadFromFile(const QString& Name);
  void SaveToFile(const QString& Name, int FilterIndex);
  void PageSetup();
  void AddPage();
  void DeletePage(int Index);
  void EditPage(int Index);
  void DesignTemplate();
  bool CanEdit() const;

  // The scroll positions (what the bars show).
  void SetVPos(int Value);
  void SetHPos(int Value);

 protected:
  void resizeEvent(QResizeEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  friend class TRMDrawPanel;
  void VScrolled(int Value);
  void HScrolled(int Value);
  void PlaceStrips();
  void InvertFound(const QRect& Rect);
  // Runs Job with the pages handed back to the report and takes them again
  // afterwards, also when Job raises.
  void WithPagesReturned(const std::function<void()>& Job);
  void ReleasePageDrawings();

  TScrollStyle scrollBars_ = ssBoth;
  QWidget* scrollBox_;
  QWidget* rightStrip_;
  QWidget* bottomStrip_;
  QScrollBar* vbar_;
  QScrollBar* hbar_;
  QToolButton* prevButton_;
  QToolButton* nextButton_;
  QFrame* bevel_;
  QLabel* label_;
  TRMDrawPanel* panel_;
  QMetaObject::Connection reportGone_;
};

// The magnifier cursor of click-to-zoom ("RM_MAGNIFIEREH").
const QCursor& RMMagnifierCursor();
