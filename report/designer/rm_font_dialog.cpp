#include "report/designer/rm_font_dialog.h"

#include <QFontDatabase>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>

#include "report/designer/rm_dialog_text.h"
#include "report/model/rm_controls.h"

namespace {

// The weights a style name tells, lightest first: the words that name each
// (spaces and hyphens left out) and its Chinese names, upright and slanted.
struct StyleWeight {
  int upTo;  // the heaviest weight (QFont::Weight) of this name
  std::initializer_list<const char*> words;
  const char *plain, *slanted;
};
const StyleWeight kStyleWeights[] = {
    {QFont::Thin, {"thin", "hairline"}, "极细体", "极细斜体"},
    {QFont::ExtraLight, {"extralight", "ultralight"}, "特细体", "特细斜体"},
    {QFont::Light, {"light"}, "细体", "细斜体"},
    {QFont::Normal, {"regular", "normal", "book", "roman", "plain", "standard"}, "常规", "斜体"},
    {QFont::Medium, {"medium"}, "中等", "中等斜体"},
    {QFont::DemiBold, {"demibold", "semibold", "demi"}, "半粗体", "半粗斜体"},
    {QFont::Bold, {"bold"}, "粗体", "粗斜体"},
    {QFont::ExtraBold, {"extrabold", "ultrabold"}, "特粗体", "特粗斜体"},
    {QFont::Black + 1000, {"black", "heavy"}, "超粗体", "超粗斜体"},
};

// The weight a style's name tells: the longest word of kStyleWeights found
// in it ("ExtraBold" before "Bold"); a name of slant or width only is of
// normal weight; a name without any known word goes by the weight the font
// has.
const StyleWeight& WeightOf(const QString& Family, const QString& Style, const QString& Words) {
  const StyleWeight* found = nullptr;
  qsizetype longest = 0;
  for (const StyleWeight& w : kStyleWeights)
    for (const char* word : w.words) {
      const QLatin1String latin(word);
      if (latin.size() > longest && Words.contains(latin)) {
        found = &w;
        longest = latin.size();
      }
    }
  if (found) return *found;
  static const char* const otherWords[] = {"italic",     "oblique",  "condensed", "narrow",
                                           "compressed", "expanded", "extended",  "wide"};
  bool known = false;
  for (const char* word : otherWords) known = known || Words.contains(QLatin1String(word));
  int weight = known ? int(QFont::Normal) : QFontDatabase::weight(Family, Style);
  if (weight < 0) weight = QFont::Normal;  // a family or style not installed
  // Halfway to the next name still counts as this one.
  return *std::find_if(std::begin(kStyleWeights), std::end(kStyleWeights),
                       [&](const StyleWeight& w) { return weight <= w.upTo + 50; });
}

}  // namespace

// A style is named by its weight and slant, as a Chinese font list does: the
// four styles most families have are 常规, 粗体, 斜体 and 粗斜体; a condensed
// or an expanded face is marked 窄 or 宽.
QString RMFontStyleName(const QString& Family, const QString& Style) {
  QString words = Style.toLower();
  words.remove(QLatin1Char(' ')).remove(QLatin1Char('-'));
  const bool slanted = words.contains(QLatin1String("italic")) || words.contains(QLatin1String("oblique")) ||
                       QFontDatabase::italic(Family, Style);
  const StyleWeight& weight = WeightOf(Family, Style, words);
  const QString text = QString::fromUtf8(slanted ? weight.slanted : weight.plain);
  for (const char* narrow : {"condensed", "narrow", "compressed"})
    if (words.contains(QLatin1String(narrow))) return QStringLiteral("窄") + text;
  for (const char* wide : {"expanded", "extended", "wide"})
    if (words.contains(QLatin1String(wide))) return QStringLiteral("宽") + text;
  return text;
}

namespace {

// Shows the style list's entries by their Chinese names; the entries
// themselves stay the font database's, which the font dialog looks them up
// by.
class StyleNameDelegate : public QStyledItemDelegate {
 public:
  StyleNameDelegate(QFontDialog* Fonts, QListView* Families) : QStyledItemDelegate(Fonts), families_(Families) {}
  QString displayText(const QVariant& Value, const QLocale&) const override {
    return RMFontStyleName(CurrentFamily(), Value.toString());
  }
  QString CurrentFamily() const {
    const QModelIndex at = families_->currentIndex();
    return at.isValid() ? at.data().toString() : QString();
  }

 private:
  QListView* families_;
};

}  // namespace

void TRMFontDialog::ShowStylesInChinese() {
  // The dialog's lists: families, styles and sizes, in this order.
  const QList<QListView*> lists = Fonts->findChildren<QListView*>(Qt::FindDirectChildrenOnly);
  if (lists.size() != 3) return;
  QListView* families = lists[0];
  StyleList = lists[1];
  auto* delegate = new StyleNameDelegate(Fonts, families);
  StyleList->setItemDelegate(delegate);
  // The read-only edit above the list shows the chosen style.
  for (QLineEdit* edit : Fonts->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly)) {
    if (edit->focusProxy() != StyleList) continue;
    StyleEdit = edit;
    const auto translate = [this, delegate](const QString& Text) {
      const QModelIndex at = StyleList->currentIndex();
      // Only the database's name of the current entry is replaced.
      if (at.isValid() && at.data().toString() == Text)
        StyleEdit->setText(RMFontStyleName(delegate->CurrentFamily(), Text));
    };
    connect(edit, &QLineEdit::textChanged, this, translate);
    translate(edit->text());
  }
}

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
  ShowStylesInChinese();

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
