#include "workbench/PanelRasterHost.h"

#include "app/MachineDocument.h"
#include "app/ControlPanel.h"
#include "controller/CommandLog.h"
#include "motion/MotionPages.h"

namespace vorn {

void PanelRasterHost::sendCommand(const std::string& text) {
  panel_.sendCommand(text);
}

LineDownloadResult PanelRasterHost::downloadArray(const char* name, uint16_t first, uint16_t last,
                                                  const char* data, uint32_t bytes) {
  LineDownloadResult result;
  const LinkAnswer answer =
      panel_.doc().link.arrayDownload(name, first, last, data, bytes, &result.written);
  result.outcome = answer.ok()                         ? LineDownload::Accepted
                   : answer.status == LinkStatus::Busy ? LineDownload::Busy
                                                       : LineDownload::Refused;
  result.reason = answer.reason;
  result.status = answer.code;
  return result;
}

void PanelRasterHost::logLine(const std::string& text) { panel_.log().write(text); }
Clock& PanelRasterHost::clock() { return panel_.clock(); }
float PanelRasterHost::countsPerInchX() const { return panel_.doc().settings().countsPerInchX; }
float PanelRasterHost::countsPerInchY() const { return panel_.doc().settings().countsPerInchY; }
bool PanelRasterHost::rasterActive() const { return panel_.jobs().has(MachineJob::Engraving); }
void PanelRasterHost::setRasterActive(bool active) {
  // No engraving starts while the panel's gate refuses it, nor one that would leave the travel.
  if (!active) {
    panel_.endJob(MachineJob::Engraving);
    return;
  }
  if (!panel_.mayMove(MachineJob::Engraving)) return;
  if (checkTravel) {
    if (const Outcome inside = checkTravel(); !inside.ok()) {
      panel_.model().messageLine = "Engraving refused: " + inside.reason();
      panel_.log().write(panel_.model().messageLine);
      return;
    }
  }
  panel_.beginJob(MachineJob::Engraving);
}
std::string PanelRasterHost::startRefusal() const {
  const MachineJobs& jobs = panel_.jobs();
  if (jobs.eStopLatched()) return MachineJobs::kHeldByEStop;
  if (jobs.busy() && !jobs.has(MachineJob::Engraving)) {
    return std::string("The machine is busy with ") + machineJobName(jobs.current()) +
           ": stop it first";
  }
  return {};
}
void PanelRasterHost::showRefusal(const std::string& reason) { panel_.model().messageLine = reason; }
void PanelRasterHost::markRunStart() { runStartMs = panel_.clock().nowMs(); }
void PanelRasterHost::showLaser(bool on) {
  panel_.model().laser = on;
}
void PanelRasterHost::goToXYHome() { motion_.jog.goToXYHome(); }

}  // namespace vorn
