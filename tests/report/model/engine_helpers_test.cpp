// Engine helpers: units, display formats and the " #" suffix, the view
// factory, data-set and object look-ups, evaluation errors and singletons.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QPainter>

#include "platform/core/format_settings.h"
#include "platform/db/ado.h"
#include "report/expr/rm_utils.h"
#include "report/model/rm_dataset.h"
#include "report/model/rm_registries.h"
#include "report/model/rm_report.h"
#include "tests/report/model/report_object_fixture.h"

using ::testing::HasSubstr;

namespace {

// Unit 1 scales by 254/96, so 96 becomes 254 and back again. Codes 0 and 9 return the value
// unchanged. Unit 2 is checked by a round trip, with a tolerance because the two scalings need not
// cancel exactly in floating point.
TEST(EngineHelpersTest, UnitConversions) {
  EXPECT_DOUBLE_EQ(RMConvertToUnits(1, 96), 254);
  EXPECT_DOUBLE_EQ(RMConvertFromUnits(1, 254), 96);
  EXPECT_DOUBLE_EQ(RMConvertToUnits(0, 7), 7);
  EXPECT_DOUBLE_EQ(RMConvertFromUnits(9, 7), 7);
  EXPECT_NEAR(RMConvertFromUnits(2, RMConvertToUnits(2, 50)), 50, 1e-9);
}

TEST(EngineHelpersTest, FormatValueByFormatWord) {
  const QChar saved = endo::formats::DateSeparator();
  // The separator is a shared setting. It is set to a dash so the case expecting slashes shows
  // that the format brings its own, and the check after the loop shows that formatting leaves the
  // setting as it was.
  endo::formats::SetDateSeparator(QLatin1Char('-'));
  struct Case {
    const char* name;
    QVariant value;
    quint32 word;
    QString formatStr;
    QString expected;
  };
  // RMMakeFormat takes the kind, the sub-kind, the number of decimals and the decimal separator.
  // With 1, 1, 2 and a comma, 1234.5 is written with two decimals as 1234,50. The custom sub-kinds
  // read formatStr instead: 0.000 turns 3.14159 into 3.142, and no;yes gives its second part for
  // true. Null and blank text give an empty string, while text that is no number comes back as it
  // is.
  const Case cases[] = {
      {"fixed, comma", 1234.5, RMMakeFormat(1, 1, 2, ','), {}, "1234,50"},
      {"pattern, one decimal", 1234.5, RMMakeFormat(1, 0, 1, ','), {}, "1234,5"},
      {"grouped pattern", 1234567.0, RMMakeFormat(1, 2, 0, '.'), {}, "1,234,567"},
      {"number style", 1234.5, RMMakeFormat(1, 3, 2, '.'), {}, "1,234.50"},
      {"custom number pattern", 3.14159, RMMakeFormat(1, 4, 0, '.'), "0.000", "3.142"},
      {"number text", QStringLiteral("2.5"), RMMakeFormat(1, 1, 1, '.'), {}, "2.5"},
      {"date with slashes", QDate(2003, 1, 5), RMMakeFormat(2, 4, 0, 0), {}, "2003/01/05"},
      {"date in Chinese", QDate(2003, 1, 5), RMMakeFormat(2, 2, 0, 0), {}, QStringLiteral("2003年01月05日")},
      {"custom date", QDate(2003, 1, 5), RMMakeFormat(2, 7, 0, 0), "yyyy-mm-dd", "2003-01-05"},
      {"time", QDateTime(QDate(2003, 1, 5), QTime(9, 7, 3)), RMMakeFormat(3, 1, 0, 0), {}, "9:07:03"},
      {"boolean true", 1, RMMakeFormat(4, 1, 0, 0), {}, QStringLiteral("是")},
      {"boolean false", 0, RMMakeFormat(4, 1, 0, 0), {}, QStringLiteral("否")},
      {"custom boolean", true, RMMakeFormat(4, 4, 0, 0), "no;yes", "yes"},
      {"text kind, real", 0.1 + 0.2, 0, {}, "0.3"},
      {"text kind, text", QStringLiteral("abc"), 0, {}, "abc"},
      {"null", QVariant(), RMMakeFormat(1, 1, 2, '.'), {}, ""},
      {"blank text", QStringLiteral("  "), RMMakeFormat(1, 1, 2, '.'), {}, ""},
      {"kind without meaning", 5, RMMakeFormat(7, 0, 0, 0), {}, ""},
      {"text that is no number", QStringLiteral("abc"), RMMakeFormat(1, 1, 2, '.'), {}, "abc"},
      // Sub-kinds past the tables give the value as text.
      {"number sub-kind 9", 2.5, RMMakeFormat(1, 9, 2, '.'), {}, "2.5"},
      {"time sub-kind 5", QTime(1, 2, 3), RMMakeFormat(3, 5, 0, 0), {}, "01:02:03"},
      {"boolean sub-kind 200", 1, RMMakeFormat(4, 200, 0, 0), {}, "1"},
  };
  for (const Case& c : cases) EXPECT_EQ(RMFormatValue(c.value, c.word, c.formatStr), c.expected) << c.name;
  EXPECT_EQ(endo::formats::DateSeparator(), QLatin1Char('-'));
  endo::formats::SetDateSeparator(saved);
}

TEST(EngineHelpersTest, FormatSuffixOfExpressions) {
  struct Case {
    const char* text;
    const char* expression;
    quint32 word;
    const char* formatStr;
  };
  // A width and decimals, with or without N, give fixed decimals and a normalised string: 8,3
  // keeps the comma in the word but becomes N8.3. N before a pattern gives the custom sub-kind 4
  // and is itself removed. D and T both give kind 2, and the letter may be lower case. An unknown
  // letter gives word 0 and leaves the whole suffix as the string.
  const Case cases[] = {
      {"Sum #N8.2", "Sum", RMMakeFormat(1, 1, 2, '.'), "N8.2"},
      {"Sum #8,3", "Sum", RMMakeFormat(1, 1, 3, ','), "N8.3"},
      {"Sum #N#,##0.00", "Sum", RMMakeFormat(1, 4, 0, '.'), "#,##0.00"},
      {"Flag #Byes;no", "Flag", RMMakeFormat(4, 4, 0, 0), "yes;no"},
      {"Day #Dyyyy-mm-dd", "Day", RMMakeFormat(2, 7, 0, 0), "yyyy-mm-dd"},
      {"At #thh:nn", "At", RMMakeFormat(2, 7, 0, 0), "hh:nn"},
      {"Plain", "Plain", 0, "kept"},
      {"Other #Xabc", "Other", 0, "Xabc"},
  };
  for (const Case& c : cases) {
    QString text = QString::fromUtf8(c.text);
    // Both outputs start with recognisable values. With no suffix and no current object, the word
    // 99 has to become 0 while the string stays as it was.
    QString formatStr = QStringLiteral("kept");
    quint32 word = 99;
    RMParseFormatSuffix(text, formatStr, word);
    EXPECT_EQ(text, c.expression) << c.text;
    EXPECT_EQ(word, c.word) << c.text;
    EXPECT_EQ(formatStr, c.formatStr) << c.text;
  }
  // The current object's format is the default.
  TestView view;
  view.Format = RMMakeFormat(1, 3, 1, '.');
  view.FormatStr = QStringLiteral("own");
  RMCurrentObject = &view;
  QString text = QStringLiteral("Price");
  QString formatStr;
  quint32 word = 0;
  RMParseFormatSuffix(text, formatStr, word);
  RMCurrentObject = nullptr;
  EXPECT_EQ(word, view.Format);
  EXPECT_EQ(formatStr, "own");
  // A suffix that gives no format word leaves the current object's, also for
  // an expression already taken apart without an object.
  RMCurrentObject = &view;
  QString other = QStringLiteral("Other #Xabc");
  RMParseFormatSuffix(other, formatStr, word);
  RMCurrentObject = nullptr;
  EXPECT_EQ(other, "Other");
  EXPECT_EQ(word, view.Format);
  EXPECT_EQ(formatStr, "Xabc");
  // With the suffix parsed, the value formats as the suffix says.
  QString sum = QStringLiteral("[Sum #N8.2]").mid(1, 9);
  // mid(1, 9) took off the brackets and left Sum #N8.2. Its suffix asks for two decimals, so
  // 1234.567 comes out as 1234.57.
  RMParseFormatSuffix(sum, formatStr, word);
  EXPECT_EQ(RMFormatValue(1234.567, word, formatStr), "1234.57");
}

TEST(EngineHelpersTest, FactoryCodesNumberTheObjects) {
  BuiltInViewClasses classes;
  const std::pair<quint8, const char*> codes[] = {
      {0, "TRMMemoView"}, {1, "TRMPictureView"},  {2, "TRMBandView"},  {3, "TRMSubReportView"},
      {4, "TRMLineView"}, {5, "TRMCalcMemoView"}, {7, "TRMMoneyView"}, {8, "TRMRegionView"}};
  // The first id is not known beforehand, so the first view's id is compared with itself and taken
  // as the start. From then on each id has to be one above the last.
  qint32 lastId = -1;
  for (auto [code, name] : codes) {
    auto view = RMCreateViewByType(code, QString());
    ASSERT_NE(view, nullptr) << name;
    EXPECT_EQ(view->ClassName(), name);
    EXPECT_EQ(view->TypeCode, code);
    EXPECT_EQ(view->ObjectID, lastId < 0 ? view->ObjectID : lastId + 1);
    lastId = view->ObjectID;
  }
  // These codes make nothing even with a valid class name. They use up no id either, as the add-in
  // made next gets lastId + 1.
  for (quint8 code : {6, 9, 11, 255}) EXPECT_EQ(RMCreateViewByType(code, "TRMMemoView"), nullptr) << int(code);
  RMRegisterAddInObject({"TRMCheckBoxView", [] { return std::make_unique<TestView>("TRMCheckBoxView"); }}, "RM_CB", "");
  // Code 10 looks the add-in up by its class name, without regard to case.
  auto addIn = RMCreateViewByType(10, "trmcheckboxview");
  EXPECT_EQ(addIn->ClassName(), "TRMCheckBoxView");
  EXPECT_EQ(addIn->TypeCode, 10);
  EXPECT_EQ(addIn->ObjectID, lastId + 1);
  RMFreeRegistries();
}

TEST(EngineHelpersTest, FindDataSetMakesCountingSetsAndFindsComponents) {
  bool created = false;
  // A text that is a number makes a set with that many records. created comes back true and the
  // caller owns the result, so it goes into a unique_ptr at once.
  std::unique_ptr<TRMDataset> five(RMFindDataSet("5", created));
  ASSERT_TRUE(created);
  int records = 0;
  for (five->First(); !five->Eof(); five->Next()) ++records;
  EXPECT_EQ(records, 5);

  QObject owner;
  auto* data = new TRMUserDataset(&owner);
  data->setObjectName("Data1");
  auto* other = new QObject(&owner);
  other->setObjectName("Other1");
  RMActiveReportOwner = &owner;
  // Reset because the counting set turned it true. It has to stay false for a component that was
  // found, which belongs to owner and is not the caller's to delete.
  created = false;
  EXPECT_EQ(RMFindDataSet("Data1", created), data);
  EXPECT_FALSE(created);
  EXPECT_EQ(RMFindDataSet("Missing", created), nullptr);
  try {
    RMFindDataSet("Other1", created);
    ADD_FAILURE();
  } catch (const EInvalidCast& e) {
    EXPECT_THAT(e.what(), HasSubstr("Other1 is no report data set"));
  }
  RMActiveReportOwner = nullptr;
}

// Makes a report with Page1 holding Memo1 and Page2 holding Memo2 and sets it as the active
// report. TearDown clears the report, object and error globals, which would otherwise point at
// objects that are gone or carry an error into the next test.
class ReportHelpers : public ::testing::Test {
 protected:
  void SetUp() override {
    report.setObjectName("Report1");
    RMActiveReport = &report;
    for (int p = 0; p < 2; ++p) {
      TRMPage* page = report.Pages()->Add();
      page->Name = QStringLiteral("Page%1").arg(p + 1);
      auto v = std::make_unique<TestView>("TRMMemoView");
      v->Name = QStringLiteral("Memo%1").arg(p + 1);
      page->AddObject(std::move(v));
    }
  }
  void TearDown() override {
    RMActiveReport = nullptr;
    RMCurrentObject = nullptr;
    RMGeneratingReport = nullptr;
    RMErrorFlag = false;
    RMErrorMessage.clear();
  }
  TRMReport report;
};

TEST_F(ReportHelpers, ResolveObjectProperty) {
  TRMView* memo1 = report.FindObject("MEMO1");
  TRMView* memo2 = report.FindObject("memo2");
  RMCurrentObject = memo1;
  struct Case {
    const char* text;
    TRMObject* object;
    const char* prop;
  };
  // Page2 is counted from one and means GetPage(1); the rest of the path stays in prop, even if it
  // names a view. Memo.Count has no object called Memo, so the whole text is a property of the
  // current object. With an unknown object the result is null and prop still holds the part after
  // the dot.
  const Case cases[] = {
      {"Page2.Memo1.Visible", report.Pages()->GetPage(1), "Memo1.Visible"},
      {"Memo2.Left", memo2, "Left"},
      {"Visible", memo1, "Visible"},
      {"Memo.Count", memo1, "Memo.Count"},
      {"Page9.Visible", nullptr, "Visible"},
      {"Page0.Visible", nullptr, "Visible"},
      {"Nothing.Left", nullptr, "Left"},
  };
  for (const Case& c : cases) {
    // Starts as neither null nor a real object, so a null result must have been written by the
    // call.
    TRMObject* object = reinterpret_cast<TRMObject*>(1);
    QString prop;
    RMResolveObjectProperty(c.text, object, prop);
    EXPECT_EQ(object, c.object) << c.text;
    EXPECT_EQ(prop, c.prop) << c.text;
    if (object) {
      EXPECT_GT(object->PropCount(), 0) << c.text;
    }
  }
}

TEST_F(ReportHelpers, EvaluationErrorMessageStopsTheReport) {
  TRMView* memo = report.FindObject("Memo1");
  memo->Memo = QStringList{"[A]", "[B]"};
  RMCurrentObject = memo;
  RMGeneratingReport = &report;
  RMBuildEvalErrorMessage(EVariantError("bad value"));
  EXPECT_TRUE(RMErrorFlag);
  EXPECT_TRUE(report.Terminated);
  // Each memo line ends in a carriage return and one more makes the blank line, so [B] is followed
  // by two before the report's name.
  EXPECT_EQ(RMErrorMessage, QStringLiteral("计算时发生错误\r[A]\r[B]\r\r报表: Report1\r对象: Memo1\r\rbad value"));
}

TEST(EngineHelpersTest, HatchBitmapConstantsAndDrawing) {
  const QImage& hatch = RMHatchBitmap();
  ASSERT_EQ(hatch.size(), QSize(8, 8));
  EXPECT_EQ(hatch.pixel(0, 0) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(hatch.pixel(1, 0) & 0xFFFFFF, 0xC0C0C0u);
  EXPECT_EQ(hatch.pixel(3, 5) & 0xFFFFFF, 0xFFFFFFu);

  TRMVariables* constants = RMGetScriptConstants();
  EXPECT_EQ(constants->GetVariable("clTransparent"), qint64(0x1FFFFFFF));
  EXPECT_EQ(constants->GetVariable("clRed"), qint64(0x0000FF));
  EXPECT_EQ(constants->GetVariable("mb_IconWarning"), qint64(48));
  EXPECT_EQ(constants->GetVariable("psDouble"), qint64(7));
  EXPECT_EQ(constants->GetVariable("crlf"), QStringLiteral("\r\n"));
  EXPECT_TRUE(constants->Sorted());

  QImage target(4, 4, QImage::Format_RGB32);
  target.fill(Qt::white);
  QImage source(2, 2, QImage::Format_ARGB32);
  source.fill(Qt::blue);
  for (bool forPrinter : {false, true}) {
    QPainter painter(&target);
    // The 2 by 2 source has to be stretched over the whole rectangle, otherwise pixel (3, 3) would
    // lie outside it.
    RMDrawGraphic(&painter, QRect(0, 0, 4, 4), source, forPrinter);
    painter.end();
    EXPECT_EQ(target.pixel(3, 3), QColor(Qt::blue).rgb()) << forPrinter;
  }
  EXPECT_EQ(RMCreateRotatedFont(QFont("Sans", 12)).Rotation, -90);
}

}  // namespace

namespace {

TEST_F(ReportHelpers, CurrentDBDataSetFollowsTheBandType) {
  TRMPage* page = report.Pages()->GetPage(0);
  TADOQuery master, detail, own;
  TRMDBDataSet masterSource, detailSource, ownSource;
  masterSource.SetDataSet(&master);
  detailSource.SetDataSet(&detail);
  ownSource.SetDataSet(&own);
  TRMUserDataset counting;
  TRMBand masterBand, detailBand, current;
  masterBand.DataSet = &masterSource;
  detailBand.DataSet = &detailSource;
  page->Bands[5] = &masterBand;
  page->Bands[8] = &detailBand;
  report.SetDataset(&ownSource);
  RMCurrentPage = page;
  RMCurrentBand = &current;
  struct Case {
    quint8 bandType;
    TDataSet* expected;
  };
  // Types 0, 6 and 16 read the band stored at index 5, types 8 and 9 the one at index 8, and types
  // 7 and 13 the report's own data set. Type 11 has none.
  const Case cases[] = {{0, &master}, {6, &master},  {16, &master}, {8, &detail},
                        {9, &detail}, {11, nullptr}, {7, &own},     {13, &own}};
  for (const Case& c : cases) {
    current.Type = c.bandType;
    EXPECT_EQ(RMCurrentDBDataSet(), c.expected) << int(c.bandType);
  }
  report.SetDataset(&counting);
  current.Type = 7;
  EXPECT_EQ(RMCurrentDBDataSet(), nullptr) << "a data set without a host data set";
  page->Type = ptDialog;
  current.Type = 0;
  EXPECT_EQ(RMCurrentDBDataSet(), nullptr) << "dialog page";
  RMCurrentBand = nullptr;
  EXPECT_EQ(RMCurrentDBDataSet(), nullptr) << "no band";
  RMCurrentPage = nullptr;
  // The bands are locals of this test while the page belongs to the fixture, so the page must let
  // go of them before they end.
  page->Bands = {};
}

TEST(EngineHelpersTest, FontProperties) {
  QFont font("Sans", 9);
  TColor color = clBlack;
  TRMObject::SetFontProp(font, color, "FONT.NAME", "Serif");
  TRMObject::SetFontProp(font, color, "FONT.SIZE", 14);
  TRMObject::SetFontProp(font, color, "FONT.STYLE", 3);  // italic and bold
  TRMObject::SetFontProp(font, color, "FONT.COLOR", 255);
  // An unknown name is ignored when set and reads back as an invalid variant. The colour is passed
  // separately because QFont holds none.
  TRMObject::SetFontProp(font, color, "FONT.OTHER", 1);
  EXPECT_EQ(font.family(), "Serif");
  EXPECT_EQ(font.pointSize(), 14);
  EXPECT_TRUE(font.bold() && font.italic() && !font.underline());
  EXPECT_EQ(color, 255);
  EXPECT_EQ(TRMObject::GetFontProp(font, color, "FONT.STYLE"), qint64(3));
  EXPECT_EQ(TRMObject::GetFontProp(font, color, "FONT.SIZE"), qint64(14));
  EXPECT_EQ(TRMObject::GetFontProp(font, color, "FONT.OTHER"), QVariant());
}

}  // namespace
