// A runner host that records what the runner sends and shows, answers "LM?" from a script,
// and keeps time on a virtual clock. Panel operations appear in the command record as markers
// in angle brackets, so their order against the commands is visible.
#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "core/Clock.h"
#include "gcode/RunnerHost.h"

namespace vorn::gcode::testing {

class RecordingHost : public RunnerHost {
 public:
  // Panel, pages and settings as the runner reads them.
  InterpreterInputs inputs;
  RunnerMachine machineValues;
  RunnerConstraints constraintValues;
  Units panelUnits = Units::Inches;
  bool armedSwitch = false;
  double velocitySlide = 1.0;
  PositionReadouts positions;
  int segmentSpace = 511;  // the answer to "LM?" when the script is empty
  std::deque<std::string> lmScript;

  // What the runner did.
  std::vector<std::string> commands;
  std::vector<std::pair<std::string, std::string>> log;
  std::vector<std::pair<double, std::string>> progress;
  std::string runTime;
  bool runSwitch = true;
  bool pausedSwitch = false;
  std::vector<std::string> messages;
  int executingSegment = 0;  // the answer to "MG _CSS"
  bool laserSwitch = false;
  double gcodeZ = -1;
  std::vector<std::string> faults;  // stopOnFault's reasons
  VirtualClock virtualClock;

  void sendCommand(const std::string& text) override {
    commands.push_back(text);
    if (text == "LM?") {
      if (!lmScript.empty()) {
        response_ = lmScript.front();
        lmScript.pop_front();
      } else {
        response_ = std::to_string(segmentSpace) + "\r\n:";
      }
    } else if (text == "MG _CSS" || text == "MG _CST") {
      response_ = " " + std::to_string(executingSegment) + ".0000\r\n:";
    } else {
      response_ = ":";
    }
  }
  Outcome query(const std::string& text) override {
    sendCommand(text);
    return Outcome::done();
  }
  std::string lastResponse() const override { return response_; }
  void logWrite(const std::string& text, const std::string& detail) override {
    log.emplace_back(text, detail);
  }
  Clock& clock() override { return virtualClock; }
  bool armed() const override { return armedSwitch; }
  void setLaser(bool on) override {
    commands.push_back(on ? "<laser on>" : "<laser off>");
    laserSwitch = on;
  }
  void showLaserOn() override {
    commands.push_back("<show laser>");
    laserSwitch = true;
  }
  double xyVelocitySlide() const override { return velocitySlide; }
  void showRunSwitch(bool on) override { runSwitch = on; }
  void showPaused(bool on) override { pausedSwitch = on; }
  void showMessage(const std::string& text) override { messages.push_back(text); }
  void showProgress(double percent, const std::string& caption) override {
    progress.emplace_back(percent, caption);
  }
  void showRunTime(const std::string& text) override { runTime = text; }
  PositionReadouts positionReadouts() const override { return positions; }
  void jogSpeedSetup() override { commands.push_back("<speed set-up>"); }
  RunnerMachine machine() const override { return machineValues; }
  RunnerConstraints constraints() const override { return constraintValues; }
  void showGcodeZ(double inches) override { gcodeZ = inches; }
  void stopOnFault(const std::string& reason) override { faults.push_back(reason); }

  InterpreterInputs interpreterInputs() const override { return inputs; }
  Units units() const override { return panelUnits; }
  void setUnits(Units u) override { panelUnits = u; }
  void setXYVelocitySlide(double v) override { velocitySlide = v; }
  void setLaserPowerKnob(double) override {}
  void setZRange(float) override {}

  // Commands sent since `from`, for checking one tick at a time.
  std::vector<std::string> since(size_t from) const {
    return std::vector<std::string>(commands.begin() + static_cast<long>(from), commands.end());
  }

 private:
  std::string response_;
};

}  // namespace vorn::gcode::testing
