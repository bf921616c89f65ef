/*
 * Edits the words of one category in table `other`, all through one query, ADOQuery1. The category
 * has to be set before the window is shown, because showing it runs FormActivate, which reads the
 * list by category_. A click on an entry copies it to chosen_ and to Edit1; changing and deleting
 * then find the row by chosen_, while Edit1 holds the new text. Each write reloads the list
 * through FormActivate, and closing makes the main window refill its own lists.
 */
#include "app/records/edit_form.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/data/data_module.h"
#include "app/shell/main_form.h"
#include "platform/db/ado.h"

Tedit_form::Tedit_form(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("edit_form"));
  setWindowTitle(QStringLiteral("项目编辑"));
  lstItem = new QListWidget(this);
  lstItem->setObjectName(QStringLiteral("lstItem"));
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  auto button = [this](const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(QLatin1String(name));
    // Push buttons in a dialog are auto-default, so without this Enter in Edit1 would press one of
    // them.
    b->setAutoDefault(false);
    return b;
  };
  btnadd = button("btnadd", QStringLiteral("增加"));
  btnmod = button("btnmod", QStringLiteral("更改"));
  btndel = button("btndel", QStringLiteral("删除"));
  btnclose = button("btnclose", QStringLiteral("确定"));
  SpeedButton1 = button("SpeedButton1", QStringLiteral("取消"));
  // Edit1 starts empty and textChanged fires only on a change, so the state that Edit1Change would
  // give is set by hand.
  for (QPushButton* b : {btnadd, btnmod, btndel}) b->setEnabled(false);

  auto* buttons = new QVBoxLayout;
  for (QPushButton* b : {btnadd, btnmod, btndel, btnclose, SpeedButton1}) buttons->addWidget(b);
  buttons->addStretch();
  auto* left = new QVBoxLayout;
  left->addWidget(lstItem);
  left->addWidget(Edit1);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left);
  layout->addLayout(buttons);
  resize(320, 300);

  ADOQuery1 = new TADOQuery(this);
  connect(lstItem, &QListWidget::itemClicked, this, &Tedit_form::lstItemClick);
  connect(Edit1, &QLineEdit::textChanged, this, &Tedit_form::Edit1Change);
  connect(btnadd, &QPushButton::clicked, this, &Tedit_form::btnaddClick);
  connect(btnmod, &QPushButton::clicked, this, &Tedit_form::btnmodClick);
  connect(btndel, &QPushButton::clicked, this, &Tedit_form::btndelClick);
  connect(btnclose, &QPushButton::clicked, this, &Tedit_form::btncloseClick);
  connect(SpeedButton1, &QPushButton::clicked, this, &Tedit_form::SpeedButton1Click);
}

void Tedit_form::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormActivate();
}

void Tedit_form::FormActivate() {
  // Emptying Edit1 also disables the three buttons through Edit1Change; emptying chosen_ keeps a
  // later change or deletion from using an entry of the old list.
  Edit1->clear();
  chosen_.clear();
  ADOQuery1->Close();
  ADOQuery1->SetConnection(DataModuleConnection());
  ADOQuery1->SQL()->SetText(QStringLiteral("select * from other where nb=:name"));
  ADOQuery1->Parameters()->ParamByName(QStringLiteral("name"))->SetValue(category_);
  ADOQuery1->Open();
  lstItem->clear();
  for (ADOQuery1->First(); !ADOQuery1->Eof(); ADOQuery1->Next())
    lstItem->addItem(ADOQuery1->FieldByName(QStringLiteral("name"))->AsString());
  ADOQuery1->Close();
}

void Tedit_form::lstItemClick() {
  if (QListWidgetItem* item = lstItem->currentItem()) {
    chosen_ = item->text();
    Edit1->setText(chosen_);
  }
}

void Tedit_form::Edit1Change() {
  const bool any = !Edit1->text().isEmpty();
  for (QPushButton* b : {btnadd, btnmod, btndel}) b->setEnabled(any);
}

// Only makes room for a new word; the insert is done by btncloseClick.
void Tedit_form::btnaddClick() { Edit1->clear(); }

void Tedit_form::btncloseClick() {
  const QString word = Edit1->text().trimmed();
  if (word.isEmpty()) return;  // an empty word would be an empty list entry
  ADOQuery1->Close();
  ADOQuery1->SQL()->SetText(QStringLiteral("select * from other"));
  ADOQuery1->Open();
  ADOQuery1->Append();
  ADOQuery1->FieldByName(QStringLiteral("name"))->SetAsString(word);
  ADOQuery1->FieldByName(QStringLiteral("nb"))->SetAsString(category_);
  ADOQuery1->Post();
  FormActivate();
}

bool Tedit_form::OpenChosenRow() {
  if (chosen_.isEmpty()) return false;
  ADOQuery1->Close();
  // Here :name is the category and :name2 the word. The query stays open on the result so that the
  // caller can edit or delete the row.
  ADOQuery1->SQL()->SetText(QStringLiteral("select * from other where (nb=:name)and(name=:name2)"));
  ADOQuery1->Parameters()->ParamByName(QStringLiteral("name"))->SetValue(category_);
  ADOQuery1->Parameters()->ParamByName(QStringLiteral("name2"))->SetValue(chosen_);
  ADOQuery1->Open();
  return !ADOQuery1->IsEmpty();
}

void Tedit_form::btnmodClick() {
  const QString word = Edit1->text().trimmed();
  if (word.isEmpty() || !OpenChosenRow()) return;
  // Where several rows hold the same word, only the first is renamed.
  ADOQuery1->First();
  ADOQuery1->Edit();
  ADOQuery1->FieldByName(QStringLiteral("name"))->SetAsString(word);
  ADOQuery1->Post();
  FormActivate();
}

void Tedit_form::btndelClick() {
  if (!OpenChosenRow()) return;
  ADOQuery1->First();
  ADOQuery1->Delete();
  Edit1->clear();
  FormActivate();
}

void Tedit_form::SpeedButton1Click() { close(); }

void Tedit_form::FormClose() {
  if (Form1) Form1->RefillWordLists();
}

// Closing a visible dialog goes through reject, which ends here like accept, so the main window's
// lists are refilled either way.
void Tedit_form::done(int result) {
  FormClose();
  QDialog::done(result);
}
