// FaultInjection - faults a test or a console puts on the simulated machine: a servo fault at a
// set time, limit switches forced on, an array download answered "busy" once, commands refused
// by pattern, and a controller that stops answering.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "sim/SimConfig.h"

namespace vorn::sim {

class FaultInjection {
 public:
  // Servo fault on `axis` at simulated time `atUs`.
  void scheduleServoFault(int axis, int64_t atUs) { servoFaultAtUs_[axis] = atUs; }
  bool servoFaultPending() const {
    for (int64_t at : servoFaultAtUs_)
      if (at >= 0) return true;
    return false;
  }
  // True once when the fault on `axis` is due at `nowUs`; it is then spent.
  bool takeServoFault(int axis, int64_t nowUs) {
    int64_t& at = servoFaultAtUs_[axis];
    if (at < 0 || nowUs < at) return false;
    at = -1;
    return true;
  }

  void forceLimit(int axis, bool forward, bool active) {
    (forward ? forcedForward_ : forcedReverse_)[axis] = active;
  }
  bool limitForced(int axis, bool forward) const {
    return (forward ? forcedForward_ : forcedReverse_)[axis];
  }

  void arrayBusyOnce() { arrayBusyOnce_ = true; }
  // True once after arrayBusyOnce.
  bool takeArrayBusy() {
    const bool busy = arrayBusyOnce_;
    arrayBusyOnce_ = false;
    return busy;
  }

  // Commands containing the pattern are refused; empty refuses none.
  void setRejectPattern(std::string pattern) { rejectPattern_ = std::move(pattern); }
  bool rejects(std::string_view command) const {
    return !rejectPattern_.empty() && command.find(rejectPattern_) != std::string_view::npos;
  }

  // Read without the controller's lock by the network server.
  void setSilent(bool silent) { silent_ = silent; }
  bool silent() const { return silent_; }

 private:
  std::array<int64_t, kAxisCount> servoFaultAtUs_{-1, -1, -1, -1};
  std::array<bool, kAxisCount> forcedForward_{}, forcedReverse_{};
  bool arrayBusyOnce_ = false;
  std::string rejectPattern_;
  std::atomic<bool> silent_{false};
};

}  // namespace vorn::sim
