// The restrictions, frame and aggregate dialogs, as the designer's editor
// hooks open them.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyleOptionViewItem>
#include <QToolButton>

#include "designer_fixture.h"
#include "editor_dialogs.h"
#include "report/designer/rm_band_editor_form.h"
#include "report/designer/rm_object_prop_forms.h"
#include "report/model/rm_calc_views.h"

namespace {

using PropertyDialogsTest = DesignerTest;

TEST_F(PropertyDialogsTest, RestrictionsMakeEverySelectedObjectTheSame) {
  TRMPage* page = AddPage();
  TRMMemoView* a = Add(page, 10, 10, 40, 20);
  TRMMemoView* b = Add(page, 10, 40, 40, 20);
  TRMMemoView* c = Add(page, 10, 70, 40, 20);
  a->Restrictions = rmrDontDelete;
  b->Restrictions = 0x8000 | rmrDontMove;  // a bit the dialog does not show
  c->Restrictions = 0x7F;
  Open();
  a->Selected = b->Selected = c->Selected = true;
  SelectionCount = 3;
  RunModal([](QDialog* d) {
    auto* f = qobject_cast<TRMRestrictionsForm*>(d);
    ASSERT_TRUE(f);
    // The last selected object's bits are shown.
    for (QCheckBox* box : f->Boxes) EXPECT_TRUE(box->isChecked()) << box->text().toStdString();
    f->chkDontEditMemo->setChecked(false);
    f->chkDontSize->setChecked(false);
    EXPECT_EQ(f->chkDontSize->text(), "禁止改变大小");
    d->accept();
  });
  RMRestrictionsEditorHook(c);
  const quint16 expected = 0x7F & ~(1 | 16);
  EXPECT_EQ(a->Restrictions, expected);
  EXPECT_EQ(b->Restrictions, expected);
  EXPECT_EQ(c->Restrictions, expected);
}

TEST_F(PropertyDialogsTest, FrameKeepsWidthsAndStylesTheUserDidNotTouch) {
  TRMPage* page = AddPage();
  TRMMemoView* m = Add(page, 10, 10, 40, 20);
  m->LeftLine = {true, 0x12, clRed, 2.5f};  // double dotted line
  m->TopLine = {true, 1, clBlack, 12.0f};   // wider than the up-down shows
  m->RightLine = {false, 0, clBlack, 3.5f};
  m->BottomLine = {true, 4, clBlue, 1.0f};
  m->LineKind = 3;
  Open();
  TRMFormFrameProp f;
  f.Fill(m);
  EXPECT_EQ(f.WidthBoxes[0]->value(), 2);  // 2.5 rounds to even
  EXPECT_EQ(f.WidthBoxes[1]->value(), 10);
  EXPECT_EQ(f.WidthBoxes[2]->value(), 4);
  EXPECT_EQ(f.StyleBoxes[0]->currentIndex(), 2);
  EXPECT_TRUE(f.DiagonalButtons[2]->isChecked());
  TRMMemoView copy;
  f.ApplyTo(&copy);
  EXPECT_EQ(copy.LeftLine.Width, 2.5f);
  EXPECT_EQ(copy.TopLine.Width, 12.0f);
  EXPECT_EQ(copy.RightLine.Width, 3.5f);
  EXPECT_EQ(copy.LeftLine.Style, 0x12);
  EXPECT_EQ(copy.LineKind, 3);
  EXPECT_EQ(copy.LeftLine.Color, clBlack);  // colour is not the dialog's
  // What the user changes is written, as a whole number.
  f.WidthBoxes[0]->setValue(5);
  f.StyleBoxes[0]->setCurrentIndex(1);
  f.VisibleBoxes[2]->setChecked(true);
  f.DiagonalButtons[5]->setChecked(true);
  EXPECT_FALSE(f.DiagonalButtons[2]->isChecked());
  f.ApplyTo(&copy);
  EXPECT_EQ(copy.LeftLine.Width, 5.0f);
  EXPECT_EQ(copy.LeftLine.Style, 0x11);  // the double-line bit stays
  EXPECT_TRUE(copy.RightLine.Visible);
  EXPECT_EQ(copy.LineKind, 6);
  f.DiagonalButtons[5]->setChecked(false);
  f.ApplyTo(&copy);
  EXPECT_EQ(copy.LineKind, 0);
}

TEST_F(PropertyDialogsTest, FrameCommandGoesToEverySelectedObjectUnlessRefused) {
  TRMPage* page = AddPage();
  TRMMemoView* a = Add(page, 10, 10, 40, 20);
  TRMMemoView* b = Add(page, 10, 40, 40, 20);
  Open();
  a->Selected = b->Selected = true;
  SelectionCount = 2;
  RunModal([](QDialog* d) {
    auto* f = qobject_cast<TRMFormFrameProp*>(d);
    ASSERT_TRUE(f);
    for (QCheckBox* box : f->VisibleBoxes) box->setChecked(true);
    d->accept();
  });
  RMFrameEditorHook(nullptr);
  EXPECT_TRUE(a->LeftLine.Visible && a->BottomLine.Visible);
  EXPECT_TRUE(b->LeftLine.Visible && b->BottomLine.Visible);
  // The last selected object may not be edited: nothing is written.
  a->LeftLine.Visible = b->LeftLine.Visible = false;
  b->Restrictions = rmrDontEditContents;
  RunModal([](QDialog* d) {
    static_cast<TRMFormFrameProp*>(d)->VisibleBoxes[0]->setChecked(true);
    d->accept();
  });
  RMFrameEditorHook(nullptr);
  EXPECT_FALSE(a->LeftLine.Visible);
  EXPECT_FALSE(b->LeftLine.Visible);
}

TEST_F(PropertyDialogsTest, AggregateEditorListsDataBandsOfEveryPageAndWritesItsFields) {
  TRMPage* p1 = AddPage();
  TRMPage* p2 = AddPage();
  AddBand(p1, btPageHeader, 0, 20, "PageHeader1");
  AddBand(p1, btMasterData, 40, 20, "MasterData1");
  AddBand(p2, btDetailData, 40, 20, "DetailData1");
  AddBand(p2, btSubDetailData, 80, 20, "SubDetailData1");
  TRMCalcMemoView* calc = Add<TRMCalcMemoView>(p1, 10, 100, 60, 20);
  calc->DataBand = "detaildata1";
  calc->CalcType = rmdcUser;
  calc->Filter = "x";
  calc->IntalizeValue = "0";
  calc->AggregateValue = "[Total] + 1";
  calc->ResetAfterPrint = false;
  Open();
  EXPECT_EQ(TRMCalcMemoEditorForm::BandEntries(report->Pages()),
            (QStringList{"[无]", "MasterData1 (Master Data)", "DetailData1 (Detail Data)",
                         "SubDetailData1 (SubDetail Data)"}));
  calc->Selected = true;
  SelectionCount = 1;
  form->UndoList.clear();
  RunModal([](QDialog* d) {
    auto* f = qobject_cast<TRMCalcMemoEditorForm*>(d);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->lstGroups->currentText(), "DetailData1 (Detail Data)");
    EXPECT_TRUE(f->UserCalcGroup->isEnabled());
    EXPECT_EQ(f->Edit1->text(), "0");
    EXPECT_EQ(f->Edit2->text(), "[Total] + 1");
    EXPECT_FALSE(f->chkResetAfterPrint->isChecked());
    f->Edit2->setText("[Total] + 2");
    f->edtFilter->setText("  [Kind] = 1  ");
    f->chkCalcNoVisible->setChecked(true);
    d->accept();
  });
  RMCalcMemoEditorHook(calc);
  EXPECT_EQ(calc->DataBand, "DetailData1");
  EXPECT_EQ(calc->AggregateValue, "[Total] + 2");
  EXPECT_EQ(calc->IntalizeValue, "0");
  EXPECT_EQ(calc->Filter, "[Kind] = 1");
  EXPECT_TRUE(calc->CalcNoVisible());
  EXPECT_EQ(form->UndoList.size(), 1u);

  // A band that no longer exists: "[无]", and OK writes an empty name.
  calc->DataBand = "Gone";
  calc->CalcType = rmdcSum;
  RunModal([](QDialog* d) {
    auto* f = static_cast<TRMCalcMemoEditorForm*>(d);
    EXPECT_EQ(f->lstGroups->currentText(), "[无]");
    EXPECT_FALSE(f->UserCalcGroup->isEnabled());
    f->TypeButtons[rmdcCount]->setChecked(true);
    d->accept();
  });
  RMCalcMemoEditorHook(calc);
  EXPECT_EQ(calc->DataBand, "");
  EXPECT_EQ(calc->CalcType, rmdcCount);
}

TEST_F(PropertyDialogsTest, FrameStyleItemsArePaintedInTheirPenStyles) {
  QComboBox box;
  TRMFrameStyleDelegate delegate;
  for (int k = 0; k < 5; ++k) box.addItem(QString());
  QImage images[5];
  for (int k = 0; k < 5; ++k) {
    images[k] = QImage(60, 16, QImage::Format_RGB32);
    images[k].fill(Qt::gray);
    QPainter p(&images[k]);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 60, 16);
    delegate.paint(&p, option, box.model()->index(k, 0));
  }
  // White background, black lines on rows 6..9, 3 pixels in from each side.
  EXPECT_EQ(images[0].pixel(1, 1), qRgb(255, 255, 255));
  EXPECT_EQ(images[0].pixel(3, 6), qRgb(0, 0, 0));
  EXPECT_EQ(images[0].pixel(3, 9), qRgb(0, 0, 0));
  EXPECT_EQ(images[0].pixel(1, 6), qRgb(255, 255, 255));
  for (int k = 1; k < 5; ++k) EXPECT_NE(images[k], images[0]) << k;
  EXPECT_NE(images[1], images[2]);
}

// The closed style boxes show the styles the dialog was filled with, as the
// list draws them; the dialog has its caption.
TEST_F(PropertyDialogsTest, FrameStyleBoxesShowTheirStylesClosed) {
  TRMPage* page = AddPage();
  TRMMemoView* m = Add(page, 10, 10, 40, 20);
  m->LeftLine = {true, 0, clBlack, 1.0f};
  m->TopLine = {true, 1, clBlack, 1.0f};
  m->RightLine = {true, 2, clBlack, 1.0f};
  m->BottomLine = {true, 3, clBlack, 1.0f};
  TRMFormFrameProp f;
  EXPECT_EQ(f.windowTitle(), QStringLiteral("边框"));
  f.Fill(m);
  f.show();
  QApplication::processEvents();
  // Black pixels on the box's middle row, and where they are: each style's
  // own pattern.
  auto ink = [](QComboBox* box) {
    const QImage shot = box->grab().toImage();
    QString row;
    for (int x = 0; x < shot.width(); ++x) row += qGray(shot.pixel(x, shot.height() / 2)) < 64 ? '#' : '.';
    return row;
  };
  QStringList rows;
  for (QComboBox* box : f.StyleBoxes) rows << ink(box);
  for (int s = 0; s < 4; ++s) EXPECT_GE(rows[s].count('#'), 10) << s << ": " << rows[s].toStdString();
  EXPECT_GT(rows[0].count('#'), rows[1].count('#'));  // solid over dashed
  for (int s = 1; s < 4; ++s) EXPECT_NE(rows[s], rows[s - 1]) << s;
  // Another style chosen: its box shows it.
  f.StyleBoxes[0]->setCurrentIndex(2);
  EXPECT_EQ(ink(f.StyleBoxes[0]), rows[2]);
}

// The six angled-line buttons show pictures of their lines, not numbers:
// along each line an object draws for the kind the picture is inked, along
// the lines of the other kinds it is not (but where they cross or meet).
TEST_F(PropertyDialogsTest, AngledLineButtonsShowTheirLines) {
  // The lines of the kinds in a unit square, and the kinds that draw each.
  struct Line {
    QPointF from, to;
    std::vector<int> kinds;
  } lines[] = {
      {{0, 0}, {1, 1}, {1, 3}}, {{0, 0}, {0.5, 1}, {2, 3}}, {{0, 0}, {1, 0.5}, {2, 3}},
      {{0, 1}, {1, 0}, {4, 6}}, {{0, 0.5}, {1, 0}, {5, 6}}, {{0.5, 1}, {1, 0}, {5, 6}},
  };
  TRMFormFrameProp f;
  for (int kind = 1; kind <= 6; ++kind) {
    QToolButton* b = f.DiagonalButtons[size_t(kind - 1)];
    EXPECT_TRUE(b->text().isEmpty()) << kind;
    ASSERT_FALSE(b->icon().isNull()) << kind;
    const QImage picture = b->icon().pixmap(QSize(24, 24)).toImage();
    ASSERT_EQ(picture.size(), QSize(24, 24)) << kind;
    // The picture's square: the extent of everything that is not white.
    QRect square;
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 24; ++x)
        if (qGray(picture.pixel(x, y)) < 250) square |= QRect(x, y, 1, 1);
    ASSERT_GE(square.width(), 12) << kind;
    auto dark = [&](QPoint p) { return picture.rect().contains(p) && qGray(picture.pixel(p)) < 64; };
    // The share of points along the line with ink on them (Near: or beside
    // them).
    auto inked = [&](const Line& l, bool Near) {
      int hits = 0;
      constexpr int kSamples = 15;
      for (int i = 0; i < kSamples; ++i) {
        const QPointF u = l.from + (l.to - l.from) * (0.15 + 0.7 * i / (kSamples - 1));
        const QPoint at(qRound(square.left() + u.x() * (square.width() - 1)),
                        qRound(square.top() + u.y() * (square.height() - 1)));
        if (dark(at) || (Near && (dark(at + QPoint(1, 0)) || dark(at - QPoint(1, 0)) || dark(at + QPoint(0, 1)) ||
                                  dark(at - QPoint(0, 1)))))
          ++hits;
      }
      return double(hits) / kSamples;
    };
    for (const Line& l : lines) {
      const bool drawn = std::find(l.kinds.begin(), l.kinds.end(), kind) != l.kinds.end();
      const double share = inked(l, drawn);
      if (drawn)
        EXPECT_GE(share, 0.9) << "kind " << kind << " line " << l.from.x() << "," << l.from.y() << " to " << l.to.x()
                              << "," << l.to.y();
      else
        EXPECT_LE(share, 0.5) << "kind " << kind << " line " << l.from.x() << "," << l.from.y() << " to " << l.to.x()
                              << "," << l.to.y();
    }
  }
}

}  // namespace
