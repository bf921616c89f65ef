#include "platform/core/window_place.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

#if ENDO_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

namespace endo {

bool ShownWindowPosition(const QWindow* window, QPoint* at) {
#if ENDO_HAVE_XCB
  if (!window || !window->handle() || !qGuiApp) return false;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  if (!c) return false;
  const xcb_setup_t* setup = xcb_get_setup(c);
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
  if (!screens.rem) return false;
  const auto id = static_cast<xcb_window_t>(window->winId());
  // Every root of the display: the window is on one of them.
  for (; screens.rem; xcb_screen_next(&screens)) {
    const xcb_translate_coordinates_cookie_t cookie = xcb_translate_coordinates(c, id, screens.data->root, 0, 0);
    xcb_translate_coordinates_reply_t* reply = xcb_translate_coordinates_reply(c, cookie, nullptr);
    if (!reply) return false;  // the window is gone
    const bool same = reply->same_screen;
    if (same) *at = QPoint(reply->dst_x, reply->dst_y);
    free(reply);
    if (same) return true;
  }
  return false;
#else
  (void)window;
  (void)at;
  return false;
#endif
}

namespace {

// Set on a window while it is exposed and its place was compared.
const char kChecked[] = "endoPlaceChecked";

class WindowPlaceKeeper : public QObject {
 public:
  explicit WindowPlaceKeeper(QObject* parent) : QObject(parent) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::Expose && type != QEvent::Hide) return false;
    auto* window = qobject_cast<QWindow*>(watched);
    if (!window || window->parent()) return false;
    // Hidden, minimised or covered whole: the next exposure is compared
    // again (the manager may have mapped the window anew).
    if (type == QEvent::Hide || !window->isExposed()) {
      window->setProperty(kChecked, QVariant());
      return false;
    }
    // Popups and tips are placed by the program itself, over every window.
    const Qt::WindowType kind = window->type();
    if (kind == Qt::Popup || kind == Qt::ToolTip || kind == Qt::SplashScreen) return false;
    if (window->property(kChecked).toBool()) return false;
    window->setProperty(kChecked, true);
    QPoint shown;
    if (!ShownWindowPosition(window, &shown) || shown == window->position()) return false;
    // Asked to stand where it already shows, the window does not move; the
    // program's record follows.
    window->setPosition(shown);
    return false;
  }
};

}  // namespace

void KeepWindowPlacesInStep() {
  // One keeper for the application object; a new application gets its own.
  static QPointer<QObject> keeper;
  if (!qGuiApp || (keeper && keeper->parent() == qGuiApp)) return;
  keeper = new WindowPlaceKeeper(qGuiApp);
  qGuiApp->installEventFilter(keeper);
}

}  // namespace endo
