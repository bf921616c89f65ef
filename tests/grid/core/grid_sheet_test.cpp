// An offscreen sheet of grids in their main looks, saved as grid_sheet.png
// beside the test program, with pixel checks of what each panel must show;
// and the library's text shortening.
#include <QApplication>
#include <QFontInfo>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>

#include "grid/core/grid_draw_text.h"
#include "tests/grid/core/grid_fixture.h"

namespace {

// Draws one query's rows in four grids with different settings, checks chosen pixels and values of
// each, and pastes the grabs into one picture; a separate test measures text shortening. The four
// grids are bound to the same data source, so moving the query's cursor for one panel moves it for
// those shown before. Each panel is therefore grabbed right after its own cursor moves, and the
// checks read that grabbed image. Cell coordinates count the indicator as column 0 and the title
// as row 0, so grid column 1 is cell column 2 and record 1 is in row 1 while the grid is
// unscrolled.
class GridSheetTest : public GridFixture {
 protected:
  // The values are picked for the later checks. Record 7 is the sole name that departs from
  // "Patient" at its third letter, n cycles through 0 to 3 to choose an image, and the amounts
  // have a sum that is easy to work out.
  void FillRows(int count) {
    conn.Execute("delete from t");
    conn.BeginTrans();
    for (int i = 1; i <= count; ++i) {
      TADOQuery ins;
      ins.SetConnection(&conn);
      ins.SQL()->SetText("insert into t (id, name, flag, n, amount) values (:id, :name, :flag, :n, :a)");
      ins.Parameters()->ParamByName("id")->SetValue(i);
      ins.Parameters()->ParamByName("name")->SetValue(i == 7 ? QString("Pak Ming") : QString("Patient %1").arg(i));
      ins.Parameters()->ParamByName("flag")->SetValue(i % 3 == 0);
      ins.Parameters()->ParamByName("n")->SetValue(i % 4);
      ins.Parameters()->ParamByName("a")->SetValue(i * 1.5);
      ins.ExecSQL();
    }
    conn.CommitTrans();
  }
  // Columns of (field, caption, width).
  void Columns(TDBGridEh& g, const std::vector<std::tuple<const char*, const char*, int>>& specs) {
    // The lock holds the layout back while columns lack their field, caption or width; the unlock
    // lays them out together.
    g.LockLayout();
    g.Columns().Clear();
    for (const auto& [field, caption, width] : specs) {
      TColumnEh* c = g.Columns().Add();
      c->SetFieldName(field);
      c->Title().SetCaption(QString::fromUtf8(caption));
      c->SetWidth(width);
    }
    g.UnlockLayout();
  }
  QImage Grab(TDBGridEh& g) {
    // Pending show, resize and focus events must be handled first, or the grab could show an
    // earlier state.
    QApplication::processEvents();
    return g.grab().toImage();
  }
  // A pixel of a cell, in the grabbed image's coordinates.
  QColor At(TDBGridEh& g, const QImage& image, int col, int row, QPoint offset) {
    // CellRect is relative to the viewport, while the grab covers the whole widget, so the point
    // is mapped from one to the other.
    const QRect r = g.CellRect(col, row);
    return image.pixelColor(g.viewport()->mapTo(&g, r.topLeft() + offset));
  }
  // Needs an exact colour match in one pixel, so blended edge pixels don't count.
  bool HasColor(TDBGridEh& g, const QImage& image, int col, int row, const QColor& color) {
    const QRect r = g.CellRect(col, row);
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x)
        if (image.pixelColor(g.viewport()->mapTo(&g, QPoint(x, y))) == color) return true;
    return false;
  }
  int DarkPixels(TDBGridEh& g, const QImage& image, int col, int row) {
    // Two pixels are cut from each side so that lines along the cell's border aren't counted as
    // part of the mark.
    const QRect r = g.CellRect(col, row).adjusted(2, 2, -2, -2);
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x)
        if (image.pixelColor(g.viewport()->mapTo(&g, QPoint(x, y))).lightness() < 60) ++n;
    return n;
  }
};

TEST_F(GridSheetTest, SheetOfLooks) {
  FillRows(40);
  q.Open();
  std::vector<QImage> panels;

  // 1: two-level titles, a frozen column, check boxes, count and sum footers.
  grid.resize(520, 300);
  // The bars nest the captions as Examination(No. Patient(Name Age)) Urgent Fee.
  Columns(grid, {{"id", "Examination|No.", 50},
                 {"name", "Examination|Patient|Name", 120},
                 {"n", "Examination|Patient|Age", 50},
                 {"flag", "Urgent", 50},
                 {"amount", "Fee", 80}});
  grid.Columns().Items(3)->SetCheckboxes(true);
  grid.Columns().Items(4)->Footer().SetValueType(fvtSum);
  grid.Columns().Items(0)->Footer().SetValueType(fvtCount);
  grid.Columns().Items(1)->Footer().SetValueType(fvtStaticText);
  grid.Columns().Items(1)->Footer().SetValue("Total");
  grid.SetFrozenCols(1);
  grid.SetFooterRowCount(1);
  grid.SetUseMultiTitle(true);
  grid.SetDataSource(&src);
  grid.SumList().SetActive(true);
  grid.show();
  q.Locate("id", 4);
  panels.push_back(Grab(grid));
  EXPECT_GT(DarkPixels(grid, panels.back(), 0, 4), 4) << "the current record's arrow";
  EXPECT_EQ(DarkPixels(grid, panels.back(), 0, 3), 0) << "no mark on another record";
  EXPECT_EQ(grid.FooterValueText(0, grid.Columns().Items(0)), "40");
  // 1.5 * (1 + 2 + ... + 40) = 1.5 * 820 = 1230.
  EXPECT_EQ(grid.FooterValueText(0, grid.Columns().Items(4)), "1230");

  // 2: vertical titles, sort markers with indexes, selected rows and a
  // selected column, a focused row-select grid.
  TDBGridEh marked;
  marked.resize(520, 300);
  marked.SetOptions(marked.Options() | dgMultiSelect | dgRowSelect);
  marked.SetOptionsEh(marked.OptionsEh() | dghMultiSortMarking);
  Columns(marked, {{"id", "No.", 40}, {"name", "Name", 120}, {"n", "Age", 30}, {"amount", "Fee", 70}});
  marked.Columns().Items(2)->Title().SetOrientation(tohVertical);
  marked.SetTitleHeight(30);
  marked.Columns().Items(1)->Title().SetSortIndex(1);
  marked.Columns().Items(1)->Title().SetSortMarker(smDownEh);
  marked.Columns().Items(3)->Title().SetSortIndex(2);
  marked.Columns().Items(3)->Title().SetSortMarker(smUpEh);
  // Runs after both markers and indexes are set, so that the rebuilt list takes in Name as well as
  // Fee.
  marked.RebuildSortMarkedColumns();
  marked.SetDataSource(&src);
  marked.show();
  // Selection acts on the current record, so the cursor has to visit each record to be selected.
  for (int id : {2, 3}) {
    q.Locate("id", id);
    marked.SelectedRows().SetCurrentRowSelected(true);
  }
  // Leaves the cursor on a record that neither pixel check below looks at.
  q.Locate("id", 5);
  marked.activateWindow();
  marked.setFocus();
  panels.push_back(Grab(marked));
  const QColor inverted(64, 64, 64);
  EXPECT_EQ(At(marked, panels.back(), 0, 2, {1, 3}), inverted) << "a selected row's indicator";
  EXPECT_NE(At(marked, panels.back(), 0, 4, {1, 3}), inverted);

  // 3: flat look, an image column, an always-shown button, the incremental
  // search highlight.
  TDBGridEh flat;
  flat.resize(520, 300);
  flat.SetFlat(true);
  flat.SetOptionsEh(flat.OptionsEh() | dghIncSearch);
  flat.SetReadOnly(true);
  Columns(flat, {{"name", "Name", 140}, {"n", "Kind", 40}, {"amount", "Fee", 90}});
  TColumnEh* kind = flat.Columns().Items(1);
  // A value's position among the keys picks the image at the same position: n = 1 is found at 1
  // and shows the second image, green.
  const QStringList keys = {"0", "1", "2", "3"};
  kind->SetKeyList(&keys);
  TImageList images;
  for (QColor c : {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue), QColor(Qt::magenta)}) {
    QImage dot(12, 12, QImage::Format_ARGB32_Premultiplied);
    dot.fill(Qt::transparent);
    // QPainter doesn't smooth edges by default and there is no pen, so the dot has the pure brush
    // colour that HasColor looks for.
    QPainter p(&dot);
    p.setBrush(c);
    p.setPen(Qt::NoPen);
    p.drawEllipse(0, 0, 12, 12);
    p.end();
    images.Add(dot);
  }
  kind->SetImageList(&images);
  flat.Columns().Items(2)->SetAlwaysShowEditButton(true);
  flat.Columns().Items(2)->SetButtonStyle(cbsEllipsis);
  flat.SetDataSource(&src);
  flat.show();
  flat.activateWindow();
  flat.setFocus();
  // The previous panel left the cursor on record 5; starting from record 1 shows that typing does
  // the moving.
  q.First();
  for (const char* typed : {"p", "a", "k"}) {
    // The key code is the same for all three events; only the text differs, so the search has to
    // go by the text. "pa" fits every name, and "k" leaves record 7.
    QKeyEvent ev(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, typed);
    QApplication::sendEvent(&flat, &ev);
  }
  EXPECT_EQ(q.FieldByName("id")->AsInteger(), 7);
  panels.push_back(Grab(flat));
  EXPECT_TRUE(HasColor(flat, panels.back(), 1, flat.Row(), endo::ColorToQColor(clYellow)))
      << "the typed prefix is highlighted";
  EXPECT_TRUE(HasColor(flat, panels.back(), 2, 1, QColor(Qt::green))) << "record 1 has kind 1";

  // 4: footers with 3D frames, a record being edited.
  TDBGridEh edited;
  edited.resize(520, 300);
  edited.SetOptionsEh(edited.OptionsEh() | dghFooter3D);
  Columns(edited, {{"id", "No.", 40}, {"name", "Name", 120}, {"amount", "Fee", 80}});
  edited.Columns().Items(2)->Footer().SetValueType(fvtAvg);
  // The column's own footer list gives one entry to each footer row: item 0 to the first, item 1
  // to the second.
  edited.Columns().Items(1)->Footers().Add()->SetValueType(fvtStaticText);
  edited.Columns().Items(1)->Footers().Items(0)->SetValue("Average");
  edited.Columns().Items(1)->Footers().Add()->SetValueType(fvtStaticText);
  edited.Columns().Items(1)->Footers().Items(1)->SetValue("second footer row");
  edited.SetFooterRowCount(2);
  edited.SetDataSource(&src);
  edited.SumList().SetActive(true);
  edited.show();
  q.Locate("id", 3);
  // Taken on the same record just before Edit, so the indicator cell can be compared between the
  // two states.
  const QImage browsing = Grab(edited);
  q.Edit();
  panels.push_back(Grab(edited));
  const int indicator = edited.Row();
  EXPECT_NE(browsing.copy(QRect(edited.viewport()->mapTo(&edited, edited.CellRect(0, indicator).topLeft()),
                                edited.CellRect(0, indicator).size())),
            panels.back().copy(QRect(edited.viewport()->mapTo(&edited, edited.CellRect(0, indicator).topLeft()),
                                     edited.CellRect(0, indicator).size())))
      << "the edit mark replaces the arrow";
  // Ends the edit without posting anything to the table.
  q.Cancel();

  // Two by two panels of 520 by 300 with 10 pixels around and between them. Panel 3 lands at (540,
  // 320) and ends 10 pixels short of the right and bottom edges.
  QImage sheet(2 * 520 + 30, 2 * 300 + 30, QImage::Format_RGB32);
  sheet.fill(Qt::white);
  QPainter p(&sheet);
  for (size_t i = 0; i < panels.size(); ++i) p.drawImage(10 + int(i % 2) * 530, 10 + int(i / 2) * 310, panels[i]);
  p.end();
  EXPECT_TRUE(sheet.save("grid_sheet.png"));
  // The image list is declared after the grid and so is destroyed before it; the column must let
  // go of it first.
  kind->SetImageList(nullptr);
}

TEST(GridText, ShortenTextTriesShorterPrefixesWithAnEllipsis) {
  // A Latin face whose dots are narrower than a W, so that "WWWWWW..." fits
  // where "WWWWWWW" does not. The default face of a Chinese desktop is a CJK
  // one, whose dots are as wide as its letters.
  const QFontMetrics fm{QFont(QStringLiteral("DejaVu Sans"))};
  const QString seven = "WWWWWWW";
  // If this didn't hold, the width of "WWWWWW..." would also fit all seven letters, and the third
  // case would get the text back unshortened.
  ASSERT_GT(fm.horizontalAdvance(seven), fm.horizontalAdvance("WWWWWW..."))
      << QFontInfo(QFont(QStringLiteral("DejaVu Sans"))).family().toStdString();
  const QString cjk = QString::fromUtf8("检查报告单");  // five characters, ten code-page bytes
  struct Case {
    QString text;
    int maxWidth;
    QString expected;
  } cases[] = {
      {"", 0, ""},
      {seven, fm.horizontalAdvance(seven), seven},
      {seven, fm.horizontalAdvance("WWWWWW..."), "WWWWW..."},  // the first try drops two characters
      {seven, fm.horizontalAdvance("WWW..."), "WWW..."},
      {seven, fm.horizontalAdvance("...."), "..."},
      {seven, 1, "..."},
      {cjk, fm.horizontalAdvance(cjk.left(4) + "..."), cjk.left(4) + "..."},
      {cjk, fm.horizontalAdvance(cjk.left(3) + "..."), cjk.left(3) + "..."},
  };
  // The widths are measured with the same metrics, so they sit on the limit: a text exactly as
  // wide as allowed fits. When no prefix fits, the bare dots come back, even at width 1 where they
  // are too wide.
  for (const Case& c : cases)
    EXPECT_EQ(ShortenText(c.text, fm, c.maxWidth), c.expected) << c.text.toStdString() << " in " << c.maxWidth;
}

}  // namespace
