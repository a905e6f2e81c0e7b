/*
 * Formats the command texts the runner sends to the controller, picking the lathe form (coordinate
 * system T, axes X and W) or the plane form (system S, axes X and Y) from RunAxes; the callers
 * pass numbers already in counts.
 */
#include "gcode/RunnerCommands.h"

#include "core/Format.h"
#include "core/Units.h"

namespace vorn::gcode::commands {

std::string vectorSetup(RunAxes axes, const RunnerMachine& m) {
  return vorn::format(
      axes.lathe ? "CAT;VM XW;ES%d,%d;VA %d;VD %d" : "CAS;VM X,Y;ES%d,%d;VA %d;VD %d",
      truncCounts(m.countsPerInchX), truncCounts(axes.secondCountsPerInch(m)),
      truncCounts(m.accelX), truncCounts(m.decelX));
}

std::string openSequence(RunAxes axes) {
  return axes.lathe ? "CAT;VMXW" : "CAS;VM XY";
}

std::string sequenceSpeed(int countsPerSecond) {
  return vorn::format("VS %d", countsPerSecond);
}

std::string beginSequence(RunAxes axes, bool closing) {
  const std::string begin = axes.lathe ? "BGT" : "BGS";
  // With `closing`, a lathe run gets "VE;BGT": the end goes ahead of the begin, so the sequence
  // starts already closed.
  return closing ? kEndSequence + (";" + begin) : begin;
}

std::string executingSegment(RunAxes axes) {
  return axes.lathe ? "MG _CST" : "MG _CSS";
}

std::string lineSegment(int a, int b) {
  return vorn::format("VP %d,%d", a, b);
}

std::string segmentSpeed(int countsPerSecond) {
  return vorn::format(" < %d", countsPerSecond);
}

std::string absoluteMove(RunAxes axes, int x, int y, int z, int w, bool withZ) {
  if (!withZ) {
    // The empty fields keep W in the fourth place, leaving Y and Z unchanged.
    return axes.lathe ? vorn::format("PA %d,,,%d;BGXW", x, w) : vorn::format("PA %d,%d;BGXY", x, y);
  }
  return axes.lathe ? vorn::format("PA %d,,%d,%d;BGXZW", x, z, w)
                    : vorn::format("PA %d,%d,%d;BGXYZ", x, y, z);
}

std::string zMove(int z) {
  // The empty X and Y fields leave those axes out, so only Z moves.
  return vorn::format("PA ,,%d;BGZ", z);
}

}  // namespace vorn::gcode::commands
