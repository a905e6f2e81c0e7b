// PanelRasterHost - the raster engraving's view of the program, answered by the control panel,
// the document's link and the jog page.
#pragma once

#include <functional>
#include <string>

#include "core/Outcome.h"
#include "raster/RasterHost.h"

namespace vorn {

class ControlPanel;
class MotionPages;

class PanelRasterHost final : public RasterHost {
 public:
  PanelRasterHost(ControlPanel& panel, MotionPages& motion) : panel_(panel), motion_(motion) {}

  void sendCommand(const std::string& text) override;
  LineDownloadResult downloadArray(const char* name, uint16_t first, uint16_t last,
                                   const char* data, uint32_t bytes) override;
  void logLine(const std::string& text) override;
  Clock& clock() override;
  float countsPerInchX() const override;
  float countsPerInchY() const override;
  bool rasterActive() const override;
  void setRasterActive(bool active) override;
  std::string startRefusal() const override;
  void showRefusal(const std::string& reason) override;
  void markRunStart() override;
  void showLaser(bool on) override;
  void goToXYHome() override;

  // Machine time when the last engraving started, for the panel's "Run Time".
  int64_t runStartMs = 0;
  // Whether an engraving started now stays inside the machine's travel; the reason when not.
  std::function<Outcome()> checkTravel;

 private:
  ControlPanel& panel_;
  MotionPages& motion_;
};

}  // namespace vorn
