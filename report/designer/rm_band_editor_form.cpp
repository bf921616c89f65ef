/*
 * Dialogs that edit the text stored on report views: a band's data source, the data sources a
 * cross band uses for each band it pairs with, and a group condition or object tag. The two data
 * source editors load FormatStr into widgets with Fill() and write it back in Apply(), which OK
 * reaches through accept(). Both rely on one entry order: row 0 is no source, row 1 the virtual
 * data set with a record count, and real sources follow from row 2. The designer's BeforeChange()
 * runs after input is accepted and before the view is written.
 */
#include "report/designer/rm_band_editor_form.h"

#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <limits>

#include "platform/core/message_box.h"
#include "report/model/rm_band_view.h"
#include "report/model/rm_controls.h"
#include "report/model/rm_dictionary.h"
#include "report/model/rm_globals.h"
#include "report/model/rm_page.h"
#include "report/model/rm_report.h"

// While this is unset, the "..." button of the group editor does nothing. A true result with a
// non-empty Expression replaces the edited text.
std::function<bool(const QString& Heading, QString& Expression)> RMEditExpressionHook;

namespace {

constexpr int kNoSourceString = 47076;        // "[无]"
constexpr int kVirtualDatasetString = 47333;  // "虚拟数据集"
// The band type is added to this id, so the type names must lie at consecutive ids in type order.
constexpr int kBandNameString = 47077;        // + band type

TRMDataDictionary* ActiveDictionary() { return RMActiveReport ? RMActiveReport->Dictionary() : nullptr; }

QString RecordCountRefused(const QString& Text) {
  return QStringLiteral("记录数必须是大于 0 的整数: \"%1\"").arg(Text);
}

// The entry that shows Value: the virtual data set (with the count into
// CountEdit) for a record count, else the entry of the value's alias, else
// "[无]". Returns the row.
int RowForValue(const QStringList& Entries, const QString& Value, QString& Count) {
  Count.clear();
  // Tested before the alias lookup, so a value starting with 1 to 9 is shown as a count and not
  // looked up as a source.
  if (RMIsRecordCount(Value)) {
    Count = Value;
    return 1;
  }
  const TRMDataDictionary* dict = ActiveDictionary();
  // An empty alias leaves the source under its own name.
  QString alias = dict ? dict->GetAliasName(Value) : Value;
  if (alias.isEmpty()) alias = Value;
  const int row = int(Entries.indexOf(alias));
  // indexOf gives -1 for an unknown name, and rows 0 and 1 are the fixed entries, so only a match
  // from row 2 on is a real source.
  return row >= 2 ? row : 0;
}

// The stored form of an entry: the count text for the virtual data set,
// else the real name of the entry.
QString ValueForRow(const QStringList& Entries, int Row, const QString& Count) {
  if (Row == 1) return Count.trimmed();
  // A row of -1, no selection, is read as row 0.
  const QString entry = Entries.value(std::max(Row, 0));
  const TRMDataDictionary* dict = ActiveDictionary();
  return dict ? dict->AliasToDataSourceName(entry) : entry;
}

// Cross-tab data bands pair every band of the page except these: title,
// summary, page header and footer, overlay and the cross bands.
bool PairsWithCrossBand(int Type) { return Type > 3 && Type != 13 && (Type < 18 || Type > 20); }

void AddOkCancel(QDialog* Dialog, QBoxLayout* Layout, QPushButton*& Ok, QPushButton*& Cancel) {
  auto* row = new QHBoxLayout;
  row->addStretch();
  Ok = new QPushButton(RMLocalizedString(47000), Dialog);
  Cancel = new QPushButton(RMLocalizedString(47001), Dialog);
  Ok->setDefault(true);
  row->addWidget(Ok);
  row->addWidget(Cancel);
  Layout->addLayout(row);
  // accept() is virtual, so this connection reaches the overrides below, and OK closes those
  // editors only when Apply() succeeds.
  QObject::connect(Ok, &QPushButton::clicked, Dialog, &QDialog::accept);
  QObject::connect(Cancel, &QPushButton::clicked, Dialog, &QDialog::reject);
}

// Call this just before writing to a view, once the input has been accepted, so that a cancelled
// or refused edit does not announce a change. Without an active designer it does nothing.
void BeforeChange() {
  if (RMActiveDesigner) RMActiveDesigner->BeforeChange();
}

}  // namespace

// Looks at the first character only: "12x" passes here and is refused by RMParseRecordCount, while
// "0" and " 5" do not pass.
bool RMIsRecordCount(const QString& Text) { return !Text.isEmpty() && Text[0] >= u'1' && Text[0] <= u'9'; }

bool RMParseRecordCount(const QString& Text, int& Count) {
  bool ok = false;
  // Parsed in 64 bits so that 3000000000 is read and then refused by the int limit instead of
  // wrapping. Count is untouched on failure.
  const qlonglong n = Text.trimmed().toLongLong(&ok);
  if (!ok || n <= 0 || n > std::numeric_limits<int>::max()) return false;
  Count = int(n);
  return true;
}

// Finds a band's value in a "Name=Value;" list, ignoring the case of the name. For
// "Band1=3;Band2=Orders;" and Band2, the first entry does not match, the search moves past the
// semicolon at 7 to position 8, and "Orders" is returned. Names are compared only at the start of
// an entry, so "Band1=" is not found inside "MyBand1=".
QString RMCrossBandValue(const QString& Text, const QString& BandName) {
  if (!BandName.isEmpty()) {
    const QString key = BandName + u'=';
    qsizetype from = 0;
    while (from <= Text.size()) {
      if (Text.mid(from, key.size()).compare(key, Qt::CaseInsensitive) == 0) {
        const qsizetype start = from + key.size();
        const qsizetype end = Text.indexOf(u';', start);
        // The last entry may lack its semicolon; its value then runs to the end of the text.
        return Text.mid(start, end < 0 ? -1 : end - start);
      }
      const qsizetype next = Text.indexOf(u';', from);
      if (next < 0) break;
      from = next + 1;
    }
  }
  // Text without a semicolon is a single value that applies to whichever band is asked for. A list
  // that does not name the band gives "0", which RMIsRecordCount does not take for a count.
  return Text.contains(u';') ? QStringLiteral("0") : Text;
}

QStringList RMBandDataSourceEntries(const TRMDataDictionary* Dictionary) {
  // These two entries must stay first and in this order, since the editors test for row 1 and
  // treat rows from 2 on as sources. Without a dictionary they are the whole list.
  QStringList entries{RMLocalizedString(kNoSourceString), RMLocalizedString(kVirtualDatasetString)};
  if (Dictionary) {
    QStringList sources;
    Dictionary->GetBandDataSourceList(sources);
    entries += sources;
  }
  return entries;
}

// --- band data source --------------------------------------------------------------------------

TRMBandEditorForm::TRMBandEditorForm(QWidget* Parent) : TRMObjEditorForm(Parent) {
  setWindowTitle(RMLocalizedString(45480));
  setFont(RMDialogFont());
  auto* layout = new QVBoxLayout(this);
  auto* group = new QGroupBox(RMLocalizedString(45481), this);
  auto* inner = new QVBoxLayout(group);
  lstDatasets = new QListWidget(group);
  inner->addWidget(lstDatasets);
  auto* countRow = new QHBoxLayout;
  Label1 = new QLabel(RMLocalizedString(45482), group);
  edtNum = new QLineEdit(group);
  Label1->setBuddy(edtNum);
  countRow->addWidget(Label1);
  countRow->addWidget(edtNum);
  inner->addLayout(countRow);
  layout->addWidget(group);
  AddOkCancel(this, layout, btnOK, btnCancel);
  connect(lstDatasets, &QListWidget::currentRowChanged, this, &TRMBandEditorForm::lstDatasetsClick);
  // A double click takes the same path as OK, so a bad record count still keeps the dialog open.
  connect(lstDatasets, &QListWidget::itemDoubleClicked, this, &TRMBandEditorForm::accept);
}

// Remembers the band for Apply(), so it must stay alive while the dialog is in use. A null band
// shows an empty value, and Apply() then refuses.
void TRMBandEditorForm::Fill(TRMBandView* Band) {
  band_ = Band;
  const QStringList entries = RMBandDataSourceEntries(ActiveDictionary());
  lstDatasets->clear();
  lstDatasets->addItems(entries);
  QString count;
  const int row = RowForValue(entries, Band ? Band->FormatStr : QString(), count);
  edtNum->setText(count);
  lstDatasets->setCurrentRow(row);
  // Called directly so that the count field is right even if setting the row raised no change
  // signal.
  lstDatasetsClick();
}

// The count can be edited only for the virtual data set. Text left in the disabled field is
// ignored by Apply().
void TRMBandEditorForm::lstDatasetsClick() {
  const bool virtualSet = lstDatasets->currentRow() == 1;
  Label1->setEnabled(virtualSet);
  edtNum->setEnabled(virtualSet);
}

bool TRMBandEditorForm::Apply() {
  if (!band_) return false;
  const int row = lstDatasets->currentRow();
  int count = 0;
  // Checked before anything is written, so a refusal leaves the band as it was.
  if (row == 1 && !RMParseRecordCount(edtNum->text(), count)) {
    MessageDlg(RecordCountRefused(edtNum->text()), mtError, mbOK, this);
    return false;
  }
  QStringList entries;
  for (int i = 0; i < lstDatasets->count(); ++i) entries.append(lstDatasets->item(i)->text());
  BeforeChange();
  // The parsed number is stored rather than the typed text, so " 007 " becomes "7".
  band_->FormatStr = row == 1 ? QString::number(count) : ValueForRow(entries, row, QString());
  return true;
}

void TRMBandEditorForm::accept() {
  if (Apply()) TRMObjEditorForm::accept();
}

// A view that is not a band is rejected without opening the dialog.
int TRMBandEditorForm::ShowEditor(TRMView* View) {
  auto* band = dynamic_cast<TRMBandView*>(View);
  if (!band) return QDialog::Rejected;
  Fill(band);
  return exec();
}

// --- cross-tab data sources ----------------------------------------------------------------------

TRMVBandEditorForm::TRMVBandEditorForm(QWidget* Parent) : TRMObjEditorForm(Parent) {
  setWindowTitle(RMLocalizedString(45485));
  setFont(RMDialogFont());
  auto* layout = new QHBoxLayout;
  auto* bandsGroup = new QGroupBox(RMLocalizedString(45486), this);
  auto* bandsLayout = new QVBoxLayout(bandsGroup);
  lstBands = new QListWidget(bandsGroup);
  bandsLayout->addWidget(lstBands);
  auto* sourceGroup = new QGroupBox(RMLocalizedString(45487), this);
  auto* sourceLayout = new QVBoxLayout(sourceGroup);
  cmbDataSources = new QComboBox(sourceGroup);
  sourceLayout->addWidget(cmbDataSources);
  auto* countRow = new QHBoxLayout;
  Label1 = new QLabel(RMLocalizedString(45488), sourceGroup);
  Edit1 = new QLineEdit(sourceGroup);
  countRow->addWidget(Label1);
  countRow->addWidget(Edit1);
  sourceLayout->addLayout(countRow);
  sourceLayout->addStretch();
  layout->addWidget(bandsGroup);
  layout->addWidget(sourceGroup);
  auto* outer = new QVBoxLayout(this);
  outer->addLayout(layout);
  AddOkCancel(this, outer, btnOK, btnCancel);
  connect(lstBands, &QListWidget::currentRowChanged, this, &TRMVBandEditorForm::ShowValue);
  connect(cmbDataSources, &QComboBox::currentIndexChanged, this, &TRMVBandEditorForm::cmbDataSourcesClick);
  cmbDataSources->installEventFilter(this);
  Edit1->installEventFilter(this);
}

// Names, Values and Counted run parallel to the rows of lstBands, one entry for each band that
// pairs with the cross band. Returns their number; a null page gives 0.
int TRMVBandEditorForm::Fill(TRMBandView* Band, TRMPage* Page) {
  band_ = Band;
  Names.clear();
  Values.clear();
  Counted.clear();
  lstBands->clear();
  // No row is on show yet. The arrays are emptied before the list, so a row change raised by
  // clear() finds nothing to store into.
  shownRow_ = -1;
  const QString text = Band ? Band->FormatStr : QString();
  for (int i = 0; Page && i < Page->ObjectCount(); ++i) {
    const auto* b = dynamic_cast<const TRMBandView*>(Page->Object(i));
    if (!b || !PairsWithCrossBand(b->GetBandType())) continue;
    Names.append(b->Name);
    Values.append(RMCrossBandValue(text, b->Name));
    Counted.append(false);
    lstBands->addItem(b->Name + QStringLiteral(": ") + RMLocalizedString(kBandNameString + b->GetBandType()));
  }
  const QSignalBlocker block(cmbDataSources);
  cmbDataSources->clear();
  cmbDataSources->addItems(RMBandDataSourceEntries(ActiveDictionary()));
  // Selecting the first row runs ShowValue(), which looks the value up among the combo box
  // entries, so the combo box has to be filled first.
  if (!Names.isEmpty()) lstBands->setCurrentRow(0);
  return int(Names.size());
}

void TRMVBandEditorForm::ShowValue(int Row) {
  // The widgets still hold the previous band's choice here; it is saved before the new row
  // overwrites them.
  if (shownRow_ >= 0 && shownRow_ != Row) StoreCurrentValue();
  shownRow_ = Row;
  if (Row < 0 || Row >= Values.size()) return;
  QStringList entries;
  for (int i = 0; i < cmbDataSources->count(); ++i) entries.append(cmbDataSources->itemText(i));
  QString count;
  const int entry = RowForValue(entries, Values[Row], count);
  const QSignalBlocker block(cmbDataSources);
  cmbDataSources->setCurrentIndex(entry);
  Edit1->setText(count);
  // The blocker held back the combo box's signal, so the count field is enabled or disabled by
  // hand.
  cmbDataSourcesClick();
}

void TRMVBandEditorForm::cmbDataSourcesClick() {
  const bool virtualSet = cmbDataSources->currentIndex() == 1;
  Label1->setEnabled(virtualSet);
  Edit1->setEnabled(virtualSet);
}

// Copies the widgets into the arrays for the row on show; the band itself is written only by
// Apply(). The count is stored unchecked, so a half-typed number does not interrupt moving between
// bands.
void TRMVBandEditorForm::StoreCurrentValue() {
  if (shownRow_ < 0 || shownRow_ >= Values.size()) return;
  QStringList entries;
  for (int i = 0; i < cmbDataSources->count(); ++i) entries.append(cmbDataSources->itemText(i));
  Values[shownRow_] = ValueForRow(entries, cmbDataSources->currentIndex(), Edit1->text());
  // The choice is kept beside the text because an empty or mistyped count could not be recognised
  // as one later.
  Counted[shownRow_] = cmbDataSources->currentIndex() == 1;
}

bool TRMVBandEditorForm::eventFilter(QObject* Watched, QEvent* Event) {
  // Leaving either field saves it for the band on show. The event is still passed on, so the
  // widgets handle the focus change as usual.
  if (Event->type() == QEvent::FocusOut && (Watched == cmbDataSources || Watched == Edit1)) StoreCurrentValue();
  return TRMObjEditorForm::eventFilter(Watched, Event);
}

bool TRMVBandEditorForm::Apply() {
  if (!band_) return false;
  // Pressing Enter can accept the dialog while the focus is still in a field, so the row on show
  // is saved here too.
  StoreCurrentValue();
  // Every value given as a record count must be one.
  for (int i = 0; i < Values.size(); ++i) {
    int count = 0;
    // Rows not stored with the virtual data set chosen, including those never shown, keep their
    // text without a number check.
    if (!Counted[i]) continue;
    if (!RMParseRecordCount(Values[i], count)) {
      MessageDlg(RecordCountRefused(Values[i]), mtError, mbOK, this);
      return false;
    }
    Values[i] = QString::number(count);
  }
  BeforeChange();
  QString text;
  // Builds the list RMCrossBandValue reads, such as "Band1=3;Band2=Orders;". It is made anew from
  // the listed bands, so entries for bands no longer on the page drop out.
  for (int i = 0; i < Names.size(); ++i) text += Names[i] + u'=' + Values[i] + u';';
  band_->FormatStr = text;
  return true;
}

void TRMVBandEditorForm::accept() {
  if (Apply()) TRMObjEditorForm::accept();
}

int TRMVBandEditorForm::ShowEditor(TRMView* View) {
  // Without an active designer there is no page, and without a pairing band nothing to edit;
  // either way the dialog does not open.
  if (Fill(dynamic_cast<TRMBandView*>(View), RMActiveDesigner ? RMActiveDesigner->CurrentPage() : nullptr) == 0)
    return QDialog::Rejected;
  return exec();
}

// --- group condition and tag ------------------------------------------------------------------

TRMGroupEditorForm::TRMGroupEditorForm(QWidget* Parent) : QDialog(Parent) {
  setFont(RMDialogFont());
  auto* layout = new QVBoxLayout(this);
  auto* group = new QGroupBox(this);
  auto* row = new QHBoxLayout(group);
  Edit1 = new QLineEdit(group);
  btnExpression = new QPushButton(QStringLiteral("..."), group);
  btnExpression->setToolTip(RMLocalizedString(45492));
  row->addWidget(Edit1);
  row->addWidget(btnExpression);
  layout->addWidget(group);
  GroupCaption = new QLabel(this);
  GroupCaption->hide();
  group->setTitle(RMLocalizedString(45491));
  AddOkCancel(this, layout, btnOK, btnCancel);
  connect(btnExpression, &QPushButton::clicked, this, &TRMGroupEditorForm::btnExpressionClick);
}

void TRMGroupEditorForm::btnExpressionClick() {
  QString expression;
  if (RMEditExpressionHook && RMEditExpressionHook(QString(), expression) && !expression.isEmpty())
    Edit1->setText(expression);
}

// Shared by the condition and tag editors. Text is both the initial value and the result, and it
// changes only when the dialog is accepted; an empty text is accepted too.
bool TRMGroupEditorForm::EditText(const QString& Caption, QString& Text) {
  setWindowTitle(Caption);
  Edit1->setText(Text);
  Edit1->selectAll();
  if (exec() != QDialog::Accepted) return false;
  Text = Edit1->text();
  return true;
}

bool TRMGroupEditorForm::EditCondition(TRMBandView* Band) {
  QString text = Band ? Band->FormatStr : QString();
  // The dialog works on a copy, so cancelling leaves the band untouched. The null test comes first
  // and keeps the dialog from opening without a band.
  if (!Band || !EditText(RMLocalizedString(45490), text)) return false;
  BeforeChange();
  Band->FormatStr = text;
  return true;
}

bool TRMGroupEditorForm::EditTag(TRMView* View) {
  QString text = View ? View->Tag : QString();
  // As with the condition, a null view or a cancelled dialog returns false before the designer is
  // told of a change.
  if (!View || !EditText(QStringLiteral("Object Tag"), text)) return false;
  BeforeChange();
  View->Tag = text;
  return true;
}
