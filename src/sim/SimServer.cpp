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
#include <optional>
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

bool SimServer::flush(int client) {
  while (!queued_.empty()) {
    ssize_t n = ::send(client, queued_.data(), queued_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      queued_.erase(0, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    return false;  // gone
  }
  if (queued_.empty()) std::string().swap(queued_);
  return queued_.size() <= kMaxQueued;
}

void SimServer::serve() {
  int client = -1;
  std::vector<char> buffer(64 * 1024);
  auto lastHeard = std::chrono::steady_clock::now();
  // When the command line or download now being received began; unset between them.
  std::optional<std::chrono::steady_clock::time_point> partialSince;
  auto closeClient = [&] {
    ::close(client);
    client = -1;
    std::string().swap(queued_);
    partialSince.reset();
  };
  while (!stopRequested_) {
    short clientEvents = POLLIN;
    if (!queued_.empty()) clientEvents |= POLLOUT;
    pollfd fds[2] = {{listener_, POLLIN, 0}, {client, clientEvents, 0}};
    int count = client >= 0 ? 2 : 1;
    if (poll(fds, count, 50) < 0 && errno != EINTR) break;
    if (dropRequested_.exchange(false) && client >= 0) {
      closeClient();
      continue;
    }
    if (client >= 0 && (fds[1].revents & POLLOUT) && !flush(client)) closeClient();
    // The client's bytes first, so that one which has hung up is gone before a new one knocks.
    // A client too far behind in reading its answers is not read from until it catches up.
    if (client >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) && queued_.size() <= kMaxQueued) {
      ssize_t n = ::recv(client, buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        // nothing after all
      } else if (n <= 0) {
        closeClient();
      } else {
        lastHeard = std::chrono::steady_clock::now();
        handleBytes(client, buffer.data(), static_cast<size_t>(n));
        const bool partial = !pending_.empty() || lineTooLong_ || mode_ != Mode::Commands;
        if (!partial) {
          partialSince.reset();
        } else if (!partialSince) {
          partialSince = lastHeard;
        }
        if (!flush(client)) closeClient();  // gone, or its answers pile up unread
      }
    }
    const auto now = std::chrono::steady_clock::now();
    if (client >= 0 && (now - lastHeard > std::chrono::milliseconds(idleTimeoutMs_) ||
                        (partialSince && now - *partialSince > std::chrono::milliseconds(partialTimeoutMs_)))) {
      closeClient();  // idle or trickling: make room for the next one
    }
    if (fds[0].revents & POLLIN) {
      int accepted = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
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
      partialSince.reset();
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
  // The answers to everything this read held go out together, as soon as the client takes them.
  (void)client;
  queued_ += answers_;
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
