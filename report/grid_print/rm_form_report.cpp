// The grid report component: options, page layout, captions, the internal
// report and data set, the single Run entry, and the print-class registry.
#include "report/grid_print/rm_form_report.h"

#include <QScopeGuard>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <cmath>

#include "platform/db/data_set.h"
#include "platform/richtext/rtf.h"
#include "report/expr/rm_utils.h"
#include "report/model/rm_dataset.h"
#include "report/model/rm_engine_helpers.h"
#include "report/model/rm_globals.h"
#include "report/model/rm_rich_view.h"

// Keeps one internal report and rebuilds it from the component's options on each run. Run copies
// options and events onto the report, clears its pages, adds one page from PageLayout, lets the
// virtual BuildReport fill it, and then shows, prints or designs it according to the mode. With
// rmgoRebuildAfterPageChanged set, page setup in the preview comes back through PageSetupChanged,
// which stores the setting and runs mode 0. Captions are RTF documents held as text lines, and
// print classes are looked up in a shared registry.
int RMRoundEven(double X) { return int(std::nearbyint(X)); }

// --- page layout and captions ----------------------------------------------------------

TRMPageLayout::TRMPageLayout() : PrinterName(RMLocalizedString(47007)) {}

void TRMPageLayout::Assign(const TRMPageLayout& Source) {
  // The assignment below overwrites every field, so the target's own flag is set aside first.
  const bool keep = PrintBackColor;
  *this = Source;
  PrintBackColor = keep;
}

// Merges both texts into one outer group by dropping First from its last closing brace on and
// Second up to its first opening brace: "{a}" and "{b}" give "{ab}". A missing brace is made up
// for, so plain "a" and "b" also give "{ab}". An empty First returns Second unchanged.
QString RMJoinRtf(const QString& First, const QString& Second) {
  if (First.isEmpty()) return Second;
  QString first = First;
  const qsizetype close = first.lastIndexOf(QLatin1Char('}'));
  if (close >= 0)
    first.truncate(close);
  else
    first.prepend(QLatin1Char('{'));
  QString second = Second;
  const qsizetype open = second.indexOf(QLatin1Char('{'));
  if (open >= 0)
    second.remove(0, open + 1);
  else
    second.append(QLatin1Char('}'));
  return first + second;
}

namespace {

// The lines of a caption as one text, as a string list's Text gives it.
QString CaptionText(const QStringList& Lines) {
  QString text;
  for (const QString& line : Lines) text += line + QStringLiteral("\r\n");
  return text;
}

// Reverses CaptionText, which ends every line with a break, the last one too. That final break
// yields one empty piece, dropped here, so {"a", ""} survives the round trip and an empty text
// gives an empty list.
QStringList CaptionLines(const QString& Text) {
  QStringList lines = Text.split(QStringLiteral("\r\n"));
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  return lines;
}

}  // namespace

void TRMPageHeaderFooter::Add(const QString& Text, const QFont& Font, int Alignment) {
  QTextDocument doc;
  QTextCursor cursor(&doc);
  cursor.insertText(Text);
  // Selecting the whole document after the insertion lets both formats reach every paragraph of a
  // multi-line text.
  cursor.select(QTextCursor::Document);
  QTextCharFormat format;
  format.setFontFamilies({Font.family()});
  // A font sized in pixels reports a point size of -1, hence the fallback to 9.
  format.setFontPointSize(Font.pointSizeF() > 0 ? Font.pointSizeF() : 9);
  format.setFontWeight(Font.bold() ? QFont::Bold : QFont::Normal);
  format.setFontItalic(Font.italic());
  format.setFontUnderline(Font.underline());
  format.setFontStrikeOut(Font.strikeOut());
  cursor.mergeCharFormat(format);
  QTextBlockFormat paragraph;
  paragraph.setAlignment(Alignment == 1 ? Qt::AlignRight : Alignment == 2 ? Qt::AlignHCenter : Qt::AlignLeft);
  cursor.mergeBlockFormat(paragraph);
  const QString rtf = QString::fromLatin1(endo::richtext::WriteRtf(doc));
  // The first call finds an empty Caption, so the new RTF becomes the caption as it is; later
  // calls append to it.
  Caption = CaptionLines(RMJoinRtf(CaptionText(Caption), rtf));
}

void TRMPageHeaderFooter::LoadInto(TRMRichView& View) const {
  // Latin-1 maps each character back to the byte WriteRtf produced; characters beyond it in a
  // Caption set directly would be lost.
  endo::richtext::ReadRtf(*View.RichEdit, CaptionText(Caption).toLatin1());
}

// --- the component ---------------------------------------------------------------------

std::function<void(TRMReport* Report, int Mode)> TRMCustomGridReport::ReportRunner;

TRMCustomGridReport::TRMCustomGridReport(QObject* Owner)
    : QObject(Owner), groups_(std::make_unique<TRMGroupItems>(this)) {}

TRMCustomGridReport::~TRMCustomGridReport() {
  // Both belong to the engine's hidden form, which may have gone first.
  delete dataSet2_.data();
  delete report_.data();
}

TRMReport* TRMCustomGridReport::GetReport() {
  // The pointer clears itself if the hidden form destroys the report, so the next call makes a new
  // one. Don't hold the result beyond the form's life.
  if (!report_) {
    report_ = new TRMReport(RMGlobals().DialogForm());
    report_->setObjectName(QStringLiteral("RMGridReport"));
  }
  return report_;
}

TRMDBDataSet* TRMCustomGridReport::GetDataSet() {
  if (!dataSet2_) {
    QWidget* form = RMGlobals().DialogForm();
    // Takes the lowest free number among the form's direct children: with RMGridDataSet1 and 2
    // present, the new one is 3. Without a form it stays 1.
    int n = 1;
    while (form && form->findChild<QObject*>(QStringLiteral("RMGridDataSet%1").arg(n), Qt::FindDirectChildrenOnly)) ++n;
    dataSet2_ = new TRMDBDataSet(form);
    dataSet2_->setObjectName(QStringLiteral("RMGridDataSet%1").arg(n));
  }
  return dataSet2_;
}

void TRMCustomGridReport::AddPage() {
  TRMReport* report = GetReport();
  report->Pages()->Add();
  TRMPage* page = report->Pages()->GetPage(report->Pages()->GetCount() - 1);
  page->Size = PageLayout.pgSize;
  page->Margins =
      QMargins(PageLayout.LeftMargin, PageLayout.TopMargin, PageLayout.RightMargin, PageLayout.BottomMargin);
  page->Orientation = PageLayout.pgOr;
  // The layout's tenths of a millimetre become hundredths here: a width of 2100 is passed as
  // 21000.
  page->ChangePaper(PageLayout.pgSize, PageLayout.Width * 10, PageLayout.Height * 10, PageLayout.pgOr,
                    PageLayout.pgBin);
}

void TRMCustomGridReport::ApplyPageSetting(const TRMPageSetting& Setting) {
  PageLayout.PrinterName = Setting.PrinterName;
  PageLayout.PrintToDefault = Setting.PrintToDefault != 0;
  PageLayout.DoublePass = Setting.DoublePass != 0;
  PageLayout.pgOr = Setting.Orientation;
  PageLayout.Columns = Setting.ColumnCount;
  PageLayout.PrintBackColor = Setting.PrintBackColor != 0;
  PageLayout.Width = Setting.PaperWidth;
  PageLayout.Height = Setting.PaperHeight;
  PageLayout.pgBin = Setting.Bin;
  PageLayout.pgSize = quint16(Setting.PaperSize);
  // Margins and column gap arrive in millimetres and are converted as tenths, so 10 mm goes in as
  // 100. Paper width and height above are stored unconverted.
  auto pixels = [](double Millimetres) { return RMRoundEven(RMConvertFromUnits(1, Millimetres * 10)); };
  PageLayout.ColumnSpace = pixels(Setting.ColumnGap);
  PageLayout.LeftMargin = pixels(Setting.MarginLeft);
  PageLayout.TopMargin = pixels(Setting.MarginTop);
  PageLayout.RightMargin = pixels(Setting.MarginRight);
  PageLayout.BottomMargin = pixels(Setting.MarginBottom);
}

void TRMCustomGridReport::PageSetupChanged(const TRMPageSetting& Setting) {
  // Must precede the rebuild, because AddPage reads the new paper and margins from PageLayout.
  ApplyPageSetting(Setting);
  Rebuild();
}

void TRMCustomGridReport::Run(int Mode) {
  TRMReport* report = GetReport();
  report->ModalPreview = true;
  TRMDBDataSet* data = GetDataSet();
  // Drops the binding of the previous run, so BuildReport starts from an unbound data set.
  data->SetDataSet(nullptr);
  data->SetDataSource(nullptr);
  RMActiveReport = report;
  RMStreamVersion = 40;
  report->InitialZoom = InitialZoom;
  report->PreviewButtons = PreviewButtons;
  report->SetPreview(Preview);
  report->ReportType = ReportType;
  report->ShowProgress = ShowProgress;
  report->ModifyPrepared = ModifyPrepared;
  report->ShowPrintDialog = ShowPrintDialog;
  report->Title = ReportTitle;
  report->OnBeginBand = OnBeginBand;
  report->OnEndBand = OnEndBand;
  report->OnBeginDoc = OnBeginDoc;
  report->OnEndDoc = OnEndDoc;
  report->OnBeginPage = OnBeginPage;
  report->OnEndPage = OnEndPage;
  report->OnGetValue = OnGetValue;
  report->OnProgress = OnProgress;
  report->OnBeginColumn = OnBeginColumn;
  report->OnPrintColumn = OnPrintColumn;
  report->OnBeforePrint = nullptr;
  // What a former run installed (the selected-rows filter, a list view's
  // data set) belongs to that run.
  report->OnBeforePrintBand = nullptr;
  report->SetDataset(nullptr);
  // The preview's page setup applies a new setting to the template pages,
  // calls this hook and prepares the report again.
  if (Option(rmgoRebuildAfterPageChanged))
    report->OnPageSetup = [this](TRMPageSetting& Setting) { PageSetupChanged(Setting); };
  else
    report->OnPageSetup = nullptr;
  // Pages of the last run go first, so BuildReport always starts with the single page added below.
  report->Pages()->Clear();
  report->DoublePass = PageLayout.DoublePass ? 0xFFFF : 0;
  report->PrintToDefault = PageLayout.PrintToDefault ? 0xFFFF : 0;
  report->SelectPrinter(PageLayout.PrinterName);
  AddPage();
  // A false result leaves the report configured but not shown, before any controls are disabled.
  if (!BuildReport()) return;
  TDataSet* controlled = nullptr;
  // Checked only after BuildReport, since the source was cleared above and only the build can have
  // bound one.
  if (Option(rmgoDisableControls) && data->DataSource() && data->DataSource()->DataSet()) {
    controlled = data->DataSource()->DataSet();
    controlled->DisableControls();
  }
  // Enables the controls again on every way out from here, including the mode 0 return and an
  // exception. The guarded pointer skips a data set destroyed in the meantime, or none at all.
  const auto enable = qScopeGuard([dataSet = QPointer<TDataSet>(controlled)] {
    if (dataSet) dataSet->EnableControls();
  });
  // Mode 0 ends here with the report built but not run.
  if (Mode < 1 || Mode > 3) return;
  if (ReportRunner) {
    ReportRunner(report, Mode);
  } else if (Mode == 1) {
    report->ShowReport();
  } else if (Mode == 2) {
    report->PrintReport();
  } else if (Mode == 3) {
    report->DesignReport();
  }
}

// --- print-class registry ----------------------------------------------------------------

std::vector<TRMAddInFormReportObjectInfo>& RMFormReportPrintClasses() {
  // Built on the first call, so registration also works from static initialisers in other source
  // files.
  static std::vector<TRMAddInFormReportObjectInfo> classes;
  return classes;
}

void RMAddFormReportPrintClass(const QByteArray& ControlClass, TRMFormReportObjectClass PrintClass) {
  RMFormReportPrintClasses().push_back({ControlClass, std::move(PrintClass)});
}

void RMRegisterStandardPrintClasses();  // rm_print_controls.cpp, rm_grid_report.cpp

// Searches from the newest entry back, so a later registration overrides an earlier one: with
// QWidget registered before QLabel, a label gets QLabel's entry. Returns null without a match. The
// result points into the vector, so a further registration can invalidate it.
const TRMAddInFormReportObjectInfo* RMFindFormReportPrintClass(const QWidget* Control) {
  RMRegisterStandardPrintClasses();
  const auto& classes = RMFormReportPrintClasses();
  for (auto it = classes.rbegin(); it != classes.rend(); ++it)
    if (Control->inherits(it->ControlClass.constData())) return &*it;
  return nullptr;
}
