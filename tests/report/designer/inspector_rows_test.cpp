// The inspector's rows for a selection: the properties every selected
// object has (each kind of object with its own list, a band with the list
// of its type), the value they share, a blank value where they differ, the
// editor's name for a property shown by its editor alone.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "designer_fixture.h"
#include "report/designer/rm_insp_form.h"

namespace {

// Checks which property rows the inspector lists for a selection and what text they show. Each
// case builds its objects on a new page and returns them in selection order; the loop at the end
// opens a designer on that page, marks them selected, refreshes the inspector and compares the
// named rows through Text(). The large memo count puts a single differing object far from the
// others, so a comparison that looks at a few objects would be noticed.
constexpr int kMany = 200;
// Stands for a row that is not listed, as opposed to an empty text, which is a listed row whose
// objects disagree.
const char* const kAbsent = "<absent>";

class InspectorRowsTest : public DesignerTest {
 public:
  // kMany memos in a column, equal but for their names and tops.
  std::vector<TRMView*> Memos(TRMPage* page) {
    std::vector<TRMView*> memos;
    for (int i = 0; i < kMany; ++i) {
      // The tops run from 10 to 10 + 199 * 20 = 3990, so the column ends at 4008; objects added at
      // kMany * 20 + 40 = 4040 lie below it.
      TRMMemoView* m = Add(page, 10, 10 + i * 20, 40, 18);
      m->FillColor = clWhite;
      m->Memo = QStringList{QStringLiteral("复查")};
      memos.push_back(m);
    }
    return memos;
  }
  // The shown text of each row by name, as the inspector holds it.
  QString Text(const QString& name) {
    TRMInspForm* insp = form->Inspector;
    // RowCount() fills stale rows first, so the Properties read in the loop belong to the present
    // selection.
    for (int i = 0; i < insp->RowCount(); ++i)
      if (insp->RowName(i) == name) return insp->Properties[size_t(i)].second->ValueText;
    return QString::fromLatin1(kAbsent);
  }
};

TEST_F(InspectorRowsTest, ShowTheSharedValuesOfTheSelection) {
  using Make = std::function<std::vector<TRMView*>(InspectorRowsTest&, TRMPage*)>;
  // The rows field names just the rows worth checking in a case; other rows may exist and are not
  // looked at.
  struct Case {
    const char* selection;
    Make make;
    std::vector<std::pair<const char*, const char*>> rows;
  } cases[] = {
      {"one memo",
       [](InspectorRowsTest& t, TRMPage* p) {
         TRMMemoView* m = t.Add(p, 10, 12, 40, 18, "M1");
         m->FillColor = clWhite;
         return std::vector<TRMView*>{m};
       },
       {{"Name", "M1"},
        {"Left", "10"},
        {"Top", "12"},
        {"Memo", "(Memo)"},
        {"FillColor", "clWhite"},
        {"FrameWidth", "1.00"},
        {"Visible", "True"},
        {"Restrictions", "(Restrictions)"}}},
      {"many equal memos",
       [](InspectorRowsTest& t, TRMPage* p) { return t.Memos(p); },
       {{"Name", kAbsent},
        {"Memo", kAbsent},
        {"Left", "10"},
        {"Top", ""},
        {"Width", "40"},
        {"Height", "18"},
        {"FillColor", "clWhite"},
        {"FrameStyle", "psSolid"},
        {"FrameWidth", "1.00"},
        {"Visible", "True"},
        {"Wordwrap", "False"},
        {"Font", "(Font)"},
        {"Restrictions", "(Restrictions)"}}},
      {"memos, the last with another fill",
       [](InspectorRowsTest& t, TRMPage* p) {
         std::vector<TRMView*> v = t.Memos(p);
         // The odd one out is the last of 200, so the comparison has to run to the end of the
         // selection.
         v.back()->FillColor = clRed;
         return v;
       },
       {{"FillColor", ""}, {"Left", "10"}, {"Width", "40"}, {"FrameWidth", "1.00"}}},
      {"memos, one with a wider frame",
       [](InspectorRowsTest& t, TRMPage* p) {
         std::vector<TRMView*> v = t.Memos(p);
         // Widening the top line of one memo is enough to blank the row; the other three sides
         // stay as they were.
         v[kMany / 2]->TopLine.Width = 1.25f;
         return v;
       },
       {{"FrameWidth", ""}, {"FillColor", "clWhite"}, {"Visible", "True"}}},
      {"memos, the first hidden",
       [](InspectorRowsTest& t, TRMPage* p) {
         std::vector<TRMView*> v = t.Memos(p);
         // Here the first object differs, which would show if its value were taken without
         // comparing the rest.
         v.front()->Visible = false;
         return v;
       },
       {{"Visible", ""}, {"FillColor", "clWhite"}}},
      {"memos and a band",
       [](InspectorRowsTest& t, TRMPage* p) {
         std::vector<TRMView*> v = t.Memos(p);
         v.push_back(t.AddBand(p, btMasterData, kMany * 20 + 40, 40));
         return v;
       },
       {{"Left", ""},
        {"Visible", "True"},
        {"FillColor", kAbsent},
        {"FrameWidth", kAbsent},
        {"Font", kAbsent},
        {"DataSource", kAbsent},
        {"Restrictions", "(Restrictions)"}}},
      {"a band and memos, a memo last",
       [](InspectorRowsTest& t, TRMPage* p) {
         // The band comes first and a memo last, the reverse of the case before, since the common
         // rows must not depend on the order of selection.
         std::vector<TRMView*> v{t.AddBand(p, btPageHeader, 0, 8)};
         for (TRMView* m : t.Memos(p)) v.push_back(m);
         return v;
       },
       {{"Top", ""}, {"Visible", "True"}, {"FillColor", kAbsent}, {"Stretched", "False"}}},
      {"bands of two types",
       [](InspectorRowsTest& t, TRMPage* p) {
         // The first and last bands have the same type; the page header between them is what
         // removes DataSource and Columns.
         return std::vector<TRMView*>{t.AddBand(p, btMasterData, 100, 40), t.AddBand(p, btPageHeader, 20, 40),
                                      t.AddBand(p, btMasterData, 200, 40)};
       },
       {{"Height", "40"}, {"Top", ""}, {"DataSource", kAbsent}, {"Columns", kAbsent}}},
      {"bands of one type",
       [](InspectorRowsTest& t, TRMPage* p) {
         // Bands of one type keep the rows special to that type, which the mixed selection above
         // loses.
         return std::vector<TRMView*>{t.AddBand(p, btMasterData, 100, 40), t.AddBand(p, btMasterData, 200, 40)};
       },
       {{"Height", "40"}, {"DataSource", "(DataSource)"}, {"Columns", "1"}}},
      {"memos and a picture",
       [](InspectorRowsTest& t, TRMPage* p) {
         std::vector<TRMView*> v = t.Memos(p);
         // Left, size and fill match the memos, so those rows keep their value and Stretched is
         // left to differ.
         TRMPictureView* picture = t.Add<TRMPictureView>(p, 10, kMany * 20 + 40, 40, 18);
         picture->FillColor = clWhite;
         v.push_back(picture);
         return v;
       },
       {{"Left", "10"},
        {"FillColor", "clWhite"},
        {"Stretched", ""},  // a picture is stretched, a memo not
        {"Font", kAbsent},
        {"Picture", kAbsent},
        {"Restrictions", "(Restrictions)"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selection);
    // The designer goes before the report it was opened on is replaced; the global is then pointed
    // at the new report before a page is added.
    form.reset();
    report = std::make_unique<TRMReport>();
    RMActiveReport = report.get();
    TRMPage* page = AddPage();
    const std::vector<TRMView*> selected = c.make(*this, page);
    Open();
    Surface()->UnselectAll();
    for (TRMView* v : selected) v->Selected = true;
    // The Selected flags are set directly, so the global count is brought into line by hand before
    // the refresh reads the selection.
    SelectionCount = int(selected.size());
    form->RefreshInspectorAndStatus();
    for (const auto& [name, shown] : c.rows)
      EXPECT_EQ(Text(QString::fromLatin1(name)), QString::fromUtf8(shown)) << name;
  }
}

}  // namespace
