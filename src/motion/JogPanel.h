// JogPanel - the jog page: moves the machine by hand. Incremental jogs of each axis, moves to
// per-axis Home and Datum 1 positions, coordinated X-Y (and X-A) moves, the continuous A jog,
// find-edge homing of X and Y, the three feed-rate slides and the alignment test pattern.
// It also owns two operations the rest of the program reuses: the jog speed set-up (sent
// before every hand move and by the G-code runner) and the go-to-XY-home move (the end of a
// raster run, the panel's Home button).
#pragma once

#include <array>
#include <functional>
#include <string>

#include "app/MachineJobs.h"
#include "app/PanelModel.h"

namespace vorn {

class MotionHost;
struct MachineSettings;

// The page's controls. Lengths are in display units (inches, or mm while the panel is metric);
// every one of them is converted by the panel's units switch.
struct JogModel {
  LengthDisplay distance{0.1, 0, 600};  // "Distance"
  // Index 0 = X, 1 = Y, 2 = Z, 3 = A (the W axis).
  std::array<LengthDisplay, 4> home{{{0, -20, 20}, {0, -20, 20}, {0, -20, 20}, {1, -20, 20}}};
  std::array<LengthDisplay, 4> datum{
      {{1, -20, 20}, {1, -20, 20}, {1, -20, 20}, {0, -36000, 36000}}};
  // Feed slides, percent of the nominal speeds (0.01 to 200).
  double xyPercent = 100, zPercent = 100, aPercent = 100;
  std::string xyCaption = "XY Feed Rate 100%";
  std::string zCaption = "Z Feed Rate 100%";
  std::string aCaption = "A Feed Rate 100%";
  bool reverse = false;      // continuous A jog "Reverse"
  bool forward = false;      // continuous A jog "Forward"
  bool machineHome = false;  // "Machine Home"
  bool zigZag = false;       // "XY zig-zag"
};

class JogPanel {
 public:
  enum Slide { kSlideXY = 0, kSlideZ = 1, kSlideA = 2 };

  // Registers the page's length displays with the panel and sets the slides to 100.
  explicit JogPanel(MotionHost& host);
  JogPanel(const JogPanel&) = delete;
  JogPanel& operator=(const JogPanel&) = delete;

  // Operations other pages and jobs use.
  void speedSetUp();
  void goToXYHome();
  void goToXYDatum();
  // One step of the alignment pattern; does nothing while the machine is busy.
  void alignStep(bool busy);
  // Every status tick: a continuous jog that waits for the A axis to stand still before it
  // starts in the other direction goes out once it does.
  void jogStep(bool wMoving);

  // Checks every hand move makes before it sends anything; each refusal puts its reason on
  // the panel's message line. True when the panel's gate refuses a move made for `job` (None:
  // a hand control): the emergency stop, a lost controller, another job with the machine.
  bool refused(MachineJob job = MachineJob::None);
  // True when the target (inches) of `axis` lies outside the machine's travel.
  bool outsideTravel(int axis, double targetInches);

  // Operator controls. `axis` is 0 = X ... 3 = A.
  void jogPlus(int axis);   // "+"
  void jogMinus(int axis);  // "--"
  void goHome(int axis);    // "go" beside the axis's Home
  void goDatum(int axis);   // "go" beside the axis's Datum 1
  void goXAHome();          // "go XA Home"
  void goXADatum();         // "go XA Datum 1"
  void setReverse(bool on);
  void setForward(bool on);
  void setMachineHome(bool on);
  // The controller's find-edge homing of X and Y, as "Machine Home" sends it on every change.
  void machineHome();
  void setZigZag(bool on);
  // A feed slide moved by the operator to `percent`.
  void feedSlideChanged(Slide slide, double percent);
  // Sets a slide's value from code (the motion options window's mirror): no action.
  void setSlideValue(Slide slide, double percent);
  // Rewrites the three slide captions in the panel's current units.
  void rewriteCaptions();

  // Jog speeds held by the page, in/s.
  float xyJogSpeed() const { return xyJogSpeed_; }
  float zJogSpeed() const { return zJogSpeed_; }
  int alignStepIndex() const { return alignStep_; }
  // The continuous jog waiting to start: -1 reverse, 1 forward, 0 none.
  int pendingJog() const { return pendingJog_; }

  // Position of an axis from the panel's readouts, in inches.
  double position(int axis) const;

  JogModel model;
  // True while a G-code program runs a non-rapid move: a slide change then waits for the next
  // speed set-up instead of being sent at once. Unset: never deferred.
  std::function<bool()> deferSpeedSetUp;
  // Receives the XY slide's caption each time it is rewritten (the options window shows it).
  std::function<void(const std::string&)> xyCaptionChanged;

 private:
  const MachineSettings& settings() const;
  void send(const std::string& text);
  void sendCommand(const char* text) { send(text); }
  // A target length read from the page: single precision, then inches.
  double targetInches(const LengthDisplay& display) const;
  int32_t targetCountsOf(int axis, double targetInches) const;
  void goTo(int axis, const LengthDisplay& target);
  void xyMove(const char* format, double xTarget, double yTarget);
  void xaMove(double xTarget, double aTarget);
  void continuousJog(bool reverse);
  // Starts the continuous jog now, or once the A axis has stopped when it still moves (after
  // the other direction, which `otherWasOn` says is being switched off).
  void startContinuousJog(bool reverse, bool otherWasOn);
  void recomputeSpeed(Slide slide);
  std::string caption(Slide slide) const;

  MotionHost& host_;
  float xyJogSpeed_ = 0, zJogSpeed_ = 0, aJogSpeed_ = 0;  // in/s
  int alignStep_ = 0;                                     // 0-3, kept for the program's life
  int pendingJog_ = 0;
};

}  // namespace vorn
