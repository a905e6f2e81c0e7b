// The G and M codes the interpreter understands, and what each does in either dialect.
#pragma once

#include <cstddef>

#include "gcode/GcodeInterpreter.h"

namespace vorn::gcode {

// What an understood G code does.
enum class GAction {
  Motion,
  Inches,
  Millimetres,
  Absolute,
  Incremental,
  PerMinute,
  Dwell,
  GoHome,
  NoEffect
};

struct GCodeEntry {
  double number;
  GAction action;
  MotionMode mode;
  bool machine;   // read in the machine's dialect
  bool standard;  // read in the standard dialect
};

// The G codes this machine carries out. In the machine's dialect G08, G09 and G10 are read and
// skipped, as it always has; G17, G40, G49, G54, G61, G64 and G80 state what is already so on
// this machine (one XY plane, no cutter or tool length compensation, one work coordinate
// system, no canned cycles) and are accepted in both dialects.
constexpr GCodeEntry kGCodes[] = {
    {0, GAction::Motion, MotionMode::Rapid, true, true},
    {1, GAction::Motion, MotionMode::Feed, true, true},
    {2, GAction::Motion, MotionMode::ArcClockwise, true, true},
    {3, GAction::Motion, MotionMode::ArcCounterClockwise, true, true},
    {4, GAction::Dwell, MotionMode::ProgramMark, false, true},
    {8, GAction::NoEffect, MotionMode::ProgramMark, true, false},
    {9, GAction::NoEffect, MotionMode::ProgramMark, true, false},
    {10, GAction::NoEffect, MotionMode::ProgramMark, true, false},
    {17, GAction::NoEffect, MotionMode::ProgramMark, true, true},
    {20, GAction::Inches, MotionMode::ProgramMark, true, true},
    {21, GAction::Millimetres, MotionMode::ProgramMark, true, true},
    {28, GAction::GoHome, MotionMode::ProgramMark, false, true},
    {30, GAction::GoHome, MotionMode::ProgramMark, false, true},
    {40, GAction::NoEffect, MotionMode::ProgramMark, true, true},
    {49, GAction::NoEffect, MotionMode::ProgramMark, true, true},
    {54, GAction::NoEffect, MotionMode::ProgramMark, true, true},
    {61, GAction::NoEffect, MotionMode::ProgramMark, true, true},
    {64, GAction::NoEffect, MotionMode::ProgramMark, true, true},
    {80, GAction::NoEffect, MotionMode::ProgramMark, true, true},
    {90, GAction::Absolute, MotionMode::ProgramMark, true, true},
    {91, GAction::Incremental, MotionMode::ProgramMark, true, true},
    {94, GAction::PerMinute, MotionMode::ProgramMark, true, true},
};

// The entry of `table` for code `number` in the dialect being read, or null. When the machine's
// dialect is read and only the standard dialect knows the code, `standardReadsIt` says so.
template <typename Entry, std::size_t N>
const Entry* findCode(const Entry (&table)[N], double number, bool standard,
                      bool* standardReadsIt) {
  const Entry* found = nullptr;
  for (const Entry& e : table) {
    if (e.number != number) continue;
    if (standard ? e.standard : e.machine) {
      found = &e;
    } else {
      *standardReadsIt = !standard;
    }
  }
  return found;
}

// What an understood M code does.
enum class MAction { Code, NoEffect, LaserOn, LaserOff, AirOn, AirOff };

struct MCodeEntry {
  int number;
  MAction action;
  MCode code;
  bool machine;
  bool standard;
};

// Machine dialect: M00 stops the program, M02 and M30 end it, M04/M05 may gate the laser; M01,
// M03, M06 and M60 change nothing. Standard dialect: M3/M4 switch the laser on, M5 off, M7/M8
// the air assist on and M9 off; M1 and M6 change nothing.
constexpr MCodeEntry kMCodes[] = {
    {0, MAction::Code, MCode::M00, true, true},
    {1, MAction::Code, MCode::M01, true, false},
    {1, MAction::NoEffect, MCode::None, false, true},
    {2, MAction::Code, MCode::M02, true, true},
    {3, MAction::NoEffect, MCode::None, true, false},
    {3, MAction::LaserOn, MCode::None, false, true},
    {4, MAction::Code, MCode::M04, true, false},
    {4, MAction::LaserOn, MCode::None, false, true},
    {5, MAction::Code, MCode::M05, true, false},
    {5, MAction::LaserOff, MCode::None, false, true},
    {6, MAction::NoEffect, MCode::None, true, true},
    {7, MAction::AirOn, MCode::None, false, true},
    {8, MAction::AirOn, MCode::None, false, true},
    {9, MAction::AirOff, MCode::None, false, true},
    {30, MAction::Code, MCode::M30, true, true},
    {60, MAction::Code, MCode::M60, true, false},
};

}  // namespace vorn::gcode
