#include "gcode/GcodeInterpreter.h"

#include <charconv>
#include <cmath>
#include <limits>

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
// exponent), without consuming anything: the caller's scan skips the characters itself.
// Infinity, NaN and hexadecimal forms are not numbers in a program. Locale independent.
bool readFloat(const char* p, float& out) {
  while (isBlank(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = (*p == '-');
    ++p;
  }
  const char* mantissa = p;
  bool digits = false;
  while (isDigit(*p)) ++p, digits = true;
  if (*p == '.') {
    ++p;
    while (isDigit(*p)) ++p, digits = true;
  }
  if (!digits) return false;
  if (*p == 'e' || *p == 'E') {
    const char* e = p + 1;
    if (*e == '+' || *e == '-') ++e;
    if (isDigit(*e)) {
      while (isDigit(*e)) ++e;
      p = e;
    }
  }
  float value = 0;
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
  return true;
}

// "%d": white space, sign, digits. Values beyond int are held at its ends.
bool readInt(const char* p, int& out) {
  while (isBlank(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = (*p == '-');
    ++p;
  }
  if (!isDigit(*p)) return false;
  long long value = 0;
  while (isDigit(*p)) {
    if (value < 10000000000LL) value = value * 10 + (*p - '0');
    ++p;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int>::max()) value = std::numeric_limits<int>::max();
  if (value < std::numeric_limits<int>::min()) value = std::numeric_limits<int>::min();
  out = static_cast<int>(value);
  return true;
}

char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool startsWith(const char* p, const char* two) {
  return p[0] == two[0] && p[0] && p[1] == two[1];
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

double toInches(double value, int metricUnits) {
  return metricUnits == 1 ? value * 0.03937007874015748 : value;
}

int32_t truncCounts(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

bool GcodeInterpreter::parseLine(const char* line, GcodeWords& words, GcodeModal& modal,
                                 bool applyUnits) {
  const InterpreterInputs in = host_.interpreterInputs();
  words.i = 0;
  words.j = 0;
  const char* p = line;
  while (*p) {
    const char c = upper(*p++);
    switch (c) {
      case '%':
        modal.motionMode = MotionMode::ProgramMark;
        if (in.zValueLessThan) words.z = 0;
        break;
      case 'F': {
        float v;
        if (readFloat(p, v) && in.gcodeCanModifyXYVelocity) host_.setXYVelocitySlide(v);
        break;
      }
      case 'G':
        if (startsWith(p, "08") || startsWith(p, "09") || startsWith(p, "10")) {
          p += 2;
        } else if (startsWith(p, "00")) {
          modal.motionMode = MotionMode::Rapid, p += 2;
        } else if (startsWith(p, "01")) {
          modal.motionMode = MotionMode::Feed, p += 2;
        } else if (startsWith(p, "02")) {
          modal.motionMode = MotionMode::ArcClockwise, p += 2;
        } else if (startsWith(p, "03")) {
          modal.motionMode = MotionMode::ArcCounterClockwise, p += 2;
        } else if (startsWith(p, "20")) {
          modal.metric = 0, p += 2;
          if (applyUnits && host_.metricUnits() != 0) host_.setUnits(0);
        } else if (startsWith(p, "21")) {
          modal.metric = 1, p += 2;
          if (applyUnits && host_.metricUnits() != 1) host_.setUnits(1);
        } else if (*p == '0') {
          modal.motionMode = MotionMode::Rapid, ++p;
        } else if (*p == '1') {
          modal.motionMode = MotionMode::Feed, ++p;
        } else if (*p == '2') {
          modal.motionMode = MotionMode::ArcClockwise, ++p;
        } else if (*p == '3') {
          modal.motionMode = MotionMode::ArcCounterClockwise, ++p;
        }
        break;
      case 'I':
        if (readFloat(p, words.i)) words.iSeen = 1, ++p;
        break;
      case 'J':
        if (readFloat(p, words.j)) words.jSeen = 1, ++p;
        break;
      case 'M': {
        int m;
        if (readInt(p, m)) {
          ++p;
          switch (m) {
            case 0:
              modal.mCode = MCode::M00;
              break;
            case 1:
              modal.mCode = MCode::M01;
              break;
            case 2:
              modal.mCode = MCode::M02;
              break;
            case 4:
              modal.mCode = MCode::M04;
              break;
            case 5:
              modal.mCode = MCode::M05;
              break;
            case 30:
              modal.mCode = MCode::M30;
              break;
            case 60:
              modal.mCode = MCode::M60;
              break;
            default:
              break;
          }
        }
        break;
      }
      case 'P': {
        float v;
        if (readFloat(p, v) && in.gcodeCanModifyLaserPower) host_.setLaserPowerKnob(v);
        break;
      }
      case 'X':
        if (readFloat(p, words.x)) {
          words.xSeen = 1;
          words.x = static_cast<float>(words.x * in.scalerX);
          ++p;
          if (in.centreXY) {
            words.x -= offsets_.centreOffsetX;
          } else if (in.removeOffsets) {
            words.x -= offsets_.minimumOffsetX;
          }
        }
        break;
      case 'Y':
        if (readFloat(p, words.y)) {
          words.ySeen = 1;
          words.y = static_cast<float>(words.y * in.scalerY);
          ++p;
          if (in.centreXY) {
            words.y -= offsets_.centreOffsetY;
          } else if (in.removeOffsets) {
            words.y -= offsets_.minimumOffsetY;
          }
        }
        break;
      case 'Z':
        if (readFloat(p, words.z)) {
          if (words.zSeen == 0) {
            words.zSeen = 1;
            host_.setZRange(words.z);
          }
          ++p;
        }
        break;
      default:
        break;
    }
  }
  return true;
}

ArcCommand GcodeInterpreter::arcCommand(const GcodeWords& current, const GcodeWords& previous,
                                        bool counterClockwise) const {
  const InterpreterInputs in = host_.interpreterInputs();
  const double sx = previous.x, sy = previous.y;
  const double ex = current.x, ey = current.y;
  const double ci = current.i, cj = current.j;

  const double cx = sx + ci, cy = sy + cj;
  const float rE = static_cast<float>(std::sqrt((ex - cx) * (ex - cx) + (ey - cy) * (ey - cy)));
  const double phi =
      rE > 0 ? std::atan2(cj, ci) + kHalfPiSingle : std::atan2(cj, ci) - kHalfPiSingle;
  const double rS = std::sqrt(ci * ci + cj * cj);
  const double R = (rS * rS + double(rE) * rE) / (2.0 * rE);
  const double D = rE - R;
  const double cx2 = cx + D * std::cos(phi), cy2 = cy + D * std::sin(phi);

  ArcCommand arc;
  arc.countsPerInch = in.latheMode ? in.countsPerInchW : in.countsPerInchX;
  // An arc whose end point lies on its centre has no defined radius; it becomes "CR 0,0,0",
  // never a wild circle.
  if (std::isfinite(R) && std::isfinite(cx2) && std::isfinite(cy2)) {
    arc.defined = true;
    const double startDeg = normalisedDegrees(sy - cy2, sx - cx2);
    const double endDeg = normalisedDegrees(ey - cy2, ex - cx2);
    double travel;
    if (counterClockwise) {
      travel = startDeg <= endDeg ? endDeg - startDeg : endDeg + 360.0 - startDeg;
    } else {
      travel = startDeg >= endDeg ? -(startDeg - endDeg) : -(startDeg + 360.0 - endDeg);
    }
    if (std::fabs(R) > 0 && travel == 0) travel = 360.0;
    const float radius = static_cast<float>(std::fabs(R));
    arc.radiusCounts = truncCounts(toInches(radius) * double(arc.countsPerInch));
    arc.startDegrees = truncCounts(startDeg);
    arc.travelDegrees = truncCounts(travel);
  }
  arc.text = vorn::format("CR %d,%d,%d", arc.radiusCounts, arc.startDegrees, arc.travelDegrees);
  return arc;
}

}  // namespace vorn::gcode
