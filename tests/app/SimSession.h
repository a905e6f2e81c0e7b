// A session on the simulated controller and a virtual clock, with its files in a fresh folder:
// what the panel tests drive.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/Session.h"
#include "core/Notifier.h"
#include "sim/SimController.h"
#include "sim/SimLibrary.h"
#include "support/ScratchDir.h"

namespace vorn::test {

// Owns the scratch folder and the session, and keeps plain pointers to the clock and the
// simulator. The session owns those two objects, so the pointers are valid only while session is
// set.
class SimSession {
 public:
  explicit SimSession(const std::string& name, bool withProgram = true)
      : scratch("vorn-" + name), dir(scratch.dir()) {
    std::filesystem::create_directories(dir / "data");
    if (withProgram) {
      // The controller program is copied only when withProgram is true; without it, start-up has
      // no program file to download.
      std::filesystem::copy_file(std::filesystem::path(VORN_SOURCE_DIR) / "share" / "vesta5.dmc",
                                 dir / "data" / "vesta5.dmc");
    }
    paths.settingsFile = (dir / "vorn V 4.settings").string();
    paths.logDir = (dir / "logging/").string();
    paths.dataDir = (dir / "data").string();
    auto clock = std::make_unique<VirtualClock>();
    // The raw pointers are taken before the unique_ptrs are moved into the Session.
    clockPtr = clock.get();
    auto library = std::make_unique<sim::SimLibrary>(*clock);
    simulator = &library->controller();
    session = std::make_unique<Session>(std::move(clock), std::move(library), notifier, paths);
  }
  ~SimSession() {
    // Ends the session while the notifier, the paths and the scratch folder it was given still
    // exist.
    session.reset();
  }

  bool startUp() { return session->startUp(); }
  ControlPanel& panel() { return session->panel; }
  MachineDocument& doc() { return session->doc; }
  // Transcript lines received since the last call.
  std::vector<std::string> sent() {
    const auto& all = simulator->transcript();
    // seen_ counts the transcript lines already handed out, so each call returns only the lines
    // added since the previous one.
    std::vector<std::string> out(all.begin() + static_cast<long>(seen_), all.end());
    seen_ = all.size();
    return out;
  }
  // Each tick moves the virtual clock by 100 ms and lets the panel run once, so tick(5) covers
  // half a second.
  void tick(int count = 1) {
    for (int i = 0; i < count; ++i) {
      clockPtr->advance(std::chrono::milliseconds(100));
      session->panel.tick();
    }
  }

  ScratchDir scratch;
  const std::filesystem::path& dir;
  Paths paths;
  RecordingNotifier notifier;
  VirtualClock* clockPtr = nullptr;
  sim::SimController* simulator = nullptr;
  std::unique_ptr<Session> session;

 private:
  size_t seen_ = 0;
};

}  // namespace vorn::test
