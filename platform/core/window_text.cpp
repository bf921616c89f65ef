/*
 * Keeps the X11 name properties of a window without a title empty. ShowNoWindowText ties one
 * watcher to the widget, whose event filter empties the names at each event after which they may
 * have been set. ShownWindowText reads the name back from the server; without XCB both leave the
 * window system alone.
 */
#include "platform/core/window_text.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <cstring>

#if ENDO_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

namespace endo {

namespace {

#if ENDO_HAVE_XCB
xcb_connection_t* Connection() {
  if (!qGuiApp) return nullptr;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

// Waits for the server's reply. The atom is created when it does not exist yet, so XCB_ATOM_NONE
// here means that the request failed.
xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
  if (!reply) return XCB_ATOM_NONE;
  const xcb_atom_t atom = reply->atom;
  free(reply);
  return atom;
}
#endif

// Empties the names the window system holds for `window`.
void ClearNativeNames(QWindow* window) {
#if ENDO_HAVE_XCB
  xcb_connection_t* c = Connection();
  // The handle is tested before winId(), which would otherwise create the native window.
  if (!c || !window || !window->handle()) return;
  const auto id = static_cast<xcb_window_t>(window->winId());
  const xcb_atom_t utf8 = Atom(c, "UTF8_STRING");
  for (const char* name : {"_NET_WM_NAME", "_NET_WM_VISIBLE_NAME"}) {
    const xcb_atom_t atom = Atom(c, name);
    if (atom != XCB_ATOM_NONE && utf8 != XCB_ATOM_NONE)
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom, utf8, 8, 0, nullptr);
  }
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
  // XCB buffers requests; without the flush the old name could stay on show until something else
  // is sent.
  xcb_flush(c);
#else
  (void)window;
#endif
}

// Watches a window: the plugin names the native window as it is made and
// whenever the title changes; the names are emptied after it.
class NoWindowText : public QObject {
 public:
  // The widget is the parent, so the watcher lives exactly as long as the window it points to.
  explicit NoWindowText(QWidget* window) : QObject(window), window_(window) { window->installEventFilter(this); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && window_->isWindow() && window_->windowTitle().isEmpty() &&
        (event->type() == QEvent::Show || event->type() == QEvent::WindowTitleChange ||
         event->type() == QEvent::WinIdChange))
      ClearNativeNames(window_->windowHandle());
    return false;
  }

 private:
  QWidget* window_;
};

}  // namespace

void ShowNoWindowText(QWidget* window) {
  // Once a window: the watcher marks it.
  static const char* const kWatched = "endoNoWindowText";
  if (!window || window->property(kWatched).toBool()) return;
  window->setProperty(kWatched, true);
  new NoWindowText(window);
  // A native window made before this call has its name already, and no event may follow to have it
  // emptied.
  if (window->isWindow() && window->windowTitle().isEmpty()) ClearNativeNames(window->windowHandle());
}

bool ShownWindowText(const QWindow* window, QString* text) {
#if ENDO_HAVE_XCB
  xcb_connection_t* c = Connection();
  if (!c || !window || !window->handle()) return false;
  const xcb_atom_t atom = Atom(c, "_NET_WM_NAME");
  if (atom == XCB_ATOM_NONE) return false;
  const auto id = static_cast<xcb_window_t>(window->winId());
  // The length counts four-byte units: 1024 of them let through at most 4096 bytes of the name.
  const xcb_get_property_cookie_t cookie = xcb_get_property(c, 0, id, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
  xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
  if (!reply) return false;
  // The value carries no closing zero, so its length is passed on; a window without the property
  // gives 0 and an empty text.
  const int length = xcb_get_property_value_length(reply);
  *text = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)), length);
  free(reply);
  return true;
#else
  (void)window;
  (void)text;
  return false;
#endif
}

}  // namespace endo
