/*
 * Drives the machine by hand from the jog page, turning panel values into controller command
 * strings sent through the host. Each hand move goes through the same order of steps: check the
 * axis index and the host's move gate, check the target against the travel limits, send the speed
 * set-up, then send the move. Positions come from the host's readouts and are compared in inches;
 * targets become encoder counts through each axis's counts-per-inch setting. The continuous A jog
 * and the alignment pattern keep state between calls (pendingJog_, alignStep_), which the status
 * tick advances through jogStep and alignStep.
 */
#include "motion/JogPanel.h"

#include <algorithm>
#include <cstdlib>

#include "app/MachineDocument.h"
#include "config/MachineSettings.h"
#include "core/Format.h"
#include "motion/MotionCounts.h"
#include "motion/MotionHost.h"
#include "motion/Travel.h"
#include "core/Units.h"

namespace vorn {

using motion::jogCounts;
using motion::targetCounts;
using motion::truncSetting;

namespace {
// Indexed by axis 0 to 3, so callers check validAxis before indexing; each relative move takes a
// signed count, so kPlus also serves a negative distance.
const char* const kPlus[4] = {"PR %d;BGX", "PR ,%d;BGY", "PR ,,%d;BGZ", "PR ,,,%d;BGW"};
const char* const kMinus[4] = {"PR -%d;BGX", "PR ,-%d;BGY", "PR ,,-%d;BGZ", "PR ,,,-%d;BGW"};
const char* const kXYHome = "ST;CAS;ES%d,%d;VM XY;VA%d;VD %d;VP %d,%d;VE;BGS";
const char* const kXYDatum = "ST;CAS;ES%d,%d;VM XY;VA %d;VD %d;VP %d,%d;VE;BGS";
// The fourth axis is W on this controller; "A" would name the first axis again.
const char* const kXAMove = "ST;CAS;ES%d,%d;VM XW;VA%d;VD %d;VP %d,%d;VE;BGS";

// Any axis other than X, Y or Z gets W's value; the callers have already checked the index with
// validAxis.
float countsPerInch(const MachineSettings& s, int axis) {
  switch (axis) {
    case kAxisX:
      return s.countsPerInchX;
    case kAxisY:
      return s.countsPerInchY;
    case kAxisZ:
      return s.countsPerInchZ;
    default:
      return s.countsPerInchW;
  }
}

bool validAxis(int axis) {
  return axis >= kAxisX && axis <= kAxisW;
}
}  // namespace

JogPanel::JogPanel(MotionHost& host) : host_(host) {
  host_.registerLengthDisplay(model.distance);
  for (auto& d : model.home) host_.registerLengthDisplay(d);
  for (auto& d : model.datum) host_.registerLengthDisplay(d);
  // The speeds have to be computed before rewriteCaptions, because each caption prints the slide's
  // current speed.
  for (Slide slide : {kSlideXY, kSlideZ, kSlideA}) {
    setSlideValue(slide, 100);
    recomputeSpeed(slide);
  }
  rewriteCaptions();
}

const MachineSettings& JogPanel::settings() const {
  return host_.settings();
}

void JogPanel::send(const std::string& text) {
  host_.sendCommand(text);
}

bool JogPanel::refused(MachineJob job) {
  return !host_.mayMove(job);
}

// On refusal the checker's reason goes to the message line, so callers simply return.
bool JogPanel::outsideTravel(int axis, double targetInches) {
  const Outcome inside = motion::checkTravel(axis, targetInches, settings(), host_.units());
  if (inside.ok()) return false;
  host_.showMessage(inside.reason());
  return true;
}

double JogPanel::position(int axis) const {
  return host_.fromDisplay(host_.readout(axis));
}

// The stored value is narrowed to float before conversion, so the target matches the
// single-precision value the display holds.
double JogPanel::targetInches(const LengthDisplay& display) const {
  return host_.fromDisplay(static_cast<float>(display.value));
}

// The count is derived from the target and the axis's present readout, so the controller gets a
// move relative to where the head is now.
int32_t JogPanel::targetCountsOf(int axis, double target) const {
  return targetCounts(target, position(axis), countsPerInch(settings(), axis));
}

// The XY speed, acceleration and deceleration go out every time. Z and W speeds are sent only when
// their slide percent differs from the last one recorded in the host's SpeedsSent. Example:
// countsPerInchX 4000 with a 2.5 in/s XY jog speed gives SP 10000.
void JogPanel::speedSetUp() {
  const MachineSettings& s = settings();
  SpeedsSent& sent = host_.speedsSent();
  recomputeSpeed(kSlideXY);
  sent.xy = static_cast<float>(model.xyPercent);
  int32_t vx = truncCounts(static_cast<float>(truncSetting(s.countsPerInchX)) * xyJogSpeed_);
  int32_t vy = truncCounts(xyJogSpeed_ * static_cast<float>(truncSetting(s.countsPerInchY)));
  send(format("SP %d,%d;VS%d,%d", vx, vy, vx, vy));
  send(format("AC %d,%d,%d,%d", truncSetting(s.accelX), truncSetting(s.accelY),
              truncSetting(s.accelZ), truncSetting(s.accelW)));
  send(format("DC %d,%d,%d,%d", truncSetting(s.decelX), truncSetting(s.decelY),
              truncSetting(s.decelZ), truncSetting(s.decelW)));
  float z = static_cast<float>(model.zPercent);
  if (sent.z != z) {
    sent.z = z;
    send(format("SP ,,%d",
                truncCounts(static_cast<float>(truncSetting(s.countsPerInchZ)) * zJogSpeed_)));
  }
  float a = static_cast<float>(model.aPercent);
  if (sent.w != a) {
    sent.w = a;
    send(format("SP ,,,%d",
                truncCounts(static_cast<float>(truncSetting(s.countsPerInchW)) * aJogSpeed_)));
  }
}

// Example: Distance 0.1 in and an X readout of 2.0 is checked as a target of 2.1 in before any
// command goes out.
void JogPanel::jogPlus(int axis) {
  if (!validAxis(axis) || refused()) return;
  double d = host_.fromDisplay(model.distance.value);
  if (outsideTravel(axis, position(axis) + d)) return;
  speedSetUp();
  send(format(kPlus[axis], jogCounts(d, countsPerInch(settings(), axis))));
}

void JogPanel::jogMinus(int axis) {
  if (!validAxis(axis) || refused()) return;
  double d = host_.fromDisplay(model.distance.value);
  if (outsideTravel(axis, position(axis) - d)) return;
  speedSetUp();
  send(format(kMinus[axis], jogCounts(d, countsPerInch(settings(), axis))));
}

// Home and Datum targets are absolute, but kPlus is sent with the signed difference from the
// readout. A target behind the head gives a negative count and a move in reverse.
void JogPanel::goTo(int axis, const LengthDisplay& target) {
  if (!validAxis(axis) || refused()) return;
  double inches = targetInches(target);
  if (outsideTravel(axis, inches)) return;
  speedSetUp();
  send(format(kPlus[axis], targetCountsOf(axis, inches)));
}

void JogPanel::goHome(int axis) {
  if (validAxis(axis)) goTo(axis, model.home[axis]);
}

void JogPanel::goDatum(int axis) {
  if (validAxis(axis)) goTo(axis, model.datum[axis]);
}

// Both targets are checked before the counts or speeds are sent, so a refused axis sends nothing
// at all. The format receives the two counts per inch, the vector acceleration and deceleration,
// then the two relative counts.
void JogPanel::xyMove(const char* text, double xTarget, double yTarget) {
  if (refused() || outsideTravel(kAxisX, xTarget) || outsideTravel(kAxisY, yTarget)) return;
  int32_t dx = targetCountsOf(kAxisX, xTarget);
  int32_t dy = targetCountsOf(kAxisY, yTarget);
  speedSetUp();
  const MachineSettings& s = settings();
  send(format(text, truncSetting(s.countsPerInchX), truncSetting(s.countsPerInchY),
              truncSetting(s.vectorAccel), truncSetting(s.vectorDecel), dx, dy));
}

void JogPanel::goToXYHome() {
  xyMove(kXYHome, targetInches(model.home[kAxisX]), targetInches(model.home[kAxisY]));
}

void JogPanel::goToXYDatum() {
  xyMove(kXYDatum, targetInches(model.datum[kAxisX]), targetInches(model.datum[kAxisY]));
}

// The A target is converted with W's counts per inch, since A is the W axis on the controller.
void JogPanel::xaMove(double xTarget, double aTarget) {
  if (refused() || outsideTravel(kAxisX, xTarget)) return;
  int32_t dx = targetCountsOf(kAxisX, xTarget);
  int32_t da = targetCountsOf(kAxisW, aTarget);
  speedSetUp();
  const MachineSettings& s = settings();
  send(format(kXAMove, truncSetting(s.countsPerInchX), truncSetting(s.countsPerInchW),
              truncSetting(s.vectorAccel), truncSetting(s.vectorDecel), dx, da));
}

void JogPanel::goXAHome() {
  xaMove(targetInches(model.home[kAxisX]), targetInches(model.home[kAxisW]));
}

void JogPanel::goXADatum() {
  xaMove(targetInches(model.datum[kAxisX]), targetInches(model.datum[kAxisW]));
}

// Speed in counts per second is W's counts per inch times the A slide speed, made negative for
// reverse.
void JogPanel::continuousJog(bool reverse) {
  int32_t count = truncCounts(settings().countsPerInchW * aJogSpeed_);
  send(format(reverse ? "JG ,,,-%d;BGW" : "JG ,,,%d;BGW", count));
}

// A jog cannot begin on an axis that still moves (the controller refuses the begin), so turning
// around stops the axis and starts the other direction from the status tick once it is still.
void JogPanel::startContinuousJog(bool reverse, bool otherWasOn) {
  if (otherWasOn) send("STW");
  if (otherWasOn || host_.axisMoving(kAxisW)) {
    pendingJog_ = reverse ? -1 : 1;
    return;
  }
  pendingJog_ = 0;
  continuousJog(reverse);
}

// The pending direction is cleared before the gate check, so a refused start is dropped rather
// than retried. Both switches then go off, so the panel does not show a jog that never began.
void JogPanel::jogStep(bool wMoving) {
  if (pendingJog_ == 0 || wMoving) return;
  bool reverse = pendingJog_ < 0;
  pendingJog_ = 0;
  if (refused()) {
    model.reverse = model.forward = false;
    return;
  }
  continuousJog(reverse);
}

// Turning off clears any pending start, so a later status tick cannot restart the jog. Turning on
// is gated, while turning off is always allowed.
void JogPanel::setReverse(bool on) {
  if (model.reverse == on) return;
  if (on && refused()) return;
  model.reverse = on;
  if (!on) {
    pendingJog_ = 0;
    send("STW");
    return;
  }
  bool forwardWasOn = model.forward;
  model.forward = false;
  startContinuousJog(true, forwardWasOn);
}

void JogPanel::setForward(bool on) {
  if (model.forward == on) return;
  if (on && refused()) return;
  model.forward = on;
  if (!on) {
    pendingJog_ = 0;
    send("STW");
    return;
  }
  bool reverseWasOn = model.reverse;
  model.reverse = false;
  startContinuousJog(false, reverseWasOn);
}

void JogPanel::machineHome() {
  if (refused()) return;
  // A begin the controller refuses (an axis on a limit switch, moving or with its motor off)
  // leaves the find-edge mode on the axes for their next begin: the next jog would search
  // instead. So FE goes out only when the begin will be taken, the controller asked just now.
  static const char kName[2] = {'X', 'Y'};
  for (int axis : {kAxisX, kAxisY}) {
    if (const int limit = host_.limitSwitch(axis); limit != 0) {
      host_.showMessage(format("%c is on its %s limit: jog it off before homing", kName[axis],
                               limit < 0 ? "reverse" : "forward"));
      return;
    }
  }
  // Example: an answer of " 0, 1, 0, 0" reads Y as moving and stops here. A reply whose first
  // field is not a number leaves read false, and homing goes ahead.
  if (!host_.query("MG _BGX,_BGY,_MOX,_MOY").ok()) {
    host_.showMessage(
        "Machine Home not started: the controller did not say whether X and Y can move");
    return;
  }
  // Moving X, moving Y, X's motor off, Y's motor off; an answer without them (a controller
  // that only acknowledges) leaves the decision to the limit switches above.
  double state[4] = {};
  const std::string answer = host_.lastResponse();
  const char* at = answer.c_str();
  bool read = true;
  for (double& value : state) {
    while (*at == ' ' || *at == ',') ++at;
    char* end = nullptr;
    value = std::strtod(at, &end);
    if (end == at) {
      read = false;
      break;
    }
    at = end;
  }
  for (int axis : {kAxisX, kAxisY}) {
    if (read && state[axis] != 0) {
      host_.showMessage(format("%c is moving: Machine Home once it stands still", kName[axis]));
      return;
    }
    if (read && state[2 + axis] != 0) {
      host_.showMessage(format("%c's motor is off: switch it on before homing", kName[axis]));
      return;
    }
  }
  sendCommand("FEXY;BGXY");
}

// The switch's state is recorded before the gate is checked, so homing is attempted on each change
// in either direction.
void JogPanel::setMachineHome(bool on) {
  if (model.machineHome == on) return;
  model.machineHome = on;
  machineHome();
}

// The switch changes only after the gate passes and the host grants the AlignmentPattern job.
// Turning off ends the job before the stop commands go out.
void JogPanel::setZigZag(bool on) {
  if (model.zigZag == on) return;
  if (on && (refused() || !host_.beginJob(MachineJob::AlignmentPattern))) return;
  model.zigZag = on;
  send("CB 2");
  if (!on) host_.endJob(MachineJob::AlignmentPattern);
  send(on ? "MO Z" : "ST;CAS;CST;DP ,,0;SH Z");
}

// The pattern cycles through four steps: 0 moves X to its Datum 1, 1 steps Y, 2 moves X back to
// Home, and 3 steps Y again. The index advances only after a move is sent, so a refused step comes
// round again next time.
void JogPanel::alignStep(bool busy) {
  if (busy) return;
  // A pattern that may not move (emergency stop, a target off the table) ends here.
  auto ends = [&](bool refuse) {
    if (refuse) host_.endJob(MachineJob::AlignmentPattern);
    return refuse;
  };
  if (ends(refused(MachineJob::AlignmentPattern))) return;
  const MachineSettings& s = settings();
  auto xMove = [&](const LengthDisplay& target) {
    double inches = targetInches(target);
    if (ends(outsideTravel(kAxisX, inches))) return false;
    // #XHOLD gates the laser: only with the operator's permission. Disarmed, the pattern
    // still moves so that its path can be watched.
    if (host_.armed()) send("XQ #XHOLD,1");
    send(format(kPlus[kAxisX], targetCountsOf(kAxisX, inches)));
    return true;
  };
  // While Y is below its Datum 1, Y steps forward by Distance. Example: y 0.5, datum 1.0 and
  // Distance 0.1 give dy 0.1. Once Y has reached the datum, it returns to its Home in one move.
  auto yStep = [&] {
    double y = position(kAxisY);
    double yDatum = targetInches(model.datum[kAxisY]);
    double dy =
        yDatum > y ? host_.fromDisplay(model.distance.value) : targetInches(model.home[kAxisY]) - y;
    if (ends(outsideTravel(kAxisY, y + dy))) return false;
    send(format(kPlus[kAxisY], targetCounts(dy, 0, s.countsPerInchY)));
    return true;
  };
  bool sent = false;
  switch (alignStep_) {
    case 0:
      sent = xMove(model.datum[kAxisX]);
      break;
    case 2:
      sent = xMove(model.home[kAxisX]);
      break;
    default:
      sent = yStep();
      break;
  }
  if (sent) alignStep_ = (alignStep_ + 1) % 4;
}

// Each speed in in/s is the nominal speed times percent/100. Example: a 5 in/s XY rapid at 50 %
// gives 2.5 in/s.
void JogPanel::recomputeSpeed(Slide slide) {
  const MachineSettings& s = settings();
  switch (slide) {
    case kSlideXY:
      xyJogSpeed_ = static_cast<float>(s.rapidVelocityXY * (model.xyPercent * 0.01));
      break;
    case kSlideZ:
      zJogSpeed_ = static_cast<float>(s.feedNominalZ * model.zPercent * 0.01);
      break;
    case kSlideA:
      aJogSpeed_ = static_cast<float>(s.feedNominalW * model.aPercent * 0.01);
      break;
  }
}

// Values are clamped, so 0 becomes 0.01 and 250 becomes 200. The enum's values 0 to 2 index the
// three fields directly.
void JogPanel::setSlideValue(Slide slide, double percent) {
  percent = std::clamp(percent, 0.01, 200.0);
  double* values[3] = {&model.xyPercent, &model.zPercent, &model.aPercent};
  *values[slide] = percent;
}

std::string JogPanel::caption(Slide slide) const {
  static const char* const inches[3] = {"%% of nominal XY G0 feed rate: %4.3f ip/s",
                                        "%% of nominal Z G0 feed rate: %4.3f ip/s",
                                        "%% of nominal A G0 feed rate: %4.3f ip/s"};
  static const char* const mm[3] = {"%% of nominal XY G0 feed rate: %4.3f mm/s",
                                    "%% of nominal Z G0 feed rate: %4.3f mm/s",
                                    "%% of nominal A G0 feed rate: %4.3f mm/s"};
  float speed = slide == kSlideXY ? xyJogSpeed_ : slide == kSlideZ ? zJogSpeed_ : aJogSpeed_;
  // Speeds are held in in/s, so metric captions convert them at display time.
  if (isMetric(host_.units())) return format(mm[slide], inchesToMm(speed));
  return format(inches[slide], static_cast<double>(speed));
}

void JogPanel::rewriteCaptions() {
  model.xyCaption = caption(kSlideXY);
  model.zCaption = caption(kSlideZ);
  model.aCaption = caption(kSlideA);
  // Only the XY caption has a listener; the Z and A captions are just stored in the model.
  if (xyCaptionChanged) xyCaptionChanged(model.xyCaption);
}

void JogPanel::feedSlideChanged(Slide slide, double percent) {
  setSlideValue(slide, percent);
  recomputeSpeed(slide);
  std::string text = caption(slide);
  switch (slide) {
    case kSlideXY:
      model.xyCaption = text;
      if (xyCaptionChanged) xyCaptionChanged(text);
      break;
    case kSlideZ:
      model.zCaption = text;
      break;
    case kSlideA:
      model.aCaption = text;
      break;
  }
  // When no deferral callback is set, or it returns false, the new speed goes to the controller at
  // once.
  if (!deferSpeedSetUp || !deferSpeedSetUp()) speedSetUp();
}

}  // namespace vorn
