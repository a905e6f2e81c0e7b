// vorn info PROGRAM: loads and previews a G-code program as the G-code page does and prints
// what the preview found, one line each - how an operator checks a program's extent before
// cutting - and how long the run will take: the run is made whole on a private simulated
// controller with the options "vorn run" would be given. --no-estimate leaves the estimate out
// (on a long program it takes far longer than reading and checking it).
#include <cstdio>
#include <filesystem>

#include "cli/Headless.h"
#include "cli/RunOptionsCli.h"
#include "config/MachineSettings.h"
#include "core/Format.h"
#include "core/InputFile.h"
#include "gcode/ProgramSurvey.h"
#include "workbench/JobEstimate.h"

namespace {

int runInfo(const std::vector<std::string>& argv) {
  std::vector<std::string> switches = vorn::cli::runTimingSwitches();
  switches.push_back("no-estimate");
  vorn::CommandLineArgs args(argv, switches);
  if (!args.error().empty()) return vorn::cli::fail(args.error());
  std::vector<std::string> known = vorn::cli::commonOptionNames();
  for (const std::string& name : vorn::cli::runTimingOptionNames()) known.push_back(name);
  known.push_back("no-estimate");
  auto unknown = args.unknown(known);
  if (!unknown.empty()) return vorn::cli::fail("unknown option " + unknown.front());
  if (args.positional().size() != 1) {
    return vorn::cli::fail("usage: vorn info PROGRAM [--no-estimate] [the options of vorn run]");
  }
  vorn::cli::RunTimingOptions timing;
  if (std::string error = vorn::cli::readRunTiming(args, timing); !error.empty()) {
    return vorn::cli::fail(error);
  }
  const std::string& path = args.positional().front();

  using namespace vorn::gcode;
  if (const vorn::Outcome readable = vorn::checkInputFile(path); !readable.ok()) {
    return vorn::cli::fail(readable.reason());
  }

  // The travel comes from the machine settings in use, when there are any.
  vorn::cli::HeadlessOptions options;
  std::string error = vorn::cli::readCommonOptions(args, options);
  if (!error.empty()) return vorn::cli::fail(error);
  vorn::MachineSettings settings;
  vorn::SettingsReadResult read = vorn::readSettingsFile(options.paths.settingsFile, settings);
  if (read.outcome.ok()) settings = read.contents.values;

  // One reading of the file gives the preview's box and counts and the check; the list and
  // the preview's points are not needed here and are not kept.
  StandaloneInterpreterHost host;
  host.panelUnits = args.has("metric") ? vorn::Units::Millimetres : vorn::Units::Inches;
  host.inputs.dialect = timing.timing.dialect.dialect;
  host.inputs.maximumS = timing.timing.dialect.maximumS;
  const SurveySetup surveySetup{
      host,
      PathOffsets{},
      {settings.axisLengthX, settings.axisLengthY, settings.axisLengthZ,
       slowestCutSpeed(settings.cuttingVelocityXY), settings.cuttingVelocityXY}};
  ProgramSurvey survey;
  if (!surveyProgramFile(path, surveySetup, survey)) return vorn::cli::fail("cannot read '" + path + "'");
  const PreviewResult& r = survey.preview;
  const ProgramCheck& check = survey.check;

  // Values are as the program writes them: in its own units after a G20 or G21.
  const char* unit = vorn::unitSymbol(check.unitsAtEnd);
  std::printf("list lines: %zu, lineCount: %d\n", survey.listLines, survey.lineCount);
  std::printf("X minimum: %.4f %s, maximum: %.4f %s\n", r.xMinimum, unit, r.xMaximum, unit);
  std::printf("Y minimum: %.4f %s, maximum: %.4f %s\n", r.yMinimum, unit, r.yMaximum, unit);
  std::printf("Z min: %.4f %s, max: %.4f %s\n", r.zMin, unit, r.zMax, unit);
  std::printf("Offset from 0: X %.4f %s, Y %.4f %s\n", r.offsetX, unit, r.offsetY, unit);
  std::printf("rapid moves stored: %zu, dropped: %zu\n", r.rapidMovesStored, r.rapidMovesDropped);
  std::printf("feed points stored: %zu, dropped: %zu\n", r.feedPointsStored, r.feedPointsDropped);
  std::printf("rapid moves: %zu, cuts: %zu\n", r.rapidMoves, r.cuts);
  std::printf("motion: %.4f in\n", check.totalMotion);
  if (!check.ok()) {
    for (const ProgramIssue& issue : check.issues) {
      if (issue.fileLine > 0) {
        std::fprintf(stderr, "vorn: line %d: %s\n", issue.fileLine, issue.reason.c_str());
      } else {
        std::fprintf(stderr, "vorn: %s\n", issue.reason.c_str());
      }
    }
    if (check.issueCount > check.issues.size()) {
      std::fprintf(stderr, "vorn: ... and %zu more\n", check.issueCount - check.issues.size());
    }
    return vorn::cli::fail("'" + path + "' cannot run: " + check.summary());
  }
  if (args.has("no-estimate")) return 0;

  // Whatever --controller names, the estimate runs on a simulated controller of its own. A
  // settings file that is there but refused would refuse the run as well.
  std::error_code missing;
  if (!read.outcome.ok() && std::filesystem::exists(options.paths.settingsFile, missing)) {
    return vorn::cli::fail("no time estimate: " + read.outcome.reason(), 1);
  }
  vorn::EstimateSetup setup;
  setup.settings = settings;
  setup.dataDir = options.paths.dataDir;
  setup.timing = timing.timing;
  if (timing.recipe && timing.recipe->speed > 0) setup.timing.xyVelocity = timing.recipe->speed;
  vorn::cli::ProgressLine progress;
  const vorn::Estimate estimate = vorn::estimateProgram(path, setup, [&progress](double done) {
    progress.show(vorn::format("estimating: %3.0f%%", done * 100));
    return true;
  });
  progress.finish();
  if (!estimate.ok) return vorn::cli::fail("no time estimate: " + estimate.problem, 1);
  std::printf("estimated machine time: %s\n", vorn::formatMachineTime(estimate.machineMs).c_str());
  return 0;
}

}  // namespace

VORN_CLI_COMMAND("info",
                 "info PROGRAM [--no-estimate] [--arm] [--lathe] [--no-z-inhibit] [--holdoff MS] [--lead MS] "
                 "[--xy-velocity IPS | --material NAME] [--gcode-velocity on|off] "
                 "[--gcode-power on|off] [--metric] [--dialect machine|standard] [--max-s S]",
                 "load and preview a G-code program; print its lines, extent, moves and the "
                 "estimated machine time of its run (not with --no-estimate)",
                 runInfo);
