// Clock - the one source of time for the core: every wait, timestamp and elapsed time goes
// through it, so tests and headless runs can use virtual time that the simulated controller
// shares.
#pragma once

#include <chrono>
#include <cstdint>

namespace vorn {

class Clock {
 public:
  using Duration = std::chrono::microseconds;

  virtual ~Clock() = default;
  // Time since the clock's own epoch.
  virtual Duration now() const = 0;
  // Blocks (real clock) or moves time forward (virtual clock) by `duration`.
  virtual void sleep(Duration duration) = 0;
  // Wall-clock time for texts meant for people (log lines, file names). A virtual clock
  // reports its start time plus the virtual time elapsed.
  virtual std::chrono::system_clock::time_point wallTime() const = 0;

  void sleepMs(int64_t ms) { sleep(std::chrono::milliseconds(ms)); }
  int64_t nowMs() const { return std::chrono::duration_cast<std::chrono::milliseconds>(now()).count(); }
};

// Real time, for the desktop program and the network server.
class SystemClock final : public Clock {
 public:
  SystemClock();
  Duration now() const override;
  void sleep(Duration duration) override;
  std::chrono::system_clock::time_point wallTime() const override;

 private:
  std::chrono::steady_clock::time_point start_;
};

// Virtual time: sleep() advances instantly. Starts at zero, wall time starts at a fixed
// point unless given.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(std::chrono::system_clock::time_point wallStart =
                            std::chrono::system_clock::time_point{});
  Duration now() const override { return now_; }
  void sleep(Duration duration) override;
  std::chrono::system_clock::time_point wallTime() const override;
  void advance(Duration duration) { sleep(duration); }

 private:
  Duration now_{0};
  std::chrono::system_clock::time_point wallStart_;
};

}  // namespace vorn
