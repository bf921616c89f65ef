#pragma once
// The application object: the registry of form classes by name, the forms it
// owns, the main form, the message loop and the end of the program.
//
// Forms are created by name through registered factories (CreateForm). The
// first form created that way becomes MainForm(), which Run() shows before it
// runs the loop. FindComponent looks a form up by name without regard to case;
// a form that is destroyed (for instance one that deletes itself on closing)
// leaves the list at once, so FindOrCreate builds it afresh on its next use
// and windows opened and freed again and again do not grow the list.
#include <QApplication>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <vector>

#include "platform/core/menu_key_guard.h"
#include "platform/core/whole_characters.h"

class TApplication {
 public:
  using FormFactory = std::function<QWidget*()>;

  TApplication() = default;
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // Registers (or replaces) the factory of a form class; `name` is the form
  // name ("logo_form", "Form1", ...), compared without regard to case.
  void RegisterFormClass(const QString& name, FormFactory factory);
  bool IsFormClassRegistered(const QString& name) const;

  // Creates the form through its factory, gives it `name` as objectName when
  // it has none, and keeps it (the application owns it). The first form
  // created becomes the main form. Throws Exception for an unknown name.
  QWidget* CreateForm(const QString& name);
  // The living form of that name (case-insensitive), or nullptr.
  QWidget* FindComponent(const QString& name) const;
  // FindComponent, else CreateForm; cast to T (nullptr when the form is no T).
  template <class T>
  T* FindOrCreate(const QString& name) {
    QWidget* w = FindComponent(name);
    if (!w) w = CreateForm(name);
    return qobject_cast<T*>(w);
  }
  // Forms alive, in creation order (the list holds living forms only).
  std::vector<QWidget*> Forms() const;

  QWidget* MainForm() const { return mainForm_.data(); }

  // Shows the main form and runs the message loop; returns at once when
  // Terminate was already called.
  int Run();
  // Ends the message loop and so the program. With a terminate handler
  // installed (tests) the handler runs instead of ending the loop.
  void Terminate();
  bool Terminated() const { return terminated_; }
  // Test support: the handler replaces the end of the loop; an empty
  // handler restores it. Also clears the Terminated flag.
  void SetTerminateHandler(std::function<void()> handler);

  // Full path of the executable.
  QString ExeName() const;
  // Title shown by custom message boxes (defaults to the application name).
  QString Title() const;
  void SetTitle(const QString& title) { title_ = title; }

  // Window-style box (see endo::MessageBox), parented to the active window.
  int MessageBox(const QString& text, const QString& caption, unsigned flags);

  // Deletes every form the application owns, newest first, and forgets the
  // main form. Called at the end of the program and by test fixtures.
  void DestroyForms();

 private:
  struct Entry {
    QString name;
    QPointer<QWidget> form;
  };
  std::map<QString, FormFactory> factories_;  // keyed by lower-case name
  std::vector<Entry> forms_;
  // Receiver of the forms' destroyed signals, so that those connections end
  // with this object.
  QObject formWatcher_;
  QPointer<QWidget> mainForm_;
  bool mainFormChosen_ = false;
  bool terminated_ = false;
  std::function<void()> terminateHandler_;
  QString title_;
};

namespace endo {

// The one application object of the process.
TApplication* Application();

// Runs `dispatch` and turns a std::exception escaping from it into the
// default error display (ShowException); returns false then.
bool NotifyGuarded(const std::function<bool()>& dispatch);
// The framework's default handler: shows the exception's message in an
// error box ("错误", button OK).
void ShowException(const std::exception& e);

// The QApplication of the executable: every event is dispatched through
// NotifyGuarded, so an exception thrown by any handler is shown to the user
// instead of ending the program. Its menus choose items on fresh key presses
// only (MenuKeyGuard), and its line edits cut a long text on a whole
// character (LineEditCharacterGuard).
class GuiApplication : public QApplication {
  Q_OBJECT

 public:
  GuiApplication(int& argc, char** argv) : QApplication(argc, argv) {}
  bool notify(QObject* receiver, QEvent* event) override;

 private:
  MenuKeyGuard menuKeyGuard_;
  LineEditCharacterGuard lineEditCharacterGuard_;
};

}  // namespace endo
