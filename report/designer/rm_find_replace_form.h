#pragma once
// TRMFindReplaceForm, the designer's find-and-replace window: lists the
// objects of the current page whose text or before-print script holds the
// search text, selects or edits a listed object, and replaces the text in
// the selected lines (asking) or in every object of the page.
//
// The scan (TActionThread) runs in slices on the GUI thread: each slice
// visits objects in page order, reading the page's object list anew for
// every object, until its time budget is spent, then yields to the event
// loop. So the window answers input during a scan, Stop and Close take effect
// before the next object, and objects, the list and the controls are only
// ever touched on the GUI thread.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class TRMDesignerForm;
class TRMPage;
class TRMView;
class TRMFindReplaceForm;

class TActionThread : public QObject {
  Q_OBJECT
 public:
  explicit TActionThread(TRMFindReplaceForm* Form);
  // Visits the objects of the form's current page: the first slice at once,
  // so a page that fits in it is done before the window paints again (no
  // paint of the emptied list), the rest from the event loop.
  void Start();
  // The scan stops before its next object.
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }

 private:
  void Slice();
  TRMFindReplaceForm* form_;
  QTimer* timer_;
  int next_ = 0;
  bool terminated_ = false;
};

class TRMFindReplaceForm : public QWidget {
  Q_OBJECT
 public:
  // A tool window above Designer, which owns it.
  explicit TRMFindReplaceForm(TRMDesignerForm* Designer);
  ~TRMFindReplaceForm() override;

  QComboBox *cmbSearch = nullptr, *cmbReplace = nullptr;
  QCheckBox *chkCase = nullptr, *chkScript = nullptr, *chkMemo = nullptr;
  QPushButton *btnSearch = nullptr, *btnReplace = nullptr, *btnStop = nullptr, *btnReplaceAll = nullptr,
              *btnClose = nullptr;
  QTreeWidget* ListView1 = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QAction *Search1 = nullptr, *Stop1 = nullptr, *Replace1 = nullptr, *ReplaceAll1 = nullptr, *ClearResults1 = nullptr;
  // Called with the object of a line that becomes current.
  std::function<void(TRMView* Object)> OnSelectObject;
  // Called when a scan ends (after SearchDone); for callers that wait.
  std::function<void()> OnSearchDone;

  // The text of the object's lines and of its before-print script.
  static QString LinesText(const TRMView* View);
  static QString ScriptText(const TRMView* View);
  // What a scan looks for, read from the controls once when it starts.
  struct TFindCriteria {
    QString Search, Replacement;
    Qt::CaseSensitivity Case = Qt::CaseSensitive;
    bool InMemo = true, InScript = false;
    // Whether the object's lines (InMemo) or script (InScript) hold Search;
    // the stored lines are searched in place. An empty Search matches
    // nothing.
    bool Matches(const TRMView* View) const;
  };
  // The controls' criteria; chkCase checked (its start state) ignores case.
  TFindCriteria Criteria() const;
  // Whether the object at Index of the current page holds the search text
  // (in its lines with chkMemo, else in its script with chkScript). An empty
  // search text matches nothing.
  bool Matches(int Index) const;
  // The objects of the page being searched (the designer's current page).
  TRMPage* Page() const;
  // The per-hit handlers of a scan.
  void AddResult(int Index);
  void ReplaceInObject(int Index);
  // Runs on the GUI thread when a scan ends.
  void SearchDone();
  // Puts the lines found since the last call into the list.
  void FlushResults();
  bool Searching() const { return thread_ != nullptr; }

  void btnSearchClick();
  void btnStopClick();
  void btnReplaceClick();
  void btnReplaceAllClick();
  void ClearResultsClick();
  void btnCloseClick();

 protected:
  void closeEvent(QCloseEvent* Event) override;

 private:
  friend class TActionThread;
  void RememberTexts();
  void StartScan(void (TRMFindReplaceForm::*Handler)(int));
  void SetScanning(bool On);
  TRMView* FindObjectOfLine(const QTreeWidgetItem* Item) const;
  // Replaces in the object's lines and script as the criteria say.
  void ReplaceInView(TRMView* View, const TFindCriteria& Criteria);
  void ListSelectionChanged(QTreeWidgetItem* Current);
  void ListDoubleClick();
  TRMDesignerForm* designer_;
  QPointer<TActionThread> thread_;
  void (TRMFindReplaceForm::*hitHandler_)(int) = nullptr;
  bool replaced_ = false;
  // The running scan's criteria (taken when it starts).
  TFindCriteria scanCriteria_;
  QList<QTreeWidgetItem*> pendingLines_;
};
