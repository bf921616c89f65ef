#pragma once
// TSpecRowEh: the special row of a lookup list, shared by the grid's lookup
// columns and the lookup controls.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

#include "grid/editors/short_cuts.h"
#include "platform/core/color.h"
#include "platform/core/font.h"

// The special row of a lookup drop-down: a value shown above the records.
class TSpecRowEh {
 public:
  TSpecRowEh();
  QString CellsText() const { return cellsText_; }
  void SetCellsText(const QString& v);
  QString CellText(int index) const;  // empty beyond the texts
  TColor Color() const;               // the owner's colour until assigned
  void SetColor(TColor v);
  bool ColorAssigned() const { return colorAssigned_; }
  TFont& Font() { return font_; }
  bool FontAssigned() const { return fontAssigned_; }
  int ShortCut() const { return shortCut_; }
  void SetShortCut(int v);
  bool ShowIfNotInKeyList() const { return showIfNotInKeyList_; }
  void SetShowIfNotInKeyList(bool v);
  QVariant Value() const { return value_; }
  void SetValue(const QVariant& v);
  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  void Assign(const TSpecRowEh& source);
  void BeginUpdate() { ++updateCount_; }
  void EndUpdate();
  // The split cell texts.
  const QStringList& CellsStrings() const { return cellsStrings_; }

  // Set by a lookup control while its key value is the row's Value.
  bool Selected = false;
  std::function<TColor()> OwnerColor;  // the owner control's colour
  std::function<void(TSpecRowEh*)> OnChanged;

 private:
  void Changed();
  QString cellsText_;
  QStringList cellsStrings_;
  TColor color_ = clWindow;
  bool colorAssigned_ = false;
  TFont font_;
  bool fontAssigned_ = false;
  int shortCut_ = endo::keys::kAltFlag | endo::keys::VK_DELETE;
  bool showIfNotInKeyList_ = true;
  QVariant value_;
  bool visible_ = false;
  int updateCount_ = 0;
};
