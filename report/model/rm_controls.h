#pragma once
// Small controls shared by the report library's dialogs, its designer and its
// rich-text editor: a font-name box, a bitmap slider, a paragraph-indent
// ruler, an up-down button that sits inside an edit, colour buttons with a
// 40-colour drop-down palette, and the display-format dialog of text objects.
#include <QComboBox>
#include <QDialog>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QToolButton>
#include <QWidget>
#include <array>
#include <functional>

#include "platform/core/color.h"

class QButtonGroup;
class QColorDialog;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTextEdit;

// A glyph of the library by resource name: the program's bitmap resource when
// it has one, else a small picture drawn here (the same for every run).
QImage RMControlGlyph(const QString& Name);
// A Side x Side glyph of Letter in bold, PixelSize high, centred on a
// transparent ground.
QImage RMLetterGlyph(int Side, int PixelSize, const QColor& Colour, const QString& Letter);
// The font of the library's dialogs: name string 47444, size string 47445.
QFont RMDialogFont();

// --- font-name box -------------------------------------------------------------

enum TFontDevice : quint8 { rmfdScreen = 0, rmfdPrinter = 1, rmfdBoth = 2 };
enum TFontListOption : quint8 {
  rmfoAnsiOnly = 1,
  rmfoTrueTypeOnly = 2,
  rmfoFixedPitchOnly = 4,
  rmfoNoOEMFonts = 8,
  rmfoOEMFontsOnly = 16,
  rmfoScalableOnly = 32,
  rmfoNoSymbolFonts = 64,
};
using TFontListOptions = quint8;

// What the font list knows of one family.
struct TRMFontFamily {
  QString Name;
  bool TrueType = false;  // an outline font
  bool FixedPitch = false;
  bool Symbol = false;
  bool Latin = true;
};

// Whether a family passes the filter of Options (this system has no OEM
// fonts: rmfoOEMFontsOnly passes nothing).
bool RMFontPassesOptions(const TRMFontFamily& Family, TFontListOptions Options);

class TRMFontComboBox : public QComboBox {
  Q_OBJECT
 public:
  // FillWhenUsed leaves the list empty until the box is first used (its
  // list opened, the box focused, turned with the wheel or given a name or a
  // text): a box on a window's toolbar then costs no font lookups when the
  // window opens.
  explicit TRMFontComboBox(QWidget* Parent = nullptr, bool FillWhenUsed = false);

  TFontDevice Device() const { return device_; }
  void SetDevice(TFontDevice Value);
  QString FontName() const { return currentText(); }
  void SetFontName(const QString& Value);
  TFontListOptions Options() const { return options_; }
  void SetOptions(TFontListOptions Value);
  bool TrueTypeOnly() const { return options_ & rmfoTrueTypeOnly; }
  void SetTrueTypeOnly(bool Value);
  // Refills the list keeping the chosen name.
  void Reset();

  std::function<void(QObject* Sender)> OnFontChange;
  // The families listed (the installed ones unless a test replaces them).
  static std::function<std::vector<TRMFontFamily>()> FamilySource;

  void showPopup() override;

 protected:
  void focusInEvent(QFocusEvent* Event) override;
  void wheelEvent(QWheelEvent* Event) override;

 private:
  void EnsureList();
  void PopulateList();
  void FireFontChange();
  void TextEdited(const QString& Text);
  bool updating_ = false;
  bool filled_ = false;
  TFontDevice device_ = rmfdScreen;
  TFontListOptions options_ = 0;
};

// --- bitmap slider and ruler ---------------------------------------------------

class TRMTrackIcon : public QWidget {
  Q_OBJECT
 public:
  explicit TRMTrackIcon(QWidget* Parent = nullptr);
  QString BitmapName() const { return bitmapName_; }
  // Loads the glyph; the control takes its size.
  void SetBitmapName(const QString& Value);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString bitmapName_;
  QImage bitmap_;
};

// Ruler over a rich-text edit: three sliders set the paragraph's first-line,
// left and right indent (points; 1 point = 1.3333 pixels).
class TRMRuler : public QWidget {
  Q_OBJECT
 public:
  explicit TRMRuler(QWidget* Parent = nullptr);
  QTextEdit* RichEdit = nullptr;
  // Places the sliders from the edit's current paragraph.
  void UpdateIndents();
  std::function<void(QTextEdit* Edit)> OnIndentChanged;
  TRMTrackIcon* FirstIndentSlider() const { return sliders_[0]; }
  TRMTrackIcon* LeftIndentSlider() const { return sliders_[1]; }
  TRMTrackIcon* RightIndentSlider() const { return sliders_[2]; }
  // Ruler x of an indent in points (from the left, or from the right edge).
  int IndentToRuler(double Points, bool FromRight) const;
  double RulerToIndent(int X, bool FromRight) const;

 protected:
  void paintEvent(QPaintEvent*) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void SliderPressed(int Index, int X);
  void SliderMoved(int X);
  void SliderReleased();
  QRect EditTextRect() const;
  int ppi_ = 96;
  std::array<TRMTrackIcon*, 3> sliders_{};
  int dragging_ = -1;
  int halfWidth_ = 0;
  QWidget* guide_ = nullptr;  // the guide line across the edit while dragging
};

// --- up-down button ------------------------------------------------------------

enum TUDBtnType : quint8 { btNext = 0, btPrev = 1 };

class TRMUpDown : public QWidget {
  Q_OBJECT
 public:
  explicit TRMUpDown(QWidget* Parent = nullptr);
  // A new up-down on the edit's parent, bound to it.
  static TRMUpDown* CreateFor(QLineEdit* Edit);
  // Sits inside the right end of the edit.
  void BindTo(QLineEdit* Edit);
  QLineEdit* Edit() const { return edit_; }
  // Up arrow: btNext; down arrow: btPrev.
  std::function<void(QObject* Sender, TUDBtnType Button)> OnClick;
  int Min = -100, Max = 100;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* Event) override;

 private:
  QLineEdit* edit_ = nullptr;
};

// --- colour buttons and picker -------------------------------------------------

class TRMColorButton : public QToolButton {
  Q_OBJECT
 public:
  explicit TRMColorButton(QWidget* Parent = nullptr);
  TColor Color() const { return color_; }
  void SetColor(TColor Value);
  // The glyph drawn above the colour bar (none: the colour fills the button).
  QImage Glyph;
  int Tag = 0;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  TColor color_ = clWindow;
};

struct TRMPaletteEntry {
  TColor Color;
  const char* Hint;
};
// The 40 colours of the picker, row by row.
const std::array<TRMPaletteEntry, 40>& RMColorPalette();

constexpr TColor kNoColor = TColor(0x1FFFFFFF);
constexpr TColor kAutomaticButtonColor = TColor(0x20000000);

class TRMColorPicker : public QWidget {
  Q_OBJECT
 public:
  explicit TRMColorPicker(QWidget* Parent = nullptr);
  bool Flat = true;
  bool IsAutomatic = false;
  TColor AutoColor = clWindowText;
  TColor SelectedColor = clBlack;
  void SetAutoColor(TColor Value) { AutoColor = Value; }
  void SetFlat(bool Value);
  void SetCaptions(const QString& Automatic, const QString& MoreColors);
  // Presses the palette button of Color, else puts Color on the custom
  // button and presses that.
  void PressColor(TColor Color);
  TRMColorButton* AutomaticButton() const { return autoButton_; }
  TRMColorButton* PaletteButton(int Index) const { return palette_[Index]; }
  TRMColorButton* CustomButton() const { return customButton_; }
  QPushButton* MoreColorsButton() const { return moreButton_; }
  // The button that stays pressed (nullptr when none).
  TRMColorButton* PressedButton() const;
  // Set by the host while the colour dialog is open.
  std::function<void(bool Showing)> OnColorDialogShowing;
  // Runs the colour dialog; replaced in tests. Returns false on Cancel.
  static std::function<bool(QWidget* Parent, TColor& Color)> RunColorDialog;

 private:
  void ButtonChosen(TRMColorButton* Button);
  void MoreColors();
  void SendEnter();
  TRMColorButton* autoButton_ = nullptr;
  std::array<TRMColorButton*, 40> palette_{};
  TRMColorButton* customButton_ = nullptr;
  QPushButton* moreButton_ = nullptr;
  QButtonGroup* group_ = nullptr;
};

enum TRMColorType : quint8 { rmptFont = 0, rmptLine = 1, rmptFill = 2, rmptHighlight = 3, rmptCustom = 4 };

class TRMColorPickerButton;

// The borderless drop-down that hosts a picker for a picker button.
class TRMColorPickDlg : public QWidget {
  Q_OBJECT
 public:
  TRMColorPickDlg(TRMColorPickerButton* Button, const QPoint& ScreenPos);
  TRMColorPicker* Picker() const { return picker_; }
  bool ColorDialogShowing = false;
  bool Accepted = false;
  TColor Color = clBlack;

 protected:
  void showEvent(QShowEvent*) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  QPointer<TRMColorPickerButton> button_;
  QPointer<QWidget> host_;
  TRMColorPicker* picker_;
};

class TRMColorPickerButton : public QWidget {
  Q_OBJECT
 public:
  explicit TRMColorPickerButton(QWidget* Parent = nullptr);
  TColor CurrentColor() const { return currentColor_; }
  void SetCurrentColor(TColor Value);
  TColor TargetColor = clBlack;
  TRMColorType ColorType() const { return colorType_; }
  void SetColorType(TRMColorType Value);
  bool Flat() const { return flat_; }
  void SetFlat(bool Value);
  // A caption shown on the colour button beside a swatch of the colour
  // (the button then takes the picker's whole width but the arrow's).
  void SetCaption(const QString& Text);
  QString AutoCaption, MoreColorsCaption;
  TColor AutoColor = clWindowText;
  bool IsAutomatic = false;
  std::function<void(QObject*Sender)> OnColorChange, BeforeDropDown;
  void UpdateButtonsEnabled();
  TRMColorButton* ColorButton() const { return colorButton_; }
  QToolButton* ArrowButton() const { return arrowButton_; }
  // Opens the drop-down (the arrow's click); returns the window shown.
  TRMColorPickDlg* DropDown();

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  friend class TRMColorPickDlg;
  void PickerClosed(TRMColorPickDlg& Dialog);
  TRMColorButton* colorButton_;
  QToolButton* arrowButton_;
  TColor currentColor_ = 0;
  TRMColorType colorType_ = rmptFont;
  bool flat_ = true;
};

// --- display-format dialog ------------------------------------------------------

// The format word: bits 24-27 category, 16-23 type index, 8-15 decimal
// digits, 0-7 the decimal-separator character.
// Digits are a whole number clamped to 0-255 (0 when not a number); the
// separator is the text's single-byte first character, else ",".
quint32 RMMakeFormatWord(int Category, int Type, const QString& DigitsText, const QString& SeparatorText);

class TRMFmtForm : public QDialog {
  Q_OBJECT
 public:
  explicit TRMFmtForm(QWidget* Parent = nullptr);
  quint32 Format = 0;
  QString FormatStr;

  QListWidget* lstCat;
  QListWidget* lstType;
  QLineEdit* edtDec;
  QLineEdit* edtSpl;
  QLineEdit* edtForamt;
  QLabel *Label1, *Label2, *Label3;
  QPushButton *btnOK, *btnCancel;

  // Fills the lists from the format word (what showing the dialog does).
  void FormShow();

 protected:
  void showEvent(QShowEvent*) override;
  void done(int Result) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void CategoryChanged(int Row);
  void UpdateControls();
  bool filling_ = false;
};
