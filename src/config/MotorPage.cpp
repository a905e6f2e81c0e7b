/*
 * Keeps the motor page's copy of MachineSettings and turns edits into controller commands. Each
 * setter with a handler returns early on an unchanged value, so commands go out only on real
 * changes. Commands take two ways: send() goes through the panel's CommandSender once one is set,
 * and direct() goes straight over the ControllerLink with the reply discarded. load() feeds a
 * settings file through the same setters, and reapplyStartupSwitches() forces three of them to
 * resend.
 */
#include "config/MotorPage.h"

#include "controller/CommandSender.h"
#include "controller/ControllerLink.h"
#include "core/Format.h"

namespace vorn {

namespace {
constexpr char kAxisLetter[4] = {'X', 'Y', 'Z', 'W'};
// Leading commas put a value into its axis's field: X, ",Y", ",,Z", ",,,W".
const char* kFieldPrefix[4] = {"", ",", ",,", ",,,"};

// Returns the member for `axis`, which must be 0-3; the four member pointers are taken in X, Y, Z,
// W order to match the Axis values.
float* pick(MachineSettings& s, int axis, float MachineSettings::*x, float MachineSettings::*y,
            float MachineSettings::*z, float MachineSettings::*w) {
  float MachineSettings::*fields[4] = {x, y, z, w};
  return &(s.*fields[axis]);
}
}  // namespace

MotorPage::MotorPage(ControllerLink& link, const bool& settingsReady)
    : link_(link), settingsReady_(settingsReady) {}

// Dropped while there is no sender, so edits made before setSender() still change values_ but send
// no command.
void MotorPage::send(const std::string& command) {
  if (sender_) sender_->sendCommand(command);
}

void MotorPage::direct(const std::string& command) {
  char response[32] = {};
  link_.command(command.c_str(), response, sizeof response);
}

void MotorPage::setServoEnable(int axis, bool enabled) {
  if (servo_[axis] == enabled) return;
  servo_[axis] = enabled;
  send(format("%s %c", enabled ? "SH" : "MO", kAxisLetter[axis]));
}

// The axis is switched off (MO) before MT and CE change, and on again (SH) after DP is zeroed, all
// sent direct. For example, Y turned off sends "MO Y", "MTY=-1;CE ,2", "DPY=0;SH Y".
void MotorPage::setPolarity(int axis, bool on) {
  bool* fields[4] = {&values_.polarityX, &values_.polarityY, &values_.polarityZ,
                     &values_.polarityW};
  if (*fields[axis] == on) return;
  *fields[axis] = on;
  char a = kAxisLetter[axis];
  direct(format("MO %c", a));
  direct(format("MT%c=%d;CE %s%d", a, on ? 1 : -1, kFieldPrefix[axis], on ? 0 : 2));
  direct(format("DP%c=0;SH %c", a, a));
}

// The value is stored even before start-up ends; only the command waits on settingsReady_. The
// value is truncated to int, so Z at 250000.7 sends "AC ,,250000".
void MotorPage::setRate(float* field, const char* command, int axis, float value) {
  if (*field == value) return;
  *field = value;
  if (settingsReady_) {
    send(format("%s %s%d", command, kFieldPrefix[axis], static_cast<int>(value)));
  }
}

void MotorPage::setAcceleration(int axis, float value) {
  setRate(pick(values_, axis, &MachineSettings::accelX, &MachineSettings::accelY,
               &MachineSettings::accelZ, &MachineSettings::accelW),
          "AC", axis, value);
}

void MotorPage::setDeceleration(int axis, float value) {
  setRate(pick(values_, axis, &MachineSettings::decelX, &MachineSettings::decelY,
               &MachineSettings::decelZ, &MachineSettings::decelW),
          "DC", axis, value);
}

// Only X, Y and Z have a length; W is ignored. The graph range runs from minus half the whole
// inches to the length, with integer division, so 25.9 in gives (-12, 25).
void MotorPage::setAxisLength(int axis, float inches) {
  float* fields[3] = {&values_.axisLengthX, &values_.axisLengthY, &values_.axisLengthZ};
  if (axis > kAxisZ || *fields[axis] == inches) return;
  *fields[axis] = inches;
  int n = static_cast<int>(inches);
  if (axis <= kAxisY && onGraphAxis) onGraphAxis(axis, n / -2, n);
}

void MotorPage::setHomeForward(bool on) {
  if (values_.homeForward == on) return;
  values_.homeForward = on;
  send(on ? "CN ,1" : "CN ,-1");
  homeCaption_ = on ? "forward direction" : "reverse direction";
}

void MotorPage::setCountsPerInch(int axis, float counts) {
  *pick(values_, axis, &MachineSettings::countsPerInchX, &MachineSettings::countsPerInchY,
        &MachineSettings::countsPerInchZ, &MachineSettings::countsPerInchW) = counts;
}

// A value equal to the current one runs no handler, so loading a file that matches the page sends
// nothing.
void MotorPage::load(const SettingsFileContents& contents) {
  const MachineSettings& s = contents.values;
  values_.version = s.version;
  setCountsPerInch(kAxisW, s.countsPerInchW);
  setCountsPerInch(kAxisX, s.countsPerInchX);
  setCountsPerInch(kAxisY, s.countsPerInchY);
  setCountsPerInch(kAxisZ, s.countsPerInchZ);
  values_.rapidVelocityXY = s.rapidVelocityXY;
  values_.feedNominalZ = s.feedNominalZ;
  setAcceleration(kAxisX, s.accelX);
  setAcceleration(kAxisY, s.accelY);
  setAcceleration(kAxisZ, s.accelZ);
  setAcceleration(kAxisW, s.accelW);
  setDeceleration(kAxisW, s.decelW);
  setDeceleration(kAxisY, s.decelY);
  setDeceleration(kAxisZ, s.decelZ);
  setDeceleration(kAxisX, s.decelX);
  values_.cuttingVelocityXY = s.cuttingVelocityXY;
  values_.feedNominalW = s.feedNominalW;
  setAxisLength(kAxisX, s.axisLengthX);
  setAxisLength(kAxisY, s.axisLengthY);
  setAxisLength(kAxisZ, s.axisLengthZ);
  setPolarity(kAxisX, s.polarityX);
  setPolarity(kAxisY, s.polarityY);
  setPolarity(kAxisZ, s.polarityZ);
  setPolarity(kAxisW, s.polarityW);
  values_.vectorAccel = s.vectorAccel;
  values_.vectorDecel = s.vectorDecel;
  values_.zAmpOutput = s.zAmpOutput;
  values_.zMotorType = s.zMotorType;
  setHomeForward(s.homeForward);
}

// Setting a switch to its current value would send nothing, so each is flipped first. It ends
// where it started, after both values have been sent.
void MotorPage::reapplyStartupSwitches() {
  bool x = values_.polarityX, y = values_.polarityY, home = values_.homeForward;
  setPolarity(kAxisX, !x);
  setPolarity(kAxisX, x);
  setPolarity(kAxisY, !y);
  setPolarity(kAxisY, y);
  setHomeForward(!home);
  setHomeForward(home);
}

}  // namespace vorn
