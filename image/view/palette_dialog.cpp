/*
 * Paints a palette as a grid of cells and turns mouse positions back into palette indices.
 * UsePalette has to come before Execute for there to be any cells; mouse moves then set the
 * selection that painting outlines, and a left release stores that entry's colour and ends the
 * modal loop. Painting and hit testing rely on the same cell geometry, so they must change
 * together.
 */
#include "image/view/palette_dialog.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

#include "image/core/ie_utils.h"

namespace {

constexpr int kWidth = 520;
constexpr int kHeight = 199;

// Index of the cell under a point, -1 outside the cell columns.
int CellAt(QPoint P) {
  // The grid starts one pixel in: the point (20, 35) becomes (19, 34), column 1 of row 2, so cell
  // 65. Negatives are refused before dividing, because division truncates towards zero and would
  // put -1 in column 0.
  const int x = P.x() - 1, y = P.y() - 1;
  if (x < 0 || y < 0) return -1;
  const int column = x / TDorozUvPaletteDialog::kCellSize;
  if (column >= TDorozUvPaletteDialog::kCellsPerRow) return -1;
  return (y / TDorozUvPaletteDialog::kCellSize) * TDorozUvPaletteDialog::kCellsPerRow + column;
}

}  // namespace

TDorozUvPaletteDialog::TDorozUvPaletteDialog(QWidget* Owner)
    : QDialog(Owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setWindowTitle(QStringLiteral("Palette"));
  setFixedSize(kWidth, kHeight);
  // Without tracking, move events arrive only while a button is held.
  setMouseTracking(true);
  cancel_ = new QPushButton(QStringLiteral("&Cancel"), this);
  cancel_->move(4, 136);
  // Otherwise Enter could press this button and reject the dialog.
  cancel_->setAutoDefault(false);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

void TDorozUvPaletteDialog::UsePalette(const std::vector<TRGB>& Palette, int Count) {
  palette_ = Palette.data();
  count_ = std::clamp(Count, 0, static_cast<int>(Palette.size()));
  // An index kept from an earlier palette could lie past the new count.
  selected_ = -1;
  update();
}

bool TDorozUvPaletteDialog::Execute() { return exec() == QDialog::Accepted; }

void TDorozUvPaletteDialog::paintEvent(QPaintEvent* /*Event*/) {
  QPainter p(this);
  for (int i = 0; i < count_; ++i) {
    const int x = (i % kCellsPerRow) * kCellSize + 1;
    const int y = (i / kCellsPerRow) * kCellSize + 1;
    const TRGB c = palette_[i];
    p.fillRect(QRect(x, y, kCellSize - 1, kCellSize - 1), QColor(c.r, c.g, c.b));
    p.setPen(i == selected_ ? Qt::black : Qt::white);
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(x, y, kCellSize - 2, kCellSize - 2));
  }
}

void TDorozUvPaletteDialog::mouseMoveEvent(QMouseEvent* Event) {
  const int i = CellAt(Event->position().toPoint());
  // Moving off the cells keeps the last selection.
  if (i >= 0 && i < count_ && i != selected_) {
    selected_ = i;
    update();
  }
}

void TDorozUvPaletteDialog::mouseReleaseEvent(QMouseEvent* Event) {
  // A click before the mouse ever selected a cell chooses nothing.
  if (Event->button() != Qt::LeftButton || selected_ < 0 || selected_ >= count_) return;
  chosenColor_ = IERGBToColor(IEPackRGB(palette_[selected_]));
  accept();
}
