// SerialPort - the serial port of the laser pulse generator: opens and configures the port,
// keeps its receive side drained on a worker thread, and sends command text from the
// user-interface thread with a 5 s write deadline.
//
// The port is a plain POSIX terminal device driven with termios and poll(). The worker thread
// only reads; serialWrite (user-interface thread) only writes; both use the same descriptor,
// which the kernel allows. A mutex keeps the worker's final close from racing a write.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/Notifier.h"
#include "pulsegen/SerialLink.h"

namespace vorn {

// The operating system's name for serial port `portNumber` (1-based, as the operator counts
// them): "COM2" on Windows, "/dev/ttyS1" on Linux.
std::string serialPortDeviceName(int portNumber);

// The port the document opens for the pulse generator.
inline constexpr int kPulseGeneratorPort = 2;

// The device name that stands for "no port": the program runs without the pulse generator.
inline constexpr const char* kNoPulsePort = "none";

// The device the operator asked for instead of the standard one: the command-line option
// (--pulse-port) wins over the environment variable VORN_PULSE_PORT, which wins over the
// settings value (the port last chosen under Configure -> Communications). Empty when none is
// given (the standard device is used); kNoPulsePort runs without the pulse generator's port.
std::string choosePulsePortOverride(const std::optional<std::string>& commandLineValue,
                                    const std::optional<std::string>& settingsValue);

// The device to open at start: `chosen` (choosePulsePortOverride) when the operator named one;
// otherwise the standard device of port `portNumber` when this computer has it, and
// kNoPulsePort when it has not, so that a computer without a pulse generator starts quietly.
std::string startPulsePort(const std::string& chosen, int portNumber,
                           const std::function<bool(const std::string&)>& deviceExists);

class SerialPort;
// What the pulse generator page says of its port, in plain words: the device in use, that it
// could not be opened, or that there is none and where to choose one. `port` null: this run
// has no serial worker at all.
std::string pulsePortSummary(const SerialPort* port);

class SerialPort final : public SerialLink {
 public:
  static constexpr int kBaudRate = 19200;
  static constexpr int kQueueBytes = 2048;  // receive chunk; the kernel's own queues are fixed
  static constexpr std::chrono::milliseconds kWriteTimeout{5000};
  // How long the worker sleeps between looks at the port and at the shutdown flag; well
  // inside the 500 ms the document relies on.
  static constexpr std::chrono::milliseconds kWorkerSlice{100};

  // Opens port `portNumber` (or `overrideDevice` when not empty; kNoPulsePort opens none),
  // configures it and starts the worker. Always completes; a port that cannot be opened or set
  // up leaves the program running without it and its reason in problem(), for the panel to
  // show once. `notifier` hears only of a worker thread that cannot start.
  // `shutdownRequested` belongs to the document and must outlive this object: the worker ends
  // when it is set, closes the port and clears it.
  SerialPort(int portNumber, std::string overrideDevice, Notifier& notifier,
             std::atomic<bool>& shutdownRequested);
  // Stops the worker if it still runs and closes the port.
  ~SerialPort() override;

  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Writes exactly the bytes of `text`, waiting up to the write time-out for the line to take
  // them. After one time-out every later call returns 0 at once without touching the port.
  // Returns the number of bytes written. Call from one thread (the user-interface thread).
  int serialWrite(std::string_view text) override;

  // Closes the current port and opens another (the Configure -> Communications choice). The
  // write side is enabled again: a new port deserves a new chance. Failures are reported as
  // at construction. Call from the thread that owns this object.
  void reopen(int portNumber, std::string overrideDevice);

  int portNumber() const { return portNumber_; }
  const std::string& portName() const { return portName_; }
  bool portOpen() const;
  // No port was asked for (kNoPulsePort).
  bool noPort() const { return portName_ == kNoPulsePort; }
  // Why the last open failed or the line refused its settings, in the operator's words; empty
  // when the port opened cleanly or none was asked for.
  const std::string& problem() const { return problem_; }
  bool workerRunning() const { return workerRunning_.load(); }
  bool writesDisabled() const { return writeTimeouts_.load() != 0; }
  // Bytes the worker has read from the pulse generator and thrown away.
  uint64_t bytesDiscarded() const { return bytesDiscarded_.load(); }

  // The write deadline; 5 s unless a test wants a faster answer.
  void setWriteTimeout(std::chrono::milliseconds timeout) { writeTimeout_ = timeout; }

 private:
  void openPort();
  void startWorker();
  void stopWorker();
  void closePort();
  void workerLoop();
  size_t drain(int fd);  // bytes read and discarded
  void waitSlice();       // one worker slice, cut short by stopWorker()

  Notifier& notifier_;
  std::atomic<bool>& shutdownRequested_;
  int portNumber_ = 0;
  std::string portName_;
  std::string problem_;

  std::mutex portMutex_;           // guards closing the descriptor against a write in progress
  std::atomic<int> fd_{-1};        // the port; -1 when not open
  std::atomic<int> writeTimeouts_{0};
  std::chrono::milliseconds writeTimeout_{kWriteTimeout};

  std::thread worker_;
  std::atomic<bool> stopWorker_{false};  // our own stop, for reopen and destruction
  int wakeFd_ = -1;                      // eventfd that cuts the worker's waits short on stop
  std::atomic<bool> workerRunning_{false};
  std::atomic<uint64_t> bytesDiscarded_{0};
};

}  // namespace vorn
