#pragma once
// Dialogs that edit one property of report objects in the designer: the
// restrictions word (TRMRestrictionsForm), the frame lines and angled line
// (TRMFormFrameProp) and the aggregate of a calculated memo
// (TRMCalcMemoEditorForm).
#include <QComboBox>
#include <QDialog>
#include <QIcon>
#include <QStyledItemDelegate>
#include <array>

#include "report/model/rm_designer.h"
#include "report/model/rm_view.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QToolButton;
class TRMPages;

class TRMRestrictionsForm : public QDialog {
  Q_OBJECT
 public:
  explicit TRMRestrictionsForm(QWidget* Parent = nullptr);
  // Each box shows its bit of Bits.
  void SetRestrictions(quint16 Bits);
  // The sum of the checked boxes' values.
  quint16 Restrictions() const;

  QCheckBox *chkDontEditMemo, *chkDontEditScript, *chkDontEditContents, *chkDontModify, *chkDontSize, *chkDontMove,
      *chkDontDelete;
  std::array<QCheckBox*, 7> Boxes{};
};

// The picture of a line-style button of the designer's line panel: the
// frame line of pen style Style (0..4) as the frame style box draws it, or
// for kDoubleLineGlyph a double line.
constexpr int kDoubleLineGlyph = 5;
QIcon RMLineStyleGlyph(int Style);

// Paints a frame style item: four horizontal lines in the pen style of the
// item's index.
class TRMFrameStyleDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;
};

// A frame style box: its list and its closed box both show the styles as
// the delegate draws them.
class TRMFrameStyleBox : public QComboBox {
  Q_OBJECT
 public:
  explicit TRMFrameStyleBox(QWidget* Parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* Event) override;
};

class TRMFormFrameProp : public QDialog {
  Q_OBJECT
 public:
  explicit TRMFormFrameProp(QWidget* Parent = nullptr);
  // Left, top, right, bottom.
  static constexpr int kSides = 4;
  void Fill(const TRMView* View);
  // Writes the four sides and the angled line into View; a side's width and
  // style the user did not touch keep the exact value the dialog was
  // filled with.
  void ApplyTo(TRMView* View) const;

  std::array<QCheckBox*, kSides> VisibleBoxes{};  // CBLeftVisible, CBTopVisible, ...
  std::array<QComboBox*, kSides> StyleBoxes{};    // EDLeftStyle, ...
  std::array<QSpinBox*, kSides> WidthBoxes{};     // UDLeftWidth, ...
  std::array<QToolButton*, 6> DiagonalButtons{};  // SpeedButton1..6

 private:
  std::array<TRMFrameLine, kSides> filled_{};
  std::array<bool, kSides> widthEdited_{}, styleEdited_{};
  bool filling_ = false;
};

class TRMCalcMemoEditorForm : public TRMObjEditorForm {
  Q_OBJECT
 public:
  explicit TRMCalcMemoEditorForm(QWidget* Parent = nullptr);
  int ShowEditor(TRMView* View) override;

  // The band list entries of every page: "[无]", then "Name (Master Data)"
  // and its kin for the data bands.
  static QStringList BandEntries(TRMPages* Pages);
  void Fill(TRMView* View);
  void Apply();

  QRadioButton* TypeButtons[6] = {};  // rdgType: sum, count, average, max, min, user
  QButtonGroup* rdgType = nullptr;
  QComboBox* lstGroups = nullptr;
  QLineEdit* edtFilter = nullptr;
  QCheckBox *chkResetAfterPrint = nullptr, *chkCalcNoVisible = nullptr;
  QGroupBox* UserCalcGroup = nullptr;
  QLineEdit *Edit1 = nullptr, *Edit2 = nullptr;
  std::array<QPushButton*, 3> ExpressionButtons{};  // Tag 0 filter, 1 Edit1, 2 Edit2

 private:
  void TypeChanged();
  void ExpressionClick(int Tag);
  TRMView* view_ = nullptr;
};
