#include "workbench/PanelRasterHost.h"

#include "app/MachineDocument.h"
#include "app/ControlPanel.h"
#include "controller/CommandLog.h"
#include "motion/MotionPages.h"

namespace vorn {

int PanelRasterHost::sendCommand(const std::string& text) { return view_.sendCommand(text); }

int32_t PanelRasterHost::downloadArray(const char* name, uint16_t first, uint16_t last,
                                       const char* data, uint32_t bytes, uint32_t* written) {
  ControllerLink& link = view_.doc().link;
  DmcHandle handle = link.lookupHandle();
  return link.library().arrayDownload(handle, name, first, last, data, bytes, written);
}

void PanelRasterHost::logLine(const std::string& text) { view_.log().write(text); }
Clock& PanelRasterHost::clock() { return view_.clock(); }
float PanelRasterHost::countsPerInchX() const { return view_.doc().settings().countsPerInchX; }
float PanelRasterHost::countsPerInchY() const { return view_.doc().settings().countsPerInchY; }
bool PanelRasterHost::rasterActive() const { return view_.jobs().has(MachineJob::Engraving); }
void PanelRasterHost::setRasterActive(bool active) {
  // No engraving starts while the panel's gate refuses it, nor one that would leave the travel.
  if (!active) {
    view_.endJob(MachineJob::Engraving);
    return;
  }
  if (!view_.mayMove(MachineJob::Engraving)) return;
  if (travelProblem) {
    if (const std::string problem = travelProblem(); !problem.empty()) {
      view_.model().messageLine = "Engraving refused: " + problem;
      view_.log().write(view_.model().messageLine);
      return;
    }
  }
  view_.beginJob(MachineJob::Engraving);
}
std::string PanelRasterHost::startRefusal() const {
  const MachineJobs& jobs = view_.jobs();
  if (jobs.eStopLatched()) return MachineJobs::kHeldByEStop;
  if (jobs.busy() && !jobs.has(MachineJob::Engraving)) {
    return std::string("The machine is busy with ") + machineJobName(jobs.current()) +
           ": stop it first";
  }
  return {};
}
void PanelRasterHost::showRefusal(const std::string& reason) { view_.model().messageLine = reason; }
void PanelRasterHost::markRunStart() { runStartMs = view_.clock().nowMs(); }
void PanelRasterHost::showLaser(bool on) {
  view_.model().laser = on;
}
void PanelRasterHost::goToXYHome() { motion_.jog.goToXYHome(); }

}  // namespace vorn
