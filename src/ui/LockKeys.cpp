#include "ui/LockKeys.h"

#include <QGuiApplication>

#ifdef VORN_HAVE_X11
// X11 headers define macros (Bool, None, Status) that clash with Qt's names; keep them here.
#include <X11/XKBlib.h>
#endif

namespace vorn::ui {

LockKeyState lockKeyState() {
  LockKeyState state;
#ifdef VORN_HAVE_X11
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  Display* display = x11 ? x11->display() : nullptr;
  if (!display) return state;
  unsigned int leds = 0;
  if (XkbGetIndicatorState(display, XkbUseCoreKbd, &leds) != Success) return state;
  // The core keyboard's standard indicator order: Caps Lock, Num Lock, Scroll Lock.
  state.known = true;
  state.caps = leds & 0x1;
  state.num = leds & 0x2;
  state.scroll = leds & 0x4;
#endif
  return state;
}

}  // namespace vorn::ui
