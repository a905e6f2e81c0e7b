/*
 * Turns one program line into updates of the word and modal records, in two passes. The character
 * loop reads each word as it comes: G and M codes are looked up in the dialect's tables,
 * coordinates are scaled and shifted, and F, P and R are only stored. After the loop, the words
 * whose meaning depends on the whole line act: the feed, the dwell or power, going home, and the
 * arc's centre checked against its end point. Any word not understood clears the result but keeps
 * the first reason; the words that were understood still change the records and the host. The
 * dialect name helpers sit alongside.
 */
#include "gcode/GcodeInterpreter.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <string_view>

#include "core/Format.h"
#include "gcode/ArcCentre.h"
#include "gcode/CodeTables.h"
#include "gcode/WordReading.h"

namespace vorn::gcode {

using namespace reading;

// Every value other than `Standard` is named "machine".
const char* dialectName(Dialect dialect) {
  return dialect == Dialect::Standard ? "standard" : "machine";
}

// Matches the two names exactly and case-sensitively; on any other name `dialect` is left as it
// was.
bool dialectFromName(const std::string& name, Dialect& dialect) {
  if (name == "machine") {
    dialect = Dialect::Machine;
  } else if (name == "standard") {
    dialect = Dialect::Standard;
  } else {
    return false;
  }
  return true;
}

namespace {

// Added to a machine-dialect refusal of a word the standard dialect reads.
constexpr const char* kStandardReadsIt = " (the standard G-code dialect reads it)";

// Letters whose words hold a value; each may stand once on a line.
int letterBit(char c) { return 1 << (c - 'A'); }

}  // namespace

// The host's inputs are read once per line, but its units are asked afresh at each use, because a
// G20/G21 earlier on the same line may already have switched them.
bool GcodeInterpreter::parseLine(const char* line, GcodeWords& words, GcodeModal& modal,
                                 bool applyUnits, std::string* problem) {
  const InterpreterInputs in = host_.interpreterInputs();
  const bool standard = in.dialect == Dialect::Standard;
  // The start point of a move on this line, for its arc.
  const float startX = words.x, startY = words.y;
  // X, Y and Z carry over from earlier lines, but the offsets, action, dwell and per-line masks
  // start empty, so nothing from the previous line is taken as given here.
  words.i = 0;
  words.j = 0;
  words.axesOnLine = 0;
  words.lettersOnLine = 0;
  words.action = LineAction::None;
  words.dwellSeconds = 0;
  modal.airChanged = false;
  bool understood = true;
  // Only the first refusal's reason is kept; later ones only keep `understood` false. `problem`
  // may be null.
  auto refuse = [&](std::string reason) {
    if (understood && problem) *problem = std::move(reason);
    understood = false;
  };
  int lettersSeen = 0;
  // Records each value letter in a bitmask. A duplicate still goes on to consume its number, so
  // the scan carries on past it.
  auto once = [&](char letter) {
    if (lettersSeen & letterBit(letter)) {
      refuse(vorn::format("two %c words on one line", letter));
      return false;
    }
    lettersSeen |= letterBit(letter);
    return true;
  };
  // The number after a letter. A letter without a number, and a number that is not finite,
  // refuse the line.
  auto number = [&](char letter, const char*& p, float& value) -> bool {
    // The letter is recorded before its number is read, so a second X is refused even when the
    // first X had no valid number.
    const bool first = once(letter);
    const char* end = p;
    float v;
    if (!readFloat(p, v, &end)) {
      // "Xinf" and "Xnan" are words with a number that is not one.
      const char* q = p;
      while (*q == ' ' || *q == '\t') ++q;
      if (*q == '+' || *q == '-') ++q;
      // q[1] and q[2] are read only when the bytes before them are non-zero, so the test never
      // runs past the line's terminator. For "X-infinity", the sign is skipped, "inf" matches, and
      // `end` goes on over the rest of the letters; the refusal quotes "-infinity".
      const char a = upper(q[0]), b = q[0] ? upper(q[1]) : 0, c3 = b ? upper(q[2]) : 0;
      if ((a == 'I' && b == 'N' && c3 == 'F') || (a == 'N' && b == 'A' && c3 == 'N')) {
        end = q + 3;
        while (std::isalpha(static_cast<unsigned char>(*end))) ++end;
        refuse(vorn::format("%c%s is not a finite number", letter,
                            std::string(p, static_cast<size_t>(end - p)).c_str()));
        p = end;
      } else {
        // `p` is not advanced here, so the characters that follow are scanned as words of their
        // own.
        refuse(vorn::format("%c has no number", letter));
      }
      return false;
    }
    std::string_view written(p, static_cast<size_t>(end - p));
    p = end;
    // `readFloat` can succeed on a value too large for a float; "X1e39", for example, becomes
    // infinite and is refused here.
    if (!std::isfinite(v)) {
      refuse(vorn::format("%c%s is not a finite number", letter, std::string(written).c_str()));
      return false;
    }
    value = v;
    return first;
  };
  // Comment text is skipped but still checked, so a NUL sign or a control byte is refused even
  // inside a comment.
  auto checkComment = [&](const char* from, const char* to) {
    for (const char* q = from; q != to; ++q) {
      if (isZeroByteSign(q)) {
        refuse("a zero byte (NUL) is not understood");
        return;
      }
      if (isControlByte(*q)) {
        refuse(vorn::format("control character 0x%02X is not understood", *q & 0xFF));
        return;
      }
    }
  };

  const char* p = skipLineNumbers(line);
  {
    // Block delete: a line that begins with "/" is skipped, as with the switch on.
    const char* q = p;
    while (*q == ' ' || *q == '\t') ++q;
    // A "//" comment is left to the loop. A block-deleted line only has its bytes checked and sets
    // nothing, although the per-line fields have already been reset.
    if (*q == '/' && q[1] != '/') {
      checkComment(q, q + std::strlen(q));
      return understood;
    }
  }
  int motionCodes = 0;
  // A line without a motion code keeps the mode it inherits; `motionCodes` counts G00–G03 so that
  // a second one can be refused.
  MotionMode lineMotion = modal.motionMode;
  // F, P and R are only stored while scanning, because their meaning depends on the units, the G04
  // and the arc mode, which may come later on the line.
  bool feedGiven = false, powerGiven = false, radiusGiven = false;
  float feed = 0, power = 0, radius = 0;
  while (*p) {
    const char raw = *p++;
    const char c = upper(raw);
    switch (c) {
      case ' ': case '\t': case '\r': case '\n': case '\v': case '\f':
        break;
      // An unclosed parenthesis runs to the end of the line, and `p` stops on the terminator.
      case '(': {
        const char* close = p;
        while (*close && *close != ')') ++close;
        checkComment(p, close);
        p = *close == ')' ? close + 1 : close;
        break;
      }
      case ';':
        checkComment(p, p + std::strlen(p));
        p += std::strlen(p);
        break;
      case '/':
        if (*p == '/') {
          checkComment(p, p + std::strlen(p));
          p += std::strlen(p);
          break;
        }
        refuse("'/' is not understood");
        break;
      case '%':
        // The machine's dialect marks the program with it; in the standard one it only frames
        // the program.
        if (!standard) {
          // In the machine dialect, a % also resets Z to 0 when the constraints page asks for it.
          modal.motionMode = MotionMode::ProgramMark;
          lineMotion = modal.motionMode;
          if (in.zValueLessThan) words.z = 0;
        }
        break;
      case 'F':
        // `number` is called before the `||`, so its digits are always consumed even when F was
        // already given.
        feedGiven = number('F', p, feed) || feedGiven;
        break;
      case 'P':
        powerGiven = number('P', p, power) || powerGiven;
        break;
      case 'S': {
        float v;
        if (!standard) {
          // The number is read before the refusal so that its digits are not scanned as further
          // words.
          number('S', p, v);
          refuse(std::string("S is not understood") + kStandardReadsIt);
        } else if (number('S', p, v)) {
          if (v < 0) {
            refuse(vorn::format("S%g: a power is not negative", v));
          } else {
            // S sets the modal power at once, in program units; only a negative S is refused.
            modal.power = v;
          }
        }
        break;
      }
      case 'R':
        radiusGiven = number('R', p, radius) || radiusGiven;
        break;
      case 'O':
        if (!standard) {
          refuse(std::string("O is not understood") + kStandardReadsIt);
        } else {
          // A program number on a line of its own frames the program; an O word that names
          // a subroutine, a loop or a condition is not read here.
          double code;
          const char* end;
          // If the code cannot be read, `p` stays at the character after O. "O100" alone or
          // followed by a comment is accepted, while "O100 sub" refuses the line and skips the
          // rest of it.
          if (!readCode(p, code, &end)) {
            refuse("O-word subroutines are not supported");
            break;
          }
          const char* q = end;
          while (*q == ' ' || *q == '\t') ++q;
          if (*q && *q != '(' && *q != ';') {
            refuse("O-word subroutines are not supported");
            p += std::strlen(p);
          } else {
            p = end;
          }
        }
        break;
      case 'G': {
        double code;
        const char* end;
        if (!readCode(p, code, &end)) {
          refuse("G needs a code number");
          break;
        }
        p = end;
        bool standardReadsIt = false;
        // The code is matched exactly as a number against the table, so a code such as G61.1 finds
        // no entry.
        const GCodeEntry* entry = findCode(kGCodes, code, standard, &standardReadsIt);
        if (!entry) {
          refuse(codeName('G', code) + " is not supported" +
                 (standardReadsIt ? kStandardReadsIt : ""));
          break;
        }
        switch (entry->action) {
          case GAction::Motion:
            // A second motion code is refused, and the first one's mode stays in effect for the
            // line.
            if (++motionCodes > 1) {
              refuse("two motion codes on one line");
              break;
            }
            lineMotion = entry->mode;
            break;
          case GAction::Inches:
            modal.units = Units::Inches;
            modal.unitsStated = true;
            // The host is switched only when `applyUnits` is set and its units differ, so a
            // repeated G20 converts nothing.
            if (applyUnits && host_.units() != Units::Inches) host_.setUnits(Units::Inches);
            break;
          case GAction::Millimetres:
            modal.units = Units::Millimetres;
            modal.unitsStated = true;
            if (applyUnits && host_.units() != Units::Millimetres) {
              host_.setUnits(Units::Millimetres);
            }
            break;
          case GAction::Absolute:
            modal.incremental = false;
            break;
          case GAction::Incremental:
            modal.incremental = true;
            break;
          case GAction::PerMinute:
            modal.feedPerMinute = true;
            break;
          case GAction::Dwell:
            if (words.action != LineAction::None) refuse("two actions on one line");
            words.action = LineAction::Dwell;
            break;
          case GAction::GoHome:
            if (words.action != LineAction::None) refuse("two actions on one line");
            words.action = LineAction::GoHome;
            break;
          case GAction::NoEffect:
            break;
        }
        break;
      }
      case 'M': {
        double code;
        const char* end;
        if (!readCode(p, code, &end)) {
          refuse("M needs a code number");
          break;
        }
        p = end;
        bool standardReadsIt = false;
        const MCodeEntry* entry = findCode(kMCodes, code, standard, &standardReadsIt);
        if (!entry) {
          refuse(codeName('M', code) + " is not supported" +
                 (standardReadsIt ? kStandardReadsIt : ""));
          break;
        }
        switch (entry->action) {
          // Only the latest machine-dialect M code on the line survives in `modal.mCode`.
          case MAction::Code: modal.mCode = entry->code; break;
          case MAction::NoEffect: break;
          case MAction::LaserOn: modal.laserOn = true; break;
          case MAction::LaserOff: modal.laserOn = false; break;
          case MAction::AirOn:
          case MAction::AirOff:
            // `airChanged` is set for both on and off, so the runner sees the switch even when the
            // value does not change.
            modal.airAssist = entry->action == MAction::AirOn;
            modal.airChanged = true;
            break;
        }
        break;
      }
      case 'A':
      case 'C':
      case 'W': {
        // Extra axes, read and not moved: the drawing converter lifts them to the safe
        // height; the A axis moves only in lathe mode, driven by Y.
        float v;
        // The value is discarded; `once` still refuses a duplicate.
        number(c, p, v);
        break;
      }
      case 'N':
      case 'T': {
        // Line numbers, and tool numbers (this machine has one tool).
        double code;
        const char* end;
        once(c);
        // N and T go through `readCode` rather than `number`, so their values get no finiteness
        // check.
        if (readCode(p, code, &end)) {
          p = end;
        } else {
          refuse(vorn::format("%c has no number", c));
        }
        break;
      }
      case 'I':
      case 'J': {
        float v;
        if (!number(c, p, v)) break;
        const float scaled = static_cast<float>(v * (c == 'I' ? in.scalerX : in.scalerY));
        (c == 'I' ? words.i : words.j) = scaled;
        (c == 'I' ? words.iSeen : words.jSeen) = true;
        break;
      }
      case 'X':
      case 'Y': {
        float v;
        if (!number(c, p, v)) break;
        const bool isX = c == 'X';
        float& word = isX ? words.x : words.y;
        const double scaler = isX ? in.scalerX : in.scalerY;
        // An incremental word adds a scaled step to the shifted point, so no offset is applied
        // again. An absolute word is scaled, then shifted by the centring offset, which takes
        // precedence, or else by the minimum offset. For example, X10 with scaler 0.5 and centring
        // offset 2 gives 3.
        if (modal.incremental) {
          word = static_cast<float>(word + v * scaler);
        } else {
          word = static_cast<float>(v * scaler);
          if (in.centreXY) {
            word -= isX ? offsets_.centreOffsetX : offsets_.centreOffsetY;
          } else if (in.removeOffsets) {
            word -= isX ? offsets_.minimumOffsetX : offsets_.minimumOffsetY;
          }
        }
        (isX ? words.xSeen : words.ySeen) = true;
        words.axesOnLine |= isX ? 1 : 2;
        break;
      }
      case 'Z': {
        float v;
        if (!number('Z', p, v)) break;
        // Z is neither scaled nor shifted.
        words.z = modal.incremental ? words.z + v : v;
        words.axesOnLine |= 4;
        // Only the first Z word reaches the host's Z range.
        if (!words.zSeen) {
          words.zSeen = true;
          host_.setZRange(words.z);
        }
        break;
      }
      default:
        // After a NUL sign, `p` steps two bytes further. Other bytes are refused as control,
        // printable or raw characters.
        if (isZeroByteSign(p - 1)) {
          refuse("a zero byte (NUL) is not understood");
          p += 2;
        } else if (isControlByte(raw)) {
          refuse(vorn::format("control character 0x%02X is not understood", raw & 0xFF));
        } else if (std::isprint(static_cast<unsigned char>(raw))) {
          refuse(vorn::format("'%c' is not understood", raw));
        } else {
          refuse(vorn::format("character 0x%02X is not understood", raw & 0xFF));
        }
        break;
    }
  }
  // The mode is written back even when the line is refused.
  modal.motionMode = lineMotion;
  words.lettersOnLine = lettersSeen;

  // The words that act once the whole line is read: a feed in the units the line leaves, the
  // power, the dwell's time, the place to go home to, the arc's centre.
  if (feedGiven) {
    // The feed is in the program's stated units if a G20/G21 has appeared, otherwise in the
    // panel's units. For example, a standard-dialect F600 in millimetres is 23.62 inches per
    // minute, which becomes 0.3937 inches per second.
    const Units units = modal.unitsStated ? modal.units : host_.units();
    double perSecond = displayToInches(feed, units);
    if (standard || modal.feedPerMinute) perSecond /= 60.0;
    // In the machine dialect, the slide moves only when the panel switch allows it; the standard
    // dialect always moves it.
    if (standard || in.gcodeCanModifyXYVelocity) host_.setXYVelocitySlide(perSecond);
  }
  if (words.action == LineAction::Dwell) {
    if (!powerGiven) {
      refuse("G04 needs P, the dwell in seconds");
    } else if (power < 0) {
      refuse(vorn::format("G04 P%g: a dwell is not negative", power));
    } else if (words.axesOnLine) {
      // A dwell line may not carry X, Y or Z words.
      refuse("G04 dwells without moving: its axis words belong on a line of their own");
    } else {
      words.dwellSeconds = power;
    }
  } else if (powerGiven) {
    // Without G04, a P word is refused in the standard dialect; in the machine dialect it sets the
    // power knob when the panel allows it.
    if (standard) {
      refuse("P is read only with G04");
    } else if (in.gcodeCanModifyLaserPower) {
      host_.setLaserPowerKnob(power);
    }
  }
  if (words.action == LineAction::GoHome) {
    if (words.axesOnLine) {
      refuse("G28 and G30 through a point are not supported");
    } else {
      // Home is the program's origin, placed as an absolute X0 Y0 would be.
      float homeX = 0, homeY = 0;
      // For example, with a centring offset of (2, 1), home becomes (-2, -1).
      if (in.centreXY) {
        homeX -= offsets_.centreOffsetX;
        homeY -= offsets_.centreOffsetY;
      } else if (in.removeOffsets) {
        homeX -= offsets_.minimumOffsetX;
        homeY -= offsets_.minimumOffsetY;
      }
      words.x = homeX;
      words.y = homeY;
    }
  }
  // The mode checked is the one after this line, so an arc mode inherited from an earlier line
  // counts.
  const bool arcMode = modal.motionMode == MotionMode::ArcClockwise ||
                       modal.motionMode == MotionMode::ArcCounterClockwise;
  // The check uses this line's letters, not `iSeen`/`jSeen`, which persist from earlier lines.
  const bool offsetsGiven = (lettersSeen & (letterBit('I') | letterBit('J'))) != 0;
  if (radiusGiven && !arcMode) refuse("R is read only with G02 and G03");
  if (offsetsGiven && !arcMode) refuse("I and J are read only with G02 and G03");
  // The centre is checked only for a line that is still understood, has no dwell or home action,
  // and gives X, Y, I, J or R.
  if (arcMode && words.action == LineAction::None && understood &&
      ((words.axesOnLine & 3) || offsetsGiven || radiusGiven)) {
    const bool ccw = modal.motionMode == MotionMode::ArcCounterClockwise;
    // 0.0005 inch, expressed in display units; in millimetres that is 0.0127.
    const double tolerance = 0.0005 * unitsPerInch(host_.units());
    ArcCentreResult centre;
    if (radiusGiven && offsetsGiven) {
      centre.problem = "an arc takes R or I and J, not both";
    } else if (radiusGiven) {
      // R is scaled by the X scaler only.
      centre = centreFromRadius(startX, startY, words.x, words.y, radius * in.scalerX, ccw, tolerance);
    } else if (offsetsGiven) {
      centre = centreFromOffsets(startX, startY, words.x, words.y, words.i, words.j, tolerance);
    } else {
      centre.problem = vorn::format("%s needs its centre: I and J, or R",
                                    ccw ? "G03" : "G02");
    }
    if (!centre.ok) {
      refuse(centre.problem);
    } else if (radiusGiven) {
      words.i = static_cast<float>(centre.i);
      words.j = static_cast<float>(centre.j);
      words.iSeen = words.jSeen = true;
    }
  }
  return understood;
}

}  // namespace vorn::gcode
