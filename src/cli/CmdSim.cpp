// vorn sim: the simulated controller as a console (a command string per input line, answered as
// a terminal on the controller shows it) and, with --listen, as a network controller. Real time.
// Lines starting with "!" are the simulator's own console commands (faults, burn picture).
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "cli/Cli.h"
#include "config/MachineSettings.h"
#include "core/InputFile.h"
#include "core/OutputFile.h"
#include "core/Clock.h"
#include "sim/SimController.h"
#include "sim/SimServer.h"

namespace {

// Set only by onSignal and polled by the main loop in runSim; it is atomic because the handler
// writes it asynchronously.
std::atomic<bool> stopSignal{false};

// The handler only sets the flag; the loop does the stopping.
void onSignal(int) { stopSignal = true; }

// A terminal shows CR LF as line ends.
std::string terminalText(const std::string& answer) {
  // Every CR is dropped, not just those before LF, so CR LF becomes LF and a lone CR vanishes.
  std::string out;
  for (char c : answer)
    if (c != '\r') out += c;
  return out;
}

// Maps a one-letter axis name, in either case, to an index: X 0, Y 1, Z 2, and W or A 3. Anything
// else gives -1; for example "a" becomes 'A', then 'W', then 3, and "XY" gives -1.
int axisOf(const std::string& name) {
  static const std::string letters = "XYZW";
  if (name.size() != 1) return -1;
  char c = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  if (c == 'A') c = 'W';  // the operator's name for the fourth axis
  size_t i = letters.find(c);
  return i == std::string::npos ? -1 : static_cast<int>(i);
}

// The simulated machine takes its encoder resolution and travel from the settings file.
bool readSettings(const std::string& path, vorn::sim::SimConfig* config, std::string* error) {
  if (const vorn::Outcome readable = vorn::checkInputFile(path); !readable.ok()) {
    *error = readable.reason();
    return false;
  }
  // The file is read over a default MachineSettings, and only its values are used below.
  vorn::SettingsReadResult read = vorn::readSettingsFile(path, vorn::MachineSettings{});
  if (!read.outcome.ok()) {
    *error = read.outcome.reason();
    return false;
  }
  const vorn::MachineSettings& m = read.contents.values;
  // Four axes have counts per inch and only three have lengths. Each check is written as !(in
  // range), so a NaN is refused as well. A failure part-way leaves the earlier axes already
  // written into config.
  const double cpi[4] = {m.countsPerInchX, m.countsPerInchY, m.countsPerInchZ, m.countsPerInchW};
  const double length[3] = {m.axisLengthX, m.axisLengthY, m.axisLengthZ};
  for (int i = 0; i < 4; ++i) {
    if (!(cpi[i] >= 1 && cpi[i] <= 1e7)) {
      *error = "the settings file '" + path + "' has an unusable counts per inch";
      return false;
    }
    config->countsPerInch[i] = cpi[i];
  }
  for (int i = 0; i < 3; ++i) {
    if (!(length[i] > 1 && length[i] <= 1000)) {
      *error = "the settings file '" + path + "' has an unusable axis length";
      return false;
    }
    config->axisLengthInches[i] = length[i];
  }
  return true;
}

// "!" console commands; returns the text to show.
std::string consoleCommand(const std::string& line, vorn::sim::SimController& sim, vorn::sim::SimServer* server,
                           double burnDpi) {
  // Skips the leading "!", and the first word picks the command. An empty or unknown word returns
  // the help text at the end.
  std::istringstream in(line.substr(1));
  std::string word;
  in >> word;
  if (word == "reject") {
    std::string pattern;
    // The rest of the line after any whitespace is the pattern. An empty pattern clears rejection,
    // as the reply says.
    std::getline(in >> std::ws, pattern);
    sim.rejectPattern(pattern);
    return pattern.empty() ? "no commands rejected" : "rejecting commands containing '" + pattern + "'";
  }
  if (word == "servo") {
    std::string axis;
    // seconds starts at -1 so that a missing or unparsable value fails the check below.
    double seconds = -1;
    in >> axis >> seconds;
    int i = axisOf(axis);
    if (i < 0 || !(seconds >= 0)) return "usage: !servo AXIS SECONDS";
    // The drop time is the simulator's current time plus the delay, whereas --servo-fault in
    // runSim passes its seconds with nothing added.
    sim.injectServoFault(i, std::chrono::microseconds(sim.simTimeUs() + static_cast<int64_t>(seconds * 1e6)));
    return "servo of " + axis + " drops in " + std::to_string(seconds) + " s";
  }
  if (word == "limit") {
    std::string axis, which, state;
    in >> axis >> which >> state;
    int i = axisOf(axis);
    if (i < 0 || (which != "forward" && which != "reverse") || (state != "on" && state != "off"))
      return "usage: !limit AXIS forward|reverse on|off";
    sim.forceLimit(i, which == "forward", state == "on");
    return which + " limit of " + axis + " " + state;
  }
  if (word == "arraybusy") {
    sim.injectArrayBusyOnce();
    return "the next array download answers busy";
  }
  if (word == "silent") {
    std::string state;
    in >> state;
    if (state != "on" && state != "off") return "usage: !silent on|off";
    sim.setSilent(state == "on");
    return state == "on" ? "the controller stops answering" : "the controller answers again";
  }
  if (word == "drop") {
    // server is null unless --listen started one.
    if (!server) return "not listening";
    server->dropConnection();
    return "connection dropped";
  }
  if (word == "burn") {
    std::string path;
    in >> path;
    if (path.empty()) return "usage: !burn FILE.png";
    // Uses the --burn-dpi value, 200 when the option is absent.
    return sim.renderBurn(path, burnDpi) ? "wrote " + path : "could not write " + path;
  }
  return "console commands: !reject [PATTERN], !servo AXIS SECONDS, !limit AXIS forward|reverse on|off,\n"
         "  !arraybusy, !silent on|off, !drop, !burn FILE.png";
}

// Sets up the simulator from the options, then loops until SIGINT or SIGTERM, reading console
// lines or, once stdin ends with a server running, idling. Afterwards it stops the server, flushes
// the transcript and writes any burn picture, in that order.
int runSim(const std::vector<std::string>& argv) {
  vorn::CommandLineArgs args(argv, {});
  if (!args.error().empty()) return vorn::cli::fail(args.error());
  auto unknown = args.unknown({"transcript", "settings", "listen", "burn", "burn-dpi", "reject", "servo-fault",
                               "log-dir", "data-dir", "controller"});
  if (!unknown.empty()) return vorn::cli::fail("unknown option " + unknown.front());
  if (!args.positional().empty()) return vorn::cli::fail("unexpected argument '" + args.positional().front() + "'");

  vorn::sim::SimConfig config;
  config.transcriptLinesKept = 0;  // a session can run for days; the transcript file keeps it all
  if (auto settings = args.value("settings")) {
    std::string error;
    if (!readSettings(*settings, &config, &error)) return vorn::cli::fail(error);
  }
  double burnDpi = 200;
  if (auto dpi = args.value("burn-dpi")) {
    char* end = nullptr;
    // end equal to the start means no digits were read, and a non-zero *end means trailing text.
    // The range test accepts any value above 0 up to 2400.
    burnDpi = std::strtod(dpi->c_str(), &end);
    if (end == dpi->c_str() || *end || !(burnDpi > 0 && burnDpi <= 2400)) return vorn::cli::fail("--burn-dpi needs a number from 1 to 2400");
  }

  vorn::SystemClock clock;
  vorn::sim::SimController sim(clock, config);
  std::unique_ptr<std::ofstream> transcript;
  if (auto path = args.value("transcript")) {
    // A server's live log, written in place as it grows; never through a link or into a FIFO.
    if (const vorn::Outcome writable = vorn::checkOutputPath(*path); !writable.ok()) {
      return vorn::cli::fail("cannot write the transcript: " + writable.reason());
    }
    // The transcript is truncated, so each session starts it empty.
    transcript = std::make_unique<std::ofstream>(*path, std::ios::out | std::ios::trunc);
    if (!*transcript) return vorn::cli::fail("cannot write the transcript '" + *path + "'");
    sim.setTranscriptStream(transcript.get());
  }
  // Sets the same rejection pattern that "!reject" sets at the console.
  if (auto pattern = args.value("reject")) sim.rejectPattern(*pattern);
  for (const std::string& fault : args.values("servo-fault")) {
    size_t at = fault.find('@');
    int axis = at == std::string::npos ? -1 : axisOf(fault.substr(0, at));
    double seconds = at == std::string::npos ? -1 : std::atof(fault.c_str() + at + 1);
    if (axis < 0 || !(seconds >= 0)) return vorn::cli::fail("--servo-fault needs AXIS@SECONDS, such as X@2.5");
    sim.injectServoFault(axis, std::chrono::microseconds(static_cast<int64_t>(seconds * 1e6)));
  }

  std::unique_ptr<vorn::sim::SimServer> server;
  if (auto listen = args.value("listen")) {
    std::string host;
    uint16_t port = 0;
    // The colon test requires a written port, even though splitHostPort is given 23 as a default.
    if (!vorn::sim::splitHostPort(*listen, 23, &host, &port) || listen->find(':') == std::string::npos)
      return vorn::cli::fail("--listen needs HOST:PORT");
    server = std::make_unique<vorn::sim::SimServer>(sim);
    std::string error;
    if (!server->start(host, port, &error)) return vorn::cli::fail(error);
    std::fprintf(stderr, "vorn sim: listening on %s:%u\n", host.c_str(), server->port());
    // Only a warning: a server on a non-loopback address still runs.
    if (!server->loopbackOnly()) {
      std::fprintf(stderr,
                   "vorn sim: warning: %s is not a loopback address; the port has no access "
                   "control, and anyone who can reach it commands the machine\n",
                   host.c_str());
    }
  }

  struct sigaction action {};
  action.sa_handler = onSignal;  // no SA_RESTART: a blocked read returns on the signal
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  std::string line;
  // console is true until stdin ends. Without a server, that ends the session; with one, the loop
  // turns to sleeping and catchUp.
  bool console = true;
  while (!stopSignal) {
    if (console) {
      if (!std::getline(std::cin, line)) {
        console = false;
        if (!server) break;
        continue;
      }
      // Drops the CR of a CR LF line end so commands from such input compare and parse as typed.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty() && line.front() == '!') {
        std::cout << consoleCommand(line, sim, server.get(), burnDpi) << std::endl;
      } else {
        std::cout << terminalText(sim.command(line)) << std::endl;
      }
      // Messages the simulator queued are printed after each answer, with CRs removed like the
      // answer itself.
      for (const std::string& message : sim.takeMessages()) std::cout << terminalText(message) << std::flush;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      // With the console closed, the loop only sleeps 100 ms and calls catchUp, rechecking the
      // stop flag each time.
      sim.catchUp();
    }
  }
  // The server is stopped before the transcript flush and the burn picture.
  if (server) server->stop();
  // A failed flush exits with 1. args.value("transcript") is there, because transcript is only set
  // when that option was given.
  if (transcript && !transcript->flush()) {
    return vorn::cli::fail("writing the transcript '" + *args.value("transcript") + "' failed; it is incomplete", 1);
  }
  // The picture is drawn once, at the end of the session, from what the simulator holds then.
  if (auto burn = args.value("burn")) {
    if (!sim.renderBurn(*burn, burnDpi)) return vorn::cli::fail("cannot write the burn picture '" + *burn + "'");
  }
  return 0;
}

}  // namespace

// Registers the command under "sim" with its usage text and description.
VORN_CLI_COMMAND("sim",
                 "sim [--listen HOST:PORT] [--transcript FILE] [--burn FILE.png] [--burn-dpi N] [--settings FILE]",
                 "the simulated controller as a console or a network server", runSim);
