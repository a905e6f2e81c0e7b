/*
 * Reads the run-timing options of a job command into a JobTiming and an optional material recipe.
 * readRunTiming checks the numeric and on/off options first, then the dialect, then the material,
 * and fills the remaining timing fields only once all are sound. It returns the first refusal, or
 * an empty string.
 */
#include "cli/RunOptionsCli.h"

#include "cli/Headless.h"
#include "cli/MaterialOption.h"

namespace vorn::cli {

std::vector<std::string> runTimingSwitches() { return {"arm", "lathe", "no-z-inhibit", "metric"}; }

std::vector<std::string> runTimingOptionNames() {
  return {"arm",          "lathe",          "no-z-inhibit", "metric",   "holdoff", "lead",
          "xy-velocity", "gcode-velocity", "gcode-power",  "material", "dialect", "max-s"};
}

std::string readDialect(const CommandLineArgs& args, gcode::DialectChoice& out) {
  std::string error;
  if (const auto name = args.value("dialect"); name && !gcode::dialectFromName(*name, out.dialect)) {
    return "--dialect is machine or standard, not '" + *name + "'";
  }
  // An absent --max-s keeps maximumS unchanged; the lower bound 0.001 keeps a given value above
  // zero.
  if (!readNumber(args, "max-s", 0.001, 1e9, out.maximumS, error)) return error;
  return {};
}

std::string readRunTiming(const CommandLineArgs& args, RunTimingOptions& out) {
  std::string error;
  // velocity starts at -1 so that an absent --xy-velocity can be told apart from a given one,
  // since the lower bound 0.001 puts every given value above 0.
  double holdoff = 0, lead = 0, velocity = -1;
  bool gcodeVelocity = false, gcodePower = false;
  if (!readNumber(args, "holdoff", 0, 60000, holdoff, error) ||
      !readNumber(args, "lead", 0, 1000, lead, error) ||
      !readNumber(args, "xy-velocity", 0.001, 1000, velocity, error) ||
      !readSwitch(args, "gcode-velocity", gcodeVelocity, error) ||
      !readSwitch(args, "gcode-power", gcodePower, error)) {
    return error;
  }
  if (error = readDialect(args, out.timing.dialect); !error.empty()) return error;
  out.recipe = RecipeFromOption(args, error);
  if (!error.empty()) return error;
  if (out.recipe && velocity > 0) return "--material and --xy-velocity both set the speed";
  JobTiming& t = out.timing;
  t.units = args.has("metric") ? Units::Millimetres : Units::Inches;
  // The constraints' lengths start in inches, as the constraints page's do; a metric run shows
  // them in millimetres. (Converting an inch run "to inches" would divide them by 25.4.)
  if (isMetric(t.units)) t.constraints.applyUnits(t.units);
  t.constraints.latheMode = args.has("lathe");
  t.constraints.inhibitZ = !args.has("no-z-inhibit");
  t.constraints.laserHoldoffMs = holdoff;
  t.gcodeSetsXYVelocity = gcodeVelocity;
  t.gcodeSetsPower = gcodePower;
  t.laserTurnOnMs = lead;
  // A stored 0 means no speed was given, so the motor page's cutting maximum applies, as it also
  // does alongside a recipe.
  t.xyVelocity = velocity > 0 ? velocity : 0;
  t.armed = args.has("arm");
  return {};
}

}  // namespace vorn::cli
