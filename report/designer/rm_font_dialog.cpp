#include "report/designer/rm_font_dialog.h"

#include <QFontDatabase>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>

#include "report/designer/rm_dialog_text.h"
#include "report/model/rm_controls.h"

namespace {

// The weights a style name tells, lightest first: the words that name each
// (spaces and hyphens left out) and its Chinese names, upright, italic and
// oblique.
struct StyleWeight {
  int upTo;  // the heaviest weight (QFont::Weight) of this name
  std::initializer_list<const char*> words;
  const char *plain, *italic, *oblique;
};
const StyleWeight kStyleWeights[] = {
    {QFont::Thin, {"thin", "hairline"}, "极细体", "极细斜体", "极细倾斜"},
    {QFont::ExtraLight, {"extralight", "ultralight"}, "特细体", "特细斜体", "特细倾斜"},
    {QFont::Light, {"light"}, "细体", "细斜体", "细倾斜"},
    {QFont::Normal, {"regular", "normal", "book", "roman", "plain", "standard"}, "常规", "斜体", "倾斜"},
    {QFont::Medium, {"medium"}, "中等", "中等斜体", "中等倾斜"},
    {QFont::DemiBold, {"demibold", "semibold", "demi"}, "半粗体", "半粗斜体", "半粗倾斜"},
    {QFont::Bold, {"bold"}, "粗体", "粗斜体", "粗倾斜"},
    {QFont::ExtraBold, {"extrabold", "ultrabold"}, "特粗体", "特粗斜体", "特粗倾斜"},
    {QFont::Black + 1000, {"black", "heavy"}, "超粗体", "超粗斜体", "超粗倾斜"},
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

// Upright, italic (a face drawn slanted) or oblique (the upright face
// leant): a family may have both slanted kinds.
enum class Slant { kUpright, kItalic, kOblique };
enum class Width { kNormal, kNarrow, kWide };

// What a style's name tells of its face.
struct StyleTraits {
  const StyleWeight* weight;
  Slant slant;
  Width width;
};

StyleTraits TraitsOf(const QString& Family, const QString& Style) {
  QString words = Style.toLower();
  words.remove(QLatin1Char(' ')).remove(QLatin1Char('-'));
  const auto has = [&words](const char* Word) { return words.contains(QLatin1String(Word)); };
  Slant slant = Slant::kUpright;
  if (has("italic"))
    slant = Slant::kItalic;
  else if (has("oblique"))
    slant = Slant::kOblique;
  else if (QFontDatabase::italic(Family, Style))
    slant = Slant::kItalic;
  Width width = Width::kNormal;
  if (has("condensed") || has("narrow") || has("compressed"))
    width = Width::kNarrow;
  else if (has("expanded") || has("extended") || has("wide"))
    width = Width::kWide;
  return {&WeightOf(Family, Style, words), slant, width};
}

}  // namespace

// A style is named by its weight and slant, as a Chinese font list does: the
// four styles most families have are 常规, 粗体, 斜体 and 粗斜体; an oblique
// face is 倾斜 (粗倾斜), apart from an italic one; a condensed or an expanded
// face is marked 窄 or 宽.
QString RMFontStyleName(const QString& Family, const QString& Style) {
  const StyleTraits traits = TraitsOf(Family, Style);
  const char* name = traits.slant == Slant::kItalic    ? traits.weight->italic
                     : traits.slant == Slant::kOblique ? traits.weight->oblique
                                                       : traits.weight->plain;
  const QString text = QString::fromUtf8(name);
  switch (traits.width) {
    case Width::kNarrow:
      return QStringLiteral("窄") + text;
    case Width::kWide:
      return QStringLiteral("宽") + text;
    case Width::kNormal:
      break;
  }
  return text;
}

QStringList RMFontStylesInOrder(const QString& Family, const QStringList& Styles) {
  struct Entry {
    QString style;
    StyleTraits traits;
  };
  std::vector<Entry> entries;
  entries.reserve(size_t(Styles.size()));
  for (const QString& style : Styles) entries.push_back({style, TraitsOf(Family, style)});
  // 常规, 斜体, 倾斜, 粗体, 粗斜体, 粗倾斜 first; then the other faces, the
  // normal width before the narrow and the wide ones, each lightest first.
  const auto key = [](const StyleTraits& t) {
    const int weight = t.weight->upTo;
    const bool usual = t.width == Width::kNormal && (weight == QFont::Normal || weight == QFont::Bold);
    return std::make_tuple(!usual, int(t.width), weight, int(t.slant));
  };
  std::stable_sort(entries.begin(), entries.end(),
                   [&key](const Entry& a, const Entry& b) { return key(a.traits) < key(b.traits); });
  QStringList ordered;
  for (const Entry& e : entries) ordered << e.style;
  return ordered;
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
  // The dialog fills the list with a family's styles in the font database's
  // order, whenever a family is chosen, and then looks the chosen style up
  // by its name: the entries are put in order as soon as they are there.
  if (auto* styles = qobject_cast<QStringListModel*>(StyleList->model())) {
    const auto order = [styles, delegate] {
      QStringList now = styles->stringList();
      const QStringList ordered = RMFontStylesInOrder(delegate->CurrentFamily(), now);
      for (int to = 0; to < ordered.size(); ++to) {
        const int from = int(now.indexOf(ordered[to], to));
        if (from <= to) continue;
        styles->moveRow(QModelIndex(), from, QModelIndex(), to);
        now.move(from, to);
      }
    };
    connect(styles, &QAbstractItemModel::modelReset, this, order);
    order();
  }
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
  ShowStylesInChinese();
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
