#pragma once
// The least of the report component that report objects and pages read: its
// pages, object look-up, name, before-print handling, expression texts and
// export hook; and the designer interface objects call back into.
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "report/engine/rm_page.h"

class TRMReport;
class TRMDataset;

class TRMPages {
 public:
  explicit TRMPages(TRMReport* Report) : report_(Report) {}
  int GetCount() const { return int(pages_.size()); }
  // Nil outside 0..count-1.
  TRMPage* GetPage(int Index) const;
  // A new page on the report printer's current paper, portrait, default bin.
  TRMPage* Add();
  void Delete(int Index);
  void Clear() { pages_.clear(); }
  TRMReport* Report() const { return report_; }

 private:
  TRMReport* report_;
  std::vector<std::unique_ptr<TRMPage>> pages_;
};

class TRMReport : public QObject {
  Q_OBJECT
 public:
  explicit TRMReport(QObject* Owner = nullptr);
  ~TRMReport() override;

  TRMPages* Pages() { return &pages_; }
  // The first object of that name on any page (any case), or nil.
  TRMView* FindObject(const QString& ObjectName) const;
  TRMDataset* Dataset() const { return dataset_; }
  void SetDataset(TRMDataset* Value) { dataset_ = Value; }
  bool Terminated = false;

  // Fired with the object's text lines before the object is printed.
  std::function<void(QStringList& Memo, TRMView* View)> OnBeforePrint;
  // Receives objects handed over by ExportData.
  std::function<void(TRMView* View, qint32 Left, qint32 Top)> OnExportObject;

  // Loads a bound blob field into the object, then fires OnBeforePrint.
  void DoBeforePrint(QStringList& Memo, TRMView* View);
  void ExportObject(TRMView* View);
  // The text of an expression in the current print context.
  virtual QString GetExpressionText(const QString& Expression);

 private:
  TRMPages pages_{this};
  TRMDataset* dataset_ = nullptr;
};

// What objects call of the designer while it runs.
class TRMReportDesigner {
 public:
  virtual ~TRMReportDesigner() = default;
  virtual TRMPage* CurrentPage() = 0;
  virtual void BeforeChange() = 0;
  virtual void AfterChange() = 0;
};
