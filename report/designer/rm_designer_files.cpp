// The designer window's File commands (New, New from a template, Open,
// Save, Save as, the recent files, Exit and the close query) and the
// settings the key store keeps from one opening of the designer to the next.
#include "report/designer/rm_designer_files.h"

#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMenu>
#include <QRadioButton>

#include "platform/base/scoped_value.h"
#include "platform/core/file_dialog.h"
#include "platform/core/key_store.h"
#include "platform/core/message_box.h"
#include "platform/core/modal.h"
#include "report/designer/rm_des_options_form.h"
#include "report/designer/rm_design_surface.h"
#include "report/designer/rm_designer_component.h"
#include "report/designer/rm_designer_form.h"
#include "report/designer/rm_fields_form.h"
#include "report/designer/rm_insp_form.h"
#include "report/designer/rm_report_property_form.h"
#include "report/designer/rm_templ_form.h"
#include "report/expr/rm_library.h"
#include "report/expr/rm_utils.h"
#include "report/model/rm_band_view.h"
#include "report/model/rm_dictionary.h"
#include "report/model/rm_report.h"

// btnFileSaveClick and padFileSaveAsClick return nothing, so this flag carries their outcome.
// AskToSaveChanges and FormCloseQuery read it straight after a save to decide whether they may go
// on.
bool RMDesignerSaved = false;
QString RMTemplateDir;

namespace {

constexpr int kRecentFileCount = 9;
// Width in pixels of a recent-file item's shortened name.
constexpr int kRecentCaptionWidth = 400;
constexpr char kRecentSection[] = "Last Open Files";
constexpr char kInspectorSection[] = "Form\\TRMInspForm";
constexpr char kFieldsSection[] = "Form\\TRMInsFieldsForm";
// Smallest height of the inspector's upper part, in pixels.
constexpr int kMinSplitPos = 10;

// Settings are kept as text: Booleans "0"/"1", integers in decimal.
void WriteBoolText(TRegistryIniFile& Ini, const QString& Section, const QString& Ident, bool Value) {
  Ini.WriteString(Section, Ident, Value ? QStringLiteral("1") : QStringLiteral("0"));
}

void WriteIntText(TRegistryIniFile& Ini, const QString& Section, const QString& Ident, int Value) {
  Ini.WriteString(Section, Ident, QString::number(Value));
}

// A stored integer outside Allowed reads as Default.
int ReadChoice(const TRegistryIniFile& Ini, const QString& Section, const QString& Ident, int Default,
               std::initializer_list<int> Allowed) {
  // With Allowed {4, 8, 18} and Default 4, a stored 8 comes back as 8 and a stored 5 as 4. Default
  // is returned as it is, without being checked against Allowed.
  const int value = Ini.ReadInteger(Section, Ident, Default);
  for (int a : Allowed)
    if (a == value) return value;
  return Default;
}

// This text is also the mark of a report that has no file yet: btnFileSaveClick compares
// FileNameShown with it and turns to Save as when they match.
QString Untitled() { return RMLocalizedString(47209); }

// The closing bar lets another filter follow directly. DictionaryFilter has none, so it has to
// stand last in a joined filter string.
QString TemplateFilter() { return RMLocalizedString(47213) + QStringLiteral(" (*.rmf)|*.rmf|"); }

QString DictionaryFilter() { return RMLocalizedString(47215) + QStringLiteral(" (*.rmd)|*.rmd"); }

void ShowFileError(QWidget* Parent, const std::exception& Error) {
  endo::MessageBox(Parent, QString::fromUtf8(Error.what()), RMLocalizedString(47206), MB_OK | MB_ICONERROR);
}

// The request is changed only when the dialog is accepted; a cancelled dialog leaves FileName and
// FilterIndex as the caller set them.
bool RunQtFileDialog(QWidget* Parent, TRMFileDialogRequest& Request) {
  QFileDialog dialog(Parent);
  endo::PrepareFileDialog(dialog, Request.Filter);
  dialog.setAcceptMode(Request.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(Request.Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (!Request.InitialDir.isEmpty()) dialog.setDirectory(Request.InitialDir);
  // Only the bare file name is preselected. The starting folder comes from InitialDir, not from
  // the path in FileName.
  if (!Request.FileName.isEmpty()) dialog.selectFile(QFileInfo(Request.FileName).fileName());
  const QStringList filters = dialog.nameFilters();
  // FilterIndex counts from 1 and the list from 0, so index 1 selects filters[0]. An index outside
  // the list leaves the dialog's own first choice.
  if (Request.FilterIndex >= 1 && Request.FilterIndex <= filters.size())
    dialog.selectNameFilter(filters[Request.FilterIndex - 1]);
  if (endo::ShowModal(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  Request.FileName = dialog.selectedFiles().first();
  // indexOf gives -1 for a filter that is not in the list, which becomes 0 here, a value no real
  // filter has.
  Request.FilterIndex = int(filters.indexOf(dialog.selectedNameFilter())) + 1;
  return true;
}

}  // namespace

std::function<bool(QWidget* Parent, TRMFileDialogRequest& Request)> RMFileDialog = RunQtFileDialog;

// The dot counts only when it stands after the last slash, so a dot in a folder name is not taken
// for an extension. "/a/x.rmt" with ".rmf" gives "/a/x.rmf", while "/a.b/report" has its dot
// before the slash and becomes "/a.b/report.rmf". With neither dot nor slash both positions are -1
// and Ext is appended.
QString RMChangeFileExt(const QString& Name, const QString& Ext) {
  const qsizetype slash = Name.lastIndexOf(u'/');
  const qsizetype dot = Name.lastIndexOf(u'.');
  if (dot > slash) return Name.left(dot) + Ext;
  return Name + Ext;
}

// A leading slash is set aside and put back at the end, so the marker follows it: "/a/b/" gives
// "/.../b/", and that gives "/.../". The old marker is taken off before the next folder is cut;
// otherwise the step would only remove the marker and put it back, and the caller's loop would not
// end.
QString RMDropFirstFolder(const QString& Folder) {
  if (Folder == QStringLiteral("/")) return QString();
  QString text = Folder;
  const bool leading = text.startsWith(u'/');
  if (leading) text.remove(0, 1);
  // Only a marker left by an earlier step goes; a folder named ".config"
  // is a folder like any other.
  if (text.startsWith(QStringLiteral(".../"))) text.remove(0, 4);
  const qsizetype slash = text.indexOf(u'/');
  text = slash < 0 ? QString() : QStringLiteral(".../") + text.mid(slash + 1);
  if (leading) text.prepend(u'/');
  return text;
}

// Each pass drops one more folder and measures again. "/a/b/c.rmf" goes through "/.../b/c.rmf",
// "/.../c.rmf" and ".../c.rmf" to "c.rmf". The loop ends when the text fits or no folder is left,
// so a file name that is itself wider than MaxWidth is returned whole. A path without a slash has
// an empty folder and comes back unchanged.
QString RMShortenPath(const QString& Path, const QFontMetrics& Metrics, int MaxWidth) {
  QString result = Path;
  const qsizetype slash = Path.lastIndexOf(u'/');
  QString folder = Path.left(slash + 1);
  const QString name = Path.mid(slash + 1);
  while (!folder.isEmpty() && Metrics.horizontalAdvance(result) > MaxWidth) {
    if (folder == QStringLiteral("/.../"))
      folder = QStringLiteral(".../");
    else
      folder = RMDropFirstFolder(folder);
    result = folder + name;
  }
  return result;
}

// --- the unsaved-changes question -----------------------------------------------------------

bool TRMDesignerForm::AskToSaveChanges() {
  // Returns true when the caller may replace the report: nothing was modified, the user answered
  // No, or the save after Yes went through. Cancel, or closing the box, gives false, and the
  // caller must then leave the report alone.
  if (!GetModified()) return true;
  const QString text =
      RMLocalizedString(47306) + u' ' + RMLocalizedString(47336) + u' ' + QFileInfo(FileNameShown).fileName() + u'?';
  switch (endo::MessageBox(this, text, RMLocalizedString(47006), MB_YESNOCANCEL | MB_ICONQUESTION)) {
    case IDYES:
      btnFileSaveClick();
      // Save may lead into Save as, which the user can still cancel. The flag tells that apart
      // from a finished save, so a cancelled dialog does not lose the changes.
      return RMDesignerSaved;
    case IDNO:
      return true;
    default:
      return false;
  }
}

// --- new and open ---------------------------------------------------------------------------

void TRMDesignerForm::ConnectFileCommands() {
  // The actions, barFile and padExit come from BuildMenusAndToolbars, so this must run after it. A
  // menu item and its toolbar button share one slot and so behave alike.
  connect(BtnFileNew, &QAction::triggered, this, &TRMDesignerForm::BtnFileNewClick);
  connect(padFileNew, &QAction::triggered, this, &TRMDesignerForm::padFileNewClick);
  for (QAction* a : {padFileOpen, btnFileOpen})
    connect(a, &QAction::triggered, this, &TRMDesignerForm::btnFileOpenClick);
  for (QAction* a : {padFileSave, btnFileSave})
    connect(a, &QAction::triggered, this, &TRMDesignerForm::btnFileSaveClick);
  connect(padFileSaveAs, &QAction::triggered, this, &TRMDesignerForm::padFileSaveAsClick);
  connect(padOptions, &QAction::triggered, this, &TRMDesignerForm::padOptionsClick);
  connect(padFileProperty, &QAction::triggered, this, &TRMDesignerForm::padFilePropertyClick);
  // The keys are set on the menu actions alone. Qt treats one key on two enabled actions of a
  // window as ambiguous and triggers neither.
  padFileNew->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
  padFileOpen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  padFileSave->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  // The recent files stand between the file commands and Exit.
  for (int n = 1; n <= kRecentFileCount; ++n) {
    // The nine items are made once, empty and hidden; AddRecentFile later fills in their texts and
    // shows as many as are needed. Item n stands in slot n - 1 and passes n to the shared click
    // handler.
    auto* item = new QAction(this);
    item->setObjectName(QStringLiteral("itmFileFile") + QString::number(n));
    item->setProperty("Tag", n);
    item->setVisible(false);
    // Each item goes directly before Exit and so behind the one inserted before it, which puts
    // them in the order 1 to 9.
    barFile->insertAction(padExit, item);
    connect(item, &QAction::triggered, this, [this, n] { itmFileFile9Click(n); });
    itmFileFile[size_t(n - 1)] = item;
  }
  RecentSeparator = barFile->insertSeparator(padExit);
  RecentSeparator->setVisible(false);
}

// Index of Page in the report, 0 when it is not there.
static int PageIndex(TRMReport& Report, const TRMPage* Page) {
  for (int i = 0; i < Report.Pages()->GetCount(); ++i)
    if (Report.Pages()->GetPage(i) == Page) return i;
  return 0;
}

// The report's pages were replaced or emptied: nothing of the old page may
// be reached any more.
static void ForgetPage(TRMDesignerForm& Form) {
  // The handles go first, while the selection and the page they belong to are still set.
  Form.Surface->HideHandles();
  SelectionAnchor = nullptr;
  SelectionCount = 0;
  Form.Page = nullptr;
  // With -1, the next SetCurrentPage does not tell the objects of a "previous" page that they are
  // deactivated. The old index could by then name a page of the new report.
  Form.CurrentPageIndex = -1;
  if (Form.Inspector) Form.Inspector->ClearProperties();
}

// Replaces the report with an empty one of a single page. The question comes before any change,
// and ForgetPage comes before NewReport so that nothing still points to a page being freed. The
// new report counts as unmodified, but ChangedInDesigner is set because it is no longer the report
// the designer was opened with.
void TRMDesignerForm::BtnFileNewClick() {
  TRMReport* report = Report();
  if (!report || !AskToSaveChanges()) return;
  ClearUndoList();
  ClearRedoList();
  ForgetPage(*this);
  report->NewReport();
  TRMPage* page = report->Pages()->Add();
  page->CreateUniqueName();
  SetCurrentPage(0);
  SetCaptionFileName(Untitled());
  SetModified(false);
  report->ChangedInDesigner = true;
  if (TRMDesigner* component = RMCurrentDesignerComponent(); component && component->OnNewReport) {
    // The handler works on a local name, and whatever stands in it afterwards becomes the caption
    // and the name that Save uses.
    QString name = FileNameShown;
    component->OnNewReport(report, name);
    SetCaptionFileName(name);
  }
  // After the handler, which may have given the new report data sets.
  RMRefreshFieldsWindow();
}

// Offers the template dialog. Kind 1 is a template, with an empty name meaning a blank report, and
// Kind 2 a wizard. A cancelled dialog changes nothing.
void TRMDesignerForm::padFileNewClick() {
  TRMReport* report = Report();
  if (!report) return;
  if (TRMDesigner* component = RMCurrentDesignerComponent()) RMTemplateDir = component->TemplateDir;
  TRMTemplForm dialog(this);
  if (endo::ShowModal(&dialog) != QDialog::Accepted) return;
  // BtnFileNewClick asks about unsaved changes itself. Returning here keeps the user from being
  // asked twice.
  if (dialog.Kind == 1 && dialog.TemplateName.isEmpty()) {
    BtnFileNewClick();
    return;
  }
  // Loading a template or running a wizard replaces the report: the
  // unsaved changes are asked about first, as New and Open do.
  if (!AskToSaveChanges()) return;
  if (dialog.Kind == 1) {
    QStringList description;
    TRMPicture picture;
    {
      // Painting stays off while the pages are exchanged, since a paint in between could reach
      // objects of the old page.
      const endo::ScopedValue suspend(Surface->PaintSuspended, true);
      // ForgetPage clears the current page, so it is remembered here for the case that the
      // template cannot be loaded.
      TRMPage* before = CurrentPage();
      ForgetPage(*this);
      if (!report->LoadTemplate(dialog.TemplateName, description, picture, true)) {
        // A damaged template leaves the report as it was.
        Page = before;
        SetCurrentPage(PageIndex(*report, before));
        return;
      }
    }
    ClearUndoList();
    ClearRedoList();
    // The report keeps no link to the template: with the untitled name, Save asks for a file and
    // does not write over the template.
    SetCaptionFileName(Untitled());
    SetCurrentPage(0);
    RMRefreshFieldsWindow();
  } else if (dialog.Kind == 2 && dialog.Wizard) {
    ClearUndoList();
    ClearRedoList();
    // The wizard object lives only for this call and is freed when the branch ends, even when
    // DoCreateReport throws.
    std::unique_ptr<TRMReportWizard> wizard = dialog.Wizard.Create();
    wizard->DoCreateReport();
    RMRefreshFieldsWindow();
  }
}

// With an empty AFileName the user is asked for the file. An OnLoadReport handler takes the place
// of both the dialog and the loading. The steps after the loading run only when the whole report
// was replaced.
void TRMDesignerForm::OpenReport(const QString& AFileName) {
  TRMReport* report = Report();
  if (!report || !AskToSaveChanges()) return;
  QString name = AFileName;
  // True means that a new report is in place. A cancelled dialog, a failed load and a dictionary
  // all end with false and skip the closing steps.
  bool opened = true;
  {
    const endo::ScopedValue suspend(Surface->PaintSuspended, true);
    TRMDesigner* component = RMCurrentDesignerComponent();
    if (component && component->OnLoadReport) {
      component->OnLoadReport(report, name, opened);
    } else {
      bool isTemplate = true;
      if (!name.isEmpty()) {
        // A given name is sorted by its text, in upper or lower case; without ".rmf" in it, it is
        // read as a dictionary.
        isTemplate = name.toUpper().contains(QStringLiteral(".RMF"));
      } else {
        TRMFileDialogRequest request;
        request.Filter = TemplateFilter() + DictionaryFilter();
        if (component) request.InitialDir = component->OpenDir;
        opened = RMFileDialog(this, request);
        name = request.FileName;
        // After the dialog the chosen filter decides, not the extension: filter 1 is the report,
        // the other one the dictionary.
        isTemplate = request.FilterIndex == 1;
      }
      if (opened && isTemplate) {
        TRMPage* before = CurrentPage();
        ForgetPage(*this);
        opened = report->LoadFromFile(name);
        if (!opened) {
          // The failed load left the old pages in place, so the remembered page is shown again.
          // PageIndex finds its place, because ForgetPage had reset the index to -1.
          Page = before;
          SetCurrentPage(PageIndex(*report, before));
        }
      } else if (opened) {
        try {
          report->Dictionary()->LoadFromFile(name);
          // The report now holds what its file does not: closing must ask.
          SetModified(true);
          RMRefreshFieldsWindow();
        } catch (const std::exception& e) {
          ShowFileError(this, e);
        }
        // A dictionary goes into the report that is already open. The caption, the undo lists and
        // the recent files therefore stay as they are, even when the loading succeeded.
        opened = false;
      }
    }
  }
  if (!opened) {
    // Paints asked for during the suspended stretch drew nothing, so the surface is asked to paint
    // again.
    Surface->update();
    return;
  }
  ClearUndoList();
  ClearRedoList();
  // For a template this is a second call and does no harm; after an OnLoadReport handler it is the
  // first, and clears what still belongs to the old pages.
  ForgetPage(*this);
  SetCaptionFileName(name);
  SetModified(false);
  report->ChangedInDesigner = true;
  SetCurrentPage(0);
  RMRefreshFieldsWindow();
  AddRecentFile(name);
}

// --- save -----------------------------------------------------------------------------------

void TRMDesignerForm::btnFileSaveClick() {
  // There are three ways to save. An OnSaveReport handler takes the report whatever its name, an
  // untitled report without a handler goes to Save as, and the rest is written to FileNameShown.
  TRMReport* report = Report();
  if (!report) return;
  TRMDesigner* component = RMCurrentDesignerComponent();
  const bool handled = component && component->OnSaveReport;
  if (FileNameShown.compare(Untitled(), Qt::CaseInsensitive) == 0 && !handled) {
    padFileSaveAsClick();
    return;
  }
  if (handled) {
    RMDesignerSaved = true;
    QString name = FileNameShown;
    bool saved = true;
    // The third argument tells the handler which command called it: false for Save, true for Save
    // as.
    component->OnSaveReport(report, name, false, saved);
    if (saved) SetModified(false);
    return;
  }
  try {
    report->SaveToFile(FileNameShown);
  } catch (const std::exception& e) {
    // The old file is whole (the report is written through a temporary
    // file); the changes stay marked as unsaved.
    RMDesignerSaved = false;
    ShowFileError(this, e);
    return;
  }
  RMDesignerSaved = true;
  SetCaptionFileName(FileNameShown);
  SetModified(false);
  AddRecentFile(FileNameShown);
}

void TRMDesignerForm::padFileSaveAsClick() {
  TRMReport* report = Report();
  if (!report) return;
  // Cleared first, so that leaving by any of the dialogs below counts as not saved and a waiting
  // close or open is stopped.
  RMDesignerSaved = false;
  TRMDesigner* component = RMCurrentDesignerComponent();
  if (component && component->OnSaveReport) {
    QString name = FileNameShown;
    bool saved = true;
    component->OnSaveReport(report, name, true, saved);
    // When the handler clears saved, the command does not end here but goes on with the ordinary
    // file dialog.
    if (saved) {
      SetCaptionFileName(name);
      RMDesignerSaved = true;
      SetModified(false);
      return;
    }
  }
  TRMFileDialogRequest request;
  request.Save = true;
  request.Filter = TemplateFilter() + RMLocalizedString(47214) + QStringLiteral(" (*.rmt)|*.rmt|") + DictionaryFilter();
  if (component) request.InitialDir = component->SaveDir;
  request.FileName = FileNameShown;
  request.FilterIndex = 1;
  if (!RMFileDialog(this, request)) return;
  try {
    switch (request.FilterIndex) {
      case 1: {
        // The chosen filter fixes the extension: "a.rmt" picked under the first filter is written
        // as "a.rmf".
        const QString name = RMChangeFileExt(request.FileName, QStringLiteral(".rmf"));
        report->SaveToFile(name);
        SetCaptionFileName(name);
        RMDesignerSaved = true;
        AddRecentFile(name);
        break;
      }
      case 2: {
        QString name = RMChangeFileExt(request.FileName, QStringLiteral(".rmt"));
        if (component) RMTemplateDir = component->TemplateDir;
        if (!RMTemplateDir.isEmpty()) {
          // With a template folder set, only the file name of the user's choice is kept. Choosing
          // "/x/y.rmt" with the folder "/t" writes "/t/y.rmt".
          QString folder = RMTemplateDir;
          if (!folder.endsWith(u'/')) folder += u'/';
          name = folder + QFileInfo(name).fileName();
        }
        TRMTemplNewForm dialog(this);
        if (endo::ShowModal(&dialog) == QDialog::Accepted) {
          report->SaveTemplate(name, dialog.Description(), dialog.Picture);
          RMDesignerSaved = true;
        }
        break;
      }
      default:
        // The dictionary is not the report: the report stays unsaved.
        report->Dictionary()->SaveToFile(RMChangeFileExt(request.FileName, QStringLiteral(".rmd")));
        break;
    }
  } catch (const std::exception& e) {
    RMDesignerSaved = false;
    ShowFileError(this, e);
    return;
  }
  // The modified mark goes only after a report or a template was written. A saved dictionary or a
  // cancelled description form leaves the flag false and the mark in place.
  if (RMDesignerSaved) SetModified(false);
}

// --- exit and the close query -----------------------------------------------------------------

void TRMDesignerForm::btnExitClick() { accept(); }

// Returns whether the window may close. Outside full mode, and when the component has CloseQuery
// off, it closes without a question even if the report was modified.
bool TRMDesignerForm::FormCloseQuery(int& Result) {
  TRMReport* report = Report();
  if (!report || !report->Modified || !FullMode) return true;
  TRMDesigner* component = RMCurrentDesignerComponent();
  if (component && !component->CloseQuery) return true;
  const QString text =
      RMLocalizedString(47306) + u' ' + RMLocalizedString(47336) + u' ' + QFileInfo(FileNameShown).fileName() + u'?';
  switch (endo::MessageBox(this, text, RMLocalizedString(47006), MB_YESNOCANCEL | MB_ICONQUESTION)) {
    case IDNO:
      // No closes the window but turns the result into a cancel, so whoever ran the designer
      // learns that the changes were not accepted.
      Result = mrCancel;
      return true;
    case IDYES:
      btnFileSaveClick();
      return RMDesignerSaved;
    default:
      return false;
  }
}

// QDialog's accept and reject both end here, so Exit and closing the window pass through the same
// question. Returning early keeps the window open.
void TRMDesignerForm::done(int Result) {
  if (!FormCloseQuery(Result)) return;
  // The line panel is a window of its own and could otherwise stay on the screen.
  LinePanel->hide();
  TRMReportDesigner::done(Result);
}

// --- recent files ---------------------------------------------------------------------------

void TRMDesignerForm::AddRecentFile(const QString& FileName) {
  // Moves the name to the front of the list and rebuilds the menu items. An empty name adds
  // nothing and only refreshes the menu, which is how LoadRecentFiles uses it. A name that differs
  // only in case counts as the same file, and the oldest entry drops out when a tenth comes in.
  if (!FileName.isEmpty()) {
    for (qsizetype i = 0; i < RecentFiles.size(); ++i)
      if (RecentFiles[i].compare(FileName, Qt::CaseInsensitive) == 0) {
        RecentFiles.removeAt(i);
        break;
      }
    RecentFiles.insert(0, FileName);
    while (RecentFiles.size() > kRecentFileCount) RecentFiles.removeLast();
  }
  int shown = int(RecentFiles.size());
  // The component can lower the number of items shown; the list itself keeps its entries.
  if (TRMDesigner* component = RMCurrentDesignerComponent()) shown = std::min(shown, component->OpenFileCount());
  const QFontMetrics metrics(font());
  for (int n = 1; n <= kRecentFileCount; ++n) {
    QAction* item = itmFileFile[size_t(n - 1)];
    if (n <= shown) {
      // The ampersand makes the number the item's access key, so the digit opens the file while
      // the menu is down.
      item->setText(u'&' + QString::number(n) + u' ' + RMShortenPath(RecentFiles[n - 1], metrics, kRecentCaptionWidth));
      item->setVisible(true);
    } else {
      item->setVisible(false);
    }
  }
  RecentSeparator->setVisible(shown > 0);
}

void TRMDesignerForm::itmFileFile9Click(int Tag) {
  const int index = Tag - 1;
  if (index < 0 || index >= RecentFiles.size()) return;
  // A copy is needed: OpenReport ends in AddRecentFile, which removes and inserts entries of this
  // very list.
  const QString name = RecentFiles[index];
  // A file that is gone is left alone; its entry stays.
  if (QFileInfo(name).isFile()) OpenReport(name);
}

// --- settings -------------------------------------------------------------------------------

void TRMDesignerForm::LoadRecentFiles() {
  {
    // One reading of the key store for every value below (a batch without
    // Commit writes nothing).
    const TRegistryBatch reading;
    const TRegistryIniFile ini(RMRegistryKey());
    const QString section = QStringLiteral("Form\\") + objectName();
    // Read here and not in LoadSettings, because the decision below falls before the other
    // settings are loaded.
    AutoOpenLastFile = ini.ReadBool(section, QStringLiteral("AutoOpenLastFile"), false);
    if (FullMode) {
      RecentFiles.clear();
      for (int n = 1; n <= kRecentFileCount; ++n) {
        const QString name =
            ini.ReadString(QString::fromLatin1(kRecentSection), QStringLiteral("File") + QString::number(n), QString());
        // The entries are numbered without gaps, so the first missing one ends the list.
        if (name.isEmpty()) break;
        RecentFiles.append(name);
      }
    }
  }
  AddRecentFile(QString());
  TRMReport* report = Report();
  // Only a report that came in without pages is filled from the last file. FormShow adds its blank
  // page after this call, since that page would make the count 1 and prevent the loading.
  if (report && report->Pages()->GetCount() == 0 && AutoOpenLastFile && !RecentFiles.isEmpty())
    report->LoadFromFile(RecentFiles.first());
}

// Runs at the end of FormShow, when the inspector exists and inspectorShowPending_ is set. A value
// that is missing gets its default, and the choices are checked so that an unknown number cannot
// reach the grid or the units.
void TRMDesignerForm::LoadSettings() {
  // One reading of the key store for all the settings and placements.
  const TRegistryBatch reading;
  const TRegistryIniFile ini(RMRegistryKey());
  const QString section = QStringLiteral("Form\\") + objectName();
  SetGridShow(ini.ReadBool(section, QStringLiteral("GridShow"), true));
  SetGridAlign(ini.ReadBool(section, QStringLiteral("GridAlign"), true));
  // A step of 0 or less would divide by zero when snapping.
  SetGridSize(ReadChoice(ini, section, QStringLiteral("GridSize"), 4, {4, 8, 18}));
  SetUnits(ReadChoice(ini, section, QStringLiteral("Units"), 0, {0, 1, 2}));
  EditAfterInsert = ini.ReadBool(section, QStringLiteral("EditAfterInsert"), false);
  Selection = ReadChoice(ini, section, QStringLiteral("Selection"), 0, {0, 1});
  PagePosition = ReadChoice(ini, section, QStringLiteral("PagePosition"), 5, {3, 4, 5});
  BandTitles = ini.ReadBool(section, QStringLiteral("BandTitles"), true);
  // The drawing code and the property names read their own shared copies, so both are set together
  // with the members here and in padOptionsClick.
  TRMBandView::ShowBandTitles = BandTitles;
  LocalPropNames = ini.ReadBool(section, QStringLiteral("LocalPropNames"), false);
  RMGetLocale()->LocalPropNames = LocalPropNames;
  UseTableName = ini.ReadBool(section, QStringLiteral("UseTableName"), true);
  if (Inspector) {
    const QString inspector = QString::fromLatin1(kInspectorSection);
    if (ini.ValueExists(inspector, QStringLiteral("XPosition"))) RMRestoreFormPosition(Inspector);
    Inspector->SplitPos = std::max(kMinSplitPos, ini.ReadInteger(inspector, QStringLiteral("SplitPos"), 75));
    const bool visible = ini.ReadBool(inspector, QStringLiteral("isVisible"), true);
    // For a modal designer the inspector is not shown yet: the stored value only decides whether
    // the queued step of FormShow will show it.
    if (inspectorShowPending_)
      inspectorShowPending_ = visible;
    else
      Inspector->setVisible(visible);
  }
  // The field window left open comes back beside the designer, which keeps the focus; a modal
  // designer shows it once it is up, as it does the property list.
  if (FullMode && ini.ReadBool(QString::fromLatin1(kFieldsSection), QStringLiteral("isVisible"), true)) {
    if (inspectorShowPending_)
      fieldsShowPending_ = true;
    else
      ShowInsFieldsWindow(false);
  }
  // The window's place is looked up under the class name, while the settings above use the object
  // name. Without a stored place the window keeps the one it has.
  if (ini.ValueExists(QStringLiteral("Form\\") + QString::fromLatin1(metaObject()->className()),
                      QStringLiteral("XPosition")))
    RMRestoreFormPosition(this);
  Surface->PlaceSurface();
  Surface->RedrawAll();
}

// Everything is written as one batch that takes effect at Commit. The destructor calls this, so a
// failing key store is reported here and the exception does not travel on.
void TRMDesignerForm::SaveSettings() {
  try {
    TRegistryBatch batch;
    TRegistryIniFile ini(RMRegistryKey());
    const QString section = QStringLiteral("Form\\") + objectName();
    WriteBoolText(ini, section, QStringLiteral("AutoOpenLastFile"), AutoOpenLastFile);
    WriteBoolText(ini, section, QStringLiteral("GridShow"), GridShow);
    WriteBoolText(ini, section, QStringLiteral("GridAlign"), GridAlign);
    WriteIntText(ini, section, QStringLiteral("GridSize"), GridSize);
    WriteIntText(ini, section, QStringLiteral("Units"), Units);
    WriteBoolText(ini, section, QStringLiteral("EditAfterInsert"), EditAfterInsert);
    WriteIntText(ini, section, QStringLiteral("Selection"), Selection);
    WriteIntText(ini, section, QStringLiteral("PagePosition"), PagePosition);
    WriteBoolText(ini, section, QStringLiteral("BandTitles"), BandTitles);
    WriteBoolText(ini, section, QStringLiteral("LocalPropNames"), LocalPropNames);
    WriteBoolText(ini, section, QStringLiteral("UseTableName"), UseTableName);
    if (Inspector) RMSaveFormPosition(Inspector);
    RMSaveFormPosition(this);
    // The inspector is hidden with the designer window when that closes:
    // what counts is whether it was shown.
    const QString inspector = QString::fromLatin1(kInspectorSection);
    // A window that went away only because the designer did is not marked hidden by itself, so
    // isHidden is asked and not isVisible. An inspector still waiting to be shown counts as shown.
    WriteBoolText(ini, inspector, QStringLiteral("isVisible"),
                  Inspector && (!Inspector->isHidden() || inspectorShowPending_));
    WriteIntText(ini, inspector, QStringLiteral("SplitPos"), Inspector ? Inspector->SplitPos : 75);
    // The field window hides with the designer: what counts is whether its user had closed it.
    WriteBoolText(ini, QString::fromLatin1(kFieldsSection), QStringLiteral("isVisible"), FieldsWindowOpen());
    if (FullMode) {
      // The section is emptied first; otherwise a list that had become shorter would leave old
      // entries behind its last one.
      ini.EraseSection(QString::fromLatin1(kRecentSection));
      for (qsizetype i = 0; i < RecentFiles.size(); ++i)
        ini.WriteString(QString::fromLatin1(kRecentSection), QStringLiteral("File") + QString::number(i + 1),
                        RecentFiles[i]);
    }
    batch.Commit();
  } catch (const ERegistryException& e) {
    ShowFileError(this, e);
  }
}

// --- options and report properties ------------------------------------------------------------

void TRMDesignerForm::padOptionsClick() {
  // The dialog is filled from the members and read back only on OK. Nothing goes to the key store
  // here; SaveSettings writes the values when the designer is destroyed.
  TRMDesOptionsForm dialog(this);
  dialog.CB1->setChecked(GridShow);
  dialog.CB2->setChecked(GridAlign);
  dialog.RB1->setChecked(GridSize == 4);
  dialog.RB2->setChecked(GridSize == 8);
  dialog.RB3->setChecked(GridSize == 18);
  dialog.CB6->setChecked(Selection == 1);
  dialog.RB6->setChecked(Units == 0);
  dialog.RB7->setChecked(Units == 1);
  dialog.RB8->setChecked(Units == 2);
  dialog.CB4->setChecked(EditAfterInsert);
  dialog.CB5->setChecked(BandTitles);
  dialog.RB9->setChecked(PagePosition == 5);
  dialog.RB10->setChecked(PagePosition == 3);
  dialog.RB11->setChecked(PagePosition == 4);
  dialog.CB7->setChecked(LocalPropNames);
  dialog.chkAutoOpenLastFile->setChecked(AutoOpenLastFile);
  if (endo::ShowModal(&dialog) != QDialog::Accepted) return;
  SetGridShow(dialog.CB1->isChecked());
  SetGridAlign(dialog.CB2->isChecked());
  // The last button of each group needs no test: if neither of the others is checked, it is the
  // chosen one. The same holds for the units and the page position.
  SetGridSize(dialog.RB1->isChecked() ? 4 : dialog.RB2->isChecked() ? 8 : 18);
  Selection = dialog.CB6->isChecked() ? 1 : 0;
  SetUnits(dialog.RB6->isChecked() ? 0 : dialog.RB7->isChecked() ? 1 : 2);
  EditAfterInsert = dialog.CB4->isChecked();
  BandTitles = dialog.CB5->isChecked();
  TRMBandView::ShowBandTitles = BandTitles;
  PagePosition = dialog.RB9->isChecked() ? 5 : dialog.RB10->isChecked() ? 3 : 4;
  LocalPropNames = dialog.CB7->isChecked();
  RMGetLocale()->LocalPropNames = LocalPropNames;
  AutoOpenLastFile = dialog.chkAutoOpenLastFile->isChecked();
  const int page = CurrentPageIndex;
  CurrentPageIndex = -1;
  // Setting the page again redraws it with the new options and refreshes the toolbars and the
  // inspector. Without a current page, -1 is raised to 0.
  SetCurrentPage(std::max(0, page));
}

void TRMDesignerForm::padFilePropertyClick() {
  TRMReport* report = Report();
  if (!report) return;
  TRMReportProperty dialog(this);
  // The dialog edits a copy, so Cancel leaves the report's own information untouched.
  dialog.ReportInfo.Assign(report->ReportInfo);
  if (endo::ShowModal(&dialog) != QDialog::Accepted) return;
  report->ReportInfo.Assign(dialog.ReportInfo);
}
