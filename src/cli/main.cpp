// vorn - the laser machine program: the desktop program without a sub-command, and headless
// sub-commands for the same jobs.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "controller/CrashStop.h"

#ifdef VORN_HAVE_GUI
int runDesktop(int argc, char** argv);  // src/ui
#endif

namespace {

void printUsage() {
  std::printf(
      "usage: vorn [--controller sim|none|tcp://HOST[:PORT]] [--transcript FILE]\n"
      "            [--pulse-port DEVICE|none] [--screenshots DIR] [--burn FILE.png]\n"
      "            [--burn-dpi N] [FILE...]   the desktop program, with each FILE on its page\n");
  for (const auto& [name, command] : vorn::cli::commands()) {
    std::printf("       vorn %s\n           %s\n", command.usage.c_str(), command.summary.c_str());
  }
  std::printf(
      "options for every command: --settings FILE, --log-dir DIR, --data-dir DIR,\n"
      "  --user-data-dir DIR,\n"
      "  --controller sim|none|tcp://HOST[:PORT], --transcript FILE, --burn FILE.png,\n"
      "  --burn-dpi N, --pulse-port DEVICE\n");
}

}  // namespace

int main(int argc, char** argv) {
  // A crash during a job on a network controller still sends it the stop.
  vorn::crashstop::install();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h" || args[0] == "help")) {
    printUsage();
    return 0;
  }
  if (!args.empty() && args[0].rfind("--", 0) != 0) {
    const auto& commands = vorn::cli::commands();
    auto it = commands.find(args[0]);
    // Not a command but a file (a path, or a name with an extension): the desktop program
    // opens it, as a file manager's "open with" asks.
    std::error_code ec;
    const bool file = args[0].find_first_of("./") != std::string::npos ||
                      std::filesystem::exists(args[0], ec);
    if (it == commands.end() && file) {
#ifdef VORN_HAVE_GUI
      return runDesktop(argc, argv);
#else
      return vorn::cli::fail("this vorn has no desktop program to open '" + args[0] + "'");
#endif
    }
    if (it == commands.end()) {
      printUsage();
      return vorn::cli::fail("unknown command '" + args[0] + "'");
    }
    return it->second.run(std::vector<std::string>(args.begin() + 1, args.end()));
  }
#ifdef VORN_HAVE_GUI
  return runDesktop(argc, argv);
#else
  printUsage();
  return 0;
#endif
}
