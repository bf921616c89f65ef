/*
 * Searches the objects of the designer's current page and lists or replaces what it finds, in
 * short slices between which the window stays usable. A button takes the criteria from the
 * controls and starts a TActionThread, whose slices call a handler for each matching object:
 * AddResult collects rows, ReplaceInObject edits in place. Slice's last act is SearchDone, which
 * resets the buttons and redraws the page if replaced_ was set. Rows identify their objects by ID,
 * so selecting, editing or replacing from the list looks the object up again on the page.
 */
#include "report/designer/rm_find_replace_form.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/core/message_box.h"
#include "report/designer/rm_designer_form.h"
#include "report/model/rm_controls.h"
#include "report/model/rm_globals.h"
#include "report/model/rm_page.h"

namespace {

// A slice visits objects until this much time is spent, then lets the
// event loop run: the window's timers and input wait at most this long.
constexpr int kSliceBudgetMs = 8;
constexpr int kQuestionCaption = 47006;

// The order must agree with the header labels set in the constructor, and FindObjectOfLine reads
// the ID back from colID.
enum Column { colObject = 0, colID = 1, colMemo = 2, colScript = 3 };

QString Question(int Id, const QString& Search, const QString& Replacement) {
  const QString lf = QStringLiteral("\n");
  // One call with five arguments fills the places in a single pass, so a "%1" typed into the
  // search or replacement text is shown as typed and not filled in itself.
  return RMLocalizedString(Id).arg(lf, Search, lf, lf, Replacement);
}

// Lines as stored, joined by line breaks, searched without joining them: a
// search text without a line break matches the joined text exactly where it
// matches one of the lines.
bool LinesHold(const QStringList& Lines, const QString& Search, Qt::CaseSensitivity Case) {
  // Only a text with a line break can match across lines: "b\nc" is found in the lines "ab" and
  // "cd" because they are joined to "ab\ncd" first. An empty Search would match here, so Matches
  // turns it away beforehand.
  if (Search.contains(u'\n')) return Lines.join(u'\n').contains(Search, Case);
  for (const QString& line : Lines)
    if (line.contains(Search, Case)) return true;
  return false;
}

// The one-line texts of a found object's line in the result list. The texts
// are taken as stored (a one-line memo is shared, not copied) and the ID is
// written only when the list shows it.
class TFoundLine : public QTreeWidgetItem {
 public:
  // The row copies what it shows and keeps no pointer to the view, so it stays valid when the
  // object is deleted. It goes on showing the texts as they were when found, even after a
  // replacement.
  explicit TFoundLine(const TRMView* View)
      : QTreeWidgetItem(UserType),
        name_(View->Name),
        id_(View->ObjectID),
        memo_(View->Memo.size() == 1 ? View->Memo.front() : TRMFindReplaceForm::LinesText(View)),
        script_(View->BeforePrintScript.isEmpty() ? QString() : TRMFindReplaceForm::ScriptText(View)) {}
  // Values come from the members instead of the item's own storage. QTreeWidgetItem::text() also
  // reads through here, which is how FindObjectOfLine gets the ID.
  QVariant data(int Column, int Role) const override {
    if (Role == Qt::DisplayRole || Role == Qt::EditRole) {
      switch (Column) {
        case colObject:
          return name_;
        case colID:
          return QString::number(id_);
        case colMemo:
          return memo_;
        case colScript:
          return script_;
        default:
          break;
      }
    } else if (Role == Qt::TextAlignmentRole && Column >= colID && Column <= colScript) {
      return int(Qt::AlignCenter);
    }
    return QTreeWidgetItem::data(Column, Role);
  }

 private:
  QString name_;
  qint32 id_;
  QString memo_, script_;
};

}  // namespace

// --- the scan ------------------------------------------------------------------------------------

TActionThread::TActionThread(TRMFindReplaceForm* Form) : QObject(Form), form_(Form), timer_(new QTimer(this)) {
  // An interval of 0 fires once the event loop has dealt with the waiting events, so painting and
  // input get their turn between slices.
  timer_->setInterval(0);
  connect(timer_, &QTimer::timeout, this, &TActionThread::Slice);
}

void TActionThread::Start() {
  // The timer starts before the first slice because that slice may finish the scan and stop it;
  // started afterwards, it would set a finished scan going again.
  timer_->start();
  Slice();
}

// Also the only place a scan ends: Terminate merely sets a flag, and the next slice then skips the
// loop and does the closing work below.
void TActionThread::Slice() {
  QElapsedTimer spent;
  spent.start();
  while (!terminated_) {
    // Page and count are read again for each object, since the user may delete objects or change
    // the page between slices. next_ is a position, so it carries on at the same index in whatever
    // page is current.
    TRMPage* page = form_->Page();
    if (!page || next_ >= page->ObjectCount()) break;
    const int i = next_++;
    if (form_->scanCriteria_.Matches(page->Object(i))) (form_->*(form_->hitHandler_))(i);
    // The time is checked after an object is visited, so each slice that finds one gets at least
    // one object further, however long that object takes.
    if (spent.elapsed() >= kSliceBudgetMs) {
      form_->FlushResults();
      return;  // more on the next turn of the event loop
    }
  }
  form_->FlushResults();
  timer_->stop();
  // Deletion waits for the event loop, so this object may still be used in the comparison below.
  deleteLater();
  // A scan replaced by a newer one ends without a word.
  if (form_->thread_ == this) form_->SearchDone();
}

// --- the window ----------------------------------------------------------------------------------

TRMFindReplaceForm::TRMFindReplaceForm(TRMDesignerForm* Designer)
    : QWidget(Designer, Qt::Tool | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      designer_(Designer) {
  setObjectName(QStringLiteral("RMFindReplaceForm"));
  setFont(RMDialogFont());
  resize(427, 345);
  setWindowTitle(RMLocalizedString(45823));
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(RMLocalizedString(45821), this), 0, 0);
  grid->addWidget(new QLabel(RMLocalizedString(45822), this), 1, 0);
  cmbSearch = new QComboBox(this);
  cmbReplace = new QComboBox(this);
  for (QComboBox* c : {cmbSearch, cmbReplace}) {
    c->setEditable(true);
    // Pressing Enter in a box adds nothing to its list; RememberTexts does that when a search or
    // replacement starts.
    c->setInsertPolicy(QComboBox::NoInsert);
  }
  grid->addWidget(cmbSearch, 0, 1);
  grid->addWidget(cmbReplace, 1, 1);
  btnSearch = new QPushButton(RMLocalizedString(45827), this);
  btnReplace = new QPushButton(RMLocalizedString(45828), this);
  btnStop = new QPushButton(RMLocalizedString(45829), this);
  btnReplaceAll = new QPushButton(RMLocalizedString(45830), this);
  btnClose = new QPushButton(RMLocalizedString(45831), this);
  // Replace needs listed rows, so it stays disabled until SearchDone finds some.
  btnReplace->setEnabled(false);
  btnStop->setEnabled(false);
  auto* buttons = new QVBoxLayout;
  for (QPushButton* b : {btnSearch, btnReplace, btnStop, btnReplaceAll, btnClose}) buttons->addWidget(b);
  grid->addLayout(buttons, 0, 2, 4, 1);
  auto* boxes = new QHBoxLayout;
  chkCase = new QCheckBox(RMLocalizedString(45824), this);
  chkScript = new QCheckBox(RMLocalizedString(45825), this);
  chkMemo = new QCheckBox(RMLocalizedString(45826), this);
  chkCase->setChecked(true);
  chkMemo->setChecked(true);
  for (QCheckBox* c : {chkCase, chkScript, chkMemo}) boxes->addWidget(c);
  grid->addLayout(boxes, 2, 0, 1, 2);
  layout->addLayout(grid);
  ListView1 = new QTreeWidget(this);
  ListView1->setRootIsDecorated(false);
  ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView1->setUniformRowHeights(true);  // one-line rows: no measuring of each
  ListView1->setHeaderLabels(
      {RMLocalizedString(45832), RMLocalizedString(45833), RMLocalizedString(45834), RMLocalizedString(45835)});
  ListView1->setColumnWidth(colObject, 70);
  ListView1->setColumnWidth(colMemo, 150);
  ListView1->setColumnWidth(colScript, 150);
  for (int c : {colID, colMemo, colScript}) ListView1->headerItem()->setTextAlignment(c, Qt::AlignCenter);
  ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
  layout->addWidget(ListView1, 1);

  PopupMenu1 = new QMenu(this);
  Search1 = PopupMenu1->addAction(btnSearch->text());
  Stop1 = PopupMenu1->addAction(btnStop->text());
  Replace1 = PopupMenu1->addAction(btnReplace->text());
  ReplaceAll1 = PopupMenu1->addAction(btnReplaceAll->text());
  ClearResults1 = PopupMenu1->addAction(QStringLiteral("Clear results"));
  Stop1->setEnabled(false);
  Replace1->setEnabled(false);
  ClearResults1->setEnabled(false);

  connect(btnSearch, &QPushButton::clicked, this, &TRMFindReplaceForm::btnSearchClick);
  connect(Search1, &QAction::triggered, this, &TRMFindReplaceForm::btnSearchClick);
  connect(btnStop, &QPushButton::clicked, this, &TRMFindReplaceForm::btnStopClick);
  connect(Stop1, &QAction::triggered, this, &TRMFindReplaceForm::btnStopClick);
  connect(btnReplace, &QPushButton::clicked, this, &TRMFindReplaceForm::btnReplaceClick);
  connect(Replace1, &QAction::triggered, this, &TRMFindReplaceForm::btnReplaceClick);
  connect(btnReplaceAll, &QPushButton::clicked, this, &TRMFindReplaceForm::btnReplaceAllClick);
  connect(ReplaceAll1, &QAction::triggered, this, &TRMFindReplaceForm::btnReplaceAllClick);
  connect(ClearResults1, &QAction::triggered, this, &TRMFindReplaceForm::ClearResultsClick);
  connect(btnClose, &QPushButton::clicked, this, &TRMFindReplaceForm::btnCloseClick);
  connect(ListView1, &QTreeWidget::currentItemChanged, this, &TRMFindReplaceForm::ListSelectionChanged);
  connect(ListView1, &QTreeWidget::itemDoubleClicked, this, &TRMFindReplaceForm::ListDoubleClick);
  // The position arrives in the coordinates of the list's viewport, not of the list with its
  // header, hence the mapping through viewport().
  connect(ListView1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& At) { PopupMenu1->popup(ListView1->viewport()->mapToGlobal(At)); });
}

TRMFindReplaceForm::~TRMFindReplaceForm() {
  if (thread_) thread_->Terminate();
  // Rows belong to the form until FlushResults hands them to the list, which then deletes them
  // itself.
  qDeleteAll(pendingLines_);
}

TRMPage* TRMFindReplaceForm::Page() const { return designer_ ? designer_->CurrentPage() : nullptr; }

QString TRMFindReplaceForm::LinesText(const TRMView* View) { return View->Memo.join(u'\n'); }
QString TRMFindReplaceForm::ScriptText(const TRMView* View) { return View->BeforePrintScript.join(u'\n'); }

// An object gives one hit even when both its memo and its script hold the text, because the script
// is searched only if the memo did not match.
bool TRMFindReplaceForm::TFindCriteria::Matches(const TRMView* View) const {
  if (Search.isEmpty()) return false;
  if (InMemo && LinesHold(View->Memo, Search, Case)) return true;
  return InScript && LinesHold(View->BeforePrintScript, Search, Case);
}

TRMFindReplaceForm::TFindCriteria TRMFindReplaceForm::Criteria() const {
  TFindCriteria c;
  c.Search = cmbSearch->currentText();
  c.Replacement = cmbReplace->currentText();
  c.Case = chkCase->isChecked() ? Qt::CaseInsensitive : Qt::CaseSensitive;
  c.InMemo = chkMemo->isChecked();
  c.InScript = chkScript->isChecked();
  return c;
}

// Reads the controls at the time of the call, while a running scan keeps to scanCriteria_ whatever
// is typed meanwhile.
bool TRMFindReplaceForm::Matches(int Index) const {
  TRMPage* page = Page();
  if (!page || Index < 0 || Index >= page->ObjectCount()) return false;
  return Criteria().Matches(page->Object(Index));
}

// Index must be valid on the current page; Slice checks it just before calling the handler.
void TRMFindReplaceForm::AddResult(int Index) { pendingLines_.append(new TFoundLine(Page()->Object(Index))); }

void TRMFindReplaceForm::FlushResults() {
  // One insertion per slice, with the list's updates held: the list takes
  // its new lines in page order and lays them out once.
  if (pendingLines_.isEmpty()) return;
  ListView1->setUpdatesEnabled(false);
  ListView1->addTopLevelItems(pendingLines_);
  ListView1->setUpdatesEnabled(true);
  pendingLines_.clear();
}

void TRMFindReplaceForm::ReplaceInView(TRMView* View, const TFindCriteria& Criteria) {
  if (Criteria.Search.isEmpty()) return;
  // Lines and scripts are replaced line by line: the search text is one
  // line. Only lines that change are written (the list is shared until then).
  auto replaceLines = [&Criteria](QStringList& Lines) {
    bool changed = false;
    for (qsizetype i = 0; i < Lines.size(); ++i) {
      const QString& line = Lines.at(i);
      if (!line.contains(Criteria.Search, Criteria.Case)) continue;
      QString out = line;
      out.replace(Criteria.Search, Criteria.Replacement, Criteria.Case);
      // Replacing a text by itself changes nothing and must not mark the report as modified. With
      // case ignored, "ABC" replaced by "abc" does count as a change.
      if (out == line) continue;
      // The write may detach the shared list, so the reference line must not be used after it.
      Lines[i] = std::move(out);
      changed = true;
    }
    return changed;
  };
  bool changed = false;
  if (Criteria.InMemo) changed |= replaceLines(View->Memo);
  if (Criteria.InScript) changed |= replaceLines(View->BeforePrintScript);
  // Only the first change reports to the designer; replaced_ then stays set until SearchDone or
  // btnReplaceClick redraws the page once for all changes.
  if (changed && !replaced_) {
    if (designer_) designer_->SetModified(true);
    replaced_ = true;
  }
}

void TRMFindReplaceForm::ReplaceInObject(int Index) { ReplaceInView(Page()->Object(Index), scanCriteria_); }

void TRMFindReplaceForm::RememberTexts() {
  for (QComboBox* c : {cmbSearch, cmbReplace}) {
    const QString text = c->currentText();
    // Blank texts are not remembered, and a text already listed keeps its place. The comparison
    // heeds case, so "abc" and "ABC" become two entries.
    if (text.trimmed().isEmpty() || c->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0) continue;
    c->insertItem(0, text);
    c->setCurrentIndex(0);
  }
}

void TRMFindReplaceForm::SetScanning(bool On) {
  btnSearch->setEnabled(!On);
  Search1->setEnabled(!On);
  btnStop->setEnabled(On);
  Stop1->setEnabled(On);
}

void TRMFindReplaceForm::StartScan(void (TRMFindReplaceForm::*Handler)(int)) {
  // A scan still running, for example a search when Replace All is pressed, is told to stop. Its
  // last slice sees that thread_ is no longer itself and leaves SearchDone to the new scan.
  if (thread_) thread_->Terminate();
  hitHandler_ = Handler;
  scanCriteria_ = Criteria();
  // thread_ must be set before Start, because the first slice may finish the whole page and call
  // SearchDone before Start returns.
  thread_ = new TActionThread(this);
  thread_->Start();
}

void TRMFindReplaceForm::btnSearchClick() {
  RememberTexts();
  // Comes before StartScan, since a short scan ends inside that call and its SetScanning(false)
  // has to be the last word.
  SetScanning(true);
  qDeleteAll(pendingLines_);
  pendingLines_.clear();
  ListView1->clear();
  StartScan(&TRMFindReplaceForm::AddResult);
}

void TRMFindReplaceForm::btnReplaceAllClick() {
  const QString text = Question(45837, cmbSearch->currentText(), cmbReplace->currentText());
  if (endo::MessageBox(this, text, RMLocalizedString(kQuestionCaption), MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  RememberTexts();
  SetScanning(true);
  // The result list is left alone, so rows of an earlier search remain and can still be used.
  StartScan(&TRMFindReplaceForm::ReplaceInObject);
}

void TRMFindReplaceForm::SearchDone() {
  // Cleared first, so that Searching() is already false when OnSearchDone runs and the callback
  // may start another scan.
  thread_ = nullptr;
  SetScanning(false);
  const bool lines = ListView1->topLevelItemCount() > 0;
  btnReplace->setEnabled(lines);
  Replace1->setEnabled(lines);
  ClearResults1->setEnabled(lines);
  // Holds after a stopped Replace All too: objects changed before the stop keep their new text and
  // are redrawn here.
  if (replaced_) {
    replaced_ = false;
    if (designer_) {
      designer_->SetModified(true);
      designer_->RedrawPage();
      designer_->RefreshInspectorAndStatus();
    }
  }
  if (OnSearchDone) OnSearchDone();
}

void TRMFindReplaceForm::btnStopClick() {
  // The scan is not gone yet: its next slice calls SearchDone, and until then Searching() stays
  // true.
  if (thread_) thread_->Terminate();
  SetScanning(false);
}

TRMView* TRMFindReplaceForm::FindObjectOfLine(const QTreeWidgetItem* Item) const {
  TRMPage* page = Page();
  if (!page || !Item) return nullptr;
  bool ok = false;
  const qint32 id = Item->text(colID).toInt(&ok);
  if (!ok) return nullptr;
  // Searches the page that is current now, one object after another; a row whose object was
  // deleted gives nullptr, which the callers skip.
  for (int i = 0; i < page->ObjectCount(); ++i)
    if (page->Object(i)->ObjectID == id) return page->Object(i);
  return nullptr;
}

void TRMFindReplaceForm::btnReplaceClick() {
  QList<QTreeWidgetItem*> lines;
  // Walks the list from the top so that the questions come in the order of the rows.
  for (int i = 0; i < ListView1->topLevelItemCount(); ++i)
    if (ListView1->topLevelItem(i)->isSelected()) lines.append(ListView1->topLevelItem(i));
  if (lines.isEmpty()) {
    MessageDlg(RMLocalizedString(45836), mtInformation, mbOK, this);
    return;
  }
  // Cleared so that the check after the loop tells whether this run changed anything.
  replaced_ = false;
  RememberTexts();
  const TFindCriteria criteria = Criteria();
  bool all = false;
  for (QTreeWidgetItem* line : lines) {
    TRMView* v = FindObjectOfLine(line);
    if (!v) continue;  // no longer on the page
    if (!all) {
      const int answer = MessageDlg(Question(45838, cmbSearch->currentText(), cmbReplace->currentText()),
                                    mtConfirmation, mbYes | mbNo | mbCancel | mbAll, this);
      // Cancel ends the run but undoes nothing; replacements already accepted stay and are redrawn
      // below.
      if (answer == mrCancel) break;
      if (answer == mrNo) continue;
      // All: this line and every following one without asking.
      if (answer == mrAll) all = true;
    }
    ReplaceInView(v, criteria);
  }
  if (replaced_) {
    replaced_ = false;
    if (designer_) {
      designer_->SetModified(true);
      designer_->RedrawPage();
      designer_->RefreshInspectorAndStatus();
    }
  }
}

void TRMFindReplaceForm::ClearResultsClick() { ListView1->clear(); }

void TRMFindReplaceForm::ListSelectionChanged(QTreeWidgetItem* Current) {
  // Current is null when the list is emptied, and FindObjectOfLine answers that with nullptr.
  if (TRMView* v = FindObjectOfLine(Current); v && OnSelectObject) OnSelectObject(v);
}

void TRMFindReplaceForm::ListDoubleClick() {
  TRMView* v = FindObjectOfLine(ListView1->currentItem());
  if (!v || !designer_) return;
  designer_->SetModified(true);
  designer_->EditMemoText(v);
}

void TRMFindReplaceForm::btnCloseClick() { close(); }

void TRMFindReplaceForm::closeEvent(QCloseEvent* Event) {
  qDeleteAll(pendingLines_);
  pendingLines_.clear();
  ListView1->clear();
  // The ended scan still gets one slice, in which SearchDone finds the list empty and disables
  // Replace and Clear results.
  if (thread_) thread_->Terminate();
  QWidget::closeEvent(Event);
}
