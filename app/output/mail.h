#pragma once
// Mail with picture attachments: the message is written as a MIME file into
// "Email/" and handed to the desktop's mail client (xdg-email), whose
// compose window lets the user choose the recipient and send.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

class TForm1;

// Result codes of a send (0 success).
enum TMailResult {
  MAPI_NO_CLIENT = -1,  // no mail client could be started
  SUCCESS_SUCCESS = 0,
  MAPI_E_USER_ABORT = 1,
  MAPI_E_FAILURE = 2,
  MAPI_E_LOGIN_FAILURE = 3,
  MAPI_E_INSUFFICIENT_MEMORY = 5,
  MAPI_E_TOO_MANY_FILES = 9,
  MAPI_E_TOO_MANY_RECIPIENTS = 10,
  MAPI_E_ATTACHMENT_NOT_FOUND = 11,
  MAPI_E_ATTACHMENT_OPEN_FAILURE = 12,
  MAPI_E_UNKNOWN_RECIPIENT = 14,
  MAPI_E_BAD_RECIPTYPE = 15,
  MAPI_E_TEXT_TOO_LARGE = 18,
  MAPI_E_AMBIGUOUS_RECIPIENT = 21,
};

// The error's name in double quotes ("\"MAPI_E_FAILURE\""); empty for
// codes without a name, -1 included.
QString MapiErrorName(int code);

struct TMailMessage {
  QStringList to, cc, bcc;
  QStringList attachments;  // full paths
  QString body;             // none when empty
  QString subject;          // none when empty
  QString senderName;
  QString senderAddress;  // empty: no originator
};

// The message as a MIME file (UTF-8 text, base64 attachments). A CR or LF
// in a header value becomes a blank. Throws Exception naming an attachment
// that cannot be read.
QByteArray BuildMimeMessage(const TMailMessage& message, const QString& boundary = QString());

// The message as a mailto address: "mailto:" and the "to" recipients, then
// one field each for every "cc" and "bcc" recipient, the subject, the text
// (its line breaks as CR LF) and every attachment (its full path), each
// percent-encoded as UTF-8 but for letters, digits, "-._~", '@' and '/'. A
// CR or LF in a recipient or the subject becomes a blank.
QString MailtoAddress(const TMailMessage& message);

// The mail client's arguments: the message's mailto address alone. The
// desktop's helper (xdg-email) passes its arguments through the shell's
// echo, which reads backslashes; an address holds none, and so reaches the
// client as it was written.
QStringList MailClientArguments(const TMailMessage& message);

// Runs the mail client (default: xdg-email, waited for with the event loop
// going: the windows paint, what the user clicks or types meanwhile is
// dropped); returns its exit code, kMailClientNotRun when it could not be
// started, kMailClientCrashed when it ended abnormally. Tests replace it.
constexpr int kMailClientNotRun = -1;
constexpr int kMailClientCrashed = -2;
using MailClientRunner = std::function<int(const QString& program, const QStringList& arguments)>;
MailClientRunner SetMailClientRunner(MailClientRunner runner);

// Writes the MIME file into "Email/" and hands the message to the mail
// client; returns the result code. The file stays only while the client may
// still read it: removed after a failure, and the older ones when a send
// succeeds. With showErrors, a failure is shown in the user's words, with
// the client's exit code, and says that nothing was sent.
int SendMapiMail(const QStringList& to, const QStringList& cc, const QStringList& bcc, const QStringList& attachments,
                 const QString& body, const QString& subject, const QString& senderName, const QString& senderAddress,
                 bool showErrors);

// The mail command of the main window (the selected pictures of the record).
void SpeedButton4Click(TForm1& form);
