#pragma once
// TRMDesigner, the non-visual component that carries the designer's options
// and events for a program. The designer window reads the component made
// last (RMCurrentDesignerComponent); with none it keeps its built-in
// behaviour.
#include <QObject>
#include <QString>
#include <functional>

class TRMReport;

using TRMLoadReportEvent = std::function<void(TRMReport* Report, QString& ReportName, bool& Opened)>;
using TRMSaveReportEvent = std::function<void(TRMReport* Report, QString& ReportName, bool SaveAs, bool& Saved)>;
using TRMNewReportEvent = std::function<void(TRMReport* Report, QString& ReportName)>;
using TRMNotifyEvent = std::function<void(QObject* Sender)>;

class TRMDesigner : public QObject {
  Q_OBJECT
 public:
  // Sets the defaults and becomes the designer's current component.
  explicit TRMDesigner(QObject* Owner = nullptr);
  // Clears the current-component reference (whichever component it names).
  ~TRMDesigner() override;

  QString HelpFile = QStringLiteral("rmuser.hlp");
  bool CloseQuery = true;
  bool HideDisabledButtons = true;
  QString TemplateDir;
  QString OpenDir;
  QString SaveDir;
  bool CanEditRestrictions = true;
  // Recent files shown in the file menu: 0..9; other values are ignored.
  int OpenFileCount() const { return openFileCount_; }
  void SetOpenFileCount(int Value);

  TRMLoadReportEvent OnLoadReport;
  TRMSaveReportEvent OnSaveReport;
  TRMNewReportEvent OnNewReport;
  TRMNotifyEvent OnShow;
  TRMNotifyEvent OnShowAboutForm;

 private:
  int openFileCount_ = 4;
};

// The component made last, or nil.
TRMDesigner* RMCurrentDesignerComponent();
