/*
 * Builds a row of ten tool buttons that move through and edit the data set behind a data source. A
 * private data link turns the data set's notices into UpdateButtons, which enables each button by
 * asking CanClick. A click goes to BtnClick, which names the step through StepOf, runs the
 * matching data set call and shows a failure in a message box. Buttons, glyphs, captions and
 * withheld reasons are all indexed by the TNavigateBtn value, so their orders must agree.
 */
#include "app/shell/db_nav_plus.h"

#include <QHBoxLayout>
#include <QStyle>
#include <QToolButton>

#include "platform/base/exception.h"
#include "platform/core/failure_words.h"
#include "platform/core/message_box.h"
#include "platform/db/data_set.h"
#include "platform/db/data_set_refusal.h"

// Follows the data set's state and position for the buttons.
class TDBNavPlus::NavDataLink : public TDataLink {
 public:
  explicit NavDataLink(TDBNavPlus* nav) : nav_(nav) {}

 protected:
  // Each notice leads to the same full recomputation, because state, record count and position can
  // each change what CanClick answers. UpdateButtons dereferences the buttons, so a source may be
  // attached only after the constructor has made them.
  void ActiveChanged() override { nav_->UpdateButtons(); }
  void EditingChanged() override { nav_->UpdateButtons(); }
  void DataSetChanged() override { nav_->UpdateButtons(); }
  void DataSetScrolled(int) override { nav_->UpdateButtons(); }

 private:
  TDBNavPlus* nav_;
};

namespace {

// What the data set refused, in the user's words.
QString RefusalWords(const EDataSetRefused& refused) {
  // There is no default case: a refusal not listed here falls through to the general sentence
  // after the switch.
  switch (refused.Refusal()) {
    case drClosed:
      return QStringLiteral("数据没有打开");
    case drEmpty:
      return QStringLiteral("没有记录");
    case drReadOnly:
      return QStringLiteral("这些数据不能修改");
    case drNotEditing:
      return QStringLiteral("没有正在编辑的记录");
    case drRequired:
      return QStringLiteral("有必须填写的项目没有填写");
    case drRowGone:
      return QStringLiteral("记录已被删除或修改");
  }
  return QStringLiteral("数据不能执行此操作");
}

}  // namespace

TDBNavPlus::TDBNavPlus(QWidget* parent) : QWidget(parent), link_(std::make_unique<NavDataLink>(this)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // In TNavigateBtn order: the loop index picks the glyph here and becomes the button's identity
  // in the click handler, so index 5 is both the trash icon and nbDelete.
  const QStyle::StandardPixmap glyphs[kButtonCount] = {QStyle::SP_MediaSkipBackward,      QStyle::SP_MediaSeekBackward,
                                                       QStyle::SP_MediaSeekForward,       QStyle::SP_MediaSkipForward,
                                                       QStyle::SP_FileDialogNewFolder,    QStyle::SP_TrashIcon,
                                                       QStyle::SP_FileDialogDetailedView, QStyle::SP_DialogApplyButton,
                                                       QStyle::SP_DialogCancelButton,     QStyle::SP_BrowserReload};
  for (int i = 0; i < kButtonCount; ++i) {
    auto* button = new QToolButton(this);
    button->setObjectName(QStringLiteral("NavButton%1").arg(i));
    button->setIcon(style()->standardIcon(glyphs[i]));
    row->addWidget(button);
    buttons_[static_cast<size_t>(i)] = button;
    connect(button, &QToolButton::clicked, this, [this, i] { BtnClick(static_cast<TNavigateBtn>(i)); });
  }
  SetCaptions(DefaultCaptions());
  // Called directly because the setters return early when the value equals the member's default,
  // which would leave the first layout unapplied.
  ApplyLayout();
  UpdateButtons();
}

// Defined here, where NavDataLink is a complete type, as the unique_ptr needs in order to delete
// it.
TDBNavPlus::~TDBNavPlus() = default;

TDataSource* TDBNavPlus::DataSource() const { return link_->DataSource(); }

void TDBNavPlus::SetDataSource(TDataSource* source) {
  link_->SetDataSource(source);
  UpdateButtons();
}

bool TDBNavPlus::CanClick(TNavigateBtn which) const {
  // Tested before the data set, so that no state or position can turn a withheld button back on.
  if (!withheld_[which].isEmpty()) return false;
  TDataSet* data = link_->Active() ? link_->DataSet() : nullptr;
  if (!data) return false;
  const bool editing = data->State() == dsEdit || data->State() == dsInsert;
  const int count = data->RecordCount();
  // Compared as a position counted from 1: with 3 records, position 1 turns off first and prior,
  // position 3 turns off next and last, and position 2 leaves all four on.
  const int at = data->RecNo();
  switch (which) {
    case nbFirst:
    case nbPrior:
      return count > 0 && at > 1;
    case nbNext:
    case nbLast:
      return count > 0 && at < count;
    case nbInsert:
      return data->CanModify() && !editing;
    case nbDelete:
      // Unlike insert and edit, delete stays available while a record is being edited.
      return data->CanModify() && count > 0;
    case nbEdit:
      return data->CanModify() && count > 0 && !editing;
    case nbPost:
    case nbCancel:
      return editing;
    case nbRefresh:
      return data->State() == dsBrowse;
  }
  return false;
}

void TDBNavPlus::Withhold(TNavigateBtn which, const QString& reason) {
  withheld_[which] = reason;
  UpdateButtons();
}

void TDBNavPlus::UpdateButtons() {
  for (int i = 0; i < kButtonCount; ++i)
    buttons_[static_cast<size_t>(i)]->setEnabled(CanClick(static_cast<TNavigateBtn>(i)));
}

QStringList TDBNavPlus::DefaultCaptions() {
  return {QStringLiteral("First"),  QStringLiteral("Prior"),  QStringLiteral("Next"), QStringLiteral("Last"),
          QStringLiteral("Insert"), QStringLiteral("Delete"), QStringLiteral("Edit"), QStringLiteral("Accept"),
          QStringLiteral("Undo"),   QStringLiteral("Refresh")};
}

void TDBNavPlus::SetCaptions(const QStringList& captions) {
  // Kept as given, even when shorter or longer than the row, so Captions() may differ from what is
  // shown: after a list of two, button 2 still reads "Next".
  captions_ = captions;
  const QStringList defaults = DefaultCaptions();
  for (int i = 0; i < kButtonCount; ++i)
    buttons_[static_cast<size_t>(i)]->setText(i < captions.size() ? captions[i] : defaults[i]);
  update();
}

void TDBNavPlus::SetLayout(TButtonLayout layout) {
  if (layout == layout_) return;
  layout_ = layout;
  ApplyLayout();
}

void TDBNavPlus::SetSpacing(int spacing) {
  if (spacing == spacing_) return;
  spacing_ = spacing;
  ApplyLayout();
}

void TDBNavPlus::SetMargin(int margin) {
  if (margin == margin_) return;
  margin_ = margin;
  ApplyLayout();
}

// Only two arrangements result: top and bottom both put the caption under the glyph, left and
// right both put it beside the glyph.
void TDBNavPlus::ApplyLayout() {
  // The glyph-and-caption arrangement; spacing and margin become padding
  // (a margin of -1 centres the content, the button's own default).
  const Qt::ToolButtonStyle style =
      layout_ == blGlyphTop || layout_ == blGlyphBottom ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonTextBesideIcon;
  for (QToolButton* button : buttons_) {
    button->setToolButtonStyle(style);
    // Margin 4 with spacing 2 gives 6px of padding. A negative margin clears the style sheet, and
    // spacing then has no effect, as with the initial values -1 and 2.
    button->setStyleSheet(margin_ >= 0 ? QStringLiteral("QToolButton { padding: %1px; }").arg(margin_ + spacing_)
                                       : QString());
  }
  update();
}

void TDBNavPlus::SetRecordWords(const QString& record, const QString& concerned) {
  record_ = record;
  concerned_ = concerned;
}

QString TDBNavPlus::StepOf(TNavigateBtn which) const {
  if (record_.isEmpty()) return QString();
  TDataSet* data = link_->DataSet();
  const bool editing = data && (data->State() == dsEdit || data->State() == dsInsert);
  // These three keep their own names whether or not a record is being edited, so they are settled
  // before the editing test below.
  switch (which) {
    case nbDelete:
      return QStringLiteral("删除") + record_;
    case nbCancel:
      return QStringLiteral("取消编辑") + record_;
    case nbPost:
      return QStringLiteral("保存") + record_;
    default:
      break;
  }
  // Every other step stores the record being edited first.
  if (editing) return QStringLiteral("保存") + record_;
  // Reached only when no record is being edited. The default covers the four moves: with record
  // words "用户", next is "读取用户" here but "保存用户" during an edit.
  switch (which) {
    case nbInsert:
      return QStringLiteral("增加") + record_;
    case nbEdit:
      return QStringLiteral("编辑") + record_;
    case nbRefresh:
      return QStringLiteral("刷新") + record_;
    default:
      return QStringLiteral("读取") + record_;
  }
}

void TDBNavPlus::BtnClick(TNavigateBtn which) {
  TDataSet* data = link_->DataSet();
  // CanClick is not consulted here, so a call from the program can reach the data set even when
  // the button is disabled; what the data set refuses is caught below.
  if (!data || !data->Active()) return;
  // Comes before the delete question, so the user is not asked to confirm something that will not
  // be done.
  if (!withheld_[which].isEmpty()) {
    const QString step = StepOf(which);
    MessageDlg(endo::FailureText(step.isEmpty() ? QStringLiteral("操作") : step, withheld_[which]), mtError, mbOK,
               this);
    return;
  }
  // An empty data set skips the question, as there is no record to confirm; the call still goes to
  // the data set.
  if (which == nbDelete && confirmDelete_ && !data->IsEmpty() &&
      endo::MessageDlgCaptioned(QStringLiteral("确定删除当前记录吗？"), mtConfirmation, mbYes | mbNo, {}, mbNo, this) !=
          mrYes)
    return;
  // Named before the step runs, since the name depends on the editing state and the step can
  // change that state before it fails.
  const QString step = StepOf(which);
  auto run = [&] {
    switch (which) {
      case nbFirst:
        data->First();
        break;
      case nbPrior:
        data->Prior();
        break;
      case nbNext:
        data->Next();
        break;
      case nbLast:
        data->Last();
        break;
      case nbInsert:
        data->Insert();
        break;
      case nbDelete:
        data->Delete();
        break;
      case nbEdit:
        data->Edit();
        break;
      case nbPost:
        data->Post();
        break;
      case nbCancel:
        data->Cancel();
        break;
      case nbRefresh:
        data->Refresh();
        break;
    }
  };
  try {
    run();
  } catch (const EAbort&) {
    // the user stopped the step: nothing to tell
  } catch (const EDataSetRefused& refused) {
    // Only a click the buttons' state did not foresee (another window's
    // change, the program's own call) gets here.
    MessageDlg(endo::FailureText(step.isEmpty() ? QStringLiteral("操作") : step, RefusalWords(refused)), mtError, mbOK,
               this);
  } catch (const std::exception& e) {
    // The only message that passes on concerned_; refusals and withheld reasons are told without
    // it. Without record words the step is called "操作".
    MessageDlg(endo::UserMessage(step.isEmpty() ? QStringLiteral("操作") : step, concerned_, e), mtError, mbOK, this);
  }
}
