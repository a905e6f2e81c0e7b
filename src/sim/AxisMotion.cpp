/*
 * Simulates each axis of the controller as a per-axis state that commands set and servo samples
 * advance. Value commands parse values and queries for every axis and check them all before
 * storing any. A begin is two steps: checkBegin validates the masked axes and builds their starts
 * without changing state, then begin applies them, so a refused axis starts none. Each sample,
 * stepAxis moves an axis by its mode, and endSample compares the positions with the ones taken
 * before the sample to stop axes running into a limit. Homing runs in three stages: search, stop
 * past the edge, then return to the edge.
 */
#include "sim/AxisMotion.h"

#include <algorithm>
#include <cmath>

#include "sim/AnswerFormat.h"
#include "sim/CommandText.h"
#include "sim/ControllerNumbers.h"
#include "sim/ExpressionEvaluator.h"
#include "sim/MotionProfile.h"

namespace vorn::sim {

// The shift is the negated machine position, the same offset homing sets to make the edge position
// 0.
AxisMotion::AxisMotion(const SimConfig& config, const FaultInjection& faults)
    : config_(&config), faults_(&faults) {
  for (int i = 0; i < kAxisCount; ++i) {
    axes_[i].machine = config.startInches[i] * config.countsPerInch[i];
    axes_[i].shift = -axes_[i].machine;
  }
}

// Packs mode and flags into bits. A jog at exactly its set speed reports bits 15 and 5; while it
// is still accelerating, only bit 15.
int32_t AxisMotion::statusWord(int axis) const {
  const AxisState& a = axes_[axis];
  int32_t w = 0;
  if (a.mode != AxisMode::Idle) w |= 1 << 15;
  if (a.mode == AxisMode::Position && a.homeStage == 0) w |= 1 << 14;
  if (a.mode == AxisMode::FindEdge) w |= 1 << 12;
  if (a.homeStage > 0) w |= 1 << 11;
  if (a.mode == AxisMode::Vector) w |= 1 << 8;
  if (a.negative) w |= 1 << 7;
  if ((a.mode == AxisMode::Jog && a.speed == a.jg && a.jg != 0) ||
      (a.mode == AxisMode::Position && std::fabs(a.speed) == a.sp && a.sp > 0))
    w |= 1 << 5;
  if (a.mode == AxisMode::Stopping) w |= (1 << 4) | (1 << 3);
  if (a.motorOff) w |= 1;
  return w;
}

// Bits 3 and 2 are set while the matching limit input is not active, and bit 1 while the home
// input is high.
int32_t AxisMotion::switchWord(int axis) const {
  int32_t w = 0;
  if (!forwardLimit(axis)) w |= 1 << 3;
  if (!reverseLimit(axis)) w |= 1 << 2;
  if (homeInput(axis)) w |= 1 << 1;
  return w;
}

// ---------------------------------------------------------------------------------------------
// Per-axis value commands.

void AxisMotion::fieldCommand(int c, std::string_view args, ExpressionEvaluator& eval, std::string& out) {
  struct Field {
    enum Kind { Empty, Query, Value } kind = Empty;
    double value = 0;
  };
  std::array<Field, kAxisCount> fields{};
  std::string_view a = trimmed(args);
  // "X=5" or "X=?" addresses one axis by letter, and an empty value after '=' is also a query.
  // Otherwise values go by position: "100,?" stores 100 on axis 0 and queries axis 1.
  if (a.size() >= 2 && axisIndex(a[0]) >= 0 && a[1] == '=') {
    std::string_view v = trimmed(a.substr(2));
    Field& f = fields[axisIndex(a[0])];
    if (v.empty() || v == "?") f.kind = Field::Query;
    else { f.kind = Field::Value; f.value = eval.evaluate(v); }
  } else {
    auto parts = splitTop(a, ',');
    // More comma fields than axes fails the whole command before anything is checked.
    if (parts.size() > kAxisCount) fail(tc::kOperand);
    for (size_t i = 0; i < parts.size(); ++i) {
      std::string_view v = trimmed(parts[i]);
      if (v.empty()) continue;
      if (v == "?") { fields[i].kind = Field::Query; continue; }
      fields[i].kind = Field::Value;
      fields[i].value = eval.evaluate(v);
    }
  }

  // Check every given value first, so a rejected command changes nothing.
  for (int i = 0; i < kAxisCount; ++i) {
    if (fields[i].kind != Field::Value) continue;
    double& v = fields[i].value;
    const AxisState& ax = axes_[i];
    switch (c) {
      case code("PA"): case code("PR"): case code("DP"):
        if (moving(i)) fail(tc::kWhileRunning);
        v = checkedCount(v);
        break;
      case code("SP"):
        if (!(v >= 0 && v <= 12000000)) fail(tc::kOutOfRange);
        v = std::trunc(v);
        break;
      case code("AC"): case code("DC"):
        v = roundAccel(v);
        break;
      case code("JG"):
        if (!(std::fabs(v) <= 12000000)) fail(tc::kOutOfRange);
        // JG may change speed while the axis already jogs; any other motion refuses it.
        if (moving(i) && ax.mode != AxisMode::Jog) fail(tc::kWhileRunning);
        v = std::trunc(v);
        break;
      case code("MT"):
        // Only ±1, ±2 and ±2.5 are accepted, and never while the axis moves.
        if (v != 1 && v != -1 && v != 2 && v != -2 && v != 2.5 && v != -2.5) fail(tc::kOutOfRange);
        if (moving(i)) fail(tc::kWhileRunning);
        break;
      case code("CE"):
        if (v != std::trunc(v) || v < 0 || v > 15) fail(tc::kOutOfRange);
        break;
      case code("OF"):
        if (!(std::fabs(v) <= 9.9982)) fail(tc::kOutOfRange);
        break;
      case code("KP"):
        if (!(v >= 0 && v <= 1023.875)) fail(tc::kOutOfRange);
        break;
      case code("KI"):
        if (!(v >= 0 && v <= 2047.875)) fail(tc::kOutOfRange);
        break;
      case code("KD"):
        if (!(v >= 0 && v <= 4095.875)) fail(tc::kOutOfRange);
        break;
    }
  }

  // Queries answer in axis order, comma-separated, on one CRLF-terminated line, and nothing is
  // written when none was asked. Whole values use the position format (sp 25000 gives "
  // 0000025000"); MT, OF and the gains use four decimals.
  std::string answer;
  bool first = true;
  for (int i = 0; i < kAxisCount; ++i) {
    AxisState& ax = axes_[i];
    if (fields[i].kind == Field::Query) {
      double v = 0;
      bool integer = true;
      switch (c) {
        case code("PA"): v = ax.pa; break;
        case code("PR"): v = ax.pr; break;
        case code("DP"): v = reported(i); break;
        case code("SP"): v = ax.sp; break;
        case code("AC"): v = ax.ac; break;
        case code("DC"): v = ax.dc; break;
        case code("JG"): v = ax.jg; break;
        case code("CE"): v = ax.ce; break;
        case code("MT"): v = ax.mt; integer = false; break;
        case code("OF"): v = ax.of; integer = false; break;
        case code("KP"): v = ax.kp; integer = false; break;
        case code("KI"): v = ax.ki; integer = false; break;
        case code("KD"): v = ax.kd; integer = false; break;
      }
      if (!first) answer += ',';
      first = false;
      answer += integer ? formatPosition(v) : formatNumber(v);
      continue;
    }
    if (fields[i].kind != Field::Value) continue;
    double v = fields[i].value;
    switch (c) {
      // The last of PA, PR or JG decides what the next begin does: an absolute move, a relative
      // move or a jog.
      case code("PA"): ax.pa = v; ax.relative = false; ax.jogMode = false; break;
      case code("PR"): ax.pr = v; ax.relative = true; ax.jogMode = false; break;
      // DP redefines the reported position through the shift alone; the machine position does not
      // move.
      case code("DP"): ax.shift = v - ax.machine; break;
      case code("SP"): ax.sp = v; break;
      case code("AC"): ax.ac = v; break;
      case code("DC"): ax.dc = v; break;
      case code("JG"): ax.jg = v; ax.jogMode = true; break;
      case code("MT"): ax.mt = v; break;
      case code("CE"): ax.ce = static_cast<int>(checkedInteger(v)); break;
      case code("OF"): ax.of = v; break;
      case code("KP"): ax.kp = v; break;
      case code("KI"): ax.ki = v; break;
      case code("KD"): ax.kd = v; break;
    }
  }
  if (!first) out += answer + "\r\n";
}

// MO checks every masked axis first, so one moving axis refuses the whole mask. FE and HM each
// cancel the other's pending search.
void AxisMotion::motorCommand(int c, int mask) {
  if (c == code("MO")) {
    for (int i = 0; i < kAxisCount; ++i)
      if ((mask >> i & 1) && moving(i)) fail(tc::kWhileRunning);
  }
  for (int i = 0; i < kAxisCount; ++i) {
    if (!(mask >> i & 1)) continue;
    AxisState& a = axes_[i];
    if (c == code("MO")) a.motorOff = true;
    if (c == code("SH")) a.motorOff = false;
    if (c == code("FE")) { a.findEdgePending = true; a.homePending = false; }
    if (c == code("HM")) { a.homePending = true; a.findEdgePending = false; }
  }
}

// ---------------------------------------------------------------------------------------------
// BG, ST, AB.

std::vector<AxisMotion::Start> AxisMotion::checkBegin(int mask) const {
  // Checks every masked axis and builds its start without changing state; begin then applies them,
  // so a failure on any axis begins none.
  std::vector<Start> starts;
  for (int i = 0; i < kAxisCount; ++i) {
    if (!(mask >> i & 1)) continue;
    const AxisState& a = axes_[i];
    if (a.motorOff) fail(tc::kBeginMotorOff);
    if (moving(i)) fail(tc::kBeginWhileRunning);
    Start s{i, AxisMode::Position, 0, 1};
    if (a.findEdgePending || a.homePending) {
      bool high = homeInput(i);
      // CN n = -1: a high home input searches in reverse; n = 1 searches forward.
      s.direction = (sense_.home < 0) == high ? -1 : 1;
      s.mode = a.homePending ? AxisMode::Home : AxisMode::FindEdge;
    } else if (a.jogMode) {
      s.mode = AxisMode::Jog;
      s.direction = a.jg < 0 ? -1 : 1;
    } else {
      // A relative target starts from the rounded reported position: reported 99.6 with PR 50
      // targets 150.
      s.target = a.relative ? std::round(reported(i)) + a.pr : a.pa;
      s.direction = s.target < reported(i) ? -1 : 1;
    }
    bool intoLimit = s.direction > 0 ? forwardLimit(i) : reverseLimit(i);
    // A position move with no distance to go may begin against a limit. Jogs and searches always
    // count as travel.
    bool hasTravel = s.mode != AxisMode::Position || s.target != std::round(reported(i));
    if (intoLimit && hasTravel) fail(tc::kBeginLimit);
    starts.push_back(s);
  }
  return starts;
}

void AxisMotion::begin(const std::vector<Start>& starts) {
  for (const Start& s : starts) {
    AxisState& a = axes_[s.axis];
    a.mode = s.mode;
    a.target = s.target;
    a.direction = s.direction;
    a.speed = 0;
    a.stopCode = 0;
    // The home level at the start is kept so that a search ends on any change of that input,
    // whichever way it goes.
    a.homeInitial = homeInput(s.axis);
    a.homeStage = s.mode == AxisMode::Home ? 1 : 0;
    a.findEdgePending = a.homePending = false;
    a.moveStart = reported(s.axis);
  }
}

// Idle and vector axes are skipped. An abort makes the axis idle at once with stop code 7; a stop
// decelerates through Stopping and ends with code 4.
void AxisMotion::stop(int mask, bool abort) {
  for (int i = 0; i < kAxisCount; ++i) {
    if (!(mask >> i & 1)) continue;
    AxisState& ax = axes_[i];
    if (ax.mode == AxisMode::Idle || ax.mode == AxisMode::Vector) continue;
    if (abort) {
      ax.mode = AxisMode::Idle;
      ax.speed = 0;
      ax.lastMove = 0;
      ax.stopCode = 7;
      ax.homeStage = 0;
    } else {
      ax.homeStage = 0;
      startStop(i, 4);
    }
  }
}

// The pending code becomes the stop code only when stepAxis brings the speed to 0.
void AxisMotion::startStop(int axis, int stopCode) {
  AxisState& a = axes_[axis];
  if (a.mode == AxisMode::Idle) return;
  a.mode = AxisMode::Stopping;
  a.pendingStopCode = stopCode;
}

// The axis stops within the sample, with no deceleration, and stays with its motor off until SH.
void AxisMotion::servoFault(int axis) {
  AxisState& a = axes_[axis];
  a.motorOff = true;
  a.mode = AxisMode::Idle;
  a.speed = 0;
  a.lastMove = 0;
  a.homeStage = 0;
  a.stopCode = 8;
}

// ---------------------------------------------------------------------------------------------
// One servo sample.

std::array<int, kAxisCount> AxisMotion::endSample(const std::array<double, kAxisCount>& before) {
  // Takes the positions from before the sample. lastMove is this sample's displacement, and
  // negative keeps the last nonzero direction.
  std::array<int, kAxisCount> vectorLimits{};
  for (int i = 0; i < kAxisCount; ++i) {
    AxisState& a = axes_[i];
    a.lastMove = reported(i) - before[i];
    if (a.lastMove != 0) a.negative = a.lastMove < 0;
    // An axis that reached rest this sample has lastMove zeroed, so it cannot trigger a limit stop
    // afterwards.
    if (a.mode == AxisMode::Idle) a.lastMove = 0;  // came to rest within this sample
    // A limit switch in the direction of travel stops the axis with its deceleration.
    bool fwd = a.lastMove > 0 && forwardLimit(i);
    bool rev = a.lastMove < 0 && reverseLimit(i);
    if (!fwd && !rev) continue;
    int stopCode = fwd ? 2 : 3;
    // Vector axes are not stopped here; their limit codes are returned per axis, 0 where none was
    // hit.
    if (a.mode == AxisMode::Vector) {
      vectorLimits[i] = stopCode;
    } else if (a.mode != AxisMode::Stopping && a.mode != AxisMode::Idle) {
      a.homeStage = 0;
      startStop(i, stopCode);
    }
  }
  return vectorLimits;
}

void AxisMotion::stepAxis(int axis, double dt) {
  AxisState& a = axes_[axis];
  switch (a.mode) {
    case AxisMode::Position: {
      // remaining and u are measured along the move's direction, so both are positive while the
      // axis heads to the target.
      const double remaining = (a.target - reported(axis)) * a.direction;
      double u = std::max(0.0, a.speed * a.direction);
      // The speed rises by ac toward sp, or falls by dc when above it, before the brake limit.
      // Distance is the trapezoid: u 0, ac 1000, dt 0.001 gives uNew 1 and ds 0.0005.
      double uNew = u < a.sp ? std::min(u + a.ac * dt, a.sp) : std::max(a.sp, u - a.dc * dt);
      uNew = limitToBrakeSpeed(uNew, u, std::max(remaining, 0.0), a.dc, dt);
      const double ds = 0.5 * (u + uNew) * dt;
      // Arrival snaps to the exact target: reaching zero speed, or stepping onto or past the
      // target, or coming within 1e-6 of it.
      if (remaining <= 0 || uNew <= 0 || ds >= remaining || remaining - ds < 1e-6) {
        setReported(axis, a.target);
        a.speed = 0;
        a.mode = AxisMode::Idle;
        if (a.homeStage == 3) {
          // Homing ends at the edge, which becomes position 0.
          a.shift = -a.machine;
          a.homeStage = 0;
          a.stopCode = 10;
        } else {
          a.stopCode = 1;
        }
      } else {
        setReported(axis, reported(axis) + a.direction * ds);
        a.speed = a.direction * uNew;
      }
      return;
    }
    case AxisMode::Jog:
    case AxisMode::FindEdge:
    case AxisMode::Home: {
      // A jog runs at the signed jg; searches run at sp in the start direction. The axis
      // decelerates with dc when slowing or reversing.
      const double target = a.mode == AxisMode::Jog ? a.jg : a.direction * a.sp;
      const double v = a.speed;
      const bool speedingUp = std::fabs(target) > std::fabs(v) && (v == 0 || (v > 0) == (target > 0));
      const double vNew = approach(v, target, (speedingUp ? a.ac : a.dc) * dt);
      setReported(axis, reported(axis) + 0.5 * (v + vNew) * dt);
      a.speed = vNew;
      // A change of the home input ends a search. Homing records the edge and stops with stage 2;
      // finding an edge stops with code 9.
      if (a.mode != AxisMode::Jog && homeInput(axis) != a.homeInitial) {
        if (a.mode == AxisMode::Home) {
          a.homeEdge = reported(axis);
          a.homeStage = 2;
          startStop(axis, 10);
        } else {
          startStop(axis, 9);
        }
      }
      return;
    }
    case AxisMode::Stopping: {
      const double v = a.speed;
      const double vNew = approach(v, 0.0, a.dc * dt);
      setReported(axis, reported(axis) + 0.5 * (v + vNew) * dt);
      a.speed = vNew;
      if (vNew == 0) {
        // A homing stop that reaches rest turns into a stage-3 position move back to the recorded
        // edge, at the same sp.
        if (a.homeStage == 2) {
          // Return to the edge at a quarter of the search speed.
          a.mode = AxisMode::Position;
          a.homeStage = 3;
          a.target = a.homeEdge;
          a.direction = a.homeEdge < reported(axis) ? -1 : 1;
        } else {
          // Every other stop ends idle with its pending code: 4 from ST, 2 or 3 from a limit, 9
          // from a found edge.
          a.mode = AxisMode::Idle;
          a.stopCode = a.pendingStopCode;
        }
      }
      return;
    }
    default:
      return;
  }
}

}  // namespace vorn::sim
