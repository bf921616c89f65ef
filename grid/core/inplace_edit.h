#pragma once
// The editor the grid places over the current cell: the column's buttons at
// its right edge, a pick list or a month calendar that drops down under it,
// and a spin button that steps the value.
#include <QLineEdit>
#include <QPointer>
#include <memory>
#include <vector>

#include "grid/core/columns.h"
#include "grid/editors/date_edit.h"
#include "grid/editors/drop_down_owner.h"
#include "grid/editors/edit_button_strip.h"
#include "grid/editors/edit_buttons.h"
#include "grid/editors/popup_data_list.h"
#include "grid/editors/popup_lists.h"

class QMenu;
class QPlainTextEdit;
class TCustomDBGridEh;

// The style an editor takes for a column: that of its cells' button, except
// that a pick list is offered whatever the column's image list.
TInplaceEditorStyleEh InplaceEditorStyleOf(TColumnEh* column);

class TDBGridInplaceEdit : public QLineEdit, public IDropDownOwnerEh {
  Q_OBJECT
 public:
  TDBGridInplaceEdit(TCustomDBGridEh* grid, QWidget* parent);
  ~TDBGridInplaceEdit() override;

  TCustomDBGridEh* Grid() const { return grid_; }
  TInplaceEditorStyleEh EditStyle() const { return editStyle_; }
  void ApplyEditorStyle(TInplaceEditorStyleEh style);
  // Reconfigures the editor for the grid's current column.
  void UpdateContents();
  void LayoutButtons();
  int ButtonWidth() const { return buttonWidth_; }
  // A word-wrapped cell is edited in a multi-line edit over the text area
  // (not for list styles, whose completion works on one line).
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool v);
  QPlainTextEdit* WrapEdit() const { return wrapEdit_; }
  using ButtonControl = endo::grid::EditButtonStrip::Control;
  const std::vector<ButtonControl>& ButtonControls() const { return buttonStrip_.Controls(); }

  bool ListVisible() const { return listVisible_; }
  QWidget* ActiveList() const { return activeList_; }
  TPopupListbox* PickListBox() const { return pickListBox_; }
  TPopupMonthCalendarEh* Calendar() const { return calendar_; }
  TPopupDataListEh* DataList() const { return dataList_; }
  void DropDown();
  void CloseUp(bool accept) override;
  void MainButtonPressed(bool downward);
  void StepUpDown(bool downward);
  // Keys the editor takes before the grid sees them (list keys while a list
  // is open, Alt+Down to open one).
  bool WantsKey(int key, Qt::KeyboardModifiers mods) const;
  // Typed text (one character, or a pair that forms one) for a lookup or
  // pick-list cell: completes from the lookup data set or the pick list;
  // returns false when consumed (a lookup cell consumes every character).
  bool HandleTypedText(QString& text);
  // The grid's edit text (and, in a lookup cell, its edit key value) from
  // the editor's text.
  void LocateTypedText();
  // Pasted text for a lookup or key-list cell: the first line, matched
  // against the list; unmatched without a not-in-list handler it changes
  // nothing.
  void PasteText(const QString& clip);
  // The edit's context menu, whose Paste goes through PasteText.
  QMenu* CreateContextMenu();

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;

 private:
  TColumnEh* CurrentColumn() const;
  void ButtonControlDown(TEditButtonControlEh* sender, bool topButton, bool& autoRepeat, bool& handled);
  void ButtonControlClick(TEditButtonControlEh* sender);
  void WriteChosenText(const QString& text);
  bool IsKeyPickCell() const;
  void CompleteTo(const QString& typed, const QString& done);
  bool IsLookupOrKeyCell() const;
  bool LookupKeysModifiable() const;
  // Locates the lookup record whose result field begins with prefix
  // (ignoring case); its display text and key values.
  bool LocateLookupPrefix(const QString& prefix, QString& display, QVariant& key) const;
  void SetLookupValue(const QString& shown, const QVariant& key);
  void SyncListsToEditValue();
  bool DeleteKey();
  bool BackspaceKey();
  bool SpecRowShortCut(int key, Qt::KeyboardModifiers mods);
  bool ListKeys(QKeyEvent* e);
  void DropDownLookupList(TColumnEh* column, const QRect& editorRect, const QRect& work);

  TCustomDBGridEh* grid_;
  TInplaceEditorStyleEh editStyle_ = eisPlainEh;
  endo::grid::EditButtonStrip buttonStrip_;
  int buttonWidth_ = 0;
  QPointer<QWidget> activeList_;
  QPointer<TPopupListbox> pickListBox_;
  QPointer<TPopupMonthCalendarEh> calendar_;
  QPointer<TPopupDataListEh> dataList_;
  std::unique_ptr<TDataSource> listDataSource_;
  bool WrapKey(QKeyEvent* e);
  void PlaceWrapEdit();
  QPlainTextEdit* wrapEdit_ = nullptr;
  bool wordWrap_ = false;
  bool syncingWrap_ = false;
  bool listVisible_ = false;
  bool justOpened_ = false;
  bool draggedIntoList_ = false;
};
