#include "workbench/Controllers.h"

#include "app/Session.h"
#include "sim/SimLibrary.h"
#include "controller/TcpLibrary.h"

namespace vorn {

MachineSettings settingsForSimulator(const std::string& settingsFile) {
  SettingsReadResult read = readSettingsFile(settingsFile, MachineSettings{});
  return read.ok ? read.contents.values : MachineSettings{};
}

ControllerSetup makeController(const std::string& choice, const Clock& clock,
                               const MachineSettings& settings, const std::string& transcriptPath) {
  ControllerSetup setup;
  if (choice == "none") {
    setup.library = std::make_unique<NoController>();
    setup.description = "no controller";
    return setup;
  }
  if (choice == "sim" || choice.empty()) {
    sim::SimConfig config;
    config.countsPerInch = {settings.countsPerInchX, settings.countsPerInchY,
                            settings.countsPerInchZ, settings.countsPerInchW};
    config.axisLengthInches = {settings.axisLengthX, settings.axisLengthY, settings.axisLengthZ,
                               config.axisLengthInches[3]};
    auto library = std::make_unique<sim::SimLibrary>(clock, config);
    setup.simulator = &library->controller();
    if (!transcriptPath.empty()) {
      setup.transcript = std::make_unique<std::ofstream>(transcriptPath, std::ios::trunc);
      if (!*setup.transcript) {
        setup.error = "cannot write the transcript '" + transcriptPath + "'";
        return setup;
      }
      setup.simulator->setTranscriptStream(setup.transcript.get());
    }
    setup.library = std::move(library);
    setup.description = "simulated controller";
    return setup;
  }
  if (choice.rfind("tcp://", 0) == 0) {
    std::string host;
    uint16_t port = 0;
    if (!TcpLibrary::parseAddress(choice, &host, &port)) {
      setup.error = "'" + choice + "' is not a controller address (tcp://HOST[:PORT])";
      return setup;
    }
    setup.library = std::make_unique<TcpLibrary>(host, port);
    setup.description = "controller at " + host + ":" + std::to_string(port);
    return setup;
  }
  setup.error = "unknown controller '" + choice + "' (use sim, none or tcp://HOST[:PORT])";
  return setup;
}

}  // namespace vorn
