#include "platform/core/message_box.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <QTranslator>
#include <algorithm>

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

// A box stays on its screen whatever it says: a text that would take more
// than this share of the screen's height keeps its first lines in the box
// and goes whole into the box's detail, which scrolls.
constexpr double kTextShareOfScreen = 0.4;
// The detail, when shown, takes this share of the screen's height.
constexpr double kDetailShareOfScreen = 0.25;
// At most so many lines of a long text stand in the box itself, each cut
// after so many characters (a single line may be a list of its own).
constexpr int kMaxShownLines = 20;
constexpr int kMaxShownLineLength = 300;
// A box with a wrapped text is half the screen wide, at most this many
// pixels (Qt's message box makes it so); its icon and margins take less than
// kLabelMargin of that, so a text fitted to that width less kLabelMargin
// fits the label as the box first shows.
constexpr int kWrappedBoxWidth = 500;
constexpr int kLabelMargin = 120;

// The words of the box's detail button, which Qt asks of its translators.
class DetailButtonWords : public QTranslator {
  Q_OBJECT

 public:
  using QTranslator::QTranslator;
  bool isEmpty() const override { return false; }
  QString translate(const char* context, const char* sourceText, const char* disambiguation, int n) const override {
    Q_UNUSED(disambiguation);
    Q_UNUSED(n);
    if (qstrcmp(context, "QMessageBox") != 0) return {};
    if (qstrcmp(sourceText, "Show Details...") == 0) return QStringLiteral("显示详细信息…");
    if (qstrcmp(sourceText, "Hide Details...") == 0) return QStringLiteral("隐藏详细信息…");
    return {};
  }
};

void InstallDetailButtonWords() {
  static const bool installed =
      QCoreApplication::installTranslator(new DetailButtonWords(QCoreApplication::instance()));
  Q_UNUSED(installed);
}

// Between two characters it stands between, no line breaks.
constexpr QChar kWordJoiner(0x2060);

// `part` with a word joiner between every two of its characters (never
// inside one written as two UTF-16 units), and its spaces no-break spaces
// (a line breaks after a space whatever follows it).
QString Joined(const QString& part) {
  QString joined;
  joined.reserve(part.size() * 2);
  for (qsizetype i = 0; i < part.size(); ++i) {
    if (i > 0 && !part[i].isLowSurrogate()) joined += kWordJoiner;
    joined += part[i] == QLatin1Char(' ') ? QChar(QChar::Nbsp) : part[i];
  }
  return joined;
}

// A part in brackets kept together where it fits on a line, else each of
// its pieces (a separator ends the piece before it) that fits.
QString JoinedWhereItFits(const QString& part, const QFontMetrics& metrics, int width) {
  if (metrics.horizontalAdvance(part) <= width) return Joined(part);
  static const QString kSeparators = QStringLiteral("，、；：");
  QString joined;
  qsizetype start = 0;
  for (qsizetype i = 0; i < part.size(); ++i) {
    if (!kSeparators.contains(part[i]) && i + 1 < part.size()) continue;
    const QString piece = part.mid(start, i + 1 - start);
    joined += metrics.horizontalAdvance(piece) <= width ? Joined(piece) : piece;
    start = i + 1;
  }
  return joined;
}

// What a box shows of `text` in a label `width` pixels wide, in at most
// `budget` pixels of height: the text itself when it fits, else its first
// lines and a pointer to the detail.
struct ShownText {
  QString text;
  bool cut = false;
};

ShownText FitText(const QString& text, const QFont& font, int width, int budget) {
  const QFontMetrics metrics(font);
  const QStringList lines = text.split(QLatin1Char('\n'));
  QStringList kept;
  bool cut = false;
  int height = 0;
  for (const QString& line : lines) {
    if (kept.size() == kMaxShownLines) {
      cut = true;
      break;
    }
    QString shown = line;
    if (shown.size() > kMaxShownLineLength) {
      shown = shown.left(kMaxShownLineLength) + QStringLiteral("…");
      cut = true;
    }
    // Wrapped as the box's label wraps it: between words (a path breaks
    // only after its separators), which takes more lines than a wrap
    // anywhere would.
    // The leading stands between this line and the next.
    const int lineHeight =
        metrics
            .boundingRect(QRect(0, 0, width, budget), Qt::TextWordWrap, shown.isEmpty() ? QStringLiteral(" ") : shown)
            .height() +
        std::max(0, metrics.leading());
    if (height + lineHeight > budget && !kept.isEmpty()) {
      cut = true;
      break;
    }
    kept << shown;
    height += lineHeight;
  }
  if (!cut) return {text, false};
  kept << QStringLiteral("……（全部内容见“显示详细信息”）");
  return {kept.join(QLatin1Char('\n')), true};
}

// A message box whose text is fitted to the label it really has: the box
// sets its width as it shows, and a text cut to fit was measured before at
// a label no wider; it is measured again at the label's width then, so that
// the box with its detail open stays inside the screen.
class FittedBox : public QMessageBox {
 public:
  FittedBox(Icon icon, const QString& caption, QWidget* parent, const QString& text, const QRect& available)
      : QMessageBox(icon, caption, QString(), NoButton, parent), text_(text), available_(available) {
    label_ = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (available.isEmpty()) {
      setText(text);
      return;
    }
    const int width = std::min(available.width() / 2, kWrappedBoxWidth) - kLabelMargin;
    measuredAt_ = std::max(100, width);
    text_ = KeepBracketsTogether(text, LabelFont(), measuredAt_);
    const ShownText shown = FitText(text_, LabelFont(), measuredAt_, Budget());
    setText(shown.text);
    cut_ = shown.cut;
  }
  bool Cut() const { return cut_; }

 protected:
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);  // sizes the box to its text
    if (!cut_ || !label_ || !layout()) return;
    layout()->activate();
    const int width = label_->contentsRect().width();
    if (width == measuredAt_) return;
    // Measured again at the label the box gave it: wider, the text keeps
    // its first lines and takes more, whose words can only widen the box;
    // narrower (a style with a larger icon), it takes fewer.
    const ShownText shown = FitText(text_, LabelFont(), width, Budget());
    measuredAt_ = width;
    if (shown.cut && shown.text != text()) setText(shown.text);
  }

 private:
  int Budget() const { return int(available_.height() * kTextShareOfScreen); }
  QFont LabelFont() const { return label_ ? label_->font() : font(); }

  QString text_;
  QRect available_;
  QLabel* label_ = nullptr;
  int measuredAt_ = 0;
  bool cut_ = false;
};

// Keeps a box inside the screen's available geometry as it is shown and
// whenever it grows (its detail opened).
class KeepOnScreen : public QObject {
  Q_OBJECT

 public:
  KeepOnScreen(QWidget* box, const QRect& available) : QObject(box), box_(box), available_(available) {
    box->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == box_ && (event->type() == QEvent::Show || event->type() == QEvent::Resize))
      QMetaObject::invokeMethod(this, &KeepOnScreen::Place, Qt::QueuedConnection);
    return false;
  }

 private:
  void Place() {
    const QRect frame = box_->frameGeometry();
    QPoint at = frame.topLeft();
    if (frame.right() > available_.right()) at.rx() -= frame.right() - available_.right();
    if (frame.bottom() > available_.bottom()) at.ry() -= frame.bottom() - available_.bottom();
    at.rx() = std::max(at.x(), available_.left());
    at.ry() = std::max(at.y(), available_.top());
    if (at != frame.topLeft()) box_->move(at);
  }
  QWidget* box_;
  QRect available_;
};

int ShowRealBox(const MessageRequest& request) {
  QWidget* parent = request.parent ? request.parent : QApplication::activeWindow();
  QScreen* screen = parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
  const QRect available = screen ? screen->availableGeometry() : QRect();
  FittedBox box(IconFor(request.type), request.caption, parent, request.text, available);
  if (box.Cut()) {
    InstallDetailButtonWords();
    box.setDetailedText(request.text);
    if (auto* detail = box.findChild<QTextEdit*>())
      detail->setFixedHeight(std::max(100, int(available.height() * kDetailShareOfScreen)));
  }
  if (!available.isEmpty()) new KeepOnScreen(&box, available);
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
  // A box with one button closes on Escape with it, its detail beside it
  // or not.
  if (!escape && results.size() == 1) escape = results.front().first;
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

QString KeepBracketsTogether(const QString& text, const QFont& font, int width) {
  const QFontMetrics metrics(font);
  QString kept;
  qsizetype from = 0;
  for (;;) {
    const qsizetype open = text.indexOf(QChar(0xFF08), from);                   // "（"
    const qsizetype close = open < 0 ? -1 : text.indexOf(QChar(0xFF09), open);  // "）"
    if (close < 0) break;
    const QString part = text.mid(open, close + 1 - open);
    kept += text.mid(from, open - from);
    kept += part.contains(QLatin1Char('\n')) ? part : JoinedWhereItFits(part, metrics, width);
    from = close + 1;
  }
  return kept + text.mid(from);
}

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

#include "message_box.moc"
