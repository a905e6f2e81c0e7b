// vorn info PROGRAM: loads and previews a G-code program as the G-code page does and prints
// what the preview found, one line each - how an operator checks a program's extent before
// cutting.
#include <cstdio>

#include "cli/Headless.h"
#include "config/MachineSettings.h"
#include "core/InputFile.h"
#include "gcode/GcodePreview.h"
#include "gcode/GcodeProgram.h"
#include "gcode/ProgramCheck.h"

namespace {

int runInfo(const std::vector<std::string>& argv) {
  vorn::CommandLineArgs args(argv, {"metric"});
  if (!args.error().empty()) return vorn::cli::fail(args.error());
  auto unknown = args.unknown(
      {"metric", "settings", "log-dir", "data-dir", "controller", "transcript", "burn"});
  if (!unknown.empty()) return vorn::cli::fail("unknown option " + unknown.front());
  if (args.positional().size() != 1) return vorn::cli::fail("usage: vorn info PROGRAM [--metric]");
  const std::string& path = args.positional().front();

  using namespace vorn::gcode;
  GcodeProgram program;
  if (std::string problem = vorn::inputFileProblem(path); !problem.empty()) return vorn::cli::fail(problem);
  if (!program.loadFile(path)) return vorn::cli::fail("cannot read '" + path + "'");

  StandaloneInterpreterHost host;
  host.metric = args.has("metric") ? 1 : 0;
  GcodeInterpreter interpreter(host);
  GcodeModal modal;
  PreviewStores stores;
  const PreviewResult r = previewProgram(program, interpreter, modal, stores);

  // The travel comes from the machine settings in use, when there are any.
  vorn::cli::HeadlessOptions options;
  std::string error = vorn::cli::readCommonOptions(args, options);
  if (!error.empty()) return vorn::cli::fail(error);
  vorn::MachineSettings settings;
  vorn::SettingsReadResult read = vorn::readSettingsFile(options.paths.settingsFile, settings);
  if (read.ok) settings = read.contents.values;
  const ProgramCheck check = checkProgram(
      program, host.inputs, interpreter.offsets(), host.metric,
      {settings.axisLengthX, settings.axisLengthY, settings.axisLengthZ});

  // Values are as the program writes them: in its own units after a G20 or G21.
  const char* unit = check.metricAtEnd ? "mm" : "in";
  std::printf("list lines: %zu, lineCount: %d\n", program.size(), program.lineCount());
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
      std::fprintf(stderr, "vorn: line %d: %s\n", issue.fileLine, issue.reason.c_str());
    }
    if (check.issueCount > check.issues.size()) {
      std::fprintf(stderr, "vorn: ... and %zu more\n", check.issueCount - check.issues.size());
    }
    return vorn::cli::fail("'" + path + "' cannot run: " + check.summary());
  }
  return 0;
}

}  // namespace

VORN_CLI_COMMAND("info", "info PROGRAM [--metric]",
                 "load and preview a G-code program; print its lines, extent and moves", runInfo);
