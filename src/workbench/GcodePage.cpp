/*
 * Holds the G-code page's loaded program, where its job file lives and its last preview, and feeds
 * them to the runner, the laser path page and the 3D view. Each load passes the panel's mayLoad
 * gate, clears the program and reads the file. previewProgram then draws it, and programLoaded
 * stops any run, has the runner take the new program and posts the check's result on the message
 * line. Until attach supplies the runner and motion pages, previews and checks return without
 * effect.
 */
#include "workbench/GcodePage.h"

#include <filesystem>

#include "app/ControlPanel.h"
#include "app/LaserGate.h"
#include "core/Format.h"
#include "gcode/GcodeRunner.h"
#include "motion/MotionPages.h"
#include "pathview/ToolpathPage.h"

namespace vorn {

void GcodePage::attach(gcode::GcodeRunner& runner, MotionPages& motion) {
  runner_ = &runner;
  motion_ = &motion;
}

void GcodePage::setJobFile(const std::string& path) {
  programPath = path;
  std::filesystem::path p(path);
  jobFileName = p.filename().string();
  jobFolder = p.parent_path().string();
}

bool GcodePage::openProgram(const std::string& path) {
  // The program is cleared before reading, so a failed read leaves an empty list while the new
  // file name already shows on the panel.
  if (!panel_.mayLoad("the program")) return false;
  program.clear();
  // Disarms the laser and re-enables Run and Pause before the new program arrives.
  panel_.laser().setArmed(false);
  panel_.model().runEnabled = true;
  panel_.model().pauseEnabled = true;
  if (motion_) motion_->path.clearProgram();
  setJobFile(path);
  panel_.model().fileName = jobFileName;
  if (!program.loadFile(path)) return false;
  previewProgram();
  programLoaded();
  return true;
}

bool GcodePage::openJobFile(const std::string& path) {
  if (!panel_.mayLoad("the program")) return false;
  setJobFile(path);
  return reloadProgram();
}

void GcodePage::programLoaded() {
  if (!runner_) return;
  // Stops the run before telling the runner the program changed, then reads the runner's check of
  // the new program.
  runner_->stopRun();
  runner_->programChanged();
  // The last run's progress belongs to the last program.
  panel_.model().progress = 0;
  panel_.model().progressCaption = "% File processed";
  // A line the machine cannot carry out is named at once; Run refuses the program.
  const gcode::ProgramCheck& check = runner_->check();
  // A failing check takes the message line, and the inert-word notes are not shown.
  if (!check.ok()) {
    panel_.model().messageLine = "The program cannot run: " + check.summary();
    return;
  }
  const std::string inert = inertWords(check);
  if (!inert.empty()) panel_.model().messageLine = inert;
}

std::string GcodePage::inertWords(const gcode::ProgramCheck& check) const {
  // Words the program gives that the panel's switches leave without effect: the program runs
  // all the same, but the operator should know before cutting.
  if (dialect.dialect != gcode::Dialect::Machine) return {};
  std::string text;
  auto add = [&text](int line, const char* what) {
    if (line <= 0) return;
    text += text.empty() ? "" : "; ";
    text += format("line %d: %s", line, what);
  };
  const RunOptions& c = panel_.constraints();
  if (!c.useM04ForOn) add(check.firstM04, "M04 has no effect while \"Use M04 for ON\" is unchecked");
  if (!c.useM05ForOff) add(check.firstM05, "M05 has no effect while \"Use M05 for OFF\" is unchecked");
  if (!panel_.model().gcodeSetsXYVelocity) {
    add(check.firstF, "F has no effect while \"gcode can modify XY velocity\" is No");
  }
  if (!panel_.model().gcodeSetsPower) {
    add(check.firstP, "P has no effect while \"gcode can modify laser power\" is No");
  }
  return text;
}

bool GcodePage::setDialect(const gcode::DialectChoice& choice) {
  // Refused while the runner is active; with no program loaded only the choice is stored.
  if (runner_ && runner_->active()) return false;
  dialect = choice;
  if (!program.empty()) {
    previewProgram();
    programLoaded();
  }
  return true;
}

bool GcodePage::reloadProgram() {
  if (!panel_.mayLoad("the program")) return false;
  panel_.model().fileName = jobFileName;
  program.clear();
  if (jobFileName.empty()) return false;
  // Folder and name are joined, "/jobs" and "a.nc" giving "/jobs/a.nc"; with no name the program
  // stays cleared and false is returned.
  std::filesystem::path p = std::filesystem::path(jobFolder) / jobFileName;
  panel_.model().runEnabled = true;
  panel_.model().pauseEnabled = true;
  if (!program.loadFile(p.string())) return false;
  previewProgram();
  programLoaded();
  return true;
}

void GcodePage::previewProgram() {
  if (!runner_) return;
  lastPreview = gcode::previewProgram(program, runner_->interpreter(), previewModal, stores);
  if (motion_) {
    LaserPathModel& m = motion_->path.model;
    // The last run's travelled trace is cleared, and the bounds and offsets come from the new
    // preview.
    m.travelledPath.clear();
    m.xMinimum = lastPreview.xMinimum;
    m.xMaximum = lastPreview.xMaximum;
    m.yMinimum = lastPreview.yMinimum;
    m.yMaximum = lastPreview.yMaximum;
    m.zMin = lastPreview.zMin;
    m.zMax = lastPreview.zMax;
    m.offsetX = lastPreview.offsetX;
    m.offsetY = lastPreview.offsetY;
    // The laser path page gets only X and Y of each path; plotToolpath passes Z as well to the 3D
    // view.
    auto plotted = [](const std::vector<gcode::PreviewPath>& paths) {
      std::vector<PlotSeries> series(paths.size());
      for (size_t i = 0; i < paths.size(); ++i) {
        series[i].x = paths[i].x;
        series[i].y = paths[i].y;
      }
      return series;
    };
    motion_->path.showProgram(plotted(stores.paths.cuts), plotted(stores.paths.rapids));
  }
  plotToolpath();
}

void GcodePage::runClicked() {
  if (!runner_) return;
  // A run already going on is left alone, its progress included.
  const gcode::RunState state = runner_->page().state;
  // Run switches on only from Idle or Paused.
  if (state != gcode::RunState::Idle && state != gcode::RunState::Paused) return;
  panel_.runSwitched(true);
}

void GcodePage::pauseClicked() {
  if (runner_ && panel_.mayMove(MachineJob::GcodeRun)) runner_->pauseRun();
}

void GcodePage::rewindClicked() {
  if (runner_ && panel_.mayMove(MachineJob::GcodeRun)) runner_->rewindRun();
}

void GcodePage::plotToolpath() {
  std::vector<Path3> paths;
  paths.reserve(stores.paths.cuts.size() + stores.paths.rapids.size());
  auto add = [&paths](const gcode::PreviewPath& path, bool rapid) {
    Path3 line;
    line.rapid = rapid;
    line.points.resize(path.size());
    for (size_t i = 0; i < path.size(); ++i) line.points[i] = {path.x[i], path.y[i], path.z[i]};
    paths.push_back(std::move(line));
  };
  // Rapids are added before cuts, so cuts come later in the list given to plotProgram.
  for (const auto& path : stores.paths.rapids) add(path, true);
  for (const auto& path : stores.paths.cuts) add(path, false);
  toolpath_.plotProgram(std::move(paths));
}

}  // namespace vorn
