// The records browser, its statistics and export, and the two search
// windows, on a real program folder and database.
#include "app/records/records_browser.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QToolButton>
#include <functional>

#include "app/data/exam_store.h"
#include "app/data/record_queries.h"
#include "app/records/patient_search.h"
#include "app/shell/db_nav_plus.h"
#include "app/shell/thumbnail_strip.h"
#include "grid/core/columns.h"
#include "grid/core/db_grid.h"
#include "grid/editors/date_edit.h"
#include "platform/core/codepage_qt.h"
#include "platform/core/modal.h"
#include "platform/db/fields.h"
#include "report/grid_print/rm_form_report.h"
#include "report/model/rm_page.h"
#include "report/model/rm_report.h"
#include "report/model/rm_rich_view.h"
#include "report/print/rm_printer.h"
#include "report/print/rm_printer_list.h"
#include "tests/app/support/main_form_fixture_test.h"
#include "tests/app/support/nav_buttons_test.h"

namespace {

// One row for the data table as plain literals: texts in UTF-8, the date in ISO form. ysk and sjk
// are the amounts the statistics add up under the headings 应收金额 and 实收金额.
struct Exam {
  const char* id;
  const char* name;
  const char* sex;
  const char* kb;
  const char* date;
  double ysk, sjk;
};

// Adds to the main window fixture a fixed set of examinations, readers that turn data sets into
// comparable lists, and access to the browser and search windows through the application's own
// registry, as the program reaches them.
class RecordsBrowserTest : public MainFormFixture {
 protected:
  void Insert(const Exam& e) {
    TADOQuery q;
    q.SetConnection(Connection());
    // Values go in as parameters, so a name such as O'Brien or 50% reaches the table unchanged and
    // the search tests can rely on it. The examining doctor is the same in all rows, which gives
    // the statistics by doctor exactly one group.
    q.SQL()->SetText(
        QStringLiteral("insert into data (ID, xm, xb, kb, Jcrq, ysk, sjk, jcys) values (:id, :xm, :xb, :kb, :jcrq, "
                       ":ysk, :sjk, :jcys)"));
    auto set = [&](const char* name, const QVariant& v) {
      q.Parameters()->ParamByName(QLatin1String(name))->SetValue(v);
    };
    set("id", QString::fromUtf8(e.id));
    set("xm", QString::fromUtf8(e.name));
    set("xb", QString::fromUtf8(e.sex));
    set("kb", QString::fromUtf8(e.kb));
    set("jcrq", QDate::fromString(QLatin1String(e.date), Qt::ISODate));
    set("ysk", e.ysk);
    set("sjk", e.sjk);
    set("jcys", QStringLiteral("李医生"));
    q.ExecSQL();
  }
  void InsertSample() {
    // The names carry a quote, a percent sign and brackets, and 张三 is also the beginning of 张三丰,
    // which separates partial from exact matching. IDs and dates rise together, so newest first
    // means the same by either. The fractions .5 and .25 are exact in binary, so the sums can be
    // compared as text: 内科 gives 100.5 + 20.25 = 120.75.
    const Exam exams[] = {
        {"20240501-1", "张三", "男", "内科", "2024-05-01", 100.5, 100.5},
        {"20240502-2", "O'Brien", "女", "外科", "2024-05-02", 80, 60},
        {"20240503-3", "50%", "男", "内科", "2024-05-03", 20.25, 20},
        {"20240504-4", "[a]", "女", "外科", "2024-05-04", 10, 0},
        {"20240505-5", "张三丰", "男", "儿科", "2024-05-05", 5, 5},
    };
    for (const Exam& e : exams) Insert(e);
  }
  // The sample, examination 20240503-3 with one picture, x.jpg, in its
  // folder and in image1; the folder.
  QString InsertSampleWithAPicture() {
    InsertSample();
    const QString folder = endo::app::StorePath(endo::app::MakePictureFolder(QStringLiteral("20240503-3")));
    WritePicture(folder + QStringLiteral("x.jpg"), Qt::red, "JPEG");
    // The row holds the bare file name; the folder follows from the examination's ID.
    Connection()->Execute(QStringLiteral("insert into image1 (PROTOKOL, PicData) values ('20240503-3', 'x.jpg')"));
    return folder;
  }
  // Rows of a data set as "col0|col1|..." lines, in order.
  static QStringList Rows(TDataSet* ds) {
    QStringList rows;
    // Walks the data set itself, so its current record is at the end afterwards. A test that needs
    // a particular record has to locate it again.
    for (ds->First(); !ds->Eof(); ds->Next()) {
      QStringList cells;
      // AsString gives the plain value, 120.5, not the two-decimal text the grid displays.
      for (TField* f : ds->Fields()) cells << f->AsString();
      rows << cells.join(QLatin1Char('|'));
    }
    return rows;
  }
  static QStringList Ids(TDataSet* ds) {
    QStringList ids;
    for (ds->First(); !ds->Eof(); ds->Next()) ids << ds->FieldByName(QStringLiteral("ID"))->AsString();
    return ids;
  }
  // The registry finds the window by name, so repeated calls work on the same browser. Each call
  // also activates it again, which a test can use to have the records listed anew.
  Tdata* Browser() {
    auto* browser = endo::Application()->FindOrCreate<Tdata>(QStringLiteral("data"));
    browser->FormActivate();
    return browser;
  }
  // Not activated here, because activation sets the search up for today's date and the tests
  // choose when that happens.
  Task_form* Search() { return endo::Application()->FindOrCreate<Task_form>(QStringLiteral("ask_form")); }
};

TEST_F(RecordsBrowserTest, ActivationListsEveryExaminationNewestFirstWithTheCount) {
  InsertSample();
  Tdata* browser = Browser();
  EXPECT_EQ(Ids(browser->ADOQuery1),
            (QStringList{"20240505-5", "20240504-4", "20240503-3", "20240502-2", "20240501-1"}));
  EXPECT_EQ(browser->pos(), QPoint(2, 34));
  // The footer keeps its label under column 0 and the number of listed examinations under column
  // 1; both are read as the grid would paint them.
  EXPECT_EQ(browser->DBGridEh1->FooterValueText(0, browser->DBGridEh1->Columns().Items(1)), QStringLiteral("5"));
  EXPECT_EQ(browser->DBGridEh1->FooterValueText(0, browser->DBGridEh1->Columns().Items(0)),
            QStringLiteral("总检查人数："));
}

// The five statistics with no, a start, an end and both dates: exact sums,
// and the Jet text of the same statement gives the same rows.
TEST_F(RecordsBrowserTest, StatisticsSumTheFeesOfTheRange) {
  InsertSample();
  Tdata* browser = Browser();
  // The two dates are typed into the editors, jetCondition is the same range written as literal
  // SQL, and byKb holds the expected rows as department, amount due and amount received.
  struct Case {
    const char* from;
    const char* to;
    const char* jetCondition;
    QStringList byKb;
  } const cases[] = {
      {"", "", "  ", {"内科|120.75|120.5", "儿科|5|5", "外科|90|60"}},
      {"2024-05-02", "", " where  jcrq>=#2024-05-02#", {"内科|20.25|20", "儿科|5|5", "外科|90|60"}},
      {"", "2024-05-03", " where jcrq<=#2024-05-03#", {"内科|120.75|120.5", "外科|80|60"}},
      {"2024-05-02", "2024-05-04", " where jcrq>=#2024-05-02# and jcrq<=#2024-05-04#", {"内科|20.25|20", "外科|90|60"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + ".." + c.to);
    // The text with four, two and two blanks is the editor's empty mask and stands for no limit on
    // that side.
    browser->fromdate->SetText(*c.from ? QString::fromLatin1(c.from) : QStringLiteral("    -  -  "));
    browser->todate->SetText(*c.to ? QString::fromLatin1(c.to) : QStringLiteral("    -  -  "));
    browser->SpeedButton4Click();
    QStringList rows = Rows(browser->ADODataSet1);
    // Both lists are sorted because the order of the groups is not part of what is promised here.
    rows.sort();
    QStringList expected = c.byKb;
    expected.sort();
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(browser->ADODataSet1->Fields().front()->FieldName(), QStringLiteral("患者科别"));
    // Checked in each round, since the columns must have their width after the statement is
    // exchanged, not only the first time.
    EXPECT_EQ(browser->DBGridEh2->Columns().Items(0)->Width(), 160);
    // The literal statement of the same question.
    TADOQuery literal;
    literal.SetConnection(Connection());
    // Asks the same question on the same connection with the dates written between # signs. Both
    // ways of passing a date must select the same days, including the day of each limit.
    literal.SQL()->SetText(QStringLiteral("select kb as 患者科别,sum(ysk) as 应收金额,sum(sjk) as 实收金额 from data") +
                           QString::fromLatin1(c.jetCondition) + QStringLiteral("  group by kb "));
    literal.Open();
    QStringList literalRows = Rows(&literal);
    literalRows.sort();
    EXPECT_EQ(literalRows, expected);
  }
  // The other four group by their own column.
  browser->fromdate->SetText(QStringLiteral("    -  -  "));
  browser->todate->SetText(QStringLiteral("    -  -  "));
  struct Other {
    // A pointer to the click method lets one loop press all four buttons; the heading of the first
    // column then tells which statement ran.
    void (Tdata::*click)();
    const char* heading;
    int groups;
  } const others[] = {{&Tdata::SpeedButton5Click, "检查医师", 1},
                      {&Tdata::SpeedButton6Click, "送检医师", 1},
                      {&Tdata::SpeedButton7Click, "检查项目", 1},
                      {&Tdata::SpeedButton8Click, "检查日期", 5}};
  for (const Other& o : others) {
    (browser->*o.click)();
    EXPECT_EQ(browser->ADODataSet1->Fields().front()->FieldName(), QString::fromUtf8(o.heading));
    EXPECT_EQ(browser->ADODataSet1->RecordCount(), o.groups) << o.heading;
  }
}

TEST_F(RecordsBrowserTest, ABadDateTextIsNamedAndTheShownStatisticsStay) {
  InsertSample();
  Tdata* browser = Browser();
  browser->fromdate->SetText(QStringLiteral("    -  -  "));
  browser->todate->SetText(QStringLiteral("    -  -  "));
  browser->SpeedButton4Click();
  // Three departments without a date limit. This is the result that must survive the refused
  // request below.
  ASSERT_EQ(browser->ADODataSet1->RecordCount(), 3);
  EXPECT_TRUE(browser->StatisticsReportHeader().front().indexOf(QStringLiteral("至")) < 0);
  // A text that is neither blank nor a date stays in the editor.
  browser->fromdate->setFocus();
  // Typed from position 0, the four digits fill only the year and leave an unfinished date, which
  // is what the next click must refuse.
  browser->fromdate->setCursorPosition(0);
  QTest::keyClicks(browser->fromdate, QStringLiteral("2024"));
  ASSERT_EQ(browser->fromdate->GetText(), QStringLiteral("2024-  -  "));
  // A different statistic is requested on purpose: had it run, the first heading would be 检查医师 and
  // the row count 1.
  browser->SpeedButton5Click();
  ASSERT_FALSE(messages_.Texts().isEmpty());
  EXPECT_TRUE(messages_.Texts().last().startsWith(QStringLiteral("开始日期")))
      << messages_.Texts().last().toStdString();
  EXPECT_EQ(browser->ADODataSet1->Fields().front()->FieldName(), QStringLiteral("患者科别"));
  EXPECT_EQ(browser->ADODataSet1->RecordCount(), 3);
}

TEST_F(RecordsBrowserTest, StatisticsTitleShowsTheRangeTheyWereComputedWith) {
  InsertSample();
  Tdata* browser = Browser();
  // Only the start is set, so the title must end with an open range: the date, then 至 with nothing
  // after it.
  browser->fromdate->SetText(QStringLiteral("2024-05-02"));
  browser->todate->SetText(QStringLiteral("    -  -  "));
  browser->SpeedButton4Click();
  // Changing an editor afterwards does not change what was computed.
  browser->todate->SetText(QStringLiteral("2024-06-01"));
  const QString title = browser->StatisticsReportHeader().front();
  EXPECT_TRUE(title.endsWith(QStringLiteral("(2024-05-02至)"))) << title.toStdString();
}

// The texts of the first prepared page of the report a print button shows.
QStringList PrintedTexts(const std::function<void()>& click) {
  QStringList texts;
  TRMCustomGridReport::ReportRunner = [&](TRMReport* r, int mode) {
    EXPECT_EQ(mode, 1);
    // A failed ASSERT leaves only this function. The click then ends normally and the caller gets
    // an empty or partial list, along with the recorded failure.
    ASSERT_TRUE(r->PrepareReport());
    TRMEMFPages* pages = r->EMFPages();
    ASSERT_GE(pages->GetCount(), 1);
    // The page objects can be read only after the page has been built from its prepared form.
    pages->BuildPage(0);
    TRMPage* page = pages->GetPage(0)->Page.get();
    for (int i = 0; i < page->ObjectCount(); ++i) {
      TRMView* v = page->Object(i);
      if (auto* rich = dynamic_cast<TRMRichView*>(v))
        texts << rich->RichEdit->toPlainText().split(QLatin1Char('\n'));
      else
        texts << v->Memo.join(QLatin1Char('|')).remove(QChar(1));
    }
    // Releases the built page once its texts are copied; v and page must not be used after this.
    pages->GetPage(0)->Page.reset();
  };
  click();
  // ReportRunner is static and the function stored in it refers to the local texts, so it has to
  // be removed before this function returns.
  TRMCustomGridReport::ReportRunner = nullptr;
  return texts;
}

TEST_F(RecordsBrowserTest, BothGridsPrintUnderTheirTitles) {
  InsertSample();
  // Both printed titles are read from the settings table, so they are stored before anything is
  // printed.
  Connection()->Execute(QStringLiteral("update system set [pic-titil]='某医院内镜检查记录', [count-titil]='费用统计'"));
  Tdata* browser = Browser();
  const QStringList records = PrintedTexts([&] { browser->SpeedButton2Click(); });
  // contains compares whole entries of the list, so "5" must stand as a text of its own, here the
  // examination count in the footer; a 5 inside a date or an ID does not satisfy it.
  for (const char* expected : {"某医院内镜检查记录", "内镜号", "送检医师", "O'Brien", "[a]", "总检查人数：", "5"})
    EXPECT_TRUE(records.contains(QString::fromUtf8(expected))) << expected << "\n" << records.join(", ").toStdString();

  browser->fromdate->SetText(QStringLiteral("2024-05-02"));
  browser->todate->SetText(QStringLiteral("2024-05-04"));
  // The statistics must be computed first, as the print button works on the shown result and its
  // range.
  browser->SpeedButton4Click();
  const QStringList statistics = PrintedTexts([&] { browser->SpeedButton9Click(); });
  for (const char* expected : {"费用统计(2024-05-02至2024-05-04)", "患者科别", "应收金额", "内科", "外科"})
    EXPECT_TRUE(statistics.contains(QString::fromUtf8(expected))) << expected << "\n"
                                                                  << statistics.join(", ").toStdString();
}

// The printed statistics show the amounts as the grid shows them, two
// decimals (120.50, not 120.5).
TEST_F(RecordsBrowserTest, PrintedAmountsAreWrittenAsTheGridShowsThem) {
  InsertSample();
  Tdata* browser = Browser();
  browser->fromdate->SetText(QStringLiteral("    -  -  "));
  browser->todate->SetText(QStringLiteral("    -  -  "));
  browser->SpeedButton4Click();
  QStringList shown;
  // Reads columns 1 and 2, the two amounts, as displayed. The loop leaves the data set behind its
  // last row, and the report must still print all rows from there.
  for (browser->ADODataSet1->First(); !browser->ADODataSet1->Eof(); browser->ADODataSet1->Next())
    for (int column : {1, 2}) shown << browser->ADODataSet1->Fields()[size_t(column)]->DisplayText();
  // Makes sure the grid really shows two decimals; without it the comparison below would also hold
  // if grid and report both wrote 120.5.
  EXPECT_TRUE(shown.contains(QStringLiteral("120.50"))) << shown.join(", ").toStdString();
  EXPECT_TRUE(shown.contains(QStringLiteral("5.00"))) << shown.join(", ").toStdString();
  const QStringList printed = PrintedTexts([&] { browser->SpeedButton9Click(); });
  for (const QString& amount : shown)
    EXPECT_TRUE(printed.contains(amount)) << amount.toStdString() << "\n" << printed.join(", ").toStdString();
}

// Each grid report is titled by its printed title, or by the window's or the
// group's caption when the settings have none; printed to PDF, the file
// takes that name, never "Untitled".
TEST_F(RecordsBrowserTest, PrintedFilesAreNamedAfterTheReportsTitle) {
  InsertSample();
  QTemporaryDir out;
  qputenv("ENDO_PDF_DIR", out.path().toUtf8());
  // Runs on each way out, including a failed ASSERT, so later tests don't write their PDFs to a
  // folder that has been deleted.
  const auto unset = qScopeGuard([] { qunsetenv("ENDO_PDF_DIR"); });
  // The texts put into the settings and the start editor, followed by the file names expected for
  // the records and the statistics. With an empty title and a date only the range is left as the
  // name; with neither, the group's caption is used.
  struct Case {
    const char* recordsTitle;
    const char* countTitle;
    const char* from;
    const char* recordsFile;
    const char* statisticsFile;
  } const cases[] = {
      {"某医院内镜检查记录", "费用统计", "2024-05-02", "某医院内镜检查记录.pdf", "费用统计(2024-05-02至).pdf"},
      {"", "", "2024-05-02", "全部数据显示.pdf", "(2024-05-02至).pdf"},
      {"", "", "    -  -  ", "全部数据显示.pdf", "分类费用统计.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recordsFile);
    // Clears the previous round's files, so that the count at the end covers this round alone.
    for (const QString& f : QDir(out.path()).entryList(QDir::Files)) QFile::remove(out.filePath(f));
    // The arg call with two values fills both places in one pass, so a title containing a percent
    // mark would not be filled in a second time.
    Connection()->Execute(QStringLiteral("update system set [pic-titil]='%1', [count-titil]='%2'")
                              .arg(QString::fromUtf8(c.recordsTitle), QString::fromUtf8(c.countTitle)));
    Tdata* browser = Browser();
    TRMCustomGridReport::ReportRunner = [](TRMReport* r, int) {
      ASSERT_TRUE(r->PrepareReport());
      // "PDF" chosen in the print dialog.
      RMGetPrinter()->SetPrinterIndex(RMGetPrinterList()->PdfIndex());
      r->PrintPreparedReport(QString(), 1, 0, true);
    };
    browser->SpeedButton2Click();
    EXPECT_EQ(RMGetPrinter()->LastOutputFile, out.filePath(QString::fromUtf8(c.recordsFile)));
    browser->fromdate->SetText(QString::fromLatin1(c.from));
    browser->todate->SetText(QStringLiteral("    -  -  "));
    browser->SpeedButton4Click();
    browser->SpeedButton9Click();
    EXPECT_EQ(RMGetPrinter()->LastOutputFile, out.filePath(QString::fromUtf8(c.statisticsFile)));
    // The runner is static, so it is taken out again at the end of each round.
    TRMCustomGridReport::ReportRunner = nullptr;
    // Exactly the two reports: a file under any further name, such as a default one, would raise
    // the count.
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files).size(), 2);
  }
}

// No statistic has been calculated since the browser was opened. The click must produce just this
// one message and not run a report.
TEST_F(RecordsBrowserTest, PrintingStatisticsWithoutAnyIsRefused) {
  Tdata* browser = Browser();
  browser->SpeedButton9Click();
  EXPECT_EQ(messages_.Texts(), QStringList{QStringLiteral("没有可打印的查询统计项目!")});
}

// Typed text is matched as typed: quotes, "%", "_" and "[" are themselves.
TEST_F(RecordsBrowserTest, PatientSearchMatchesTypedTextLiterally) {
  InsertSample();
  Task_form* search = Search();
  search->FormActivate();
  // Activation limits the list to today, and the sample is older, so the date is blanked to leave
  // the typed name as the only condition.
  search->DBDateTimeEditEh1->SetText(QStringLiteral("    -  -  "));
  struct Case {
    const char* typed;
    QStringList ids;
  } const cases[] = {
      {"O'B", {"20240502-2"}},
      {"50%", {"20240503-3"}},
      {"%", {"20240503-3"}},
      {"[a]", {"20240504-4"}},
      {"_", {}},
      {"张三", {"20240505-5", "20240501-1"}},
      {"", {"20240505-5", "20240504-4", "20240503-3", "20240502-2", "20240501-1"}},
  };
  for (const Case& c : cases) {
    search->Edit1->setText(QString::fromUtf8(c.typed));  // every change searches
    EXPECT_EQ(Ids(search->ADOQuery1), c.ids) << c.typed;
  }
  // Keystrokes: the last text wins.
  search->Edit1->clear();
  // Each key changes the text and starts a search, so the list must end up matching the whole
  // word, not one of its beginnings. It also shows that a match may lie in the middle of a name.
  QTest::keyClicks(search->Edit1, QStringLiteral("Brien"));
  EXPECT_EQ(Ids(search->ADOQuery1), QStringList{"20240502-2"});
}

TEST_F(RecordsBrowserTest, PatientSearchCombinesItsFieldsAndTheDate) {
  InsertSample();
  Task_form* search = Search();
  search->FormActivate();
  // Today's list is empty: the sample is older.
  EXPECT_TRUE(search->ADOQuery1->IsEmpty());
  // Setting the date takes effect with the button; the list is read only after the click.
  search->DBDateTimeEditEh1->SetText(QStringLiteral("2024-05-03"));
  search->BitBtn1Click();
  EXPECT_EQ(Ids(search->ADOQuery1), QStringList{"20240503-3"});
  search->DBDateTimeEditEh1->SetText(QStringLiteral("    -  -  "));
  // With the date blank the sex is the sole condition, which leaves the two women, newest first.
  search->ComboBox1->setEditText(QStringLiteral("女"));
  search->BitBtn1Click();
  EXPECT_EQ(Ids(search->ADOQuery1), (QStringList{"20240504-4", "20240502-2"}));
  // "清空选项" lists what the cleared criteria match: everything.
  search->Edit1->setText(QStringLiteral("O'"));
  search->BitBtn4Click();
  EXPECT_EQ(search->ADOQuery1->RecordCount(), 5);
  EXPECT_TRUE(search->Edit1->text().isEmpty());
  EXPECT_TRUE(search->ComboBox1->currentText().isEmpty());
}

TEST_F(RecordsBrowserTest, MainWindowLoadsOnlyAChosenExamination) {
  InsertSample();
  const QString held = NewSavedExamination(QStringLiteral("李四"));
  // Text that was typed but not saved shows whether the main window was reloaded: it must survive
  // a search left without choosing.
  form_->Edit4->setText(QStringLiteral("未保存的名字"));
  struct Case {
    bool choose;
    // The rejected search comes first, since the accepted one replaces the typed name that the
    // other case looks for.
    const char* expectName;
  } const cases[] = {{false, "未保存的名字"}, {true, "O'Brien"}};
  for (const Case& c : cases) {
    endo::ScopedModalHandler modal;
    // Plays the user inside the search window: it finds O'Brien in both cases, but only one of
    // them chooses the record. Finding alone must change nothing in the main window.
    endo::SetModalHandler([&](QDialog* dialog) {
      auto* search = qobject_cast<Task_form*>(dialog);
      search->Edit1->setText(QStringLiteral("O'Brien"));
      if (c.choose) search->BitBtn3Click();
      return c.choose ? int(QDialog::Accepted) : int(QDialog::Rejected);
    });
    form_->SpeedButton23Click();
    EXPECT_EQ(form_->Edit4->text(), QString::fromUtf8(c.expectName)) << c.choose;
  }
  EXPECT_FALSE(held.isEmpty());
}

TEST_F(RecordsBrowserTest, FilterWindowComparesWholeTextsWithAndOrOr) {
  InsertSample();
  Tdata* browser = Browser();
  auto* filter = endo::Application()->FindOrCreate<TForm13>(QStringLiteral("form13"));
  // The filter has no list of its own. It rewrites the browser's query, so the results and the
  // footer are read from the browser.
  filter->SetTargetQuery(browser->ADOQuery1);
  filter->Edit_xm->setText(QStringLiteral("张三"));
  filter->kb_Cmb->setEditText(QStringLiteral("外科"));
  filter->BitBtn1Click();
  EXPECT_EQ(Ids(browser->ADOQuery1), QStringList{});  // AND: nobody is both
  // The footer must follow the filtered list, not keep the count from activation.
  EXPECT_EQ(browser->DBGridEh1->FooterValueText(0, browser->DBGridEh1->Columns().Items(1)), QStringLiteral("0"));
  // The second choice joins the conditions with OR: 20240501-1 matches by name, and 20240502-2 and
  // 20240504-4 by department.
  filter->RadioGroup1_items[1]->setChecked(true);
  filter->BitBtn1Click();
  QStringList ids = Ids(browser->ADOQuery1);
  ids.sort();
  EXPECT_EQ(ids, (QStringList{"20240501-1", "20240502-2", "20240504-4"}));  // "张三丰" is no exact match
  EXPECT_EQ(browser->DBGridEh1->FooterValueText(0, browser->DBGridEh1->Columns().Items(1)), QStringLiteral("3"));
  // No condition: the question, and the window stays open.
  filter->Edit_xm->clear();
  filter->kb_Cmb->setEditText(QString());
  // A dialog closes with 1 for accepted or 0 for rejected. A result still at -1 after the click
  // shows that the window was not closed.
  filter->setResult(-1);
  filter->BitBtn1Click();
  EXPECT_EQ(messages_.Texts().last(), QStringLiteral("没有查询项目？"));
  EXPECT_EQ(filter->result(), -1);
  // The refused click must leave the previous filter's three records in place.
  EXPECT_EQ(browser->ADOQuery1->RecordCount(), 3);
  // Dates.
  filter->fromdate->SetText(QStringLiteral("2024-05-04"));
  filter->todate->SetText(QStringLiteral("    -  -  "));
  filter->BitBtn3Click();
  EXPECT_EQ(Ids(browser->ADOQuery1), (QStringList{"20240505-5", "20240504-4"}));
}

// Pictures of the current record: newest first, an unreadable one as a
// placeholder; the export copies files byte for byte and writes the text in
// GB18030 with CR LF, twice into the same folder.
TEST_F(RecordsBrowserTest, StripAndExportOfTheCurrentRecord) {
  InsertSample();
  const QString id = QStringLiteral("20240501-1");
  const QString folder = endo::app::StorePath(endo::app::MakePictureFolder(id));
  TADOQuery q;
  q.SetConnection(Connection());
  q.SQL()->SetText(QStringLiteral("insert into image1 (PROTOKOL, PicData) values (:p, :d)"));
  // Two rows get real files below. gone.jpg keeps only its row, and the last name points out of
  // the examination's folder. Rows are inserted in this order, so the strip, newest first, reads
  // them backwards.
  const char* const files[] = {"a.jpg", "b.jpg", "gone.jpg", "../evil.jpg"};
  for (const char* f : files) {
    q.Parameters()->ParamByName(QStringLiteral("p"))->SetValue(id);
    q.Parameters()->ParamByName(QStringLiteral("d"))->SetValue(QString::fromLatin1(f));
    q.ExecSQL();
  }
  WritePicture(folder + QStringLiteral("a.jpg"), Qt::red, "JPEG");
  WritePicture(folder + QStringLiteral("b.jpg"), Qt::blue, "JPEG");
  Tdata* browser = Browser();
  // Strip and export both work on the browser's current record, so it is located first.
  ASSERT_TRUE(browser->ADOQuery1->Locate(QStringLiteral("ID"), id, {}));
  browser->SpeedButton1Click();
  const QStringList strip = browser->StripFiles();
  ASSERT_EQ(strip.size(), 4);
  // An entry that can't be shown keeps its stored name and its place in the strip, while a
  // readable one appears with the path of its file. So b.jpg, the second inserted of four, stands
  // at index 2.
  EXPECT_EQ(strip[0], QStringLiteral("../evil.jpg"));
  EXPECT_TRUE(strip[2].endsWith(QStringLiteral("/b.jpg")));

  // Neither this folder nor its parent exists yet, so the export has to create both.
  const QString out = dir_.path() + QStringLiteral("/out/张三");
  // The second round meets the files of the first and must end with the same result, not with a
  // refusal or a changed name.
  for (int round = 0; round < 2; ++round) {
    QStringList reasons;
    const QStringList failed = browser->ExportCurrentRecord(out, &reasons);
    // The failed names come in stored order, the reverse of the strip, and do not stop the other
    // pictures from being copied.
    EXPECT_EQ(failed, (QStringList{"gone.jpg", "../evil.jpg"}));
    // Why, once each, in the user's words: the picture folder by its place
    // in the store.
    EXPECT_EQ(reasons,
              (QStringList{QStringLiteral("读取图像失败：图像文件不存在或不能读取（图像文件夹 ") +
                               QDir::toNativeSeparators(QStringLiteral("Picture/")) + id + QStringLiteral("）"),
                           QStringLiteral("读取图像失败：图像记录中的文件名无效")}));
    EXPECT_EQ(ReadAll(out + QStringLiteral("/a.jpg")), ReadAll(folder + QStringLiteral("a.jpg")));
    const QString text = endo::codepage::FromGb(ReadAll(out + QStringLiteral("/文字资料.txt")));
    // Decoding from GB18030 and finding the CR LF pairs checks the encoding and the line ends
    // together.
    EXPECT_TRUE(text.contains(QStringLiteral("张三\r\n_____________\r\n"))) << text.toStdString();
  }
  // Joined to the export folder, the stored name would lead to just this path, one level up. It
  // must not exist after either round.
  EXPECT_FALSE(QFile::exists(dir_.path() + QStringLiteral("/out/evil.jpg")));
  // A file where the folder should be.
  WritePicture(dir_.path() + QStringLiteral("/plain.jpg"), Qt::green, "JPEG");
  try {
    browser->ExportCurrentRecord(dir_.path() + QStringLiteral("/plain.jpg"));
    // Reached only if the export returns normally. The catch below takes the program's own
    // exception type and checks that its message says why.
    FAIL() << "a file was taken as the folder";
  } catch (const Exception& e) {
    EXPECT_NE(QString::fromUtf8(e.what()).indexOf(QStringLiteral("是一个文件")), -1) << e.what();
  }
  // A record without pictures clears the strip.
  ASSERT_TRUE(browser->ADOQuery1->Locate(QStringLiteral("ID"), QStringLiteral("20240502-2"), {}));
  // The strip still holds the previous record's four entries here, so an empty list proves it was
  // cleared.
  browser->SpeedButton1Click();
  EXPECT_TRUE(browser->StripFiles().isEmpty());
}

// "资料输出" writes the record's own fields, each once, in the table's order,
// and nothing of the program's bookkeeping: not the examination's identity.
TEST_F(RecordsBrowserTest, TheExportedTextHoldsTheRecordsFieldsOnly) {
  const QString id = QStringLiteral("20240506-1");
  const QString uid = QStringLiteral("dead05cb0123456789abcdef01234567");
  // Fills the listed fields with mostly distinct values, so a missing, repeated or swapped field
  // changes the text. The identity is a long unusual value that could not turn up in the export by
  // chance.
  Connection()->Execute(
      QStringLiteral("insert into data (ID, xm, xb, nl, Tel, Add_, Jcrq, Cfz, Zyh, Kb, Ch, Jcxm, Lczd, Jcys, Sjys, "
                     "Zzys, Zzyy, Ysk, Sjk, Brzs, Jcjg, RecLst, PicLst, ExamUid) values ('%1', '钱七', '女', '40', "
                     "'123', '北京', '2024-05-06', '初', 'Z9', '内科', '12', '胃镜', '胃炎', '李医生', '王医生', "
                     "'赵医生', '无', 12.5, 10, '腹痛', '正常', 'r', 'p', '%2')")
          .arg(id, uid));
  // The order expected in the file. A field added to the export, removed or moved has to be
  // changed here too.
  const char* const columns[] = {"[Index]", "ID",   "xm",  "xb",  "nl",   "Tel",  "Add_",   "Jcrq",
                                 "Cfz",     "Zyh",  "Kb",  "Ch",  "Jcxm", "Lczd", "Jcys",   "Sjys",
                                 "Zzys",    "Zzyy", "Ysk", "Sjk", "Brzs", "Jcjg", "RecLst", "PicLst"};
  QStringList names;
  for (const char* column : columns) names << QLatin1String(column);
  TADOQuery record;
  record.SetConnection(Connection());
  record.SQL()->SetText(QStringLiteral("select %1 from data where ID=:name").arg(names.join(QLatin1Char(','))));
  record.Parameters()->ParamByName(QStringLiteral("name"))->SetValue(id);
  record.Open();
  // The expected text is built from the stored values, read through a separate query, so the
  // database's own formatting of dates and amounts is the same on both sides.
  QStringList expected;
  for (TField* field : record.Fields()) expected << field->AsString() << QStringLiteral("_____________");
  // 24 fields, each followed by a separator line.
  ASSERT_EQ(expected.size(), 48);

  Tdata* browser = Browser();
  ASSERT_TRUE(browser->ADOQuery1->Locate(QStringLiteral("ID"), id, {}));
  const QString out = dir_.path() + QStringLiteral("/out/钱七");
  ASSERT_TRUE(browser->ExportCurrentRecord(out).isEmpty());
  const QString text = endo::codepage::FromGb(ReadAll(out + QStringLiteral("/文字资料.txt")));
  // Compares the whole file including the final line end, so any extra field fails as well. Both
  // sides are converted so that a failure prints readable text.
  EXPECT_EQ(text.toStdString(), (expected.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toStdString());
  EXPECT_FALSE(text.contains(uid)) << text.toStdString();
}

TEST_F(RecordsBrowserTest, AStoredIdCannotBeChangedAndDeletingTakesThePicturesAlong) {
  const QString id = QStringLiteral("20240503-3");
  const QString folder = InsertSampleWithAPicture();
  Tdata* browser = Browser();
  ASSERT_TRUE(browser->ADOQuery1->Locate(QStringLiteral("ID"), id, {}));
  // Changes the ID through the data set directly, without the grid or a button, so the refusal has
  // to come from the query's own handling.
  browser->ADOQuery1->Edit();
  browser->ADOQuery1->FieldByName(QStringLiteral("ID"))->SetAsString(QStringLiteral("20240503-9"));
  // Told once, in the browser's words; the post ends silently after it.
  const int told = int(messages_.Messages().size());
  // EAbort ends an action without a further message, so exactly one message, the one from the
  // browser, may be added.
  EXPECT_THROW(browser->ADOQuery1->Post(), EAbort);
  ASSERT_EQ(int(messages_.Messages().size()), told + 1);
  EXPECT_NE(messages_.Messages().back().text.indexOf(QStringLiteral("内镜号不能修改")), -1);
  // Drops the refused ID and leaves edit mode. Without it the next Post would still carry the
  // changed ID.
  browser->ADOQuery1->Cancel();
  EXPECT_EQ(Count(QStringLiteral("select count(*) from data where ID='20240503-3'")), 1);
  // Other fields still change.
  browser->ADOQuery1->Edit();
  browser->ADOQuery1->FieldByName(QStringLiteral("xm"))->SetAsString(QStringLiteral("王五"));
  browser->ADOQuery1->Post();
  EXPECT_EQ(Column(QStringLiteral("select xm from data where ID=:name"), id), QStringList{"王五"});

  // Deletes through the data set, which asks no question here; the confirmation belongs to the
  // navigator and is tested separately.
  browser->ADOQuery1->Delete();
  EXPECT_EQ(Count(QStringLiteral("select count(*) from data where ID=:name"), id), 0);
  EXPECT_EQ(Count(QStringLiteral("select count(*) from image1 where PROTOKOL=:name"), id), 0);
  // No other examination uses this ID, so the folder goes with the record.
  EXPECT_FALSE(QFileInfo::exists(folder));
}

// Two examinations under one ID (two programs gave the same new ID; the
// same patient's 胃镜 and 肠镜): deleting one deletes its record and the
// pictures of its identity, rows and files; the other keeps its record,
// picture and the folder. Deleting the other then takes the folder.
TEST_F(RecordsBrowserTest, DeletingOneOfTwoExaminationsUnderAnIdLeavesTheOther) {
  const QString id = QStringLiteral("20240504-1");
  const QString folder = endo::app::StorePath(endo::app::MakePictureFolder(id));
  for (const char* exam : {"gastro", "colon"}) {
    // The same word serves as examination type, identity and file name, so a surviving row or file
    // shows at once which examination it belongs to.
    const QString uid = QString::fromLatin1(exam);
    Connection()->Execute(
        QStringLiteral("insert into data (ID, xm, Jcxm, ExamUid) values ('%1', '钱六', '%2', '%2')").arg(id, uid));
    WritePicture(folder + uid + QStringLiteral(".jpg"), Qt::red, "JPEG");
    Connection()->Execute(
        QStringLiteral("insert into image1 (PROTOKOL, PicData, ExamUid) values ('%1', '%2.jpg', '%2')").arg(id, uid));
  }
  Tdata* browser = Browser();
  // Located by type because the ID fits both records and would not tell which one gets deleted.
  ASSERT_TRUE(browser->ADOQuery1->Locate(QStringLiteral("Jcxm"), QStringLiteral("gastro"), {}));
  browser->ADOQuery1->Delete();
  EXPECT_EQ(Column(QStringLiteral("select Jcxm from data where ID=:name"), id), QStringList{"colon"});
  EXPECT_EQ(Column(QStringLiteral("select PicData from image1 where PROTOKOL=:name"), id), QStringList{"colon.jpg"});
  // Hidden files are listed too, so nothing left over from the deletion can go unnoticed in the
  // shared folder.
  EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"colon.jpg"});

  ASSERT_TRUE(browser->ADOQuery1->Locate(QStringLiteral("Jcxm"), QStringLiteral("colon"), {}));
  browser->ADOQuery1->Delete();
  EXPECT_EQ(Count(QStringLiteral("select count(*) from data where ID=:name"), id), 0);
  EXPECT_EQ(Count(QStringLiteral("select count(*) from image1 where PROTOKOL=:name"), id), 0);
  EXPECT_FALSE(QFileInfo::exists(folder));
}

// "删除" asks first: No keeps the examination, its picture rows and folder;
// Yes deletes all three, the folder into the trash.
TEST_F(RecordsBrowserTest, TheNavigatorsDeleteAsksFirst) {
  const QString id = QStringLiteral("20240503-3");
  const QString folder = InsertSampleWithAPicture();
  Tdata* browser = Browser();
  // No comes first: the record must still be there for Yes to delete it.
  for (int answer : {int(mrNo), int(mrYes)}) {
    SCOPED_TRACE(answer);
    ASSERT_TRUE(browser->ADOQuery1->Locate(QStringLiteral("ID"), id, {}));
    const int asked = int(messages_.Messages().size());
    messages_.SetAnswer(answer);
    // Clicks the real button, since the question is part of the navigator's path and not of the
    // data set's Delete.
    browser->DBNavPlus1->Button(TDBNavPlus::nbDelete)->click();
    ASSERT_EQ(int(messages_.Messages().size()), asked + 1);
    EXPECT_EQ(messages_.Messages().back().text, QStringLiteral("确定删除当前记录吗？"));
    const bool kept = answer == mrNo;
    EXPECT_EQ(Count(QStringLiteral("select count(*) from data where ID=:name"), id), kept ? 1 : 0);
    EXPECT_EQ(Count(QStringLiteral("select count(*) from image1 where PROTOKOL=:name"), id), kept ? 1 : 0);
    EXPECT_EQ(QFileInfo::exists(folder + QStringLiteral("x.jpg")), kept);
    // After Yes the folder must be found under its own name in the trash below the test folder,
    // which shows it was moved there and not erased.
    EXPECT_EQ(QFileInfo::exists(dir_.path() + QStringLiteral("/xdg/Trash/files/") + id), !kept);
    // The browser's own list has to follow as well, not just the table.
    EXPECT_EQ(browser->ADOQuery1->RecordCount(), kept ? 5 : 4);
  }
  EXPECT_EQ(Count(QStringLiteral("select count(*) from data")), 4);
}

// The navigator acts only where the records can: after the last record is
// deleted and with a filter that matches nothing, nothing but insert and
// refresh; no move past an end; post and cancel while editing. No enabled
// button tells the user anything in English (delete answered No).
TEST_F(RecordsBrowserTest, TheNavigatorActsOnlyWhereTheRecordsCan) {
  // reach brings the browser into a state, and enabled lists the buttons that must be usable
  // there, one letter each. At the newest record, for instance, first and prior are missing,
  // leaving NLIDER.
  struct Case {
    const char* name;
    std::function<void(Tdata*)> reach;
    const char* enabled;
  };
  // No examination belongs to 张三 and to 外科 at once, and the filter joins the two with AND, so the
  // list becomes empty while the table stays full.
  const auto filterToNothing = [](Tdata* browser) {
    auto* filter = endo::Application()->FindOrCreate<TForm13>(QStringLiteral("form13"));
    filter->SetTargetQuery(browser->ADOQuery1);
    filter->Edit_xm->setText(QStringLiteral("张三"));
    filter->kb_Cmb->setEditText(QStringLiteral("外科"));
    filter->BitBtn1Click();
  };
  // The order matters: the sample is inserted once before the loop, and the last case empties the
  // table for good. Any new case has to go before it.
  const std::vector<Case> cases = {
      {"at the newest", [](Tdata*) {}, "NLIDER"},
      {"at the oldest", [](Tdata* b) { b->ADOQuery1->Last(); }, "FPIDER"},
      {"editing", [](Tdata* b) { b->DBNavPlus1->Button(TDBNavPlus::nbEdit)->click(); }, "NLDSC"},
      {"filtered to nothing", filterToNothing, "IR"},
      {"every record deleted",
       [this](Tdata* b) {
         // Deleting needs the answer Yes. It is put back to No at once, so that the button check
         // that follows cannot delete anything.
         messages_.SetAnswer(mrYes);
         while (!b->ADOQuery1->IsEmpty()) b->DBNavPlus1->Button(TDBNavPlus::nbDelete)->click();
         messages_.SetAnswer(mrNo);
       },
       "IR"},
  };
  InsertSample();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messages_.SetAnswer(mrNo);
    // Bundles opening and reaching the state, because pressing a button may leave it; the check
    // can then call this to get back.
    auto reach = [&] {
      Tdata* browser = Browser();
      c.reach(browser);
      return browser->DBNavPlus1;
    };
    EXPECT_EQ(endo::test::EnabledNavButtons(*reach()), std::string(c.enabled));
    endo::test::ExpectNoEnglishFromEnabledButtons(
        [&] {
          // Ends an edit or insert that a pressed button may have left open, before the state is
          // reached again.
          Browser()->ADOQuery1->Cancel();
          return reach();
        },
        messages_);
  }
}

// Every date filter takes a date typed as it reads, dashes included, after
// selecting all, after Home, or after clearing with Backspace, and finds
// the examination of that day.
TEST_F(RecordsBrowserTest, DatesTypedWithDashesFindTheirDay) {
  InsertSample();
  Tdata* browser = Browser();
  Task_form* search = Search();
  search->FormActivate();
  auto* filter = endo::Application()->FindOrCreate<TForm13>(QStringLiteral("form13"));
  filter->SetTargetQuery(browser->ADOQuery1);
  // The three ways a user gets ready to overwrite a date; keys receives the editor that has the
  // focus.
  struct Start {
    const char* name;
    std::function<void(QWidget*)> keys;
  } const starts[] = {
      {"select all", [](QWidget* e) { QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier); }},
      {"home", [](QWidget* e) { QTest::keyClick(e, Qt::Key_Home); }},
      {"backspace",
       [](QWidget* e) {
         QTest::keyClick(e, Qt::Key_End);
         // Ten presses for the ten characters of a full date, dashes included.
         for (int i = 0; i < 10; ++i) QTest::keyClick(e, Qt::Key_Backspace);
       }},
  };
  auto type = [](TDBDateTimeEditEh* edit, const Start& start) {
    // Starts from another complete date, so any character not overwritten, or shifted by a typed
    // dash, shows up in the result.
    edit->SetText(QStringLiteral("2026-12-15"));
    edit->setFocus();
    start.keys(edit);
    QTest::keyClicks(edit, QStringLiteral("2024-05-03"));
    EXPECT_EQ(edit->GetText(), QStringLiteral("2024-05-03"))
        << edit->objectName().toStdString() << ": " << edit->GetText().toStdString();
  };
  for (const Start& start : starts) {
    SCOPED_TRACE(start.name);
    // "病人信息查询": "检查日期".
    type(search->DBDateTimeEditEh1, start);
    search->BitBtn1Click();
    EXPECT_EQ(Ids(search->ADOQuery1), QStringList{"20240503-3"});
    // The statistics: "开始日期" and "结束日期".
    type(browser->fromdate, start);
    // Start and end are the same day. One row comes back, so both limits include their day.
    type(browser->todate, start);
    browser->SpeedButton5Click();
    // The doctor's total for that one day is the single examination with 20.25 and 20.
    EXPECT_EQ(Rows(browser->ADODataSet1), QStringList{"李医生|20.25|20"});
    // "检索条件": "从" and "到".
    type(filter->fromdate, start);
    type(filter->todate, start);
    // The filter works on the browser's query, while the search window has its own, so the two
    // results are read from different places.
    filter->BitBtn3Click();
    EXPECT_EQ(Ids(browser->ADOQuery1), QStringList{"20240503-3"});
  }
  // Covers all three rounds: an unfinished or misread date would have produced a message.
  EXPECT_TRUE(messages_.Texts().isEmpty()) << messages_.Texts().join(", ").toStdString();
}

// A new examination posted from the browser needs an ID of its own: without
// one (or with one that cannot name a folder, or that another examination
// holds) the post is refused in words and nothing is stored.
TEST_F(RecordsBrowserTest, ANewExaminationWithoutAnIdOfItsOwnIsRefused) {
  InsertSample();
  Tdata* browser = Browser();
  TDBNavPlus* nav = browser->DBNavPlus1;
  struct Case {
    const char* id;
    const char* name;
    const char* message;
  } const cases[] = {
      {nullptr, nullptr, "内镜号为空，检查记录未保存！请填写内镜号。"},
      {"  ", "王五", "内镜号为空，检查记录未保存！请填写内镜号。"},
      {"a/b", "王五", "内镜号“a/b”不能用作图像文件夹名，检查记录未保存！"},
      {"20240501-1", "王五", "内镜号“20240501-1”已有检查记录，检查记录未保存！"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Remembers the count so that each refusal can be shown to add exactly one message.
    const int shown = int(messages_.Texts().size());
    nav->BtnClick(TDBNavPlus::nbInsert);
    ASSERT_EQ(browser->ADOQuery1->State(), dsInsert);
    if (c.id) browser->ADOQuery1->FieldByName(QStringLiteral("ID"))->SetAsString(QString::fromUtf8(c.id));
    if (c.name) browser->ADOQuery1->FieldByName(QStringLiteral("xm"))->SetAsString(QString::fromUtf8(c.name));
    nav->BtnClick(TDBNavPlus::nbPost);
    ASSERT_EQ(int(messages_.Texts().size()), shown + 1);
    EXPECT_EQ(messages_.Texts().last(), QString::fromUtf8(c.message));
    // A refused post leaves the new record open, so the user can correct the ID without typing the
    // rest again.
    EXPECT_EQ(browser->ADOQuery1->State(), dsInsert);
    // Discards the refused entry, so the next round starts its own insert from a record that is
    // not being edited.
    nav->BtnClick(TDBNavPlus::nbCancel);
    EXPECT_EQ(Count(QStringLiteral("select count(*) from data")), 5);
  }
  // With an ID of its own it is stored.
  nav->BtnClick(TDBNavPlus::nbInsert);
  browser->ADOQuery1->FieldByName(QStringLiteral("ID"))->SetAsString(QStringLiteral("20240506-6"));
  nav->BtnClick(TDBNavPlus::nbPost);
  EXPECT_EQ(Count(QStringLiteral("select count(*) from data where ID='20240506-6'")), 1);
  EXPECT_EQ(browser->DBGridEh1->FooterValueText(0, browser->DBGridEh1->Columns().Items(1)), QStringLiteral("6"));
}

}  // namespace

// The examination the main window shows, deleted in the browser, is no
// longer shown there and "保存" brings nothing back; edited in the browser,
// the main window shows the edit and "保存" keeps it. A change to another
// examination leaves what the main window shows, typed text included.
TEST_F(RecordsBrowserTest, TheMainWindowShowsWhatTheBrowserStoredForItsExamination) {
  const QString id = QStringLiteral("20240503-3");
  const QString other = QStringLiteral("20240501-1");
  const QString folder = InsertSampleWithAPicture();
  enum class Change { DeleteShown, EditShown, EditOther };
  const struct {
    const char* name;
    // The rounds share one database, so the order matters: the deletion comes last, and the first
    // round's edit of the other examination is still there when the second round checks it.
    Change change;
  } cases[] = {{"edit of another examination", Change::EditOther},
               {"edit of the shown examination", Change::EditShown},
               {"delete of the shown examination", Change::DeleteShown}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Loading again in each round throws away what the previous round left in the fields.
    ASSERT_TRUE(form_->LoadExamination(id));
    ASSERT_EQ(form_->Strip()->SlotCount(), 1);
    // Set by code and not through key or input events. When the browser then changes the same
    // field of the shown examination, the browser's text replaces this one; the next test covers
    // text entered through events.
    form_->Memo1->setPlainText(QStringLiteral("未保存的所见"));
    Tdata* browser = Browser();
    TDBNavPlus* nav = browser->DBNavPlus1;
    // Picks the record to change: the other examination in the first round, the shown one
    // otherwise.
    ASSERT_TRUE(browser->ADOQuery1->Locate(QStringLiteral("ID"), c.change == Change::EditOther ? other : id, {}));
    if (c.change == Change::DeleteShown) {
      messages_.SetAnswer(mrYes);
      nav->Button(TDBNavPlus::nbDelete)->click();
      ASSERT_EQ(Count(QStringLiteral("select count(*) from data where ID=:name"), id), 0);
    } else {
      nav->Button(TDBNavPlus::nbEdit)->click();
      // Edits the name and the findings, one field the main window has left alone and one whose
      // text there differs from the stored one.
      browser->ADOQuery1->FieldByName(QStringLiteral("xm"))->SetAsString(QStringLiteral("王五"));
      browser->ADOQuery1->FieldByName(QStringLiteral("Jcjg"))->SetAsString(QStringLiteral("浏览中改的所见"));
      nav->Button(TDBNavPlus::nbPost)->click();
      // Back in browse state means the post went through. The expectations below would mislead if
      // it had been refused.
      ASSERT_EQ(browser->ADOQuery1->State(), dsBrowse);
    }
    browser->close();

    switch (c.change) {
      case Change::EditOther:
        // The stored change concerned another record, so the name is still the sample's 50% and
        // the unsaved text is untouched.
        EXPECT_EQ(form_->HeldExaminationId(), id);
        EXPECT_EQ(form_->Edit4->text(), QStringLiteral("50%"));
        EXPECT_EQ(form_->Memo1->toPlainText(), QStringLiteral("未保存的所见"));
        break;
      case Change::EditShown:
        EXPECT_EQ(form_->HeldExaminationId(), id);
        EXPECT_EQ(form_->Edit4->text(), QStringLiteral("王五"));
        EXPECT_EQ(form_->Memo1->toPlainText(), QStringLiteral("浏览中改的所见"));
        EXPECT_EQ(form_->Strip()->SlotCount(), 1);
        break;
      case Change::DeleteShown:
        // The fields, the pictures and the held ID must all be gone. If the ID stayed, saving
        // could write the deleted examination again.
        EXPECT_TRUE(form_->HeldExaminationId().isEmpty());
        EXPECT_TRUE(form_->Edit6->text().isEmpty());
        EXPECT_TRUE(form_->Edit4->text().isEmpty());
        EXPECT_TRUE(form_->Memo1->toPlainText().isEmpty());
        EXPECT_EQ(form_->Strip()->SlotCount(), 0);
        break;
    }
    // The save button is where a stale main window would do harm, by undoing the browser's edit or
    // storing the deleted record once more. So the table is read again after it.
    form_->SpeedButton9Click();
    if (c.change == Change::DeleteShown) {
      EXPECT_EQ(Count(QStringLiteral("select count(*) from data where ID=:name"), id), 0);
      EXPECT_FALSE(QFileInfo::exists(folder));
    } else {
      EXPECT_EQ(Column(QStringLiteral("select xm from data where ID=:name"), id),
                QStringList{c.change == Change::EditShown ? QStringLiteral("王五") : QStringLiteral("50%")});
      // Holds in both edit rounds: the first one stores this name, and the second one's save must
      // not touch it.
      EXPECT_EQ(Column(QStringLiteral("select xm from data where ID=:name"), other), QStringList{"王五"});
      // With the other examination edited, saving stores the main window's own text; with the
      // shown one edited, it stores the findings taken over from the browser.
      EXPECT_EQ(Column(QStringLiteral("select Jcjg from data where ID=:name"), id),
                QStringList{c.change == Change::EditShown ? QStringLiteral("浏览中改的所见")
                                                          : QStringLiteral("未保存的所见")});
    }
  }
}

// Typed into the main window and not saved, the findings stay when the
// browser stores an edit of the examination shown there: only the fields
// the browser changed are taken over. A field changed in both keeps what
// was typed, the user is told, and "保存" stores it.
TEST_F(RecordsBrowserTest, AnEditInTheBrowserKeepsTheMainWindowsUnsavedFindings) {
  const QString id = QStringLiteral("20240503-3");
  InsertSample();
  const struct {
    const char* name;
    QString typedBed;    // typed into the main window ("": nothing)
    QString browserBed;  // stored by the browser
    QString shownBed;    // what the main window shows then
  } cases[] = {
      {"only the findings typed", QString(), QStringLiteral("12"), QStringLiteral("12")},
      {"the bed typed as well", QStringLiteral("15"), QStringLiteral("21"), QStringLiteral("15")},
  };
  // Focus and typed input need a window that is really on screen, so the test waits until it is
  // exposed.
  form_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(form_->LoadExamination(id));
    // Taken from the loaded text, because the second round already finds the sentence that the
    // first round saved and adds it once more.
    const QString findings = form_->Memo1->toPlainText() + QStringLiteral("胃角见一溃疡。");
    // Typed as an input method commits Chinese text.
    auto commit = [](QWidget* widget, const QString& text) {
      // A commit event delivers finished text to the widget the way an input method does. Key
      // clicks would not represent Chinese entry, and setting the text by code would not count as
      // typed.
      QInputMethodEvent event;
      event.setCommitString(text);
      QCoreApplication::sendEvent(widget, &event);
    };
    form_->Memo1->setFocus();
    form_->Memo1->moveCursor(QTextCursor::End);
    commit(form_->Memo1, QStringLiteral("胃角见一溃疡。"));
    ASSERT_EQ(form_->Memo1->toPlainText(), findings);
    if (!c.typedBed.isEmpty()) {
      form_->Edit5->setFocus();
      // Selecting the old bed first lets the typed number replace it: in the second round 12,
      // saved by the first, becomes 15.
      form_->Edit5->selectAll();
      QTest::keyClicks(form_->Edit5, c.typedBed);
    }
    const int told = int(messages_.Texts().size());

    Tdata* browser = Browser();
    TDBNavPlus* nav = browser->DBNavPlus1;
    ASSERT_TRUE(browser->ADOQuery1->Locate(QStringLiteral("ID"), id, {}));
    nav->Button(TDBNavPlus::nbEdit)->click();
    // Only the bed is changed, so the findings and the name in the main window have no reason to
    // move.
    browser->ADOQuery1->FieldByName(QStringLiteral("Ch"))->SetAsString(c.browserBed);
    nav->Button(TDBNavPlus::nbPost)->click();
    ASSERT_EQ(browser->ADOQuery1->State(), dsBrowse);
    browser->close();

    // In the first round the bed was not typed and takes the browser's 12. In the second, 15 was
    // typed and stays although the browser stored 21.
    EXPECT_EQ(form_->Edit5->text(), c.shownBed);
    EXPECT_EQ(form_->Memo1->toPlainText(), findings);
    EXPECT_EQ(form_->Edit4->text(), QStringLiteral("50%"));
    EXPECT_EQ(form_->HeldExaminationId(), id);
    const QStringList shown = messages_.Texts().mid(told);
    // Taking over a field nobody typed into is silent; a message is due only when a field was
    // changed on both sides.
    if (c.typedBed.isEmpty()) {
      EXPECT_TRUE(shown.isEmpty()) << shown.join(QLatin1Char('\n')).toStdString();
    } else {
      // One message, which names the examination, the field and both values, so the user can
      // decide before saving.
      EXPECT_EQ(shown,
                QStringList{QStringLiteral("内窥检查编号“%1”的检查记录已在其他窗口中修改。以下内容此处有尚未保存的"
                                           "修改，已保留此处的内容，“保存”时以此处为准：\n床号：此处为“%2”，"
                                           "其他窗口改为“%3”")
                                .arg(id, c.typedBed, c.browserBed)});
    }
    form_->SpeedButton9Click();
    // Saving stores what the main window shows: in the second round 15 replaces the browser's 21,
    // as the message announced.
    EXPECT_EQ(Column(QStringLiteral("select Ch from data where ID=:name"), id), QStringList{c.shownBed});
    EXPECT_EQ(Column(QStringLiteral("select Jcjg from data where ID=:name"), id), QStringList{findings});
  }
}

// Ctrl+Delete gets the same answer wherever the focus is in the records
// grid: on the grid, or after the current row's "姓名" was clicked twice (in
// its editor for a user who may change examinations; a grid he may not edit
// opens none). Only a user who may "删除患者" is asked and deletes (answer
// 是); any other is told why.
TEST_F(RecordsBrowserTest, CtrlDeleteIsAnsweredAlikeFromTheGridAndFromTheCellsEditor) {
  const QString question = QStringLiteral("确定删除当前记录吗？");
  const QString noDelete = QStringLiteral("删除检查记录失败：当前用户没有“删除患者”的权限");
  // The four combinations of the right to delete and the right to save, so that neither can stand
  // in for the other in the result.
  const struct {
    const char* user;
    bool mayDelete, maySave;
  } users[] = {{"全权", true, true}, {"可删", true, false}, {"可存", false, true}, {"只查", false, false}};
  const struct {
    const char* name;
    bool clickName;  // the name cell clicked twice first
  } ways[] = {{"grid focused", false}, {"name cell clicked twice", true}};
  // Anyone who is asked answers Yes, so a question shown to the wrong user would also cost a
  // record and fail the count.
  messages_.SetAnswer(mrYes);
  for (const auto& u : users) {
    for (const auto& w : ways) {
      SCOPED_TRACE(std::string(u.user) + ", " + w.name);
      // A user with the right deletes a record in each round, so the sample is renewed to start
      // from five.
      Connection()->Execute(QStringLiteral("delete from data"));
      InsertSample();
      // The rights are expressed through these two main window buttons: 11 for deleting, 9 for
      // saving. They must be set before the browser is shown, as that is when it reads them.
      form_->SpeedButton(11)->setEnabled(u.mayDelete);
      form_->SpeedButton(9)->setEnabled(u.maySave);
      Tdata* browser = Browser();
      browser->show();  // reads the rights
      // Keyboard focus exists only in the active window, so the focus checks below depend on this
      // and on the wait after it.
      QApplication::setActiveWindow(browser);
      ASSERT_TRUE(QTest::qWaitForWindowActive(browser));
      TDBGridEh* grid = browser->DBGridEh1;
      ASSERT_EQ(grid->ReadOnly(), !u.maySave);
      grid->setFocus();
      if (w.clickName) {
        // Grid columns count the indicator column as well, so data column 1, the name, lies at the
        // offset plus 1. Row() is the current record's row, so the clicks don't move to another
        // one.
        const QPoint name = grid->CellRect(grid->IndicatorOffset() + 1, grid->Row()).center();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, name);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, name);
        ASSERT_EQ(grid->SelectedIndex(), 1);
        // The second click opens the editor only for a user who may save; for the others the grid
        // is read-only and keeps the focus itself.
        EXPECT_EQ(grid->InplaceEditorVisible(), u.maySave);
      }
      QWidget* focus = QApplication::focusWidget();
      ASSERT_NE(focus, nullptr);
      EXPECT_EQ(focus, grid->InplaceEditorVisible() ? static_cast<QWidget*>(grid->InplaceEditor()) : grid);
      const qsizetype told = messages_.Texts().size();
      // Sent to whichever widget holds the focus, as a real key press would be. With the editor
      // open, the key reaches the editor first and must still end in the same answer as from the
      // grid.
      QTest::keyClick(focus, Qt::Key_Delete, Qt::ControlModifier);
      // The list has to hold exactly one text: the question for a user who may delete, the reason
      // for one who may not.
      EXPECT_EQ(messages_.Texts().mid(told), QStringList{u.mayDelete ? question : noDelete});
      EXPECT_EQ(Count(QStringLiteral("select count(*) from data")), u.mayDelete ? 4 : 5);
      // Ends any edit the clicks may have begun, so the next round can close, refill and reopen
      // the browser without a pending change.
      browser->ADOQuery1->Cancel();
      browser->close();
    }
  }
}
