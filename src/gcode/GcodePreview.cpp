#include "gcode/GcodePreview.h"
#include "core/Angles.h"
#include "core/Units.h"

#include <algorithm>
#include <cmath>

namespace vorn::gcode {

void PreviewStores::reset() {
  for (auto* store : {&feedX, &feedY, &feedZ}) store->assign(kFeedSize, 0.0);
  for (auto* store : {&rapidX, &rapidY, &rapidZ}) store->assign(kRapidSize, 0.0);
  paths.clear();
}

namespace {

// Forwards the interpreter's panel actions, except the first Z word's range, which belongs to
// the box being built.
class PreviewHost final : public InterpreterHost {
 public:
  PreviewHost(InterpreterHost& panel, PreviewResult& result) : panel_(panel), result_(result) {}
  InterpreterInputs interpreterInputs() const override { return panel_.interpreterInputs(); }
  Units units() const override { return panel_.units(); }
  void setUnits(Units units) override { panel_.setUnits(units); }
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

// The sweep of an arc from its start to its end about the centre start + (i, j): the angle
// runs from `startAngle` by `sweep` (radians, positive counter-clockwise), and the radius
// changes evenly from the start's to the end's, so the drawing ends exactly on the end point
// even when the two radii differ a little. An end on the start is a full circle.
struct ArcSweep {
  double cx = 0, cy = 0;
  double startAngle = 0, sweep = 0;
  double startRadius = 0, endRadius = 0;

  ArcSweep(double sx, double sy, double ex, double ey, double i, double j, bool ccw)
      : cx(sx + i), cy(sy + j) {
    startRadius = std::hypot(sx - cx, sy - cy);
    endRadius = std::hypot(ex - cx, ey - cy);
    startAngle = std::atan2(sy - cy, sx - cx);
    const double endAngle = std::atan2(ey - cy, ex - cx);
    sweep = endAngle - startAngle;
    constexpr double kSame = 1e-9;
    if (ccw) {
      while (sweep <= kSame) sweep += 2 * kPi;
    } else {
      while (sweep >= -kSame) sweep -= 2 * kPi;
    }
    if (std::fabs(sweep) > 2 * kPi + kSame) sweep -= std::copysign(2 * kPi, sweep);
  }
  bool degenerate() const { return startRadius == 0 && endRadius == 0; }
  // The point a fraction t (0 … 1) along the sweep.
  void at(double t, double& x, double& y) const {
    const double angle = startAngle + sweep * t;
    const double r = startRadius + (endRadius - startRadius) * t;
    x = cx + r * std::cos(angle);
    y = cy + r * std::sin(angle);
  }
  // Calls `visit(t)` for every point where the sweep crosses a quarter (0°, 90°, 180°, 270°):
  // with the end points, these are where the arc reaches furthest in X and Y.
  template <class Visit>
  void quarterCrossings(Visit visit) const {
    const double quarter = kPi / 2;
    const double lo = std::min(startAngle, startAngle + sweep);
    const double hi = std::max(startAngle, startAngle + sweep);
    for (double a = std::ceil(lo / quarter) * quarter; a <= hi; a += quarter) {
      visit((a - startAngle) / sweep);
    }
  }
};

// Builds the separate paths while the preview scans the program; without paths to fill, only
// counts the cuts.
class PathBuilder {
 public:
  explicit PathBuilder(PreviewPaths* paths) : paths_(paths) {}

  bool keepsPoints() const { return paths_ != nullptr; }
  size_t cuts() const { return cuts_; }

  // A G00 from `from` to `to`: a rapid path when it goes somewhere; it ends the current cut.
  bool rapid(const GcodeWords& from, const GcodeWords& to) {
    if (from.x == to.x && from.y == to.y && from.z == to.z) return false;
    cutOpen_ = false;
    if (paths_ && paths_->rapids.size() < PreviewStores::kRapidSize / 2) {
      PreviewPath path;
      path.append(from.x, from.y, from.z);
      path.append(to.x, to.y, to.z);
      paths_->rapids.push_back(std::move(path));
    }
    return true;
  }
  // Opens a cut starting at `from` unless one is open; every cut line (a feed or an arc) opens
  // one before its points.
  void openCut(const GcodeWords& from) {
    if (cutOpen_) return;
    cutOpen_ = true;
    ++cuts_;
    if (paths_) {
      paths_->cuts.emplace_back();
      add(from.x, from.y, from.z);
    }
  }
  // A cut point; the first one of a cut is preceded by the point the cut starts from.
  void cutTo(const GcodeWords& from, double x, double y, double z) {
    openCut(from);
    if (paths_) add(x, y, z);
  }

 private:
  void add(double x, double y, double z) {
    PreviewPath& path = paths_->cuts.back();
    const size_t n = path.size();
    if (n > 0 && path.x[n - 1] == x && path.y[n - 1] == y && path.z[n - 1] == z) return;
    if (paths_->cutPoints >= PreviewStores::kFeedCap) return;
    path.append(x, y, z);
    ++paths_->cutPoints;
  }

  PreviewPaths* paths_;
  bool cutOpen_ = false;
  size_t cuts_ = 0;
};

// An arc on the cut paths, as an arc (when the paths are kept), and its whole sweep in the box
// (its end points alone would leave the far side of a circle outside).
void drawArc(PathBuilder& paths, PreviewResult& result, const GcodeWords& from,
             const GcodeWords& to, bool ccw) {
  const ArcSweep arc(from.x, from.y, to.x, to.y, to.i, to.j, ccw);
  if (arc.degenerate()) {
    paths.cutTo(from, to.x, to.y, to.z);
    return;
  }
  paths.openCut(from);
  if (paths.keepsPoints()) {
    const double degrees = std::fabs(arc.sweep) * 180 / kPi;
    const int steps =
        std::max(8, static_cast<int>(std::ceil(degrees / PreviewPaths::kArcStepDegrees)));
    for (int k = 1; k < steps; ++k) {
      double x, y;
      arc.at(static_cast<double>(k) / steps, x, y);
      const double z = from.z + (to.z - from.z) * k / steps;
      paths.cutTo(from, x, y, z);
    }
    paths.cutTo(from, to.x, to.y, to.z);
  }
  arc.quarterCrossings([&](double t) {
    double x, y;
    arc.at(t, x, y);
    widen(result.xMinimum, result.xMaximum, x);
    widen(result.yMinimum, result.yMaximum, y);
  });
}

// Points of an arc in the feed store: as many as the controller's arc display gives it.
constexpr int kArcFeedPoints = 100;

}  // namespace

struct PreviewBuilder::Scan {
  Scan(InterpreterHost& panel, const PathOffsets& offsets, PreviewStores* keep)
      : host(panel, result), interpreter(host), stores(keep),
        paths(keep ? &keep->paths : nullptr),
        standard(panel.interpreterInputs().dialect == Dialect::Standard) {
    interpreter.offsets() = offsets;
    if (stores) stores->reset();
  }

  // `count` feed points, as many kept as the store's cap leaves room for; `point(k)` gives
  // the k-th, and is only asked for when the points are kept.
  template <class Point>
  void storeFeed(int count, Point point) {
    const size_t room = PreviewStores::kFeedCap - std::min(feedSlot, PreviewStores::kFeedCap);
    const size_t stored = std::min(room, static_cast<size_t>(count));
    if (stores) {
      for (size_t k = 0; k < stored; ++k) {
        double x, y, z;
        point(static_cast<int>(k), x, y, z);
        stores->feedX[feedSlot + k] = x;
        stores->feedY[feedSlot + k] = y;
        stores->feedZ[feedSlot + k] = z;
      }
    }
    feedSlot += stored;
    result.feedPointsDropped += static_cast<size_t>(count) - stored;
  }

  void add(const GcodeWords& current, const GcodeModal& modal) {
    widen(result.xMinimum, result.xMaximum, current.x);
    widen(result.yMinimum, result.yMaximum, current.y);
    widen(result.zMin, result.zMax, current.z);

    MotionMode mode = modal.motionMode;
    if (standard) {
      // Going home is a rapid; a dwell goes nowhere; a cut the laser does not burn (after M5
      // or at S0) is travel.
      if (current.action == LineAction::GoHome) mode = MotionMode::Rapid;
      if (current.action == LineAction::Dwell) mode = MotionMode::ProgramMark;
      if ((mode == MotionMode::Feed || mode == MotionMode::ArcClockwise ||
           mode == MotionMode::ArcCounterClockwise) &&
          !(modal.laserOn && modal.power > 0) && (current.x != previous.x || current.y != previous.y)) {
        mode = MotionMode::Rapid;
      }
    }
    switch (mode) {
      case MotionMode::Rapid:
        if (rapidSlot + 2 <= PreviewStores::kRapidSize) {
          if (stores) {
            stores->rapidX[rapidSlot] = previous.x;
            stores->rapidY[rapidSlot] = previous.y;
            stores->rapidZ[rapidSlot] = previous.z;
            stores->rapidX[rapidSlot + 1] = current.x;
            stores->rapidY[rapidSlot + 1] = current.y;
            stores->rapidZ[rapidSlot + 1] = current.z;
          }
          rapidSlot += 2;
        } else {
          ++result.rapidMovesDropped;
        }
        if (paths.rapid(previous, current)) ++result.rapidMoves;
        previous = current;
        break;
      case MotionMode::Feed:
        storeFeed(1, [&](int, double& x, double& y, double& z) {
          x = current.x;
          y = current.y;
          z = current.z;
        });
        paths.cutTo(previous, current.x, current.y, current.z);
        previous = current;
        break;
      case MotionMode::ArcClockwise:
      case MotionMode::ArcCounterClockwise: {
        const bool ccw = modal.motionMode == MotionMode::ArcCounterClockwise;
        if (stores && feedSlot < PreviewStores::kFeedCap) {
          storeArcPoints(current, ccw);
        } else {
          storeFeed(kArcFeedPoints, [](int, double&, double&, double&) {});
        }
        drawArc(paths, result, previous, current, ccw);
        previous = current;
        break;
      }
      case MotionMode::ProgramMark:
        break;
    }
  }

  // The arc's points on its circle as the controller's "CR" command gives it: the numbers as
  // read back from the command text with "%f".
  void storeArcPoints(const GcodeWords& current, bool ccw) {
    const ArcCommand arc = interpreter.arcCommand(current, previous, ccw);
    float r = static_cast<float>(arc.radiusCounts);
    const float startDeg = static_cast<float>(arc.startDegrees);
    const float travel = static_cast<float>(arc.travelDegrees);
    r = static_cast<float>(r / arc.countsPerInch);
    if (isMetric(host.units())) r = static_cast<float>(inchesToMm(r));
    const float step = std::fabs(travel) * 0.01f;
    const float cx = current.i + previous.x;
    const float cy = current.j + previous.y;
    storeFeed(kArcFeedPoints, [&](int k, double& x, double& y, double& z) {
      const float angle = ccw ? startDeg + k * step : startDeg - k * step;
      const double radians = angle * kSingleRadiansPerDegree;
      x = cx + r * std::cos(radians);
      y = cy + r * std::sin(radians);
      z = current.z;
    });
  }

  PreviewResult result;
  PreviewHost host;
  GcodeInterpreter interpreter;
  PreviewStores* stores;
  PathBuilder paths;
  GcodeWords previous;
  size_t rapidSlot = 0, feedSlot = 0;
  const bool standard;
};

PreviewBuilder::PreviewBuilder(InterpreterHost& panel, const PathOffsets& offsets,
                               PreviewStores* stores)
    : scan_(std::make_unique<Scan>(panel, offsets, stores)) {}

PreviewBuilder::~PreviewBuilder() = default;

GcodeInterpreter& PreviewBuilder::interpreter() { return scan_->interpreter; }

void PreviewBuilder::add(const GcodeWords& current, const GcodeModal& modal) {
  scan_->add(current, modal);
}

PreviewResult PreviewBuilder::finish(size_t listLines) {
  PreviewResult& result = scan_->result;
  result.listLines = listLines;
  result.offsetX = result.xMinimum + (result.xMaximum - result.xMinimum) * 0.5;
  result.offsetY = result.yMinimum + (result.yMaximum - result.yMinimum) * 0.5;
  result.rapidMovesStored = scan_->rapidSlot / 2;
  result.cuts = scan_->paths.cuts();
  result.feedPointsStored = scan_->feedSlot;
  return result;
}

PreviewResult previewProgram(const GcodeProgram& program, const GcodeInterpreter& interpreter,
                             GcodeModal& modal, PreviewStores& stores) {
  PreviewBuilder preview(interpreter.host(), interpreter.offsets(), &stores);
  GcodeInterpreter& scan = preview.interpreter();
  modal = GcodeModal{};
  GcodeWords current;
  const size_t lines = program.size();
  for (size_t index = 0; index < lines; ++index) {
    scan.parseLine(program.line(index), current, modal, false);
    preview.add(current, modal);
  }
  return preview.finish(lines);
}

}  // namespace vorn::gcode
