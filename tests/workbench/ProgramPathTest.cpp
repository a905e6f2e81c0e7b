// Programs nobody here wrote, run headless on the simulated controller and checked three ways
// against geometry this test computes itself: what the laser burned lies on the program's cuts
// and covers all of them, the controller refused nothing, and the laser gate is cleared after
// the last motion.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "app/LaserGate.h"
#include "config/MachineSettings.h"
#include "sim/SimController.h"
#include "workbench/HeadlessRun.h"
#include "support/ScratchDir.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

// ---- the program's own geometry ----

// One cut, inches: a straight line or an arc round (cx, cy) from angle a0 through da radians.
struct Cut {
  bool arc = false;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  double cx = 0, cy = 0, r = 0, a0 = 0, da = 0;
  bool burns = true;  // false for a cut the laser may not fire on (Z above the threshold)
  int fileLine = 0;   // the program's line that makes it, from 1

  double length() const { return arc ? r * std::fabs(da) : std::hypot(x1 - x0, y1 - y0); }
  void pointAt(double t, double& x, double& y) const {
    if (arc) {
      x = cx + r * std::cos(a0 + da * t);
      y = cy + r * std::sin(a0 + da * t);
    } else {
      x = x0 + (x1 - x0) * t;
      y = y0 + (y1 - y0) * t;
    }
  }
  double distance(double x, double y) const {
    if (arc) {
      // Distance to the arc: to the circle where the angle lies within the sweep, else to an
      // end point.
      const double a = std::atan2(y - cy, x - cx);
      double along = da >= 0 ? a - a0 : a0 - a;
      along = std::fmod(along, 2 * M_PI);
      if (along < 0) along += 2 * M_PI;
      if (along <= std::fabs(da) + 1e-9) return std::fabs(std::hypot(x - cx, y - cy) - r);
      double ex, ey;
      pointAt(1, ex, ey);
      double sx, sy;
      pointAt(0, sx, sy);
      return std::min(std::hypot(x - sx, y - sy), std::hypot(x - ex, y - ey));
    }
    const double vx = x1 - x0, vy = y1 - y0, len2 = vx * vx + vy * vy;
    const double t =
        len2 > 0 ? std::clamp(((x - x0) * vx + (y - y0) * vy) / len2, 0.0, 1.0) : 0.0;
    return std::hypot(x0 + vx * t - x, y0 + vy * t - y);
  }
};

// A program written the way CAM tools write them, and the cuts it makes.
struct GeneratedProgram {
  std::string text;
  std::vector<Cut> cuts;
  std::string name;
};

// Writes the moves of a program: absolute or incremental, inches or millimetres, with the
// comments CAM tools add.
class ProgramWriter {
 public:
  ProgramWriter(bool metric, bool incremental, std::mt19937& rng)
      : metric_(metric), incremental_(incremental), rng_(rng) {
    out_ << "(Generated for part X5 Y7)\n";
    out_ << (metric ? "G21" : "G20") << (incremental ? " G91" : " G90") << " G17\n";
  }

  void rapid(double x, double y) {
    out_ << "G00" << xy(x, y) << "\n";
    ++line_;
  }
  void line(double x, double y, std::vector<Cut>& cuts) {
    Cut c;
    c.x0 = x_, c.y0 = y_, c.burns = burns();
    c.fileLine = line_++;
    out_ << "G01" << xy(x, y) << comment() << "\n";
    c.x1 = x_, c.y1 = y_;
    cuts.push_back(c);
  }
  // An arc round (cx, cy) through `sweep` radians (positive counter-clockwise).
  void arc(double cx, double cy, double sweep, std::vector<Cut>& cuts) {
    Cut c;
    c.arc = true;
    c.cx = cx, c.cy = cy;
    c.r = std::hypot(x_ - cx, y_ - cy);
    c.a0 = std::atan2(y_ - cy, x_ - cx);
    c.da = sweep;
    c.burns = burns();
    c.fileLine = line_++;
    double ex, ey;
    c.pointAt(1, ex, ey);
    c.x0 = x_, c.y0 = y_;
    const std::string centre = " I" + num(cx - x_) + " J" + num(cy - y_);
    out_ << (sweep > 0 ? "G03" : "G02") << xy(ex, ey) << centre << "\n";
    // The end point is what the program says, as written.
    c.x1 = x_, c.y1 = y_;
    cuts.push_back(c);
  }
  void z(double value) {
    out_ << "G01 Z" << num(incremental_ ? value - z_ : value) << "\n";
    z_ = value;
    ++line_;
  }
  void feed(double inchesPerSecond) {
    out_ << "F" << num(inchesPerSecond) << "\n";
    ++line_;
  }
  void raw(const std::string& text) {
    out_ << text << "\n";
    ++line_;
  }
  std::string text() const { return out_.str(); }
  double x() const { return x_; }
  double y() const { return y_; }

 private:
  bool burns() const { return z_ < 0.001; }
  std::string num(double inches) const {
    std::ostringstream s;
    s.setf(std::ios::fixed);
    s.precision(metric_ ? 5 : 6);
    s << (metric_ ? inches * 25.4 : inches);
    return s.str();
  }
  // The words for the point (x, y); the pen then stands where the written words put it.
  std::string xy(double x, double y) {
    if (!incremental_) {
      x_ = written(x), y_ = written(y);
      return " X" + num(x) + " Y" + num(y);
    }
    const double dx = written(x - x_), dy = written(y - y_);
    std::string text = " X" + num(x - x_) + " Y" + num(y - y_);
    x_ += dx, y_ += dy;
    return text;
  }
  // A length as the program text carries it, back in inches.
  double written(double inches) const {
    return metric_ ? std::round(inches * 25.4 * 1e5) / 1e5 / 25.4 : std::round(inches * 1e6) / 1e6;
  }
  std::string comment() {
    switch (std::uniform_int_distribution<int>(0, 9)(rng_)) {
      case 0: return " ; cut to X9";
      case 1: return " (X8 Y8)";
      case 2: return " // (layer 2, 'X9')";
      default: return "";
    }
  }
  bool metric_, incremental_;
  std::mt19937& rng_;
  std::ostringstream out_;
  double x_ = 0, y_ = 0, z_ = 0;
  int line_ = 3;  // the next line's number: two lines of heading come first
};

GeneratedProgram randomProgram(unsigned seed) {
  std::mt19937 rng(seed);
  auto uniform = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
  };
  auto chance = [&](double p) { return uniform(0, 1) < p; };
  const bool metric = chance(0.25), incremental = chance(0.25);
  ProgramWriter w(metric, incremental, rng);
  GeneratedProgram program;
  program.name = "seed " + std::to_string(seed) + (metric ? " mm" : " in") +
                 (incremental ? " G91" : " G90");
  // Keep everything inside a 1 … 7 in box, well within the travel.
  auto inside = [](double v) { return std::clamp(v, 1.0, 7.0); };
  const int groups = std::uniform_int_distribution<int>(1, 4)(rng);
  for (int g = 0; g < groups; ++g) {
    w.rapid(uniform(2, 6), uniform(2, 6));
    if (chance(0.2)) w.z(chance(0.5) ? -0.05 : 0.1);
    if (chance(0.3)) w.feed(uniform(0.3, 1.0));
    const int kind = std::uniform_int_distribution<int>(0, 3)(rng);
    if (kind == 0) {
      // A long run of short lines: a spiral beyond the controller's buffer.
      const int n = std::uniform_int_distribution<int>(40, 620)(rng);
      const double cx = w.x(), cy = w.y();
      for (int k = 1; k <= n; ++k) {
        const double a = k * 0.15, r = 0.05 + 0.9 * k / n;
        w.line(inside(cx + r * std::cos(a)), inside(cy + r * std::sin(a)), program.cuts);
      }
    } else {
      // Lines and arcs mixed, both directions, now and then a full circle or a Z step.
      const int n = std::uniform_int_distribution<int>(3, 80)(rng);
      for (int k = 0; k < n; ++k) {
        const double p = uniform(0, 1);
        if (p < 0.5) {
          w.line(inside(w.x() + uniform(-0.6, 0.6)), inside(w.y() + uniform(-0.6, 0.6)),
                 program.cuts);
        } else if (p < 0.95) {
          const double r = uniform(0.1, 0.8), toward = uniform(0, 2 * M_PI);
          const double cx = w.x() + r * std::cos(toward), cy = w.y() + r * std::sin(toward);
          if (cx - r < 1 || cx + r > 7 || cy - r < 1 || cy + r > 7) continue;
          double sweep = uniform(0.2, 2 * M_PI - 0.2) * (chance(0.5) ? 1 : -1);
          if (chance(0.1)) sweep = sweep > 0 ? 2 * M_PI : -2 * M_PI;
          w.arc(cx, cy, sweep, program.cuts);
        } else {
          w.z(chance(0.5) ? -0.02 : 0.0);
        }
      }
    }
    if (g + 1 < groups && chance(0.2)) w.raw("M00");
  }
  // Half the programs end on a cut; the others go home.
  if (chance(0.5)) w.rapid(1, 1);
  if (chance(0.5)) w.raw("M05");
  if (chance(0.5)) w.raw("M30");
  program.text = w.text();
  return program;
}

// ---- the run and its checks ----

class ProgramPath : public ::testing::Test {
 public:
  void SetUp() override {
    options.paths = scratch.machinePaths("vorn V 4.settings");
  }

  struct Outcome {
    bool finished = false;
    int rejected = 0;
    std::string message;
    std::vector<sim::BurnStroke> burn;
    std::vector<std::string> transcript;
    bool laserOutputAtEnd = true;
    double unitsPerInch = 0;  // of the vector segments' numbers and speeds
    int64_t machineMs = 0;
  };

  // Runs `text` armed, as the Run button would; `pauses` are machine times (ms) at which the
  // control panel's Pause is pressed, Run following a second later.
  // `fromLine` (a file line, from 1) starts the run there with "Run from here".
  // `eStops` are machine times at which E Stop is pressed; a second later it is released, the
  // laser armed again and Run pressed, the operator choosing to go on from where it stopped.
  Outcome run(const std::string& text, std::vector<int64_t> pauses = {}, bool inhibitZ = true,
              int fromLine = 0, std::vector<int64_t> eStops = {}) {
    Outcome out;
    const fs::path file = dir / "program.gcode";
    std::ofstream(file) << text;
    HeadlessRun headless(options);
    if (!headless.start() || !headless.controllerReady()) return out;
    Workbench& bench = headless.workbench();
    bench.gcodePage().dialect.dialect = dialect;
    bench.panel().constraints().inhibitZ = inhibitZ;
    bench.panel().setXYVelocity(1.0);
    if (!bench.gcodePage().openProgram(file.string())) return out;
    if (!bench.runner()->check().ok()) {
      out.message = bench.runner()->check().summary();
      return out;
    }
    bench.panel().laser().setArmed(true);
    if (fromLine > 0) {
      if (!bench.runFromLine(fromLine - 1)) {
        out.message = bench.panel().model().messageLine;
        return out;
      }
    } else {
      bench.panel().runSwitched(true);
      if (bench.runner()->page().state == gcode::RunState::Idle) {  // refused: nothing ran
        out.message = bench.panel().model().messageLine;
        return out;
      }
    }
    const int64_t start = headless.clock().nowMs();
    int64_t resumeAt = -1;
    size_t next = 0;
    size_t nextStop = 0;
    int64_t goOnAt = -1;
    bench.askRunAfterStop = [](const std::string&, int) { return RunAfterStop::GoOn; };
    for (long tick = 0; tick < 200000; ++tick) {
      headless.tick();
      const int64_t now = headless.clock().nowMs() - start;
      const gcode::RunState state = bench.runner()->page().state;
      if (nextStop < eStops.size() && now >= eStops[nextStop]) {
        ++nextStop;
        if (state == gcode::RunState::Running || state == gcode::RunState::Finishing) {
          bench.panel().eStopClicked(true);
          goOnAt = now + 1000;
          continue;
        }
      }
      if (goOnAt >= 0) {
        if (now < goOnAt) continue;
        goOnAt = -1;
        bench.panel().eStopClicked(false);
        bench.panel().laser().setArmed(true);
        bench.panel().runSwitched(true);
        continue;
      }
      if (next < pauses.size() && now >= pauses[next]) {
        ++next;
        if (state == gcode::RunState::Running || state == gcode::RunState::Finishing) {
          bench.panel().pauseClicked();
          resumeAt = now + 1000;
        }
      }
      if (state == gcode::RunState::Paused && now >= resumeAt) {
        resumeAt = -1;
        bench.panel().runSwitched(true);  // Run goes on after a pause or an M00
      }
      if (state == gcode::RunState::Idle && !bench.panel().anyAxisMoving()) {
        out.finished = true;
        break;
      }
    }
    out.rejected = bench.panel().rejectedCount();
    out.message = bench.panel().model().messageLine;
    out.burn = headless.simulator()->burnRecord();
    out.transcript = headless.simulator()->transcript();
    out.laserOutputAtEnd = headless.simulator()->output(2);
    const MachineSettings& settings = bench.doc().settings();
    out.unitsPerInch = std::min(std::trunc(settings.countsPerInchX), std::trunc(settings.countsPerInchY));
    out.machineMs = headless.clock().nowMs() - start;
    return out;
  }

  gcode::Dialect dialect = gcode::Dialect::Machine;

  test::ScratchDir scratch{"vorn-path"};
  const std::filesystem::path& dir = scratch.dir();
  HeadlessOptions options;
};

// A grid of burn strokes, for finding the burn near a point quickly.
class BurnIndex {
 public:
  explicit BurnIndex(const std::vector<sim::BurnStroke>& burn) : burn_(burn) {
    for (size_t k = 0; k < burn.size(); ++k) {
      const sim::BurnStroke& s = burn[k];
      for (long cx = cell(std::min(s.x0, s.x1)); cx <= cell(std::max(s.x0, s.x1)); ++cx) {
        for (long cy = cell(std::min(s.y0, s.y1)); cy <= cell(std::max(s.y0, s.y1)); ++cy) {
          cells_[{cx, cy}].push_back(k);
        }
      }
    }
  }
  // Distance from (x, y) to the nearest burn, up to about one cell.
  double distance(double x, double y) const {
    double best = 1e9;
    for (long cx = cell(x) - 1; cx <= cell(x) + 1; ++cx) {
      for (long cy = cell(y) - 1; cy <= cell(y) + 1; ++cy) {
        auto it = cells_.find({cx, cy});
        if (it == cells_.end()) continue;
        for (size_t k : it->second) {
          const sim::BurnStroke& s = burn_[k];
          Cut c;
          c.x0 = s.x0, c.y0 = s.y0, c.x1 = s.x1, c.y1 = s.y1;
          best = std::min(best, c.distance(x, y));
        }
      }
    }
    return best;
  }

 private:
  static constexpr double kCell = 0.05;  // inches
  static long cell(double v) { return static_cast<long>(std::floor(v / kCell)); }
  const std::vector<sim::BurnStroke>& burn_;
  std::map<std::pair<long, long>, std::vector<size_t>> cells_;
};

// Within count rounding and the spot the burn record draws with.
constexpr double kTolerance = 0.002;  // inches

// The burn lies on the program's burning cuts, covers each of them, nothing was refused, and
// the laser was switched off ("CB 2") after the last motion command.
void expectCutExactly(const GeneratedProgram& program, const ProgramPath::Outcome& out) {
  SCOPED_TRACE(program.name);
  ASSERT_TRUE(out.finished) << out.message;
  EXPECT_EQ(out.rejected, 0) << out.message;
  EXPECT_FALSE(out.laserOutputAtEnd);

  std::vector<const Cut*> burning;
  for (const Cut& c : program.cuts) {
    if (c.burns && c.length() > 1e-4) burning.push_back(&c);
  }
  int strays = 0;
  for (const sim::BurnStroke& s : out.burn) {
    for (double t : {0.0, 0.5, 1.0}) {
      const double x = s.x0 + (s.x1 - s.x0) * t, y = s.y0 + (s.y1 - s.y0) * t;
      double best = 1e9;
      for (const Cut* c : burning) best = std::min(best, c->distance(x, y));
      if (best > kTolerance && ++strays <= 3) {
        ADD_FAILURE() << "burn at " << x << "," << y << " is " << best << " in off the cuts";
      }
    }
  }
  EXPECT_EQ(strays, 0);

  const BurnIndex index(out.burn);
  int gaps = 0;
  for (const Cut* c : burning) {
    const int samples = std::max(2, static_cast<int>(c->length() / 0.02));
    for (int k = 0; k <= samples; ++k) {
      double x, y;
      c->pointAt(static_cast<double>(k) / samples, x, y);
      if (index.distance(x, y) > kTolerance && ++gaps <= 3) {
        ADD_FAILURE() << "cut point " << x << "," << y << " was not burned";
      }
    }
  }
  EXPECT_EQ(gaps, 0);

  // The last command that moves the machine comes before the last "CB 2".
  auto isMotion = [](const std::string& c) {
    return c.find("BGS") != std::string::npos || c.find("BGT") != std::string::npos ||
           c.rfind("PA ", 0) == 0 || c == "VE";
  };
  const auto lastMotion = std::find_if(out.transcript.rbegin(), out.transcript.rend(), isMotion);
  const auto lastOff = std::find(out.transcript.rbegin(), out.transcript.rend(), "CB 2");
  ASSERT_NE(lastOff, out.transcript.rend()) << "the laser gate was never cleared";
  EXPECT_LT(lastOff - out.transcript.rbegin(), lastMotion - out.transcript.rbegin());
}

// VORN_DUMP_PROGRAM=FILE keeps a failing program, and what the controller received beside it.
void keepForReading(const GeneratedProgram& program, const ProgramPath::Outcome& out) {
  const char* dump = std::getenv("VORN_DUMP_PROGRAM");
  if (!dump) return;
  std::ofstream(dump) << program.text;
  std::ofstream sent(std::string(dump) + ".sent");
  for (const std::string& line : out.transcript) sent << line << "\n";
}

TEST_F(ProgramPath, GeneratedProgramsAreCutAsWritten) {
  for (unsigned seed = 1; seed <= 60; ++seed) {
    const GeneratedProgram program = randomProgram(seed);
    const Outcome out = run(program.text, {}, seed % 2 == 0);
    expectCutExactly(program, out);
    if (HasFailure()) {
      keepForReading(program, out);
      break;  // one program's story is enough to read
    }
  }
}

// The burned length against the cuts' length: a run that went on after E Stop burns each cut
// once, so not more than the program's cuts (a run started again would).
void expectBurnedOnce(const GeneratedProgram& program, const ProgramPath::Outcome& out) {
  double cut = 0, burned = 0;
  for (const Cut& c : program.cuts) {
    if (c.burns) cut += c.length();
  }
  for (const sim::BurnStroke& s : out.burn) burned += std::hypot(s.x1 - s.x0, s.y1 - s.y0);
  EXPECT_LE(burned, cut * 1.01 + 0.05) << program.name;
}

TEST_F(ProgramPath, ProgramsStoppedByEStopGoOnWhereTheLaserStoppedCutOnceAndWhole) {
  std::mt19937 rng(7);
  for (unsigned seed = 200; seed < 225; ++seed) {
    const GeneratedProgram program = randomProgram(seed);
    std::vector<int64_t> stops;
    for (int k = 0; k < 2; ++k)
      stops.push_back(std::uniform_int_distribution<int64_t>(500, 15000)(rng));
    std::sort(stops.begin(), stops.end());
    const Outcome out = run(program.text, {}, true, 0, stops);
    expectCutExactly(program, out);
    expectBurnedOnce(program, out);
    if (HasFailure()) {
      keepForReading(program, out);
      break;
    }
  }
}

TEST_F(ProgramPath, PausedAndResumedProgramsAreCutOnceAndWhole) {
  std::mt19937 rng(99);
  for (unsigned seed = 100; seed < 130; ++seed) {
    const GeneratedProgram program = randomProgram(seed);
    std::vector<int64_t> pauses;
    for (int k = 0; k < 3; ++k) {
      pauses.push_back(std::uniform_int_distribution<int64_t>(500, 20000)(rng));
    }
    std::sort(pauses.begin(), pauses.end());
    const Outcome out = run(program.text, pauses);
    expectCutExactly(program, out);
    if (HasFailure()) {
      keepForReading(program, out);
      break;
    }
  }
}

// ---- the faults seen on ordinary programs ----

std::string feedLines(int n, double y) {
  std::string text;
  for (int k = 1; k <= n; ++k) text += "G01 X" + std::to_string(1 + 0.02 * k) + " Y" +
                                       std::to_string(y + (k % 2) * 0.02) + "\n";
  return text;
}

struct Regression {
  const char* name;
  std::string text;
  std::vector<int64_t> pauses = {};
};

class ProgramRegressions : public ProgramPath, public ::testing::WithParamInterface<Regression> {};

TEST_P(ProgramRegressions, CutAsWritten) {
  const Regression& r = GetParam();
  // The reference geometry comes from the same text, read by the generator's own rules: only
  // absolute G00/G01/G02/G03 lines in inches appear in these cases.
  GeneratedProgram program;
  program.name = r.name;
  program.text = r.text;
  double x = 0, y = 0;
  int mode = 0;
  std::istringstream in(r.text);
  for (std::string line; std::getline(in, line);) {
    double nx = x, ny = y, i = 0, j = 0;
    for (size_t p = 0; p < line.size(); ++p) {
      const char c = line[p];
      if (c == '(' || c == ';') break;
      if (c == 'G') mode = std::atoi(line.c_str() + p + 1);
      if (c == 'X') nx = std::atof(line.c_str() + p + 1);
      if (c == 'Y') ny = std::atof(line.c_str() + p + 1);
      if (c == 'I') i = std::atof(line.c_str() + p + 1);
      if (c == 'J') j = std::atof(line.c_str() + p + 1);
    }
    if (nx == x && ny == y && mode < 2) continue;
    Cut c;
    if (mode == 1) {
      c.x0 = x, c.y0 = y, c.x1 = nx, c.y1 = ny;
      program.cuts.push_back(c);
    } else if (mode >= 2) {
      c.arc = true;
      c.cx = x + i, c.cy = y + j;
      c.r = std::hypot(i, j);
      c.a0 = std::atan2(-j, -i);
      double a1 = std::atan2(ny - c.cy, nx - c.cx);
      double sweep = mode == 3 ? a1 - c.a0 : c.a0 - a1;
      sweep = std::fmod(sweep + 4 * M_PI, 2 * M_PI);
      if (sweep < 1e-9) sweep = 2 * M_PI;
      c.da = mode == 3 ? sweep : -sweep;
      program.cuts.push_back(c);
    }
    x = nx, y = ny;
  }
  expectCutExactly(program, run(r.text, r.pauses));
}

INSTANTIATE_TEST_SUITE_P(
    Runner, ProgramRegressions,
    ::testing::Values(
        Regression{"fifty_one_lines_then_rapid", "G00 X1 Y1\n" + feedLines(51, 1) + "G00 X0 Y0\n"},
        Regression{"fifty_two_lines_then_rapid", "G00 X1 Y1\n" + feedLines(52, 1) + "G00 X0 Y0\n"},
        Regression{"hundred_and_one_lines_then_rapid",
                   "G00 X1 Y1\n" + feedLines(101, 1) + "G00 X0 Y0\n"},
        Regression{"lines_then_program_stop", "G00 X1 Y1\n" + feedLines(70, 1) + "M00\n" +
                                                  "G00 X1 Y3\n" + feedLines(20, 3)},
        Regression{"arc_then_sixty_lines",
                   "G00 X2 Y2\nG02 X3 Y3 I1 J0\n" + feedLines(60, 3) + "G00 X0 Y0\n"},
        Regression{"ends_on_a_cut_then_m05_m30",
                   "G00 X1 Y1\nG01 X2 Y1\nG01 X2 Y2\nG01 X1 Y1\nM05\nM30\n"},
        Regression{"pause_mid_sequence",
                   "G00 X1 Y1\n" + feedLines(200, 1) + "G00 X0 Y0\n", {1500, 3700}},
        Regression{"pause_mid_arc", "G00 X3 Y2\nG03 X3 Y2 I1 J0\nG01 X5 Y5\n", {1800, 4200}},
        Regression{"pause_during_rapid", "G00 X6 Y6\nG01 X6.5 Y6\nG00 X1 Y1\nG01 X2 Y1\n",
                   {700, 5200}}),
    [](const auto& info) { return std::string(info.param.name); });

// Words the machine cannot carry out refuse the program before anything is sent.
TEST_F(ProgramPath, UnsupportedWordsRefuseTheProgram) {
  struct Case {
    const char* line;
    const char* reason;
  };
  const Case cases[] = {
      {"G04 P1", "line 2: G04 is not supported (the standard G-code dialect reads it)"},
      {"G01 X1e39", "line 2: X1e39 is not a finite number"},
      {"G01 X200", "line 2: X200 lies beyond the 32 in travel of the X axis"},
      {"M08", "line 2: M08 is not supported (the standard G-code dialect reads it)"},
      {"G01 S500 X1", "line 2: S is not understood (the standard G-code dialect reads it)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Outcome out = run(std::string("G00 X1 Y1\n") + c.line + "\nG01 X2\n");
    EXPECT_FALSE(out.finished);
    EXPECT_EQ(out.message, c.reason);
  }
}

// "Run from here": the lines before the chosen one are read, not sent; the machine goes there
// with the laser off and cuts what the lines from there on cut in the whole program, nothing
// more and nothing less.
TEST_F(ProgramPath, RunFromALineCutsWhatTheRestOfTheProgramCuts) {
  int tried = 0;
  for (unsigned seed = 200; seed < 260 && tried < 16; ++seed) {
    const GeneratedProgram program = randomProgram(seed);
    // A straight cut that follows another cut (inside a sequence), and an arc that does.
    int insideSequence = 0, insideArc = 0;
    for (size_t k = 1; k < program.cuts.size(); ++k) {
      const Cut& c = program.cuts[k];
      if (c.fileLine != program.cuts[k - 1].fileLine + 1) continue;
      if (!c.arc && !insideSequence && k > program.cuts.size() / 3) insideSequence = c.fileLine;
      if (c.arc && !insideArc) insideArc = c.fileLine;
    }
    for (int from : {insideSequence, insideArc}) {
      if (!from) continue;
      ++tried;
      SCOPED_TRACE("from line " + std::to_string(from));
      GeneratedProgram rest = program;
      rest.cuts.clear();
      for (const Cut& c : program.cuts) {
        if (c.fileLine >= from) rest.cuts.push_back(c);
      }
      const Outcome out = run(program.text, {}, seed % 2 == 0, from);
      expectCutExactly(rest, out);
      if (HasFailure()) {
        keepForReading(program, out);
        return;
      }
    }
  }
  EXPECT_GE(tried, 10);
}

TEST_F(ProgramPath, RunFromHereRefusesALineTheProgramDoesNotHave) {
  const Outcome out = run("G00 X1 Y1\nG01 X2 Y2\n", {}, true, 40);
  EXPECT_FALSE(out.finished);
  EXPECT_EQ(out.message, "There is no line 40 to start from");
}

// A program's words that the panel's switches leave without effect are named when it loads;
// the program still runs.
TEST_F(ProgramPath, WordsThePanelMakesInertAreNamedOnLoad) {
  const fs::path file = dir / "inert.gcode";
  std::ofstream(file) << "G00 X1 Y1\nM04\nG01 X2 F0.5\nM05\nG01 Y2 P40\n";
  HeadlessRun headless(options);
  ASSERT_TRUE(headless.start() && headless.controllerReady());
  Workbench& bench = headless.workbench();
  bench.panel().constraints().useM04ForOn = false;
  bench.panel().constraints().useM05ForOff = true;
  bench.panel().model().gcodeSetsXYVelocity = false;
  bench.panel().model().gcodeSetsPower = false;
  ASSERT_TRUE(bench.gcodePage().openProgram(file.string()));
  EXPECT_TRUE(bench.runner()->check().ok());
  EXPECT_EQ(bench.panel().model().messageLine,
            "line 2: M04 has no effect while \"Use M04 for ON\" is unchecked; "
            "line 3: F has no effect while \"gcode can modify XY velocity\" is No; "
            "line 5: P has no effect while \"gcode can modify laser power\" is No");
  // With the switches on, nothing is said.
  bench.panel().constraints().useM04ForOn = true;
  bench.panel().model().gcodeSetsXYVelocity = true;
  bench.panel().model().gcodeSetsPower = true;
  bench.panel().model().messageLine.clear();
  ASSERT_TRUE(bench.gcodePage().openProgram(file.string()));
  EXPECT_EQ(bench.panel().model().messageLine, "");
}

// ---- the standard dialect ----

// Every speed the run sent ("VS n", and "< n" after a segment) is one of the program's feeds,
// F millimetres per minute as counts per second, and every feed that cuts was sent.
void expectSpeedsOfFeeds(const std::vector<double>& feedsMmPerMinute, const ProgramPath::Outcome& out) {
  std::set<long> expected;
  for (double f : feedsMmPerMinute) {
    expected.insert(static_cast<long>(f / 60 / 25.4 * out.unitsPerInch));
  }
  std::set<long> sent;
  for (const std::string& c : out.transcript) {
    if (c.rfind("VS ", 0) == 0) sent.insert(std::atol(c.c_str() + 3));
    const size_t mark = c.find(" < ");
    if (mark != std::string::npos) sent.insert(std::atol(c.c_str() + mark + 3));
  }
  EXPECT_EQ(sent, expected);
}

// A program as laser tools write them: millimetres, F per minute, M3 with S, S0 and S changes
// inside a run of cuts, R arcs both ways round and both ways long, dwells; and its cuts.
struct StandardProgram {
  GeneratedProgram program;
  std::vector<double> feeds;  // mm/min, of the cuts
};

StandardProgram randomStandardProgram(unsigned seed) {
  std::mt19937 rng(seed);
  auto uniform = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
  };
  auto chance = [&](double p) { return uniform(0, 1) < p; };
  StandardProgram out;
  GeneratedProgram& program = out.program;
  program.name = "standard seed " + std::to_string(seed);
  std::ostringstream text;
  text << "%\nO" << seed << " (generated)\nG21 G90 G94 G17\nM8\n";
  int line = 5;
  double x = 0, y = 0;  // inches, as written
  bool laserOn = false;
  int power = 0;
  double feed = 0;
  auto mm = [](double inches) {
    char b[32];
    std::snprintf(b, sizeof b, "%.4f", inches * 25.4);
    return std::string(b);
  };
  auto written = [](double inches) { return std::round(inches * 25.4 * 1e4) / 1e4 / 25.4; };
  auto put = [&](const std::string& words) {
    text << words << "\n";
    return line++;
  };
  auto inside = [](double v) { return std::clamp(v, 1.0, 7.0); };
  const int groups = std::uniform_int_distribution<int>(1, 4)(rng);
  for (int g = 0; g < groups; ++g) {
    x = written(uniform(2, 6)), y = written(uniform(2, 6));
    put("G0 X" + mm(x) + " Y" + mm(y));
    feed = std::round(uniform(0.3, 0.95) * 25.4 * 60);
    power = std::uniform_int_distribution<int>(100, 1000)(rng);
    laserOn = true;
    put("M3 S" + std::to_string(power) + " F" + std::to_string(static_cast<int>(feed)));
    const int n = std::uniform_int_distribution<int>(3, 60)(rng);
    for (int k = 0; k < n; ++k) {
      // An S on the line applies to the line's own cut.
      std::string inlinePower;
      int linePower = power;
      const double p = uniform(0, 1);
      if (p < 0.1) {
        linePower = 0;
        inlinePower = " S0";
      } else if (p < 0.25) {
        linePower = std::uniform_int_distribution<int>(1, 1000)(rng);
        inlinePower = " S" + std::to_string(linePower);
      }
      Cut c;
      c.x0 = x, c.y0 = y;
      c.burns = laserOn && linePower > 0;
      if (uniform(0, 1) < 0.55) {
        const double nx = written(inside(x + uniform(-0.6, 0.6)));
        const double ny = written(inside(y + uniform(-0.6, 0.6)));
        c.fileLine = put("G1 X" + mm(nx) + " Y" + mm(ny) + inlinePower);
        c.x1 = nx, c.y1 = ny;
        x = nx, y = ny;
      } else {
        // An R arc: not a whole circle and not near a half one, where the centre R gives is
        // not well defined by the written numbers.
        const double r = uniform(0.15, 0.8), toward = uniform(0, 2 * M_PI);
        const double cx = x + r * std::cos(toward), cy = y + r * std::sin(toward);
        if (cx - r < 1 || cx + r > 7 || cy - r < 1 || cy + r > 7) continue;
        double sweep = uniform(0.15, 0.85) * M_PI;
        if (chance(0.4)) sweep = 2 * M_PI - sweep;  // the long way: a negative R
        const bool ccw = chance(0.5);
        const double a0 = std::atan2(y - cy, x - cx);
        const double ex = written(cx + r * std::cos(a0 + (ccw ? sweep : -sweep)));
        const double ey = written(cy + r * std::sin(a0 + (ccw ? sweep : -sweep)));
        const double rWritten = std::round(r * 25.4 * 1e4) / 1e4 / 25.4;
        char rText[32];
        std::snprintf(rText, sizeof rText, "%.4f", (sweep > M_PI ? -rWritten : rWritten) * 25.4);
        c.fileLine = put(std::string(ccw ? "G3" : "G2") + " X" + mm(ex) + " Y" + mm(ey) + " R" +
                          rText + inlinePower);
        c.arc = true;
        c.cx = cx, c.cy = cy, c.r = r;
        c.a0 = a0;
        c.da = ccw ? sweep : -sweep;
        c.x1 = ex, c.y1 = ey;
        x = ex, y = ey;
      }
      power = linePower;  // the line was written: its S holds from here on
      if (std::find(out.feeds.begin(), out.feeds.end(), feed) == out.feeds.end()) {
        out.feeds.push_back(feed);
      }
      program.cuts.push_back(c);
      if (chance(0.05)) put("G4 P0.3");
      if (chance(0.05)) {
        laserOn = false;
        put("M5");
      } else if (!laserOn && chance(0.5)) {
        laserOn = true;
        put("M3");
      }
    }
    put("M5");
    laserOn = false;
  }
  put("M9");
  put("G28");
  put("M30");
  text << "%\n";
  program.text = text.str();
  return out;
}

TEST_F(ProgramPath, StandardDialectProgramsBurnExactlyTheirLitCutsAtTheirFeeds) {
  dialect = gcode::Dialect::Standard;
  for (unsigned seed = 1; seed <= 24; ++seed) {
    const StandardProgram standard = randomStandardProgram(seed);
    const Outcome out = run(standard.program.text);
    expectCutExactly(standard.program, out);
    expectSpeedsOfFeeds(standard.feeds, out);
    if (HasFailure()) {
      keepForReading(standard.program, out);
      break;
    }
  }
}

TEST_F(ProgramPath, StandardDialectProgramsPausedAndResumedAreCutOnceAndWhole) {
  dialect = gcode::Dialect::Standard;
  std::mt19937 rng(28);
  for (unsigned seed = 40; seed < 52; ++seed) {
    const StandardProgram standard = randomStandardProgram(seed);
    std::vector<int64_t> pauses;
    for (int k = 0; k < 2; ++k) pauses.push_back(std::uniform_int_distribution<int64_t>(500, 15000)(rng));
    std::sort(pauses.begin(), pauses.end());
    const Outcome out = run(standard.program.text, pauses);
    expectCutExactly(standard.program, out);
    if (HasFailure()) {
      keepForReading(standard.program, out);
      break;
    }
  }
}

// A fixture in the style of a CAM post-processor's laser program (N words, comments, metric,
// F per minute, S, M03/M05 round each part, I/J and R arcs, an S0 gap, a dwell, M8/M9, %
// and O framing), against the parts as drawn here.
TEST_F(ProgramPath, CamStyleProgramCutsItsParts) {
  dialect = gcode::Dialect::Standard;
  std::ifstream in(std::string(VORN_SOURCE_DIR) + "/tests/fixtures/gcode/cam-laser-parts.nc");
  std::stringstream text;
  text << in.rdbuf();
  GeneratedProgram program;
  program.name = "cam-laser-parts.nc";
  program.text = text.str();
  const double mm = 1 / 25.4;
  auto line = [&](double x0, double y0, double x1, double y1, bool burns = true) {
    Cut c;
    c.x0 = x0 * mm, c.y0 = y0 * mm, c.x1 = x1 * mm, c.y1 = y1 * mm;
    c.burns = burns;
    program.cuts.push_back(c);
  };
  auto arc = [&](double cx, double cy, double r, double a0, double da) {
    Cut c;
    c.arc = true;
    c.cx = cx * mm, c.cy = cy * mm, c.r = r * mm, c.a0 = a0, c.da = da;
    c.pointAt(0, c.x0, c.y0);
    c.pointAt(1, c.x1, c.y1);
    program.cuts.push_back(c);
  };
  // The first workpiece: the rectangle (30,30)-(50,40).
  line(30, 30, 50, 30), line(50, 30, 50, 40), line(50, 40, 30, 40), line(30, 40, 30, 30);
  // The second workpiece: the circle of radius 8 round (80,35), from its right, counter-clockwise.
  arc(80, 35, 8, 0, M_PI), arc(80, 35, 8, M_PI, M_PI);
  // The third workpiece: the slot, its ends half circles of radius 5 round (70,70) and (40,70).
  line(40, 65, 70, 65), arc(70, 70, 5, -M_PI / 2, M_PI), line(70, 75, 40, 75),
      arc(40, 70, 5, M_PI / 2, M_PI);
  // The fourth workpiece: the score line and its gap at S0.
  line(30, 90, 50, 90), line(50, 90, 60, 90, false), line(60, 90, 80, 90);
  const Outcome out = run(program.text);
  expectCutExactly(program, out);
  expectSpeedsOfFeeds({1500, 900, 1200}, out);
  // The dwell is machine time: the same program without it ends half a second sooner.
  std::string without = program.text;
  without.erase(without.find("N290 G4 P0.5\n"), std::string("N290 G4 P0.5\n").size());
  const Outcome quicker = run(without);
  ASSERT_TRUE(quicker.finished);
  EXPECT_NEAR(out.machineMs - quicker.machineMs, 550, 100);
}

// In the machine's dialect the same file is refused, and the refusal says which dialect
// reads it.
TEST_F(ProgramPath, CamStyleProgramInTheMachineDialectSaysWhichDialectReadsIt) {
  std::ifstream in(std::string(VORN_SOURCE_DIR) + "/tests/fixtures/gcode/cam-laser-parts.nc");
  std::stringstream text;
  text << in.rdbuf();
  const Outcome out = run(text.str());
  EXPECT_FALSE(out.finished);
  EXPECT_EQ(out.message.rfind("line 2: O is not understood (the standard G-code dialect reads it)", 0), 0u)
      << out.message;
}

}  // namespace
}  // namespace vorn
