// SystemIoPage - the auxiliary I/O page: switches for general outputs 3-7 (water, gas, vacuum, the
// two 48 V supplies), a duty-cycle output 8 driven from a periodic tick, and input lights.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vorn {

class ControllerLink;
class Clock;

class SystemIoPage {
 public:
  struct Output {
    const char* name;
    const char* caption;
    int bit;
  };
  static constexpr std::array<Output, 5> kOutputs{{{"WATER", "Out 3", 3},
                                                   {"GAS", "Out 4", 4},
                                                   {"VACUUM", "Out 5", 5},
                                                   {"Laser 48V", "Out 6", 6},
                                                   {"Servo 48V", "Out 7", 7}}};

  SystemIoPage(ControllerLink& link, Clock& clock) : link_(link), clock_(clock) {}

  // Output switch i (0-4 for outputs 3-7) turned on or off.
  void setOutput(int index, bool on);
  bool output(int index) const { return outputs_[index]; }

  // The output (0-4 for outputs 3-7) a standard program's M7/M8 and M9 switch as the "air
  // assist"; -1 for none.
  int airAssistOutput = -1;

  // One tick of the page's timer: drives output 8 from the duty-cycle slide (0-10).
  void tick();
  double pwm = 0;          // "Out8 PWM", 0-10
  double dutyTime = 0;     // s, "duty time"
  bool output8On() const { return out8_; }

  // Reads the controller's general inputs ("TI") into the input lights; false when the
  // controller does not answer.
  bool refreshInputs();
  std::array<bool, 8> inputs{};  // lit = input high
  std::string laserTemp = " 73.5 F";
  std::string chillerTemp = " 47.5 F";

 private:
  void direct(const std::string& command);

  ControllerLink& link_;
  Clock& clock_;
  std::array<bool, 5> outputs_{};
  int64_t lastTickMs_ = 0;
  int counter_ = 0;
  bool out8_ = false;
};

}  // namespace vorn
