#pragma once
// The designer's font dialog: family, style, size and effects as the
// system's font dialog offers them, and the text colour.
//
// A family that is not installed (a template written elsewhere names "宋体")
// is shown as the family that stands in for it. What the user leaves as it
// was shown comes back as it was given: OK without a change returns the
// given font, name included, so nothing is rewritten that the user did not
// touch.
#include <QDialog>
#include <QFont>

#include "platform/core/color.h"

class QFontDialog;
class QLineEdit;
class QListView;
class QPushButton;
class TRMColorPickerButton;

// The Chinese name of the style Style of a font family, by its weight and
// slant ("Regular" is 常规, "Bold Italic" 粗斜体).
QString RMFontStyleName(const QString& Family, const QString& Style);
// Styles of Family in the order a font list shows them: 常规, 斜体, 倾斜,
// 粗体, 粗斜体, 粗倾斜, then the other weights and widths.
QStringList RMFontStylesInOrder(const QString& Family, const QStringList& Styles);

class TRMFontDialog : public QDialog {
  Q_OBJECT
 public:
  // Font carries the point size to show.
  TRMFontDialog(QWidget* Parent, const QFont& Font, TColor Color);

  // The given font with what the user changed in the dialog.
  QFont SelectedFont() const;
  TColor SelectedColor() const;
  // The font as the dialog showed it at first (after standing in for a
  // family that is not installed).
  QFont ShownFont() const { return shown_; }

  QFontDialog* Fonts = nullptr;
  TRMColorPickerButton* ColorPicker = nullptr;
  // The system dialog's style list and the edit above it, which show the
  // styles by their Chinese names, the list in order.
  QListView* StyleList = nullptr;
  QLineEdit* StyleEdit = nullptr;
  QPushButton *btnOK = nullptr, *btnCancel = nullptr;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void ShowStylesInChinese();
  QFont given_, shown_;
};
