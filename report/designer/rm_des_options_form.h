#pragma once
// TRMDesOptionsForm, the designer's options dialog: the designer settings
// on its first tab (set and read back by the designer window) and the
// text and script editors' fonts on the second, which the dialog itself
// reads from the key store when it is made and writes back on OK.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QRadioButton;
class QTabWidget;
class QWidget;
class TRMFontComboBox;

class TRMDesOptionsForm : public QDialog {
  Q_OBJECT
 public:
  explicit TRMDesOptionsForm(QWidget* Parent = nullptr);

  QTabWidget* PageControl1 = nullptr;
  QWidget *Tab1 = nullptr, *Tab2 = nullptr;
  QGroupBox *GroupBox1 = nullptr, *GroupBox2 = nullptr, *GroupBox3 = nullptr, *GroupBox4 = nullptr,
            *GroupBox5 = nullptr, *GroupBox6 = nullptr, *GroupBox7 = nullptr, *GroupBox8 = nullptr;
  QCheckBox *CB1 = nullptr, *CB2 = nullptr, *CB4 = nullptr, *CB5 = nullptr, *CB6 = nullptr, *CB7 = nullptr,
            *chkAutoOpenLastFile = nullptr;
  QLabel* Label1 = nullptr;
  QRadioButton *RB1 = nullptr, *RB2 = nullptr, *RB3 = nullptr, *RB6 = nullptr, *RB7 = nullptr, *RB8 = nullptr,
               *RB9 = nullptr, *RB10 = nullptr, *RB11 = nullptr;
  QRadioButton *ERB1 = nullptr, *ERB2 = nullptr;
  QLabel *Label2 = nullptr, *Label3 = nullptr, *Label4 = nullptr, *Label5 = nullptr;
  TRMFontComboBox *TextFontCombo = nullptr, *ScriptFontCombo = nullptr;
  QComboBox *TextFontSizeCB = nullptr, *ScriptFontSizeCB = nullptr;
  QLabel *SampleTextPanel = nullptr, *SampleScriptPanel = nullptr;

  // The text font inputs are enabled only with "Use fixed settings:".
  void ApplyEnableRule();
  // Draws a sample in its font combo's font; a size that is no whole number
  // above 0 leaves the sample as it was.
  void UpdateSample(QLabel* Sample, const TRMFontComboBox* Font, const QComboBox* Size);

  // Writes the editor settings (done on OK).
  void SaveEditorSettings();

 protected:
  void done(int Result) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void LoadEditorSettings();
};

// The section of the editor settings: "Form\" + the designer window's
// class name.
QString RMEditorSettingsSection();
