#pragma once
// TDorozUvPaletteDialog: a small modal window showing the entries of a
// palette as 16 × 16 cells, 32 to a row; moving the mouse over a cell selects
// it (outlined black) and a click closes the window with that colour.
#include <QDialog>
#include <vector>

#include "image/core/ie_types.h"

class QPushButton;

class TDorozUvPaletteDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TDorozUvPaletteDialog(QWidget* Owner = nullptr);

  // Shows the first Count entries of Palette, never more than it holds. The
  // palette is the caller's and must outlive Execute.
  void UsePalette(const std::vector<TRGB>& Palette, int Count);
  // True when a cell was clicked; false for the cancel button, Escape or the
  // close box.
  bool Execute();
  TColor ChosenColor() const { return chosenColor_; }
  QPushButton* CancelButton() const { return cancel_; }
  int SelectedIndex() const { return selected_; }
  int ShownCount() const { return count_; }

  // Cell geometry: 32 cells of 16 × 16 pixels a row, one pixel from the edge.
  static constexpr int kCellSize = 16;
  static constexpr int kCellsPerRow = 32;

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;

 private:
  const TRGB* palette_ = nullptr;
  int count_ = 0;
  int selected_ = -1;
  TColor chosenColor_ = 0;
  QPushButton* cancel_ = nullptr;
};
