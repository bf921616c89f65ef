// The highlight editor.
#include "report/designer/rm_hilight_form.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include "report/designer/rm_dialog_text.h"
#include "report/designer/rm_expr_builder.h"
#include "report/expr/rm_library.h"
#include "report/model/rm_controls.h"

// Places the controls by fixed coordinates and wires them. The colours are written into FontColor
// and BackColor while the dialog is open and Cancel does not put them back, so the caller should
// read the fields after an accept and ignore them otherwise.
TRMHilightForm::TRMHilightForm(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("RMHilightForm"));
  setWindowTitle(RMTextOr(45520, "Highlight"));
  setFont(RMDialogFont());
  resize(260, 300);
  auto* group3 = new QGroupBox(RMTextOr(45521, "Condition"), this);
  group3->setObjectName(QStringLiteral("GroupBox3"));
  group3->setGeometry(8, 4, 244, 52);
  Edit1 = new QLineEdit(group3);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setGeometry(8, 20, 200, 22);
  btnExpr = new QToolButton(group3);
  btnExpr->setText(QStringLiteral("..."));
  btnExpr->setGeometry(212, 20, 22, 22);
  btnExpr->setToolTip(RMTextOr(45061, "Insert expression"));

  auto* group1 = new QGroupBox(RMTextOr(45522, "Font"), this);
  group1->setObjectName(QStringLiteral("GroupBox1"));
  group1->setGeometry(8, 60, 244, 84);
  chkFontBold = new QCheckBox(RMTextOr(45524, "&Bold"), group1);
  chkFontBold->setGeometry(8, 18, 110, 20);
  chkFontItalic = new QCheckBox(RMTextOr(45525, "&Italic"), group1);
  chkFontItalic->setGeometry(8, 38, 110, 20);
  chkFontUnderline = new QCheckBox(RMTextOr(45526, "&Underline"), group1);
  chkFontUnderline->setGeometry(8, 58, 110, 20);
  FontPicker = new TRMColorPickerButton(group1);
  FontPicker->setGeometry(122, 48, 110, 25);
  FontPicker->SetColorType(rmptFont);
  FontPicker->SetFlat(false);
  FontPicker->SetCaption(RMTextOr(45523, "Color..."));

  auto* group2 = new QGroupBox(RMTextOr(45527, "Background"), this);
  group2->setObjectName(QStringLiteral("GroupBox2"));
  group2->setGeometry(8, 148, 244, 66);
  RB1 = new QRadioButton(RMTextOr(45529, "&Transparent"), group2);
  RB1->setGeometry(8, 18, 110, 20);
  // Matches the initial BackColor of clNone; showEvent sets the buttons again from what the caller
  // stored.
  RB1->setChecked(true);
  RB2 = new QRadioButton(RMTextOr(45530, "Ot&her"), group2);
  RB2->setGeometry(8, 38, 110, 20);
  BackPicker = new TRMColorPickerButton(group2);
  BackPicker->setGeometry(122, 32, 110, 25);
  BackPicker->SetColorType(rmptHighlight);
  BackPicker->SetFlat(false);
  BackPicker->SetCaption(RMTextOr(45528, "Color..."));

  btnOK = new QPushButton(RMTextOr(47000, "OK"), this);
  btnOK->setDefault(true);
  btnOK->setGeometry(96, 224, 75, 25);
  btnCancel = new QPushButton(RMTextOr(47001, "Cancel"), this);
  btnCancel->setGeometry(177, 224, 75, 25);

  // The pickers report a change through a callback member instead of a signal, and the field
  // follows at once, so nothing has to be collected when OK is pressed.
  FontPicker->OnColorChange = [this](QObject*) { FontColor = FontPicker->CurrentColor(); };
  BackPicker->OnColorChange = [this](QObject*) { BackColor = BackPicker->CurrentColor(); };
  // clicked is sent for the user's clicks and not for setChecked, so selecting a button from code
  // does not run RadioClick.
  connect(RB1, &QRadioButton::clicked, this, &TRMHilightForm::RadioClick);
  connect(RB2, &QRadioButton::clicked, this, &TRMHilightForm::RadioClick);
  connect(btnExpr, &QToolButton::clicked, this, &TRMHilightForm::btnExprClick);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Carries the caller's colours into the controls, so FontColor and BackColor must be set before
// the dialog is shown. Edit1 and the font check boxes are not touched here; the caller fills those
// directly.
void TRMHilightForm::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  FontPicker->SetCurrentColor(FontColor);
  BackPicker->SetCurrentColor(BackColor);
  (BackColor == clNone ? RB1 : RB2)->setChecked(true);
  // Called by hand because setChecked above sends no click; without it the background picker could
  // stay enabled while RB1 is checked.
  RadioClick();
}

// Looks at the checked state and not at the sender, so both buttons and showEvent can share it.
void TRMHilightForm::RadioClick() {
  BackPicker->setEnabled(RB2->isChecked());
  BackPicker->UpdateButtonsEnabled();
  if (RB1->isChecked()) BackColor = clNone;
}

// The builder starts from an empty expression and its result replaces the whole text of Edit1. A
// cancelled or empty result leaves the condition as it was.
void TRMHilightForm::btnExprClick() {
  QString expression;
  if (EditExpression(QString(), expression) && !expression.isEmpty()) Edit1->setText(expression);
}
