#include "gcode/GcodePreview.h"

#include <algorithm>
#include <cmath>

namespace vorn::gcode {

void PreviewStores::reset() {
  for (auto* store : {&feedX, &feedY, &feedZ}) store->assign(kFeedSize, 0.0);
  for (auto* store : {&rapidX, &rapidY, &rapidZ}) store->assign(kRapidSize, 0.0);
}

namespace {

// Forwards the interpreter's panel actions, except the first Z word's range, which belongs to
// the box being built.
class PreviewHost final : public InterpreterHost {
 public:
  PreviewHost(InterpreterHost& panel, PreviewResult& result) : panel_(panel), result_(result) {}
  InterpreterInputs interpreterInputs() const override { return panel_.interpreterInputs(); }
  int metricUnits() const override { return panel_.metricUnits(); }
  void setUnits(int metric) override { panel_.setUnits(metric); }
  void setXYVelocitySlide(double v) override { panel_.setXYVelocitySlide(v); }
  void setLaserPowerKnob(double v) override { panel_.setLaserPowerKnob(v); }
  void setZRange(float z) override { result_.zMin = result_.zMax = z; }

 private:
  InterpreterHost& panel_;
  PreviewResult& result_;
};

void widen(double& minimum, double& maximum, double value) {
  if (minimum > value) {
    minimum = value;
  } else if (maximum < value) {
    maximum = value;
  }
}

}  // namespace

PreviewResult previewProgram(const GcodeProgram& program, GcodeInterpreter& interpreter,
                             GcodeModal& modal, PreviewStores& stores) {
  PreviewResult result;
  stores.reset();
  PreviewHost host(interpreter.host(), result);
  GcodeInterpreter scan(host);
  scan.offsets() = interpreter.offsets();

  GcodeWords current, previous;
  size_t rapidSlot = 0, feedSlot = 0;
  auto storeFeed = [&](double x, double y, double z) {
    if (feedSlot < PreviewStores::kFeedCap) {
      stores.feedX[feedSlot] = x;
      stores.feedY[feedSlot] = y;
      stores.feedZ[feedSlot] = z;
      ++feedSlot;
    } else {
      ++result.feedPointsDropped;
    }
  };

  const size_t lines = program.size();
  for (size_t index = 0; index < lines; ++index) {
    scan.parseLine(program.line(index), current, modal, false);
    widen(result.xMinimum, result.xMaximum, current.x);
    widen(result.yMinimum, result.yMaximum, current.y);
    widen(result.zMin, result.zMax, current.z);

    switch (modal.motionMode) {
      case MotionMode::Rapid:
        if (rapidSlot + 2 <= PreviewStores::kRapidSize) {
          stores.rapidX[rapidSlot] = previous.x;
          stores.rapidY[rapidSlot] = previous.y;
          stores.rapidZ[rapidSlot] = previous.z;
          stores.rapidX[rapidSlot + 1] = current.x;
          stores.rapidY[rapidSlot + 1] = current.y;
          stores.rapidZ[rapidSlot + 1] = current.z;
          rapidSlot += 2;
        } else {
          ++result.rapidMovesDropped;
        }
        previous = current;
        break;
      case MotionMode::Feed:
        storeFeed(current.x, current.y, current.z);
        previous = current;
        break;
      case MotionMode::ArcClockwise:
      case MotionMode::ArcCounterClockwise: {
        const bool ccw = modal.motionMode == MotionMode::ArcCounterClockwise;
        const ArcCommand arc = scan.arcCommand(current, previous, ccw);
        // The numbers as read back from the command text with "%f".
        float r = static_cast<float>(arc.radiusCounts);
        const float startDeg = static_cast<float>(arc.startDegrees);
        const float travel = static_cast<float>(arc.travelDegrees);
        r = static_cast<float>(r / arc.countsPerInch);
        if (host.metricUnits() == 1) r = static_cast<float>(r * 25.4);
        const float step = std::fabs(travel) * 0.01f;
        const float cx = current.i + previous.x;
        const float cy = current.j + previous.y;
        for (int k = 0; k < 100; ++k) {
          const float angle = ccw ? startDeg + k * step : startDeg - k * step;
          const double radians = angle * 0.017453293005625408;
          storeFeed(cx + r * std::cos(radians), cy + r * std::sin(radians), current.z);
        }
        previous = current;
        break;
      }
      case MotionMode::ProgramMark:
        break;
    }
  }

  result.listLines = lines;
  result.offsetX = result.xMinimum + (result.xMaximum - result.xMinimum) * 0.5;
  result.offsetY = result.yMinimum + (result.yMaximum - result.yMinimum) * 0.5;
  result.rapidMovesStored = rapidSlot / 2;
  result.feedPointsStored = feedSlot;
  return result;
}

}  // namespace vorn::gcode
