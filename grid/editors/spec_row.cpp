/*
 * Holds the special row's settings and reports changes to its owner through OnChanged. Setters
 * pass through Changed, which stays silent between BeginUpdate and EndUpdate; the calls nest, and
 * the outermost EndUpdate reports once, whether or not anything changed.
 */
#include "grid/editors/spec_row.h"

#include "grid/editors/collection.h"
#include "grid/editors/lookup_helpers.h"

TSpecRowEh::TSpecRowEh() {
  font_.OnChange = [this](TFont*) {
    fontAssigned_ = true;
    Changed();
  };
}

void TSpecRowEh::Changed() {
  if (updateCount_ == 0 && OnChanged) OnChanged(this);
}

void TSpecRowEh::EndUpdate() {
  if (updateCount_ > 0) --updateCount_;
  Changed();
}

void TSpecRowEh::SetCellsText(const QString& v) {
  if (!StoreChanged(cellsText_, v)) return;
  SplitCellsText(cellsStrings_, cellsText_);
  Changed();
}

QString TSpecRowEh::CellText(int index) const { return cellsStrings_.value(index); }

TColor TSpecRowEh::Color() const {
  if (colorAssigned_ || !OwnerColor) return color_;
  return OwnerColor();
}

void TSpecRowEh::SetColor(TColor v) {
  // The first assignment counts even when the colour is the same, because it ends the use of
  // OwnerColor.
  if (colorAssigned_ && color_ == v) return;
  color_ = v;
  colorAssigned_ = true;
  Changed();
}

void TSpecRowEh::SetShortCut(int v) {
  if (StoreChanged(shortCut_, v)) Changed();
}

void TSpecRowEh::SetShowIfNotInKeyList(bool v) {
  if (StoreChanged(showIfNotInKeyList_, v)) Changed();
}

void TSpecRowEh::SetValue(const QVariant& v) {
  // A null QVariant can equal its type's default value, so nullness is compared as well.
  if (value_ == v && value_.isNull() == v.isNull()) return;
  value_ = v;
  Changed();
}

void TSpecRowEh::SetVisible(bool v) {
  if (StoreChanged(visible_, v)) Changed();
}

void TSpecRowEh::Assign(const TSpecRowEh& s) {
  if (&s == this) return;
  // Holds back the reports of SetColor and the font, so that listeners see the finished copy.
  BeginUpdate();
  cellsText_ = s.cellsText_;
  cellsStrings_ = s.cellsStrings_;
  // The effective colour; the font only when the source has its own. The
  // short cut stays the row's own.
  SetColor(s.Color());
  if (s.fontAssigned_) font_.Assign(s.font_);
  showIfNotInKeyList_ = s.showIfNotInKeyList_;
  value_ = s.value_;
  visible_ = s.visible_;
  EndUpdate();
}
