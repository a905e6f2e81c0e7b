// Workbench - one vorn run with every page's behaviour on its control panel: the session
// (document, command log, panel), the manual-motion pages, the G-code page with its runner and
// preview, the 3D path view, the system page and the pulse generator page, wired together.
// The desktop program draws it; the headless commands drive it on a virtual clock.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/Session.h"
#include "config/SystemIoPage.h"
#include "gcode/GcodeRunner.h"
#include "motion/MotionPages.h"
#include "pathview/ToolpathPage.h"
#include "pulsegen/PulseGeneratorPanel.h"
#include "pulsegen/PageTimers.h"
#include "raster/RasterPage.h"
#include "raster/RasterEngraver.h"
#include "workbench/JobFrame.h"
#include "workbench/GcodePage.h"
#include "workbench/PanelRasterHost.h"
#include "workbench/PanelRunnerHost.h"
#include "workbench/RunTimeLeft.h"

namespace vorn {

class SerialPort;
class BackgroundEstimates;

// What Run does after the emergency stop ended a run: go on from where the machine stopped,
// start the program again from its first line, or nothing.
enum class RunAfterStop { GoOn, StartAgain, Cancel };

struct WorkbenchOptions {
  // Open the pulse generator's serial port (port 2 or `pulsePort`). Headless jobs leave it
  // closed unless a port is named.
  bool openPulsePort = true;
  std::string pulsePort;  // device overriding port 2, empty for the standard one, or "none"
  // The operator named the port (option, environment, Communications dialog). A port taken by
  // default that fails is said only on the pulse generator page, not as an error at start.
  bool pulsePortChosen = true;
  // Say on standard error that a job was stopped on the way out. A private workbench (an
  // estimate's simulated run, which leaves mid-job when cancelled) keeps it to its command log.
  bool reportExitStop = true;
};

class Workbench {
 public:
  Workbench(std::unique_ptr<Clock> clock, std::unique_ptr<DmcLibrary> library, Notifier& notifier,
            const Paths& paths, PageTimers& timers, WorkbenchOptions options = {});
  ~Workbench();
  Workbench(const Workbench&) = delete;
  Workbench& operator=(const Workbench&) = delete;

  // Starts the document and the panel, then builds the pages on the panel. True when the
  // controller program is running.
  bool startUp();
  // Closes the document: stops the page timers, writes the settings, ends the serial worker.
  // When a job is still running, stops it first (the emergency stop, then "ST" and "CB 2")
  // and says on standard error and in the command log what was sent.
  void close();

  // "Run from here": runs the loaded program from list line `line`, as Run does from the
  // first. False, with the reason on the panel, when it did not start.
  bool runFromLine(int line);
  // Asked when Run (the panel's or the G-code page's) is pressed after the emergency stop
  // ended a run that can go on at list line `line`; `question` says so. Without it (headless)
  // the run starts again from its first line.
  std::function<RunAfterStop(const std::string& question, int line)> askRunAfterStop;
  // "Frame" on the G-code page and on the raster page: traces the box round the program's
  // cuts, or round what an engraving of the picture started here would burn.
  bool frameProgram();
  bool framePicture();
  // Whether the loaded program, with the path page's offsets, centring and scaling, stays
  // inside the machine's travel; false, with the job's box, the travel and what to do on the
  // message line prefixed by `refused`, when it leaves it.
  bool programInsideTravel(const std::string& refused);

  // The pulse generator's serial port, for Configure -> Communications; null when this run
  // did not open one (headless jobs without --pulse-port). The pulse page keeps writing to it
  // across a reopen.
  SerialPort* pulsePort();
  // Shows why the pulse generator's port did not open, once, on the panel's message line, in
  // the command log and the status text; nothing when it opened or none was asked for.
  void showPulsePortProblem();

  // The parts the front ends show and drive. The pages own their state and change it through
  // what they do; the workbench only builds them and wires them together. The parts made at
  // start-up (motion pages, runner, raster page and engraving, frame, pulse page) are null
  // before it.
  Session& session() { return session_; }
  ControlPanel& panel() { return panel_; }
  const ControlPanel& panel() const { return panel_; }
  MachineDocument& doc() { return doc_; }
  const MachineDocument& doc() const { return doc_; }
  MotionPages* motion() { return motion_.get(); }

  // The G-code page (the program, its job file and its preview) and the runner that runs it.
  GcodePage& gcodePage() { return gcodePage_; }
  const GcodePage& gcodePage() const { return gcodePage_; }
  PanelRunnerHost* runnerHost() { return runnerHost_.get(); }
  gcode::GcodeRunner* runner() { return runner_.get(); }
  const gcode::GcodeRunner* runner() const { return runner_.get(); }

  // The raster page: the picture the document holds, the page's values, its behaviour and the
  // engraving; `engraved` is the picture resampled to the engraving's size and ppi, what the
  // engraving burns.
  Picture& picture() { return picture_; }
  const Picture& engraved() const { return engraved_; }
  RasterPageModel& rasterModel() { return rasterModel_; }
  RasterPage* rasterPage() { return rasterPage_.get(); }
  PanelRasterHost* rasterHost() { return rasterHost_.get(); }
  RasterEngraver* engraver() { return engraver_.get(); }
  const RasterEngraver* engraver() const { return engraver_.get(); }

  // The frame being traced; the time left of a run, from the program's estimate; the
  // program's and the picture's estimates, kept current by the desktop program.
  JobFrame* frame() { return frame_.get(); }
  RunTimeLeft& timeLeft() { return timeLeft_; }
  const RunTimeLeft& timeLeft() const { return timeLeft_; }
  BackgroundEstimates* estimates() { return estimates_.get(); }

  ToolpathPage& toolpath() { return toolpath_; }
  SystemIoPage& system() { return system_; }
  PulseGeneratorPanel* pulsePage() { return pulsePage_.get(); }

 private:
  Session session_;
  ControlPanel& panel_;
  MachineDocument& doc_;
  std::unique_ptr<MotionPages> motion_;

  GcodePage gcodePage_;
  std::unique_ptr<PanelRunnerHost> runnerHost_;
  std::unique_ptr<gcode::GcodeRunner> runner_;

  Picture picture_;
  Picture engraved_;
  RasterPageModel rasterModel_;
  std::unique_ptr<RasterPage> rasterPage_;
  std::unique_ptr<PanelRasterHost> rasterHost_;
  std::unique_ptr<RasterEngraver> engraver_;

  std::unique_ptr<JobFrame> frame_;
  RunTimeLeft timeLeft_;
  std::unique_ptr<BackgroundEstimates> estimates_;

  ToolpathPage toolpath_;
  SystemIoPage system_;
  std::unique_ptr<PulseGeneratorPanel> pulsePage_;

  class NoSerialLine;
  // The panel's way into the G-code run, the engraving, the frame and the pulse page.
  class PanelJobs;
  Notifier& notifier_;
  PageTimers& timers_;
  WorkbenchOptions options_;
  std::unique_ptr<NoSerialLine> noSerialLine_;
  bool started_ = false;
  // Last, so that it is detached from the panel before the jobs it reaches go.
  std::unique_ptr<PanelJobs> panelJobs_;
};

}  // namespace vorn
