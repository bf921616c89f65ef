#pragma once
// The one message-box helper of the system. Every message of the program goes
// through MessageDlg or MessageBox; both end in a single dispatch point that a
// test replaces with SetMessageHandler (or ScopedMessageHandler), so no test
// ever waits on a modal box.
//
// Result codes are shared by both styles: mrOk == IDOK == 1, mrCancel ==
// IDCANCEL == 2, mrYes == IDYES == 6, mrNo == IDNO == 7.
#include <QString>
#include <QStringList>
#include <functional>
#include <utility>
#include <vector>

class QFont;
class QWidget;

enum TMsgDlgType { mtWarning = 0, mtError = 1, mtInformation = 2, mtConfirmation = 3, mtCustom = 4 };

// Button flags (a bitmask).
enum TMsgDlgBtn : unsigned {
  mbYes = 1u << 0,
  mbNo = 1u << 1,
  mbOK = 1u << 2,
  mbCancel = 1u << 3,
  mbAbort = 1u << 4,
  mbRetry = 1u << 5,
  mbIgnore = 1u << 6,
  mbAll = 1u << 7,
  mbNoToAll = 1u << 8,
  mbYesToAll = 1u << 9,
  mbHelp = 1u << 10,
};
using TMsgDlgButtons = unsigned;
constexpr TMsgDlgButtons mbYesNoCancel = mbYes | mbNo | mbCancel;
constexpr TMsgDlgButtons mbOKCancel = mbOK | mbCancel;

// Modal results.
enum TModalResultValue : int {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7,
  mrAll = 8,
  mrNoToAll = 9,
  mrYesToAll = 10,
};

// Flags and results of the window-style box.
constexpr unsigned MB_OK = 0x00;
constexpr unsigned MB_OKCANCEL = 0x01;
constexpr unsigned MB_YESNOCANCEL = 0x03;
constexpr unsigned MB_YESNO = 0x04;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONSTOP = MB_ICONERROR;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONEXCLAMATION = MB_ICONWARNING;
constexpr unsigned MB_ICONINFORMATION = 0x40;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Shows a message with the caption of its type ("警告", "错误", "信息",
// "确认"; mtCustom: the application title) and the given buttons; returns the
// mr* code of the button pressed (mrCancel when the box is closed otherwise,
// or the only button's code when there is one).
int MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons, QWidget* parent = nullptr);

namespace endo {

// Window-style box: MB_* flags (buttons in the low nibble, icon in 0xF0);
// returns IDOK, IDCANCEL, IDYES or IDNO.
int MessageBox(QWidget* parent, const QString& text, const QString& caption, unsigned flags);

// What a shown message asked for. Both styles fill every field: `buttons`
// and `type` are derived from MB_* flags for the window style.
struct MessageRequest {
  QString text;
  QString caption;
  TMsgDlgType type = mtInformation;
  TMsgDlgButtons buttons = mbOK;
  unsigned flags = 0;        // MB_* flags of a window-style box, else 0
  bool windowStyle = false;  // true for endo::MessageBox
  QWidget* parent = nullptr;
  // Buttons whose caption differs from the usual text (for a box whose
  // message names its buttons), and the button Enter presses (0: the first).
  std::vector<std::pair<TMsgDlgBtn, QString>> captions;
  unsigned defaultButton = 0;
};

// MessageDlg with some buttons captioned otherwise and another default
// button; Escape still means No or Cancel.
int MessageDlgCaptioned(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons,
                        const std::vector<std::pair<TMsgDlgBtn, QString>>& captions, TMsgDlgBtn defaultButton,
                        QWidget* parent = nullptr);

using MessageHandler = std::function<int(const MessageRequest&)>;

// Replaces the box: every message goes to handler, whose return value is the
// result. An empty handler restores the real box. Returns the previous one.
MessageHandler SetMessageHandler(MessageHandler handler);

// Test helper: records every message and answers with `answer` (or, when 0,
// the natural default: mrOk/mrYes for the first button offered).
class ScopedMessageHandler {
 public:
  explicit ScopedMessageHandler(int answer = 0);
  ~ScopedMessageHandler();
  ScopedMessageHandler(const ScopedMessageHandler&) = delete;
  ScopedMessageHandler& operator=(const ScopedMessageHandler&) = delete;

  const std::vector<MessageRequest>& Messages() const { return messages_; }
  QStringList Texts() const;
  void SetAnswer(int answer) { answer_ = answer; }
  // Called for each message before answering (e.g. to check state at that
  // moment); its non-zero return value overrides the answer.
  std::function<int(const MessageRequest&)> OnMessage;

 private:
  std::vector<MessageRequest> messages_;
  int answer_;
  MessageHandler previous_;
};

// The text as a real box's label takes it, `width` pixels wide in `font`:
// a part in brackets "（…）" that fits on a line is not broken across
// lines (a name and what it explains stay together), and where it does
// not fit, each of its pieces between "，", "、", "；" and "：" that fits is
// not. Word joiners (U+2060, which show nothing) stand between their
// characters and their spaces are no-break spaces; the text is otherwise
// the same.
QString KeepBracketsTogether(const QString& text, const QFont& font, int width);

// The result a box returns without user choice: the first of Yes, OK, ...
// offered (used by ScopedMessageHandler's default answer).
int DefaultResultFor(TMsgDlgButtons buttons);

}  // namespace endo
