#pragma once
// The preview window (toolbar, popup menu and one preview control) in which
// a report shows its prepared pages, and the find dialog of the preview.
#include <QDialog>

class QAction;
class QActionGroup;
class QCheckBox;
class QComboBox;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QToolBar;
class TRMPreview;
class TRMReport;

class TRMPreviewSearchForm : public QDialog {
  Q_OBJECT
 public:
  explicit TRMPreviewSearchForm(QWidget* Parent = nullptr);
  QLabel* Label1;
  QLineEdit* edtSearchTxt;
  QGroupBox *GroupBox1, *GroupBox2;
  QCheckBox *chkCaseSensitive, *chkWholewords;
  QRadioButton *rdbFromFirst, *rdbFromCursor;
  QPushButton *btnOK, *btnCancel;

 protected:
  void showEvent(QShowEvent* Event) override;
};

class TRMPreviewForm : public QDialog {
  Q_OBJECT
 public:
  explicit TRMPreviewForm(QWidget* Parent = nullptr);
  ~TRMPreviewForm() override;

  TRMPreview* Preview() const { return preview_; }
  TRMReport* Report() const { return report_; }
  // Connects the report and shows the window, modally when the report's
  // ModalPreview is on and MDIPreview off.
  void ShowPreview(TRMReport* AReport);

  // The zoom remembered for the process, shared by every preview window.
  static double LastZoom;
  static quint8 LastZoomMode;
  static bool LastAutoScale;

  QToolBar* ToolBar;
  QComboBox* CmbZoom;
  QAction *CmbZoomAction, *tbLine, *btnAutoScale, *btnOnePage, *btn100, *btnPageWidth, *ToolButton6, *btnTop, *btnPrev,
      *btnNext, *btnLast, *ToolButton11, *btnFind, *ToolButton13, *btnOpen, *btnSave, *btnPrint, *btnPageSetup,
      *ToolButton19, *btnDesign, *ToolButton21, *BtnExit;
  QMenu* ProcMenu;
  QAction *itmScale200, *itmScale150, *itmScale100, *itmScaale75, *itmScale50, *itmScale25, *itmScale10, *itmPageWidth,
      *itmOnePage, *itmDoublePage, *N1, *itmPrint, *itmPrintCurrentPage, *N4, *itmNewPage, *itmDeletePage, *itmEditPage;

  // Handlers (public for the keys and tests that drive them).
  void StatusChanged();
  void CmbZoomClick(int Item);
  void CmbZoomEnter();
  void ZoomItemClick(QAction* Item);
  void btnAutoScaleClick();
  void btnOnePageClick();
  void btn100Click();
  void btnPageWidthClick();
  void btnOpenClick();
  void btnSaveClick();
  void BtnExitClick();
  void ProcMenuPopup();
  // The key table; true when the key was consumed.
  bool FormKeyDown(QKeyEvent* Event);

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void RememberZoom();
  void ShowZoomText();
  void RemoveSeparator(QAction*& Separator);
  void WatchKeys(QWidget* Widget);
  TRMReport* report_ = nullptr;
  TRMPreview* preview_;
  QActionGroup* zoomButtons_;
  QActionGroup* zoomItems_;
};
