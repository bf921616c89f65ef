/*
 * Builds the band type chooser as a fixed-size dialog of radio buttons in two columns. The
 * constructor does all the work: it measures the captions, marks the types the page already holds,
 * disables the buttons that may not be chosen and preselects the first one left. A click stores
 * its type in SelectedType, which keeps its value after the dialog closes.
 */
#include "report/designer/rm_band_types_form.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>

#include "report/model/rm_band_view.h"
#include "report/model/rm_controls.h"
#include "report/model/rm_globals.h"
#include "report/model/rm_page.h"

namespace {

// Band types a page may hold any number of: master, detail and sub-detail
// header, data and footer, group header and footer, child.
bool AlwaysAllowed(int Type) { return (Type >= 4 && Type <= 12) || Type == 16 || Type == 17 || Type == 21; }
// Types a sub-report page cannot take: title, summary, page header and
// footer, column header and footer, group header and footer.
bool NotOnSubReport(int Type) { return Type <= 3 || (Type >= 14 && Type <= 17); }

}  // namespace

TRMBandTypesForm::TRMBandTypesForm(QWidget* Parent, TRMPage* Page, bool IsSubReport) : QDialog(Parent) {
  setWindowTitle(RMLocalizedString(45510));
  setFont(RMDialogFont());
  GroupBox1 = new QGroupBox(RMLocalizedString(45511), this);
  const QFontMetrics fm(font());
  int w = 0;
  // The widest caption sets one width for both columns, so translated texts of different lengths
  // still line up.
  for (int t = 0; t < kBandTypeCount; ++t) w = std::max(w, fm.horizontalAdvance(RMLocalizedString(47077 + t)));
  w += 20;
  constexpr int kMargin = 8;
  GroupBox1->setGeometry(kMargin, kMargin, 2 * w + 54, 20 + 20 * 11 + 10);
  bool present[kBandTypeCount] = {};
  // A null Page marks no type as present.
  for (int i = 0; Page && i < Page->ObjectCount(); ++i)
    if (const auto* band = dynamic_cast<const TRMBandView*>(Page->Object(i)))
      if (band->GetBandType() < kBandTypeCount) present[band->GetBandType()] = true;
  for (int t = 0; t < kChoiceCount; ++t) {
    auto* b = new QRadioButton(RMLocalizedString(47077 + t), GroupBox1);
    const int left = t <= 10 ? 12 : w + 42;
    // Types 0 to 10 fill the left column and 11 to 21 the right: type 13 gets top 20 + 20 * 2 =
    // 60.
    const int top = 20 + 20 * (t <= 10 ? t : t - 11);
    b->setGeometry(left, top, fm.horizontalAdvance(b->text()) + 20 + 8, 18);
    b->setProperty("Tag", t);
    bool enabled = AlwaysAllowed(t) || !present[t];
    // Applied last, so it also disables repeatable types such as 16 and 17.
    if (IsSubReport && NotOnSubReport(t)) enabled = false;
    b->setEnabled(enabled);
    connect(b, &QRadioButton::clicked, this, [this, t] { SelectedType = t; });
    Buttons[size_t(t)] = b;
  }
  for (int t = 0; t < kChoiceCount; ++t)
    if (Buttons[size_t(t)]->isEnabled()) {
      Buttons[size_t(t)]->setChecked(true);
      // setChecked does not emit clicked, so the preselected type is stored here.
      SelectedType = t;
      break;
    }
  const int formW = GroupBox1->width() + 2 * kMargin;
  auto* ok = new QPushButton(RMLocalizedString(47000), this);
  auto* cancel = new QPushButton(RMLocalizedString(47001), this);
  const int buttonsTop = GroupBox1->geometry().bottom() + 8;
  cancel->setGeometry(formW - 5 - 75, buttonsTop, 75, 25);
  ok->setGeometry(cancel->x() - 5 - 75, buttonsTop, 75, 25);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  setFixedSize(formW, buttonsTop + 25 + 8);
}
