/*
 * Drives the auxiliary outputs through direct controller commands. tick() turns output 8 on and
 * off as a software duty cycle, and refreshInputs() reads the general inputs.
 */
#include "config/SystemIoPage.h"

#include <cstdlib>

#include "controller/ControllerLink.h"
#include "core/Clock.h"
#include "core/Format.h"

namespace vorn {

void SystemIoPage::direct(const std::string& command) {
  char response[128] = {};
  link_.command(command.c_str(), response, sizeof response);
}

// Out-of-range indices are ignored; index 2 sends "SB 5", and turning it off sends "CB 5".
void SystemIoPage::setOutput(int index, bool on) {
  if (index < 0 || index >= static_cast<int>(kOutputs.size())) return;
  outputs_[index] = on;
  direct(format("%s %d", on ? "SB" : "CB", kOutputs[index].bit));
}

void SystemIoPage::tick() {
  int64_t t = clock_.nowMs();
  if (counter_ % 500 == 0) dutyTime = static_cast<double>(t - lastTickMs_) * 0.001;
  lastTickMs_ = t;
  // The counter runs 1 to 10 and wraps, one step per tick.
  counter_ = counter_ + 1 > 10 ? 1 : counter_ + 1;
  // Full scale keeps the output on; below it the output is on while the value exceeds the
  // counter (3 gives counter values 1 and 2).
  if (pwm > counter_ || pwm >= 10) {
    // A command goes out only when output 8's state changes.
    if (!out8_) {
      direct("SB 8");
      out8_ = true;
    }
  } else if (out8_) {
    direct("CB 8");
    out8_ = false;
  }
}

bool SystemIoPage::refreshInputs() {
  char response[128] = {};
  if (!link_.command("TI", response, sizeof response).ok() || response[0] == '?') return false;
  char* end = nullptr;
  long bits = std::strtol(response, &end, 10);
  if (end == response) return false;
  // Bit i of the decimal answer lights input i.
  for (int i = 0; i < 8; ++i) inputs[i] = (bits >> i) & 1;
  return true;
}

}  // namespace vorn
