// The commands only a program may use: trippoints a thread waits on (AM, MC, WT, AD, AP, AR, AV,
// AI), jumps and calls (JP, JS), IF/ELSE/ENDIF and EN; and the test that releases a waiting
// thread in each servo sample.
#include <cmath>
#include <string_view>

#include "sim/AxisMotion.h"
#include "sim/CommandText.h"
#include "sim/CoordinatedMotion.h"
#include "sim/DigitalIo.h"
#include "sim/ExpressionEvaluator.h"
#include "sim/ProgramThreads.h"
#include "sim/SimErrors.h"

namespace vorn::sim {

void ProgramThreads::programOnlyCommand(int c, std::string_view command, std::string&) {
  if (!current_) fail(tc::kOnlyInProgram);
  ProgramThread& th = *current_;
  std::string_view args = trimmed(command.substr(2));
  using Wait = ProgramThread::Wait;
  switch (c) {
    case code('A', 'M'): case code('M', 'C'): {
      int systems = 0;
      int axes = axisLetters(args, &systems, true);
      if (args.empty()) {
        axes = 0xF;
        systems = 3;
      }
      th.wait = Wait::Motion;
      th.waitAxes = axes;
      th.waitSystems = systems;
      return;
    }
    case code('W', 'T'): {
      double ms = in_.eval.evaluate(args);
      if (!(ms >= 0 && ms <= 2147483647)) fail(tc::kOutOfRange);
      th.wait = Wait::Time;
      th.untilUs = in_.timeUs + static_cast<int64_t>(ms * 1000);
      return;
    }
    case code('A', 'D'): case code('A', 'P'): case code('A', 'R'): {
      // One axis field: "AD 1000", "AP ,5000", "ARX=200".
      int axis = -1;
      double value = 0;
      if (args.size() >= 2 && args[1] == '=' && std::string_view("XYZWABCD").find(args[0]) != std::string_view::npos) {
        axis = static_cast<int>(std::string_view("XYZWABCD").find(args[0]) % 4);
        value = in_.eval.evaluate(args.substr(2));
      } else {
        size_t field = 0, start = 0;
        for (size_t i = 0; i <= args.size(); ++i) {
          if (i < args.size() && args[i] != ',') continue;
          std::string_view f = trimmed(args.substr(start, i - start));
          if (!f.empty()) {
            if (axis >= 0 || field >= 4) fail(tc::kOperand);
            axis = static_cast<int>(field);
            value = in_.eval.evaluate(f);
          }
          ++field;
          start = i + 1;
        }
      }
      if (axis < 0) fail(tc::kNotEnoughFields);
      th.waitAxis = axis;
      th.waitValue = value;
      if (c == code('A', 'P')) {
        // The position is passed in the direction the axis travels.
        th.wait = Wait::Position;
        const AxisState& a = in_.axes[axis];
        if (in_.axes.moving(axis) && a.mode == AxisMode::Vector && a.lastMove != 0) th.waitDirection = a.lastMove > 0 ? 1 : -1;
        else if (in_.axes.moving(axis) && a.mode != AxisMode::Vector) th.waitDirection = a.direction;
        else th.waitDirection = value >= in_.axes.reported(axis) ? 1 : -1;
      } else if (c == code('A', 'D')) {
        if (value < 0) fail(tc::kOutOfRange);
        th.wait = Wait::Distance;
      } else {
        if (value < 0) fail(tc::kOutOfRange);
        if (!th.relativeSet[axis]) {
          th.relativeBase[axis] = in_.axes[axis].moveStart;
          th.relativeSet[axis] = true;
        }
        th.wait = Wait::Relative;
      }
      return;
    }
    case code('A', 'V'): {
      th.wait = Wait::Vector;
      th.waitValue = in_.eval.evaluate(args);
      th.waitAxis = in_.coordinated.currentIndex();
      return;
    }
    case code('A', 'I'): {
      double n = in_.eval.evaluate(args);
      if (std::fabs(n) < 1 || std::fabs(n) > 8 || n != std::trunc(n)) fail(tc::kOutOfRange);
      th.wait = Wait::Input;
      th.waitAxis = static_cast<int>(std::fabs(n));
      th.waitDirection = n > 0 ? 1 : 0;
      return;
    }
    case code('J', 'P'): case code('J', 'S'): {
      std::string_view condition;
      std::string_view label = labelOf(args, &condition);
      if (!condition.empty() && in_.eval.evaluate(condition) == 0) return;
      if (c == code('J', 'S')) {
        if (th.stack.size() >= 16) fail(tc::kSubroutineDepth);
        th.stack.emplace_back(th.line, th.statement);
      }
      jump(th, label);
      return;
    }
    case code('I', 'F'): {
      if (!startsWord(command, "IF")) fail(tc::kUnrecognized);
      if (in_.eval.evaluate(args) == 0) skipConditional(th, true);
      return;
    }
    case code('E', 'L'):
      if (!startsWord(command, "ELSE")) fail(tc::kUnrecognized);
      skipConditional(th, false);  // the true branch ran: go past ENDIF
      return;
    case code('E', 'N'):
      if (startsWord(command, "ENDIF")) return;
      if (!startsWord(command, "EN")) fail(tc::kUnrecognized);
      [[fallthrough]];
    case code('R', 'E'): case code('R', 'I'):
      th.returnFromRoutine();
      return;
    default:
      fail(tc::kUnrecognized);
  }
}

// True while the thread waits; clears the wait once its condition holds.
bool ProgramThreads::blocked(ProgramThread& th) {
  using Wait = ProgramThread::Wait;
  bool holds = true;
  const int axis = th.waitAxis;
  switch (th.wait) {
    case Wait::None:
      return false;
    case Wait::Time:
      holds = in_.timeUs >= th.untilUs;
      break;
    case Wait::Motion:
      for (int i = 0; i < kAxisCount; ++i)
        if ((th.waitAxes >> i & 1) && in_.axes.moving(i)) holds = false;
      for (int sys = 0; sys < 2; ++sys)
        if ((th.waitSystems >> sys & 1) && in_.coordinated.system(sys).active) holds = false;
      break;
    case Wait::Distance:
      // A move that ends short of the distance releases the thread rather than hang it.
      holds = std::fabs(in_.axes.reported(axis) - in_.axes[axis].moveStart) >= th.waitValue || !in_.axes.moving(axis);
      break;
    case Wait::Position:
      holds = th.waitDirection * (in_.axes.reported(axis) - th.waitValue) >= 0;
      break;
    case Wait::Relative: {
      double travelled = in_.axes.reported(axis) - th.relativeBase[axis];
      holds = std::fabs(travelled) >= th.waitValue;
      if (holds) th.relativeBase[axis] += (travelled < 0 ? -1 : 1) * th.waitValue;
      else if (!in_.axes.moving(axis)) holds = true;
      break;
    }
    case Wait::Input:
      holds = ((in_.io.inputs >> (axis - 1)) & 1) == th.waitDirection;
      break;
    case Wait::Vector:
      holds = in_.coordinated.system(axis).travelled >= th.waitValue || !in_.coordinated.system(axis).active;
      break;
  }
  if (holds) th.wait = Wait::None;
  return !holds;
}

}  // namespace vorn::sim
