#include "tools/report_templates/report_templates.h"

#include <QDir>
#include <memory>

#include "platform/base/exception.h"
#include "report/model/rm_band.h"
#include "report/model/rm_band_view.h"
#include "report/model/rm_memo_view.h"
#include "report/model/rm_page.h"
#include "report/model/rm_report.h"
#include "report/model/rm_views.h"
#include "report/print/rm_printer_list.h"

namespace endo::report_templates {
namespace {

// Page content between the 38-pixel margins of an A4 page (794 x 1123).
constexpr int kLeft = 40;
constexpr int kWidth = 714;

TRMView* Add(TRMPage* page, std::unique_ptr<TRMView> view, const QString& name, int x, int y, int w, int h) {
  view->Name = name;
  view->SetBounds(x, y, w, h);
  return page->AddObject(std::move(view));
}

TRMMemoView* Text(TRMPage* page, const QString& name, int x, int y, int w, int h, const QString& text,
                  int points = 11) {
  auto* memo = static_cast<TRMMemoView*>(Add(page, std::make_unique<TRMMemoView>(), name, x, y, w, h));
  memo->Memo = QStringList{text};
  memo->SetFontSize(points);
  memo->Font.setFamily(QStringLiteral("宋体"));
  // However long the value, it wraps within its width and the band grows;
  // no line starts with a full-width comma or full stop.
  memo->SetWordWrap(true);
  memo->SetWordBreak(true);
  memo->SetStretched(true);
  return memo;
}

// A band across the page at y, h high, that grows with its memos and may be
// split over pages.
TRMBandView* Band(TRMPage* page, quint8 type, const QString& name, int y, int h) {
  auto* band = static_cast<TRMBandView*>(Add(page, std::make_unique<TRMBandView>(), name, kLeft, y, kWidth, h));
  band->SetBandType(type);
  band->SetFlagBit(flBandStretched, true);
  band->SetFlagBit(flBandBreaked, type != btPageHeader);
  return band;
}

// A child band printed right after `parent`.
TRMBandView* Child(TRMPage* page, TRMBandView* parent, const QString& name, int y, int h) {
  parent->ChildBand = name;
  return Band(page, btChild, name, y, h);
}

QString Field(const char* name) { return QStringLiteral("[ADOQuery1.\"%1\"]").arg(QLatin1String(name)); }

}  // namespace

void BuildExaminationTemplate(TRMReport& report, int pictures, bool withDiagram) {
  if (pictures < 0 || pictures > kMaxPictures) throw Exception("Picture count out of range");
  RMRegisterStandardViews();
  report.Pages()->Clear();
  TRMPage* page = report.Pages()->Add();
  page->ChangePaper(9, 2100, 2970, 0, kDefaultBin);
  page->Margins = QMargins(38, 38, 38, 38);

  // Every page after the first starts with the examination's ID and name.
  Band(page, btPageHeader, QStringLiteral("PageHeader1"), 40, 30)->SetFlagBit(flBandOnFirstPage, false);
  Text(page, QStringLiteral("MemoHeadID"), kLeft, 44, kWidth / 2, 24, QStringLiteral("检查号：") + Field("ID"));
  Text(page, QStringLiteral("MemoHeadXm"), kLeft + kWidth / 2, 44, kWidth / 2, 24,
       QStringLiteral("姓名：") + Field("xm"));

  // The examination: the data band and a chain of child bands, one per
  // line of fields, the pictures, the findings and the doctors. Each grows
  // with its text and pushes the next one down; all but the last may be
  // split over pages, so the findings go on onto the next page instead of
  // the pictures moving there.
  TRMBandView* data = Band(page, btMasterData, QStringLiteral("MasterData1"), 80, 34);
  data->FormatStr = QStringLiteral("RMDBDataSet1");
  Text(page, QStringLiteral("Hospital"), kLeft, 84, kWidth, 30, Field("hospital"), 16)->SetAlignment(2);
  TRMBandView* last = Child(page, data, QStringLiteral("Title"), 114, 34);
  Text(page, QStringLiteral("ReportTitle"), kLeft, 118, kWidth, 30, Field("rep-titil"), 15)->SetAlignment(2);

  // Examination fields, four to a line.
  struct Item {
    const char* name;
    const char* label;
    const char* field;
  };
  const Item items[] = {
      {"MemoID", "检查号：", "ID"},   {"MemoXm", "姓名：", "xm"},         {"MemoXb", "性别：", "xb"},
      {"MemoNl", "年龄：", "nl"},     {"MemoKb", "科别：", "Kb"},         {"MemoCh", "床号：", "Ch"},
      {"MemoZyh", "住院号：", "Zyh"}, {"MemoJcrq", "检查日期：", "Jcrq"},
  };
  const int column = kWidth / 4;
  for (int line = 0; line < 2; ++line) {
    // The first line keeps its distance from the title above it.
    const int y = 160 + line * 26, gap = line == 0 ? 12 : 2;
    last = Child(page, last, QStringLiteral("Fields%1").arg(line + 1), y - gap, 24 + gap);
    for (int i = line * 4; i < line * 4 + 4; ++i)
      Text(page, QString::fromLatin1(items[i].name), kLeft + (i % 4) * column, y, column, 24,
           QString::fromUtf8(items[i].label) + Field(items[i].field));
  }
  last = Child(page, last, QStringLiteral("Fields3"), 210, 26);
  Text(page, QStringLiteral("MemoJcxm"), kLeft, 212, kWidth / 2, 24, QStringLiteral("检查项目：") + Field("Jcxm"));
  Text(page, QStringLiteral("MemoLczd"), kLeft + kWidth / 2, 212, kWidth / 2, 24,
       QStringLiteral("临床诊断：") + Field("Lczd"));

  // Pictures (and the diagram at the left on the TA4 templates).
  last = Child(page, last, QStringLiteral("Pictures"), 236, 490);
  const int top = 250, height = 470;
  int left = kLeft, width = kWidth;
  if (withDiagram) {
    auto* diagram = static_cast<TRMPictureView*>(
        Add(page, std::make_unique<TRMPictureView>(), QStringLiteral("P"), kLeft, top, 200, 200));
    diagram->SetKeepAspect(true);
    diagram->SetCenter(true);
    left += 210;
    width -= 210;
  }
  if (pictures > 0) {
    const int columns = pictures == 1 ? 1 : pictures <= 4 ? 2 : pictures <= 6 ? 3 : 4;
    const int rows = (pictures + columns - 1) / columns;
    const int w = width / columns, h = height / rows;
    for (int i = 0; i < pictures; ++i) {
      auto* view = static_cast<TRMPictureView*>(Add(page, std::make_unique<TRMPictureView>(),
                                                    QStringLiteral("Picture%1").arg(i + 1), left + (i % columns) * w,
                                                    top + (i / columns) * h, w - 6, h - 6));
      view->SetKeepAspect(true);
      view->SetCenter(true);
    }
  }

  last = Child(page, last, QStringLiteral("Findings"), 726, 284);
  Text(page, QStringLiteral("MemoJcjg"), kLeft, 730, kWidth, 280, QStringLiteral("检查结果：") + Field("Jcjg"));

  // The doctors' line moves to the next page whole when it does not fit.
  last = Child(page, last, QStringLiteral("Doctors"), 1010, 64);
  last->SetFlagBit(flBandBreaked, false);
  Text(page, QStringLiteral("MemoJcys"), kLeft, 1050, kWidth / 2, 24, QStringLiteral("检查医师：") + Field("Jcys"));
  Text(page, QStringLiteral("MemoSjys"), kLeft + kWidth / 2, 1050, kWidth / 2, 24,
       QStringLiteral("送检医师：") + Field("Sjys"));

  // The bands first, in their order, as the designer keeps them.
  int bands = 0;
  for (int i = 0; i < page->ObjectCount(); ++i)
    if (dynamic_cast<TRMBandView*>(page->Object(i))) page->MoveObject(i, bands++);
}

void WriteExaminationTemplates(const QString& folder) {
  if (!QDir().mkpath(folder)) throw Exception("Cannot create " + folder.toStdString());
  for (bool withDiagram : {true, false})
    for (int n = 0; n <= kMaxPictures; ++n) {
      TRMReport report;
      BuildExaminationTemplate(report, n, withDiagram);
      report.SaveToFile(QDir(folder).filePath(QStringLiteral("%1A4-%2.rmf").arg(withDiagram ? "T" : "").arg(n)));
    }
}

}  // namespace endo::report_templates
