// AxisMotion - the four axes X, Y, Z and W moving on their own: their settings (PA, PR, SP, AC,
// DC, JG, DP, MT, CE, OF, KP, KI, KD), the starts and stops of position moves, jogs, find edge
// and home, each servo sample of those profiles, and the switches and status words the axes
// report. Axes in a coordinated sequence are moved by CoordinatedMotion.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/FaultInjection.h"
#include "sim/SimConfig.h"

namespace vorn::sim {

class ExpressionEvaluator;

enum class AxisMode : uint8_t { Idle, Position, Jog, Stopping, FindEdge, Home, Vector };

// One axis, positions in encoder counts. "Reported" positions are what TP answers; DP moves the
// reported frame, not the machine.
struct AxisState {
  double machine = 0;      // counts from the reverse end of travel
  double shift = 0;        // reported = machine + shift
  double speed = 0;        // counts/s, signed, profile velocity now
  // The counts moved (signed) over the last servo sample; AxisMotion::velocity works the
  // velocity out from it when something asks, not at every sample.
  double lastMove = 0;
  AxisMode mode = AxisMode::Idle;
  double target = 0;       // reported counts, position moves
  int direction = 1;       // +1 / -1 of the current or last move
  bool negative = false;   // last motion went in the negative direction
  // Settings as the commands left them.
  bool relative = true;    // PR given after PA
  double pa = 0, pr = 0;   // counts
  double jg = 0;           // counts/s
  bool jogMode = false;    // JG given after PA/PR
  bool findEdgePending = false, homePending = false;
  double sp = 25000;       // counts/s
  double ac = 256000;      // counts/s²
  double dc = 256000;      // counts/s²
  double mt = 1, of = 0;   // motor type, offset volts
  int ce = 0;
  double kp = 6, ki = 0, kd = 64;
  bool motorOff = false;
  int stopCode = 1;        // SC: last reason the axis stopped (0 while running)
  int pendingStopCode = 4; // what SC becomes when a decelerating stop ends
  bool homeInitial = false;   // home input level when a find edge started
  int homeStage = 0;          // HM: 1 searching, 2 stopping, 3 returning to the edge
  double homeEdge = 0;        // reported counts where the edge was found
  double moveStart = 0;       // reported counts where the last BG started (AD, AR)
};

// CN m,n,o: the active level of the limit switches, the home input and the latch (-1 or 1).
struct SwitchSense {
  int limit = -1, home = -1, latch = -1;
};

class AxisMotion {
 public:
  AxisMotion(const SimConfig& config, const FaultInjection& faults);

  AxisState& operator[](int axis) { return axes_[axis]; }
  const AxisState& operator[](int axis) const { return axes_[axis]; }
  SwitchSense& switchSense() { return sense_; }

  double reported(int axis) const { return axes_[axis].machine + axes_[axis].shift; }
  // Counts/s, signed, measured over the last servo sample.
  double velocity(int axis) const {
    const double move = axes_[axis].lastMove;
    return move == 0 ? 0.0 : move / config_->servoSeconds();
  }
  void setReported(int axis, double value) { axes_[axis].machine = value - axes_[axis].shift; }
  bool moving(int axis) const { return axes_[axis].mode != AxisMode::Idle; }
  // Something moves or is still measured as moving.
  bool anyMotion() const {
    for (const AxisState& a : axes_)
      if (a.mode != AxisMode::Idle || a.lastMove != 0) return true;
    return false;
  }

  bool forwardLimit(int axis) const {
    return faults_->limitForced(axis, true) ||
           axes_[axis].machine >= config_->axisLengthInches[axis] * config_->countsPerInch[axis];
  }
  bool reverseLimit(int axis) const {
    return faults_->limitForced(axis, false) || axes_[axis].machine <= 0;
  }
  // True = input high (switch not active).
  bool homeInput(int axis) const {
    return axes_[axis].machine > config_->homeSwitchInches * config_->countsPerInch[axis];
  }
  int32_t statusWord(int axis) const;  // data record item 38
  int32_t switchWord(int axis) const;  // data record item 39

  // "PA 1000,,2000", "PR ,?", "DPX=0", "KP ?,?,?,?": sets or answers per-axis values.
  void fieldCommand(int code, std::string_view args, ExpressionEvaluator& eval, std::string& out);
  // MO, SH, FE, HM on the axes of `mask`.
  void motorCommand(int code, int mask);

  // BG of independent axes, checked first (refusals throw) and then started, so that a BG that
  // names a coordinated system too starts nothing when either part is refused.
  struct Start {
    int axis;
    AxisMode mode;
    double target;
    int direction;
  };
  std::vector<Start> checkBegin(int mask) const;
  void begin(const std::vector<Start>& starts);
  // ST (decelerate) or AB (at once) of the independent moves among `mask`.
  void stop(int mask, bool abort);
  // Decelerates to a stop that leaves `stopCode` in SC.
  void startStop(int axis, int stopCode);
  // A servo fault: motor off, stopped at once (SC 8).
  void servoFault(int axis);

  // One servo sample of `dt` seconds for the independent moves.
  void step(double dt) {
    for (int i = 0; i < kAxisCount; ++i)
      if (axes_[i].mode != AxisMode::Idle && axes_[i].mode != AxisMode::Vector) stepAxis(i, dt);
  }
  std::array<double, kAxisCount> reportedPositions() const {
    std::array<double, kAxisCount> out{};
    for (int i = 0; i < kAxisCount; ++i) out[i] = reported(i);
    return out;
  }
  // Notes what each axis moved since the positions `before` the sample and stops independent moves
  // that run into a limit. Returns, per axis, the stop code of a limit that a coordinated axis ran
  // into (0: none); its sequence has to stop.
  std::array<int, kAxisCount> endSample(const std::array<double, kAxisCount>& before);

 private:
  void stepAxis(int axis, double dt);

  const SimConfig* config_;
  const FaultInjection* faults_;
  std::array<AxisState, kAxisCount> axes_{};
  SwitchSense sense_;
};

}  // namespace vorn::sim
