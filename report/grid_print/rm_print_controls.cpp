/*
 * Turns form controls into report objects. A GenerateView creates a view through the form report,
 * places it at the control's position plus the walk offset, and fills it with a field reference if
 * the control is bound, otherwise with what the control shows now. The list view differs: it
 * becomes a table over one or more pages, fed by a user data set whose record moves copy item
 * texts into the cells. The form report's GridPlaced flag is shared by the classes, so the order
 * in which controls are walked decides where their objects go. The registration at the end ties
 * control class names to these classes.
 */
#include "report/grid_print/rm_print_controls.h"

#include <QDateTimeEdit>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPainter>
#include <QTimeEdit>
#include <QTreeWidget>

#include "grid/editors/db_edit.h"
#include "platform/core/color.h"
#include "platform/core/format_settings.h"
#include "platform/db/data_set.h"
#include "report/grid_print/rm_grid_report.h"
#include "report/model/rm_calc_views.h"
#include "report/model/rm_dataset.h"
#include "report/model/rm_rich_view.h"
#include "report/model/rm_views.h"

namespace {

constexpr int kFrameAll = 15;

int X(const TRMFormReport* R, const QWidget* C) { return C->x() + R->WalkOffsetX; }
int Y(const TRMFormReport* R, const QWidget* C) { return C->y() + R->WalkOffsetY; }

// A new object of the control, in the list the walk is filling.
TRMView* NewObject(TRMFormReport* R, TRMPage* Page, quint8 TypeCode, const QString& ClassName = {}) {
  // GridPlaced splits the form: objects made before the grid or list view is placed join the
  // header, later ones the column footer.
  TRMView* view = R->CreateObject(Page, TypeCode, ClassName);
  (R->GridPlaced ? R->ColumnFooterObjects : R->HeaderObjects).push_back(view);
  return view;
}

void BorderRule(const TRMFormReport* R, TRMView* View) {
  View->SetPropValue(QStringLiteral("FrameTyp"), R->Option(rmgoDrawBorder) ? kFrameAll : 0);
}

TColor TextColor(const QWidget* C) { return endo::QColorToColor(C->palette().color(QPalette::WindowText)); }

// The data source and field a data-aware control is bound to.
bool Binding(QWidget* Control, TDataSource*& Source, QString& Field) {
  // TDataBinding is no QObject, so only dynamic_cast can reach it from the widget. The result is
  // true even when DataSource is null; callers then treat the control as bound and do not fall
  // back to its own text.
  if (auto* bound = dynamic_cast<TDataBinding*>(Control)) {
    Source = bound->DataSource;
    Field = bound->DataField;
    return true;
  }
  if (auto* edit = qobject_cast<TCustomDBEditEh*>(Control)) {
    Source = edit->DataSource();
    Field = edit->DataField();
    return true;
  }
  return false;
}

// Puts the field reference of the bound field into View's text; returns
// the field when the data set knows it (nullptr otherwise, also when the
// control has no data source or data set, which leaves the text alone).
TField* BindText(TRMView* View, TDataSource* Source, const QString& FieldName) {
  if (!Source || !Source->DataSet()) return nullptr;
  TDataSet* dataSet = Source->DataSet();
  View->Memo = QStringList{TRMFormReport::FieldReference(dataSet, FieldName)};
  return dataSet->FindField(FieldName);
}

// Gives the code SetAlignment takes here: 0 left, 1 right, 2 centred.
int AlignmentOf(TAlignment A) { return A == taRightJustify ? 1 : A == taCenter ? 2 : 0; }

// The area inside the control's frame. Line edits and combo boxes take the frame width from the
// style; other widgets answer through contentsRect.
QRect ClientRect(QWidget* C) {
  if (qobject_cast<QLineEdit*>(C) || qobject_cast<QComboBox*>(C)) {
    const int frame = C->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, C);
    return C->rect().adjusted(frame, frame, -frame, -frame);
  }
  return C->contentsRect();
}

}  // namespace

void TShape::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(Pen);
  p.setBrush(Brush);
  // One less than the shorter side, because a one-pixel outline covers one pixel more than the
  // rectangle's size. A 40 by 20 widget gives side 19 at (10, 0), covering columns 10 to 29 and
  // rows 0 to 19.
  const int side = std::min(width(), height()) - 1;
  const QRect square((width() - side) / 2, (height() - side) / 2, side, side);
  const QRect all = rect().adjusted(0, 0, -1, -1);
  switch (Shape) {
    case stRectangle:
      p.drawRect(all);
      break;
    case stSquare:
      p.drawRect(square);
      break;
    case stRoundRect:
      p.drawRoundedRect(all, 8, 8);
      break;
    case stRoundSquare:
      p.drawRoundedRect(square, 8, 8);
      break;
    case stEllipse:
      p.drawEllipse(all);
      break;
    case stCircle:
      p.drawEllipse(square);
      break;
  }
}

void TImage::paintEvent(QPaintEvent*) {
  if (Picture.isNull()) return;
  QPainter p(this);
  if (Stretch) {
    p.drawImage(rect(), Picture);
  } else if (Center) {
    // The offset turns negative for a picture larger than the widget, which crops both sides
    // evenly: width 100 and picture width 140 give x = -20. Stretch is tested first and wins over
    // Center.
    p.drawImage((width() - Picture.width()) / 2, (height() - Picture.height()) / 2, Picture);
  } else {
    p.drawImage(0, 0, Picture);
  }
}

// Handles several kinds of control, told apart by casts; one that matches none prints its window
// title. The static_cast relies on type code 0 yielding a memo view.
void TRMPrintControl::GenerateView(TRMFormReport* R, TRMPage* Page, QWidget* C, TRMView*& aView) {
  auto* memo = static_cast<TRMMemoView*>(NewObject(R, Page, 0));
  aView = memo;
  memo->SetBounds(X(R, C), Y(R, C), C->width() + 4, C->height() + 4);
  R->AssignFont(memo, C->font(), TextColor(C));
  BorderRule(R, memo);
  TDataSource* source = nullptr;
  QString field;
  const bool bound = Binding(C, source, field);
  if (auto* text = qobject_cast<QPlainTextEdit*>(C)) {
    // A bound memo without a data set keeps the view's initial text; the widget's text is used
    // only when there is no binding at all.
    if (bound)
      BindText(memo, source, field);
    else
      memo->Memo = text->toPlainText().split(QLatin1Char('\n'));
  } else if (auto* list = qobject_cast<QListWidget*>(C)) {
    if (bound) {
      BindText(memo, source, field);
    } else {
      memo->Memo.clear();
      // Each list item becomes one line of the memo, in list order.
      for (int i = 0; i < list->count(); ++i) memo->Memo.append(list->item(i)->text());
    }
    memo->SetLayout(1);
  } else if (auto* label = qobject_cast<QLabel*>(C)) {
    if (bound) {
      if (TField* f = BindText(memo, source, field)) {
        memo->SetAlignment(AlignmentOf(f->Alignment()));
        TRMFormReport::AssignFormat(memo, f);
      }
    } else {
      memo->Memo = QStringList{label->text()};
    }
    memo->Top -= 2;
    memo->SetWordWrap(label->wordWrap());
    const Qt::Alignment a = label->alignment();
    // Qt packs both directions into one flag set, so each is tested bit by bit. AlignRight with
    // AlignVCenter gives layout 1 (middle) and alignment 1 (right); no matching flag gives 0, top
    // or left.
    memo->SetLayout(a & Qt::AlignBottom ? 2 : a & Qt::AlignVCenter ? 1 : 0);
    memo->SetAlignment(a & Qt::AlignRight ? 1 : a & Qt::AlignHCenter ? 2 : 0);
  } else if (auto* button = qobject_cast<QAbstractButton*>(C)) {
    memo->Memo = QStringList{button->text()};
  } else {
    memo->Memo = QStringList{C->windowTitle()};
  }
}

void TRMPrintEdit::GenerateView(TRMFormReport* R, TRMPage* Page, QWidget* C, TRMView*& aView) {
  auto* memo = static_cast<TRMMemoView*>(NewObject(R, Page, 0));
  aView = memo;
  const QRect client = ClientRect(C);
  // Half the size difference on each side centres the view on the control. A line edit 100 wide
  // with a frame of 2 has a client width of 96, so the view starts 2 further right.
  memo->SetBounds(X(R, C) + (C->width() - client.width()) / 2, Y(R, C) + (C->height() - client.height()) / 2,
                  client.width(), client.height());
  memo->SetLayout(1);
  TDataSource* source = nullptr;
  QString field;
  // Must come before Binding: a lookup combo box also carries a TDataBinding, and Binding would
  // pick its stored DataField instead of the field its list shows.
  if (auto* lookup = qobject_cast<TDBLookupComboBox*>(C)) {
    // ListField may name several fields separated by semicolons; only the first prints, so
    // "Name;City" gives "Name".
    const QString first = lookup->ListField.section(QLatin1Char(';'), 0, 0);
    if (TField* f = BindText(memo, lookup->ListSource, first)) TRMFormReport::AssignFormat(memo, f);
  } else if (Binding(C, source, field)) {
    TField* f = BindText(memo, source, field);
    // A bound combo box gets the field reference but neither the field's alignment nor its display
    // format.
    if (f && !qobject_cast<QComboBox*>(C)) {
      memo->SetAlignment(AlignmentOf(f->Alignment()));
      TRMFormReport::AssignFormat(memo, f);
    }
  } else if (auto* edit = qobject_cast<QLineEdit*>(C)) {
    memo->Memo = QStringList{edit->text()};
  } else if (auto* combo = qobject_cast<QComboBox*>(C)) {
    memo->Memo = QStringList{combo->currentText()};
  }
  R->AssignFont(memo, C->font(), TextColor(C));
  BorderRule(R, memo);
}

void TRMPrintImage::GenerateView(TRMFormReport* R, TRMPage* Page, QWidget* C, TRMView*& aView) {
  auto* picture = static_cast<TRMPictureView*>(NewObject(R, Page, 1));
  aView = picture;
  picture->SetBounds(X(R, C), Y(R, C), C->width(), C->height());
  picture->SetPropValue(QStringLiteral("FrameWidth"), 0);
  auto* image = qobject_cast<TImage*>(C);
  TDataSource* source = nullptr;
  QString field;
  // Binding is asked first, so a bound image prints its field even if the widget holds a Picture
  // of its own.
  if (Binding(C, source, field)) {
    BindText(picture, source, field);
  } else if (image && !image->Picture.isNull()) {
    picture->Picture.SetImage(image->Picture);
  }
  // A control that is no TImage leaves centring and stretching as the view was created with them.
  if (image) {
    picture->SetCenter(image->Center);
    picture->SetStretched(image->Stretch);
  }
  picture->SetKeepAspect(false);
  BorderRule(R, picture);
}

void TRMPrintRichEdit::GenerateView(TRMFormReport* R, TRMPage* Page, QWidget* C, TRMView*& aView) {
  auto* rich = static_cast<TRMRichView*>(NewObject(R, Page, 10, QStringLiteral("TRMRichView")));
  aView = rich;
  rich->SetBounds(X(R, C), Y(R, C), C->width() + 2, C->height() + 2);
  TDataSource* source = nullptr;
  QString field;
  if (Binding(C, source, field)) {
    // The field reference goes into the rich text itself, not into Memo as in the other classes.
    // Without a data set the text stays as created.
    if (source && source->DataSet())
      rich->RichEdit->setPlainText(TRMFormReport::FieldReference(source->DataSet(), field));
  } else if (auto* edit = qobject_cast<QTextEdit*>(C)) {
    TRMRichView::CopyRich(*rich->RichEdit, *edit->document());
  }
  if (R->Option(rmgoDrawBorder)) rich->SetPropValue(QStringLiteral("FrameTyp"), kFrameAll);
}

void TRMPrintShape::GenerateView(TRMFormReport* R, TRMPage* Page, QWidget* C, TRMView*& aView) {
  auto* shape = qobject_cast<TShape*>(C);
  // Leaves before creating anything, so a wrong control type adds no object and aView keeps its
  // value.
  if (!shape) return;
  const int w = C->width(), h = C->height();
  TRMView* view = nullptr;
  switch (shape->Shape) {
    case stSquare:
    case stRoundSquare:
    case stEllipse:
    case stCircle: {
      auto* figure = static_cast<TRMShapeView*>(NewObject(R, Page, 10, QStringLiteral("TRMShapeView")));
      figure->ShapeType = shape->Shape == stSquare        ? 100
                          : shape->Shape == stRoundSquare ? 101
                          : shape->Shape == stEllipse     ? 2
                                                          : 102;
      figure->PenMode = quint8(shape->PenMode);
      figure->SetBounds(X(R, C), Y(R, C), w, h);
      figure->SetPropValue(QStringLiteral("FrameWidth"), shape->Pen.widthF());
      view = figure;
      break;
    }
    case stRectangle:
    case stRoundRect:
      // A rectangle more than 2 in both directions becomes a framed box. Anything thinner becomes
      // a line object whose frame width is the thin side: 50 by 2 gives 2 from h, 1 by 50 gives 1
      // from w.
      if (w > 2 && h > 2) {
        view = NewObject(R, Page, 0);
        view->SetBounds(X(R, C), Y(R, C), w - 1, h);
        view->SetPropValue(QStringLiteral("FrameTyp"), kFrameAll);
        view->SetPropValue(QStringLiteral("FrameWidth"), shape->Pen.widthF());
      } else {
        view = NewObject(R, Page, 4);
        view->SetBounds(X(R, C), Y(R, C), w, h);
        view->SetPropValue(QStringLiteral("FrameWidth"), w > 2 ? h : w);
      }
      break;
  }
  // Each of the six shape types sets view above. A new TShapeType needs its own case there, or
  // view is still null here.
  view->FillColor = endo::QColorToColor(shape->Brush.color());
  view->SetPropValue(QStringLiteral("FrameColor"), qint64(endo::QColorToColor(shape->Pen.color())));
  aView = view;
}

void TRMPrintCheckBox::GenerateView(TRMFormReport* R, TRMPage* Page, QWidget* C, TRMView*& aView) {
  TRMView* check = NewObject(R, Page, 10, QStringLiteral("TRMCheckBoxView"));
  aView = check;
  check->SetBounds(X(R, C), Y(R, C), C->width() + 2, C->height() + 2);
  BorderRule(R, check);
  TDataSource* source = nullptr;
  QString field;
  if (Binding(C, source, field))
    BindText(check, source, field);
  else if (auto* box = qobject_cast<QCheckBox*>(C))
    check->Memo = QStringList{box->isChecked() ? QStringLiteral("1") : QStringLiteral("0")};
}

void TRMPrintDateTimePicker::GenerateView(TRMFormReport* R, TRMPage* Page, QWidget* C, TRMView*& aView) {
  TRMView* memo = NewObject(R, Page, 0);
  aView = memo;
  memo->SetBounds(X(R, C), Y(R, C), C->width() + 2, C->height() + 2);
  BorderRule(R, memo);
  if (auto* picker = qobject_cast<QDateTimeEdit*>(C)) {
    const QDateTime value = picker->dateTime();
    // QTimeEdit derives from QDateTimeEdit, so both pass the outer cast; this inner one picks the
    // time text over the date text.
    memo->Memo = QStringList{qobject_cast<QTimeEdit*>(C) ? endo::formats::TimeToStr(value.time())
                                                         : endo::formats::DateToStr(value.date())};
  }
}

// --- list view -----------------------------------------------------------------------

TRMPrintListView::~TRMPrintListView() { delete dataSet_.data(); }

// Runs on each first, next and prior move of the data set and writes the current item's texts into
// the data cells. A row outside the list returns early and leaves the previous texts standing.
void TRMPrintListView::FillCells() {
  if (!listView_ || !dataSet_ || !fr_) return;
  const int row = dataSet_->RecordIndex;
  if (row < 0 || row >= listView_->topLevelItemCount()) return;
  QTreeWidgetItem* item = listView_->topLevelItem(row);
  for (int k = 0; k < cellNames_.size(); ++k) {
    // Cells are looked up by name at each move, so one that is no longer in the report is skipped.
    // cellNames_ and cellColumns_ run in parallel and must grow together.
    TRMView* cell = fr_->GetReport()->FindObject(cellNames_[k]);
    if (!cell) continue;
    // Column 0 shows the item's caption, column c its sub-item c - 1, or
    // nothing when it has fewer.
    const int column = cellColumns_[size_t(k)];
    cell->Memo = QStringList{column < item->columnCount() ? item->text(column) : QString()};
  }
}

void TRMPrintListView::GenerateView(TRMFormReport* R, TRMPage* Page, QWidget* C, TRMView*& aView) {
  auto* view = qobject_cast<QTreeWidget*>(C);
  // A report takes one grid or list view; once GridPlaced is set, a further list view adds
  // nothing.
  if (!view || R->GridPlaced) return;
  fr_ = R;
  listView_ = view;
  R->GridPlaced = true;
  R->GridTop = R->WalkOffsetY + C->y();
  R->GridHeight = C->height();
  R->BindDataSet = false;
  // The data set is kept across calls, while the cell lists are emptied because every call creates
  // new cells.
  if (!dataSet_) dataSet_ = new TRMUserDataset;
  cellNames_.clear();
  cellColumns_.clear();
  dataSet_->OnCheckEOF = [this](QObject*, bool& Eof) {
    // RecordIndex counts from 0, so with 3 items index 3 is the end. A destroyed list view also
    // reads as the end.
    Eof = !listView_ || dataSet_->RecordIndex >= listView_->topLevelItemCount();
  };
  dataSet_->OnFirst = [this](QObject*) { FillCells(); };
  dataSet_->OnNext = [this](QObject*) { FillCells(); };
  dataSet_->OnPrior = [this](QObject*) { FillCells(); };
  R->GetReport()->SetDataset(dataSet_);

  const int r = QFontMetrics(view->font()).height();
  const int columns = view->columnCount();
  const bool numbers = R->Option(rmgoGridNumber);
  const int numberWidth = r * R->GridNumOptions.Number();
  int total = numbers ? numberWidth : 0;
  // Each column takes one extra unit: widths 100 and 60 without a number column total 162.
  for (int i = 0; i < columns; ++i) total += view->columnWidth(i) + 1;
  if (C == R->PrintControl() || R->ContentWidths[0].toInt() < total)
    R->ContentWidths[0] = QString::number((R->WalkOffsetX + C->x()) * 2 + total);
  const bool doubleFrame = R->Option(rmgoDoubleFrame);
  const int frame = R->Option(rmgoGridLines) ? kFrameAll : 0;
  const int startX = X(R, C), startY = Y(R, C);

  // Calls CreateObject directly and fills the list it is given, since NewObject would put the
  // cells in the column footer once GridPlaced is set.
  auto cell = [&](TRMPage* page, std::vector<TRMView*>& list, int x, int y, int w, const QString& text) {
    auto* memo = static_cast<TRMMemoView*>(R->CreateObject(page, 0));
    list.push_back(memo);
    memo->SetBounds(x, y, w, r + 4);
    memo->SetPropValue(QStringLiteral("FrameTyp"), frame);
    memo->SetWordWrap(true);
    memo->Memo = QStringList{text};
    return memo;
  };
  // One row of the table over as many pages as its columns need; Place
  // makes the cell of column i (-1 the number column) at x on page.
  auto row = [&](bool title, const std::function<TRMMemoView*(TRMPage*, int, int, int)>& place) {
    int x = startX, pageIndex = 0, onPage = 0;
    TRMPage* page = title ? Page : R->PageAt(0);
    TRMMemoView* last = nullptr;
    auto put = [&](int i, int w) {
      TRMMemoView* m = place(page, i, x, w);
      // The first cell on a page gets the thick left line, repeated fixed columns included, which
      // is why onPage returns to 0 at each page break.
      if (doubleFrame && onPage == 0) m->LeftLine.Width = 2.0f;
      if (doubleFrame && title) m->TopLine.Width = 2.0f;
      last = m;
      ++onPage;
      x += w;
    };
    // The number column is placed once, on the first page; a page break does not repeat it.
    if (numbers) put(-1, numberWidth);
    for (int i = 0; i < columns; ++i) {
      const int w = view->columnWidth(i) + 1;
      const bool fit = R->ScaleMode.ScaleMode == rmsmFit && R->ScaleMode.FitPageWidth;
      // onPage > 0 lets a column wider than the page be placed anyway; otherwise it would never
      // find room. If scaling leaves sizes unchanged and the printable width is 700, x = 650 and w
      // = 61 give 712 and break.
      if (!fit && onPage > 0 && R->ScaleWidth(x + w + 1) > R->PrintableWidth) {
        if (doubleFrame && last) last->RightLine.Width = 2.0f;
        R->ContentWidths[pageIndex] = QString::number(x);
        x = startX;
        onPage = 0;
        if (title) {
          R->AddPage();
          // ContentWidths needs one entry per page. This placeholder is overwritten at the next
          // break or at the end of the row.
          R->ContentWidths.append(QStringLiteral("0"));
          pageIndex = R->GetReport()->Pages()->GetCount() - 1;
          page = R->GetReport()->Pages()->GetPage(pageIndex);
        } else {
          // The data row adds no pages through AddPage; it follows those the title row made. Both
          // use the same widths and test, so they break at the same columns.
          page = R->PageAt(++pageIndex);
        }
        // Columns 1 to GridFixedCols repeat at the start of the page.
        for (int k = 1; k <= R->GridFixedCols && k < columns; ++k) put(k, view->columnWidth(k) + 1);
      }
      put(i, w);
    }
    if (doubleFrame && last) last->RightLine.Width = 2.0f;
    // With a single page the width worked out before the rows stays in force.
    if (R->GetReport()->Pages()->GetCount() > 1) R->ContentWidths[pageIndex] = QString::number(x);
  };
  const QFont font = view->font();
  const TColor color = TextColor(C);
  // The title row must run first, because it creates the pages that the data row then walks
  // through.
  row(true, [&](TRMPage* page, int i, int x, int w) {
    TRMMemoView* m = cell(page, R->HeaderObjects, x, startY, w,
                          i < 0                ? R->GridNumOptions.Text
                          : view->headerItem() ? view->headerItem()->text(i)
                                               : QString());
    if (i < 0) {
      m->SetLayout(1);
      m->SetAlignment(2);
    } else {
      R->AssignFont(m, font, color);
      const int a = view->headerItem() ? view->headerItem()->textAlignment(i) : 0;
      // Left, right, anything else centred.
      m->SetAlignment(a & Qt::AlignRight ? 1 : (a & Qt::AlignHCenter) ? 2 : 0);
    }
    return m;
  });
  row(false, [&](TRMPage* page, int i, int x, int w) {
    // The number cell keeps its expression: it returns before being listed in cellNames_, so
    // FillCells does not overwrite it.
    TRMMemoView* m = cell(page, R->DataObjects, x, 0, w, i < 0 ? QStringLiteral("[Line#]") : QString());
    if (i < 0) {
      m->SetLayout(1);
      m->SetAlignment(2);
      return m;
    }
    m->SetStretched(R->Option(rmgoStretch));
    R->AssignFont(m, font, color);
    // Repeated fixed columns are listed again under their own cell names, so one column's text
    // reaches its cell on every page.
    cellNames_.append(m->Name);
    cellColumns_.push_back(i);
    // The handler sees the finished cell, but put may still change its left and right lines
    // afterwards.
    if (R->OnAfterCreateGridObjectEvent) R->OnAfterCreateGridObjectEvent(C, QString::number(i), m);
    return m;
  });
}

namespace {

// Wraps a print class in a factory that makes a new object at each call.
template <class T>
TRMFormReportObjectClass PrintClass() {
  return [] { return std::make_unique<T>(); };
}

}  // namespace

void RMRegisterStandardPrintClasses() {
  // Keeps a second call from registering every class again.
  static bool registered = false;
  if (registered) return;
  registered = true;
  // The form report's own classes, then the grid's; a lookup runs from the
  // last entry, so a rich edit finds its class before the memo's and the
  // edit's.
  RMAddFormReportPrintClass("QCheckBox", PrintClass<TRMPrintCheckBox>());
  RMAddFormReportPrintClass("TShape", PrintClass<TRMPrintShape>());
  RMAddFormReportPrintClass("TDBImage", PrintClass<TRMPrintImage>());
  RMAddFormReportPrintClass("TImage", PrintClass<TRMPrintImage>());
  RMAddFormReportPrintClass("QListWidget", PrintClass<TRMPrintControl>());
  RMAddFormReportPrintClass("TDBLookupComboBox", PrintClass<TRMPrintEdit>());
  RMAddFormReportPrintClass("QComboBox", PrintClass<TRMPrintEdit>());
  RMAddFormReportPrintClass("QLineEdit", PrintClass<TRMPrintEdit>());
  RMAddFormReportPrintClass("QPlainTextEdit", PrintClass<TRMPrintControl>());
  RMAddFormReportPrintClass("QTextEdit", PrintClass<TRMPrintRichEdit>());
  RMAddFormReportPrintClass("QLabel", PrintClass<TRMPrintControl>());
  RMAddFormReportPrintClass("QDateTimeEdit", PrintClass<TRMPrintDateTimePicker>());
  RMAddFormReportPrintClass("QTreeWidget", PrintClass<TRMPrintListView>());
  RMAddFormReportPrintClass("TCustomDBGridEh", PrintClass<TRMPrintEHGrid>());
  RMAddFormReportPrintClass("TDBGridEh", PrintClass<TRMPrintEHGrid>());
}
