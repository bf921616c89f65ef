#include "image/view/palette_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <vector>

namespace {

std::vector<TRGB> Ramp(int n) {
  std::vector<TRGB> p(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) p[size_t(i)] = TRGB{uint8_t(255 - i), uint8_t(i * 7), uint8_t(i)};
  return p;
}

void Move(TDorozUvPaletteDialog& d, QPoint at) {
  QMouseEvent e(QEvent::MouseMove, at, d.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&d, &e);
}

void Click(TDorozUvPaletteDialog& d, QPoint at) {
  QMouseEvent e(QEvent::MouseButtonRelease, at, d.mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&d, &e);
}

// Runs Execute with Act done from inside the modal loop.
bool ExecuteWith(TDorozUvPaletteDialog& d, std::function<void()> Act) {
  QTimer::singleShot(0, &d, [&] {
    Act();
    // Nothing closed it: end the loop so the test cannot hang.
    if (d.isVisible()) d.done(42);
  });
  return d.Execute();
}

// Centre of cell i in window coordinates.
QPoint CellCentre(int i) { return QPoint((i % 32) * 16 + 8, (i / 32) * 16 + 8); }

TEST(PaletteDialog, FormAndCancelButton) {
  TDorozUvPaletteDialog d;
  EXPECT_EQ(d.windowTitle(), "Palette");
  EXPECT_EQ(d.size(), QSize(520, 199));
  EXPECT_EQ(d.CancelButton()->text(), "&Cancel");
  EXPECT_EQ(d.CancelButton()->pos(), QPoint(4, 136));
}

TEST(PaletteDialog, CellsDrawnWithSelectionOutline) {
  struct Case {
    int entries, asked, shown;
    QPoint lastCell;  // top-left pixel of the last cell
  } cases[] = {
      {16, 16, 16, {15 * 16 + 1, 1}},
      {256, 256, 256, {31 * 16 + 1, 7 * 16 + 1}},
      // A GIF panel asks for 2^bits of a palette that holds fewer.
      {5, 256, 5, {4 * 16 + 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    const std::vector<TRGB> pal = Ramp(c.entries);
    TDorozUvPaletteDialog d;
    d.UsePalette(pal, c.asked);
    EXPECT_EQ(d.ShownCount(), c.shown);
    Move(d, CellCentre(c.shown - 1));
    const QImage shot = d.grab().toImage();
    const TRGB last = pal[size_t(c.shown - 1)];
    EXPECT_EQ(shot.pixelColor(c.lastCell + QPoint(7, 7)), QColor(last.r, last.g, last.b));
    EXPECT_EQ(shot.pixelColor(c.lastCell), QColor(Qt::black));
    EXPECT_EQ(shot.pixelColor(QPoint(1, 1) + QPoint(0, 7)), c.shown == 1 ? QColor(Qt::black) : QColor(Qt::white));
    // Nothing is drawn past the shown cells.
    const QPoint past = CellCentre(c.shown);
    if (c.shown < 256) {
      EXPECT_EQ(shot.pixelColor(past), shot.pixelColor(QPoint(519, 198))) << "cell after the last";
    }
  }
}

TEST(PaletteDialog, MouseSelectsWithinEntriesOnly) {
  const std::vector<TRGB> pal = Ramp(16);
  TDorozUvPaletteDialog d;
  d.UsePalette(pal, 16);
  EXPECT_EQ(d.SelectedIndex(), -1);
  Move(d, CellCentre(3));
  EXPECT_EQ(d.SelectedIndex(), 3);
  Move(d, CellCentre(20));  // beyond the last entry
  EXPECT_EQ(d.SelectedIndex(), 3);
  Move(d, QPoint(515, 8));  // right of the 32 columns
  EXPECT_EQ(d.SelectedIndex(), 3);
  Move(d, QPoint(0, 0));  // the border pixel before the first cell
  EXPECT_EQ(d.SelectedIndex(), 3);
}

TEST(PaletteDialog, ClickChoosesTheSelectedColour) {
  const std::vector<TRGB> pal = Ramp(16);
  TDorozUvPaletteDialog d;
  d.UsePalette(pal, 16);
  const bool ok = ExecuteWith(d, [&] {
    Move(d, CellCentre(9));
    Click(d, CellCentre(9));
  });
  EXPECT_TRUE(ok);
  const TRGB c = pal[9];
  EXPECT_EQ(d.ChosenColor(), TColor(c.r | (c.g << 8) | (c.b << 16)));
}

TEST(PaletteDialog, CancelAndEarlyClickChooseNothing) {
  const std::vector<TRGB> pal = Ramp(16);
  TDorozUvPaletteDialog d;
  d.UsePalette(pal, 16);
  // A click before any cell was selected is ignored: the window stays open.
  bool stayedOpen = false;
  EXPECT_FALSE(ExecuteWith(d, [&] {
    Click(d, CellCentre(2));
    stayedOpen = d.isVisible();
    d.CancelButton()->click();
  }));
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(d.result(), QDialog::Rejected);
  EXPECT_EQ(d.ChosenColor(), 0);
}

}  // namespace
