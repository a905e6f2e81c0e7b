// vorn check: connect, run the start-up sequence, print the identification line.
#include <cstdio>

#include "cli/Headless.h"

namespace {

int runCheck(const std::vector<std::string>& argv) {
  vorn::CommandLineArgs args(argv, {});
  vorn::cli::HeadlessOptions options;
  std::string error = vorn::cli::readCommonOptions(args, options);
  if (!error.empty()) return vorn::cli::fail(error);
  auto unknown = args.unknown(vorn::cli::commonOptionNames());
  if (!unknown.empty()) return vorn::cli::fail("unknown option " + unknown.front());
  if (!args.positional().empty()) {
    return vorn::cli::fail("unexpected argument '" + args.positional().front() + "'");
  }
  vorn::cli::HeadlessRun run(options);
  if (!run.start()) return vorn::cli::fail(run.error());
  vorn::ControlPanel& panel = run.workbench().panel();
  if (!run.controllerReady()) {
    std::printf("%s\n", panel.model().messageLine.c_str());
    return 1;
  }
  std::printf("%s\n", panel.identification().c_str());
  if (!run.finishFiles()) return vorn::cli::fail(run.error(), 1);
  return 0;
}

}  // namespace

VORN_CLI_COMMAND("check", "check [--controller ...] [--transcript FILE]",
                 "connect, run the start-up sequence, print the identification line", runCheck);
