// vorn sim: the simulated controller as a console, a command string per input line, answered
// as a terminal on the controller would show it; real time.
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "cli/Cli.h"
#include "core/Clock.h"
#include "sim/SimController.h"

namespace {

// Shows an answer the way a terminal does: CR LF become line ends, prompts stay.
std::string terminalText(const std::string& answer) {
  std::string out;
  for (size_t i = 0; i < answer.size(); ++i) {
    if (answer[i] == '\r') continue;
    out += answer[i];
  }
  return out;
}

int runSim(const std::vector<std::string>& argv) {
  vorn::cli::Args args(argv, {});
  if (!args.error().empty()) return vorn::cli::fail(args.error());
  auto unknown = args.unknown({"transcript", "settings", "listen", "burn", "burn-dpi", "log-dir",
                               "data-dir", "controller"});
  if (!unknown.empty()) return vorn::cli::fail("unknown option " + unknown.front());
  if (!args.positional().empty()) return vorn::cli::fail("unexpected argument '" + args.positional().front() + "'");

  vorn::SystemClock clock;
  vorn::sim::SimConfig config;
  config.transcriptLinesKept = 0;  // a console session can run for days; the file keeps it all
  vorn::sim::SimController controller(clock, config);
  std::unique_ptr<std::ofstream> transcript;
  if (auto path = args.value("transcript")) {
    transcript = std::make_unique<std::ofstream>(*path, std::ios::out | std::ios::trunc);
    if (!*transcript) return vorn::cli::fail("cannot write the transcript '" + *path + "'");
    controller.setTranscriptStream(transcript.get());
  }

  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::cout << terminalText(controller.command(line)) << std::endl;
  }
  return 0;
}

}  // namespace

VORN_CLI_COMMAND("sim", "sim [--listen HOST:PORT] [--transcript FILE] [--burn FILE.png]",
                 "the simulated controller as a console or a network server", runSim);
