// A started session on a virtual clock with the manual-motion pages installed, its controller
// library recording every command, and temporary files that are removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "RecordingLibrary.h"
#include "app/Session.h"
#include "core/Clock.h"
#include "core/Notifier.h"
#include "motion/MotionPages.h"
#include "support/ScratchDir.h"

namespace vorn::testing {

class MotionFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Paths paths{dir_ + "/settings", dir_ + "/log/", dir_, dir_ + "/user"};
    auto library = std::make_unique<RecordingLibrary>();
    library_ = library.get();
    session = std::make_unique<Session>(std::make_unique<VirtualClock>(), std::move(library),
                                        notifier, paths);
    session->startUp();
    pages = std::make_unique<MotionPages>(session->panel);
    library_->sent.clear();
  }
  void TearDown() override {
    pages.reset();
    session.reset();
  }

  ControlPanel& panel() { return session->panel; }
  JogPanel& jog() { return pages->jog; }
  // The commands sent since the last call.
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    out.swap(library_->sent);
    return out;
  }
  // Puts an axis's position readout at `inches`, in the panel's units.
  void setPosition(int axis, double inches) {
    panel().model().readouts[axis].value = panel().toDisplay(inches);
  }

  RecordingNotifier notifier;
  std::unique_ptr<Session> session;
  std::unique_ptr<MotionPages> pages;
  RecordingLibrary* library_ = nullptr;

 private:
  test::ScratchDir scratch_{"vorn-motion"};
  const std::string dir_ = scratch_.dir().string();
};

// The speed set-up as sent with the default settings and all slides at 100 %, after the first
// one (Z and A speeds already sent).
inline const std::vector<std::string> kSetUp = {"SP 40000,40000;VS40000,40000",
                                                "AC 500000,500000,500000,500000",
                                                "DC 500000,500000,500000,500000"};

inline std::vector<std::string> withSetUp(std::vector<std::string> tail) {
  std::vector<std::string> all = kSetUp;
  all.insert(all.end(), tail.begin(), tail.end());
  return all;
}

}  // namespace vorn::testing
