#include "platform/core/application.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "platform/base/exception.h"
#include "platform/core/failure_words.h"
#include "platform/core/message_box.h"

namespace {
QString Key(const QString& name) { return name.toLower(); }
}  // namespace

TApplication::~TApplication() {
  // Widgets can only be deleted while the QApplication lives.
  if (QCoreApplication::instance()) DestroyForms();
}

void TApplication::RegisterFormClass(const QString& name, FormFactory factory) {
  factories_[Key(name)] = std::move(factory);
}

bool TApplication::IsFormClassRegistered(const QString& name) const { return factories_.count(Key(name)) != 0; }

QWidget* TApplication::CreateForm(const QString& name) {
  auto it = factories_.find(Key(name));
  if (it == factories_.end() || !it->second) throw Exception("Form class not registered: " + name.toStdString());
  QWidget* form = it->second();
  if (!form) throw Exception("Form could not be created: " + name.toStdString());
  if (form->objectName().isEmpty()) form->setObjectName(name);
  forms_.push_back({name, QPointer<QWidget>(form)});
  // A widget announces its destruction before its QPointers are cleared, so
  // the entry is found by address.
  QObject::connect(form, &QObject::destroyed, &formWatcher_, [this](QObject* gone) {
    std::erase_if(forms_, [gone](const Entry& e) { return e.form.isNull() || e.form.data() == gone; });
  });
  if (!mainFormChosen_) {
    mainFormChosen_ = true;
    mainForm_ = form;
  }
  return form;
}

QWidget* TApplication::FindComponent(const QString& name) const {
  for (const Entry& e : forms_) {
    if (!e.form) continue;
    if (e.form->objectName().compare(name, Qt::CaseInsensitive) == 0 || e.name.compare(name, Qt::CaseInsensitive) == 0)
      return e.form.data();
  }
  return nullptr;
}

std::vector<QWidget*> TApplication::Forms() const {
  std::vector<QWidget*> out;
  out.reserve(forms_.size());
  for (const Entry& e : forms_) out.push_back(e.form.data());
  return out;
}

int TApplication::Run() {
  if (terminated_) return 0;
  if (QWidget* main = MainForm()) main->show();
  return QCoreApplication::exec();
}

void TApplication::Terminate() {
  terminated_ = true;
  if (terminateHandler_) {
    terminateHandler_();
    return;
  }
  // Ends every running loop, nested modal loops included.
  QCoreApplication::exit(0);
}

void TApplication::SetTerminateHandler(std::function<void()> handler) {
  terminateHandler_ = std::move(handler);
  terminated_ = false;
}

QString TApplication::ExeName() const { return QCoreApplication::applicationFilePath(); }

QString TApplication::Title() const {
  if (!title_.isEmpty()) return title_;
  QString name = QCoreApplication::applicationName();
  return name.isEmpty() ? QFileInfo(ExeName()).completeBaseName() : name;
}

int TApplication::MessageBox(const QString& text, const QString& caption, unsigned flags) {
  return endo::MessageBox(QApplication::activeWindow(), text, caption, flags);
}

void TApplication::DestroyForms() {
  // Newest first: later forms may refer to earlier ones while they close.
  while (!forms_.empty()) {
    QPointer<QWidget> form = forms_.back().form;
    forms_.pop_back();
    delete form.data();
  }
  mainForm_ = nullptr;
  mainFormChosen_ = false;
}

namespace endo {

TApplication* Application() {
  static TApplication* app = new TApplication;  // lives for the whole process
  return app;
}

// A failure of the system or the database that no operation put in its own
// words is told in the user's words all the same.
void ShowException(const std::exception& e) {
  MessageDlg(UserMessage(QStringLiteral("操作"), QString(), e), mtError, mbOK);
}

bool NotifyGuarded(const std::function<bool()>& dispatch) {
  try {
    return dispatch();
  } catch (const EAbort&) {
    return false;  // the user stopped the operation: nothing to tell
  } catch (const std::exception& e) {
    ShowException(e);
    return false;
  }
}

bool GuiApplication::notify(QObject* receiver, QEvent* event) {
  return NotifyGuarded([&] { return QApplication::notify(receiver, event); });
}

}  // namespace endo
