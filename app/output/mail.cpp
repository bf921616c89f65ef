#include "app/output/mail.h"

#include <langinfo.h>
#include <locale.h>

#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QVBoxLayout>
#include <vector>

#include "app/data/exam_store.h"
#include "app/data/picture_import.h"
#include "app/data/store_files.h"
#include "app/shell/main_form.h"
#include "app/shell/thumbnail_strip.h"
#include "app/shell/wait_form.h"
#include "platform/base/exception.h"
#include "platform/core/failure_words.h"
#include "platform/core/ini_file.h"
#include "platform/core/message_box.h"
#include "platform/core/program_folder.h"

namespace {

// xdg-email's exit codes.
enum XdgEmailExit {
  kXdgSuccess = 0,
  kXdgSyntax = 1,
  kXdgFileMissing = 2,
  kXdgNoTool = 3,
  kXdgFailed = 4,
  kXdgNoPermission = 5
};
constexpr int kBase64LineLength = 76;

MailClientRunner& Runner() {
  static MailClientRunner runner;
  return runner;
}

// While the mail client runs the program paints and its timers run, but
// what the user clicks or types into its windows, and a window's close, is
// dropped, as under a modal window: no command starts meanwhile, and nothing
// typed is replayed afterwards.
class UserInputDropper : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!event->spontaneous()) return QObject::eventFilter(watched, event);
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Wheel:
      case QEvent::ContextMenu:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::Close:
        return true;
      default:
        return QObject::eventFilter(watched, event);
    }
  }
};

// A client that takes longer than this is shown as awaited.
constexpr int kWaitWindowAfterMs = 300;

// Whether the C library knows the locale and its characters are UTF-8.
bool IsUtf8Locale(const QByteArray& name) {
  locale_t locale = newlocale(LC_CTYPE_MASK, name.constData(), static_cast<locale_t>(nullptr));
  // A locale not installed: the C library falls back to "C".
  if (!locale) return false;
  const bool utf8 = qstrcmp(nl_langinfo_l(CODESET, locale), "UTF-8") == 0;
  freelocale(locale);
  return utf8;
}

// The locale of the client's characters: the address it is handed is
// ASCII, but what it decodes from it (the subject, the text, the Chinese
// names of the attachments' files) is UTF-8, which a client under "C"
// cannot read. A locale that is not UTF-8 is replaced by C.UTF-8 for the
// client alone.
QProcessEnvironment ClientEnvironment() {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  QString characters;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    characters = environment.value(QLatin1String(variable));
    if (!characters.isEmpty()) break;
  }
  static const QByteArray kUtf8Locale = "C.UTF-8";
  if (!IsUtf8Locale(characters.isEmpty() ? QByteArray("C") : characters.toLocal8Bit()) && IsUtf8Locale(kUtf8Locale))
    environment.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(kUtf8Locale));
  return environment;
}

// Runs the client with the event loop going: the windows keep painting
// while it starts, and while its compose window is open when it waits for
// that.
int RunDefaultClient(const QString& program, const QStringList& arguments) {
  QProcess client;
  client.setProgram(program);
  client.setArguments(arguments);
  client.setProcessEnvironment(ClientEnvironment());
  client.setProcessChannelMode(QProcess::ForwardedChannels);
  client.setStandardInputFile(QProcess::nullDevice());
  QEventLoop loop;
  QObject::connect(&client, &QProcess::finished, &loop, &QEventLoop::quit);
  QObject::connect(&client, &QProcess::errorOccurred, &loop, [&loop](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) loop.quit();
  });
  UserInputDropper dropper;
  QDialog waiting(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
  waiting.setWindowTitle(QStringLiteral("发送邮件"));
  (new QVBoxLayout(&waiting))
      ->addWidget(new QLabel(QStringLiteral("正在等待邮件程序，请在邮件程序中发送邮件……"), &waiting));
  QTimer showLater;
  showLater.setSingleShot(true);
  QObject::connect(&showLater, &QTimer::timeout, &waiting, &QWidget::show);
  client.start();
  if (client.state() != QProcess::NotRunning) {
    qApp->installEventFilter(&dropper);
    showLater.start(kWaitWindowAfterMs);
    loop.exec();
    qApp->removeEventFilter(&dropper);
  }
  if (client.error() == QProcess::FailedToStart) return kMailClientNotRun;
  if (client.state() != QProcess::NotRunning) {
    // The loop was left by the program's end: the client goes with it.
    client.kill();
    client.waitForFinished();
    return kMailClientCrashed;
  }
  if (client.exitStatus() == QProcess::CrashExit) return kMailClientCrashed;
  return client.exitCode();
}

// Why a send failed, in the user's words: the client's end by its exit code.
QString ClientFailureWords(int exit) {
  switch (exit) {
    case kMailClientNotRun:
      return QStringLiteral("找不到可用的邮件程序");
    case kMailClientCrashed:
      return QStringLiteral("邮件程序意外终止");
    case kXdgNoTool:
      return QStringLiteral("没有可用的邮件程序（邮件程序退出码 %1）").arg(exit);
    case kXdgFileMissing:
      return QStringLiteral("邮件程序找不到附件（邮件程序退出码 %1）").arg(exit);
    case kXdgNoPermission:
      return QStringLiteral("邮件程序没有读取附件的权限（邮件程序退出码 %1）").arg(exit);
    default:
      return QStringLiteral("邮件程序出错（邮件程序退出码 %1）").arg(exit);
  }
}

// The messages written for the client but the one of `keep`: a message is
// of no use once its send is over.
void RemoveOldMessages(const QString& folder, const QString& keep) {
  for (const QFileInfo& file :
       QDir(folder).entryInfoList({QStringLiteral("mail-*.eml")}, QDir::Files | QDir::Hidden | QDir::System))
    if (file.absoluteFilePath() != QFileInfo(keep).absoluteFilePath()) QFile::remove(file.absoluteFilePath());
}

// The copies handed to mail clients lie in a folder of their mail,
// "Email/.mail-<yyyyMMdd-hhmmss>-<8 hex digits>/", under the names the user
// reads, so that a client reads the pictures of its own mail whatever
// another program mails meanwhile. A client may read them long after it
// was started (when its mail is sent, after this program has ended): they
// stay a day, and older ones go at the next mail.
constexpr char kMailFolderPrefix[] = ".mail-";
constexpr char kMailFolderTime[] = "yyyyMMdd-hhmmss";
constexpr qint64 kMailFolderKeptSecs = 24 * 60 * 60;

QString NewMailFolder(const QString& email) {
  const QDateTime now = QDateTime::currentDateTime();
  const qsizetype prefix = qstrlen(kMailFolderPrefix);
  for (const QString& name :
       QDir(email).entryList({QLatin1String(kMailFolderPrefix) + QLatin1Char('*')},
                             QDir::Dirs | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot)) {
    const QDateTime made =
        QDateTime::fromString(name.mid(prefix, qstrlen(kMailFolderTime)), QLatin1String(kMailFolderTime));
    if (made.isValid() && made.secsTo(now) > kMailFolderKeptSecs) QDir(email + name).removeRecursively();
  }
  const QString folder = email + QLatin1String(kMailFolderPrefix) + now.toString(QLatin1String(kMailFolderTime)) +
                         QLatin1Char('-') + QUuid::createUuid().toString(QUuid::Id128).left(8) + QLatin1Char('/');
  if (const int err = endo::app::MakeFolders(folder))
    throw endo::Coded<EFCreateError>("Cannot create folder " + folder.toStdString(), {err, 0},
                                     QStringLiteral("文件夹 Email").toStdString());
  return folder;
}

QString OneLine(QString text) {
  text.replace(QLatin1Char('\r'), QLatin1Char(' '));
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return text;
}

// RFC 2047 encoded word for header text that is not plain ASCII.
QByteArray EncodedWord(const QString& text) {
  const QString line = OneLine(text);
  bool ascii = true;
  for (const QChar c : line) ascii = ascii && c.unicode() >= 0x20 && c.unicode() < 0x7F;
  if (ascii) return line.toLatin1();
  return "=?UTF-8?B?" + line.toUtf8().toBase64() + "?=";
}

QByteArray Base64Lines(const QByteArray& data) {
  const QByteArray encoded = data.toBase64();
  QByteArray out;
  for (qsizetype i = 0; i < encoded.size(); i += kBase64LineLength) out += encoded.mid(i, kBase64LineLength) + "\r\n";
  return out;
}

QByteArray AddressList(const QStringList& list) {
  QByteArrayList parts;
  for (const QString& address : list) parts << EncodedWord(address);
  return parts.join(", ");
}

int FromClientExit(int code) {
  switch (code) {
    case kXdgSuccess:
      return SUCCESS_SUCCESS;
    case kMailClientNotRun:
    case kXdgNoTool:
      return MAPI_NO_CLIENT;
    case kMailClientCrashed:
      return MAPI_E_FAILURE;
    case kXdgFileMissing:
      return MAPI_E_ATTACHMENT_NOT_FOUND;
    case kXdgNoPermission:
      return MAPI_E_ATTACHMENT_OPEN_FAILURE;
    case kXdgSyntax:
    case kXdgFailed:
    default:
      return MAPI_E_FAILURE;
  }
}

}  // namespace

QString MapiErrorName(int code) {
  const char* name = nullptr;
  switch (code) {
    case MAPI_E_USER_ABORT:
      name = "MAPI_E_USER_ABORT";
      break;
    case MAPI_E_FAILURE:
      name = "MAPI_E_FAILURE";
      break;
    case MAPI_E_LOGIN_FAILURE:
      name = "MAPI_E_LOGIN_FAILURE";
      break;
    case MAPI_E_INSUFFICIENT_MEMORY:
      name = "MAPI_E_INSUFFICIENT_MEMORY";
      break;
    case MAPI_E_TOO_MANY_FILES:
      name = "MAPI_E_TOO_MANY_FILES";
      break;
    case MAPI_E_TOO_MANY_RECIPIENTS:
      name = "MAPI_E_TOO_MANY_RECIPIENTS";
      break;
    case MAPI_E_ATTACHMENT_NOT_FOUND:
      name = "MAPI_E_ATTACHMENT_NOT_FOUND";
      break;
    case MAPI_E_ATTACHMENT_OPEN_FAILURE:
      name = "MAPI_E_ATTACHMENT_OPEN_FAILURE";
      break;
    case MAPI_E_UNKNOWN_RECIPIENT:
      name = "MAPI_E_UNKNOWN_RECIPIENT";
      break;
    case MAPI_E_BAD_RECIPTYPE:
      name = "MAPI_E_BAD_RECIPTYPE";
      break;
    case MAPI_E_TEXT_TOO_LARGE:
      name = "MAPI_E_TEXT_TOO_LARGE";
      break;
    case MAPI_E_AMBIGUOUS_RECIPIENT:
      name = "MAPI_E_AMBIGUOUS_RECIPIENT";
      break;
    default:
      return QString();
  }
  return QLatin1Char('"') + QLatin1String(name) + QLatin1Char('"');
}

QByteArray BuildMimeMessage(const TMailMessage& message, const QString& boundaryText) {
  const QByteArray boundary =
      (boundaryText.isEmpty() ? QStringLiteral("=_") + QUuid::createUuid().toString(QUuid::Id128) : boundaryText)
          .toLatin1();
  QByteArray out;
  if (!message.senderAddress.isEmpty()) {
    const QString name = message.senderName.isEmpty() ? message.senderAddress : message.senderName;
    out += "From: " + EncodedWord(name) + " <" + OneLine(message.senderAddress).toUtf8() + ">\r\n";
  }
  if (!message.to.isEmpty()) out += "To: " + AddressList(message.to) + "\r\n";
  if (!message.cc.isEmpty()) out += "Cc: " + AddressList(message.cc) + "\r\n";
  if (!message.bcc.isEmpty()) out += "Bcc: " + AddressList(message.bcc) + "\r\n";
  if (!message.subject.isEmpty()) out += "Subject: " + EncodedWord(message.subject) + "\r\n";
  out += "MIME-Version: 1.0\r\n";
  out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
  if (!message.body.isEmpty()) {
    out += "--" + boundary + "\r\n";
    out += "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    out += Base64Lines(message.body.toUtf8());
  }
  for (const QString& path : message.attachments) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw Exception(QStringLiteral("无法读取附件：%1").arg(path).toStdString());
    const QByteArray data = file.readAll();
    const QByteArray name = EncodedWord(QFileInfo(path).fileName());
    out += "--" + boundary + "\r\n";
    out += "Content-Type: image/jpeg; name=\"" + name + "\"\r\n";
    out += "Content-Transfer-Encoding: base64\r\n";
    out += "Content-Disposition: attachment; filename=\"" + name + "\"\r\n\r\n";
    out += Base64Lines(data);
  }
  out += "--" + boundary + "--\r\n";
  return out;
}

QString MailtoAddress(const TMailMessage& message) {
  // Everything but letters, digits, "-._~", '@' and '/' is percent-encoded
  // (as UTF-8): the address holds no blank, quote, backslash or percent
  // sign of the text, which the desktop's helper would read on its way.
  const auto encoded = [](const QString& text) { return QUrl::toPercentEncoding(text, "@/"); };
  QByteArrayList to;
  for (const QString& address : message.to) to << encoded(OneLine(address));
  QByteArrayList fields;
  for (const QString& cc : message.cc) fields << "cc=" + encoded(OneLine(cc));
  for (const QString& bcc : message.bcc) fields << "bcc=" + encoded(OneLine(bcc));
  if (!message.subject.isEmpty()) fields << "subject=" + encoded(OneLine(message.subject));
  if (!message.body.isEmpty()) {
    // A line break of a mail's text is CR LF.
    QString body = message.body;
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    body.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    fields << "body=" + encoded(body);
  }
  for (const QString& file : message.attachments) {
    const QFileInfo info(file);
    fields << "attach=" +
                  encoded(info.canonicalFilePath().isEmpty() ? info.absoluteFilePath() : info.canonicalFilePath());
  }
  QByteArray address = "mailto:" + to.join(',');
  if (!fields.isEmpty()) address += '?' + fields.join('&');
  return QString::fromLatin1(address);
}

QStringList MailClientArguments(const TMailMessage& message) { return {MailtoAddress(message)}; }

MailClientRunner SetMailClientRunner(MailClientRunner runner) {
  MailClientRunner previous = std::move(Runner());
  Runner() = std::move(runner);
  return previous;
}

int SendMapiMail(const QStringList& to, const QStringList& cc, const QStringList& bcc, const QStringList& attachments,
                 const QString& body, const QString& subject, const QString& senderName, const QString& senderAddress,
                 bool showErrors) {
  const TMailMessage message{to, cc, bcc, attachments, body, subject, senderName, senderAddress};
  int result = SUCCESS_SUCCESS;
  // Why the message was not sent, in the user's words.
  QString failure;
  QStringList missing;
  for (const QString& file : attachments)
    if (!QFileInfo(file).isFile()) missing << QFileInfo(file).fileName();
  if (!missing.isEmpty()) {
    result = MAPI_E_ATTACHMENT_NOT_FOUND;
    failure = endo::FailureText(QStringLiteral("发送邮件"),
                                QStringLiteral("附件不存在：") + missing.join(QStringLiteral("、")));
  }
  const QString folder = endo::ProgramPath(QStringLiteral("Email/"));
  QString file;
  if (result == SUCCESS_SUCCESS) {
    QDir().mkpath(folder);
    QByteArray mime;
    try {
      mime = BuildMimeMessage(message);
    } catch (const std::exception& e) {
      result = MAPI_E_ATTACHMENT_OPEN_FAILURE;
      failure = endo::FailureText(QStringLiteral("发送邮件"), QString::fromUtf8(e.what()));
    }
    if (result == SUCCESS_SUCCESS) {
      file = folder + QStringLiteral("mail-") +
             QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz")) + QStringLiteral(".eml");
      try {
        endo::app::WriteFileAtomically(file, mime);
      } catch (const std::exception& e) {
        result = MAPI_E_FAILURE;
        failure = endo::FailureMessage(QStringLiteral("写入邮件"), QStringLiteral("文件夹 Email"), e);
        file.clear();
      }
    }
  }
  if (result == SUCCESS_SUCCESS) {
    const MailClientRunner& run = Runner() ? Runner() : MailClientRunner(&RunDefaultClient);
    const int exit = run(QStringLiteral("xdg-email"), MailClientArguments(message));
    result = FromClientExit(exit);
    if (result != SUCCESS_SUCCESS) failure = endo::FailureText(QStringLiteral("发送邮件"), ClientFailureWords(exit));
  }
  // Kept only while the client may still read it: the last message handed
  // over, none after a failure.
  if (result == SUCCESS_SUCCESS)
    RemoveOldMessages(folder, file);
  else if (!file.isEmpty())
    QFile::remove(file);
  if (result != SUCCESS_SUCCESS && showErrors) MessageDlg(failure + QStringLiteral("\n邮件没有发送。"), mtError, mbOK);
  return result;
}

void SpeedButton4Click(TForm1& form) {
  const QString patient = form.Edit4->text();
  if (patient.isEmpty()) {
    MessageDlg(QStringLiteral("没有要发送电子邮件的患者姓名！"), mtWarning, mbOK, &form);
    return;
  }
  if (!form.SelectedPicturesAreOwn()) return;
  const QString safeName = endo::app::MakeSafeFileName(patient);
  QStringList attachments;
  QStringList notCopied;
  // Each reason is said once for all the pictures it stopped.
  QStringList reasons;
  QString mailFolder;
  QString noFolder;  // why the mail's folder could not be made
  {
    endo::app::BusyScope busy;
    const QString folder = endo::app::EmailFolder();
    QDir().mkpath(folder);
    try {
      mailFolder = NewMailFolder(folder);
    } catch (const std::exception& e) {
      noFolder = endo::FailureMessage(QStringLiteral("复制邮件附件"), QString(), e);
    }
    TThumbnailStrip* strip = form.Strip();
    for (int n : noFolder.isEmpty() ? strip->SelectedSlots() : std::vector<int>()) {
      const QString source = strip->Picture(n).FilePath;
      const QString name = safeName + QString::number(n) + QStringLiteral(".jpg");
      // A stored JPEG keeps its encoded data; anything else is encoded.
      QByteArray data;
      QFile file(source);
      if (file.open(QIODevice::ReadOnly)) data = file.readAll();
      QString reason;
      try {
        if (QImageReader(source).format() != "jpeg") {
          const QImage image = QImage::fromData(data);
          data = image.isNull() ? QByteArray() : endo::app::EncodeImage(image, "JPG");
        }
        if (data.isEmpty())
          reason = endo::FailureText(QStringLiteral("读取图像"), QStringLiteral("图像文件不存在或不能读取"));
        else
          // The program's own copy, and the one of this mail for the client
          // (both from these bytes: the own copy is another program's to
          // write over as well).
          for (const QString& target : {folder + name, mailFolder + name}) endo::app::WriteFileAtomically(target, data);
      } catch (const std::exception& e) {
        reason = endo::FailureMessage(QStringLiteral("复制邮件附件"), QString(), e);
      }
      if (!reason.isEmpty()) {
        notCopied << QFileInfo(source).fileName();
        if (!reasons.contains(reason)) reasons << reason;
        continue;
      }
      attachments << mailFolder + name;
      busy.Tick();
    }
  }
  if (!noFolder.isEmpty()) {
    MessageDlg(noFolder + QStringLiteral("\n邮件没有发送。"), mtError, mbOK, &form);
    return;
  }
  if (!notCopied.isEmpty()) {
    QDir(mailFolder).removeRecursively();
    MessageDlg(reasons.join(QLatin1Char('\n')) + QStringLiteral("\n以下图像无法复制，邮件没有发送：\n") +
                   notCopied.join(QLatin1Char('\n')),
               mtError, mbOK, &form);
    return;
  }
  const TIniFile ini(endo::ProgramPath(QStringLiteral("Sys.ini")));
  auto list = [&ini](const char* key) {
    const QString value = ini.ReadString(QStringLiteral("Mail"), QLatin1String(key), QString()).trimmed();
    return value.isEmpty() ? QStringList() : QStringList{value};
  };
  const int result =
      SendMapiMail(list("To"), list("Cc"), {}, attachments, form.Memo1->toPlainText(),
                   QStringLiteral("患者（") + patient + QStringLiteral("）：内镜影像诊断报告单__") +
                       QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")),
                   ini.ReadString(QStringLiteral("Mail"), QStringLiteral("SenderName"), QString()),
                   ini.ReadString(QStringLiteral("Mail"), QStringLiteral("SenderAddress"), QString()), true);
  // No client holds the copies of a mail that was not handed over.
  if (result != SUCCESS_SUCCESS) QDir(mailFolder).removeRecursively();
}
