/*
 * Keeps two coordinate systems, S and T, each a queue of line and arc segments in its own frame,
 * and drives a begun sequence's two axes along that path one servo sample at a time. command()
 * fills a queue and sets its speeds, scales and plane. checkBegin() must pass before begin(),
 * which fixes the run axes, ES scales and frame origin from the axes' reported positions.
 * stepSystem() advances path distance, ramping speed by VA and VD, pops finished segments and
 * writes each axis position through frameTo(). Every sequence ends in finishSystem(), which idles
 * the axes still in vector mode and gives them the stop code.
 */
#include "sim/CoordinatedMotion.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "sim/AnswerFormat.h"
#include "sim/CommandText.h"
#include "sim/ControllerNumbers.h"
#include "sim/ExpressionEvaluator.h"
#include "sim/MotionProfile.h"

namespace vorn::sim {

namespace {

// Active with an empty buffer and zero speed is a begun sequence waiting for segments, which
// counts as not moving, so VM, ES and CS are still allowed then.
bool systemMoving(const CoordSystem& s) { return s.active && (s.v > 0 || !s.buffer.empty()); }

void pointOn(const Segment& seg, double s, double* x, double* y) {
  // A zero-length segment gives its end point, which also avoids dividing by zero below.
  if (seg.length <= 0) {
    *x = seg.x1;
    *y = seg.y1;
    return;
  }
  // The fraction is clamped, so a distance past the end (carried over before the pop) still lands
  // on the segment's end point.
  double f = std::clamp(s / seg.length, 0.0, 1.0);
  if (seg.arc) {
    double angle = seg.a0 + seg.da * f;
    *x = seg.cx + seg.r * std::cos(angle);
    *y = seg.cy + seg.r * std::sin(angle);
  } else {
    *x = seg.x0 + (seg.x1 - seg.x0) * f;
    *y = seg.y0 + (seg.y1 - seg.y0) * f;
  }
}

}  // namespace

CoordinatedMotion::CoordinatedMotion(AxisMotion& axes) : axes_(&axes) {
  // T starts on axes 0 and 3; S keeps the struct default of 0 and 1.
  systems_[1].axisA = 0;
  systems_[1].axisB = 3;
}

// ---------------------------------------------------------------------------------------------
// Commands.

void CoordinatedMotion::command(int c, std::string_view args, ExpressionEvaluator& eval, std::string& out) {
  std::string_view a = trimmed(args);
  CoordSystem& cs = currentSystem();
  switch (c) {
    case code("CA"): {
      if (a == "S") current_ = 0;
      else if (a == "T") current_ = 1;
      else fail(tc::kBadSOperand);
      return;
    }
    case code("VM"): case code("LM"): {
      // Only "LM ?" answers, with the free buffer slots; LM with letters sets the plane just as VM
      // does.
      if (c == code("LM") && a == "?") {
        out += std::to_string(CoordSystem::kCapacity - static_cast<int>(cs.buffer.size())) + "\r\n";
        return;
      }
      std::vector<int> axes;
      for (char ch : a) {
        if (ch == ' ' || ch == ',') continue;
        if (ch == 'N') continue;  // tangent axis: not used by this machine
        int i = axisIndex(ch);
        if (i < 0) fail(tc::kOperand);
        axes.push_back(i);
      }
      // Exactly two distinct axes: "XX" or three letters are refused with kOperand.
      if (axes.size() != 2 || axes[0] == axes[1]) fail(tc::kOperand);
      // The plane cannot change under a sequence that runs.
      if (systemMoving(cs)) fail(tc::kWhileRunning);
      cs.axisA = axes[0];
      cs.axisB = axes[1];
      return;
    }
    case code("VP"): case code("CR"): {
      // "VP x,y < s > e" and "CR r,θ,Δ < s > e": s is this segment's path speed; the end
      // speed e is read and not modelled.
      std::optional<double> segmentSpeed;
      // Each "<" or ">" value is evaluated and range-checked in turn; for "100,200 < 5000 > 1000"
      // the speed becomes 5000, the 1000 is checked and dropped, and a is left as "100,200".
      if (size_t lt = a.find_first_of("<>"); lt != std::string_view::npos) {
        std::string_view rest = a.substr(lt);
        a = trimmed(a.substr(0, lt));
        while (!rest.empty()) {
          const char op = rest.front();
          rest.remove_prefix(1);
          size_t next = rest.find_first_of("<>");
          std::string_view value = trimmed(rest.substr(0, next));
          if (value.empty()) fail(tc::kOperand);
          double v = eval.evaluate(value);
          if (!(v >= 2 && v <= 12000000)) fail(tc::kOutOfRange);
          if (op == '<') segmentSpeed = std::trunc(v);
          rest = next == std::string_view::npos ? std::string_view() : rest.substr(next);
        }
      }
      auto parts = splitTop(a, ',');
      size_t need = c == code("VP") ? 2 : 3;
      // Too many fields is kOperand and too few kNotEnoughFields, checked before any field is
      // evaluated.
      if (parts.size() > need) fail(tc::kOperand);
      if (parts.size() < need) fail(tc::kNotEnoughFields);
      std::array<double, 3> v{};
      for (size_t i = 0; i < need; ++i) {
        std::string_view f = trimmed(parts[i]);
        if (f.empty()) fail(tc::kNotEnoughFields);
        if (f == "?") fail(tc::kQuestionMark);
        v[i] = eval.evaluate(f);
      }
      // The capacity check comes after the fields are evaluated, so a full buffer is reported only
      // for an otherwise valid segment.
      if (static_cast<int>(cs.buffer.size()) >= CoordSystem::kCapacity) fail(tc::kSequenceFull);
      Segment seg;
      // Each segment starts at the end of the last queued one, not at the running position.
      seg.x0 = cs.endX;
      seg.y0 = cs.endY;
      if (c == code("VP")) {
        seg.x1 = checkedCount(v[0]);
        seg.y1 = checkedCount(v[1]);
        seg.length = std::hypot(seg.x1 - seg.x0, seg.y1 - seg.y0);
      } else {
        double r = std::trunc(v[0]);
        if (!(r >= kArcRadiusMinCounts && r <= kArcRadiusMaxCounts)) fail(tc::kOutOfRange);
        // Angles are kept to 1/256 degree before the range checks.
        double theta = std::round(v[1] * 256.0) / 256.0;
        double delta = std::round(v[2] * 256.0) / 256.0;
        if (!(std::fabs(theta) <= 32000) || !(std::fabs(delta) <= 32000)) fail(tc::kOutOfRange);
        if (delta == 0) fail(tc::kOutOfRange);
        seg.arc = true;
        seg.r = r;
        seg.a0 = theta * kPi / 180.0;
        seg.da = delta * kPi / 180.0;
        // θ is the angle from the centre to the start point: start (0,0), r 1000, θ 0, Δ 90 puts
        // the centre at (-1000,0), the end at about (-1000,1000), and the length at 1000·π/2 ≈
        // 1570.8.
        seg.cx = seg.x0 - r * std::cos(seg.a0);
        seg.cy = seg.y0 - r * std::sin(seg.a0);
        seg.x1 = seg.cx + r * std::cos(seg.a0 + seg.da);
        seg.y1 = seg.cy + r * std::sin(seg.a0 + seg.da);
        seg.length = r * std::fabs(seg.da);
      }
      if (segmentSpeed) seg.speed = *segmentSpeed;
      cs.endX = seg.x1;
      cs.endY = seg.y1;
      cs.totalLength += seg.length;
      // For a fresh, unbegun sequence the last finished point starts at the first segment's start,
      // so a sample before any progress holds that point.
      if (!cs.active && cs.buffer.empty()) {
        cs.lastX = seg.x0;
        cs.lastY = seg.y0;
      }
      cs.buffer.push_back(seg);
      return;
    }
    case code("VE"):
      // Only an empty argument or "0" is taken.
      if (!a.empty() && a != "0") fail(tc::kOperand);
      cs.ended = true;
      return;
    case code("VS"): case code("VA"): case code("VD"): {
      auto parts = splitTop(a, ',');
      if (a.empty() || parts.size() > 2) fail(tc::kOperand);
      std::array<std::optional<double>, 2> values{};
      std::string answer;
      for (size_t i = 0; i < parts.size(); ++i) {
        std::string_view f = trimmed(parts[i]);
        if (f.empty()) continue;
        // One value sets the system chosen with CA; two set S and T.
        int sys = parts.size() == 1 ? current_ : static_cast<int>(i);
        CoordSystem& target = systems_[sys];
        double& field = c == code("VS") ? target.vs : c == code("VA") ? target.va : target.vd;
        if (f == "?") {
          if (!answer.empty()) answer += ',';
          answer += formatPosition(field);
          continue;
        }
        double v = eval.evaluate(f);
        if (c == code("VS")) {
          if (!(v >= 2 && v <= 12000000)) fail(tc::kOutOfRange);
          v = std::trunc(v);
        } else {
          // VA and VD are floored to whole multiples of 1024: 5000 becomes 4096.
          if (!(v >= 1024 && v <= 68431360)) fail(tc::kOutOfRange);
          v = std::floor(v / 1024.0) * 1024.0;
        }
        // Values are stored only after every field has passed, so a refusal in the second field
        // leaves the first system unchanged.
        values[sys] = v;
      }
      for (int sys = 0; sys < 2; ++sys) {
        if (!values[sys]) continue;
        CoordSystem& target = systems_[sys];
        (c == code("VS") ? target.vs : c == code("VA") ? target.va : target.vd) = *values[sys];
      }
      if (!answer.empty()) out += answer + "\r\n";
      return;
    }
    case code("ES"): {
      auto parts = splitTop(a, ',');
      if (parts.size() != 2) fail(parts.size() < 2 ? tc::kNotEnoughFields : tc::kOperand);
      double m = eval.evaluate(trimmed(parts[0]));
      double n = eval.evaluate(trimmed(parts[1]));
      if (!(m >= 1 && m <= 65535) || !(n >= 1 && n <= 65535)) fail(tc::kOutOfRange);
      // The range checks run before the running check, so an out-of-range value is reported even
      // while moving.
      if (systemMoving(cs)) fail(tc::kWhileRunning);
      cs.esM = std::trunc(m);
      cs.esN = std::trunc(n);
      return;
    }
    case code("CS"): {
      int sys = current_;
      if (a == "S") sys = 0;
      else if (a == "T") sys = 1;
      else if (!a.empty()) fail(tc::kBadSOperand);
      CoordSystem& target = systems_[sys];
      if (systemMoving(target)) fail(tc::kWhileRunning);
      // An active system here is one waiting for segments; it is ended with stop code 4 before its
      // state is cleared.
      if (target.active) finishSystem(sys, 4);
      target.buffer.clear();
      target.totalLength = 0;
      target.ended = false;
      target.endX = target.endY = target.lastX = target.lastY = 0;
      return;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// BG, ST, AB.

void CoordinatedMotion::checkBegin(int systems) const {
  for (int sys = 0; sys < 2; ++sys) {
    if (!(systems >> sys & 1)) continue;
    const CoordSystem& cs = systems_[sys];
    if (cs.active) {
      // Begun but idle with nothing queued is accepted again; otherwise a running sequence refuses
      // BG.
      if (cs.v > 0 || !cs.buffer.empty()) fail(tc::kBeginWhileRunning);
      continue;  // waiting for segments: already begun
    }
    if (cs.buffer.empty()) fail(tc::kNoSequence);
    // Both plane axes must have their motor on and be still; all checks throw before begin()
    // changes anything.
    for (int axis : {cs.axisA, cs.axisB}) {
      if ((*axes_)[axis].motorOff) fail(tc::kBeginMotorOff);
      if (axes_->moving(axis)) fail(tc::kBeginWhileRunning);
    }
  }
}

void CoordinatedMotion::begin(int systems) {
  AxisMotion& axes = *axes_;
  for (int sys = 0; sys < 2; ++sys) {
    if (!(systems >> sys & 1)) continue;
    CoordSystem& cs = systems_[sys];
    // Skipping active systems lets BG on a waiting sequence simply let it resume as segments
    // arrive.
    if (cs.active) continue;
    // The run axes are copied from the plane so that a later VM cannot move a running sequence
    // onto other axes.
    cs.runA = cs.axisA;
    cs.runB = cs.axisB;
    // ES m,n: with m > n the first axis's resolution is multiplied by m/n, with m < n the
    // second axis's by n/m.
    cs.scaleA = cs.esM > cs.esN ? cs.esM / cs.esN : 1.0;
    cs.scaleB = cs.esN > cs.esM ? cs.esN / cs.esM : 1.0;
    const Segment& first = cs.buffer.front();
    // The origin makes the first start point map to where the axis stands: reported 500, x0 100,
    // scale 2 gives origin 300, and frame x 100 then reports 500.
    cs.originA = axes.reported(cs.runA) - first.x0 * cs.scaleA;
    cs.originB = axes.reported(cs.runB) - first.y0 * cs.scaleB;
    cs.lastX = first.x0;
    cs.lastY = first.y0;
    cs.s = 0;
    cs.v = 0;
    cs.travelled = 0;
    cs.segmentsDone = 0;
    cs.active = true;
    cs.stopping = false;
    for (int axis : {cs.runA, cs.runB}) {
      axes[axis].moveStart = axes.reported(axis);
      axes[axis].mode = AxisMode::Vector;
      axes[axis].speed = 0;
      axes[axis].stopCode = 100;
    }
  }
}

void CoordinatedMotion::stop(int mask, int systems, bool abort) {
  for (int sys = 0; sys < 2; ++sys) {
    CoordSystem& cs = systems_[sys];
    if (!cs.active) continue;
    // A sequence is named either by its system bit or by either of its running axes in the mask.
    bool named = (systems >> sys & 1) || (mask >> cs.runA & 1) || (mask >> cs.runB & 1);
    if (!named) continue;
    if (abort || cs.v == 0) {
      // Nothing to decelerate: the sequence ends here with its segments.
      cs.buffer.clear();
      cs.totalLength = 0;
      cs.ended = false;
      finishSystem(sys, abort ? 7 : 4);
    } else if (!cs.stopping) {
      cs.stopping = true;
      // Only the segments queued before ST are dropped once at rest; segments sent after ST stay
      // in the buffer.
      cs.stopDiscard = cs.buffer.size();
      cs.stopCodeAfter = 4;
      cs.ended = false;
    }
  }
}

void CoordinatedMotion::stopAtLimit(int axis, int stopCode) {
  for (int sys = 0; sys < 2; ++sys) {
    CoordSystem& cs = systems_[sys];
    // A sequence already stopping keeps its first stop code.
    if (cs.active && (cs.runA == axis || cs.runB == axis) && !cs.stopping) {
      cs.stopping = true;
      cs.stopDiscard = cs.buffer.size();
      cs.stopCodeAfter = stopCode;
      cs.ended = false;
    }
  }
}

void CoordinatedMotion::abortWith(int axis, int stopCode) {
  for (int sys = 0; sys < 2; ++sys) {
    CoordSystem& cs = systems_[sys];
    if (cs.active && (cs.runA == axis || cs.runB == axis)) {
      cs.buffer.clear();
      cs.totalLength = 0;
      cs.ended = false;
      finishSystem(sys, stopCode);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// One servo sample.

void CoordinatedMotion::frameTo(int system, double x, double y) {
  CoordSystem& cs = systems_[system];
  axes_->setReported(cs.runA, cs.originA + x * cs.scaleA);
  axes_->setReported(cs.runB, cs.originB + y * cs.scaleB);
}

void CoordinatedMotion::stepSystem(int system, double dt) {
  CoordSystem& cs = systems_[system];
  const double remaining = std::max(0.0, cs.totalLength - cs.s);
  const double segmentSpeed = cs.buffer.empty() ? 0.0 : cs.buffer.front().speed;
  // Stopping aims at zero speed; otherwise a segment's own "<" speed replaces VS.
  const double vmax = cs.stopping ? 0.0 : segmentSpeed > 0 ? segmentSpeed : cs.vs;
  const double v = cs.v;
  double vNew = v < vmax ? std::min(v + cs.va * dt, vmax) : std::max(vmax, v - cs.vd * dt);
  vNew = limitToBrakeSpeed(vNew, v, remaining, cs.vd, dt);
  // Distance is the mean of old and new speed times dt: from rest with VA 256000 and dt 0.001 the
  // speed reaches 256 and the path gains 0.128.
  double ds = 0.5 * (v + vNew) * dt;
  // Overshooting the rest of the path, coming within 1e-6 of it, or reaching zero speed when not
  // stopping puts the sequence exactly at its end and at rest, so it cannot stall short of it.
  if (ds >= remaining || remaining - ds < 1e-6 || (vNew <= 0 && !cs.stopping)) {
    ds = remaining;
    vNew = 0;
  }
  cs.s += ds;
  cs.travelled += ds;
  cs.v = vNew;
  // Finished segments leave the buffer (LM rises as they do).
  bool popped = false;
  while (!cs.buffer.empty()) {
    const Segment& front = cs.buffer.front();
    const bool arrived = vNew == 0 && cs.buffer.size() == 1 && cs.s >= front.length - 1e-6;
    // A segment is passed once s exceeds it, or reaches it with another queued after it; the last
    // one only counts once speed is zero within 1e-6 of its end.
    const bool done = arrived || cs.s > front.length || (cs.s >= front.length && cs.buffer.size() > 1);
    if (!done) break;
    // The distance past the end carries into the next segment.
    cs.s = std::max(0.0, cs.s - front.length);
    cs.lastX = front.x1;
    cs.lastY = front.y1;
    // stopDiscard counts down as pre-ST segments finish, so it always counts those still queued.
    if (cs.stopDiscard > 0) --cs.stopDiscard;
    cs.buffer.pop_front();
    ++cs.segmentsDone;
    popped = true;
  }
  if (popped) {
    // Summed afresh so that rounding never leaves a sliver of path that cannot be run.
    cs.totalLength = 0;
    for (const Segment& seg : cs.buffer) cs.totalLength += seg.length;
  }
  if (cs.buffer.empty()) {
    cs.totalLength = 0;
    cs.s = 0;
  }
  double x = cs.lastX, y = cs.lastY;
  if (!cs.buffer.empty()) pointOn(cs.buffer.front(), cs.s, &x, &y);
  frameTo(system, x, y);

  // At rest after ST or a limit, the rest of the pre-ST segments are dropped, including a partly
  // run front one, and the stored code ends the sequence.
  if (cs.stopping && cs.v == 0) {
    size_t drop = std::min(cs.stopDiscard, cs.buffer.size());
    for (size_t k = 0; k < drop; ++k) {
      cs.totalLength -= cs.buffer.front().length;
      cs.buffer.pop_front();
    }
    if (cs.buffer.empty()) cs.totalLength = 0;
    cs.s = 0;
    cs.stopping = false;
    finishSystem(system, cs.stopCodeAfter);
  } else if (cs.buffer.empty() && cs.v == 0 && cs.ended) {
    cs.ended = false;
    finishSystem(system, 101);
  }
}

void CoordinatedMotion::finishSystem(int system, int stopCode) {
  CoordSystem& cs = systems_[system];
  cs.active = false;
  cs.stopping = false;
  cs.v = 0;
  cs.s = 0;
  for (int axis : {cs.runA, cs.runB}) {
    AxisState& a = (*axes_)[axis];
    // Axes no longer in vector mode are left as they are.
    if (a.mode == AxisMode::Vector) {
      a.mode = AxisMode::Idle;
      a.speed = 0;
      // Stop codes 7 and 8 also clear the axis's lastMove.
      if (stopCode == 7 || stopCode == 8) a.lastMove = 0;
      a.stopCode = stopCode;
    }
  }
  // With the buffer empty the frame end point resets to 0, so the next VP starts at the frame
  // origin; segments left after ST keep the end point they continue from.
  if (cs.buffer.empty()) {
    cs.totalLength = 0;
    cs.endX = cs.endY = cs.lastX = cs.lastY = 0;
  }
}

}  // namespace vorn::sim
