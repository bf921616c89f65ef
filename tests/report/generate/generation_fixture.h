#pragma once
// Templates built in the test and prepared into pages: bands and memos
// placed on a page, data sources of rows given as texts, and the prepared
// records (page, object, Y, X, text) read back from the prepared pages.
#include <gtest/gtest.h>

#include <QObject>
#include <QStringList>
#include <memory>
#include <vector>

#include "platform/core/message_box.h"
#include "report/model/rm_band_view.h"
#include "report/model/rm_calc_views.h"
#include "report/model/rm_dataset.h"
#include "report/model/rm_globals.h"
#include "report/model/rm_memo_view.h"
#include "report/model/rm_page.h"
#include "report/model/rm_report.h"
#include "report/model/rm_views.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* os) {
  *os << '{';
  for (const QString& s : list) *os << '"' << s.toStdString() << "\" ";
  *os << '}';
}

// Rows of one column "<name>V" (and "<name>N" as a number when the text is
// one), walked by the report as a data source named <name>.
class RowSource : public TRMUserDataset {
 public:
  RowSource(QObject* owner, const QString& name, QStringList rows) : TRMUserDataset(owner), Rows(std::move(rows)) {
    setObjectName(name);
    OnCheckEOF = [this](QObject*, bool& eof) { eof = RecordIndex >= Rows.size(); };
  }
  QString Current() const { return RecordIndex >= 0 && RecordIndex < Rows.size() ? Rows[RecordIndex] : QString(); }
  QStringList Rows;
};

struct PreparedRecord {
  int page;
  QString name;
  int top;
  int left;
  QString text;
  bool operator==(const PreparedRecord& o) const {
    return page == o.page && name == o.name && top == o.top && text == o.text;
  }
};
inline std::ostream& operator<<(std::ostream& os, const PreparedRecord& r) {
  return os << "{" << r.page << ", " << r.name.toStdString() << ", y " << r.top << ", x " << r.left << ", \""
            << r.text.toStdString() << "\"}";
}

class GenerationTest : public ::testing::Test {
 public:
  void SetUp() override {
    RMSetPrinter(nullptr);
    RMRegisterStandardViews();
    report = new TRMReport(&owner);
    report->ShowProgress = false;
    page = report->Pages()->Add();
    page->ChangePaper(9, 2100, 2970, 0, kDefaultBin);
    page->Margins = QMargins(38, 38, 38, 38);
    report->OnGetValue = [this](const QString& name, QVariant& value) {
      for (RowSource* s : sources)
        if (name.compare(s->objectName() + "V", Qt::CaseInsensitive) == 0)
          value = s->Current();
        else if (name.compare(s->objectName() + "N", Qt::CaseInsensitive) == 0)
          value = s->Current().toDouble();
    };
  }
  void TearDown() override {
    delete report;
    RMActiveReport = nullptr;
    RMGeneratingReport = nullptr;
    RMActiveReportOwner = nullptr;
    RMCurrentPage = nullptr;
    RMCurrentBand = nullptr;
    RMCurrentObject = nullptr;
    RMDocumentMode = 0;
    RMErrorFlag = false;
    RMErrorMessage.clear();
    RMSetPrinter(nullptr);
  }

  RowSource* Source(const QString& name, const QStringList& rows) {
    sources.push_back(new RowSource(&owner, name, rows));
    return sources.back();
  }
  TRMBandView* Band(TRMPage* on, quint8 type, const QString& name, int top, int height,
                    const QString& source = QString()) {
    auto v = std::make_unique<TRMBandView>();
    v->SetBandType(type);
    v->Name = name;
    v->SetBounds(0, top, 700, height);
    v->FormatStr = source;
    return static_cast<TRMBandView*>(on->AddObject(std::move(v)));
  }
  TRMBandView* Band(quint8 type, const QString& name, int top, int height, const QString& source = QString()) {
    return Band(page, type, name, top, height, source);
  }
  // Rows "A", "A", "B" ("GV") with the amounts 1, 2 and 5 ("GN") under a
  // group header "GH" at the top of the page grouping by GV. The group
  // condition and the amounts come from two sources walked together: N
  // follows G's record index.
  TRMBandView* GroupHeaderOverRows() {
    Source("G", {"A", "A", "B"});
    Source("N", {"1", "2", "5"});
    report->OnGetValue = [this](const QString& name, QVariant& value) {
      const int i = sources[0]->RecordIndex;
      if (name == "GV") value = sources[0]->Rows.value(i);
      if (name == "GN") value = sources[1]->Rows.value(i).toDouble();
    };
    TRMBandView* group = Band(btGroupHeader, "GH", 0, 20, "[GV]");
    group->FormatStr = "GV";
    return group;
  }
  TRMMemoView* Memo(TRMPage* on, const QString& name, int left, int top, int width, int height,
                    const QStringList& text) {
    auto v = std::make_unique<TRMMemoView>();
    v->Name = name;
    v->SetBounds(left, top, width, height);
    v->Memo = text;
    return static_cast<TRMMemoView*>(on->AddObject(std::move(v)));
  }
  TRMMemoView* Memo(const QString& name, int left, int top, int width, int height, const QString& text) {
    return Memo(page, name, left, top, width, height, QStringList{text});
  }

  // Every object of every prepared page in print order.
  std::vector<PreparedRecord> Records() {
    std::vector<PreparedRecord> out;
    TRMEMFPages* pages = report->EMFPages();
    for (int i = 0; i < pages->GetCount(); ++i) {
      pages->BuildPage(i);
      TRMPage* p = pages->GetPage(i)->Page.get();
      for (int k = 0; k < p->ObjectCount(); ++k) {
        TRMView* v = p->Object(k);
        QString text = v->Memo.join("|");
        text.remove(QChar(1));
        out.push_back({i + 1, v->Name, v->Top, v->Left, text});
      }
      pages->GetPage(i)->Page.reset();
    }
    RMCurrentPage = nullptr;
    return out;
  }
  // The records of objects named Name.
  std::vector<PreparedRecord> Named(const QString& name) {
    std::vector<PreparedRecord> out;
    for (const PreparedRecord& r : Records())
      if (r.name == name) out.push_back(r);
    return out;
  }
  TRMBandView* BandNamed(const QString& name) { return static_cast<TRMBandView*>(page->FindObject(name)); }
  QStringList Texts(const QString& name) {
    QStringList out;
    for (const PreparedRecord& r : Named(name)) out << r.text;
    return out;
  }
  bool Prepare() {
    endo::ScopedMessageHandler boxes;
    const bool result = report->PrepareReport();
    messages = boxes.Texts();
    // The template was read back: its pages and objects are new ones.
    page = report->Pages()->GetPage(0);
    return result;
  }

  QObject owner;
  TRMReport* report = nullptr;
  TRMPage* page = nullptr;
  std::vector<RowSource*> sources;
  QStringList messages;
  // Design pixels of the page: top margin line and bottom margin line.
  static constexpr int kTop = 38;
  static constexpr int kPageHeight = 1123;  // A4 at 96 dpi
};
