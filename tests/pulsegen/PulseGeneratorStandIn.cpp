/*
 * Gives a test a pseudo-terminal that stands in for a serial pulse generator. The program under
 * test opens the slave device by its name, while the test reads and writes the master end. take
 * collects what the program wrote until enough bytes have come and the line has gone quiet. reply
 * writes bytes back until a deadline. Everything taken is also added to a log.
 */
#include "PulseGeneratorStandIn.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace vorn::test {

using Clock = std::chrono::steady_clock;

PulseGeneratorStandIn::PulseGeneratorStandIn() {
  char name[128] = {};
  if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
    throw std::runtime_error("openpty failed");
  // The program under test opens this device path.
  device_ = name;
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PulseGeneratorStandIn::~PulseGeneratorStandIn() {
  ::close(slave_);
  ::close(master_);
}

std::string PulseGeneratorStandIn::take(size_t atLeast, std::chrono::milliseconds within,
                                        std::chrono::milliseconds quiet) {
  std::string got;
  const auto deadline = Clock::now() + within;
  auto quietUntil = Clock::now() + quiet;
  char buffer[4096];
  for (;;) {
    const auto now = Clock::now();
    const bool enough = got.size() >= atLeast;
    if (enough && now >= quietUntil) break;
    if (!enough && now >= deadline) break;
    const auto until = enough ? quietUntil : deadline;
    pollfd p{master_, POLLIN, 0};
    // The wait is rounded up by 1 ms, so a poll that ends just short of the deadline does not spin
    // with a zero timeout.
    const int wait = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count()) + 1;
    // On a timeout, an error or an interrupt, the loop checks the clock again and decides whether
    // to keep waiting.
    if (::poll(&p, 1, wait) <= 0) continue;
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n > 0) {
      got.append(buffer, static_cast<size_t>(n));
      // Each new byte restarts the quiet period, so a reply sent in pieces is collected whole.
      quietUntil = Clock::now() + quiet;
    }
  }
  log_ += got;
  return got;
}

size_t PulseGeneratorStandIn::reply(std::string_view bytes, std::chrono::milliseconds within) {
  size_t done = 0;
  const auto deadline = Clock::now() + within;
  while (done < bytes.size() && Clock::now() < deadline) {
    const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    // A full buffer or an interrupted write waits up to 10 ms for room. Any other error stops the
    // write early.
    if (n < 0 && errno != EAGAIN && errno != EINTR) break;
    pollfd p{master_, POLLOUT, 0};
    ::poll(&p, 1, 10);
  }
  return done;
}

// Returns the bytes that reached the slave side but that the program has not read yet.
int PulseGeneratorStandIn::unreadByProgram() const {
  int queued = 0;
  ::ioctl(slave_, TIOCINQ, &queued);
  return queued;
}

// Returns the line settings the program has applied to its end of the terminal.
termios PulseGeneratorStandIn::lineSettings() const {
  termios t{};
  ::tcgetattr(slave_, &t);
  return t;
}

}  // namespace vorn::test
