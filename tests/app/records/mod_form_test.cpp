// The diagnosis templates: activation and count line, group search, picking
// a template into the findings, changing a template's picture, the state
// colours, and the main window's button that opens the window.
#include "app/records/mod_form.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QComboBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <QToolButton>

#include "app/shell/db_nav_plus.h"
#include "app/shell/login_form.h"
#include "grid/core/columns.h"
#include "grid/core/db_grid.h"
#include "grid/editors/data_aware_memo.h"
#include "image/view/dorozuv_dbview.h"
#include "platform/core/color.h"
#include "platform/core/modal.h"
#include "platform/db/field_data_link.h"
#include "tests/app/support/main_form_fixture_test.h"
#include "tests/app/support/nav_buttons_test.h"

namespace {

class ModFormTest : public MainFormFixture {
 protected:
  void SetUp() override {
    MainFormFixture::SetUp();
    gastritis_ = AddGroup(QStringLiteral("慢性胃炎"));
    AddTemplate(gastritis_, QStringLiteral("浅表性"), QStringLiteral("胃窦黏膜充血水肿。"));
    AddTemplate(gastritis_, QStringLiteral("萎缩性"), QStringLiteral("黏膜变薄，血管透见。"));
    ulcer_ = AddGroup(QStringLiteral("胃溃疡"));
    AddTemplate(ulcer_, QStringLiteral("活动期"), QStringLiteral("胃角溃疡，覆白苔。"));
    empty_ = AddGroup(QStringLiteral("Barrett's esophagus"));
    form_->Memo1->setPlainText(QStringLiteral("食管未见异常。"));
    mod_ = std::make_unique<Tmod_form>();
  }
  void TearDown() override {
    mod_.reset();
    MainFormFixture::TearDown();
  }

  int AddGroup(const QString& name) {
    TADOQuery q;
    q.SetConnection(Connection());
    q.SQL()->SetText(QStringLiteral("insert into modGroup (Name) values (:name)"));
    q.Parameters()->ParamByName(QStringLiteral("name"))->SetValue(name);
    q.ExecSQL();
    return Count(QStringLiteral("select max(Id) from modGroup"));
  }
  void AddTemplate(int group, const QString& category, const QString& text) {
    TADOQuery q;
    q.SetConnection(Connection());
    q.SQL()->SetText(
        QStringLiteral("insert into [MOD] (GroupID, Author, [Date], [Name], [Text], wb) "
                       "values (:g, '李医生', #2026-12-01#, :n, :t, :n)"));
    q.Parameters()->ParamByName(QStringLiteral("g"))->SetValue(group);
    q.Parameters()->ParamByName(QStringLiteral("n"))->SetValue(category);
    q.Parameters()->ParamByName(QStringLiteral("t"))->SetValue(text);
    q.ExecSQL();
  }
  QStringList ShownGroups() {
    QStringList names;
    TDataSet* groups = mod_->DataSource1->DataSet();
    for (groups->First(); !groups->Eof(); groups->Next())
      names << groups->FieldByName(QStringLiteral("Name"))->AsString();
    groups->First();
    return names;
  }
  bool GoToGroup(int id) { return mod_->DataSource1->DataSet()->Locate(QStringLiteral("Id"), id); }
  QByteArray StoredPicture() {
    TADOQuery q;
    q.SetConnection(Connection());
    q.SQL()->SetText(QStringLiteral("select Pic from [MOD] where wb='浅表性'"));
    q.Open();
    return q.Fields()[0]->AsBytes();
  }
  // A picture file made by ImageMagick; outputPrefix chooses the format
  // ("BMP3:") where the extension does not.
  QString MakeFile(const QString& name, const QStringList& magickArguments, const QString& outputPrefix = QString()) {
    const QString path = dir_.path() + QLatin1Char('/') + name;
    QProcess p;
    p.start(QStringLiteral("convert"), magickArguments + QStringList{outputPrefix + path});
    EXPECT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0) << name.toStdString();
    return path;
  }

  // Text as an input method commits it (how Chinese is typed).
  static void Commit(QWidget* widget, const QString& text) {
    QInputMethodEvent event;
    event.setCommitString(text);
    QCoreApplication::sendEvent(widget, &event);
  }

  int gastritis_ = 0, ulcer_ = 0, empty_ = 0;
  std::unique_ptr<Tmod_form> mod_;
};

}  // namespace

TEST_F(ModFormTest, ActivationCountsTemplatesAndShowsGroupsTemplatesTextAndPicture) {
  EXPECT_EQ(mod_->windowTitle(), QStringLiteral("诊断模板"));
  EXPECT_EQ(mod_->Label1->text(), QStringLiteral("共（）种疾病种类"));
  form_->SetInputMethod(QStringLiteral("中文 (简体) - 拼音"));
  mod_->FormActivate();
  EXPECT_EQ(mod_->Label1->text(), QStringLiteral("共（3）种疾病种类"));
  EXPECT_EQ(ShownGroups(),
            (QStringList{QStringLiteral("慢性胃炎"), QStringLiteral("胃溃疡"), QStringLiteral("Barrett's esophagus")}));
  EXPECT_EQ(mod_->ADOTable2->RecordCount(), 2);
  EXPECT_EQ(mod_->DBMemo1->toPlainText(), QStringLiteral("胃窦黏膜充血水肿。"));
  ASSERT_TRUE(GoToGroup(ulcer_));
  EXPECT_EQ(mod_->DBMemo1->toPlainText(), QStringLiteral("胃角溃疡，覆白苔。"));
  for (const QString& ime : {mod_->DBGrid1->ImeName(), mod_->DBGrid2->ImeName(), mod_->DBMemo1->ImeName(),
                             mod_->Edit1->property("ImeName").toString()})
    EXPECT_EQ(ime, QStringLiteral("中文 (简体) - 拼音"));
  EXPECT_EQ(mod_->DBNavPlus1->Button(TDBNavPlus::nbInsert)->text(), QStringLiteral("插入"));
  EXPECT_TRUE(mod_->DBNavPlus1->Button(TDBNavPlus::nbFirst)->isHidden());
  EXPECT_FALSE(mod_->DBNavPlus2->Button(TDBNavPlus::nbFirst)->isHidden());
  EXPECT_TRUE(mod_->DBNavPlus2->Button(TDBNavPlus::nbCancel)->isHidden());
}

TEST_F(ModFormTest, PickingAppendsTheTemplateTextAsANewLineAndCloses) {
  struct Case {
    QString before, after;
  } const cases[] = {
      {QStringLiteral("食管未见异常。"), QStringLiteral("食管未见异常。\n胃窦黏膜充血水肿。")},
      {QString(), QStringLiteral("胃窦黏膜充血水肿。")},
      {QStringLiteral("食管未见异常。\n"), QStringLiteral("食管未见异常。\n胃窦黏膜充血水肿。")},
  };
  for (const Case& c : cases) {
    form_->Memo1->setPlainText(c.before);
    mod_->show();
    ASSERT_TRUE(mod_->isVisible());
    mod_->DBGrid2DblClick();
    EXPECT_EQ(form_->Memo1->toPlainText(), c.after) << c.before.toStdString();
    EXPECT_FALSE(mod_->isVisible());
  }
  // The finish button and a double click on the text pick as well.
  form_->Memo1->setPlainText(QStringLiteral("a"));
  mod_->show();
  mod_->SpeedButton3->click();
  QTest::mouseDClick(mod_->DBMemo1->viewport(), Qt::LeftButton);
  EXPECT_EQ(form_->Memo1->toPlainText(), QStringLiteral("a\n胃窦黏膜充血水肿。\n胃窦黏膜充血水肿。"));
}

// The template grid only shows the templates: a click on the current
// template's cell, or a key, opens no cell editor (which would take the
// second click of a double click on another template's row).
TEST_F(ModFormTest, TheTemplateGridOpensNoCellEditor) {
  mod_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(mod_.get()));
  mod_->ADOTable2->First();
  TDBGridEh* grid = mod_->DBGrid2;
  const QRect cell = grid->CellRect(grid->IndicatorOffset(), grid->TitleOffset());
  const QPoint at = grid->viewport()->mapTo(mod_.get(), cell.center());
  for (int click = 0; click < 2; ++click) {
    QTest::mouseClick(mod_->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_FALSE(grid->InplaceEditorVisible()) << "click " << click;
  }
  for (const Qt::Key key : {Qt::Key_F2, Qt::Key_Return, Qt::Key_X}) {
    QTest::keyClick(grid, key);
    EXPECT_FALSE(grid->InplaceEditorVisible()) << key;
  }
  QStringList categories =
      Column(QStringLiteral("select wb from [MOD] where GroupID=:name"), QString::number(gastritis_));
  categories.sort();
  QStringList expected{QStringLiteral("浅表性"), QStringLiteral("萎缩性")};
  expected.sort();
  EXPECT_EQ(categories, expected) << "a key changed a template";
}

// The template grid only shows the templates: a double click on any cell of
// a template picks it, also on a row that was not the current one (the
// first click moves there, the second would otherwise open a cell editor
// that takes the double click).
TEST_F(ModFormTest, DoubleClickOnATemplatesCellPicksIt) {
  const struct {
    const char* name;
    int row;     // data row of the grid
    int column;  // 0 "病种", 1 "日期", 2 "作者"
    QString picked;
  } cases[] = {
      {"category cell of another template", 1, 0, QStringLiteral("黏膜变薄，血管透见。")},
      {"author cell of another template", 1, 2, QStringLiteral("黏膜变薄，血管透见。")},
      {"category cell of the current template", 0, 0, QStringLiteral("胃窦黏膜充血水肿。")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    form_->Memo1->setPlainText(QStringLiteral("食管未见异常。"));
    mod_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(mod_.get()));
    mod_->ADOTable2->First();
    TDBGridEh* grid = mod_->DBGrid2;
    const QRect cell = grid->CellRect(grid->IndicatorOffset() + c.column, grid->TitleOffset() + c.row);
    ASSERT_TRUE(cell.isValid());
    const QPoint at = grid->viewport()->mapTo(mod_.get(), cell.center());
    QTest::mouseDClick(mod_->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    QCoreApplication::processEvents();
    EXPECT_FALSE(grid->InplaceEditorVisible());
    EXPECT_EQ(form_->Memo1->toPlainText(), QStringLiteral("食管未见异常。\n") + c.picked);
    EXPECT_FALSE(mod_->isVisible());
    mod_->hide();
  }
}

TEST_F(ModFormTest, PickingInAGroupWithoutTemplatesAppendsNothing) {
  mod_->show();
  ASSERT_TRUE(GoToGroup(empty_));
  ASSERT_TRUE(mod_->ADOTable2->IsEmpty());
  mod_->DBGrid2DblClick();
  EXPECT_EQ(form_->Memo1->toPlainText(), QStringLiteral("食管未见异常。"));
  EXPECT_FALSE(mod_->isVisible());
}

TEST_F(ModFormTest, SearchTakesTheTypedTextAsAParameter) {
  const QString longName = QString(1000, QChar(0x80C3));  // 1,000 × "胃"
  AddGroup(longName);
  AddGroup(QStringLiteral("100% 坏死"));
  mod_->FormActivate();
  struct Case {
    QString typed;
    QStringList shown;
  } const cases[] = {
      {QStringLiteral("胃炎"), {QStringLiteral("慢性胃炎")}},
      {QStringLiteral("BARRETT"), {QStringLiteral("Barrett's esophagus")}},  // without regard to case
      {QStringLiteral("'s eso"), {QStringLiteral("Barrett's esophagus")}},   // a quote is a character
      {QStringLiteral("' or 1=1 or name like '"), {}},
      {QStringLiteral("胃_"),
       {QStringLiteral("慢性胃炎"), QStringLiteral("胃溃疡"), longName}},  // "_" still a wildcard
      {QStringLiteral("0%坏"), {QStringLiteral("100% 坏死")}},             // "%" too
      {longName, {longName}},
      {QString(),
       {QStringLiteral("慢性胃炎"), QStringLiteral("胃溃疡"), QStringLiteral("Barrett's esophagus"), longName,
        QStringLiteral("100% 坏死")}},
  };
  for (const Case& c : cases) {
    mod_->Edit1->setText(c.typed);
    mod_->SpeedButton4Click();
    EXPECT_EQ(mod_->DataSource1->DataSet(), mod_->ADOQuery1);
    EXPECT_EQ(ShownGroups(), c.shown) << c.typed.left(40).toStdString();
  }
  // The templates follow the group found.
  mod_->Edit1->setText(QStringLiteral("溃疡"));
  mod_->SpeedButton4Click();
  EXPECT_EQ(mod_->DBMemo1->toPlainText(), QStringLiteral("胃角溃疡，覆白苔。"));
  // Closing gives the table back.
  mod_->FormClose();
  EXPECT_EQ(mod_->DataSource1->DataSet(), mod_->ADOTable1);
  EXPECT_EQ(ShownGroups().size(), 5);
}

TEST_F(ModFormTest, StateColoursFollowEditing) {
  mod_->FormActivate();
  EXPECT_EQ(mod_->DBGrid1->Color(), clSilver);
  EXPECT_EQ(mod_->DBGrid2->Color(), clSilver);
  EXPECT_EQ(mod_->DBMemo1->Color(), clInfoBk);
  mod_->DBNavPlus1->BtnClick(TDBNavPlus::nbEdit);
  EXPECT_EQ(mod_->DBGrid1->Color(), clWhite);
  EXPECT_EQ(mod_->DBGrid2->Color(), clSilver);
  mod_->DBNavPlus1->BtnClick(TDBNavPlus::nbPost);
  EXPECT_EQ(mod_->DBGrid1->Color(), clSilver);
  mod_->DBNavPlus2->BtnClick(TDBNavPlus::nbInsert);
  EXPECT_EQ(mod_->DBGrid2->Color(), clWhite);
  EXPECT_EQ(mod_->DBMemo1->Color(), clWhite);
  mod_->ADOTable2->Cancel();
  EXPECT_EQ(mod_->DBGrid2->Color(), clSilver);
  EXPECT_EQ(mod_->DBMemo1->Color(), clInfoBk);
}

// While browsing, the template text takes no typing; while a template is
// edited, typed text is stored and kept by the date and author it had.
TEST_F(ModFormTest, TemplateTextTakesTypingOnlyWhileEditing) {
  mod_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(mod_.get()));
  mod_->ADOTable2->First();
  struct Case {
    bool editing;
    QString stored;
  } const cases[] = {{false, QStringLiteral("胃窦黏膜充血水肿。")}, {true, QStringLiteral("胃窦黏膜充血水肿。xyz")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.editing);
    if (c.editing) mod_->DBNavPlus2->BtnClick(TDBNavPlus::nbEdit);
    mod_->DBMemo1->setFocus();
    mod_->DBMemo1->moveCursor(QTextCursor::End);
    QTest::keyClicks(mod_->DBMemo1, QStringLiteral("xyz"));
    mod_->DBNavPlus2->BtnClick(TDBNavPlus::nbPost);
    EXPECT_EQ(Column(QStringLiteral("select [Text] from [MOD] where wb='浅表性'")), QStringList{c.stored});
    EXPECT_EQ(mod_->DBMemo1->toPlainText(), c.stored);
  }
  EXPECT_EQ(Column(QStringLiteral("select Author from [MOD] where wb='浅表性'")),
            QStringList{QStringLiteral("李医生")});
  TADOQuery date;
  date.SetConnection(Connection());
  date.SQL()->SetText(QStringLiteral("select [Date] from [MOD] where wb='浅表性'"));
  date.Open();
  EXPECT_EQ(date.Fields().front()->AsDateTime().date(), QDate(2026, 12, 1));
}

// "插入" on the templates: the text, category, date and author typed into
// the memo and the grid's cells are stored, read back and picked into the
// findings; a date or author not typed is today and the logged-in user.
TEST_F(ModFormTest, ATemplateTypedWhileInsertingIsStoredAndPicked) {
  auto* login = qobject_cast<Tlogo_form*>(endo::Application()->CreateForm(QStringLiteral("logo_form")));
  ASSERT_NE(login, nullptr);
  login->show();
  login->ComboBox1->setCurrentIndex(login->ComboBox1->findText(QStringLiteral("admin")));
  login->Edit1->setText(QStringLiteral("123"));
  login->Button1Click();
  ASSERT_EQ(login->UserName(), QStringLiteral("admin"));

  const struct Case {
    const char* name;
    QString text, category, date, author;  // typed; empty: not typed
    QDate storedDate;
    QString storedAuthor;
  } cases[] = {
      {"everything typed", QStringLiteral("贲门黏膜糜烂。"), QStringLiteral("糜烂性"), QStringLiteral("2026-11-30"),
       QStringLiteral("王医生"), QDate(2026, 11, 30), QStringLiteral("王医生")},
      {"no date or author typed", QStringLiteral("胃体见息肉一枚。"), QStringLiteral("息肉"), QString(), QString(),
       QDate::currentDate(), QStringLiteral("admin")},
  };
  mod_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(mod_.get()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(GoToGroup(ulcer_));
    mod_->DBNavPlus2->BtnClick(TDBNavPlus::nbInsert);
    ASSERT_EQ(mod_->ADOTable2->State(), dsInsert);
    TDBGridEh* grid = mod_->DBGrid2;
    // Each cell as a user types it: a click on the cell of the new row, the
    // keys, Enter.
    const struct {
      int column;
      QString text;
    } cells[] = {{0, c.category}, {1, c.date}, {2, c.author}};
    for (const auto& cell : cells) {
      if (cell.text.isEmpty()) continue;
      const QRect rect = grid->CellRect(grid->IndicatorOffset() + cell.column, grid->Row());
      ASSERT_TRUE(rect.isValid());
      QTest::mouseClick(mod_->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                        grid->viewport()->mapTo(mod_.get(), rect.center()));
      Commit(grid, cell.text);
      ASSERT_TRUE(grid->InplaceEditorVisible()) << cell.column;
      QTest::keyClick(grid->InplaceEditor(), Qt::Key_Return);
    }
    mod_->DBMemo1->setFocus();
    Commit(mod_->DBMemo1, c.text);
    mod_->DBNavPlus2->BtnClick(TDBNavPlus::nbPost);
    ASSERT_EQ(mod_->ADOTable2->State(), dsBrowse);

    TADOQuery stored;
    stored.SetConnection(Connection());
    stored.SQL()->SetText(QStringLiteral("select GroupID, wb, [Date], Author from [MOD] where [Text]=:name"));
    stored.Parameters()->ParamByName(QStringLiteral("name"))->SetValue(c.text);
    stored.Open();
    ASSERT_EQ(stored.RecordCount(), 1);
    EXPECT_EQ(stored.Fields().at(0)->AsInteger(), ulcer_);
    EXPECT_EQ(stored.Fields().at(1)->AsString(), c.category);
    EXPECT_EQ(stored.Fields().at(2)->AsDateTime().date(), c.storedDate);
    EXPECT_EQ(stored.Fields().at(3)->AsString(), c.storedAuthor);

    // Picked after the window was opened again.
    form_->Memo1->setPlainText(QStringLiteral("食管未见异常。"));
    mod_->close();
    mod_->show();
    ASSERT_TRUE(GoToGroup(ulcer_));
    ASSERT_TRUE(mod_->ADOTable2->Locate(QStringLiteral("wb"), c.category, {}));
    mod_->DBGrid2DblClick();
    EXPECT_EQ(form_->Memo1->toPlainText(), QStringLiteral("食管未见异常。\n") + c.text);
    mod_->show();
  }
}

TEST_F(ModFormTest, DoubleClickingThePictureWhileBrowsingDoesNothing) {
  mod_->show();
  int asked = 0;
  mod_->ChoosePictureFile = [&](QWidget*) {
    ++asked;
    return QString();
  };
  QTest::mouseDClick(mod_->DorozUvDBView1, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
  EXPECT_EQ(asked, 0);
  mod_->DBNavPlus2->BtnClick(TDBNavPlus::nbEdit);
  QTest::mouseDClick(mod_->DorozUvDBView1, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(StoredPicture().isEmpty());
}

TEST_F(ModFormTest, AChosenPictureIsStoredAsJpegWhileEditing) {
  const QString jpeg = MakeFile(QStringLiteral("green.JPEG"), {"-size", "40x30", "xc:#00ff00", "-quality", "70"});
  const QString bmp = MakeFile(QStringLiteral("red.Bmp"), {"-size", "40x30", "xc:#ff0000"}, QStringLiteral("BMP3:"));
  const QString png = MakeFile(QStringLiteral("blue.png"), {"-size", "40x30", "xc:#0000ff"});
  struct Case {
    QString path;
    QColor colour;
    bool sameBytes;  // a JPEG file is stored as it is
  } const cases[] = {{jpeg, QColor(0, 255, 0), true}, {bmp, QColor(255, 0, 0), false}, {png, QColor(0, 0, 255), false}};
  mod_->show();
  for (const Case& c : cases) {
    mod_->ChoosePictureFile = [&](QWidget*) { return c.path; };
    mod_->DBNavPlus2->BtnClick(TDBNavPlus::nbEdit);
    mod_->DorozUvDBView1DblClick();
    EXPECT_EQ(mod_->ADOTable2->State(), dsBrowse);
    const QByteArray stored = StoredPicture();
    EXPECT_TRUE(stored.startsWith("\xFF\xD8")) << c.path.toStdString();
    if (c.sameBytes) {
      EXPECT_EQ(stored, ReadAll(c.path));
    }
    const QImage shown = QImage::fromData(stored);
    ASSERT_EQ(shown.size(), QSize(40, 30)) << c.path.toStdString();
    const QColor centre = shown.pixelColor(20, 15);
    EXPECT_LE(std::abs(centre.red() - c.colour.red()) + std::abs(centre.green() - c.colour.green()) +
                  std::abs(centre.blue() - c.colour.blue()),
              24)
        << c.path.toStdString();
    EXPECT_GT(mod_->DorozUvDBView1->IEBitmap()->Width(), 1);  // the view shows it
  }
  EXPECT_TRUE(messages_.Texts().isEmpty());

  // A file that is no picture: a message, the template keeps its picture.
  const QByteArray before = StoredPicture();
  const QString junk = dir_.path() + QStringLiteral("/junk.jpg");
  QFile f(junk);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("\xFF\xD8\xFF\xE0 not a picture");
  f.close();
  mod_->ChoosePictureFile = [&](QWidget*) { return junk; };
  mod_->DBNavPlus2->BtnClick(TDBNavPlus::nbEdit);
  mod_->DorozUvDBView1DblClick();
  EXPECT_EQ(messages_.Texts(), QStringList{QStringLiteral("无法读取图像文件：junk.jpg")});
  mod_->ADOTable2->Cancel();
  EXPECT_EQ(StoredPicture(), before);
}

TEST_F(ModFormTest, MainWindowButtonOpensTheWindowModally) {
  endo::ScopedModalHandler modal(QDialog::Rejected);
  form_->SpeedButton(8)->click();
  ASSERT_EQ(modal.Shown().size(), 1u);
  auto* shown = qobject_cast<Tmod_form*>(modal.Shown()[0]);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->objectName(), QStringLiteral("mod_form"));
  // Created once and kept.
  form_->SpeedButton(8)->click();
  ASSERT_EQ(modal.Shown().size(), 2u);
  EXPECT_EQ(modal.Shown()[1], shown);
  EXPECT_TRUE(messages_.Texts().isEmpty());
}

// A category typed into a new template before its picture is chosen is
// kept with the picture.
TEST_F(ModFormTest, ACategoryTypedBeforeThePictureIsKept) {
  const QString jpeg = MakeFile(QStringLiteral("g.jpg"), {"-size", "40x30", "xc:#00ff00"});
  mod_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(mod_.get()));
  mod_->ChoosePictureFile = [&](QWidget*) { return jpeg; };
  mod_->DBNavPlus2->BtnClick(TDBNavPlus::nbInsert);
  TDBGridEh* grid = mod_->DBGrid2;
  grid->setFocus();
  grid->SetSelectedIndex(0);
  QTest::keyClick(grid, 'n');
  ASSERT_TRUE(grid->InplaceEditorVisible());
  QTest::keyClicks(grid->InplaceEditor(), QStringLiteral("ew"));
  mod_->DorozUvDBView1->setFocus();
  mod_->DorozUvDBView1DblClick();
  EXPECT_EQ(Column(QStringLiteral("select wb from [MOD] where length(Pic) > 0")), QStringList{QStringLiteral("new")});
}

TEST_F(ModFormTest, TheGroupGridDrawsTheGroupsFound) {
  mod_->show();
  mod_->DBGrid1->grab();
  mod_->Edit1->setText(QStringLiteral("胃"));
  mod_->SpeedButton4Click();
  QStringList drawn;
  mod_->DBGrid1->OnDrawColumnCell = [&](QObject*, const QRect& rect, int dataCol, TColumnEh* column,
                                        TGridDrawState state) {
    drawn << column->Field()->DisplayText();
    mod_->DBGrid1->DefaultDrawColumnCell(rect, dataCol, column, state);
  };
  mod_->DBGrid1->grab();
  EXPECT_EQ(drawn, (QStringList{QStringLiteral("慢性胃炎"), QStringLiteral("胃溃疡")}));
}

// Both navigators act only where their list can: on a fresh install (no
// group, no template) nothing but insert and refresh; no move past an end;
// post and cancel while editing. No enabled button tells the user anything
// in English (delete answered No).
TEST_F(ModFormTest, TheNavigatorsActOnlyWhereTheirListsCan) {
  struct Case {
    const char* name;
    bool fresh;
    std::function<void(Tmod_form*)> reach;
    const char* groups;
    const char* templates;
  } const cases[] = {
      {"at the first group", false, [](Tmod_form*) {}, "NLIDER", "NLIDER"},
      {"at the last template", false, [](Tmod_form* m) { m->ADOTable2->Last(); }, "NLIDER", "FPIDER"},
      {"editing a group", false, [](Tmod_form* m) { m->DBNavPlus1->Button(TDBNavPlus::nbEdit)->click(); }, "NLDSC",
       "NLIDER"},
      {"editing a template", false, [](Tmod_form* m) { m->DBNavPlus2->Button(TDBNavPlus::nbEdit)->click(); }, "NLIDER",
       "NLDSC"},
      {"fresh install", true, [](Tmod_form*) {}, "IR", "IR"},
  };
  messages_.SetAnswer(mrNo);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto reach = [&] {
      mod_->ADOTable2->Cancel();
      mod_->ADOTable1->Cancel();
      if (c.fresh) {
        Connection()->Execute(QStringLiteral("delete from [MOD]"));
        Connection()->Execute(QStringLiteral("delete from modGroup"));
      }
      mod_->ADOTable1->Close();
      mod_->ADOTable2->Close();
      mod_->FormActivate();
      c.reach(mod_.get());
    };
    reach();
    EXPECT_EQ(endo::test::EnabledNavButtons(*mod_->DBNavPlus1), std::string(c.groups));
    EXPECT_EQ(endo::test::EnabledNavButtons(*mod_->DBNavPlus2), std::string(c.templates));
    endo::test::ExpectNoEnglishFromEnabledButtons(
        [&] {
          reach();
          return mod_->DBNavPlus1;
        },
        messages_);
    endo::test::ExpectNoEnglishFromEnabledButtons(
        [&] {
          reach();
          return mod_->DBNavPlus2;
        },
        messages_);
  }
}

// "插入" clicked on a fresh window, then typing at once: the keys go to the
// new row's first cell, and "确认" stores what was typed. With nothing typed
// the group is not stored: the user is asked for the disease's name and the
// row stays open for it.
TEST_F(ModFormTest, TypingRightAfterInsertFillsTheNewRow) {
  struct Case {
    const char* name;
    TDBNavPlus* Tmod_form::*nav;
    TDBGridEh* Tmod_form::*grid;
    QString typed;
    const char* stored;  // the query that finds the typed row
  } const cases[] = {
      {"group", &Tmod_form::DBNavPlus1, &Tmod_form::DBGrid1, QStringLiteral("十二指肠炎"),
       "select count(*) from modGroup where Name=:t"},
      {"template", &Tmod_form::DBNavPlus2, &Tmod_form::DBGrid2, QStringLiteral("糜烂性"),
       "select count(*) from [MOD] where wb=:t"},
      {"group without a name", &Tmod_form::DBNavPlus1, &Tmod_form::DBGrid1, QString(),
       "select count(*) from modGroup where trim(coalesce(Name, ''))=:t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mod_ = std::make_unique<Tmod_form>();
    mod_->show();
    mod_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(mod_.get()));
    const size_t told = messages_.Messages().size();
    TDBNavPlus* nav = mod_.get()->*c.nav;
    QTest::mouseClick(nav->Button(TDBNavPlus::nbInsert), Qt::LeftButton);
    TDBGridEh* grid = mod_.get()->*c.grid;
    ASSERT_EQ(QApplication::focusWidget(), grid);
    if (!c.typed.isEmpty()) {
      Commit(grid, c.typed);
      ASSERT_TRUE(grid->InplaceEditorVisible());
      QTest::keyClick(grid->InplaceEditor(), Qt::Key_Return);
    }
    QTest::mouseClick(nav->Button(TDBNavPlus::nbPost), Qt::LeftButton);

    TADOQuery stored;
    stored.SetConnection(Connection());
    stored.SQL()->SetText(QString::fromUtf8(c.stored));
    stored.Parameters()->ParamByName(QStringLiteral("t"))->SetValue(c.typed);
    stored.Open();
    if (c.typed.isEmpty()) {
      EXPECT_EQ(stored.Fields().front()->AsInteger(), 0);
      EXPECT_EQ(mod_->ADOTable1->State(), dsInsert);
      ASSERT_EQ(messages_.Messages().size(), told + 1);
      EXPECT_EQ(messages_.Messages().back().text, QStringLiteral("请输入疾病名称。"));
      EXPECT_EQ(QApplication::focusWidget(), grid);
      mod_->ADOTable1->Cancel();
    } else {
      EXPECT_EQ(stored.Fields().front()->AsInteger(), 1);
      EXPECT_EQ(messages_.Messages().size(), told);
    }
  }
}

// A template is inserted only beside a stored group: with no group, or
// while a new group is still being typed, "插入" on the templates says so
// and nothing is inserted.
TEST_F(ModFormTest, ATemplateNeedsAStoredGroup) {
  struct Case {
    const char* name;
    std::function<void(Tmod_form*)> reach;
  } const cases[] = {
      {"no group at all",
       [this](Tmod_form* m) {
         Connection()->Execute(QStringLiteral("delete from [MOD]"));
         Connection()->Execute(QStringLiteral("delete from modGroup"));
         m->ADOTable1->Close();
         m->ADOTable2->Close();
         m->FormActivate();
       }},
      {"a new group being typed", [](Tmod_form* m) { m->DBNavPlus1->BtnClick(TDBNavPlus::nbInsert); }},
  };
  mod_->show();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.reach(mod_.get());
    const int templates = Count(QStringLiteral("select count(*) from [MOD]"));
    const size_t told = messages_.Messages().size();
    mod_->DBNavPlus2->BtnClick(TDBNavPlus::nbInsert);
    EXPECT_EQ(mod_->ADOTable2->State(), dsBrowse);
    ASSERT_EQ(messages_.Messages().size(), told + 1);
    EXPECT_EQ(messages_.Messages().back().text, QStringLiteral("请先选择一种疾病，再插入诊断模板。"));
    EXPECT_EQ(Count(QStringLiteral("select count(*) from [MOD]")), templates);
  }
  // Beside a stored group the insert goes ahead.
  mod_->ADOTable1->Cancel();
  const int group = AddGroup(QStringLiteral("胃息肉"));
  mod_->ADOTable1->Close();
  mod_->FormActivate();
  ASSERT_TRUE(GoToGroup(group));
  mod_->DBNavPlus2->BtnClick(TDBNavPlus::nbInsert);
  EXPECT_EQ(mod_->ADOTable2->State(), dsInsert);
}

// "插入" on the templates, then a click into the template's text, where a
// finding is written: the text belongs to the new template, which stays open
// for it (white, writable, "确认" enabled), and "确认" stores what was typed
// there. A click that leaves the template (into the group list or the search
// text) drops the row nothing was typed into.
TEST_F(ModFormTest, ATemplateWrittenAfterAClickIntoItsTextIsStored) {
  const struct {
    const char* name;
    QPoint (*at)(Tmod_form*);         // where the click goes, in the window
    QWidget* (*focused)(Tmod_form*);  // what takes the focus (or a cell editor in it)
    bool kept;
  } cases[] = {
      {"the template's text",
       [](Tmod_form* m) { return m->DBMemo1->viewport()->mapTo(m, m->DBMemo1->viewport()->rect().center()); },
       [](Tmod_form* m) -> QWidget* { return m->DBMemo1; }, true},
      {"the group list",
       [](Tmod_form* m) {
         TDBGridEh* g = m->DBGrid1;
         return g->viewport()->mapTo(m, g->CellRect(g->IndicatorOffset(), g->TitleOffset() + 1).center());
       },
       [](Tmod_form* m) -> QWidget* { return m->DBGrid1; }, false},
      {"the search text", [](Tmod_form* m) { return m->Edit1->mapTo(m, m->Edit1->rect().center()); },
       [](Tmod_form* m) -> QWidget* { return m->Edit1; }, false},
  };
  mod_->show();
  mod_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(mod_.get()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(GoToGroup(ulcer_));
    const int templates = Count(QStringLiteral("select count(*) from [MOD]"));
    QTest::mouseClick(mod_->DBNavPlus2->Button(TDBNavPlus::nbInsert), Qt::LeftButton);
    ASSERT_EQ(mod_->ADOTable2->State(), dsInsert);
    QTest::mouseClick(mod_->windowHandle(), Qt::LeftButton, Qt::NoModifier, c.at(mod_.get()));
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(focus == c.focused(mod_.get()) || c.focused(mod_.get())->isAncestorOf(focus));
    if (!c.kept) {
      EXPECT_EQ(mod_->ADOTable2->State(), dsBrowse);
      EXPECT_EQ(mod_->DBGrid2->Color(), clSilver);
      EXPECT_EQ(Count(QStringLiteral("select count(*) from [MOD]")), templates);
      continue;
    }
    EXPECT_EQ(mod_->ADOTable2->State(), dsInsert);
    EXPECT_EQ(mod_->DBGrid2->Color(), clWhite);
    EXPECT_EQ(mod_->DBMemo1->Color(), clWhite);
    EXPECT_FALSE(mod_->DBMemo1->ReadOnly());
    EXPECT_TRUE(mod_->DBNavPlus2->Button(TDBNavPlus::nbPost)->isEnabled());
    const QString finding = QStringLiteral("十二指肠球部前壁溃疡，覆黄苔。");
    Commit(mod_->DBMemo1, finding);
    QTest::mouseClick(mod_->DBNavPlus2->Button(TDBNavPlus::nbPost), Qt::LeftButton);
    EXPECT_EQ(mod_->ADOTable2->State(), dsBrowse);
    EXPECT_EQ(Column(QStringLiteral("select GroupID from [MOD] where [Text]=:name"), finding),
              QStringList{QString::number(ulcer_)});
  }
  EXPECT_TRUE(messages_.Texts().isEmpty());
}

// A template that cannot be stored (the disk is full) stays open with what
// was typed. "插入" on the groups first stores it, as a step of its own told
// in the template's words only, and adds no group while it cannot;
// "完成退出" stores it too, or asks before the typing is given up, and picks
// nothing then. With room again, "完成退出" stores it and picks it.
TEST_F(ModFormTest, AFailedTemplateSaveIsToldAsItselfAndNotDroppedOnLeaving) {
  // The database may grow by no page (the limit cannot fall below its size):
  // a write needing one fails as on a full disk.
  sqlite3* db = Connection()->Handle();
  auto limitPages = [db](const char* limit) {
    ASSERT_EQ(sqlite3_exec(db, (QByteArray("PRAGMA max_page_count = ") + limit).constData(), nullptr, nullptr, nullptr),
              SQLITE_OK);
  };

  mod_->show();
  mod_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(mod_.get()));
  ASSERT_TRUE(GoToGroup(ulcer_));
  const int groups = Count(QStringLiteral("select count(*) from modGroup"));
  QTest::mouseClick(mod_->DBNavPlus2->Button(TDBNavPlus::nbInsert), Qt::LeftButton);
  TDBGridEh* grid = mod_->DBGrid2;
  Commit(grid, QStringLiteral("糜烂性"));
  ASSERT_TRUE(grid->InplaceEditorVisible());
  QTest::keyClick(grid->InplaceEditor(), Qt::Key_Return);
  // A finding longer than the free room of the database's pages.
  const QString finding = QStringLiteral("胃窦见多发糜烂。") + QString(100000, QChar(0x6E83));
  mod_->DBMemo1->setFocus();
  Commit(mod_->DBMemo1, finding);
  limitPages("1");

  const QString full = QStringLiteral("保存诊断模板失败：磁盘已满（表 MOD）");
  const QString question = QStringLiteral("诊断模板未能保存。是否放弃对它的修改并退出？");
  auto shownSince = [this](size_t from) {
    QStringList texts;
    for (size_t i = from; i < messages_.Messages().size(); ++i) texts << messages_.Messages()[i].text;
    return texts;
  };
  auto expectKept = [&] {
    EXPECT_EQ(mod_->ADOTable2->State(), dsInsert);
    EXPECT_EQ(mod_->DBMemo1->toPlainText(), finding);
    EXPECT_EQ(Count(QStringLiteral("select count(*) from [MOD] where wb='糜烂性'")), 0);
  };
  size_t from = messages_.Messages().size();
  QTest::mouseClick(mod_->DBNavPlus2->Button(TDBNavPlus::nbPost), Qt::LeftButton);
  EXPECT_EQ(shownSince(from), QStringList{full});
  expectKept();

  from = messages_.Messages().size();
  QTest::mouseClick(mod_->DBNavPlus1->Button(TDBNavPlus::nbInsert), Qt::LeftButton);
  EXPECT_EQ(shownSince(from), QStringList{full});
  EXPECT_EQ(mod_->ADOTable1->State(), dsBrowse);
  EXPECT_EQ(Count(QStringLiteral("select count(*) from modGroup")), groups);
  expectKept();

  // "完成退出", the typing not given up.
  messages_.SetAnswer(mrNo);
  from = messages_.Messages().size();
  QTest::mouseClick(mod_->SpeedButton3, Qt::LeftButton);
  EXPECT_EQ(shownSince(from), (QStringList{full, question}));
  EXPECT_TRUE(mod_->isVisible());
  EXPECT_EQ(form_->Memo1->toPlainText(), QStringLiteral("食管未见异常。"));
  expectKept();

  // Room again: stored and picked.
  limitPages("1073741823");
  from = messages_.Messages().size();
  QTest::mouseClick(mod_->SpeedButton3, Qt::LeftButton);
  EXPECT_TRUE(shownSince(from).isEmpty());
  EXPECT_FALSE(mod_->isVisible());
  EXPECT_EQ(Column(QStringLiteral("select GroupID from [MOD] where wb='糜烂性'")),
            QStringList{QString::number(ulcer_)});
  EXPECT_EQ(form_->Memo1->toPlainText(), QStringLiteral("食管未见异常。\n") + finding);
}

// Leaving the window with a template that cannot be stored: given up at the
// user's word, the window closes and picks nothing; the stored templates stay
// as they were.
TEST_F(ModFormTest, ATemplateThatCannotBeStoredIsGivenUpOnlyAtTheUsersWord) {
  mod_->show();
  ASSERT_TRUE(GoToGroup(ulcer_));
  mod_->DBNavPlus2->BtnClick(TDBNavPlus::nbInsert);
  mod_->ADOTable2->FieldByName(QStringLiteral("wb"))->SetAsString(QStringLiteral("糜烂性"));
  mod_->ADOTable2->FieldByName(QStringLiteral("Text"))->SetAsString(QString(100000, QChar(0x6E83)));
  sqlite3* db = Connection()->Handle();
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA max_page_count = 1", nullptr, nullptr, nullptr), SQLITE_OK);
  messages_.SetAnswer(mrYes);
  mod_->SpeedButton3->click();
  EXPECT_EQ(messages_.Texts(), (QStringList{QStringLiteral("保存诊断模板失败：磁盘已满（表 MOD）"),
                                            QStringLiteral("诊断模板未能保存。是否放弃对它的修改并退出？")}));
  EXPECT_FALSE(mod_->isVisible());
  EXPECT_EQ(mod_->ADOTable2->State(), dsBrowse);
  EXPECT_EQ(form_->Memo1->toPlainText(), QStringLiteral("食管未见异常。"));
  EXPECT_EQ(Count(QStringLiteral("select count(*) from [MOD]")), 3);
}
