// The printable view as scripts, the designer and the page generator see
// it: properties, methods, flags, unique names, copies and printing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QMenu>

#include "report/expr/rm_variables.h"
#include "report/model/rm_globals.h"
#include "report/model/rm_report.h"
#include "tests/report/model/report_object_fixture.h"

using ::testing::HasSubstr;

namespace {

// Exercises a printable view through the ways the rest of the engine reaches it: properties and
// methods called by name, the property list, printing to a stream, copying, tag expansion and the
// designer's menu. The first tests use a view on its own; those on ReportFixture place views on a
// page of an active report, since naming, events and band lookup need one. Many of them work
// through globals such as the current band, the active designer, the stream version and the script
// variables. What SetUp and TearDown do not cover, a test has to reset itself, above all pointers
// to its own local objects.
TEST(ViewObjectTest, DefaultsOfANewView) {
  TestView v;
  EXPECT_EQ(v.BaseName, "View");
  EXPECT_EQ(v.TypeCode, 10);
  EXPECT_EQ(v.FillColor, clNone);
  EXPECT_EQ((v.Format >> 8) & 0xFF, 2u);
  EXPECT_TRUE(v.Visible);
  EXPECT_TRUE(v.PrintFrame());
  EXPECT_TRUE(v.PrintVisible());
  EXPECT_FALSE(v.Stretched());
  EXPECT_EQ(v.GapX, 2);
  EXPECT_FALSE(v.TopLine.Visible);
  EXPECT_FLOAT_EQ(v.TopLine.Width, 1.0f);
}

TEST(ViewObjectTest, PropertiesByName) {
  struct Case {
    const char* set;
    // Values are converted to the type of the property: the text "12" is read back from Left as
    // the number 12. The line break at the end of the Memo text adds no third line.
    QVariant value;
    // Spelled in other case than the name used for setting, since property names ignore case. An
    // unknown name is accepted without an error and reads back as an invalid variant.
    const char* get;
    QVariant expected;
  };
  const Case cases[] = {
      {"FrameTyp", 6, "frametyp", qint64(6)},
      {"FrameWidth", 2.5, "FRAMEWIDTH", 2.5},
      {"FrameColor", 255, "FrameColor", qint64(255)},
      {"Left", "12", "LEFT", qint64(12)},
      {"Memo", "a\r\nb\r\n", "Memo.Count", qint64(2)},
      {"DataField", "[Q.\"Name\"]", "DATAFIELD", QStringLiteral("[Q.\"Name\"]")},
      {"Visible", false, "Visible", false},
      {"Stretched", true, "Flags", qint64(0x0C01)},
      {"PrintFrame", false, "PrintFrame", false},
      {"Tag", "x", "TAG", QStringLiteral("x")},
      {"Unknown", 1, "Unknown", QVariant()},
  };
  for (const Case& c : cases) {
    TestView v;
    v.SetPropValue(QString::fromLatin1(c.set), c.value);
    EXPECT_EQ(v.GetPropValue(QString::fromLatin1(c.get)), c.expected) << c.set;
  }
  TestView v;
  // FrameTyp is a set of bits, one for each side: 6 is 2 + 4 and shows the left and bottom lines
  // only.
  v.SetPropValue("FrameTyp", 6);
  EXPECT_TRUE(v.LeftLine.Visible && v.BottomLine.Visible);
  EXPECT_FALSE(v.TopLine.Visible || v.RightLine.Visible);
  v.SetPropValue("FrameWidth", 2.5);
  // The width goes to all four lines, the hidden ones included.
  for (const TRMFrameLine* l : {&v.LeftLine, &v.TopLine, &v.RightLine, &v.BottomLine}) EXPECT_FLOAT_EQ(l->Width, 2.5f);
}

TEST(ViewObjectTest, WronglyTypedScriptValuesAreClearErrors) {
  struct Case {
    const char* prop;
    QVariant value;
    const char* message;
  };
  // Text appears in the message in quotes, an empty variant as the bare word Null.
  const Case cases[] = {
      {"Left", "wide", "Could not convert variant 'wide' into type (Integer)"},
      {"Visible", QVariant(), "Could not convert variant Null into type (Boolean)"},
      {"FrameWidth", "thick", "Could not convert variant 'thick' into type (Double)"},
  };
  for (const Case& c : cases) {
    TestView v;
    try {
      v.SetPropValue(c.prop, c.value);
      ADD_FAILURE() << c.prop;
    } catch (const EVariantError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
  }
}

TEST(ViewObjectTest, RestrictionEightSilencesTheFlagSetters) {
  TestView v;
  v.Restrictions = 8;
  const quint16 before = v.Flags;
  // The setters neither change anything nor throw while the restriction is set. Once it is gone,
  // the same call works.
  v.SetPropValue("Stretched", true);
  v.SetPropValue("PrintVisible", false);
  EXPECT_EQ(v.Flags, before);
  v.Restrictions = 0;
  v.SetPropValue("Stretched", true);
  EXPECT_TRUE(v.Stretched());
}

TEST(ViewObjectTest, MemoListMethods) {
  TestView v;
  v.Memo = QStringList{"first"};
  struct Case {
    const char* method;
    QVariant p1, p2, p3;
    QVariant result;
    QStringList memo;
  };
  const Case cases[] = {
      {"MEMO.ADD", "1 + 2", {}, {}, {}, {"first", "3"}},
      {"GETINDEXPROPERTY", "MEMO", 0, {}, QStringLiteral("first"), {"first", "3"}},
      {"SETINDEXPROPERTY", "MEMO", 1, "three", {}, {"first", "three"}},
      {"MEMO.INDEXOF", "'three'", {}, {}, qint64(1), {"first", "three"}},
      {"MEMO.DELETE", "0", {}, {}, {}, {"three"}},
      {"MEMO.CLEAR", {}, {}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(v.DoMethod(c.method, c.p1, c.p2, c.p3), c.result) << c.method;
    EXPECT_EQ(v.Memo, c.memo) << c.method;
  }
  try {
    // The memo is empty after MEMO.CLEAR. Reading past the end raises an error that names the
    // index, not an empty result.
    v.DoMethod("GETINDEXPROPERTY", "MEMO", 5, {});
    ADD_FAILURE();
  } catch (const ERangeError& e) {
    EXPECT_THAT(e.what(), HasSubstr("List index out of bounds (5)"));
  }
  v.DoMethod("HIDE", {}, {}, {});
  EXPECT_FALSE(v.Visible);
  v.DoMethod("SHOW", {}, {}, {});
  EXPECT_TRUE(v.Visible);
}

TEST(ViewObjectTest, PropertyListOfBandsLeavesOutFramesAndAlignment) {
  TestView memo(QStringLiteral("TRMMemoView")), band(QStringLiteral("TRMBandView")),
      sub(QStringLiteral("TRMSubReportView"));
  // The property list is built here and depends on the class name given to each view.
  for (TestView* v : {&memo, &band, &sub}) v->RegisterProps();
  for (const char* name : {"FrameTyp", "FillColor", "Tag", "BandAlign", "PrintFrame"}) {
    EXPECT_NE(memo.FindPropRec(QString::fromLatin1(name).toUpper()), nullptr) << name;
    EXPECT_EQ(band.FindPropRec(name), nullptr) << name;
    EXPECT_EQ(sub.FindPropRec(name), nullptr) << name;
  }
  const TRMPropRec* style = memo.FindPropRec("framestyle");
  ASSERT_NE(style, nullptr);
  EXPECT_EQ(*style->EnumNames, QStringList({"psSolid", "psDash", "psDot", "psDashDot", "psDashDotDot", "psDouble"}));
  // The values are not positions: psDouble is sixth in the list but stands for 7, the solid double
  // line.
  EXPECT_EQ(style->EnumValues.toList().last(), 7);
  EXPECT_EQ(memo.FindPropRec("Name")->PropKind, 257);
  EXPECT_EQ(band.FindPropRec("Memo.Count")->PropKind, 0);
  memo.DeleteProp("TAG");
  EXPECT_EQ(memo.FindPropRec("Tag"), nullptr);
  // A value list that starts with a null variant counts as no values at all, so the property keeps
  // just its names.
  memo.AddEnumProp("E", "a;b", {}, {QVariant(), 1});
  EXPECT_TRUE(memo.FindPropRec("E")->EnumValues.isNull());
}

// A report with one page, made the active report for the length of a test. TearDown runs before
// the members are destroyed, so the globals are cleared while the objects they point to still
// exist.
class ReportFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    report = std::make_unique<TRMReport>();
    report->setObjectName("Report1");
    RMActiveReport = report.get();
    page = report->Pages()->Add();
  }
  void TearDown() override {
    RMActiveReport = nullptr;
    RMCurrentObject = nullptr;
  }
  // Puts a named view on the page, which then owns it. The returned pointer must not be deleted by
  // the caller.
  TestView* Add(const QString& name, QString cls = QStringLiteral("TRMMemoView")) {
    auto v = std::make_unique<TestView>(cls);
    v->Name = name;
    return static_cast<TestView*>(page->AddObject(std::move(v)));
  }
  std::unique_ptr<TRMReport> report;
  TRMPage* page = nullptr;
};

TEST_F(ReportFixture, UniqueNamesSkipNamesInAnyCase) {
  Add("MEMO1");
  Add("memo2");
  TestView v;
  // The new name is BaseName and the first free number. MEMO1 and memo2 block 1 and 2 although
  // their case differs, which leaves Memo3.
  v.BaseName = QStringLiteral("Memo");
  v.CreateUniqueName();
  EXPECT_EQ(v.Name, "Memo3");
}

TEST_F(ReportFixture, InvisibleObjectRunsItsBeforeScriptAndWritesNothing) {
  RMGlobalVariables()->SetVariable("RAN", 0);
  RMGlobalVariables()->SetVariable("AFTER", 0);
  TestView* v = Add("Memo1");
  v->TypeCode = 0;
  QStringList errors;
  // The compiled code goes straight into the view's script list, where PrintToStream finds it.
  RMGlobalInterpreter()->CompileScript({"begin RAN := 1 end"}, v->BeforePrintScript, errors);
  ASSERT_TRUE(errors.isEmpty()) << errors.join(' ').toStdString();
  RMGlobalInterpreter()->CompileScript({"begin AFTER := 1 end"}, v->AfterPrintScript, errors);
  ASSERT_TRUE(errors.isEmpty()) << errors.join(' ').toStdString();
  // The before-script still runs for a hidden view, so a script gets its chance to act. The stream
  // and the after-script are then skipped.
  v->Visible = false;
  TMemoryStream s;
  v->PrintToStream(s);
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(RMGlobalVariables()->GetVariable("RAN"), 1);
  EXPECT_EQ(RMGlobalVariables()->GetVariable("AFTER"), 0);
  // Visible again: written in prepared form, after-script run, tag restored.
  v->Visible = true;
  v->PreparedMode = true;
  v->Tag = QStringLiteral("n=[2*3]");
  v->Memo = QStringList{"text"};
  QStringList seen;
  // The handler gets the memo by reference: it sees the text before printing, and the line it adds
  // goes into the written record.
  report->OnBeforePrint = [&](QStringList& memo, TRMView*) {
    seen = memo;
    memo.append("added");
  };
  v->PrintToStream(s);
  EXPECT_EQ(RMGlobalVariables()->GetVariable("AFTER"), 1);
  EXPECT_EQ(v->Tag, "n=[2*3]");
  EXPECT_EQ(seen, QStringList{"text"});
  s.SetPosition(0);
  // The record is read back as version 40 and the former version returns at the end of the scope.
  endo::report::ScopedStreamVersion version(40);
  BuiltInViewClasses classes;
  auto copy = RMReadViewWithType(s, true);
  EXPECT_EQ(copy->Memo, QStringList({"text", "added"}));
  // The record holds the expanded tag, 2 * 3 = 6, while the view above still has its expression
  // for the next print.
  EXPECT_EQ(copy->Tag, "n=6");
}

TEST_F(ReportFixture, PrintingAlignsToTheCurrentBandAndExports) {
  TestView* v = Add("Memo1");
  v->TypeCode = 0;
  v->SetBounds(5, 0, 20, 10);
  TRMBand band;
  band.Y = 100;
  band.Height = 30;
  band.Width = 400;
  // Points to a local object and is not cleared by TearDown, so it has to be reset before the test
  // returns.
  RMCurrentBand = &band;
  struct Case {
    quint8 align, bandType;
    int top, width;
  };
  // The band covers 100 to 130 and the view is 10 high: alignment 5 puts it at the bottom, 130 -
  // 10 = 120, and 6 at the top, 100.
  const Case cases[] = {{5, 0, 120, 20}, {6, 0, 100, 20}, {4, 19, 100, 400}, {4, 5, 100, 400}};
  for (const Case& c : cases) {
    v->BandAlign = c.align;
    band.Type = c.bandType;
    // The row of band type 19 starts at 20 and has to be widened to the band's 400. The type 5 row
    // starts at 400 and has to stay there.
    v->Width = c.align == 4 && c.bandType != 19 ? 400 : 20;
    TMemoryStream s;
    v->PrintToStream(s);
    EXPECT_EQ(v->Top, c.top) << int(c.align);
    EXPECT_EQ(v->Width, c.width) << int(c.align);
    EXPECT_EQ(RMCurrentObject, v);
  }
  RMCurrentBand = nullptr;
  std::vector<std::tuple<TRMView*, int, int>> exported;
  report->OnExportObject = [&](TRMView* view, qint32 left, qint32 top) { exported.emplace_back(view, left, top); };
  v->ExportData();
  ASSERT_EQ(exported.size(), 1u);
  // The position is the one left by the last printed case: Left 5 from SetBounds, Top 100 from the
  // band.
  EXPECT_EQ(exported[0], std::make_tuple(static_cast<TRMView*>(v), 5, 100));
}

TEST_F(ReportFixture, AssignCopiesThroughTheRecordAndRestoresTheStreamVersion) {
  TestView* source = Add("Memo1");
  source->Memo = QStringList{"a", "b"};
  source->SetPropValue("FrameTyp", 15);
  source->ObjectID = 42;
  RMStreamVersion = 25;  // an older template is being read
  TestView copy;
  copy.Assign(*source);
  // Copying goes through the stream record, which uses the global version. Assign has to leave 25
  // in place, or the rest of an older template would be read in the wrong layout.
  EXPECT_EQ(RMStreamVersion, 25);
  RMStreamVersion = 40;
  EXPECT_EQ(copy.Name, "Memo1");
  EXPECT_EQ(copy.Memo, source->Memo);
  EXPECT_EQ(copy.GetPropValue("FrameTyp"), qint64(15));
  // The copy takes name, memo and frame but not the id of its source.
  EXPECT_NE(copy.ObjectID, 42);
}

// Texts are expanded again for every record: the same text gives each time
// the values of that moment, and its literal parts are kept in place.
TEST_F(ReportFixture, ExpandTagGivesCurrentValuesEachTime) {
  struct Case {
    const char* text;
    const char* first;
    const char* second;
  };
  // Neighbouring brackets are joined as text: 5 and 1 + 1 give "52". Brackets inside a quoted
  // string are literal, so '[Counter]' comes out unexpanded whatever the variable holds.
  const Case cases[] = {
      {"no brackets", "no brackets", "no brackets"},
      {"[Counter][1+1]", "52", "62"},
      {"a [Counter] b [Counter] c", "a 5 b 5 c", "a 6 b 6 c"},
      {"['[Counter]'] [Counter]", "[Counter] 5", "[Counter] 6"},
  };
  for (const Case& c : cases) {
    RMGlobalVariables()->SetVariable(QStringLiteral("Counter"), 5);
    QString text = QString::fromUtf8(c.text);
    TRMView::ExpandTag(text);
    EXPECT_EQ(text, QString::fromUtf8(c.first)) << c.text;
    RMGlobalVariables()->SetVariable(QStringLiteral("Counter"), 6);
    // ExpandTag overwrites its argument, so the second round has to start from the source text
    // again.
    text = QString::fromUtf8(c.text);
    TRMView::ExpandTag(text);
    EXPECT_EQ(text, QString::fromUtf8(c.second)) << c.text;
  }
  RMGlobalVariables()->Delete(RMGlobalVariables()->IndexOf(QStringLiteral("Counter")));
}

// Texts expanded once are known again by their characters: a text edited in
// place afterwards (the same string, the same length) is expanded from its
// new characters, expression and format suffix alike.
TEST_F(ReportFixture, ExpandTagFollowsATextEditedInPlace) {
  struct Case {
    const char* text;
    int at;
    char16_t now;
    const char* before;
    const char* after;
  };
  // Index 3 turns 1+1 into 1+2. Index 9 is the last digit of the format suffix, which goes from
  // two decimals to one, so 2.50 becomes 2.5. Index 0 changes a letter outside the brackets.
  const Case cases[] = {
      {"[1+1]", 3, u'2', "2", "3"},
      {"[2.5 #N8.2]", 9, u'1', "2.50", "2.5"},
      {"a [1] b", 0, u'c', "a 1 b", "c 1 b"},
  };
  for (const Case& c : cases) {
    // An equal text seen first, so that the edited one is known by its
    // own string only.
    QString seen = QString::fromUtf8(c.text);
    TRMView::ExpandTag(seen);
    QString line = QString::fromUtf8(c.text);
    // Expansion works on a copy, so that line keeps its brackets for the edit below.
    QString text = line;
    TRMView::ExpandTag(text);
    EXPECT_EQ(text, QString::fromUtf8(c.before)) << c.text;
    line[c.at] = QChar(c.now);
    text = line;
    TRMView::ExpandTag(text);
    EXPECT_EQ(text, QString::fromUtf8(c.after)) << c.text;
  }
}

TEST_F(ReportFixture, ExpandTagAndFindBandUnder) {
  QString text = QStringLiteral("[1+1] and ['[x]'] end");
  TRMView::ExpandTag(text);
  EXPECT_EQ(text, "2 and [x] end");

  TestDesigner designer;
  designer.Page = page;
  RMActiveDesigner = &designer;
  TestView* band1 = Add("Band1", "TRMBandView");
  band1->TypeCode = 2;
  band1->SetBounds(0, 0, 100, 50);
  TestView* band2 = Add("Band2", "TRMBandView");
  band2->TypeCode = 2;
  band2->SetBounds(0, 40, 100, 50);
  TestView* memo = Add("Memo1");
  memo->SetBounds(10, 45, 5, 5);
  // The bands cover 0 to 50 and 40 to 90, so the memo at 45 lies on both and the later one is
  // found. At 95 it is below both, and the result is null.
  EXPECT_EQ(memo->FindBandUnder(), band2);
  memo->SetBounds(10, 95, 5, 5);
  EXPECT_EQ(memo->FindBandUnder(), nullptr);

  // The "stretched" item sets the flag on every selected object.
  memo->Selected = true;
  QMenu menu;
  memo->AddPopupMenuItems(&menu);
  QAction* item = menu.actions().last();
  EXPECT_EQ(item->text(), QStringLiteral("伸展"));
  EXPECT_FALSE(item->isChecked());
  item->trigger();
  EXPECT_TRUE(memo->Stretched());
  EXPECT_FALSE(band1->Stretched());
  // The designer is told once before and once after the change, so the click counts as one step.
  EXPECT_EQ(designer.before, 1);
  EXPECT_EQ(designer.after, 1);
  // The designer is a local object, and the global must not outlive it.
  RMActiveDesigner = nullptr;
}

}  // namespace
