#pragma once
// The records browser "全部数据显示" (form "data"): every examination in an
// editable grid, newest first, with sex-coloured rows and a count footer;
// the current record's pictures in a side strip; export of a record's
// pictures and text to a folder; the filter window; five fee statistics over
// a date range; and both grids printed as grid reports.
#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class QWidget;
class TADODataSet;
class TADOQuery;
class TADOTable;
class TDataSource;
class TDBDateTimeEditEh;
class TDBGridEh;
class TDBNavPlus;
class TExamRecordsQuery;
class TRMFormReport;
class TRMPrintGridEh;

class Tdata : public QDialog {
  Q_OBJECT

 public:
  explicit Tdata(QWidget* parent = nullptr);
  ~Tdata() override;

  QWidget* PanelCaption = nullptr;
  QLabel* stExit = nullptr;         // "X"
  QPushButton* btnKapat = nullptr;  // "关闭"
  TDBGridEh* DBGridEh1 = nullptr;   // records
  TDBNavPlus* DBNavPlus1 = nullptr;
  QPushButton* SpeedButton3 = nullptr;    // "查询"
  QPushButton* SpeedButton2 = nullptr;    // "打印"
  QPushButton* SpeedButton1 = nullptr;    // "查看图像"
  QPushButton* SpeedButton10 = nullptr;   // "资料输出"
  QScrollArea* ScrollBox1 = nullptr;      // picture strip
  TDBGridEh* DBGridEh2 = nullptr;         // statistics
  TDBDateTimeEditEh* fromdate = nullptr;  // "开始日期："
  TDBDateTimeEditEh* todate = nullptr;    // "结束日期："
  QPushButton* SpeedButton4 = nullptr;    // "按科别统计"
  QPushButton* SpeedButton5 = nullptr;    // "按检查医师统计"
  QPushButton* SpeedButton6 = nullptr;    // "按送检医师统计"
  QPushButton* SpeedButton7 = nullptr;    // "按检查项目统计"
  QPushButton* SpeedButton8 = nullptr;    // "按检查日期统计"
  QPushButton* SpeedButton9 = nullptr;    // "打印统计结果"
  TADOQuery* ADOQuery1 = nullptr;         // records (a TExamRecordsQuery)
  TADOQuery* ADOask = nullptr;
  TADODataSet* ADODataSet1 = nullptr;  // statistics
  TADOTable* ADOTable2 = nullptr;      // image1 of the current record; never opened here
  TDataSource* DataSource1 = nullptr;
  TDataSource* DataSource3 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  TRMFormReport* RMFormReport1 = nullptr;  // prints DBGridEh1
  TRMFormReport* RMFormReport2 = nullptr;  // prints DBGridEh2
  TRMPrintGridEh* RMPrintGridEh1 = nullptr;

  // The settings row's titles, read at activation.
  QString ReportTitle() const { return reportTitle_; }
  QString CountTitle() const { return countTitle_; }
  // The pictures the strip shows (file paths, newest first; an unreadable
  // one shows a placeholder and is named here all the same).
  QStringList StripFiles() const { return stripFiles_; }
  // The date range the shown statistics were computed with, as the editors
  // showed it ("" for an open end).
  QString StatisticsFrom() const { return statFrom_; }
  QString StatisticsTo() const { return statTo_; }

  void FormCreate();
  void FormActivate();
  void FormClose();
  void btnKapatClick();
  void stExitClick();
  void SpeedButton1Click();   // "查看图像"
  void SpeedButton2Click();   // "打印"
  void SpeedButton3Click();   // "查询"
  void SpeedButton4Click();   // statistics by department
  void SpeedButton5Click();   // by examining doctor
  void SpeedButton6Click();   // by referring doctor
  void SpeedButton7Click();   // by examination item
  void SpeedButton8Click();   // by examination date
  void SpeedButton9Click();   // "打印统计结果"
  void SpeedButton10Click();  // "资料输出"

  // Exports the current record into `folder` (made when missing): its
  // pictures copied byte for byte and "文字资料.txt". Returns the pictures
  // that could not be copied, and adds to `reasons` each reason that
  // stopped one, in the user's words, once; throws Exception in the user's
  // words when the folder cannot be made or the text file cannot be written.
  QStringList ExportCurrentRecord(const QString& folder, QStringList* reasons = nullptr);

  // The folder "资料输出" writes to (default: a save dialog preset to the
  // patient's name); tests replace it. Empty: cancelled.
  std::function<QString(const QString& suggestedName)> ChooseExportFolder;

  // Prints a grid under centred header lines (the grid reports); set by the
  // report module. Without it the print buttons say the command is missing.
  using GridPrinter =
      std::function<void(Tdata& form, TDBGridEh* grid, const QStringList& headerLines, bool centreVertically)>;
  static void SetGridPrinter(GridPrinter printer);

  // The header lines the two print commands put over their grids.
  QStringList RecordsReportHeader() const;
  QStringList StatisticsReportHeader() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Holds the browser to the logged-in user's rights: without "删除患者" no
  // examination is deleted here, without "保存资料" none is changed or
  // added (the navigator's buttons for it and the grid's editing are off);
  // searching, counting, exporting and printing stay.
  void ApplyRights(bool mayDelete, bool maySave);
  // Tells why the step cannot be taken: the user lacks `right`.
  void TellRefusal(const QString& step, const QString& right);
  void BuildCaption(QVBoxLayout* layout);
  void BuildRecords(QWidget* host);
  void BuildStatistics(QWidget* host);
  void RunStatistics(const QString& column, const QString& heading);
  void ClearStrip();
  // Shows the grid's report under the header lines, titled by the first of
  // them (fallbackTitle when it is empty).
  void ShowGridReport(TRMFormReport* report, const QStringList& headerLines, const QString& fallbackTitle);
  void DrawRecordCell(const QRect& rect, int dataCol, class TColumnEh* column, int state);
  QString CurrentId() const;

  QWidget* stripHost_ = nullptr;
  QVBoxLayout* stripLayout_ = nullptr;
  std::vector<QLabel*> stripPictures_;
  QStringList stripFiles_;
  QString reportTitle_, countTitle_;
  QString statFrom_, statTo_;
  // Nothing is deleted or changed before the rights are known.
  bool mayDelete_ = false;
  bool maySave_ = false;
};
