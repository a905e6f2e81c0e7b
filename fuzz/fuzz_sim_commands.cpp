// Fuzzes the simulated controller's command parser: each input line is a command string sent
// to the controller, with a little virtual time between them so motion and sequences run too.
// Every answer must be made only of the family's answers: data lines, ":" and "?".
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/Clock.h"
#include "sim/SimController.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vorn::VirtualClock clock;
  vorn::sim::SimController sim(clock);
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  int lines = 0;
  while (start <= input.size() && lines < 200) {
    size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    std::string line(input.substr(start, end - start));
    std::string answer = sim.command(line);
    if (answer.empty()) std::abort();
    char last = answer.back();
    if (last != ':' && last != '?') std::abort();
    clock.advance(std::chrono::milliseconds(20));
    ++lines;
    start = end + 1;
  }
  // The input as a program: downloaded and run for a while from its start and its labels.
  if (sim.downloadProgramText(input) == 0) {
    sim.command("XQ");
    for (size_t i = 0; i < sim.programLines().size() && i < 8; ++i) {
      const std::string& line = sim.programLines()[i];
      if (!line.empty() && line[0] == '#') sim.command("XQ " + line.substr(0, line.find_first_of(";, ")) + "," + std::to_string(i % 8));
    }
    clock.advance(std::chrono::milliseconds(300));
    sim.catchUp();
  }
  uint32_t written = 0;
  sim.command("DM Fz[50]");
  sim.arrayDownload("Fz", 0, 60, input, &written);
  sim.refreshRecord();
  return 0;
}
