/*
 * Builds the designer's options dialog and carries the editor font settings on its second tab to
 * and from the key store. The constructor makes both tabs, loads the stored settings, brings the
 * enabled state and the samples in line with them, and connects the signals that keep them so only
 * after that. The controls of the first tab get nothing but their default choices here. Closing
 * the dialog by OK or Cancel passes through done, which writes the fonts only for an accepted
 * result.
 */
#include "report/designer/rm_des_options_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "platform/core/key_store.h"
#include "report/expr/rm_library.h"
#include "report/model/rm_control_utils.h"
#include "report/model/rm_controls.h"

namespace {

constexpr char kSampleText[] = "AaBb";
const char* const kSizeItems[] = {"8", "9", "10", "11", "12", "14"};

// A whole number above 0, or 0 when the text is none.
int FontSize(const QString& Text) {
  bool ok = false;
  const int size = Text.trimmed().toInt(&ok);
  // Blanks around the number are dropped. "12" gives 12, while "12.5", "-3" and an empty text all
  // give 0.
  return ok && size > 0 ? size : 0;
}

QComboBox* SizeCombo(QWidget* Parent) {
  auto* combo = new QComboBox(Parent);
  // Editable, so the text can be anything the user types. The code that uses a size therefore
  // passes it through FontSize first.
  combo->setEditable(true);
  for (const char* item : kSizeItems) combo->addItem(QString::fromLatin1(item));
  return combo;
}

}  // namespace

QString RMEditorSettingsSection() { return QStringLiteral("Form\\TRMDesignerForm"); }

TRMDesOptionsForm::TRMDesOptionsForm(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("RMDesOptionsForm"));
  setFont(RMDialogFont());
  setWindowTitle(RMLocalizedString(45280));
  resize(361, 352);
  PageControl1 = new QTabWidget(this);
  Tab1 = new QWidget;
  Tab2 = new QWidget;
  PageControl1->addTab(Tab1, RMLocalizedString(45281));
  PageControl1->addTab(Tab2, RMLocalizedString(45304));

  auto group = [](QWidget* Parent, int Id) {
    auto* g = new QGroupBox(RMLocalizedString(Id), Parent);
    // A layout made with the box as its parent installs itself there. The check and radio helpers
    // below rely on that when they ask the box for its layout.
    new QVBoxLayout(g);
    return g;
  };
  auto check = [](QGroupBox* G, int Id) {
    auto* c = new QCheckBox(RMLocalizedString(Id), G);
    G->layout()->addWidget(c);
    return c;
  };
  auto radio = [](QGroupBox* G, int Id) {
    auto* r = new QRadioButton(RMLocalizedString(Id), G);
    G->layout()->addWidget(r);
    return r;
  };
  GroupBox1 = group(Tab1, 45282);
  CB1 = check(GroupBox1, 45286);
  CB2 = check(GroupBox1, 45287);
  GroupBox4 = group(Tab1, 45285);
  // Radio buttons with the same parent exclude each other, so each group box holds one independent
  // choice.
  RB1 = radio(GroupBox4, 45289);
  RB2 = radio(GroupBox4, 45290);
  RB3 = radio(GroupBox4, 45291);
  GroupBox3 = group(Tab1, 45284);
  RB6 = radio(GroupBox3, 45294);
  RB7 = radio(GroupBox3, 45295);
  RB8 = radio(GroupBox3, 45296);
  GroupBox2 = group(Tab1, 45283);
  {
    auto* row = new QHBoxLayout;
    // The box has no caption of its own, because a check box does not wrap its text. The wrapping
    // label beside it carries the text, and eventFilter makes a click on that label count.
    CB6 = new QCheckBox(GroupBox2);
    Label1 = new QLabel(RMLocalizedString(45293), GroupBox2);
    Label1->setWordWrap(true);
    // Clicking the label toggles the box.
    Label1->installEventFilter(this);
    row->addWidget(CB6);
    row->addWidget(Label1, 1);
    static_cast<QVBoxLayout*>(GroupBox2->layout())->addLayout(row);
  }
  GroupBox6 = group(Tab1, 45300);
  RB9 = radio(GroupBox6, 45301);
  RB10 = radio(GroupBox6, 45302);
  RB11 = radio(GroupBox6, 45303);
  GroupBox5 = group(Tab1, 45297);
  CB4 = check(GroupBox5, 45298);
  CB5 = check(GroupBox5, 45299);
  CB7 = check(GroupBox5, 45311);
  chkAutoOpenLastFile = check(GroupBox5, 45312);
  // The starting state of the first tab: one radio button is checked in each of its three radio
  // groups, so none of them opens without a choice.
  CB1->setChecked(true);
  CB2->setChecked(true);
  RB1->setChecked(true);
  RB6->setChecked(true);
  RB9->setChecked(true);
  auto* designer = new QGridLayout(Tab1);
  designer->addWidget(GroupBox1, 0, 0);
  designer->addWidget(GroupBox4, 0, 1);
  designer->addWidget(GroupBox3, 1, 0);
  designer->addWidget(GroupBox6, 1, 1);
  designer->addWidget(GroupBox2, 2, 0);
  designer->addWidget(GroupBox5, 2, 1);

  GroupBox7 = new QGroupBox(RMLocalizedString(45305), Tab2);
  ERB1 = new QRadioButton(RMLocalizedString(45306), GroupBox7);
  ERB2 = new QRadioButton(RMLocalizedString(45307), GroupBox7);
  Label2 = new QLabel(RMLocalizedString(45308), GroupBox7);
  TextFontCombo = new TRMFontComboBox(GroupBox7);
  TextFontCombo->setFixedSize(133, 19);
  Label3 = new QLabel(RMLocalizedString(45309), GroupBox7);
  TextFontSizeCB = SizeCombo(GroupBox7);
  SampleTextPanel = new QLabel(QString::fromLatin1(kSampleText), GroupBox7);
  SampleTextPanel->setAlignment(Qt::AlignCenter);
  SampleTextPanel->setFrameShape(QFrame::Panel);
  auto* text = new QGridLayout(GroupBox7);
  text->addWidget(ERB1, 0, 0, 1, 3);
  text->addWidget(ERB2, 1, 0, 1, 3);
  text->addWidget(Label2, 2, 0);
  text->addWidget(TextFontCombo, 2, 1);
  // The sample spans the font row and the size row, beside both inputs.
  text->addWidget(SampleTextPanel, 2, 2, 2, 1);
  text->addWidget(Label3, 3, 0);
  text->addWidget(TextFontSizeCB, 3, 1);
  GroupBox8 = new QGroupBox(RMLocalizedString(45310), Tab2);
  Label4 = new QLabel(RMLocalizedString(45308), GroupBox8);
  ScriptFontCombo = new TRMFontComboBox(GroupBox8);
  ScriptFontCombo->setFixedSize(133, 19);
  Label5 = new QLabel(RMLocalizedString(45309), GroupBox8);
  ScriptFontSizeCB = SizeCombo(GroupBox8);
  SampleScriptPanel = new QLabel(QString::fromLatin1(kSampleText), GroupBox8);
  SampleScriptPanel->setAlignment(Qt::AlignCenter);
  SampleScriptPanel->setFrameShape(QFrame::Panel);
  auto* script = new QGridLayout(GroupBox8);
  script->addWidget(Label4, 0, 0);
  script->addWidget(ScriptFontCombo, 0, 1);
  script->addWidget(SampleScriptPanel, 0, 2, 2, 1);
  script->addWidget(Label5, 1, 0);
  script->addWidget(ScriptFontSizeCB, 1, 1);
  auto* editor = new QVBoxLayout(Tab2);
  editor->addWidget(GroupBox7);
  editor->addWidget(GroupBox8);
  editor->addStretch(1);

  auto* ok = new QPushButton(RMLocalizedString(47000), this);
  ok->setDefault(true);
  auto* cancel = new QPushButton(RMLocalizedString(47001), this);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* outer = new QVBoxLayout(this);
  outer->addWidget(PageControl1);
  outer->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  PageControl1->setCurrentWidget(Tab1);
  // Loaded before the signals are connected, so the changes made by loading trigger nothing. The
  // three calls that follow then bring the enabled state and both samples up to date once.
  LoadEditorSettings();
  ApplyEnableRule();
  UpdateSample(SampleTextPanel, TextFontCombo, TextFontSizeCB);
  UpdateSample(SampleScriptPanel, ScriptFontCombo, ScriptFontSizeCB);
  // One signal covers both buttons: ERB1 and ERB2 exclude each other, so choosing either one
  // toggles ERB1.
  connect(ERB1, &QRadioButton::toggled, this, &TRMDesOptionsForm::ApplyEnableRule);
  connect(TextFontCombo, &QComboBox::currentTextChanged, this,
          [this] { UpdateSample(SampleTextPanel, TextFontCombo, TextFontSizeCB); });
  connect(ScriptFontCombo, &QComboBox::currentTextChanged, this,
          [this] { UpdateSample(SampleScriptPanel, ScriptFontCombo, ScriptFontSizeCB); });
}

bool TRMDesOptionsForm::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == Label1 && Event->type() == QEvent::MouseButtonRelease) CB6->toggle();
  // The release is still handed on after the toggle, so the label handles it as usual.
  return QDialog::eventFilter(Watched, Event);
}

void TRMDesOptionsForm::LoadEditorSettings() {
  const TRegistryIniFile ini(RMRegistryKey());
  const QString section = RMEditorSettingsSection();
  TextFontCombo->SetFontName(ini.ReadString(section, QStringLiteral("TextFontName"), QStringLiteral("Arial")));
  TextFontSizeCB->setEditText(ini.ReadString(section, QStringLiteral("TextFontSize"), QStringLiteral("10")));
  ScriptFontCombo->SetFontName(
      ini.ReadString(section, QStringLiteral("ScriptFontName"), QStringLiteral("Courier New")));
  ScriptFontSizeCB->setEditText(ini.ReadString(section, QStringLiteral("ScriptFontSize"), QStringLiteral("10")));
  // Without a stored value the default font is chosen, which leaves the text font inputs disabled.
  const bool useDefault = ini.ReadBool(section, QStringLiteral("UseDefaultFont"), true);
  ERB1->setChecked(useDefault);
  ERB2->setChecked(!useDefault);
}

void TRMDesOptionsForm::SaveEditorSettings() {
  TRegistryBatch batch;
  TRegistryIniFile ini(RMRegistryKey());
  const QString section = RMEditorSettingsSection();
  ini.WriteString(section, QStringLiteral("TextFontName"), TextFontCombo->FontName());
  ini.WriteString(section, QStringLiteral("ScriptFontName"), ScriptFontCombo->FontName());
  // A size that is no whole number above 0 keeps the stored one.
  if (FontSize(TextFontSizeCB->currentText()) > 0)
    ini.WriteString(section, QStringLiteral("TextFontSize"), TextFontSizeCB->currentText().trimmed());
  // Checked apart from the text size, so a refused text size does not keep a valid script size
  // from being written. " 12 " is stored as "12".
  if (FontSize(ScriptFontSizeCB->currentText()) > 0)
    ini.WriteString(section, QStringLiteral("ScriptFontSize"), ScriptFontSizeCB->currentText().trimmed());
  // Stored as "1" or "0"; LoadEditorSettings reads it back with ReadBool.
  ini.WriteString(section, QStringLiteral("UseDefaultFont"),
                  ERB1->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
  batch.Commit();
}

void TRMDesOptionsForm::ApplyEnableRule() {
  // The script font inputs are not in the list, so they stay enabled with either choice.
  RMSetControlsEnabled({Label2, TextFontCombo, Label3, TextFontSizeCB}, ERB2->isChecked());
}

void TRMDesOptionsForm::UpdateSample(QLabel* Sample, const TRMFontComboBox* Font, const QComboBox* Size) {
  const int size = FontSize(Size->currentText());
  if (size == 0) return;
  // Starting from the sample's own font keeps its other attributes, such as weight and style, and
  // replaces only family and size.
  QFont f = Sample->font();
  f.setFamily(Font->FontName());
  f.setPointSize(size);
  Sample->setFont(f);
}

// Both accept and reject end here, so this one override sees each way the dialog is closed by its
// buttons. The settings are saved before the base class closes the dialog.
void TRMDesOptionsForm::done(int Result) {
  if (Result == QDialog::Accepted) SaveEditorSettings();
  QDialog::done(Result);
}
