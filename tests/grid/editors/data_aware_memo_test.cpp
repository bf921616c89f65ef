// The data-aware memo: shows the field of the current record, edits it
// through its data source and writes it back on post, and refuses typing
// where it may not change the field.
#include "grid/editors/data_aware_memo.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include "platform/db/ado.h"
#include "platform/db/database_file.h"
#include "platform/db/field_data_link.h"

namespace {

class DataAwareMemoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    endo::db::CreateDatabaseFile(dir_.filePath(QStringLiteral("memo.db")));
    conn_.SetConnectionString(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") +
                              dir_.filePath(QStringLiteral("memo.db")));
    conn_.Open();
    conn_.Execute(QStringLiteral("create table notes (id integer, body memo)"));
    conn_.Execute(QStringLiteral("insert into notes values (1, '第一行\n第二行'), (2, 'two')"));
    table_.SetConnection(&conn_);
    table_.SetTableName(QStringLiteral("notes"));
    source_.SetDataSet(&table_);
    table_.Open();
    memo_.SetDataSource(&source_);
    memo_.SetDataField(QStringLiteral("body"));
    memo_.show();
    memo_.setFocus();
  }
  QString Stored(int id) {
    TADOQuery q;
    q.SetConnection(&conn_);
    q.SQL()->SetText(QStringLiteral("select body from notes where id=%1").arg(id));
    q.Open();
    return q.Fields()[0]->AsString();
  }

  QTemporaryDir dir_;
  TADOConnection conn_;
  TADOTable table_;
  TDataSource source_;
  TDataAwareMemo memo_;
};

}  // namespace

TEST_F(DataAwareMemoTest, ShowsTheCurrentRecordAndWritesTypingBackOnPost) {
  EXPECT_EQ(memo_.toPlainText(), QStringLiteral("第一行\n第二行"));
  table_.Next();
  EXPECT_EQ(memo_.toPlainText(), QStringLiteral("two"));
  memo_.moveCursor(QTextCursor::End);
  QTest::keyClicks(&memo_, QStringLiteral(" more"));
  EXPECT_EQ(table_.State(), dsEdit);  // typing started the edit
  table_.Post();
  EXPECT_EQ(Stored(2), QStringLiteral("two more"));
  // Typed and cancelled: the field's text comes back.
  QTest::keyClicks(&memo_, QStringLiteral("x"));
  table_.Cancel();
  EXPECT_EQ(memo_.toPlainText(), QStringLiteral("two more"));
  EXPECT_EQ(Stored(2), QStringLiteral("two more"));
}

TEST_F(DataAwareMemoTest, TypingIsRefusedWhereTheFieldMayNotChange) {
  struct Case {
    const char* name;
    std::function<void()> set;
  } const cases[] = {
      {"read-only memo", [this] { memo_.SetReadOnly(true); }},
      {"no automatic edit", [this] { source_.SetAutoEdit(false); }},
  };
  for (const Case& c : cases) {
    memo_.SetReadOnly(false);
    source_.SetAutoEdit(true);
    c.set();
    QTest::keyClicks(&memo_, QStringLiteral("zz"));
    EXPECT_EQ(table_.State(), dsBrowse) << c.name;
    EXPECT_EQ(memo_.toPlainText(), QStringLiteral("第一行\n第二行")) << c.name;
  }
  // A read-only memo stays so while its data set edits.
  memo_.SetReadOnly(true);
  table_.Edit();
  QTest::keyClicks(&memo_, QStringLiteral("zz"));
  table_.Post();
  EXPECT_EQ(Stored(1), QStringLiteral("第一行\n第二行"));
}

// A memo made writable while its data set edits (as a window does when an
// edit starts) takes typing at once, and made read-only again refuses it.
TEST_F(DataAwareMemoTest, AMemoMadeWritableWhileEditingTakesTyping) {
  source_.SetAutoEdit(false);
  memo_.SetReadOnly(true);
  table_.Edit();
  memo_.SetReadOnly(false);
  memo_.moveCursor(QTextCursor::End);
  QTest::keyClicks(&memo_, QStringLiteral("x"));
  table_.Post();
  EXPECT_EQ(Stored(1), QStringLiteral("第一行\n第二行x"));
  table_.Edit();
  memo_.SetReadOnly(true);
  QTest::keyClicks(&memo_, QStringLiteral("y"));
  table_.Post();
  EXPECT_EQ(Stored(1), QStringLiteral("第一行\n第二行x"));
  EXPECT_EQ(memo_.toPlainText(), QStringLiteral("第一行\n第二行x"));
}

TEST_F(DataAwareMemoTest, DoubleClickAndColourAndInputMethodName) {
  int clicks = 0;
  memo_.OnDblClick = [&](TDataAwareMemo*) { ++clicks; };
  QTest::mouseDClick(memo_.viewport(), Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
  memo_.SetColor(clWhite);
  EXPECT_EQ(memo_.palette().color(QPalette::Base), QColor(Qt::white));
  memo_.SetImeName(QStringLiteral("拼音"));
  EXPECT_EQ(memo_.ImeName(), QStringLiteral("拼音"));
}
