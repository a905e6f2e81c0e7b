// PulseGeneratorPanel - the " PWM " page: programs the laser's pulse width generator over its serial line
// with a pulse period and a pulse width taken from the slides of four frequency ranges, shows
// the frequency, period, width, duty cycle and an estimated power, and keeps the generator's
// half-second "l0"/"l1" alternation going. The page's controls are the plain fields of
// PwmPageModel; a view mirrors them and forwards the operator's changes to PulseGeneratorPanel.
//
// Only the range selected under "Active Range" programs the generator: moving another range's
// slide just sets that slide, and selecting a range sends its frequency and pulse width.
#pragma once

#include <array>
#include <chrono>
#include <string>

#include "core/Notifier.h"
#include "pulsegen/PageTimers.h"
#include "pulsegen/SerialLink.h"

namespace vorn {

// A slide or knob: its value always lies within [min, max], as on screen.
struct PwmSlide {
  std::string caption;
  double min = 0;
  double max = 0;
  double value = 0;

  void set(double v) { value = v < min ? min : (v > max ? max : v); }
};

struct PwmRange {
  PwmSlide frequency;   // Hz
  PwmSlide pulseWidth;  // µs
};

struct PwmPageModel {
  static constexpr const char* kTitle = " PWM ";

  std::array<PwmRange, 4> ranges{{
      {{"2 Hz", 2, 200, 2}, {"uS", 0, 500, 0}},
      {{"1000 Hz", 200, 5000, 200}, {"uS", 0, 100, 0}},
      {{"5 KHz", 5000, 20000, 5000}, {"uS", 0, 50, 0}},
      {{"20 KHz", 20000, 50000, 20000}, {"uS", 0, 10, 0}},
  }};

  // Read-outs: the values last sent to the generator and what follows from them.
  double frequencyHz = 0;       // "Frequency"
  double periodUs = 0;          // "Period", shown with one decimal
  double pulseWidthUs = 0;      // "Pulse Width", shown with one decimal
  double dutyCyclePercent = 0;  // "Duty Cycle"

  PwmSlide power{"0.0 Watts", 0, 100, 0};       // estimated laser power, W
  PwmSlide pwModKnob{"PW Mod  0 % ", -5, 5, 0};  // pulse-width modulation, %

  int activeRange = 2;                 // "Active Range", 1-4; page start programs range 2
  bool realTimeDcbCommanding = false;  // "Real time  dcb commanding"; shown, not acted on
};

class PulseGeneratorPanel {
 public:
  static constexpr int kTimerId = 2;
  static constexpr std::chrono::milliseconds kTimerPeriod{500};

  PulseGeneratorPanel(SerialLink& link, Notifier& notifier, PageTimers& timers);
  ~PulseGeneratorPanel();
  PulseGeneratorPanel(const PulseGeneratorPanel&) = delete;
  PulseGeneratorPanel& operator=(const PulseGeneratorPanel&) = delete;

  PwmPageModel model;

  // The page's window was created: starts timer 2 and programs the generator for 1000 Hz and
  // 1.5 µs on range 2.
  void pageStart();
  // Timer 2 (every 500 ms): "l0" on the 1st, 3rd, ... tick, "l1" on the 2nd, 4th, ...
  void timerTick();

  // The operator moved a slide of `range` (1-4). Values are held to the slide's limits.
  void frequencyChanged(int range, double hz);
  void pulseWidthChanged(int range, double us);
  // The "PW Mod" knob moved: resends the active range's pulse width.
  void pwModChanged(double percent);
  // A radio button under "Active Range" was chosen: that range now programs the generator,
  // starting with its current frequency and pulse width.
  void activeRangeChanged(int range);
  // The panel's power knob shows its value on this page's power slide.
  void setPower(double watts) { model.power.set(watts); }

  int ticks() const { return ticks_; }

 private:
  void applyFrequency(int range);
  void applyPulseWidth(int range);
  void finishWidthChange(const std::string& command);
  double duty() const;
  void send(const std::string& command) { link_.serialWrite(command); }

  SerialLink& link_;
  Notifier& notifier_;
  PageTimers& timers_;
  bool timerInstalled_ = false;
  int ticks_ = 0;
};

// Wire commands, each closed by line feed then carriage return.
std::string periodCommand(double hz);         // "f%d": period in 0.1 µs
std::string longPeriodCommand(double hz);     // "fL%d": period in 10 µs (range 1)
std::string pulseWidthCommand(double us);     // "p%d": width in 0.1 µs

}  // namespace vorn
