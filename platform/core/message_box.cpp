#include "platform/core/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "platform/core/application.h"

namespace endo {
namespace {

MessageHandler& Handler() {
  static MessageHandler handler;
  return handler;
}

QString CaptionFor(TMsgDlgType type) {
  switch (type) {
    case mtWarning:
      return QStringLiteral("警告");
    case mtError:
      return QStringLiteral("错误");
    case mtInformation:
      return QStringLiteral("信息");
    case mtConfirmation:
      return QStringLiteral("确认");
    case mtCustom:
      break;
  }
  return Application()->Title();
}

struct ButtonText {
  TMsgDlgBtn button;
  const char* text;
  int result;
  QMessageBox::ButtonRole role;
};

// Order in which buttons stand in the box, with the texts the user reads.
constexpr ButtonText kButtons[] = {
    {mbYes, "是", mrYes, QMessageBox::YesRole},
    {mbNo, "否", mrNo, QMessageBox::NoRole},
    {mbOK, "确定", mrOk, QMessageBox::AcceptRole},
    {mbCancel, "取消", mrCancel, QMessageBox::RejectRole},
    {mbAbort, "中止", mrAbort, QMessageBox::RejectRole},
    {mbRetry, "重试", mrRetry, QMessageBox::AcceptRole},
    {mbIgnore, "忽略", mrIgnore, QMessageBox::AcceptRole},
    {mbAll, "全部", mrAll, QMessageBox::AcceptRole},
    {mbNoToAll, "全否", mrNoToAll, QMessageBox::NoRole},
    {mbYesToAll, "全是", mrYesToAll, QMessageBox::YesRole},
    {mbHelp, "帮助", mrNone, QMessageBox::HelpRole},
};

QMessageBox::Icon IconFor(TMsgDlgType type) {
  switch (type) {
    case mtWarning:
      return QMessageBox::Warning;
    case mtError:
      return QMessageBox::Critical;
    case mtInformation:
      return QMessageBox::Information;
    case mtConfirmation:
      return QMessageBox::Question;
    case mtCustom:
      break;
  }
  return QMessageBox::NoIcon;
}

int ShowRealBox(const MessageRequest& request) {
  QWidget* parent = request.parent ? request.parent : QApplication::activeWindow();
  QMessageBox box(IconFor(request.type), request.caption, request.text, QMessageBox::NoButton, parent);
  std::vector<std::pair<QAbstractButton*, int>> results;
  QAbstractButton* escape = nullptr;
  for (const ButtonText& b : kButtons) {
    if (!(request.buttons & b.button)) continue;
    QString text = QString::fromUtf8(b.text);
    for (const auto& [button, caption] : request.captions)
      if (button == b.button) text = caption;
    QPushButton* pb = box.addButton(text, b.role);
    results.emplace_back(pb, b.result);
    if (b.button == mbCancel || b.button == mbNo) escape = pb;
    if (b.button == request.defaultButton) box.setDefaultButton(pb);
  }
  if (results.empty()) results.emplace_back(box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole), mrOk);
  if (!box.defaultButton()) box.setDefaultButton(static_cast<QPushButton*>(results.front().first));
  if (escape) box.setEscapeButton(escape);
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  for (const auto& [button, result] : results)
    if (button == clicked) return result;
  // Closed without a button: Cancel when offered, else the only button.
  if (request.buttons & mbCancel) return mrCancel;
  return results.size() == 1 ? results.front().second : mrCancel;
}

int Dispatch(const MessageRequest& request) {
  if (Handler()) return Handler()(request);
  return ShowRealBox(request);
}

}  // namespace

int DefaultResultFor(TMsgDlgButtons buttons) {
  for (const ButtonText& b : kButtons)
    if (buttons & b.button) return b.result;
  return mrOk;
}

MessageHandler SetMessageHandler(MessageHandler handler) {
  MessageHandler previous = std::move(Handler());
  Handler() = std::move(handler);
  return previous;
}

int MessageDlgCaptioned(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons,
                        const std::vector<std::pair<TMsgDlgBtn, QString>>& captions, TMsgDlgBtn defaultButton,
                        QWidget* parent) {
  MessageRequest request;
  request.text = text;
  request.caption = CaptionFor(type);
  request.type = type;
  request.buttons = buttons;
  request.parent = parent;
  request.captions = captions;
  request.defaultButton = defaultButton;
  return Dispatch(request);
}

int MessageBox(QWidget* parent, const QString& text, const QString& caption, unsigned flags) {
  MessageRequest request;
  request.text = text;
  request.caption = caption;
  request.flags = flags;
  request.windowStyle = true;
  request.parent = parent;
  switch (flags & 0x0F) {
    case MB_OKCANCEL:
      request.buttons = mbOK | mbCancel;
      break;
    case MB_YESNOCANCEL:
      request.buttons = mbYes | mbNo | mbCancel;
      break;
    case MB_YESNO:
      request.buttons = mbYes | mbNo;
      break;
    default:
      request.buttons = mbOK;
      break;
  }
  switch (flags & 0xF0) {
    case MB_ICONERROR:
      request.type = mtError;
      break;
    case MB_ICONQUESTION:
      request.type = mtConfirmation;
      break;
    case MB_ICONWARNING:
      request.type = mtWarning;
      break;
    case MB_ICONINFORMATION:
      request.type = mtInformation;
      break;
    default:
      request.type = mtCustom;
      break;
  }
  return Dispatch(request);
}

ScopedMessageHandler::ScopedMessageHandler(int answer) : answer_(answer) {
  previous_ = SetMessageHandler([this](const MessageRequest& request) {
    messages_.push_back(request);
    if (OnMessage) {
      int r = OnMessage(request);
      if (r != 0) return r;
    }
    return answer_ != 0 ? answer_ : DefaultResultFor(request.buttons);
  });
}

ScopedMessageHandler::~ScopedMessageHandler() { SetMessageHandler(std::move(previous_)); }

QStringList ScopedMessageHandler::Texts() const {
  QStringList out;
  for (const MessageRequest& m : messages_) out << m.text;
  return out;
}

}  // namespace endo

int MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons, QWidget* parent) {
  endo::MessageRequest request;
  request.text = text;
  request.caption = endo::CaptionFor(type);
  request.type = type;
  request.buttons = buttons;
  request.parent = parent;
  return endo::Dispatch(request);
}
