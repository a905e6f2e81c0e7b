// PathOffsets - what the G-code interpreter subtracts from a program's X and Y words: set by the
// laser path page's "Center XY" and "Remove Offsets" switches, read by the interpreter.
#pragma once

namespace vorn::gcode {

struct PathOffsets {
  float centreOffsetX = 0;  // display units; "Offset from 0" X while "Center XY" is on, else 0
  float centreOffsetY = 0;
  float minimumOffsetX = 0;  // display units; X "Minimum" taken when "Remove Offsets" went on
  float minimumOffsetY = 0;
};

}  // namespace vorn::gcode
