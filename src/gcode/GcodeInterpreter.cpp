#include "gcode/GcodeInterpreter.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

#include "core/Format.h"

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

constexpr double kHalfPiSingle = 1.5707963705062866;  // pi/2 held in single precision
constexpr double kDegreesPerRadian = 57.29577951308232;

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

namespace {

// What an understood G code does.
enum class GAction { Motion, Inches, Millimetres, Absolute, Incremental, NoEffect };

struct GCodeEntry {
  double number;
  GAction action;
  MotionMode mode;
};

// The G codes this machine carries out. G08, G09 and G10 are read and skipped, as the dialect
// always has; G17, G40, G49, G54, G61, G64 and G80 state what is already so on this machine
// (one XY plane, no cutter or tool length compensation, one work coordinate system, no canned
// cycles) and are accepted.
constexpr GCodeEntry kGCodes[] = {
    {0, GAction::Motion, MotionMode::Rapid},
    {1, GAction::Motion, MotionMode::Feed},
    {2, GAction::Motion, MotionMode::ArcClockwise},
    {3, GAction::Motion, MotionMode::ArcCounterClockwise},
    {8, GAction::NoEffect, MotionMode::ProgramMark},
    {9, GAction::NoEffect, MotionMode::ProgramMark},
    {10, GAction::NoEffect, MotionMode::ProgramMark},
    {17, GAction::NoEffect, MotionMode::ProgramMark},
    {20, GAction::Inches, MotionMode::ProgramMark},
    {21, GAction::Millimetres, MotionMode::ProgramMark},
    {40, GAction::NoEffect, MotionMode::ProgramMark},
    {49, GAction::NoEffect, MotionMode::ProgramMark},
    {54, GAction::NoEffect, MotionMode::ProgramMark},
    {61, GAction::NoEffect, MotionMode::ProgramMark},
    {64, GAction::NoEffect, MotionMode::ProgramMark},
    {80, GAction::NoEffect, MotionMode::ProgramMark},
    {90, GAction::Absolute, MotionMode::ProgramMark},
    {91, GAction::Incremental, MotionMode::ProgramMark},
};

// M codes: M00 stops the program, M02 and M30 end it, M04/M05 may gate the laser; M01, M03,
// M06 and M60 change nothing on this machine.
struct MCodeEntry {
  int number;
  MCode code;
};
constexpr MCodeEntry kMCodes[] = {
    {0, MCode::M00}, {1, MCode::M01},  {2, MCode::M02},   {3, MCode::None}, {4, MCode::M04},
    {5, MCode::M05}, {6, MCode::None}, {30, MCode::M30}, {60, MCode::M60},
};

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

}  // namespace

bool GcodeInterpreter::parseLine(const char* line, GcodeWords& words, GcodeModal& modal,
                                 bool applyUnits, std::string* problem) {
  const InterpreterInputs in = host_.interpreterInputs();
  words.i = 0;
  words.j = 0;
  bool understood = true;
  auto refuse = [&](std::string reason) {
    if (understood && problem) *problem = std::move(reason);
    understood = false;
  };
  // The number after a letter. A bare letter reads nothing and keeps the word as it was; a
  // number that is not finite refuses the line.
  auto number = [&](char letter, const char*& p, float& value) -> bool {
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
    return true;
  };

  const char* p = skipLineNumbers(line);
  while (*p) {
    const char raw = *p++;
    const char c = upper(raw);
    switch (c) {
      case ' ': case '\t': case '\r': case '\n': case '\v': case '\f':
        break;
      case '(':
        while (*p && *p != ')') ++p;
        if (*p == ')') ++p;
        break;
      case ';':
        return understood;
      case '/':
        if (*p == '/') return understood;
        refuse("'/' is not understood");
        break;
      case '%':
        modal.motionMode = MotionMode::ProgramMark;
        if (in.zValueLessThan) words.z = 0;
        break;
      case 'F': {
        float v;
        if (number('F', p, v) && in.gcodeCanModifyXYVelocity) host_.setXYVelocitySlide(v);
        break;
      }
      case 'P': {
        float v;
        if (number('P', p, v) && in.gcodeCanModifyLaserPower) host_.setLaserPowerKnob(v);
        break;
      }
      case 'G': {
        double code;
        const char* end;
        if (!readCode(p, code, &end)) {
          refuse("G needs a code number");
          break;
        }
        p = end;
        const GCodeEntry* entry = nullptr;
        for (const GCodeEntry& e : kGCodes) {
          if (e.number == code) entry = &e;
        }
        if (!entry) {
          refuse(codeName('G', code) + " is not supported");
          break;
        }
        switch (entry->action) {
          case GAction::Motion:
            modal.motionMode = entry->mode;
            break;
          case GAction::Inches:
            modal.metric = 0;
            if (applyUnits && host_.metricUnits() != 0) host_.setUnits(0);
            break;
          case GAction::Millimetres:
            modal.metric = 1;
            if (applyUnits && host_.metricUnits() != 1) host_.setUnits(1);
            break;
          case GAction::Absolute:
            modal.incremental = false;
            break;
          case GAction::Incremental:
            modal.incremental = true;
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
        for (const MCodeEntry& e : kMCodes) {
          if (e.number == code) entry = &e;
        }
        if (!entry) {
          refuse(codeName('M', code) + " is not supported");
        } else if (entry->code != MCode::None) {
          modal.mCode = entry->code;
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
        if (readCode(p, code, &end)) p = end;
        break;
      }
      case 'I':
        if (number('I', p, words.i)) words.iSeen = 1;
        break;
      case 'J':
        if (number('J', p, words.j)) words.jSeen = 1;
        break;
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
        break;
      }
      case 'Z': {
        float v;
        if (!number('Z', p, v)) break;
        words.z = modal.incremental ? words.z + v : v;
        if (words.zSeen == 0) {
          words.zSeen = 1;
          host_.setZRange(words.z);
        }
        break;
      }
      default:
        if (std::isprint(static_cast<unsigned char>(raw))) {
          refuse(vorn::format("'%c' is not understood", raw));
        } else {
          refuse(vorn::format("character 0x%02X is not understood", raw & 0xFF));
        }
        break;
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
