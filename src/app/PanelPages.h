// PanelPages - what the control panel drives in the pages built on top of it. The panel sits
// below those pages, so it knows them only through these two interfaces: the manual-motion
// pages (jog page, laser path plot, options window, Zero Axis dialog) and the machine's jobs
// (the G-code run, the engraving, the frame, the pulse generator page). Each set attaches
// itself to the panel once it is made and detaches before it goes (ControlPanel::attach /
// detach); a set is attached whole, so no page can be half wired. Before a set is attached
// (the start-up) the panel has nothing to draw on or run and its calls to that set are skipped.
#pragma once

namespace vorn {

class ManualMotionPages {
 public:
  virtual ~ManualMotionPages() = default;

  // The Home button: path cursor to (0, 0), then the XY, Z and A home moves.
  virtual void home() = 0;
  // Every status tick while the alignment pattern runs: its next step once X and Y stand
  // still (busy = one of them still moves).
  virtual void alignStep(bool busy) = 0;
  // Every status tick: a continuous A jog waiting to reverse goes once A stands still.
  virtual void jogStep(bool wMoving) = 0;
  // The laser path plot, in the panel's units: a point of the travelled path, a point of
  // the lathe chart, the head's cursor.
  virtual void plotAppend(double x, double y) = 0;
  virtual void plotChart(double x, double y) = 0;
  virtual void plotCursor(double x, double y) = 0;
  // "Options..." shows the motion options window; a right press on the readouts opens Zero Axis.
  virtual void showOptions() = 0;
  virtual void openZeroAxis() = 0;
  // The units switch changed: rewrite the speed captions.
  virtual void unitsChanged() = 0;
};

class MachineJobPages {
 public:
  virtual ~MachineJobPages() = default;

  // The G-code run: the Run switch on and off, Rewind, Pause (pauses a running program,
  // resumes a paused one) and the status tick, with whether any axis moves.
  virtual void startRun() = 0;
  virtual void stopRun() = 0;
  // The emergency stop ends the run as stopRun does, but the place where the machine stopped
  // is kept: the next Run offers to go on from there.
  virtual void stopRunKeepingPlace() = 0;
  virtual void rewindRun() = 0;
  virtual void pauseRun() = 0;
  virtual void runTick(bool anyAxisMoving) = 0;
  // The engraving: its next line once the machine is free (busy = it still works); its start
  // control enabled or not; its RUN off at once without the end-of-run move (the emergency
  // stop or a fault ended it).
  virtual void engravingStep(bool busy) = 0;
  virtual void enableEngravingStart(bool enabled) = 0;
  virtual void stopEngraving() = 0;
  // The frame traced round a job: its next corner once no axis moves.
  virtual void frameStep(bool busy) = 0;
  // The pulse generator page's power slide follows the panel's knob.
  virtual void setPulsePower(double watts) = 0;
  // The units switch changed: rewrite the G-code page's feed captions.
  virtual void unitsChanged() = 0;
};

}  // namespace vorn
