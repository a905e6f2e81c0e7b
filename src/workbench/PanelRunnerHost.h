// PanelRunnerHost - the G-code runner's view of the program, answered by the control panel,
// the document, the jog page and the constraints page.
#pragma once

#include "gcode/RunnerHost.h"

namespace vorn {

class ControlPanel;
class MotionPages;
class SystemIoPage;

class PanelRunnerHost final : public gcode::RunnerHost {
 public:
  PanelRunnerHost(ControlPanel& panel, MotionPages& motion, const gcode::DialectChoice& dialect,
                  SystemIoPage& system)
      : panel_(panel), motion_(motion), dialect_(dialect), system_(system) {}

  gcode::InterpreterInputs interpreterInputs() const override;
  Units units() const override;
  void setUnits(Units units) override;
  void setXYVelocitySlide(double value) override;
  void setLaserPowerKnob(double value) override;
  void setZRange(float z) override;

  void sendCommand(const std::string& text) override;
  Outcome query(const std::string& text) override;
  std::string lastResponse() const override;
  void logWrite(const std::string& text, const std::string& detail) override;
  Clock& clock() override;
  bool armed() const override;
  void setLaser(bool on) override;
  void showLaserOn() override;
  double xyVelocitySlide() const override;
  void showRunSwitch(bool on) override;
  void showPaused(bool paused) override;
  void showMessage(const std::string& text) override;
  void showProgress(double percent, const std::string& caption) override;
  void showRunTime(const std::string& text) override;
  gcode::PositionReadouts positionReadouts() const override;
  void jogSpeedSetup() override;
  gcode::RunnerMachine machine() const override;
  gcode::RunnerConstraints constraints() const override;
  void showGcodeZ(double inches) override;
  void stopOnFault(const std::string& reason) override;
  void setAirAssist(bool on) override;

 private:
  ControlPanel& panel_;
  MotionPages& motion_;
  const gcode::DialectChoice& dialect_;
  SystemIoPage& system_;
};

}  // namespace vorn
