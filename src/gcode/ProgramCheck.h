// ProgramCheck - reads a whole program once, the way the runner will read it, before anything is
// sent: finds the lines the machine cannot carry out (a word not understood, a number that is
// not finite, lies beyond the machine's travel or asks for a cutting speed the machine does not
// have) and measures how much motion each line makes,
// so that progress can be the share of the program's motion done.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gcode/GcodeInterpreter.h"
#include "gcode/GcodeProgram.h"

namespace vorn::gcode {

// How far each axis can go, inches. A coordinate farther than this from 0, in either
// direction, lies beyond the travel wherever the operator has set the zero. 0 leaves an axis
// unchecked.
struct TravelLimits {
  double x = 0, y = 0, z = 0;
  // The machine's cutting speeds, in/s: an applied F word slower than the slowest is refused
  // (a faster one is held to the fastest when it is sent); a fastest of 0 leaves F unchecked.
  double slowestCut = 0, fastestCut = 0;
};

// The slowest cut is this share of the cutting maximum: anything slower leaves the laser on one
// spot for hours (an F meant per minute read per second, a lost decimal point).
constexpr double kSlowestCutShare = 0.001;
inline double slowestCutSpeed(double cuttingMaximum) {
  return cuttingMaximum * kSlowestCutShare;
}
// What is wrong with cutting at `speed` in/s (the panel's, an option's or a recipe's) on a
// machine with this cutting maximum: empty when it is no slower than the slowest cut (a faster
// one is held to the maximum when it is used).
std::string slowCutProblem(double speed, double cuttingMaximum);

struct ProgramIssue {
  int fileLine = 0;    // the file's line number, from 1
  std::string reason;  // "G04 is not supported"
};

struct ProgramCheck {
  // The first issues in program order (at most kIssuesKept) and how many there are.
  static constexpr size_t kIssuesKept = 100;
  std::vector<ProgramIssue> issues;
  size_t issueCount = 0;
  // motionBefore[i]: motion of list lines 0 … i-1, inches (one entry per list line, plus the
  // total at the end). Rapids, feeds and arcs count by their path length in X and Y.
  std::vector<float> motionBefore;
  double totalMotion = 0;  // inches
  Units unitsAtEnd = Units::Inches;  // the units the program leaves (a G20 or G21 switches)
  // The first file line with each of the words the panel may make inert (0: none): M04, M05,
  // an F word and a P word.
  int firstM04 = 0, firstM05 = 0, firstF = 0, firstP = 0;

  bool ok() const { return issueCount == 0; }
  // "line 12: G04 is not supported" (with "and N more" when there are several).
  std::string summary() const;
  // Share of the motion done once the machine has finished the list lines before `line`, %.
  double percentDoneBefore(size_t line) const;
};

// Checks `program` with the interpreter's inputs and path offsets, starting in `units`.
ProgramCheck checkProgram(const GcodeProgram& program, const InterpreterInputs& inputs,
                          const PathOffsets& offsets, Units units,
                          const TravelLimits& travel);

// The check one line at a time, for a caller that parses each line once for several scans
// (checkProgram is a loop over it).
class ProgramChecker {
 public:
  // `listLines`, when known, sizes the motion table; without `keepMotionTable` there is none
  // (`motionBefore` stays empty), and everything else is the same.
  ProgramChecker(const InterpreterInputs& inputs, const PathOffsets& offsets, Units units,
                 const TravelLimits& travel, bool keepMotionTable = true, size_t listLines = 0);
  ~ProgramChecker();
  ProgramChecker(const ProgramChecker&) = delete;
  ProgramChecker& operator=(const ProgramChecker&) = delete;

  // The interpreter a line is parsed with, units applied: its host follows the program's own
  // unit switches and passes no panel action on.
  GcodeInterpreter& interpreter();
  // The next list line and what its parse gave: whether every word was understood, the
  // problem it named, the words and modes.
  void add(const char* line, bool understood, const std::string& problem,
           const GcodeWords& words, const GcodeModal& modal);
  ProgramCheck finish();

 private:
  struct Scan;
  std::unique_ptr<Scan> scan_;
};

// The file line number of a list line ("  12: G01 X1" is line 12); 0 when it has none.
int listLineNumber(const char* listLine);

}  // namespace vorn::gcode
