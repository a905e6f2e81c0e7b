// SimServer - serves a simulated controller on TCP the way the family's Ethernet controllers do:
// command strings ended by carriage return, each answered as on the card ("data\r\n:" or "?"),
// program download ("DL", the program, "\") and array download ("QD name[],first,last", the
// values, "\"). One client at a time; a second connection is refused (closed at once).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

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

  // Fault: closes the connection of the client being served.
  void dropConnection() { dropRequested_ = true; }
  int clientsServed() const { return clientsServed_; }

 private:
  void serve();
  void handleBytes(int client, const char* data, size_t size);
  void handleLine(int client, const std::string& line);
  void sendAll(int client, const std::string& text);

  SimController& controller_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> dropRequested_{false};
  std::atomic<int> clientsServed_{0};
  // Per-connection reading state.
  std::string pending_;
  enum class Mode { Commands, Program, Array } mode_ = Mode::Commands;
  std::string block_;        // program text or array values being received
  std::string arrayName_;
  int arrayFirst_ = 0, arrayLast_ = 0;
};

// Splits "HOST:PORT" (the port required) or "HOST[:PORT]" with a default.
bool splitHostPort(const std::string& text, uint16_t defaultPort, std::string* host, uint16_t* port);

}  // namespace vorn::sim
