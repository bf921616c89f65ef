#pragma once
// TRMBandTypesForm, the band type chooser shown when a band is inserted on
// the design surface: one radio button per band type, the types the page
// cannot take disabled.
#include <QDialog>
#include <array>

class QGroupBox;
class QRadioButton;
class TRMPage;

class TRMBandTypesForm : public QDialog {
  Q_OBJECT
 public:
  // Page: the page the band goes to (its bands disable the unique types).
  TRMBandTypesForm(QWidget* Parent, TRMPage* Page, bool IsSubReport);

  // The chosen band type; -1 when no type can be chosen.
  int SelectedType = -1;
  // The radio buttons of band types 0..21 (type 22 has none).
  static constexpr int kChoiceCount = 22;
  std::array<QRadioButton*, kChoiceCount> Buttons{};
  QGroupBox* GroupBox1 = nullptr;
};
