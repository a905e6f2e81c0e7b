#include "pulsegen/PulseGeneratorPanel.h"

#include <cmath>

#include "core/Format.h"

namespace vorn {

namespace {

int truncated(double value) { return static_cast<int>(std::trunc(value)); }

// The 10 µs unit is formed with the double just below 100000; the generator expects exactly
// these truncations (2 Hz -> 49999, 10 Hz -> 10000, 200 Hz -> 499).
constexpr double kLongPeriodFactor = 99999.99999999999;
constexpr double kPeriodFactor = 10000000.0;  // 0.1 µs per second

bool validRange(int range) { return range >= 1 && range <= 4; }

}  // namespace

std::string periodCommand(double hz) { return format("f%d\n\r", truncated((1 / hz) * kPeriodFactor)); }

std::string longPeriodCommand(double hz) {
  return format("fL%d\n\r", truncated((1 / hz) * kLongPeriodFactor));
}

std::string pulseWidthCommand(double us) { return format("p%d\n\r", truncated(us * 10)); }

PulseGeneratorPanel::PulseGeneratorPanel(SerialLink& link, Notifier& notifier, PageTimers& timers)
    : link_(link), notifier_(notifier), timers_(timers) {}

PulseGeneratorPanel::~PulseGeneratorPanel() {
  if (timerInstalled_) timers_.stopTimer(kTimerId);
}

void PulseGeneratorPanel::pageStart() {
  timerInstalled_ = timers_.startTimer(kTimerId, kTimerPeriod, [this] { timerTick(); });
  // Kept word for word: operators know the message by this text.
  if (!timerInstalled_) notifier_.messageBox("CLaser1::OnInitiaDialog failed to install timer #2");

  PwmRange& range2 = model.ranges[1];
  range2.frequency.set(1000);
  // The width slide of the active range shows the width in force, so that coming back to
  // this range later sends the same width again.
  range2.pulseWidth.set(1.5);
  send(periodCommand(range2.frequency.value));
  send(pulseWidthCommand(range2.pulseWidth.value));
  model.frequencyHz = 1000;
  model.pulseWidthUs = 1.5;
  // The period in force is shown too: the duty cycle is computed from this read-out, and a
  // zero here would make the first width change show an infinite duty cycle and power.
  model.periodUs = 1 / model.frequencyHz * 1000000;
  send("i1\n\r");
}

void PulseGeneratorPanel::timerTick() {
  send(ticks_ % 2 == 0 ? "l0\n\r" : "l1\n\r");
  ++ticks_;
}

void PulseGeneratorPanel::frequencyChanged(int range, double hz) {
  if (!validRange(range)) return;
  model.ranges[range - 1].frequency.set(hz);
  if (range == model.activeRange) applyFrequency(range);
}

void PulseGeneratorPanel::pulseWidthChanged(int range, double us) {
  if (!validRange(range)) return;
  model.ranges[range - 1].pulseWidth.set(us);
  if (range == model.activeRange) applyPulseWidth(range);
}

void PulseGeneratorPanel::pwModChanged(double percent) {
  model.pwModKnob.set(percent);
  const double width = model.ranges[model.activeRange - 1].pulseWidth.value;
  send(pulseWidthCommand(width));
  model.pulseWidthUs = width;
}

void PulseGeneratorPanel::activeRangeChanged(int range) {
  if (!validRange(range) || range == model.activeRange) return;
  model.activeRange = range;
  applyFrequency(range);
  applyPulseWidth(range);
}

double PulseGeneratorPanel::duty() const {
  return model.periodUs > 0 ? model.pulseWidthUs / model.periodUs * 100 : 0;
}

void PulseGeneratorPanel::applyFrequency(int range) {
  const double f = model.ranges[range - 1].frequency.value;
  switch (range) {
    case 1: {
      const std::string command = longPeriodCommand(f);
      model.frequencyHz = f;
      model.periodUs = 1 / f * 1000000;
      model.dutyCyclePercent = duty();
      send(command);
      // Only the caption follows here; the pointer keeps its place.
      model.power.caption = format("%.2f Watts", 2 * model.dutyCyclePercent);
      break;
    }
    case 2: {
      const std::string command = periodCommand(f);
      model.frequencyHz = f;
      model.periodUs = 1 / f * 1000000;
      finishWidthChange(command);
      break;
    }
    default:  // ranges 3 and 4 leave the power display alone
      model.frequencyHz = f;
      model.periodUs = 1 / f * 1000000;
      model.dutyCyclePercent = duty();
      send(periodCommand(f));
      break;
  }
}

void PulseGeneratorPanel::applyPulseWidth(int range) {
  const double w = model.ranges[range - 1].pulseWidth.value;
  const std::string command = pulseWidthCommand(w);
  model.pulseWidthUs = w;
  finishWidthChange(command);
}

void PulseGeneratorPanel::finishWidthChange(const std::string& command) {
  send(command);
  // Single precision, as the power estimate has always been shown.
  const float dutyF = model.periodUs > 0
                          ? static_cast<float>(model.pulseWidthUs) / static_cast<float>(model.periodUs) * 100.0f
                          : 0.0f;
  model.dutyCyclePercent = dutyF;
  model.power.set(2 * model.dutyCyclePercent);
  model.power.caption = format("%.2f Watts", 2 * static_cast<double>(dutyF));
}

}  // namespace vorn
