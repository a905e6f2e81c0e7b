// SimServer - serves a simulated controller on TCP the way the family's Ethernet controllers do:
// command strings ended by carriage return, each answered as on the card ("data\r\n:" or "?"),
// program download ("DL", the program, "\") and array download ("QD name[],first,last", the
// values, "\"). One client at a time: a second connection is told "?busy" and closed. Every buffer
// is bounded (a command line, a program or array download), a client that sends nothing for the
// idle time-out is closed, and the answers to pipelined commands go out together. Sockets are
// non-blocking: a client that does not read its answers, or trickles a command byte by byte, is
// dropped, and a second client is answered "?busy" at once all the while. The port has
// no access control: whoever reaches it commands the machine.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "controller/LibrarySupport.h"
#include "sim/SimController.h"

namespace vorn::sim {

class SimServer {
 public:
  explicit SimServer(SimController& controller) : controller_(controller) {}
  ~SimServer();
  SimServer(const SimServer&) = delete;
  SimServer& operator=(const SimServer&) = delete;

  // Binds and listens on host:port (port 0 picks a free one) and starts serving in a thread.
  bool start(const std::string& host, uint16_t port, std::string* error);
  void stop();
  uint16_t port() const { return port_; }
  // Whether the address bound is a loopback one (127.x.x.x), reachable from this machine only.
  bool loopbackOnly() const { return loopback_; }

  // The bounds: a command line longer than kMaxLine is answered "?" and dropped; a program
  // download larger than the controller's program memory (1000 lines of 80 characters) or an
  // array download larger than kMaxArrayBlock is read to its end and answered "?".
  static constexpr size_t kMaxLine = 4096;
  static constexpr size_t kMaxProgramBlock = 1000 * 82;
  static constexpr size_t kMaxArrayBlock = 256 * 1024;
  static constexpr int kIdleTimeoutMs = 60000;
  // Answers waiting for a client that does not read them are kept up to this much; a client
  // that lets more pile up is dropped. The server never waits on a client's socket.
  static constexpr size_t kMaxQueued = 64 * 1024;
  // A command line or a download must arrive whole within this time of its first byte: a
  // client trickling bytes is dropped rather than holding the server.
  static constexpr int kPartialTimeoutMs = 10000;
  // What a second client reads before its connection is closed.
  static constexpr const char* kBusyText = "?busy: another client is connected\r\n";

  // The idle time-out, in milliseconds (set before start()).
  void setIdleTimeoutMs(int milliseconds) { idleTimeoutMs_ = milliseconds; }
  // The time a command line or download may take to arrive whole (set before start()).
  void setPartialTimeoutMs(int milliseconds) { partialTimeoutMs_ = milliseconds; }

  // Fault: closes the connection of the client being served.
  void dropConnection() { dropRequested_ = true; }

 private:
  void serve();
  void handleBytes(int client, const char* data, size_t size);
  void handleLine(const std::string& line);
  // Sends what is queued without waiting; false when the client is gone or too far behind.
  bool flush(int client);
  void finishBlock();

  SimController& controller_;
  int listener_ = -1;
  uint16_t port_ = 0;
  bool loopback_ = true;
  std::thread thread_;
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> dropRequested_{false};
  int idleTimeoutMs_ = kIdleTimeoutMs;
  int partialTimeoutMs_ = kPartialTimeoutMs;
  // Per-connection reading state.
  std::string pending_;
  bool lineTooLong_ = false;   // the rest of an overlong line is being dropped
  bool blockTooLong_ = false;  // a download is being dropped up to its closing "\"
  std::string answers_;        // answers to the bytes of one read, sent together
  std::string queued_;         // answers the client has not taken yet
  enum class Mode { Commands, Program, Array } mode_ = Mode::Commands;
  std::string block_;        // program text or array values being received
  std::string arrayName_;
  int arrayFirst_ = 0, arrayLast_ = 0;
};

// "HOST:PORT" addresses are read as every controller library reads them.
using vorn::splitHostPort;

}  // namespace vorn::sim
