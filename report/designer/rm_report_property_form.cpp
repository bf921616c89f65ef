/*
 * Edits a copy of the report's texts held in ReportInfo. The caller sets ReportInfo before showing
 * the dialog and reads it after acceptance. Showing the dialog runs FormShow, which fills the
 * inputs, and closing it goes through done, which copies them back only on OK.
 */
#include "report/designer/rm_report_property_form.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "report/designer/rm_dialog_text.h"
#include "report/expr/rm_library.h"
#include "report/model/rm_controls.h"

TRMReportProperty::TRMReportProperty(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("RMReportProperty"));
  setFont(RMDialogFont());
  setWindowTitle(RMLocalizedString(45820));
  resize(361, 239);
  GroupBox1 = new QGroupBox(this);
  auto* form = new QFormLayout(GroupBox1);
  // Label is taken by reference, so each call also sets the matching member pointer.
  auto row = [&](QLabel*& Label, int Id, QWidget* Input) {
    Label = new QLabel(RMLocalizedString(Id), GroupBox1);
    form->addRow(Label, Input);
  };
  edtTitle = new QLineEdit(GroupBox1);
  edtAuthor = new QLineEdit(GroupBox1);
  edtCompany = new QLineEdit(GroupBox1);
  edtCopyRight = new QLineEdit(GroupBox1);
  memComment = new QPlainTextEdit(GroupBox1);
  memComment->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  row(lblTitle, 45815, edtTitle);
  row(lblAuthor, 45816, edtAuthor);
  row(lblCompany, 45817, edtCompany);
  row(lblCopyRight, 45818, edtCopyRight);
  row(lblComment, 45819, memComment);
  QHBoxLayout* buttons = RMOkCancelRow(this, btnOK, btnCancel);
  auto* outer = new QVBoxLayout(this);
  outer->addWidget(GroupBox1);
  outer->addLayout(buttons);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TRMReportProperty::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  FormShow();
}

void TRMReportProperty::FormShow() {
  edtTitle->setText(ReportInfo.Title);
  edtAuthor->setText(ReportInfo.Author);
  edtCompany->setText(ReportInfo.Company);
  edtCopyRight->setText(ReportInfo.CopyRight);
  memComment->setPlainText(ReportInfo.Comment);
  // Read back from the editor, not taken from ReportInfo, because the editor turns "\r\n" into
  // "\n"; comparing with the original text would make an untouched comment look edited.
  shownComment_ = memComment->toPlainText();
}

// Accept and reject both end here. The copy comes before QDialog::done, so handlers of its signals
// already see the new texts.
void TRMReportProperty::done(int Result) {
  if (Result == QDialog::Accepted) {
    ReportInfo.Title = edtTitle->text();
    ReportInfo.Author = edtAuthor->text();
    ReportInfo.Company = edtCompany->text();
    ReportInfo.CopyRight = edtCopyRight->text();
    // A comment left as it was keeps its own line breaks ("\r\n" too).
    if (memComment->toPlainText() != shownComment_) ReportInfo.Comment = memComment->toPlainText();
  }
  QDialog::done(Result);
}
