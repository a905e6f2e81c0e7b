// PanelMotionHost - the manual-motion pages' view of the machine, answered by the control
// panel and its document.
#pragma once

#include "motion/MotionHost.h"

namespace vorn {

class ControlPanel;

class PanelMotionHost final : public MotionHost {
 public:
  explicit PanelMotionHost(ControlPanel& panel) : panel_(panel) {}
  ~PanelMotionHost() override;

  void sendCommand(const std::string& text) override;
  Outcome query(const std::string& text) override;
  std::string lastResponse() const override;
  const MachineSettings& settings() const override;
  SpeedsSent& speedsSent() override;
  bool mayMove(MachineJob job) override;
  bool beginJob(MachineJob job) override;
  void endJob(MachineJob job) override;
  bool armed() const override;
  bool axisMoving(int axis) const override;
  int limitSwitch(int axis) const override;
  void showMessage(const std::string& text) override;
  Units units() const override;
  void setUnits(Units units) override;
  void registerLengthDisplay(LengthDisplay& display) override;
  double readout(int axis) const override;
  void zeroReadout(int axis) override;
  void clearAxisIndicators() override;
  void onAxisRange(std::function<void(int, int, int)> listener) override;

 private:
  ControlPanel& panel_;
  bool listening_ = false;
};

}  // namespace vorn
