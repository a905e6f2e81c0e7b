#include "sim/SimServer.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "controller/DmcLibrary.h"
#include "sim/SimErrors.h"

namespace vorn::sim {

SimServer::~SimServer() { stop(); }

bool SimServer::start(const std::string& host, uint16_t port, std::string* error) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) {
    if (error) *error = "cannot resolve '" + host + "'";
    return false;
  }
  sockaddr_in address = *reinterpret_cast<sockaddr_in*>(found->ai_addr);
  freeaddrinfo(found);
  address.sin_port = htons(port);
  loopback_ = (ntohl(address.sin_addr.s_addr) >> 24) == 127;
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int yes = 1;
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 4) != 0) {
    if (error) *error = std::string("cannot listen on ") + host + ":" + std::to_string(port) + ": " + std::strerror(errno);
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
    return false;
  }
  socklen_t length = sizeof address;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  stopRequested_ = false;
  thread_ = std::thread([this] { serve(); });
  return true;
}

void SimServer::stop() {
  stopRequested_ = true;
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) ::close(listener_);
  listener_ = -1;
}

void SimServer::sendAll(int client, const std::string& text) {
  size_t sent = 0;
  while (sent < text.size()) {
    ssize_t n = ::send(client, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

void SimServer::serve() {
  int client = -1;
  std::vector<char> buffer(64 * 1024);
  auto lastHeard = std::chrono::steady_clock::now();
  auto closeClient = [&] {
    ::close(client);
    client = -1;
  };
  while (!stopRequested_) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {client, POLLIN, 0}};
    int count = client >= 0 ? 2 : 1;
    if (poll(fds, count, 50) < 0 && errno != EINTR) break;
    if (dropRequested_.exchange(false) && client >= 0) {
      closeClient();
      continue;
    }
    // The client's bytes first, so that one which has hung up is gone before a new one knocks.
    if (client >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t n = ::recv(client, buffer.data(), buffer.size(), 0);
      if (n <= 0) {
        closeClient();
      } else {
        lastHeard = std::chrono::steady_clock::now();
        handleBytes(client, buffer.data(), static_cast<size_t>(n));
      }
    }
    if (client >= 0 && std::chrono::steady_clock::now() - lastHeard >
                           std::chrono::milliseconds(idleTimeoutMs_)) {
      closeClient();  // idle: make room for the next one
    }
    if (fds[0].revents & POLLIN) {
      int accepted = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (accepted < 0) continue;
      if (client >= 0) {
        char probe;
        if (::recv(client, &probe, 1, MSG_PEEK | MSG_DONTWAIT) == 0) closeClient();  // it had hung up
      }
      if (client >= 0) {
        // One client at a time: a second one is told so and closed.
        ::send(accepted, kBusyText, std::strlen(kBusyText), MSG_NOSIGNAL | MSG_DONTWAIT);
        ::close(accepted);
        continue;
      }
      client = accepted;
      int yes = 1;
      setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
      pending_.clear();
      block_.clear();
      lineTooLong_ = blockTooLong_ = false;
      mode_ = Mode::Commands;
      lastHeard = std::chrono::steady_clock::now();
      ++clientsServed_;
    }
  }
  if (client >= 0) ::close(client);
}

void SimServer::finishBlock() {
  std::string answer = "?";
  if (blockTooLong_) {
    // Larger than the controller could hold: refused whole.
  } else if (mode_ == Mode::Program) {
    for (char& ch : block_)
      if (ch == '\r') ch = '\n';
    if (controller_.downloadProgramText(block_) == dmc::kOk) answer = ":";
  } else {
    uint32_t written = 0;
    int32_t status = controller_.arrayDownload(arrayName_, arrayFirst_, arrayLast_, block_, &written);
    if (status == dmc::kOk) answer = ":";  // busy or refused: "?", TC tells which
  }
  mode_ = Mode::Commands;
  blockTooLong_ = false;
  std::string().swap(block_);  // a large download gives its memory back
  pending_.clear();
  if (!controller_.silent()) answers_ += answer;
}

void SimServer::handleBytes(int client, const char* data, size_t size) {
  answers_.clear();
  for (size_t i = 0; i < size; ++i) {
    char c = data[i];
    if (mode_ != Mode::Commands) {
      // Downloads end at a backslash.
      if (c == '\\') {
        finishBlock();
        continue;
      }
      const size_t limit = mode_ == Mode::Program ? kMaxProgramBlock : kMaxArrayBlock;
      if (block_.size() >= limit) blockTooLong_ = true;
      if (!blockTooLong_) block_ += c;
      continue;
    }
    if (c == '\n' && pending_.empty() && !lineTooLong_) continue;  // the LF of a CR LF
    if (c != '\r' && c != '\n') {
      if (pending_.size() >= kMaxLine) lineTooLong_ = true;
      if (!lineTooLong_) pending_ += c;
      continue;
    }
    if (lineTooLong_) {
      lineTooLong_ = false;
      pending_.clear();
      if (!controller_.silent()) answers_ += '?';
      continue;
    }
    std::string line;
    line.swap(pending_);
    handleLine(line);
  }
  // The answers to everything this read held go out in one send.
  if (!answers_.empty()) sendAll(client, answers_);
}

void SimServer::handleLine(const std::string& line) {
  if (controller_.silent()) return;  // fault: the controller stopped answering
  if (line == "DL") {
    mode_ = Mode::Program;
    block_.clear();
    return;
  }
  if (line.rfind("QD ", 0) == 0) {
    // QD name[],first,last
    size_t open = line.find('[');
    size_t close = line.find(']');
    int first = 0, last = 0;
    if (open == std::string::npos || close != open + 1 ||
        std::sscanf(line.c_str() + close + 1, ",%d,%d", &first, &last) != 2) {
      answers_ += '?';
      return;
    }
    arrayName_ = line.substr(3, open - 3);
    arrayFirst_ = first;
    arrayLast_ = last;
    mode_ = Mode::Array;
    block_.clear();
    return;
  }
  answers_ += controller_.command(line);
}

}  // namespace vorn::sim
