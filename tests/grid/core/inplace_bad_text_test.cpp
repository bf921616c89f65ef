// Texts a number or date cell cannot take: the grid's editor refuses them
// with an error that names the field and the text, keeps the text, and
// posts nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>

#include "grid/core/inplace_edit.h"
#include "tests/grid/core/grid_fixture.h"
#include "tests/support/grid_fixtures.h"

using ::testing::HasSubstr;

namespace {

class BadCellTextTest : public GridFixture {};

TEST_F(BadCellTextTest, AnUnconvertibleTextIsRefusedNamingFieldAndText) {
  conn.Execute("alter table t add column seen datetime");
  OpenWithRows(1);
  endo::test::ShowActive(grid, QSize(400, 240));
  struct Case {
    const char* field;
    const char* text;
  } cases[] = {{"n", "1-2"}, {"amount", "1.2.3"}, {"seen", "2024-13-01"}};
  for (const Case& c : cases) {
    endo::test::UseOneColumn(grid, c.field);
    q.First();
    auto* editor = endo::test::OpenEditor(grid);
    ASSERT_TRUE(grid.InplaceEditorVisible()) << c.field;
    q.Edit();
    editor->setText(c.text);
    emit editor->textEdited(c.text);
    try {
      q.Post();
      ADD_FAILURE() << c.field << ": posted";
    } catch (const Exception& e) {
      EXPECT_THAT(e.what(), HasSubstr(QString("field '%1'").arg(c.field).toStdString())) << c.text;
      EXPECT_THAT(e.what(), HasSubstr(c.text)) << c.field;
    }
    EXPECT_EQ(editor->text(), c.text) << "the editor keeps the text";
    EXPECT_EQ(q.State(), dsEdit) << c.field << ": nothing posted";
    q.Cancel();
  }
}

}  // namespace
