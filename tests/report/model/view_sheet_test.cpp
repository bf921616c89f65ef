// A sheet of every view kind drawn on one page, written as a PNG for a
// person to look at ("report_views_sheet.png" in the test's working
// folder), at screen and printer resolution. The test checks that each
// object left ink inside its own rectangle on both sheets.
#include <gtest/gtest.h>

#include <QDir>

#include "report/model/rm_band_view.h"
#include "report/model/rm_calc_views.h"
#include "tests/report/model/view_draw_support.h"

namespace {

using SheetTest = ViewDrawTest;

// Builds a set of report views by hand, draws them on a white image at 96 and at 300 dots per
// inch, saves both images and counts the dark pixels inside the bounds of the objects.
// SheetObjects makes the list, DrawSheet scales and draws it, and the test shrinks the printer
// image so that both can be checked in screen coordinates. The same objects are drawn twice, so
// DrawSheet sets the scale and the printing state of each one again before drawing it. Drawing
// also depends on the global RMDocumentMode, which is set per object.
struct Placed {
  std::unique_ptr<TRMView> view;
  quint8 mode;  // 0 design, 1 printing
};

std::vector<Placed> SheetObjects() {
  std::vector<Placed> list;
  // Takes over the view, so a caller must finish setting it up before the call. Objects print
  // unless mode 0 is given.
  auto put = [&](std::unique_ptr<TRMView> v, QRect r, quint8 mode = 1) {
    v->SetBounds(r.x(), r.y(), r.width(), r.height());
    list.push_back({std::move(v), mode});
  };
  auto band = std::make_unique<TRMBandView>();
  band->SetBandType(5);
  band->Name = "MasterData1";
  put(std::move(band), {0, 30, 0, 40}, 0);

  auto memo = std::make_unique<TRMMemoView>();
  memo->Font.setFamily("宋体");
  memo->SetWordWrap(true);
  memo->SetWordBreak(true);
  memo->SetPropValue("FrameTyp", 15);
  memo->FillColor = 0xF0F0FF;
  memo->Memo = QStringList{"内镜所见：胃窦黏膜充血水肿，可见散在糜烂。Antrum: erosions, no bleeding."};
  put(std::move(memo), {20, 90, 220, 80});

  auto justified = std::make_unique<TRMMemoView>();
  justified->SetAlignment(3);
  justified->SetWordWrap(true);
  justified->SetPropValue("FrameTyp", 10);
  justified->SetPropValue("FrameStyle", 0x10);
  justified->Memo = QStringList{"Justified text spreads its blanks to the right edge of the frame."};
  put(std::move(justified), {260, 90, 220, 80});

  auto vertical = std::make_unique<TRMMemoView>();
  vertical->SetVertical(true);
  vertical->SetUnderlines(false);
  vertical->SetPropValue("FrameTyp", 15);
  vertical->LineKind = 1;
  vertical->Memo = QStringList{"竖排 vertical"};
  put(std::move(vertical), {500, 90, 40, 140});

  auto ruled = std::make_unique<TRMMemoView>();
  ruled->SetUnderlines(true);
  ruled->Memo = QStringList{"ruled lines", "second"};
  put(std::move(ruled), {560, 90, 200, 80});

  auto picture = std::make_unique<TRMPictureView>();
  QImage img(400, 300, QImage::Format_RGB32);
  img.fill(QColor(30, 120, 200));
  QPainter(&img).fillRect(QRect(100, 75, 200, 150), QColor(240, 180, 40));
  picture->Picture.SetImage(img);
  picture->SetCenter(true);
  picture->SetPropValue("FrameTyp", 15);
  put(std::move(picture), {20, 190, 120, 120});

  auto line = std::make_unique<TRMLineView>();
  line->LeftLine.Width = 2;
  line->TopLine.Width = 2;
  put(std::move(line), {160, 200, 200, 4});

  auto sub = std::make_unique<TRMSubReportView>();
  sub->Name = "SubReport1";
  put(std::move(sub), {160, 220, 120, 40}, 0);

  auto calc = std::make_unique<TRMCalcMemoView>();
  calc->Memo = QStringList{"合计：[Sum]"};
  calc->CalcValue = 1234.5;
  calc->Format = 0x22E;
  // The value and the format must be set before the expansion. Its result is in PrintedMemo, which
  // is then copied over the template text in Memo.
  calc->ExpandExpressions();
  calc->Memo = calc->PrintedMemo;
  calc->SetPropValue("FrameTyp", 15);
  put(std::move(calc), {300, 220, 180, 30});

  auto title = std::make_unique<TRMMoneyView>();
  title->IsTitle = true;
  title->Font.setFamily("宋体");
  // The title and the money row below share the left edge 20 and the width 12 * 22 + 11 = 275, so
  // their columns line up.
  put(std::move(title), {20, 330, 12 * 22 + 11, 24});
  auto money = std::make_unique<TRMMoneyView>();
  money->Memo = QStringList{"1234.5"};
  money->SetPropValue("FrameTyp", 15);
  put(std::move(money), {20, 356, 12 * 22 + 11, 24});

  auto region = std::make_unique<TRMRegionView>();
  put(std::move(region), {320, 330, 120, 60}, 0);

  const quint8 shapes[] = {0, 1, 2, 3, 4, 5, 100, 101, 102};
  int x = 20;
  for (quint8 t : shapes) {
    auto shape = std::make_unique<TRMShapeView>();
    shape->ShapeType = t;
    // The fill has a grey value of 223, above the limit of 200 in the test, so only the outline
    // counts as ink. Shape 3 has no fill at all.
    shape->FillColor = t == 3 ? clNone : 0xC0FFC0;
    shape->SetPropValue("FrameWidth", 2);
    put(std::move(shape), {x, 410, 70, 50});
    // Nine shapes at steps of 80 start from 20 to 660, so the last one ends at 730, inside the
    // sheet's width of 794.
    x += 80;
  }
  int cx = 20;
  for (const char* value : {"1", "0", "1"}) {
    auto box = std::make_unique<TRMCheckBoxView>();
    box->CheckStyle = cx == 20 ? 0 : 1;
    box->CheckColor = cx == 20 ? clRed : clBlack;
    box->Memo = QStringList{value};
    box->SetPropValue("FrameTyp", 15);
    put(std::move(box), {cx, 480, 24, 24});
    cx += 40;
  }
  return list;
}

// Objects of the designer (mode 0) draw at design scale whatever the
// canvas; WithDesign leaves them out.
QImage DrawSheet(std::vector<Placed>& objects, int dpi, bool withDesign = true) {
  // 300 dpi gives a scale of 3.125 and a sheet of 2481 x 1656 pixels.
  const double scale = dpi / 96.0;
  QImage sheet = WhiteImage(int(794 * scale), int(530 * scale), dpi);
  QPainter p(&sheet);
  for (Placed& o : objects) {
    if (o.mode == 0 && !withDesign) continue;
    RMDocumentMode = o.mode;
    o.view->ScaleX = o.view->ScaleY = scale;
    o.view->IsPrinting = dpi != 96;
    o.view->Draw(&p);
  }
  return sheet;
}

TEST_F(SheetTest, EveryKindDrawsInsideItsRectangle) {
  TRMPage* page = MakePage();
  (void)page;
  std::vector<Placed> objects = SheetObjects();
  const QImage screen = DrawSheet(objects, 96);
  const QString file = QDir::current().filePath("report_views_sheet.png");
  ASSERT_TRUE(screen.save(file));
  std::printf("sheet of the report views: %s\n", qPrintable(file));
  // Designer objects are left out because they would keep their design size on the larger canvas
  // and cover other places.
  const QImage printer = DrawSheet(objects, 300, false);
  ASSERT_TRUE(printer.save(QDir::current().filePath("report_views_sheet_300dpi.png")));
  // The printer sheet, brought back to screen size, shows every printed
  // object in the same place.
  const QImage down = printer.scaled(screen.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  for (const QImage* img : {&screen, &down}) {
    for (const Placed& o : objects) {
      const TRMView& v = *o.view;
      if (v.TypeCode == 2 || (img == &down && o.mode == 0)) continue;  // the band spans the page
      if (v.ClassName() == "TRMCheckBoxView" && v.Memo.front() == "0") continue;
      // One pixel is added for a frame drawn on the far edge: the line at top 200 with height 4 is
      // searched from row 200 to 204.
      const QRect r(v.Left, v.Top, std::max(v.Width, 1) + 1, std::max(v.Height, 1) + 1);
      int ink = 0;
      for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) ink += qGray(img->pixel(x, y)) < 200;
      // A few dark pixels are enough, since shrinking the printer image blends thin lines with the
      // white around them.
      EXPECT_GT(ink, 10) << v.ClassName().toStdString() << " at " << v.Left << "," << v.Top
                         << (img == &down ? " (printer)" : "");
    }
  }
}

}  // namespace
