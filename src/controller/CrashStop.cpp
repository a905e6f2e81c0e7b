#include "controller/CrashStop.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

namespace vorn::crashstop {

namespace {

std::atomic<int> watched{-1};
std::atomic<bool> downloading{false};
// Set by the first crash handler to run; a second fatal signal (one from inside the handler,
// or another thread's) dies at once instead of going round again.
std::atomic<bool> crashing{false};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the crash handlers need lock-free atomics");

struct FatalSignal {
  int number;
  const char* name;
};
constexpr FatalSignal kFatalSignals[] = {
    {SIGSEGV, "Segmentation fault"}, {SIGBUS, "Bus error"},
    {SIGFPE, "Floating point exception"}, {SIGILL, "Illegal instruction"},
    {SIGABRT, "Aborted"},
};

// The commands, each closed by a carriage return as the controller expects.
constexpr char kEndDownload[] = "\\";
constexpr char kStop[] = "ST\rCB 2\r";

long long nowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool sendAll(int socket, const char* text, size_t size, long long deadline) {
  size_t sent = 0;
  while (sent < size) {
    ssize_t n = ::send(socket, text + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      const long long left = deadline - nowMs();
      pollfd fd{socket, POLLOUT, 0};
      if (left <= 0 || ::poll(&fd, 1, static_cast<int>(left)) <= 0) return false;
      continue;
    }
    return false;
  }
  return true;
}

// A line on standard error built without allocating: "vorn: crashed (WHAT): OUTCOME".
void say(const char* what, Outcome outcome) {
  const char* result = "";
  switch (outcome) {
    case Outcome::NoConnection: result = "\n"; break;
    case Outcome::Answered: result = ": sent ST and CB 2 to the controller\n"; break;
    case Outcome::NotAnswered:
      result = ": sent ST and CB 2 to the controller, which did not answer\n";
      break;
    case Outcome::NotSent: result = ": could not send ST and CB 2 to the controller\n"; break;
  }
  for (const char* part : {"vorn: crashed (", what, ")", result}) {
    (void)!::write(STDERR_FILENO, part, std::strlen(part));
  }
}

const char* signalName(int number) {
  for (const FatalSignal& s : kFatalSignals) {
    if (s.number == number) return s.name;
  }
  return "signal";
}

// Dies of `number` with its default action: the exit status and any core are the signal's.
[[noreturn]] void dieOf(int number) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(number, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(number);
  ::_exit(128 + number);  // not reached: the default action of every fatal signal ends us
}

extern "C" void onFatalSignal(int number) {
  if (!crashing.exchange(true)) say(signalName(number), sendStop(kAnswerWaitMs));
  dieOf(number);
}

void onTerminate() {
  if (!crashing.exchange(true)) {
    // Not a signal handler: the exception's own text may be fetched.
    const char* what = "std::terminate";
    if (std::exception_ptr current = std::current_exception()) {
      what = "uncaught exception";
      try {
        std::rethrow_exception(current);
      } catch (const std::exception& e) {
        static char text[256];
        std::strncpy(text, "uncaught exception: ", sizeof text - 1);
        std::strncat(text, e.what(), sizeof text - std::strlen(text) - 1);
        what = text;
      } catch (...) {
      }
    }
    say(what, sendStop(kAnswerWaitMs));
  }
  dieOf(SIGABRT);
}

// Room for the handlers to run on when the main thread's stack overflowed.
alignas(16) char alternateStack[64 * 1024];

}  // namespace

void watch(int socket) { watched.store(socket); }

void forget(int socket) {
  int expected = socket;
  watched.compare_exchange_strong(expected, -1);
}

void setDownloading(bool on) { downloading.store(on); }

Outcome sendStop(int waitMs) {
  const int socket = watched.exchange(-1);
  if (socket < 0) return Outcome::NoConnection;
  const long long deadline = nowMs() + waitMs;
  // What the controller answered earlier belongs to nothing now.
  char scratch[512];
  while (::recv(socket, scratch, sizeof scratch, MSG_DONTWAIT) > 0) {
  }
  int expected = 2;
  bool sent = true;
  if (downloading.load()) {
    sent = sendAll(socket, kEndDownload, sizeof kEndDownload - 1, deadline);
    ++expected;
  }
  sent = sent && sendAll(socket, kStop, sizeof kStop - 1, deadline);
  ::shutdown(socket, SHUT_WR);  // nothing more goes out from this program
  if (!sent) return Outcome::NotSent;
  int answers = 0;
  while (answers < expected) {
    const long long left = deadline - nowMs();
    pollfd fd{socket, POLLIN, 0};
    if (left <= 0 || ::poll(&fd, 1, static_cast<int>(left)) <= 0) break;
    ssize_t n = ::recv(socket, scratch, sizeof scratch, MSG_DONTWAIT);
    if (n == 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (scratch[i] == ':' || scratch[i] == '?') ++answers;
    }
  }
  return answers >= expected ? Outcome::Answered : Outcome::NotAnswered;
}

// Gives the calling thread `stack` to run the handlers on, unless it has one already.
void useAlternateStack(char* stack, size_t size) {
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
    stack_t alternate{};
    alternate.ss_sp = stack;
    alternate.ss_size = size;
    sigaltstack(&alternate, nullptr);
  }
}

void coverThisThread() {
  // Each thread's own, given up before it is freed when the thread ends.
  struct ThreadStack {
    std::unique_ptr<char[]> memory;
    ~ThreadStack() {
      if (!memory) return;
      stack_t off{};
      off.ss_flags = SS_DISABLE;
      sigaltstack(&off, nullptr);
    }
  };
  thread_local ThreadStack stack;
  if (stack.memory) return;
  stack.memory = std::make_unique<char[]>(sizeof alternateStack);
  useAlternateStack(stack.memory.get(), sizeof alternateStack);
}

void install() {
  useAlternateStack(alternateStack, sizeof alternateStack);
  struct sigaction action {};
  action.sa_handler = onFatalSignal;
  action.sa_flags = SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (const FatalSignal& s : kFatalSignals) sigaddset(&action.sa_mask, s.number);
  for (const FatalSignal& s : kFatalSignals) sigaction(s.number, &action, nullptr);
  std::set_terminate(onTerminate);
}

}  // namespace vorn::crashstop
