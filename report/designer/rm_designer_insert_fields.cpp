// The designer tool "Insert DB fields": one step that lays out a row or a
// column of memos for chosen fields of a data set, with title memos above
// or beside them and a page-header and master-data band around them.
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QListWidget>
#include <QRadioButton>
#include <cmath>

#include "platform/db/data_set.h"
#include "platform/db/fields.h"
#include "report/designer/rm_design_surface.h"
#include "report/designer/rm_designer_form.h"
#include "report/designer/rm_insert_fields_form.h"
#include "report/model/rm_band_view.h"
#include "report/model/rm_dictionary.h"
#include "report/model/rm_engine_helpers.h"
#include "report/model/rm_memo_view.h"
#include "report/model/rm_page.h"
#include "report/model/rm_report.h"

namespace {

// Runs the field dialog, then adds one data memo per chosen field, with a title memo beside or
// above it when titles are on, moving an X/Y cursor along the row or column. The two memo lists
// built on the way feed the later steps: a wide row is shrunk first, and the bands then take their
// height from the last memo. Views are marked selected as they are added, so the closing recount
// and redraw work from those flags.
constexpr quint8 kMemoTypeCode = 0;
constexpr quint8 kBandTypeCode = 2;
// Data memos sit this far below their titles in a horizontal row, and the
// master-data band this far below the page header.
constexpr int kRowOffset = 72;
// Display widths outside 1..255 are taken as this many characters.
constexpr int kFallbackDisplayWidth = 6;

// The size is held at 1 or more because setPointSize refuses zero and negative sizes.
QFont MemoFont(bool Bold) {
  QFont font(NewMemoFontName);
  font.setPointSize(std::max(1, NewMemoFontSize));
  font.setBold(Bold);
  return font;
}

// Width in whole grid steps, never less than one step.
int GridWidth(int Pixels, int Grid) { return std::max(Grid, (Pixels / Grid) * Grid); }

}  // namespace

// Nothing on the page changes, not even the selection, until the dialog is accepted with a data
// set and at least one field.
void TRMDesignerForm::InsertDBFields() {
  TRMPage* page = CurrentPage();
  TRMReport* report = Report();
  if (!page || !report || page->Type == ptDialog) return;
  TRMInsertFieldsForm dialog(this);
  dialog.FillDataSets();
  if (dialog.exec() != QDialog::Accepted) return;
  TDataSet* dataSet = dialog.DataSet;
  QList<QListWidgetItem*> chosen;
  for (int i = 0; i < dialog.FieldsL->count(); ++i)
    if (dialog.FieldsL->item(i)->isSelected()) chosen.append(dialog.FieldsL->item(i));
  if (!dataSet || chosen.isEmpty()) return;

  const bool horizontal = dialog.HorzRB->isChecked();
  const bool titles = dialog.HeaderCB->isChecked();
  const QString D = dialog.DatasetCB->currentText();
  TRMDataDictionary* dict = report->Dictionary();
  const int gridX = Surface->GridStep(), gridY = Surface->GridStep();
  const QSize defaultSize = Surface->DefaultObjectSize();
  int X = page->LeftMarginX(), Y = page->TopMarginY();
  Surface->UnselectAll();

  // The cast relies on kMemoTypeCode producing a memo view. The default width lasts until the
  // caller sets the measured one, while the default height stays.
  auto newMemo = [&](int Left, int Top, bool Bold) {
    TRMView* v = page->AddObject(RMCreateViewByType(kMemoTypeCode, QString()));
    v->CreateUniqueName();
    v->SetBounds(Left, Top, defaultSize.width(), defaultSize.height());
    auto* memo = static_cast<TRMMemoView*>(v);
    memo->SetPropValue(QStringLiteral("FONT.NAME"), NewMemoFontName);
    memo->SetPropValue(QStringLiteral("FONT.SIZE"), NewMemoFontSize);
    memo->Font.setBold(Bold);
    memo->Selected = true;
    return memo;
  };

  std::vector<TRMMemoView*> titleMemos, dataMemos;
  for (QListWidgetItem* item : chosen) {
    const QString F = item->text();
    const TField* field = dataSet->FindField(dict->AliasToFieldName(F));
    // An alias that finds no field gives 0 here, which the next line turns into the fallback
    // width, as it does for a width of 300.
    int displayWidth = field ? field->DisplayWidth() : 0;
    if (displayWidth <= 0 || displayWidth > 255) displayWidth = kFallbackDisplayWidth;
    const QString title = field ? field->DisplayName() : F;
    // For data set Orders and field Total the memo text is [Orders."Total"].
    const QString dataText = u'[' + D + u'.' + u'"' + F + u'"' + u']';
    const QFontMetrics measure(MemoFont(titles));
    // Rounded down to the grid: with a step of 8, 45 pixels become 40, and 5 pixels become 8.
    const int dataWidth = GridWidth(measure.horizontalAdvance(QString(displayWidth, u'=')), gridX);

    TRMMemoView* first = newMemo(X, Y, titles);
    // Without titles this memo is the data memo itself, so it takes the field text and width
    // below.
    TRMMemoView* last = first;
    if (titles) {
      first->Memo = QStringList{title};
      first->Width = GridWidth(measure.horizontalAdvance(title + QStringLiteral("   ")), gridX);
      titleMemos.push_back(first);
      // Uses the title's final width, so it must come after that width is set.
      const int dataLeft = horizontal ? X : X + 2 * gridX + first->Width;
      const int dataTop = horizontal ? Y + kRowOffset : Y;
      last = newMemo(dataLeft, dataTop, false);
    }
    last->Memo = QStringList{dataText};
    last->Width = dataWidth;
    dataMemos.push_back(last);
    if (horizontal)
      X += gridX + last->Width;
    else
      Y += gridY + last->Height;
  }

  // A row wider than the page shrinks to fit between the margins.
  const int leftMargin = page->LeftMarginX();
  const int available = page->RightMarginX() - leftMargin;
  // back() is valid because an empty choice has already returned.
  const int rowRight = dataMemos.back()->Left + dataMemos.back()->Width;
  if (horizontal && available > 0 && available < rowRight) {
    // With a left margin of 20, 700 available and the row ending at 1400, k is 2: a memo at 720
    // with width 100 moves to 370 with width 50.
    const double k = double(rowRight) / available;
    auto scaledLeft = [&](int Left) { return int(std::nearbyint((Left - leftMargin) / k)) + leftMargin; };
    for (size_t i = 0; i < dataMemos.size(); ++i) {
      TRMMemoView* m = dataMemos[i];
      m->Left = scaledLeft(m->Left);
      m->Width = std::max(gridX, int(std::nearbyint(m->Width / k)));
      // With titles on, both lists grow by one per field, so equal indexes belong together;
      // without titles this test skips the step. A title is narrowed to its data memo but not
      // widened.
      if (i < titleMemos.size()) {
        titleMemos[i]->Left = scaledLeft(titleMemos[i]->Left);
        titleMemos[i]->Width = std::min(titleMemos[i]->Width, m->Width);
      }
    }
  }

  if (dialog.BandCB->isChecked()) {
    const TRMMemoView* reference = titles ? titleMemos.back() : dataMemos.back();
    // For a column of three memos 18 high on a grid of 8, the last starts 52 below the margin, so
    // the height is 70.
    const int height = reference->Top + reference->Height - page->TopMarginY();
    const QString source = RMFindDBDataSetName(dataSet);
    auto newBand = [&](int Type, int Top) {
      TRMView* v = page->AddObject(RMCreateViewByType(kBandTypeCode, QString()));
      auto* band = static_cast<TRMBandView*>(v);
      band->SetBandType(quint8(Type));
      band->CreateUniqueName();
      band->SetBounds(0, Top, Surface->width(), height);
      band->Selected = true;
      if (Type == btMasterData) band->FormatStr = source;
      return band;
    };
    if (titles && horizontal) {
      bool hasPageHeader = false;
      for (int i = 0; i < page->ObjectCount(); ++i)
        if (auto* b = dynamic_cast<TRMBandView*>(page->Object(i)); b && b->GetBandType() == btPageHeader)
          hasPageHeader = true;
      // An existing page header is kept and no second one is added.
      if (!hasPageHeader) newBand(btPageHeader, page->TopMarginY());
      // The same offset as the data memos' tops, so the band starts where they do.
      newBand(btMasterData, page->TopMarginY() + kRowOffset);
    } else {
      newBand(btMasterData, page->TopMarginY());
    }
  }

  // Counted afresh because the two helpers set Selected directly and leave this count alone.
  SelectionCount = 0;
  for (int i = 0; i < page->ObjectCount(); ++i)
    if (page->Object(i)->Selected) ++SelectionCount;
  Surface->ComputeSelectionRect();
  Surface->SortBands();
  Surface->RedrawAll();
  RefreshInspectorAndStatus();
  RecordUndo(rmukAdd);
  SetModified(true);
}
