// CrashStop - the stop that still goes out when the program crashes. While a network
// controller's connection is open, its socket is kept here where a signal handler can reach it.
// A fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) or std::terminate then writes "ST"
// and "CB 2" straight to that socket, says so in one line on standard error, and lets the
// program die of the signal as it would have (default action, core and exit status unchanged).
// Everything on that path is async-signal-safe: fixed texts, atomics, send/poll/recv/write.
//
// The in-process simulated controller needs none of this: it dies with the program.
#pragma once

namespace vorn::crashstop {

// Installs the handlers for the fatal signals and std::terminate; once, early in main().
void install();
// Gives the calling thread a stack of its own for the handlers, so that a stack overflow
// there still sends the stop (the main thread gets one from install()). Threads that run
// untrusted input call it when they start.
void coverThisThread();

// The connection to stop on a crash (one at a time); forget() it before closing the socket.
void watch(int socket);
void forget(int socket);
// A download (ended by a backslash) is on its way over the watched connection: the stop ends
// it first, so that "ST" is taken as a command and not as a line of the download.
void setDownloading(bool downloading);

enum class Outcome {
  NoConnection,  // no network controller to stop
  Answered,      // sent, and the controller answered both commands
  NotAnswered,   // sent, but no answer within the wait
  NotSent,       // the connection would not take it
};
// Sends the stop to the watched connection now and waits up to `waitMs` for its answers; the
// connection is shut for sending afterwards, so nothing else reaches the controller from this
// program. What the handlers do; async-signal-safe.
Outcome sendStop(int waitMs);

// How long a crash waits for the controller's answers to the stop.
constexpr int kAnswerWaitMs = 1000;

}  // namespace vorn::crashstop
