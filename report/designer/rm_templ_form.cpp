/*
 * Offers the choice of a template or wizard for a new report, and collects the description and
 * picture for a new template. In the first dialog each show rebuilds the template list from the
 * folder, and a selection records the choice in Kind with TemplateName or Wizard and enables OK.
 * The caller reads those after acceptance. The second dialog starts empty on each show and leaves
 * its results in Description() and Picture.
 */
#include "report/designer/rm_templ_form.h"

#include <QCollator>
#include <QDir>
#include <QDirIterator>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/core/message_box.h"
#include "platform/core/program_folder.h"
#include "report/designer/rm_designer_files.h"
#include "report/designer/rm_dialog_text.h"
#include "report/expr/rm_library.h"
#include "report/model/rm_controls.h"
#include "report/model/rm_globals.h"
#include "report/model/rm_report.h"

namespace {

// The preview picture's box, in pixels.
constexpr int kPreviewSize = 100;
constexpr QLatin1String kTemplateExtension(".rmt");

void ShowPreview(QLabel* Image, const QImage& Picture) {
  // A null image clears the label, so the picture of an earlier choice does not linger.
  if (Picture.isNull()) {
    Image->clear();
    return;
  }
  Image->setPixmap(QPixmap::fromImage(Picture));
}

struct TemplateLine {
  QString caption;
  QString fileName;  // empty for the blank report
};

// The blank report and the folder's ".rmt" files (whatever the case of the
// extension; each line keeps the name the file really has), sorted by
// caption as the list sorts its lines. Each caption's collation key is made
// once instead of comparing the texts afresh at every step of the sort;
// lines of equal captions keep the order of their file names.
std::vector<TemplateLine> SortedTemplateLines(const QString& Folder) {
  std::vector<TemplateLine> lines;
  // The blank report is sorted by its caption like any other line, so it need not come first; its
  // empty fileName is what identifies it.
  lines.push_back({RMLocalizedString(45839), QString()});
  QStringList names;
  QDirIterator files(Folder, QDir::Files | QDir::Hidden | QDir::System);
  while (files.hasNext()) {
    files.next();
    if (files.fileName().endsWith(kTemplateExtension, Qt::CaseInsensitive)) names.append(files.fileName());
  }
  // The later sort is stable, so this order decides between equal captions: "a.RMT" and "a.rmt"
  // both become "a", and "a.RMT" comes first.
  std::sort(names.begin(), names.end());
  // The extension is cut by length, whatever its case: "Invoice.RMT" has 11 characters and keeps
  // the first 7. Folder must already end in a slash, which FormShow sees to.
  for (const QString& name : names)
    lines.push_back({name.left(name.size() - kTemplateExtension.size()), Folder + name});
  const QCollator collator;
  // Each key travels with the index of its line, so only the keys are compared and moved during
  // the sort.
  std::vector<std::pair<QCollatorSortKey, size_t>> keys;
  keys.reserve(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) keys.emplace_back(collator.sortKey(lines[i].caption), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first.compare(b.first) < 0; });
  std::vector<TemplateLine> sorted;
  sorted.reserve(lines.size());
  // Each index occurs once in keys, so no line is read again after being moved from.
  for (const auto& key : keys) sorted.push_back(std::move(lines[key.second]));
  return sorted;
}

}  // namespace

std::vector<TRMWizardClass>& RMWizardList() {
  // Created on the first call, so wizards can be added through the returned reference even while
  // other statics are being initialised.
  static std::vector<TRMWizardClass> list;
  return list;
}

// --- the "New report" dialog ------------------------------------------------------------------

TRMTemplForm::TRMTemplForm(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("RMTemplForm"));
  setFont(RMDialogFont());
  setWindowTitle(RMLocalizedString(45780));
  resize(569, 308);
  PageControl1 = new QTabWidget(this);
  TabSheet1 = new QWidget;
  TabSheet2 = new QWidget;
  PageControl1->addTab(TabSheet1, RMLocalizedString(45782));
  PageControl1->addTab(TabSheet2, RMLocalizedString(45783));
  auto makeList = [](QWidget* Tab) {
    auto* list = new QListWidget(Tab);
    list->setViewMode(QListView::IconMode);
    list->setResizeMode(QListView::Adjust);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* layout = new QVBoxLayout(Tab);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list);
    return list;
  };
  lsvTempl = makeList(TabSheet1);
  lsvTempl->setObjectName(QStringLiteral("lsvTempl"));
  lsvWizard = makeList(TabSheet2);
  lsvWizard->setObjectName(QStringLiteral("lsvWizard"));

  GroupBox1 = new QGroupBox(RMLocalizedString(45781), this);
  Memo1 = new QPlainTextEdit(GroupBox1);
  Memo1->setReadOnly(true);
  Memo1->setFrameShape(QFrame::NoFrame);
  Memo1->setBackgroundRole(QPalette::Button);
  Image1 = new QLabel(GroupBox1);
  Image1->setFixedSize(kPreviewSize, kPreviewSize);
  Image1->setAlignment(Qt::AlignCenter);
  auto* preview = new QVBoxLayout(GroupBox1);
  preview->addWidget(Memo1);
  preview->addWidget(Image1, 0, Qt::AlignHCenter);

  QHBoxLayout* buttons = RMOkCancelRow(this, btnOK, btnCancel);
  auto* top = new QHBoxLayout;
  top->addWidget(PageControl1, 3);
  top->addWidget(GroupBox1, 1);
  auto* outer = new QVBoxLayout(this);
  outer->addLayout(top);
  outer->addLayout(buttons);

  PageControl1->setCurrentWidget(TabSheet1);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(lsvTempl, &QListWidget::itemSelectionChanged, this, &TRMTemplForm::lsvTemplClick);
  connect(lsvWizard, &QListWidget::itemSelectionChanged, this, &TRMTemplForm::lsvWizardClick);
  // A double click accepts only when OK could be pressed, so both ways out need a valid choice.
  for (QListWidget* list : {lsvTempl, lsvWizard})
    connect(list, &QListWidget::itemDoubleClicked, this, [this] {
      if (btnOK->isEnabled()) accept();
    });
  // Kind may still describe a choice on the tab just left, so OK is off until a selection changes
  // again.
  connect(PageControl1, &QTabWidget::currentChanged, this, [this] { btnOK->setEnabled(false); });
}

void TRMTemplForm::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  FormShow();
}

void TRMTemplForm::FormShow() {
  QString folder = RMTemplateDir.isEmpty() ? endo::ProgramFolder() : RMTemplateDir;
  // File names are appended straight to the folder, so it has to end in a slash.
  if (!folder.endsWith(u'/')) folder += u'/';
  {
    // Clearing a list with a selected line would otherwise run lsvTemplClick while the list is
    // being rebuilt.
    const QSignalBlocker block(lsvTempl);
    // Left on from an earlier show, sorting would make each addItem search for its place by
    // comparing texts again.
    lsvTempl->setSortingEnabled(false);
    lsvTempl->clear();
    for (const TemplateLine& line : SortedTemplateLines(folder))
      lsvTempl->addItem(new TTemplObject(line.caption, line.fileName));
    // Already in order: the list keeps lines added later sorted.
    lsvTempl->setSortingEnabled(true);
  }
  Memo1->clear();
  Image1->clear();
  btnOK->setEnabled(false);
  const std::vector<TRMWizardClass>& wizards = RMWizardList();
  if (!wizards.empty()) {
    const QSignalBlocker block(lsvWizard);
    lsvWizard->clear();
    // Lines are added in the order of RMWizardList, since lsvWizardClick uses the row as an index
    // into it.
    for (const TRMWizardClass& w : wizards) lsvWizard->addItem(w.Caption);
    btnOK->setEnabled(false);
  }
}

void TRMTemplForm::lsvTemplClick() {
  const QList<QListWidgetItem*> selected = lsvTempl->selectedItems();
  btnOK->setEnabled(!selected.isEmpty());
  if (selected.isEmpty()) return;
  // 1 means a template or the blank report, 2 a wizard.
  Kind = 1;
  // The cast holds because FormShow puts only TTemplObject items into this list.
  TemplateName = static_cast<TTemplObject*>(selected.first())->FileName;
  Memo1->clear();
  Image1->clear();
  // The blank report has no file to preview, but it remains a valid choice with OK enabled.
  if (TemplateName.isEmpty() || !RMActiveReport) return;
  // Only the description and the picture are read; a damaged file shows the
  // engine's message and leaves the preview empty.
  QStringList description;
  TRMPicture picture;
  if (!RMActiveReport->LoadTemplate(TemplateName, description, picture, false)) return;
  Memo1->setPlainText(description.join(u'\n'));
  ShowPreview(Image1, picture.Image());
}

void TRMTemplForm::lsvWizardClick() {
  const int row = lsvWizard->currentRow();
  // The row is checked against the wizard list as it is now, not as it was when the lines were
  // added.
  const bool selected = !lsvWizard->selectedItems().isEmpty() && row >= 0 && row < int(RMWizardList().size());
  btnOK->setEnabled(selected);
  if (!selected) return;
  Kind = 2;
  Wizard = RMWizardList()[size_t(row)];
}

// --- the "New template" dialog ----------------------------------------------------------------

TRMTemplNewForm::TRMTemplNewForm(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("RMTemplNewForm"));
  setFont(RMDialogFont());
  setWindowTitle(RMLocalizedString(45320));
  resize(219, 292);
  Label1 = new QLabel(RMLocalizedString(45321), this);
  Memo1 = new QPlainTextEdit(this);
  GroupBox2 = new QGroupBox(RMLocalizedString(45322), this);
  auto* panel = new QFrame(GroupBox2);
  panel->setFrameShape(QFrame::Panel);
  panel->setFrameShadow(QFrame::Sunken);
  Image1 = new QLabel(panel);
  Image1->setAlignment(Qt::AlignCenter);
  auto* panelLayout = new QVBoxLayout(panel);
  panelLayout->addWidget(Image1);
  btnOpenBMPFile = new QPushButton(RMLocalizedString(45323), GroupBox2);
  auto* group = new QVBoxLayout(GroupBox2);
  group->addWidget(panel, 1);
  group->addWidget(btnOpenBMPFile, 0, Qt::AlignRight);
  QHBoxLayout* buttons = RMOkCancelRow(this, btnOK, btnCancel);
  auto* outer = new QVBoxLayout(this);
  outer->addWidget(Label1);
  outer->addWidget(Memo1);
  outer->addWidget(GroupBox2, 1);
  outer->addLayout(buttons);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnOpenBMPFile, &QPushButton::clicked, this, &TRMTemplNewForm::btnOpenBMPFileClick);
}

// Every show discards the previous input, so the caller must take Description() and Picture before
// showing the dialog again.
void TRMTemplNewForm::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  Memo1->clear();
  Picture.Clear();
  Image1->clear();
  Memo1->setFocus();
}

QStringList TRMTemplNewForm::Description() const {
  const QString text = Memo1->toPlainText();
  // Splitting an empty text would give a list with one empty line, so that case returns an empty
  // list.
  return text.isEmpty() ? QStringList() : text.split(u'\n');
}

// A file that cannot be read as an image brings up a message and returns false, with Picture and
// the preview left as they were.
bool TRMTemplNewForm::LoadPicture(const QString& FileName) {
  const QImage image(FileName);
  if (image.isNull()) {
    endo::MessageBox(this, QStringLiteral("不是图片文件: ") + FileName, RMLocalizedString(47206), MB_OK | MB_ICONERROR);
    return false;
  }
  Picture.SetImage(image, TRMPicture::pkBitmap);
  // Drawn from Picture rather than from the loaded image, so the preview shows what the dialog
  // will hand over.
  ShowPreview(Image1, Picture.Image());
  return true;
}

void TRMTemplNewForm::btnOpenBMPFileClick() {
  TRMFileDialogRequest request;
  request.Filter = RMLocalizedString(47217) + QStringLiteral(" (*.bmp)|*.bmp");
  // Cancelling the file dialog keeps the current picture.
  if (RMFileDialog(this, request)) LoadPicture(request.FileName);
}
