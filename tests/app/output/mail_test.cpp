// Mail with picture attachments: the MIME file, the mail client's arguments
// and result codes, and the main window's mail command.
#include "app/output/mail.h"

#include <gmock/gmock.h>

#include <QFileInfo>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include "app/data/exam_store.h"
#include "app/shell/thumbnail_strip.h"
#include "app/shell/wait_form.h"
#include "tests/app/support/main_form_fixture_test.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// A small reader of the MIME files the program writes: headers, then the
// parts between the boundary lines, each with its headers and decoded body.
struct ParsedPart {
  QMap<QByteArray, QByteArray> headers;
  QByteArray body;
};
struct ParsedMail {
  QMap<QByteArray, QByteArray> headers;
  std::vector<ParsedPart> parts;
};

QMap<QByteArray, QByteArray> ParseHeaders(const QByteArray& block) {
  QMap<QByteArray, QByteArray> headers;
  for (const QByteArray& line : block.split('\n')) {
    const QByteArray l = line.trimmed();
    const qsizetype colon = l.indexOf(':');
    if (colon > 0) headers[l.left(colon).toLower()] = l.mid(colon + 1).trimmed();
  }
  return headers;
}

ParsedMail ParseMail(const QByteArray& data) {
  ParsedMail mail;
  const qsizetype end = data.indexOf("\r\n\r\n");
  mail.headers = ParseHeaders(data.left(end));
  const QByteArray type = mail.headers.value("content-type");
  const QByteArray boundary = "--" + type.mid(type.indexOf("boundary=\"") + 10).chopped(1);
  const QList<QByteArray> chunks = data.mid(end + 4).split('\n');
  QByteArray current;
  bool inPart = false;
  auto finish = [&] {
    if (!inPart) return;
    const qsizetype split = current.indexOf("\r\n\r\n");
    ParsedPart part;
    part.headers = ParseHeaders(current.left(split));
    part.body = QByteArray::fromBase64(current.mid(split + 4).replace("\r\n", ""));
    mail.parts.push_back(part);
  };
  for (const QByteArray& raw : chunks) {
    const QByteArray line = raw.endsWith('\r') ? raw.chopped(1) : raw;
    if (line == boundary || line == boundary + "--") {
      finish();
      current.clear();
      inPart = line == boundary;
      continue;
    }
    current += line + "\r\n";
  }
  return mail;
}

QString DecodeWord(const QByteArray& word) {
  if (!word.startsWith("=?UTF-8?B?")) return QString::fromLatin1(word);
  return QString::fromUtf8(QByteArray::fromBase64(word.mid(10).chopped(2)));
}

TEST(Mail, MimeFileParsesBackToTheMessage) {
  QTemporaryDir dir;
  const QString a = dir.path() + QStringLiteral("/甲1.jpg");
  QFile f(a);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  const QByteArray picture(5000, '\xd8');
  f.write(picture);
  f.close();
  TMailMessage m;
  m.to = {QStringLiteral("doctor@example.org")};
  m.cc = {QStringLiteral("王医生")};
  m.subject = QStringLiteral("患者（张三）\r\nBcc: evil@example.org");
  m.body = QStringLiteral("胃窦炎\n第二行");
  m.attachments = {a};
  m.senderName = QStringLiteral("内镜室");
  m.senderAddress = QStringLiteral("room@example.org");
  const QByteArray data = BuildMimeMessage(m);
  const ParsedMail mail = ParseMail(data);
  EXPECT_EQ(mail.headers.value("to"), "doctor@example.org");
  EXPECT_EQ(DecodeWord(mail.headers.value("cc")), QStringLiteral("王医生"));
  EXPECT_EQ(DecodeWord(mail.headers.value("subject")), QStringLiteral("患者（张三）  Bcc: evil@example.org"));
  EXPECT_FALSE(mail.headers.contains("bcc"));
  EXPECT_THAT(mail.headers.value("from").toStdString(), HasSubstr("<room@example.org>"));
  ASSERT_EQ(mail.parts.size(), 2u);
  EXPECT_EQ(QString::fromUtf8(mail.parts[0].body), m.body);
  EXPECT_THAT(mail.parts[0].headers.value("content-type").toStdString(), HasSubstr("charset=UTF-8"));
  EXPECT_EQ(mail.parts[1].body, picture);
  EXPECT_THAT(DecodeWord(mail.parts[1].headers.value("content-disposition").split('"').value(1)).toStdString(),
              HasSubstr("甲1.jpg"));

  // No body, no sender: no text part and no originator.
  TMailMessage bare;
  bare.subject = QStringLiteral("s");
  const ParsedMail empty = ParseMail(BuildMimeMessage(bare));
  EXPECT_TRUE(empty.parts.empty());
  EXPECT_FALSE(empty.headers.contains("from"));
  EXPECT_EQ(empty.headers.value("subject"), "s");
}

TEST(Mail, ClientArgumentsAndResultCodes) {
  TMailMessage m;
  m.to = {QStringLiteral("a@x")};
  m.cc = {QStringLiteral("b@x")};
  m.bcc = {QStringLiteral("c@x")};
  m.subject = QStringLiteral("主题\n二");
  m.body = QStringLiteral("正文");
  m.attachments = {QStringLiteral("/p/1.jpg"), QStringLiteral("/p/3.jpg")};
  EXPECT_EQ(MailClientArguments(m),
            QStringList{"mailto:a@x?cc=b@x&bcc=c@x&subject=%E4%B8%BB%E9%A2%98%20%E4%BA%8C&body=%E6%AD%A3%E6%96%87&"
                        "attach=/p/1.jpg&attach=/p/3.jpg"});

  QTemporaryDir dir;
  endo::SetProgramFolder(dir.path());
  struct Case {
    int exit;
    int result;
    const char* message;
  };
  const Case cases[] = {
      {0, 0, ""},
      {-1, -1, "发送邮件失败：找不到可用的邮件程序\n邮件没有发送。"},
      {3, -1, "发送邮件失败：没有可用的邮件程序（邮件程序退出码 3）\n邮件没有发送。"},
      {4, 2, "发送邮件失败：邮件程序出错（邮件程序退出码 4）\n邮件没有发送。"},
      {-2, 2, "发送邮件失败：邮件程序意外终止\n邮件没有发送。"},
      {2, 11, "发送邮件失败：邮件程序找不到附件（邮件程序退出码 2）\n邮件没有发送。"},
      {5, 12, "发送邮件失败：邮件程序没有读取附件的权限（邮件程序退出码 5）\n邮件没有发送。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exit);
    endo::ScopedMessageHandler messages;
    QString program;
    const MailClientRunner previous = SetMailClientRunner([&](const QString& p, const QStringList&) {
      program = p;
      return c.exit;
    });
    EXPECT_EQ(SendMapiMail({}, {}, {}, {}, QString(), QStringLiteral("s"), QString(), QString(), true), c.result);
    SetMailClientRunner(previous);
    EXPECT_EQ(program, QStringLiteral("xdg-email"));
    EXPECT_EQ(messages.Texts().value(0), QString::fromUtf8(c.message));
  }
  // A missing attachment never reaches the client.
  endo::ScopedMessageHandler messages;
  bool ran = false;
  const MailClientRunner previous = SetMailClientRunner([&](const QString&, const QStringList&) {
    ran = true;
    return 0;
  });
  EXPECT_EQ(SendMapiMail({}, {}, {}, {dir.path() + QStringLiteral("/none.jpg")}, {}, {}, {}, {}, false), 11);
  SetMailClientRunner(previous);
  EXPECT_FALSE(ran);
  EXPECT_TRUE(messages.Texts().isEmpty());
  endo::SetProgramFolder(QString());
}

// The desktop's mail client as the program starts it: a fake client on a
// PATH of the test's own, in place of the real one.
class MailClient : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    endo::SetProgramFolder(dir_.path());
    bin_ = dir_.path() + QStringLiteral("/bin");
    ASSERT_TRUE(QDir().mkpath(bin_));
    path_ = qgetenv("PATH");
    qputenv("PATH", bin_.toUtf8());
  }
  void TearDown() override {
    qputenv("PATH", path_);
    endo::SetProgramFolder(QString());
  }
  // The fake client: a shell script of these lines.
  void Client(const QString& lines) {
    const QString file = bin_ + QStringLiteral("/xdg-email");
    QFile::remove(file);
    QFile script(file);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(("#!/bin/sh\nPATH=/usr/bin:/bin\n" + lines + "\n").toUtf8());
    script.close();
    ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  }
  int Send() {
    return SendMapiMail({QStringLiteral("a@x")}, {}, {}, {}, QStringLiteral("所见"), QStringLiteral("主题"), QString(),
                        QString(), true);
  }
  QStringList Messages() const {
    return QDir(dir_.path() + QStringLiteral("/Email")).entryList({QStringLiteral("*.eml")}, QDir::Files);
  }

  QTemporaryDir dir_;
  QString bin_;
  QByteArray path_;
};

// No client, or one that fails: the user reads in Chinese that no mail
// program could be started, or how it ended, and that nothing was sent;
// no message file is left behind, however often it is tried.
TEST_F(MailClient, AFailedSendSaysWhyInChineseAndLeavesNothing) {
  const struct {
    const char* name;
    const char* script;  // nullptr: no client at all
    int result;
    const char* message;
  } cases[] = {
      {"no client", nullptr, -1, "发送邮件失败：找不到可用的邮件程序\n邮件没有发送。"},
      {"no mail program behind it", "exit 3", -1,
       "发送邮件失败：没有可用的邮件程序（邮件程序退出码 3）\n邮件没有发送。"},
      {"failing", "exit 4", 2, "发送邮件失败：邮件程序出错（邮件程序退出码 4）\n邮件没有发送。"},
      {"killed", "kill -9 $$", 2, "发送邮件失败：邮件程序意外终止\n邮件没有发送。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(bin_ + QStringLiteral("/xdg-email"));
    if (c.script) Client(QString::fromUtf8(c.script));
    for (int attempt = 0; attempt < 10; ++attempt) {
      endo::ScopedMessageHandler messages;
      EXPECT_EQ(Send(), c.result);
      EXPECT_EQ(messages.Texts(), QStringList{QString::fromUtf8(c.message)});
      EXPECT_FALSE(messages.Texts().value(0).contains(QRegularExpression(QStringLiteral("[A-Za-z]"))));
    }
    EXPECT_EQ(Messages(), QStringList());
  }
}

// Sent ten times: only the last message stays, for a client that may read
// it after it returned.
TEST_F(MailClient, OnlyTheLastMessageStays) {
  Client(QStringLiteral("exit 0"));
  endo::ScopedMessageHandler messages;
  for (int attempt = 0; attempt < 10; ++attempt) EXPECT_EQ(Send(), 0);
  EXPECT_TRUE(messages.Texts().isEmpty());
  EXPECT_EQ(Messages().size(), 1);
}

// While the client runs, the program's event loop goes on: a timer of the
// program fires and lets the client end. A program that waited blocked
// would never fire it, and the client would give up.
TEST_F(MailClient, TheProgramRunsOnWhileTheClientRuns) {
  const QString go = dir_.path() + QStringLiteral("/go");
  Client(QStringLiteral("i=0\nwhile [ ! -e '%1' ]; do\n  i=$((i+1))\n  [ $i -gt 1200 ] && exit 9\n"
                        "  sleep 0.05\ndone\nexit 0")
             .arg(go));
  bool fired = false;
  QTimer::singleShot(0, [&] {
    fired = true;
    QFile file(go);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  });
  endo::ScopedMessageHandler messages;
  EXPECT_EQ(Send(), 0);
  EXPECT_TRUE(fired);
  EXPECT_TRUE(messages.Texts().isEmpty()) << messages.Texts().join('\n').toStdString();
}

TEST(Mail, ErrorNames) {
  EXPECT_EQ(MapiErrorName(1), QStringLiteral("\"MAPI_E_USER_ABORT\""));
  EXPECT_EQ(MapiErrorName(21), QStringLiteral("\"MAPI_E_AMBIGUOUS_RECIPIENT\""));
  for (int code : {-1, 0, 4, 6, 13, 99}) EXPECT_EQ(MapiErrorName(code), QString()) << code;
}

TEST(Mail, PatientNamesBecomeSafeFileNames) {
  const std::pair<QString, QString> cases[] = {
      {QStringLiteral("张三"), QStringLiteral("张三")}, {QStringLiteral("张/三"), QStringLiteral("张_三")},
      {QStringLiteral("../x"), QStringLiteral("__x")},  {QStringLiteral(" a:b\n"), QStringLiteral("a_b_")},
      {QStringLiteral(""), QStringLiteral("_")},        {QStringLiteral(".."), QStringLiteral("_")},
  };
  for (const auto& [text, expected] : cases) {
    const QString safe = endo::app::MakeSafeFileName(text);
    EXPECT_EQ(safe, expected) << text.toStdString();
    EXPECT_TRUE(endo::app::IsSafeFileName(safe));
  }
  EXPECT_LE(endo::app::MakeSafeFileName(QString(200, QChar(0x4E2D))).toUtf8().size(), 100);
}

// The fields of a mailto address, decoded ("subject", "body", "attach"),
// each with its values in order.
QMap<QString, QStringList> MailtoFields(const QByteArray& address) {
  QMap<QString, QStringList> fields;
  const QByteArray query = address.mid(address.indexOf('?') + 1);
  for (const QByteArray& pair : query.split('&')) {
    const qsizetype equals = pair.indexOf('=');
    if (equals > 0) fields[QString::fromLatin1(pair.left(equals))] << QUrl::fromPercentEncoding(pair.mid(equals + 1));
  }
  return fields;
}

// The environment variables of the process, put back as they were when it
// goes.
class ScopedVariables {
 public:
  explicit ScopedVariables(std::initializer_list<const char*> names) {
    for (const char* name : names) saved_.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
  }
  ~ScopedVariables() {
    for (const Saved& s : saved_) s.set ? qputenv(s.name, s.value) : qunsetenv(s.name);
  }
  // Sets it, or unsets it for nullptr.
  static void Set(const char* name, const char* value) { value ? qputenv(name, value) : qunsetenv(name); }

 private:
  struct Saved {
    const char* name;
    bool set;
    QByteArray value;
  };
  std::vector<Saved> saved_;
};

class MailCommand : public MainFormFixture {
 protected:
  void SetUp() override {
    MainFormFixture::SetUp();
    if (HasFatalFailure()) return;
    NewSavedExamination(QStringLiteral("张/三"));
    QStringList files;
    for (int i = 0; i < 3; ++i) {
      files << dir_.path() + QStringLiteral("/m%1.jpg").arg(i);
      WritePicture(files.back(), QColor::fromHsv(i * 90, 255, 255), "JPG");
    }
    ASSERT_TRUE(form_->ImportPictureFiles(files).isEmpty());
    previous_ = SetMailClientRunner([this](const QString&, const QStringList& args) {
      calls_.push_back(args);
      EXPECT_FALSE(endo::app::WaitForm()->isVisible());
      return 0;
    });
  }
  void TearDown() override {
    SetMailClientRunner(previous_);
    MainFormFixture::TearDown();
  }
  // Sends mail through the desktop's real helper to a client ($MAILER, to
  // be kept in the caller's ScopedVariables) that writes down the address it
  // was given; returns the file it writes.
  QString RecordingClient() {
    SetMailClientRunner(MailClientRunner());
    const QString received = dir_.path() + QStringLiteral("/received");
    const QString client = dir_.path() + QStringLiteral("/client");
    QFile script(client);
    EXPECT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\n").arg(received).toUtf8());
    script.close();
    EXPECT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    ScopedVariables::Set("MAILER", client.toUtf8().constData());
    return received;
  }
  MailClientRunner previous_;
  std::vector<QStringList> calls_;
};

TEST_F(MailCommand, SelectedPicturesAreAttachedUnderThePatientsName) {
  form_->Strip()->Toggle(1);
  form_->Strip()->Toggle(3);
  form_->Memo1->setPlainText(QStringLiteral("所见"));
  form_->RunCommand(QStringLiteral("SpeedButton4"));
  ASSERT_EQ(calls_.size(), 1u);
  ASSERT_EQ(calls_.front().size(), 1);
  const QMap<QString, QStringList> fields = MailtoFields(calls_.front().front().toLatin1());
  // The client's copies are this mail's, under the names the user reads;
  // the program keeps its own in "Email/".
  const QStringList attached = fields.value(QStringLiteral("attach"));
  ASSERT_EQ(attached.size(), 2);
  const int positions[] = {1, 3};
  for (int i = 0; i < 2; ++i) {
    const QString name = QStringLiteral("张_三%1.jpg").arg(positions[i]);
    const QByteArray picture = ReadAll(form_->Strip()->Picture(positions[i]).FilePath);
    EXPECT_EQ(QFileInfo(attached[i]).fileName(), name);
    EXPECT_EQ(ReadAll(attached[i]), picture) << attached[i].toStdString();
    EXPECT_EQ(ReadAll(folder_ + QStringLiteral("Email/") + name), picture);
  }
  EXPECT_EQ(fields.value(QStringLiteral("subject")),
            QStringList{QStringLiteral("患者（张/三）：内镜影像诊断报告单__") +
                        QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))});
  EXPECT_EQ(fields.value(QStringLiteral("body")), QStringList{QStringLiteral("所见")});
  EXPECT_EQ(form_->Strip()->SelectedCount(), 2);
  EXPECT_EQ(QDir(folder_ + QStringLiteral("Email")).entryList({QStringLiteral("*.eml")}, QDir::Files).size(), 1);
}

TEST_F(MailCommand, RefusalsSendNothingAndCloseTheBusyWindow) {
  form_->Strip()->Toggle(2);
  QFile::remove(form_->Strip()->Picture(2).FilePath);
  form_->RunCommand(QStringLiteral("SpeedButton4"));
  EXPECT_TRUE(calls_.empty());
  EXPECT_THAT(messages_.Texts().last().toStdString(), HasSubstr("以下图像无法复制，邮件没有发送"));
  // The picture by its name and why, never the store's path.
  const QString gone = form_->Strip()->Picture(2).FilePath;
  EXPECT_THAT(messages_.Texts().last().toStdString(), HasSubstr("读取图像失败：图像文件不存在或不能读取"));
  EXPECT_THAT(messages_.Texts().last().toStdString(), HasSubstr("\n" + QFileInfo(gone).fileName().toStdString()));
  EXPECT_THAT(messages_.Texts().last().toStdString(), Not(HasSubstr(gone.toStdString())));
  EXPECT_FALSE(endo::app::WaitForm()->isVisible());

  form_->Edit4->clear();
  form_->RunCommand(QStringLiteral("SpeedButton4"));
  EXPECT_EQ(messages_.Texts().last(), QStringLiteral("没有要发送电子邮件的患者姓名！"));
  EXPECT_TRUE(calls_.empty());
}

TEST_F(MailCommand, NothingSelectedOpensTheClientWithoutAttachments) {
  form_->RunCommand(QStringLiteral("SpeedButton4"));
  ASSERT_EQ(calls_.size(), 1u);
  const QMap<QString, QStringList> fields = MailtoFields(calls_.front().value(0).toLatin1());
  EXPECT_FALSE(fields.contains(QStringLiteral("attach")));
  EXPECT_FALSE(fields.contains(QStringLiteral("body")));
  EXPECT_TRUE(fields.contains(QStringLiteral("subject")));
}

// The mail as the client receives it from the desktop's mail helper (the
// real xdg-email; the client it starts is the one $MAILER names, here a
// script that writes down the address it was given): the subject, the text
// and the picture the window shows, whatever the locale the program runs
// under. A helper that reads its arguments in a locale other than UTF-8
// hands on an empty subject and text and the folder for the picture.
TEST_F(MailCommand, TheClientBehindTheDesktopsHelperGetsWhatTheWindowShowsUnderAnyLocale) {
  const QString helper = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
  if (helper.isEmpty()) GTEST_SKIP() << "xdg-email is not installed (xdg-utils)";
  ScopedVariables variables{"LANG", "LC_ALL", "LC_CTYPE", "MAILER"};
  QString received;
  ASSERT_NO_FATAL_FAILURE(received = RecordingClient());
  form_->Strip()->Toggle(1);
  form_->Memo1->setPlainText(QStringLiteral("胃窦炎\n第二行"));
  const QString subject = QStringLiteral("患者（张/三）：内镜影像诊断报告单__") +
                          QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
  const QByteArray picture = ReadAll(form_->Strip()->Picture(1).FilePath);
  const struct {
    const char* lcAll;
    const char* lcCtype;
    const char* lang;
  } cases[] = {
      {nullptr, nullptr, "C"},     {"C", nullptr, "zh_CN.UTF-8"}, {nullptr, "POSIX", "C.UTF-8"},
      {nullptr, nullptr, nullptr}, {nullptr, nullptr, "C.UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "LC_ALL=" << (c.lcAll ? c.lcAll : "(none)") << " LC_CTYPE="
                                    << (c.lcCtype ? c.lcCtype : "(none)") << " LANG=" << (c.lang ? c.lang : "(none)"));
    ScopedVariables::Set("LC_ALL", c.lcAll);
    ScopedVariables::Set("LC_CTYPE", c.lcCtype);
    ScopedVariables::Set("LANG", c.lang);
    QFile::remove(received);
    form_->RunCommand(QStringLiteral("SpeedButton4"));
    EXPECT_TRUE(messages_.Texts().isEmpty()) << messages_.Texts().join('\n').toStdString();
    const QByteArray address = ReadAll(received);
    ASSERT_TRUE(address.startsWith("mailto:")) << address.toStdString();
    const QMap<QString, QStringList> fields = MailtoFields(address);
    EXPECT_EQ(fields.value(QStringLiteral("subject")).value(0).toStdString(), subject.toStdString())
        << address.toStdString();
    EXPECT_EQ(fields.value(QStringLiteral("body")).value(0).toStdString(), "胃窦炎\r\n第二行");
    const QString attached = fields.value(QStringLiteral("attach")).value(0);
    EXPECT_EQ(QFileInfo(attached).fileName(), QStringLiteral("张_三1.jpg"));
    EXPECT_EQ(ReadAll(attached), picture) << attached.toStdString();
  }
}

// Findings and a patient's name as the window shows them, with what the
// desktop's helper would read on its way (backslashes for its echo, quotes
// and signs for its shell, percent signs and '&' for the address, line
// breaks, a leading "-n"), mailed through the real helper to a recording
// client under a locale of C and of Chinese: the client gets them byte for
// byte, a line break as the mail's CR LF.
TEST_F(MailCommand, FindingsReachTheClientByteForByteThroughTheDesktopsHelper) {
  const QString helper = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
  if (helper.isEmpty()) GTEST_SKIP() << "xdg-email is not installed (xdg-utils)";
  ScopedVariables variables{"LANG", "LC_ALL", "LC_CTYPE", "MAILER"};
  QString received;
  ASSERT_NO_FATAL_FAILURE(received = RecordingClient());
  ScopedVariables::Set("LC_ALL", nullptr);
  ScopedVariables::Set("LC_CTYPE", nullptr);
  form_->Strip()->Toggle(1);
  const QByteArray picture = ReadAll(form_->Strip()->Picture(1).FilePath);
  const struct {
    const char* name;
    const char* patient;
    const char* findings;
  } cases[] = {
      {"backslashes", "张/三", "胃镜所见：见附图 C:\\temp\\new 文件；比例 1\\2\\3。\\c之后的文字"},
      {"quotes and shell signs", "张/三", "他说\"好\"，'坏' `命令` $HOME $(date) ;|<>*?"},
      {"percent signs and address signs", "张/三", "100% 的 %41 与 %%0A、%E4；a&body=b&attach=/etc/passwd#c=d?"},
      {"line breaks", "张/三", "第一行\n\n第三行\t制表\n第四行\n"},
      {"a leading -n", "张/三", "-n 开头的所见"},
      {"a name with a backslash and a quote", "王\\五\"", "所见\\n"},
  };
  for (const char* lang : {"C", "zh_CN.UTF-8"})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string("LANG=") + lang + ", " + c.name);
      ScopedVariables::Set("LANG", lang);
      QFile::remove(received);
      form_->Edit4->setText(QString::fromUtf8(c.patient));
      form_->Memo1->setPlainText(QString::fromUtf8(c.findings));
      const qsizetype before = messages_.Texts().size();
      form_->RunCommand(QStringLiteral("SpeedButton4"));
      EXPECT_EQ(messages_.Texts().mid(before), QStringList());
      const QByteArray address = ReadAll(received);
      ASSERT_TRUE(address.startsWith("mailto:")) << address.toStdString();
      const QMap<QString, QStringList> fields = MailtoFields(address);
      QString body = form_->Memo1->toPlainText();
      body.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
      EXPECT_EQ(fields.value(QStringLiteral("body")), QStringList{body}) << address.toStdString();
      EXPECT_EQ(
          fields.value(QStringLiteral("subject")),
          QStringList{QStringLiteral("患者（") + form_->Edit4->text() + QStringLiteral("）：内镜影像诊断报告单__") +
                      QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))})
          << address.toStdString();
      const QStringList attached = fields.value(QStringLiteral("attach"));
      ASSERT_EQ(attached.size(), 1) << address.toStdString();
      EXPECT_EQ(ReadAll(attached.front()), picture) << attached.front().toStdString();
    }
}

// Two programs on one program folder hold the same patient's two
// examinations (钱六, 胃镜 and 肠镜) and each mails its first picture, in
// either order: each client is handed a file of its own mail, under the
// name the user reads, holding its own examination's picture after both
// have mailed.
TEST_F(MailCommand, TwoProgramsMailingOnePatientsTwoExaminationsHandEachClientItsOwnPicture) {
  auto second = std::make_unique<TForm1>();  // the other program's main window
  Form1 = form_.get();
  const auto examine = [&](TForm1& window, const QString& items, const QColor& colour) {
    window.SpeedButton10Click();
    window.Edit4->setText(QStringLiteral("钱六"));
    window.ComboBox7->setEditText(items);
    const QString file = dir_.path() + QStringLiteral("/") + items + QStringLiteral(".jpg");
    WritePicture(file, colour, "JPG");
    EXPECT_TRUE(window.ImportPictureFiles({file}).isEmpty());
    window.SpeedButton9Click();
  };
  examine(*form_, QStringLiteral("胃镜"), Qt::red);
  examine(*second, QStringLiteral("肠镜"), Qt::green);
  ASSERT_NE(form_->Edit6->text(), second->Edit6->text());
  for (const bool firstMailsFirst : {true, false}) {
    SCOPED_TRACE(firstMailsFirst ? "胃镜 mailed first" : "肠镜 mailed first");
    calls_.clear();
    std::vector<TForm1*> order{form_.get(), second.get()};
    if (!firstMailsFirst) std::swap(order[0], order[1]);
    for (TForm1* window : order) {
      window->Strip()->ClearSelection();
      window->Strip()->Toggle(1);
      window->RunCommand(QStringLiteral("SpeedButton4"));
    }
    ASSERT_EQ(calls_.size(), 2u);
    EXPECT_TRUE(messages_.Texts().isEmpty()) << messages_.Texts().join('\n').toStdString();
    for (size_t i = 0; i < 2; ++i) {
      const QStringList attached = MailtoFields(calls_[i].value(0).toLatin1()).value(QStringLiteral("attach"));
      ASSERT_EQ(attached.size(), 1);
      EXPECT_EQ(QFileInfo(attached.front()).fileName(), QStringLiteral("钱六1.jpg"));
      EXPECT_TRUE(ReadAll(attached.front()) == ReadAll(order[i]->Strip()->Picture(1).FilePath))
          << "the client of " << order[i]->ComboBox7->currentText().toStdString() << " reads "
          << attached.front().toStdString();
    }
  }
}

}  // namespace
