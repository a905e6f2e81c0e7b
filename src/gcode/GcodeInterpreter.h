// GcodeInterpreter - the machine's G-code dialect: scans one program line character by character
// into a word record and a modal record, and turns an arc move into the controller's "CR" text.
//
// Every word of a line is either understood or reported: comments in parentheses, after ";" and
// after "//" are skipped, N and T words are accepted and ignored, and anything else the machine
// cannot carry out (an unknown G or M code, an unknown letter, a number that is not finite)
// makes `parseLine` return false with the reason. Besides the two records, a line can act on
// the operator's panel (F moves the XY velocity slide, P the power knob, G20/G21 switch units,
// the first Z word sets the path page's Z range); those actions go through `InterpreterHost`.
#pragma once

#include <cstdint>
#include <string>

#include "core/Units.h"
#include "gcode/PathOffsets.h"

namespace vorn::gcode {

enum class MotionMode { Rapid, Feed, ArcClockwise, ArcCounterClockwise, ProgramMark };

enum class MCode { None, M00, M01, M02, M04, M05, M30, M60 };

// How a program's words are read. `Machine` is this machine's own dialect (F per second, P
// power, M04/M05 as the constraints page says); `Standard` reads the words laser programs from
// other tools use as GRBL in laser mode and LinuxCNC read them (F per minute, S power, M3/M4/M5,
// G4 dwell, G28/G30, % and O framing).
enum class Dialect { Machine, Standard };

// What a line does besides moving in its motion mode (standard dialect).
enum class LineAction { None, Dwell, GoHome };

// Word values read so far. Coordinates are modal: they persist until a later word overwrites
// them; `i` and `j` belong to the line that gives them.
struct GcodeWords {
  float x = 0;  // display units, already scaled and shifted by the path page's settings
  float y = 0;  // display units, likewise
  float z = 0;  // display units, as written
  float w = 0;  // display units; the runner copies `y` here in lathe mode, the interpreter never
  float i = 0;  // X offset from the arc start to its centre, as written
  float j = 0;  // Y offset from the arc start to its centre, scaled as X and Y are
  bool xSeen = false;
  bool ySeen = false;
  bool zSeen = false;
  bool iSeen = false;
  bool jSeen = false;
  // The axes the line itself gives (1 X, 2 Y, 4 Z), so that a check names only the line that
  // wrote a coordinate.
  int axesOnLine = 0;
  // The value letters the line gives (bit 0 for A … bit 25 for Z).
  int lettersOnLine = 0;
  LineAction action = LineAction::None;  // belongs to the line
  float dwellSeconds = 0;                // G4 P, with `LineAction::Dwell`
};

struct GcodeModal {
  MotionMode motionMode = MotionMode::ProgramMark;
  MCode mCode = MCode::None;
  Units units = Units::Inches;  // after G20 inches, after G21 millimetres
  bool incremental = false;  // after G91 (X, Y and Z words add to the point), until G90
  bool unitsStated = false;  // a G20 or G21 has been read: F is in `units`
  bool feedPerMinute = false;  // after G94 (always in the standard dialect)
  // Standard dialect: the laser switched on by M3/M4 (off after M5), its power S, and the
  // air assist (M7/M8 on, M9 off).
  bool laserOn = false;
  float power = 0;
  bool airAssist = false;
  bool airChanged = false;  // the line switched the air assist; the runner clears it
};

// What a line reads from the path page, the panel and the constraints page at the start of
// every scan.
struct InterpreterInputs {
  double scalerX = 1.0;  // path page "Scaler" X, 1.0 = 100 %
  double scalerY = 1.0;
  bool centreXY = false;                  // path page "Center XY"
  bool removeOffsets = false;             // path page "Remove Offsets"
  bool gcodeCanModifyXYVelocity = false;  // panel switch
  bool gcodeCanModifyLaserPower = false;  // panel switch
  bool zValueLessThan = true;    // constraints "G-code Z value less than:" (checked by default)
  bool latheMode = false;        // constraints "Lathe Mode"
  float countsPerInchX = 20000;  // counts/inch, machine settings
  float countsPerInchW = 20000;  // counts/inch, machine settings
  Dialect dialect = Dialect::Machine;
  double maximumS = 1000;  // standard dialect: the S that means the power range's top
};

// The dialect a program is read in and the S its power range tops out at: the G-code page's
// choice, which the runner, the preview, the check and the estimate all read.
struct DialectChoice {
  Dialect dialect = Dialect::Machine;
  double maximumS = 1000;
};

// The power range the panel's knob spans, watts; a standard program's S is scaled onto it.
inline constexpr double kPowerKnobMaximum = 100;

// The dialect's name as the operator chooses it ("machine", "standard"), and back; false for
// a name that is neither.
const char* dialectName(Dialect dialect);
bool dialectFromName(const std::string& name, Dialect& dialect);

// The interpreter's view of the rest of the program. The panel implements it; headless tools
// use `StandaloneInterpreterHost`.
class InterpreterHost {
 public:
  virtual ~InterpreterHost() = default;
  virtual InterpreterInputs interpreterInputs() const = 0;
  // The panel's display units. Read afresh at every use, since a line may switch units
  // half-way.
  virtual Units units() const = 0;
  // The panel's `setUnits`: converts every length display and sets `units`.
  virtual void setUnits(Units units) = 0;
  // Sets the value of the panel's "XY Velocity" slide (no command goes out from here).
  virtual void setXYVelocitySlide(double value) = 0;
  // Sets the value of the panel's laser power ("Watts") knob.
  virtual void setLaserPowerKnob(double value) = 0;
  // Sets both the path page's "Z Min" and "Z Max" edits.
  virtual void setZRange(float z) = 0;
};

// Plain values for headless use (the command line, benchmarks, fuzzing): panel actions are
// kept as the latest values set.
class StandaloneInterpreterHost : public InterpreterHost {
 public:
  InterpreterInputs inputs;
  Units panelUnits = Units::Inches;
  double xyVelocitySlide = 0;
  double laserPowerKnob = 0;
  float zMin = 0, zMax = 0;
  int unitSwitches = 0;  // how many times setUnits was called

  InterpreterInputs interpreterInputs() const override { return inputs; }
  Units units() const override { return panelUnits; }
  void setUnits(Units u) override {
    panelUnits = u;
    ++unitSwitches;
  }
  void setXYVelocitySlide(double v) override { xyVelocitySlide = v; }
  void setLaserPowerKnob(double v) override { laserPowerKnob = v; }
  void setZRange(float z) override { zMin = zMax = z; }
};

// The circle an arc line runs on, in display units, and its angles in degrees.
struct ArcPath {
  bool defined = false;  // false when the end point lies on the centre: no radius exists
  double cx = 0, cy = 0;  // centre
  double radius = 0;
  double startDegrees = 0;   // angle of the start point seen from the centre, [0, 360)
  double travelDegrees = 0;  // positive counter-clockwise; a closed arc travels ±360
};

// A "CR" command and its three numbers. The angles go out at the controller's resolution of
// 1/256 degree, so that an arc ends where the program says within count rounding.
struct ArcCommand {
  int radiusCounts = 0;
  int startDegrees = 0;     // start angle, truncated toward zero (for display)
  int travelDegrees = 0;    // positive counter-clockwise, truncated toward zero (for display)
  double startAngle = 0;    // start angle as sent, degrees, a multiple of 1/256
  double travelAngle = 0;   // travel as sent, degrees, a multiple of 1/256
  float countsPerInch = 0;  // the axis scale the radius was converted with
  // False when the arc has no defined radius (its end point lies on its centre, as for a line
  // without coordinates while an arc mode is selected); the text is then "CR 0,0,0".
  bool defined = false;
  std::string text;  // "CR %d,%d,%d"
};

// The "CR" text for a radius in counts and angles in degrees, the angles rounded to 1/256
// degree and written with up to four decimals ("CR 1000,0,90", "CR 1000,12.5,-7.0039").
std::string arcText(int radiusCounts, double startDegrees, double travelDegrees);

class GcodeInterpreter {
 public:
  explicit GcodeInterpreter(InterpreterHost& host) : host_(host) {}

  // Scans one line (up to its terminating zero; a leading list number "  12: " is skipped).
  // `applyUnits` lets G20/G21 switch the panel's units (the runner passes true, the preview
  // false). Returns false when a word is not understood or the line is ambiguous (a word given
  // twice, two motion codes, a letter without its number, an arc without its centre or whose
  // end lies off its circle); `problem`, when given, then names it ("G04 is not supported").
  // The words that were understood still act.
  bool parseLine(const char* line, GcodeWords& words, GcodeModal& modal, bool applyUnits,
                 std::string* problem = nullptr);

  // The circle of the arc from `previous` (start point) to `current` (end point, with its I
  // and J, offsets from the start to the centre).
  ArcPath arcPath(const GcodeWords& current, const GcodeWords& previous,
                  bool counterClockwise) const;
  // The arc as a "CR" command, its radius scaled with `countsPerInch` (the vector segments'
  // scale). Without it, the X axis's counts per inch (W's in lathe mode).
  ArcCommand arcCommand(const GcodeWords& current, const GcodeWords& previous,
                        bool counterClockwise, double countsPerInch) const;
  ArcCommand arcCommand(const GcodeWords& current, const GcodeWords& previous,
                        bool counterClockwise) const;

  // Display units to inches, in the panel's units of the moment.
  double toInches(double value) const { return displayToInches(value, host_.units()); }

  PathOffsets& offsets() { return offsets_; }
  const PathOffsets& offsets() const { return offsets_; }
  InterpreterHost& host() const { return host_; }

 private:
  InterpreterHost& host_;
  PathOffsets offsets_;
};

}  // namespace vorn::gcode
