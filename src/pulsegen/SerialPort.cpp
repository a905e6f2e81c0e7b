#include "pulsegen/SerialPort.h"

#if defined(_WIN32)
#error "SerialPort drives a POSIX terminal device; a Windows serial line is not written yet"
#endif

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <system_error>

#include "core/Format.h"

namespace vorn {

namespace {

// Texts shown to the operator; the worker's historical name stays in them.
constexpr const char* kOpenFailed = "Error in Com2Thread\nCould not open %s file, error: %d";
constexpr const char* kSettingsRejected =
    "Failure opening serial port %s\nCom2Thread task not active\nUse the menu "
    "Configure->Communications\nto select an alternate port";
constexpr const char* kThreadFailed = "Error in Com2Thread\nCould not open thread for reading";

// 19200 baud, 8 data bits, no parity, one stop bit, no XON/XOFF. The line discipline is made
// byte-transparent as well: a Windows port passes bytes untouched, while a POSIX terminal would
// otherwise turn the commands' "\n" into "\r\n", echo replies back to the device and hold input
// until a line ends. Hardware handshake (CRTSCTS) stays as the port had it.
bool configureLine(int fd) {
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return false;
  if (::cfsetispeed(&t, B19200) != 0 || ::cfsetospeed(&t, B19200) != 0) return false;
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
  t.c_cflag |= CS8 | CREAD | CLOCAL;
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | IGNBRK | BRKINT | PARMRK | ISTRIP |
                                       INLCR | IGNCR | ICRNL);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (::tcsetattr(fd, TCSANOW, &t) != 0) return false;
  // tcsetattr succeeds when any part of the change took; check the parts that matter.
  termios back{};
  if (::tcgetattr(fd, &back) != 0) return false;
  return ::cfgetospeed(&back) == B19200 && (back.c_cflag & CSIZE) == CS8 &&
         (back.c_cflag & (PARENB | CSTOPB)) == 0 && (back.c_iflag & (IXON | IXOFF)) == 0 &&
         (back.c_oflag & OPOST) == 0 && (back.c_lflag & ICANON) == 0;
}

}  // namespace

std::string serialPortDeviceName(int portNumber) {
#if defined(_WIN32)
  return format("COM%d", portNumber);
#else
  // COM1 is the first standard serial device, ttyS0.
  return format("/dev/ttyS%d", portNumber - 1);
#endif
}

std::string choosePulsePortOverride(const std::optional<std::string>& commandLineValue,
                                    const std::optional<std::string>& settingsValue) {
  if (commandLineValue && !commandLineValue->empty()) return *commandLineValue;
  if (const char* env = std::getenv("VORN_PULSE_PORT"); env && *env) return env;
  if (settingsValue && !settingsValue->empty()) return *settingsValue;
  return {};
}

std::string startPulsePort(const std::string& chosen, int portNumber,
                           const std::function<bool(const std::string&)>& deviceExists) {
  if (!chosen.empty()) return chosen;
  const std::string standard = serialPortDeviceName(portNumber);
  return deviceExists(standard) ? standard : std::string(kNoPulsePort);
}

std::string pulsePortSummary(const SerialPort* port) {
  constexpr const char* kChoose = "choose one under Configure > Communications";
  if (!port) return "Pulse generator port: none in this run";
  if (port->noPort()) return std::string("Pulse generator port: none - ") + kChoose;
  if (!port->portOpen()) {
    return "Pulse generator port: " + port->portName() + " could not be opened - " + kChoose;
  }
  return "Pulse generator port: " + port->portName();
}

SerialPort::SerialPort(int portNumber, std::string overrideDevice, Notifier& notifier,
                       std::atomic<bool>& shutdownRequested)
    : notifier_(notifier), shutdownRequested_(shutdownRequested), portNumber_(portNumber) {
  wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);  // without it the worker still stops within a slice
  portName_ = overrideDevice.empty() ? serialPortDeviceName(portNumber) : std::move(overrideDevice);
  openPort();
  // The worker starts even without a port: it then only waits for the shutdown flag, which
  // the document expects it to clear.
  startWorker();
}

SerialPort::~SerialPort() {
  stopWorker();
  closePort();
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

void SerialPort::reopen(int portNumber, std::string overrideDevice) {
  stopWorker();
  closePort();
  portNumber_ = portNumber;
  portName_ = overrideDevice.empty() ? serialPortDeviceName(portNumber) : std::move(overrideDevice);
  writeTimeouts_.store(0);
  openPort();
  startWorker();
}

bool SerialPort::portOpen() const { return fd_.load() >= 0; }

void SerialPort::openPort() {
  problem_.clear();
  if (noPort()) return;
  // Existing device only (no O_CREAT), read-write; non-blocking so that neither a missing
  // carrier at open nor a stalled line later can hang a thread past its deadline.
  int fd = ::open(portName_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    problem_ = format(kOpenFailed, portName_.c_str(), errno);
    return;
  }
  // Not shared: a second program (or a second worker) on the same line would interleave
  // commands. flock covers every opener that asks; TIOCEXCL refuses plain opens of a terminal.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    problem_ = format(kOpenFailed, portName_.c_str(), errno);
    ::close(fd);
    return;
  }
  if (::isatty(fd)) ::ioctl(fd, TIOCEXCL);

  if (!configureLine(fd)) problem_ = format(kSettingsRejected, portName_.c_str());
  // Either way the port stays open, with whatever settings it now has.
  fd_.store(fd);
}

void SerialPort::closePort() {
  std::lock_guard<std::mutex> lock(portMutex_);
  const int fd = fd_.exchange(-1);
  if (fd < 0) return;
  if (::isatty(fd)) ::ioctl(fd, TIOCNXCL);
  ::close(fd);  // also drops the flock
}

void SerialPort::startWorker() {
  stopWorker_.store(false);
  uint64_t pending = 0;
  if (wakeFd_ >= 0) (void)!::read(wakeFd_, &pending, sizeof pending);  // forget an old wake-up
  workerRunning_.store(true);
  try {
    worker_ = std::thread([this] { workerLoop(); });
  } catch (const std::system_error&) {
    workerRunning_.store(false);
    notifier_.messageBox(kThreadFailed);
  }
}

void SerialPort::stopWorker() {
  stopWorker_.store(true);
  const uint64_t one = 1;
  if (wakeFd_ >= 0) (void)!::write(wakeFd_, &one, sizeof one);
  if (worker_.joinable()) worker_.join();
}

void SerialPort::workerLoop() {
  const int sliceMs = static_cast<int>(kWorkerSlice.count());
  // The document's flag is looked at every slice; our own stop also wakes the wait at once.
  pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {-1, POLLIN, 0}};
  while (!shutdownRequested_.load() && !stopWorker_.load()) {
    fds[1].fd = fd_.load();  // a negative descriptor is left out by poll
    fds[0].revents = fds[1].revents = 0;
    const int ready = ::poll(fds, 2, sliceMs);
    if (ready > 0 && (fds[1].revents & POLLIN) && drain(fds[1].fd) == 0) {
      // A line that hangs up keeps reporting input that reads as an error: wait a slice
      // then, rather than spin.
      waitSlice();
    } else if (ready > 0 && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL))) {
      waitSlice();
    } else if (ready < 0 && errno != EINTR) {
      waitSlice();
    }
  }
  closePort();
  workerRunning_.store(false);
  // Tells the document that the worker has finished.
  if (shutdownRequested_.load()) shutdownRequested_.store(false);
}

void SerialPort::waitSlice() {
  pollfd wake{wakeFd_, POLLIN, 0};
  if (::poll(&wake, 1, static_cast<int>(kWorkerSlice.count())) < 0)
    std::this_thread::sleep_for(kWorkerSlice);
}

size_t SerialPort::drain(int fd) {
  size_t total = 0;
  char discard[kQueueBytes];
  while (!shutdownRequested_.load() && !stopWorker_.load()) {
    const ssize_t n = ::read(fd, discard, sizeof discard);
    if (n > 0) {
      bytesDiscarded_.fetch_add(static_cast<uint64_t>(n));
      total += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Nothing more for now (EAGAIN), end of input, or a line error; the next slice retries.
    break;
  }
  return total;
}

int SerialPort::serialWrite(std::string_view text) {
  if (writeTimeouts_.load() != 0) return 0;
  std::lock_guard<std::mutex> lock(portMutex_);
  const int fd = fd_.load();
  if (fd < 0) return 0;

  const auto deadline = std::chrono::steady_clock::now() + writeTimeout_;
  size_t done = 0;
  bool timedOut = false;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;  // the line failed

    // The line's output queue is full: wait for room until the deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()) + 1);
    if (ready == 0) {
      timedOut = std::chrono::steady_clock::now() >= deadline;
      if (timedOut) break;
      continue;
    }
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0 && !(p.revents & POLLOUT)) break;  // hang-up or error
  }
  if (timedOut) {
    writeTimeouts_.fetch_add(1);
    // The rest of a half-sent command must not reach the generator later, when the line
    // moves again; nothing more is sent on this port anyway.
    ::tcflush(fd, TCOFLUSH);
  }
  return done > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(done);
}

}  // namespace vorn
