#pragma once
// The data-aware masked edit: a single-line edit bound to one field through
// TFieldDataLinkEh, or holding its own value when it has neither data source
// nor field name, with a row of edit buttons at its right edge.
#include <QLineEdit>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

#include "grid/editors/drop_down_owner.h"
#include "grid/editors/edit_button_strip.h"
#include "grid/editors/edit_buttons.h"
#include "grid/editors/edit_image.h"
#include "grid/editors/short_cuts.h"
#include "platform/db/data_set.h"
#include "platform/db/fields.h"

class TCustomDBEditEh;

// Mask of the host framework's masked edits ("!9999/99/99;1; ") as a Qt
// input mask: 9 (digit or blank) becomes 0, 0 (digit) becomes 9, "/" and
// ":" the current separators, literals that Qt reads as placeholders are
// escaped. Empty for an empty mask.
QString QtInputMaskOf(const QString& editMask);
// The blank character of a mask (" " when it names none).
QChar MaskBlankOf(const QString& editMask);

// A line edit's own length limit (QLineEdit's default maxLength): an edit
// that has it was given no limit of its own.
constexpr int kLineEditMaxLength = 32767;

class TFieldDataLinkEh : public TDataLink {
 public:
  explicit TFieldDataLinkEh(QObject* control = nullptr) : control_(control) {}

  QObject* Control() const { return control_; }
  QString FieldName() const { return fieldName_; }
  void SetFieldName(const QString& v);
  void SetDataSource(TDataSource* v);
  TField* Field() const { return fields_.empty() ? nullptr : fields_.front(); }
  const std::vector<TField*>& Fields() const { return fields_; }
  bool MultipleFields = false;

  bool Unbound() const { return unbound_; }
  QVariant UnboundValue() const { return unboundValue_; }
  bool Editing() const { return editing_; }
  bool Modified() const { return modified_; }

  bool Edit();
  bool Active() const;
  bool CanModify() const;
  void SetModified() { modified_ = true; }
  void Reset();
  void SetText(const QString& text);
  void SetValue(const QVariant& value);
  void UpdateRecord();

  std::function<void(TFieldDataLinkEh*)> OnDataChange;
  std::function<void(TFieldDataLinkEh*)> OnEditingChange;
  std::function<void(TFieldDataLinkEh*)> OnUpdateData;
  std::function<void(TFieldDataLinkEh*)> OnActiveChange;

 protected:
  void ActiveChanged() override;
  void EditingChanged() override;
  void LayoutChanged() override;
  void RecordChanged(TField* field) override;
  void UpdateData() override;

 private:
  void UpdateField();
  void UpdateUnbound();
  void SetEditing(bool v);
  void DataChanged();

  QObject* control_;
  QString fieldName_;
  std::vector<TField*> fields_;
  bool unbound_ = true;
  QVariant unboundValue_;
  bool editing_ = false;
  bool modified_ = false;
};

using TUpdateDataEventEh = std::function<void(QObject* sender, bool& handled)>;

class TCustomDBEditEh : public QLineEdit, public IDropDownOwnerEh {
  Q_OBJECT
 public:
  explicit TCustomDBEditEh(QWidget* parent = nullptr);
  ~TCustomDBEditEh() override;

  TFieldDataLinkEh* DataLink() const { return link_.get(); }
  TDataSource* DataSource() const { return link_->DataSource(); }
  void SetDataSource(TDataSource* v);
  QString DataField() const { return link_->FieldName(); }
  void SetDataField(const QString& v);
  TField* Field() const { return link_->Field(); }

  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool v);
  bool Flat() const { return flat_; }
  // A flat edit shows its border only while focused or under the mouse, or
  // always with AlwaysShowBorder.
  void SetFlat(bool v);
  bool AlwaysShowBorder() const { return alwaysShowBorder_; }
  void SetAlwaysShowBorder(bool v);
  bool BorderShown() const { return borderShown_; }
  // The field's alignment until one is set; an unfocused edit shows its
  // text so aligned, a focused one edits it from the left.
  TAlignment Alignment() const;
  void SetAlignment(TAlignment v);
  bool AlignmentStored() const { return alignmentStored_; }

  TEditButtonEh* EditButton() const { return editButton_.get(); }
  TEditButtonsEh* EditButtons() const { return editButtons_.get(); }
  int ButtonsWidth() const { return buttonsWidth_; }
  TEditImageEh* EditImage() const { return editImage_.get(); }
  int ImageWidth() const { return editImage_->ImageWidth(); }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // Element 0 belongs to EditButton, element i + 1 to item i of EditButtons.
  using ButtonControl = endo::grid::EditButtonStrip::Control;
  const std::vector<ButtonControl>& ButtonControls() const { return buttonStrip_.Controls(); }

  QString EditMask() const { return editMask_; }
  // A mask set here is the edit's own; a field's mask no longer replaces it.
  void SetEditMask(const QString& v);
  bool EditMaskStored() const { return editMaskStored_; }

  // The masked text, literals and blanks included.
  QString GetText() const;
  // Puts the text through PutEditText and commits it; on a failure of the
  // commit the link is reset and the error raised again.
  void SetText(const QString& text);
  virtual QVariant Value() const;
  void SetValue(const QVariant& v);

  bool IsDroppedDown() const { return isDroppedDown_; }
  virtual void DropDown();
  void CloseUp(bool accept) override;
  void CommitEdit();
  void LayoutButtons();

  TButtonClickEventEh OnButtonClick;
  TButtonDownEventEh OnButtonDown;
  TUpdateDataEventEh OnUpdateData;
  std::function<void(QObject*, int& key, Qt::KeyboardModifiers)> OnKeyDown;

 protected:
  bool EditButtonsEnabled() const;
  virtual void PutEditText(const QString& text);
  virtual void PutEditValue(const QVariant& value);
  virtual void StoreToField();
  virtual void LoadFromField();
  virtual void ValidateEdit() {}
  virtual void MainButtonAction();
  // Whether the focus is inside the open popup (which keeps it open).
  virtual bool PopupHasFocus() const { return false; }
  virtual void Changed() {}
  void SyncReadOnly();
  // Sets the edit text without counting it as typed.
  void SetEditText(const QString& text);
  void HandleButtonDown(TEditButtonControlEh* sender, bool topButton, bool& autoRepeat, bool& handled);
  void HandleButtonClick(TEditButtonControlEh* sender);
  // The ordinary key handling after the masked edit's own: button short
  // cuts, Ctrl+A, Escape; true when the key was consumed.
  bool EditKeyDown(int key, Qt::KeyboardModifiers mods);

  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;

  bool isDroppedDown_ = false;
  bool justDropped_ = false;
  bool inUpdateData_ = false;
  bool hasFocus_ = false;

 private:
  void DataChange();
  void EditingChange();
  void UpdateData();
  void TextEdited();
  void PlaceMask(const QString& mask);
  // Commits what SetText or SetValue put into the edit; when the commit
  // fails, the link is reset and the error raised again.
  void CommitOrReset();
  void UpdateBorderState();
  void ApplyAlignment();

  std::unique_ptr<TFieldDataLinkEh> link_;
  std::unique_ptr<TEditButtonEh> editButton_;
  std::unique_ptr<TEditButtonsEh> editButtons_;
  std::unique_ptr<TEditImageEh> editImage_;
  endo::grid::EditButtonStrip buttonStrip_;
  QString editMask_;
  bool editMaskStored_ = false;
  bool readOnly_ = false;
  bool flat_ = false;
  bool alwaysShowBorder_ = false;
  bool borderShown_ = false;
  bool mouseOver_ = false;
  TAlignment alignment_ = taLeftJustify;
  bool alignmentStored_ = false;
  int buttonsWidth_ = 0;
};
