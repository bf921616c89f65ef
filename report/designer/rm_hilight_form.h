#pragma once
// TRMHilightForm: a memo's highlight, the look it takes while a condition
// holds: font styles and colour, and a background colour or none.
#include <QDialog>

#include "platform/core/color.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
class TRMColorPickerButton;

class TRMHilightForm : public QDialog {
  Q_OBJECT
 public:
  explicit TRMHilightForm(QWidget* Parent = nullptr);

  QLineEdit* Edit1;
  QToolButton* btnExpr;
  QCheckBox *chkFontBold, *chkFontItalic, *chkFontUnderline;
  QRadioButton *RB1, *RB2;
  TRMColorPickerButton *FontPicker, *BackPicker;
  QPushButton *btnOK, *btnCancel;
  // Read and written by the caller; BackColor clNone is no background.
  TColor FontColor = clBlack;
  TColor BackColor = clNone;

  // The radio rule: the background picker only with "Other"; "Transparent"
  // clears BackColor.
  void RadioClick();
  void btnExprClick();

 protected:
  void showEvent(QShowEvent* Event) override;
};
