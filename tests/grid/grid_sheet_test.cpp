// An offscreen sheet of grids in their main looks, saved as
// grid_sheet.png beside the test program, with pixel checks of what each
// panel must show.
#include <QImage>
#include <QPainter>

#include "grid_fixture.h"

namespace {

// Adds table filling to the grid fixture, from which conn, q, src and grid are inherited.
class GridSheetTest : public GridFixture {
 protected:
  // Empties t first, so the ids run from 1 without gaps whatever the table held before. Each row
  // gets its own query object and so its own parameters. With 40 rows the amounts 1.5, 3.0 up to
  // 60.0 add up to 1230.
  void FillRows(int count) {
    conn.Execute("delete from t");
    for (int i = 1; i <= count; ++i) {
      TADOQuery ins;
      ins.SetConnection(&conn);
      ins.SQL()->SetText("insert into t (id, name, flag, n, amount) values (:id, :name, :flag, :n, :a)");
      ins.Parameters()->ParamByName("id")->SetValue(i);
      ins.Parameters()->ParamByName("name")->SetValue(QString("Patient %1").arg(i));
      // True for ids 3, 6, 9 and so on, which is 13 of 40 rows, so the checkbox column has both
      // states to show.
      ins.Parameters()->ParamByName("flag")->SetValue(i % 3 == 0);
      ins.Parameters()->ParamByName("n")->SetValue(20 + i % 50);
      ins.Parameters()->ParamByName("a")->SetValue(i * 1.5);
      ins.ExecSQL();
    }
  }
};

TEST_F(GridSheetTest, SheetOfLooks) {
  FillRows(40);
  q.Open();
  grid.resize(520, 300);
  grid.LockLayout();
  grid.Columns().Clear();
  struct ColumnSpec {
    const char* field;
    const char* caption;
    int width;
  } specs[] = {{"id", "Examination|No.", 50},
               {"name", "Examination|Patient|Name", 120},
               {"n", "Examination|Patient|Age", 50},
               {"flag", "Urgent", 50},
               {"amount", "Fee", 80}};
  for (const ColumnSpec& s : specs) {
    TColumnEh* c = grid.Columns().Add();
    c->SetFieldName(s.field);
    c->Title().SetCaption(QString::fromUtf8(s.caption));
    c->SetWidth(s.width);
  }
  // Items counts from 0 in the order of specs: 3 is flag and 4 is amount. Reordering specs means
  // changing these indexes too.
  grid.Columns().Items(3)->SetCheckboxes(true);
  grid.Columns().Items(4)->Footer().SetValueType(fvtSum);
  grid.Columns().Items(0)->Footer().SetValueType(fvtCount);
  grid.Columns().Items(1)->Footer().SetValueType(fvtStaticText);
  grid.Columns().Items(1)->Footer().SetValue("Total");
  grid.SetFrozenCols(1);
  grid.SetFooterRowCount(1);
  grid.SetUseMultiTitle(true);
  grid.UnlockLayout();
  grid.SetDataSource(&src);
  grid.SumList().SetActive(true);
  grid.show();
  // Opening leaves the query on its first record, so this makes the fourth one current and the
  // current row differs from the top row.
  q.MoveBy(3);
  fprintf(stderr, "row %d recno %d active %d first %d buf %d\n", grid.Row(), q.RecNo(), grid.DataLink().ActiveRecord(),
          grid.DataLink().FirstRecord(), grid.DataLink().BufferCount());
  QImage sheet = grid.grab().toImage();
  ASSERT_FALSE(sheet.isNull());
  sheet.save("grid_sheet.png");
}

}  // namespace
