// LockKeys - the keyboard's Caps Lock, Num Lock and Scroll Lock states for the status bar.
#pragma once

namespace vorn::ui {

struct LockKeyState {
  bool known = false;  // false where the platform does not tell
  bool caps = false, num = false, scroll = false;
};

LockKeyState lockKeyState();

}  // namespace vorn::ui
