// The stop sent from a crash: a child process watches one end of a socket pair as its network
// controller, installs the crash handlers and then dies (std::terminate with an exception, a
// fatal signal, a stack overflow in a thread). The test plays the controller on the other end:
// it reads what arrived, answers or stays silent, and checks how the child died and what it said.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>

#include "controller/CrashStop.h"

namespace vorn {
namespace {

enum class Death { UncaughtException, Segfault, Abort, StackOverflowInThread };

struct Case {
  const char* name;
  Death death;
  bool downloading;
  bool answer;           // the controller answers every command
  int signal;            // the child dies of it
  std::string received;  // the controller's side gets exactly this
  std::string said;      // the child's last line on standard error
};

volatile bool keepRecursing = true;

// Uses up the calling thread's stack.
[[gnu::noinline]] int recurse(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (keepRecursing) return recurse(depth + 1) + frame[0];
  return frame[0];
}

[[noreturn]] void crashChild(const Case& c, int controller, int errorPipe) {
  dup2(errorPipe, STDERR_FILENO);
  crashstop::install();
  crashstop::watch(controller);
  crashstop::setDownloading(c.downloading);
  switch (c.death) {
    case Death::UncaughtException:
      try {
        throw std::runtime_error("the vector table is broken");
      } catch (...) {
        std::terminate();
      }
    case Death::Segfault: ::raise(SIGSEGV); break;
    case Death::Abort: std::abort();
    case Death::StackOverflowInThread: {
      std::thread worker([] {
        crashstop::coverThisThread();
        recurse(0);
      });
      worker.join();
      break;
    }
  }
  _exit(0);  // a crash that did not end the child
}

// Reads what the child sends until it shuts its side, answering ":" for every carriage
// return or backslash when `answer`.
std::string playController(int socket, bool answer) {
  std::string received;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    pollfd fd{socket, POLLIN, 0};
    if (poll(&fd, 1, 100) <= 0) continue;
    char buffer[256];
    ssize_t n = recv(socket, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      received += buffer[i];
      if (answer && (buffer[i] == '\r' || buffer[i] == '\\')) {
        (void)!send(socket, ":", 1, MSG_NOSIGNAL);
      }
    }
  }
  return received;
}

TEST(CrashStop, ACrashSendsTheStopToTheWatchedControllerAndDiesOfItsSignal) {
  rlimit core{};
  getrlimit(RLIMIT_CORE, &core);
  core.rlim_cur = 0;  // no core files from the crashes made here
  setrlimit(RLIMIT_CORE, &core);
  const Case cases[] = {
      {"uncaught exception", Death::UncaughtException, false, true, SIGABRT, "ST\rCB 2\r",
       "vorn: crashed (uncaught exception: the vector table is broken): sent ST and CB 2 to the "
       "controller"},
      {"segfault", Death::Segfault, false, true, SIGSEGV, "ST\rCB 2\r",
       "vorn: crashed (Segmentation fault): sent ST and CB 2 to the controller"},
      {"abort during a download", Death::Abort, true, true, SIGABRT, "\\ST\rCB 2\r",
       "vorn: crashed (Aborted): sent ST and CB 2 to the controller"},
      {"stack overflow in a thread that asked for cover", Death::StackOverflowInThread, false,
       true, SIGSEGV, "ST\rCB 2\r",
       "vorn: crashed (Segmentation fault): sent ST and CB 2 to the controller"},
      {"silent controller", Death::Segfault, false, false, SIGSEGV, "ST\rCB 2\r",
       "vorn: crashed (Segmentation fault): sent ST and CB 2 to the controller, which did not "
       "answer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int pair[2], error[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ASSERT_EQ(pipe(error), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pair[0]);
      close(error[0]);
      crashChild(c, pair[1], error[1]);
    }
    close(pair[1]);
    close(error[1]);
    EXPECT_EQ(playController(pair[0], c.answer), c.received);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    std::string said;
    char buffer[512];
    for (ssize_t n; (n = read(error[0], buffer, sizeof buffer)) > 0;) said.append(buffer, n);
    close(pair[0]);
    close(error[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << said;
    EXPECT_EQ(WTERMSIG(status), c.signal);
    EXPECT_EQ(said, c.said + "\n");
  }
}

TEST(CrashStop, WithoutAConnectionNothingIsSent) {
  EXPECT_EQ(crashstop::sendStop(0), crashstop::Outcome::NoConnection);
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  crashstop::watch(pair[1]);
  crashstop::forget(pair[1]);
  EXPECT_EQ(crashstop::sendStop(0), crashstop::Outcome::NoConnection);
  char byte;
  EXPECT_EQ(recv(pair[0], &byte, 1, MSG_DONTWAIT), -1);
  close(pair[0]);
  close(pair[1]);
}

}  // namespace
}  // namespace vorn
