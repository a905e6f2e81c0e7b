#include "gcode/GcodeInterpreter.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "core/Angles.h"
#include "core/Format.h"
#include "gcode/ArcCentre.h"

namespace vorn::gcode {

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Reads a decimal number the way "%f" does (leading white space, sign, digits, point,
// exponent). Infinity, NaN and hexadecimal forms are not numbers in a program. Locale
// independent. On success `end` points past the number; a value beyond float's range comes
// back infinite (the caller reports it).
bool readFloat(const char* p, float& out, const char** end = nullptr) {
  while (isBlank(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = (*p == '-');
    ++p;
  }
  const char* mantissa = p;
  bool digits = false;
  // Most numbers in a program are short decimals ("12.3456"): with their digits m as an integer
  // and e decimals, the value is m / 10^e. When m <= 2^24 and e <= 10 both are exact floats,
  // so the one division rounds exactly as the full conversion does; anything else goes through
  // the full conversion.
  uint32_t whole = 0;
  int decimals = 0;
  bool shortDecimal = true;
  auto take = [&](char c, int decimal) {
    if (!shortDecimal) return;
    whole = whole * 10 + static_cast<uint32_t>(c - '0');
    decimals += decimal;
    shortDecimal = whole <= (1u << 24) && decimals <= 10;
  };
  while (isDigit(*p)) take(*p++, 0), digits = true;
  if (*p == '.') {
    ++p;
    while (isDigit(*p)) take(*p++, 1), digits = true;
  }
  if (!digits) return false;
  if (*p == 'e' || *p == 'E') {
    const char* e = p + 1;
    if (*e == '+' || *e == '-') ++e;
    if (isDigit(*e)) {
      while (isDigit(*e)) ++e;
      p = e;
      shortDecimal = false;
    }
  }
  static constexpr float kTens[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                    1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
  float value = 0;
  if (shortDecimal) {
    value = static_cast<float>(whole) / kTens[decimals];
    out = negative ? -value : value;
    if (end) *end = p;
    return true;
  }
  auto result = std::from_chars(mantissa, p, value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    // Beyond float: convert through double, which overflows to infinity or underflows to
    // zero as the C library's conversion does.
    double wide = 0;
    auto r2 = std::from_chars(mantissa, p, wide, std::chars_format::general);
    if (r2.ec == std::errc::result_out_of_range) {
      // Only the exponent's sign decides between huge and tiny here.
      const char* e = mantissa;
      while (e < p && *e != 'e' && *e != 'E') ++e;
      bool tiny = (e + 1 < p && e[1] == '-');
      value = tiny ? 0.0f : std::numeric_limits<float>::infinity();
    } else {
      value = static_cast<float>(wide);
    }
  }
  out = negative ? -value : value;
  if (end) *end = p;
  return true;
}

// A code number after G, M, N or T: digits with an optional fraction ("01", "4", "61.1").
// Sets `end` past it; false when no digit follows.
bool readCode(const char* p, double& out, const char** end) {
  while (*p == ' ' || *p == '\t') ++p;
  if (!isDigit(*p)) return false;
  double value = 0;
  while (isDigit(*p)) {
    if (value < 1e6) value = value * 10 + (*p - '0');
    ++p;
  }
  if (*p == '.' && isDigit(p[1])) {
    ++p;
    double scale = 0.1;
    while (isDigit(*p)) value += (*p++ - '0') * scale, scale *= 0.1;
  }
  out = value;
  *end = p;
  return true;
}

char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr double kHalfPiSingle = kSinglePi / 2;

double normalisedDegrees(double dy, double dx) {
  double a = std::atan2(dy, dx) * kDegreesPerRadian;
  if (a < 0) a += 360.0;
  if (a >= 360.0) a -= 360.0;
  return a;
}

}  // namespace

std::string arcText(int radiusCounts, double startDegrees, double travelDegrees) {
  auto angle = [](double degrees) {
    const double steps = std::round(degrees * 256.0);
    if (std::fmod(steps, 256.0) == 0) return vorn::format("%.0f", steps / 256.0 + 0.0);
    std::string text = vorn::format("%.4f", steps / 256.0);
    while (text.back() == '0') text.pop_back();
    return text;
  };
  return vorn::format("CR %d,", radiusCounts) + angle(startDegrees) + "," + angle(travelDegrees);
}

const char* dialectName(Dialect dialect) {
  return dialect == Dialect::Standard ? "standard" : "machine";
}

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

// What an understood G code does.
enum class GAction {
  Motion, Inches, Millimetres, Absolute, Incremental, PerMinute, Dwell, GoHome, NoEffect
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

// Added to a machine-dialect refusal of a word the standard dialect reads.
constexpr const char* kStandardReadsIt = " (the standard G-code dialect reads it)";

std::string codeName(char letter, double number) {
  if (number == std::trunc(number)) return vorn::format("%c%02.0f", letter, number);
  return vorn::format("%c%g", letter, number);
}

// Skips a list line's number ("  12: ") at the start of a line, and a bare line number
// before the first word (" 1 G00 Z0.5", as the drawing converter numbers its lifts).
const char* skipLineNumbers(const char* p) {
  const char* q = p;
  while (*q == ' ') ++q;
  if (isDigit(*q)) {
    while (isDigit(*q)) ++q;
    if (*q == ':') p = q + 1;
  }
  q = p;
  while (*q == ' ' || *q == '\t') ++q;
  if (isDigit(*q)) {
    while (isDigit(*q)) ++q;
    if (*q == ' ' || *q == '\t') p = q;
  }
  return p;
}

// The listed sign of a zero byte (ListLines).
bool isZeroByteSign(const char* p) {
  return p[0] == '\xE2' && p[1] == '\x90' && p[2] == '\x80';
}

// A control byte has no place in a program, not even in a comment: a file with one is damaged
// or not a program. Tab, vertical tab and form feed are blanks.
bool isControlByte(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return (u < 0x20 && c != '\t' && c != '\v' && c != '\f' && c != '\r' && c != '\n') || u == 0x7F;
}

// Letters whose words hold a value; each may stand once on a line.
int letterBit(char c) { return 1 << (c - 'A'); }

}  // namespace

bool GcodeInterpreter::parseLine(const char* line, GcodeWords& words, GcodeModal& modal,
                                 bool applyUnits, std::string* problem) {
  const InterpreterInputs in = host_.interpreterInputs();
  const bool standard = in.dialect == Dialect::Standard;
  // The start point of a move on this line, for its arc.
  const float startX = words.x, startY = words.y;
  words.i = 0;
  words.j = 0;
  words.axesOnLine = 0;
  words.lettersOnLine = 0;
  words.action = LineAction::None;
  words.dwellSeconds = 0;
  modal.airChanged = false;
  bool understood = true;
  auto refuse = [&](std::string reason) {
    if (understood && problem) *problem = std::move(reason);
    understood = false;
  };
  int lettersSeen = 0;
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
    const bool first = once(letter);
    const char* end = p;
    float v;
    if (!readFloat(p, v, &end)) {
      // "Xinf" and "Xnan" are words with a number that is not one.
      const char* q = p;
      while (*q == ' ' || *q == '\t') ++q;
      if (*q == '+' || *q == '-') ++q;
      const char a = upper(q[0]), b = q[0] ? upper(q[1]) : 0, c3 = b ? upper(q[2]) : 0;
      if ((a == 'I' && b == 'N' && c3 == 'F') || (a == 'N' && b == 'A' && c3 == 'N')) {
        end = q + 3;
        while (std::isalpha(static_cast<unsigned char>(*end))) ++end;
        refuse(vorn::format("%c%s is not a finite number", letter,
                            std::string(p, static_cast<size_t>(end - p)).c_str()));
        p = end;
      } else {
        refuse(vorn::format("%c has no number", letter));
      }
      return false;
    }
    std::string_view written(p, static_cast<size_t>(end - p));
    p = end;
    if (!std::isfinite(v)) {
      refuse(vorn::format("%c%s is not a finite number", letter, std::string(written).c_str()));
      return false;
    }
    value = v;
    return first;
  };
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
    if (*q == '/' && q[1] != '/') {
      checkComment(q, q + std::strlen(q));
      return understood;
    }
  }
  int motionCodes = 0;
  MotionMode lineMotion = modal.motionMode;
  bool feedGiven = false, powerGiven = false, radiusGiven = false;
  float feed = 0, power = 0, radius = 0;
  while (*p) {
    const char raw = *p++;
    const char c = upper(raw);
    switch (c) {
      case ' ': case '\t': case '\r': case '\n': case '\v': case '\f':
        break;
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
          modal.motionMode = MotionMode::ProgramMark;
          lineMotion = modal.motionMode;
          if (in.zValueLessThan) words.z = 0;
        }
        break;
      case 'F':
        feedGiven = number('F', p, feed) || feedGiven;
        break;
      case 'P':
        powerGiven = number('P', p, power) || powerGiven;
        break;
      case 'S': {
        float v;
        if (!standard) {
          number('S', p, v);
          refuse(std::string("S is not understood") + kStandardReadsIt);
        } else if (number('S', p, v)) {
          if (v < 0) {
            refuse(vorn::format("S%g: a power is not negative", v));
          } else {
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
        const GCodeEntry* entry = nullptr;
        bool otherDialect = false;
        for (const GCodeEntry& e : kGCodes) {
          if (e.number != code) continue;
          if (standard ? e.standard : e.machine) {
            entry = &e;
          } else {
            otherDialect = !standard;
          }
        }
        if (!entry) {
          refuse(codeName('G', code) + " is not supported" + (otherDialect ? kStandardReadsIt : ""));
          break;
        }
        switch (entry->action) {
          case GAction::Motion:
            if (++motionCodes > 1) {
              refuse("two motion codes on one line");
              break;
            }
            lineMotion = entry->mode;
            break;
          case GAction::Inches:
            modal.metric = 0;
            modal.unitsStated = true;
            if (applyUnits && host_.metricUnits() != 0) host_.setUnits(0);
            break;
          case GAction::Millimetres:
            modal.metric = 1;
            modal.unitsStated = true;
            if (applyUnits && host_.metricUnits() != 1) host_.setUnits(1);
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
        const MCodeEntry* entry = nullptr;
        bool otherDialect = false;
        for (const MCodeEntry& e : kMCodes) {
          if (e.number != code) continue;
          if (standard ? e.standard : e.machine) {
            entry = &e;
          } else {
            otherDialect = !standard;
          }
        }
        if (!entry) {
          refuse(codeName('M', code) + " is not supported" + (otherDialect ? kStandardReadsIt : ""));
          break;
        }
        switch (entry->action) {
          case MAction::Code: modal.mCode = entry->code; break;
          case MAction::NoEffect: break;
          case MAction::LaserOn: modal.laserOn = true; break;
          case MAction::LaserOff: modal.laserOn = false; break;
          case MAction::AirOn:
          case MAction::AirOff:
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
        number(c, p, v);
        break;
      }
      case 'N':
      case 'T': {
        // Line numbers, and tool numbers (this machine has one tool).
        double code;
        const char* end;
        once(c);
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
        (c == 'I' ? words.iSeen : words.jSeen) = 1;
        break;
      }
      case 'X':
      case 'Y': {
        float v;
        if (!number(c, p, v)) break;
        const bool isX = c == 'X';
        float& word = isX ? words.x : words.y;
        const double scaler = isX ? in.scalerX : in.scalerY;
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
        (isX ? words.xSeen : words.ySeen) = 1;
        words.axesOnLine |= isX ? 1 : 2;
        break;
      }
      case 'Z': {
        float v;
        if (!number('Z', p, v)) break;
        words.z = modal.incremental ? words.z + v : v;
        words.axesOnLine |= 4;
        if (words.zSeen == 0) {
          words.zSeen = 1;
          host_.setZRange(words.z);
        }
        break;
      }
      default:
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
  modal.motionMode = lineMotion;
  words.lettersOnLine = lettersSeen;

  // The words that act once the whole line is read: a feed in the units the line leaves, the
  // power, the dwell's time, the place to go home to, the arc's centre.
  if (feedGiven) {
    const int units = modal.unitsStated ? modal.metric : host_.metricUnits();
    double perSecond = gcode::toInches(feed, units);
    if (standard || modal.feedPerMinute) perSecond /= 60.0;
    if (standard || in.gcodeCanModifyXYVelocity) host_.setXYVelocitySlide(perSecond);
  }
  if (words.action == LineAction::Dwell) {
    if (!powerGiven) {
      refuse("G04 needs P, the dwell in seconds");
    } else if (power < 0) {
      refuse(vorn::format("G04 P%g: a dwell is not negative", power));
    } else if (words.axesOnLine) {
      refuse("G04 dwells without moving: its axis words belong on a line of their own");
    } else {
      words.dwellSeconds = power;
    }
  } else if (powerGiven) {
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
  const bool arcMode = modal.motionMode == MotionMode::ArcClockwise ||
                       modal.motionMode == MotionMode::ArcCounterClockwise;
  const bool offsetsGiven = (lettersSeen & (letterBit('I') | letterBit('J'))) != 0;
  if (radiusGiven && !arcMode) refuse("R is read only with G02 and G03");
  if (offsetsGiven && !arcMode) refuse("I and J are read only with G02 and G03");
  if (arcMode && words.action == LineAction::None && understood &&
      ((words.axesOnLine & 3) || offsetsGiven || radiusGiven)) {
    const bool ccw = modal.motionMode == MotionMode::ArcCounterClockwise;
    const double tolerance = host_.metricUnits() == 1 ? 0.0005 * kMmPerInch : 0.0005;
    ArcCentreResult centre;
    if (radiusGiven && offsetsGiven) {
      centre.problem = "an arc takes R or I and J, not both";
    } else if (radiusGiven) {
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
      words.iSeen = words.jSeen = 1;
    }
  }
  return understood;
}

ArcPath GcodeInterpreter::arcPath(const GcodeWords& current, const GcodeWords& previous,
                                  bool counterClockwise) const {
  const double sx = previous.x, sy = previous.y;
  const double ex = current.x, ey = current.y;
  const double ci = current.i, cj = current.j;

  // The centre given by I and J, moved along the start radius so that start and end lie at
  // the same distance R from it: a program whose I and J are slightly off still gets one
  // circle through both points.
  const double cx = sx + ci, cy = sy + cj;
  const float rE = static_cast<float>(std::sqrt((ex - cx) * (ex - cx) + (ey - cy) * (ey - cy)));
  const double phi =
      rE > 0 ? std::atan2(cj, ci) + kHalfPiSingle : std::atan2(cj, ci) - kHalfPiSingle;
  const double rS = std::sqrt(ci * ci + cj * cj);
  const double R = (rS * rS + double(rE) * rE) / (2.0 * rE);
  const double D = rE - R;
  const double cx2 = cx + D * std::cos(phi), cy2 = cy + D * std::sin(phi);

  ArcPath arc;
  if (!(std::isfinite(R) && std::isfinite(cx2) && std::isfinite(cy2))) return arc;
  arc.defined = true;
  arc.cx = cx2;
  arc.cy = cy2;
  arc.radius = std::fabs(R);
  const double startDeg = normalisedDegrees(sy - cy2, sx - cx2);
  const double endDeg = normalisedDegrees(ey - cy2, ex - cx2);
  double travel;
  if (counterClockwise) {
    travel = startDeg <= endDeg ? endDeg - startDeg : endDeg + 360.0 - startDeg;
  } else {
    travel = startDeg >= endDeg ? -(startDeg - endDeg) : -(startDeg + 360.0 - endDeg);
  }
  // An arc that closes on itself (within the controller's 1/256 degree) is a full circle, in
  // the direction the program gives.
  if (arc.radius > 0 && std::fabs(travel) * 256.0 < 0.5) travel = counterClockwise ? 360.0 : -360.0;
  arc.startDegrees = startDeg;
  arc.travelDegrees = travel;
  return arc;
}

ArcCommand GcodeInterpreter::arcCommand(const GcodeWords& current, const GcodeWords& previous,
                                        bool counterClockwise) const {
  const InterpreterInputs in = host_.interpreterInputs();
  return arcCommand(current, previous, counterClockwise,
                    in.latheMode ? in.countsPerInchW : in.countsPerInchX);
}

ArcCommand GcodeInterpreter::arcCommand(const GcodeWords& current, const GcodeWords& previous,
                                        bool counterClockwise, double countsPerInch) const {
  const ArcPath path = arcPath(current, previous, counterClockwise);
  ArcCommand arc;
  arc.countsPerInch = static_cast<float>(countsPerInch);
  // An arc whose end point lies on its centre has no defined radius; it becomes "CR 0,0,0",
  // never a wild circle.
  if (path.defined) {
    arc.defined = true;
    const float radius = static_cast<float>(path.radius);
    arc.radiusCounts = truncCounts(toInches(radius) * countsPerInch);
    arc.startAngle = std::round(path.startDegrees * 256.0) / 256.0;
    if (arc.startAngle >= 360.0) arc.startAngle -= 360.0;
    arc.travelAngle = std::round(path.travelDegrees * 256.0) / 256.0;
    arc.startDegrees = truncCounts(path.startDegrees);
    arc.travelDegrees = truncCounts(path.travelDegrees);
  }
  arc.text = arcText(arc.radiusCounts, arc.startAngle, arc.travelAngle);
  return arc;
}

}  // namespace vorn::gcode
