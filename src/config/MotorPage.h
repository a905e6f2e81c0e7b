// MotorPage - the motor configuration page's behaviour: it holds the live MachineSettings
// values and sends the controller commands that some of them call for when they change
// (servo enable, polarity, accelerations, home direction).
#pragma once

#include <array>
#include <functional>
#include <string>

#include "config/MachineSettings.h"

namespace vorn {

class ControllerLink;
class CommandSender;

enum Axis { kAxisX = 0, kAxisY = 1, kAxisZ = 2, kAxisW = 3 };

class MotorPage {
 public:
  // `settingsReady` is the document's flag: accelerations are sent only while it is set.
  MotorPage(ControllerLink& link, const bool& settingsReady);

  // The panel that sends commands; until it exists, nothing is sent through it.
  void setSender(CommandSender* sender) { sender_ = sender; }
  // Called with (axis, minimum, maximum) when an axis length changes the laser path graph.
  std::function<void(int axis, int minimum, int maximum)> onGraphAxis;

  const MachineSettings& settings() const { return values_; }

  // Controls with change handlers: each runs its handler only when the value changes.
  void setServoEnable(int axis, bool enabled);
  void setPolarity(int axis, bool on);
  void setAcceleration(int axis, float countsPerS2);
  void setDeceleration(int axis, float countsPerS2);
  void setAxisLength(int axis, float inches);
  void setHomeForward(bool on);

  // Controls without handlers.
  void setCountsPerInch(int axis, float counts);
  void setVectorAcceleration(float v) { values_.vectorAccel = v; }
  void setVectorDeceleration(float v) { values_.vectorDecel = v; }
  void setRapidVelocityXY(float v) { values_.rapidVelocityXY = v; }
  void setCuttingVelocityXY(float v) { values_.cuttingVelocityXY = v; }
  void setFeedNominalZ(float v) { values_.feedNominalZ = v; }
  void setFeedMaximumZ(float v) { values_.feedMaximumZ = v; }
  void setFeedNominalW(float v) { values_.feedNominalW = v; }
  void setFeedMaximumW(float v) { values_.feedMaximumW = v; }
  void setZMotorType(bool on) { values_.zMotorType = on; }
  void setZAmpOutput(bool on) { values_.zAmpOutput = on; }

  // Puts a settings file's values into the controls, in file order, running the handlers
  // their changes call for.
  void load(const SettingsFileContents& contents);
  // Start-up: flips polarity X, polarity Y and the home switch to the opposite value and back,
  // so the controller receives the current setting of each.
  void reapplyStartupSwitches();

  bool servoEnabled(int axis) const { return servo_[axis]; }
  // The Z motor type and amplifier switches can be changed only while the Z servo is off.
  bool zSwitchesEnabled() const { return !servo_[kAxisZ]; }
  const std::string& homeCaption() const { return homeCaption_; }

 private:
  // An acceleration or deceleration edit: "AC"/"DC" with the value in the axis's field, sent
  // only once start-up has finished.
  void setRate(float* field, const char* command, int axis, float value);
  void send(const std::string& command);
  void direct(const std::string& command);

  ControllerLink& link_;
  const bool& settingsReady_;
  CommandSender* sender_ = nullptr;
  MachineSettings values_;
  std::array<bool, 4> servo_{true, true, true, true};
  std::string homeCaption_ = "forward direction";
};

}  // namespace vorn
