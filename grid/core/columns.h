/*
 * Declares the objects that decide how a grid column looks and edits. A TDBGridColumnsEh
 * collection holds the columns, and a column owns its title, its footers, its drop-down row and
 * its edit buttons, while the grid, the field, the image list and the popup menu are plain
 * pointers to objects living elsewhere. Optional properties pair a value member with a flag in the
 * column's assigned mask, which the title shares, whereas footers carry a smaller mask of their
 * own. For a cell, the column fills a TColCellParamsEh, which a handler can then change. The grid
 * clears a column's cached field when that field goes away.
 */
#pragma once
// Column model of the data grid: columns bound to fields by name, their
// titles, footers and special drop-down row, and the defaults a column reads
// from its field, its grid and the grid's ColumnDefValues until a value is
// assigned. Reading such a property with its flag clear gives the current
// default, so a column follows later changes of its sources; the Is...Stored
// predicates tell what a form description would keep.
#include <QImage>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

#include "grid/editors/collection.h"
#include "grid/editors/edit_buttons.h"
#include "grid/editors/image_list.h"
#include "grid/editors/spec_row.h"
#include "platform/core/font.h"
#include "platform/db/data_set.h"

class TCustomDBGridEh;
class TColumnEh;
class TDBGridColumnsEh;
class QMenu;
class TDBSum;

enum TColumnButtonStyleEh { cbsAuto, cbsEllipsis, cbsNone, cbsUpDown, cbsDropDown };
enum TTextOrientationEh { tohHorizontal, tohVertical };
enum TSortMarkerEh { smNoneEh, smDownEh, smUpEh };
enum TImeMode {
  imDisable,
  imClose,
  imOpen,
  imDontCare,
  imSAlpha,
  imAlpha,
  imHira,
  imSKata,
  imKata,
  imChinese,
  imSHanguel,
  imHanguel
};
enum TFooterValueType { fvtNon, fvtSum, fvtAvg, fvtCount, fvtFieldValue, fvtStaticText };
enum TColumnCellKindEh {
  cckCommonEh,
  cckPickListEh,
  cckLookupFieldEh,
  cckKeyPickListEh,
  cckKeyImageListEh,
  cckCheckboxesEh
};

// Main-button styles of the in-place editor.
enum TInplaceEditorStyleEh : quint8 {
  eisPlainEh,
  eisEllipsisEh,
  eisPickListEh,
  eisLookupListEh,
  eisCalendarEh,
  eisSpinEh,
  eisButtonEh
};

// The assigned flags of one column (the title's flags live here too).
enum TColumnEhAssignedValue {
  // The enumerators are bit positions, not masks, so test or set them through CaBit. The 25 values
  // take bits 0 to 24 of the 32-bit set; inserting one in the middle renumbers those after it.
  caColor,
  caWidth,
  caFont,
  caAlignment,
  caReadOnly,
  caTitleColor,
  caTitleCaption,
  caTitleAlignment,
  caTitleFont,
  caTitleButton,
  caTitleEndEllipsis,
  caTitleToolTips,
  caTitleOrientation,
  caImeMode,
  caImeName,
  caWordWrap,
  caLookupDisplayFields,
  caCheckboxes,
  caAlwaysShowEditButton,
  caEndEllipsis,
  caAutoDropDown,
  caDblClickNextVal,
  caToolTips,
  caDropDownSizing,
  caDropDownShowTitles
};
using TColumnEhAssigned = quint32;
// The 1 is cast to the unsigned set type before the shift, so even bit 31 would be well defined.
// caAlignment has position 3 and gives 1 << 3 = 8.
constexpr TColumnEhAssigned CaBit(TColumnEhAssignedValue v) { return TColumnEhAssigned(1) << v; }

// Grid draw state of a cell.
enum TGridDrawStateFlag { gdSelected = 1, gdFocused = 2, gdFixed = 4 };
using TGridDrawState = int;

// Carries one cell's attributes to OnGetCellParams handlers by pointer, so a handler changes the
// cell by writing to these members. The defaults describe an unfilled record: Col, Row and
// ImageIndex at -1 are outside the range of real indexes.
class TColCellParamsEh {
 public:
  TAlignment Alignment = taLeftJustify;
  TColor Background = clWindow;
  TCheckBoxState CheckboxState = cbUnchecked;
  int Col = -1;
  // Borrowed: the record has no destructor that frees it, and it stays null until someone fills it
  // in, so test it before use on a fresh record.
  TFont* Font = nullptr;
  int ImageIndex = -1;
  bool ReadOnly = false;
  int Row = -1;
  TGridDrawState State = 0;
  QString Text;
};

// Column references, not owned.
class TColumnsEhList {
 public:
  int Count() const { return int(items_.size()); }
  TColumnEh* Items(int index) const;
  void SetItems(int index, TColumnEh* column);
  // Accepts duplicates and null. The grid adds null to its sort-marked list for an index that no
  // column holds, so code that walks such a list has to test each entry.
  void Add(TColumnEh* column) { items_.push_back(column); }
  // The index is not checked and must lie in 0 to Count(); passing Count() appends. Anything else
  // moves the iterator out of the vector, which is undefined behaviour.
  void Insert(int index, TColumnEh* column) { items_.insert(items_.begin() + index, column); }
  int IndexOf(const TColumnEh* column) const;
  bool Remove(const TColumnEh* column);  // true when it was listed
  void Delete(int index);
  // Forgets the references without deleting the columns. It is virtual so that a derived list can
  // do more when it is emptied.
  virtual void Clear() { items_.clear(); }
  virtual ~TColumnsEhList() = default;
  const std::vector<TColumnEh*>& List() const { return items_; }
  // Both indexes must be below Count(), as neither is checked. Equal indexes leave the list as it
  // was.
  void Exchange(int a, int b) { std::swap(items_[a], items_[b]); }

 protected:
  std::vector<TColumnEh*> items_;
};

// A footer exists in one of two places, as an item of the Footers collection or as the column's
// single Footer outside any collection. Code that needs the column must therefore go through
// column_ and not through the owning collection, which the single footer does not have.
class TColumnFooterEh : public TCollectionItem {
 public:
  // Unlike the ca... positions of the column, these are ready masks and go into assigned_ as they
  // are: alignment and color together give 1 | 4 = 5.
  enum Assigned { faAlignment = 1, faFont = 2, faColor = 4 };
  // A footer of a column's Footers collection.
  explicit TColumnFooterEh(TCollection* collection);
  // The column's own Footer, in no collection.
  explicit TColumnFooterEh(TColumnEh* column);
  ~TColumnFooterEh() override;

  TColumnEh* Column() const { return column_; }
  TAlignment Alignment() const;
  void SetAlignment(TAlignment v);
  bool IsAlignmentStored() const;
  TColor Color() const;
  void SetColor(TColor v);
  bool IsColorStored() const;
  bool EndEllipsis() const { return endEllipsis_; }
  void SetEndEllipsis(bool v);
  QString FieldName() const { return fieldName_; }
  void SetFieldName(const QString& v);
  TFont& Font();
  // Sets no flag and reports no change itself; it only assigns into font_, so anything further has
  // to come from the font's own change notification.
  void SetFont(const TFont& v) { font_.Assign(v); }
  // The flag alone decides, with no comparison against the default font, so a font assigned the
  // same look as its default still counts as stored.
  bool IsFontStored() const { return assigned_ & faFont; }
  QString Value() const { return value_; }
  void SetValue(const QString& v);
  TFooterValueType ValueType() const { return valueType_; }
  void SetValueType(TFooterValueType v);
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool v);
  int AssignedValues() const { return assigned_; }

  void Assign(const TCollectionItem& source) override;
  virtual void RestoreDefaults();
  // Brings the footer's sum in the grid's sum list in line with its value
  // type and field: sums, averages and counts keep one, others none.
  void EnsureSumItem();
  // Null as long as the footer keeps no sum, so callers have to test it. The footer does not
  // delete the sum through this pointer.
  TDBSum* SumItem() const { return sumItem_; }

 private:
  void Init();
  void FontChanged();
  void ColumnChanged(bool allItems);
  const TFont& DefaultFont() const;
  TColumnEh* column_;
  int assigned_ = 0;
  TAlignment alignment_ = taLeftJustify;
  TColor color_ = clWindow;
  bool endEllipsis_ = false;
  QString fieldName_;
  TFont font_;
  QString value_;
  TFooterValueType valueType_ = fvtNon;
  bool wordWrap_ = false;
  TDBSum* sumItem_ = nullptr;  // owned through the grid's sum collection
};

class TColumnFootersEh : public TCollection {
 public:
  explicit TColumnFootersEh(TColumnEh* column);
  TColumnEh* Column() const { return column_; }
  // The cast is unchecked and relies on the collection holding nothing but TColumnFooterEh items.
  // Add makes the same assumption about what AddItem creates.
  TColumnFooterEh* Items(int index) const { return static_cast<TColumnFooterEh*>(Item(index)); }
  TColumnFooterEh* Add() { return static_cast<TColumnFooterEh*>(AddItem()); }

 private:
  TColumnEh* column_;
};

// The title keeps its values here but its assigned flags in the column's mask, so whether a value
// counts can be told only together with column_. The title is owned by that column and must not
// outlive it.
class TColumnTitleEh {
 public:
  explicit TColumnTitleEh(TColumnEh* column);
  virtual ~TColumnTitleEh() = default;
  // A copied title would take over column_ as well and leave two titles sharing one column's
  // flags. Assign is the way to carry properties from one title to another.
  TColumnTitleEh(const TColumnTitleEh&) = delete;
  TColumnTitleEh& operator=(const TColumnTitleEh&) = delete;

  TColumnEh* Column() const { return column_; }
  TAlignment Alignment() const;
  void SetAlignment(TAlignment v);
  bool IsAlignmentStored() const;
  QString Caption() const;
  virtual void SetCaption(const QString& v);
  bool IsCaptionStored() const;
  TColor Color() const;
  void SetColor(TColor v);
  bool IsColorStored() const;
  bool EndEllipsis() const;
  void SetEndEllipsis(bool v);
  TFont& Font();
  void SetFont(const TFont& v) { font_.Assign(v); }
  bool IsFontStored() const;
  QString Hint() const { return hint_; }
  // Only stores the text; no layout or repaint is asked for, unlike properties whose change alters
  // the title cell.
  void SetHint(const QString& v) { hint_ = v; }
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int v);
  TTextOrientationEh Orientation() const;
  void SetOrientation(TTextOrientationEh v);
  int SortIndex() const { return sortIndex_; }
  // Counts from 1, and zero or less means the column takes no part in sorting.
  // RebuildSortMarkedColumns puts index n at position n - 1 of the grid's list, so index 2 lands
  // in slot 1.
  void SetSortIndex(int v);
  TSortMarkerEh SortMarker() const { return sortMarker_; }
  void SetSortMarker(TSortMarkerEh v);
  bool TitleButton() const;
  void SetTitleButton(bool v);
  bool ToolTips() const;
  void SetToolTips(bool v);
  // A title click: none -> down -> up -> (none when keeping others, else down).
  void ToggleSortMarker(bool keepOthers);
  // Pixels kept for the sort marker in the title cell.
  int SortMarkerAreaWidth() const;

  void Assign(const TColumnTitleEh& source);
  virtual void RestoreDefaults();
  // Refreshes an unassigned font from its default (quietly).
  void RefreshDefaultFont();

 private:
  // The column reaches the private parts of its title through this, as both work on the same set
  // of assigned flags.
  friend class TColumnEh;
  const TFont& DefaultFont() const;
  void FontChanged();
  TCustomDBGridEh* Grid() const;
  TColumnEh* column_;
  QString caption_;
  TFont font_;
  TColor color_ = clBtnFace;
  TAlignment alignment_ = taLeftJustify;
  bool endEllipsis_ = false;
  int sortIndex_ = 0;
  QString hint_;
  int imageIndex_ = -1;
  bool toolTips_ = false;
  TTextOrientationEh orientation_ = tohHorizontal;
  TSortMarkerEh sortMarker_ = smNoneEh;
  bool titleButton_ = false;
};

using TGetColCellParamsEventEh = std::function<void(TColumnEh* sender, bool editMode, TColCellParamsEh* params)>;
using TColCellUpdateDataEventEh =
    std::function<void(TColumnEh* sender, QString& text, QVariant& value, bool& useText, bool& handled)>;
using TNotInListEventEh = std::function<void(TColumnEh* sender, const QString& newText, bool& recheckInList)>;

// Getters with an inline body, such as DropDownRows or MinWidth, return their member straight and
// have no assigned flag. Those defined elsewhere, such as Width, Color or ReadOnly, can depend on
// the flag and a default, so read them through the getter and not through the member, which may
// hold a stale value.
class TColumnEh : public TCollectionItem {
 public:
  explicit TColumnEh(TCollection* collection);
  ~TColumnEh() override;

  // The grid of the collection the column is in, or none.
  TCustomDBGridEh* Grid() const;
  // False marks a default column that the grid made from a field. DefaultColumnSet may delete such
  // columns whenever the layout is rebuilt, so pointers to them should not be kept across a
  // layout.
  bool Stored() const { return stored_; }
  TColumnEhAssigned AssignedValues() const { return assigned_; }
  bool IsAssigned(TColumnEhAssignedValue v) const { return assigned_ & CaBit(v); }
  // Whether a form description keeps the property of this flag (the
  // column's or its title's): the flag is set and the value differs from
  // the default it would read; fonts and Checkboxes whenever assigned.
  bool IsStored(TColumnEhAssignedValue v) const;

  TAlignment Alignment() const;
  virtual void SetAlignment(TAlignment v);
  bool IsAlignmentStored() const;
  bool AlwaysShowEditButton() const;
  void SetAlwaysShowEditButton(bool v);
  bool AutoDropDown() const;
  void SetAutoDropDown(bool v);
  bool AutoFitColWidth() const { return autoFitColWidth_; }
  virtual void SetAutoFitColWidth(bool v);
  int AutoFitBaseWidth() const { return autoFitBaseWidth_; }
  // The grid saves the column's width here when auto-fitting is turned on and puts it back through
  // SetWidth when it is turned off. Storing it changes no width by itself.
  void SetAutoFitBaseWidth(int v) { autoFitBaseWidth_ = v; }
  TColumnButtonStyleEh ButtonStyle() const { return buttonStyle_; }
  void SetButtonStyle(TColumnButtonStyleEh v);
  bool Checkboxes() const;
  void SetCheckboxes(bool v);
  TColor Color() const;
  void SetColor(TColor v);
  bool IsColorStored() const;
  bool DblClickNextVal() const;
  void SetDblClickNextVal(bool v);
  int DropDownRows() const { return dropDownRows_; }
  void SetDropDownRows(int v) { dropDownRows_ = v; }
  bool DropDownShowTitles() const;
  void SetDropDownShowTitles(bool v);
  bool DropDownSizing() const;
  void SetDropDownSizing(bool v);
  TSpecRowEh& DropDownSpecRow() { return *specRow_; }
  int DropDownWidth() const { return dropDownWidth_; }
  void SetDropDownWidth(int v);
  TEditButtonsEh& EditButtons() { return *editButtons_; }
  bool EndEllipsis() const;
  void SetEndEllipsis(bool v);
  QString FieldName() const { return fieldName_; }
  void SetFieldName(const QString& v);
  TFont& Font();
  void SetFont(const TFont& v) { font_.Assign(v); }
  // Fonts are judged by their flag alone, as comparing them with a default is left out; see
  // IsStored.
  bool IsFontStored() const { return IsAssigned(caFont); }
  TColumnFooterEh& Footer() { return *footer_; }
  TColumnFootersEh& Footers() { return *footers_; }
  TColumnFooterEh& FooterForRow(int row);
  TImageList* ImageList() const { return imageList_; }
  void SetImageList(TImageList* v);
  TImeMode ImeMode() const;
  virtual void SetImeMode(TImeMode v);
  QString ImeName() const;
  virtual void SetImeName(const QString& v);
  double Increment() const { return increment_; }
  void SetIncrement(double v) { increment_ = v; }
  QStringList& KeyList();  // created on first read
  // Ask this before calling KeyList when only looking: KeyList creates an empty list on first
  // read, after which this returns true although nobody supplied any keys.
  bool HasKeyList() const { return keyList_ != nullptr; }
  void SetKeyList(const QStringList* v);  // nullptr frees the list
  QString LookupDisplayFields() const;
  virtual void SetLookupDisplayFields(const QString& v);
  int MaxWidth() const { return maxWidth_; }
  void SetMaxWidth(int v);
  int MinWidth() const { return minWidth_; }
  void SetMinWidth(int v);
  int NotInKeyListIndex() const { return notInKeyListIndex_; }
  void SetNotInKeyListIndex(int v);
  QStringList& PickList();  // created on first read
  // Tells a missing list from an empty one, which PickList cannot do because reading it creates
  // the list.
  bool HasPickList() const { return pickList_ != nullptr; }
  void SetPickList(const QStringList* v);
  QMenu* PopupMenu() const { return popupMenu_; }
  void SetPopupMenu(QMenu* v) { popupMenu_ = v; }
  bool ReadOnly() const;
  virtual void SetReadOnly(bool v);
  bool IsReadOnlyStored() const;
  int Tag() const { return tag_; }
  void SetTag(int v) { tag_ = v; }
  TColumnTitleEh& Title() { return *title_; }
  bool ToolTips() const;
  void SetToolTips(bool v);
  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  int Width() const;
  virtual void SetWidth(int v);
  bool IsWidthStored() const;
  int DefaultWidth() const;
  int ClampWidth(int w) const;
  bool WordWrap() const;
  virtual void SetWordWrap(bool v);

  // The bound field, looked up by name on first use.
  TField* Field();
  // Passing null drops the cached field. DefaultColumnSet does so for customized columns, so that
  // the next Field call looks the field up again in the present data set.
  virtual void SetField(TField* f);
  void EnsureFooterSums();
  int EditButtonsWidth();

  void Assign(const TCollectionItem& source) override;
  QString DisplayName() const override;
  // Moves the column within its collection. DefaultColumnSet uses it to bring default columns into
  // the order of the mapped fields.
  void SetIndex(int value) override;
  virtual void RestoreDefaults();
  virtual void GetColCellParams(bool editMode, TColCellParamsEh* params);

  // Cell values.
  TColumnCellKindEh CellKind();
  QString CellDisplayText();
  int KeyImageIndex();
  TCheckBoxState CheckboxState();
  void SetCheckboxState(TCheckBoxState v);
  void UpdateDataValue(const QString& text, const QVariant& value, bool useText);
  bool CanModifyValue(bool startEdit);
  void StepValue(double direction);
  void FillCellParams(TColCellParamsEh* params);

  std::function<void(QObject* sender, bool& handled)> OnEditButtonClick;
  TButtonDownEventEh OnEditButtonDown;
  TGetColCellParamsEventEh OnGetCellParams;
  // OnGetCellParams is public as well, but a direct assignment to it runs no code of the column,
  // so use this setter when the column should notice the change.
  void SetOnGetCellParams(TGetColCellParamsEventEh v);
  TNotInListEventEh OnNotInList;
  TColCellUpdateDataEventEh OnUpdateData;

 protected:
  friend class TDBGridColumnsEh;
  friend class TColumnTitleEh;
  // Lets the grid null field_ directly in FieldGone, without going through the virtual SetField
  // while the field is being destroyed.
  friend class TCustomDBGridEh;
  friend TInplaceEditorStyleEh ColumnEditorStyle(TColumnEh*);
  friend class TColumnFooterEh;
  void ReportChanged(bool allItems) { Changed(allItems); }
  const TFont& DefaultFont() const;
  void FontChanged();
  void SpecRowChanged();
  void SetAssigned(TColumnEhAssignedValue v, bool on = true);
  bool DefaultReadOnly() const;
  bool DefaultWordWrap() const;
  TImeMode DefaultImeMode() const;
  QString DefaultImeName() const;
  QString DefaultLookupDisplayFields() const;
  bool LinkActive() const;
  TColumnEh* NextColumn() const;
  bool CanModify(bool startEdit, bool memoAllowed);
  QVariant PropertyValue(TColumnEhAssignedValue v);

  TAlignment alignment_ = taLeftJustify;
  TCustomDBGridEh* grid_ = nullptr;
  // Starts empty, so a new column follows its defaults for every flagged property; the initial
  // values of those members matter only once their flag is set.
  TColumnEhAssigned assigned_ = 0;
  TColumnButtonStyleEh buttonStyle_ = cbsAuto;
  bool checkboxes_ = false;
  TColor color_ = clWindow;
  bool dblClickNextVal_ = false;
  int dropDownRows_ = 7;
  bool dropDownShowTitles_ = false, dropDownSizing_ = false;
  std::unique_ptr<TSpecRowEh> specRow_;
  std::unique_ptr<TEditButtonsEh> editButtons_;
  // A cache, not owned. It is null before the first lookup and again after FieldGone, which the
  // grid calls with null when the whole data set dies.
  TField* field_ = nullptr;
  QString fieldName_;
  TFont font_;
  std::unique_ptr<TColumnFooterEh> footer_;
  std::unique_ptr<TColumnFootersEh> footers_;
  TImageList* imageList_ = nullptr;
  TImeMode imeMode_ = imDontCare;
  QString imeName_;
  double increment_ = 1.0;
  // Null means that no list exists, which differs from an empty list; HasKeyList reports just
  // this.
  std::unique_ptr<QStringList> keyList_;
  int maxWidth_ = 0, minWidth_ = 0;
  int notInKeyListIndex_ = -1;
  std::unique_ptr<QStringList> pickList_;
  QMenu* popupMenu_ = nullptr;
  bool readOnly_ = false;
  bool stored_ = true;
  int tag_ = 0;
  std::unique_ptr<TColumnTitleEh> title_;
  bool toolTips_ = false;
  bool visible_ = true;
  int width_ = 0;
  bool alwaysShowEditButton_ = false, autoDropDown_ = false;
  bool autoFitColWidth_ = true;
  int dropDownWidth_ = 0;
  bool endEllipsis_ = false;
  int autoFitBaseWidth_ = 0;
  QString lookupDisplayFields_;
  bool wordWrap_ = false;
};

// The editor style a column's cells show their main button for.
TInplaceEditorStyleEh ColumnEditorStyle(TColumnEh* column);

// Grid-wide title defaults. Only Color and Alignment have a flag and can be unassigned here; the
// other properties return their member as it is, so false or tohHorizontal is a real default and
// not a missing one.
class TColumnTitleDefValuesEh {
 public:
  explicit TColumnTitleDefValuesEh(TCustomDBGridEh* grid) : grid_(grid) {}
  TAlignment Alignment() const;
  void SetAlignment(TAlignment v);
  bool IsAlignmentStored() const;
  TColor Color() const;
  void SetColor(TColor v);
  bool IsColorStored() const;
  bool EndEllipsis() const { return endEllipsis_; }
  void SetEndEllipsis(bool v);
  TTextOrientationEh Orientation() const { return orientation_; }
  void SetOrientation(TTextOrientationEh v);
  bool TitleButton() const { return titleButton_; }
  void SetTitleButton(bool v) { titleButton_ = v; }
  bool ToolTips() const { return toolTips_; }
  // Titles with the flag clear see the new value at their next read, so nothing has to be copied
  // to the columns.
  void SetToolTips(bool v) { toolTips_ = v; }
  void Assign(const TColumnTitleDefValuesEh& source);

 private:
  // Masks for assigned_, not positions: with both color and alignment assigned it holds 1 | 2 = 3.
  enum { tdaColor = 1, tdaAlignment = 2 };
  TCustomDBGridEh* grid_;
  TAlignment alignment_ = taLeftJustify;
  int assigned_ = 0;
  TColor color_ = clBtnFace;
  bool endEllipsis_ = false;
  TTextOrientationEh orientation_ = tohHorizontal;
  bool titleButton_ = false, toolTips_ = false;
};

// Holds what columns read while their own flag is clear. It has no flags itself, so each of its
// values counts as given. The grid creates it before the columns, which therefore find it there
// from the start.
class TColumnDefValuesEh {
 public:
  // title_ is built from the parameter, not from grid_, so it does not depend on the order of the
  // members.
  explicit TColumnDefValuesEh(TCustomDBGridEh* grid) : grid_(grid), title_(grid) {}
  bool AlwaysShowEditButton() const { return alwaysShowEditButton_; }
  void SetAlwaysShowEditButton(bool v);
  bool AutoDropDown() const { return autoDropDown_; }
  void SetAutoDropDown(bool v) { autoDropDown_ = v; }
  bool DblClickNextVal() const { return dblClickNextVal_; }
  void SetDblClickNextVal(bool v) { dblClickNextVal_ = v; }
  bool DropDownShowTitles() const { return dropDownShowTitles_; }
  void SetDropDownShowTitles(bool v) { dropDownShowTitles_ = v; }
  bool DropDownSizing() const { return dropDownSizing_; }
  void SetDropDownSizing(bool v) { dropDownSizing_ = v; }
  bool EndEllipsis() const { return endEllipsis_; }
  void SetEndEllipsis(bool v);
  bool ToolTips() const { return toolTips_; }
  void SetToolTips(bool v) { toolTips_ = v; }
  TColumnTitleDefValuesEh& Title() { return title_; }
  // The const overload lets code holding a const reference, such as the source passed to Assign,
  // read the title defaults.
  const TColumnTitleDefValuesEh& Title() const { return title_; }
  void Assign(const TColumnDefValuesEh& source);

 private:
  TCustomDBGridEh* grid_;
  bool alwaysShowEditButton_ = false, autoDropDown_ = false, dblClickNextVal_ = false;
  bool dropDownShowTitles_ = false, dropDownSizing_ = false, endEllipsis_ = false;
  TColumnTitleDefValuesEh title_;
  bool toolTips_ = false;
};

// The typed collection behind the grid. The grid owns it, and grid_ points back without owning.
// Its BeginUpdate and EndUpdate are driven by the grid's layout lock, so changes made to several
// columns under that lock end in a single rebuild.
class TDBGridColumnsEh : public TCollection {
 public:
  explicit TDBGridColumnsEh(TCustomDBGridEh* grid);
  TCustomDBGridEh* Grid() const { return grid_; }
  TColumnEh* Add();         // a stored column
  TColumnEh* AddDefault();  // a default column
  // The cast is unchecked: the collection must hold nothing but TColumnEh items.
  TColumnEh* Items(int index) const { return static_cast<TColumnEh*>(Item(index)); }
  TColumnEh* GetColumn(int index) const { return Items(index); }
  // Chooses between two ways of working in the grid. When true, the columns decide which fields
  // are mapped; when false, the visible fields decide which columns exist, and DefaultColumnSet
  // creates, deletes and reorders columns to match.
  bool IsCustomized() const;
  void Update(TCollectionItem* item) override;

 protected:
  void Notify(TCollectionItem* item, bool added) override;

 private:
  TCustomDBGridEh* grid_;
};
