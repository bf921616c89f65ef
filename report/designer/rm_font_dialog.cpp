#include "report/designer/rm_font_dialog.h"

#include <QFontDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "report/designer/rm_dialog_text.h"
#include "report/model/rm_controls.h"

TRMFontDialog::TRMFontDialog(QWidget* Parent, const QFont& Font, TColor Color) : QDialog(Parent), given_(Font) {
  setObjectName(QStringLiteral("RMFontDialog"));
  setWindowTitle(RMTextOr(45522, "Font"));
  auto* layout = new QVBoxLayout(this);
  // The system's font dialog without its buttons, as a part of this one.
  Fonts = new QFontDialog(this);
  Fonts->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
  Fonts->setWindowFlags(Qt::Widget);
  Fonts->setCurrentFont(Font);
  Fonts->setVisible(true);
  // Esc closes this dialog unchanged; the part would only hide itself.
  Fonts->installEventFilter(this);
  layout->addWidget(Fonts);
  shown_ = Fonts->currentFont();

  auto* colorRow = new QHBoxLayout;
  auto* colorLabel = new QLabel(RMTextOr(45208, "Font color"), this);
  ColorPicker = new TRMColorPickerButton(this);
  ColorPicker->setObjectName(QStringLiteral("ColorPicker"));
  ColorPicker->SetColorType(rmptFont);
  ColorPicker->SetFlat(false);
  ColorPicker->setFixedSize(110, 25);
  ColorPicker->SetCurrentColor(Color);
  colorLabel->setBuddy(ColorPicker);
  colorRow->addWidget(colorLabel);
  colorRow->addWidget(ColorPicker);
  colorRow->addStretch(1);
  layout->addLayout(colorRow);
  layout->addLayout(RMOkCancelRow(this, btnOK, btnCancel));
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

QFont TRMFontDialog::SelectedFont() const {
  const QFont chosen = Fonts->currentFont();
  QFont result = given_;
  // Each part is taken only when it differs from what the dialog showed.
  if (chosen.family() != shown_.family()) result.setFamily(chosen.family());
  if (chosen.pointSize() != shown_.pointSize()) result.setPointSize(chosen.pointSize());
  if (chosen.bold() != shown_.bold()) result.setBold(chosen.bold());
  if (chosen.italic() != shown_.italic()) result.setItalic(chosen.italic());
  if (chosen.underline() != shown_.underline()) result.setUnderline(chosen.underline());
  if (chosen.strikeOut() != shown_.strikeOut()) result.setStrikeOut(chosen.strikeOut());
  return result;
}

TColor TRMFontDialog::SelectedColor() const { return ColorPicker->CurrentColor(); }

bool TRMFontDialog::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == Fonts && Event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(Event)->matches(QKeySequence::Cancel)) {
    reject();
    return true;
  }
  return QDialog::eventFilter(Watched, Event);
}
