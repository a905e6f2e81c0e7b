#include "controller/TcpLibrary.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "controller/CrashStop.h"
#include "controller/LibrarySupport.h"

namespace vorn {

namespace {

// How many answers a command string gets: one per command between ";" and CR.
int answerCount(const std::string& text) {
  int count = 0;
  bool quoted = false, content = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    if (!quoted && (c == ';' || c == '\r' || c == '\n')) {
      ++count;
      content = false;
      continue;
    }
    if (c != ' ') content = true;
  }
  if (content || count == 0) ++count;
  return count;
}

// Counts the answers in a reply: ":" or "?" at its start, after a line end or after another.
int answersIn(const std::string& reply) {
  int count = 0;
  for (size_t i = 0; i < reply.size(); ++i) {
    char c = reply[i];
    if (c != ':' && c != '?') continue;
    if (i == 0 || reply[i - 1] == '\n' || reply[i - 1] == ':' || reply[i - 1] == '?') ++count;
  }
  return count;
}

std::vector<double> numbers(const std::string& text) {
  std::vector<double> out;
  const char* p = text.c_str();
  while (*p) {
    char* end = nullptr;
    double v = std::strtod(p, &end);
    if (end == p) {
      ++p;
      continue;
    }
    out.push_back(v);
    p = end;
  }
  return out;
}

// A number from the controller's answer as a 32-bit value, clamped (a garbled answer must not
// make the conversion undefined); not a number gives 0.
int32_t clampedInt32(double v) {
  if (!(v == v)) return 0;
  return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

}  // namespace

TcpLibrary::TcpLibrary(std::string host, uint16_t port) : host_(std::move(host)), port_(port) {}

TcpLibrary::~TcpLibrary() { disconnect(); }

bool TcpLibrary::parseAddress(const std::string& address, std::string* host, uint16_t* port) {
  const std::string prefix = "tcp://";
  if (address.rfind(prefix, 0) != 0) return false;
  return splitHostPort(address.substr(prefix.size()), 23, host, port);
}

void TcpLibrary::disconnect() {
  if (socket_ >= 0) {
    crashstop::forget(socket_);
    ::close(socket_);
  }
  socket_ = -1;
}

int32_t TcpLibrary::open(uint16_t number, WindowHandle, DmcHandle* handle) {
  if (handle) *handle = -1;
  if (number < 1 || number > 16) return dmc::kBadControllerNumber;
  disconnect();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host_.c_str(), std::to_string(port_).c_str(), &hints, &found) != 0) return dmc::kNotConnected;
  for (addrinfo* a = found; a && socket_ < 0; a = a->ai_next) {
    int s = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (s < 0) continue;
    int rc = ::connect(s, a->ai_addr, a->ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
      pollfd fd{s, POLLOUT, 0};
      int error = 0;
      socklen_t length = sizeof error;
      if (poll(&fd, 1, timeoutMs_) == 1 && getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) rc = 0;
    }
    if (rc == 0) {
      int yes = 1;
      setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
      socket_ = s;
    } else {
      ::close(s);
    }
  }
  freeaddrinfo(found);
  if (socket_ < 0) return dmc::kNotConnected;
  // A controller says nothing until asked; a server busy with another client says "?busy"
  // (or just closes) at once. Either way this connection is refused.
  pollfd fd{socket_, POLLIN, 0};
  if (poll(&fd, 1, kRefusalWaitMs) == 1) {
    char first = 0;
    ssize_t n = ::recv(socket_, &first, 1, MSG_PEEK);
    if (n <= 0 || first == '?') {
      disconnect();
      return dmc::kNotConnected;
    }
  }
  // From here on a crash of this program still stops the controller.
  crashstop::watch(socket_);
  if (handle) *handle = kHandle;
  return dmc::kOk;
}

int32_t TcpLibrary::lookupHandle(uint16_t, DmcHandle* handle) {
  if (handle) *handle = socket_ >= 0 ? kHandle : -1;
  return socket_ >= 0 ? dmc::kOk : dmc::kBadHandle;
}

int32_t TcpLibrary::close(DmcHandle handle) {
  bool was = valid(handle);
  disconnect();
  return was ? dmc::kOk : dmc::kBadHandle;
}

int32_t TcpLibrary::exchange(const std::string& text, int answers, std::string* reply) {
  reply->clear();
  if (socket_ < 0) return dmc::kNotConnected;
  // Whatever a slow controller answered after an earlier time-out belongs to nothing now.
  char scratch[4096];
  while (::recv(socket_, scratch, sizeof scratch, MSG_DONTWAIT) > 0) {
  }
  size_t sent = 0;
  while (sent < text.size()) {
    ssize_t n = ::send(socket_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd fd{socket_, POLLOUT, 0};
      if (poll(&fd, 1, timeoutMs_) <= 0) return dmc::kTimeout;
      continue;
    }
    if (n <= 0) {
      disconnect();
      return dmc::kNotConnected;
    }
    sent += static_cast<size_t>(n);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_);
  while (answersIn(*reply) < answers) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return dmc::kTimeout;
    pollfd fd{socket_, POLLIN, 0};
    int ready = poll(&fd, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return dmc::kTimeout;
    ssize_t n = ::recv(socket_, scratch, sizeof scratch, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) {
      disconnect();
      return dmc::kNotConnected;
    }
    reply->append(scratch, static_cast<size_t>(n));
  }
  return dmc::kOk;
}

int32_t TcpLibrary::command(DmcHandle handle, const char* text, char* response, uint32_t size) {
  copyOut("", response, size);
  if (socket_ < 0) return dmc::kNotConnected;
  if (!valid(handle)) return dmc::kBadHandle;
  if (!text) return dmc::kError;
  std::string command(text);
  std::string reply;
  int32_t status = exchange(command + "\r", answerCount(command), &reply);
  copyOut(reply, response, size);
  if (status != dmc::kOk) return status;
  return reply.find('?') == std::string::npos ? dmc::kOk : dmc::kError;
}

int32_t TcpLibrary::errorText(DmcHandle, int32_t code, char* buffer, uint32_t size) {
  copyOut(libraryStatusText(code), buffer, size);
  return dmc::kOk;
}

int32_t TcpLibrary::postConnect(DmcHandle handle) { return valid(handle) ? dmc::kOk : dmc::kBadHandle; }

int32_t TcpLibrary::versionText(DmcHandle handle, char* buffer, uint32_t size) {
  if (!valid(handle)) return socket_ < 0 ? dmc::kNotConnected : dmc::kBadHandle;
  std::string reply;
  int32_t status = exchange("\x12\x16\r", 1, &reply);
  if (status != dmc::kOk) return status;
  size_t end = reply.find_first_of("\r\n:");
  copyOut(reply.substr(0, end), buffer, size);
  return dmc::kOk;
}

int32_t TcpLibrary::downloadFile(DmcHandle handle, const char* path, const char*) {
  if (!valid(handle)) return socket_ < 0 ? dmc::kNotConnected : dmc::kBadHandle;
  if (!path) return dmc::kFileError;
  std::ifstream in(path, std::ios::binary);
  if (!in) return dmc::kFileError;
  std::stringstream text;
  text << in.rdbuf();
  std::string program;
  for (char c : text.str()) {
    if (c == '\n') program += '\r';
    else if (c != '\r' && c != '\\') program += c;
  }
  std::string reply;
  crashstop::setDownloading(true);
  int32_t status = exchange("DL\r" + program + "\\", 1, &reply);
  crashstop::setDownloading(false);
  if (status != dmc::kOk) return status;
  return reply.find('?') == std::string::npos ? dmc::kOk : dmc::kError;
}

int32_t TcpLibrary::getTimeout(DmcHandle, int32_t* milliseconds) {
  if (milliseconds) *milliseconds = timeoutMs_;
  return dmc::kOk;
}

int32_t TcpLibrary::setTimeout(DmcHandle, int32_t milliseconds) {
  timeoutMs_ = milliseconds > 0 ? milliseconds : 2000;
  return dmc::kOk;
}

int32_t TcpLibrary::refreshDataRecord(DmcHandle handle, uint32_t) {
  if (!valid(handle)) return socket_ < 0 ? dmc::kNotConnected : dmc::kBadHandle;
  std::string reply;
  int32_t status = exchange("TB;TP;TV;TS\r", 4, &reply);
  if (status != dmc::kOk) return status;
  // Four answers: TB, then TP, TV and TS of the four axes.
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i < reply.size(); ++i) {
    if ((reply[i] == ':' || reply[i] == '?') && (i == 0 || reply[i - 1] == '\n')) {
      parts.push_back(reply.substr(start, i - start));
      start = i + 1;
    }
  }
  if (parts.size() != 4) return dmc::kError;
  auto tb = numbers(parts[0]), tp = numbers(parts[1]), tv = numbers(parts[2]), ts = numbers(parts[3]);
  if (tb.size() != 1 || tp.size() != 4 || tv.size() != 4 || ts.size() != 4) return dmc::kError;
  general_ = clampedInt32(tb[0]);
  for (int i = 0; i < 4; ++i) {
    int byte = clampedInt32(ts[i]);
    int32_t word = 0;
    if (byte & 0x80) word |= 1 << 15;  // in motion
    if (byte & 0x20) word |= 1;        // motor off
    if (tv[i] < 0 || ((status_[i] & (1 << 7)) && tv[i] == 0)) word |= 1 << 7;  // last direction
    status_[i] = word;
    switches_[i] = byte & 0x0E;
    position_[i] = clampedInt32(tp[i]);
    velocity_[i] = clampedInt32(tv[i] * 64.3);
  }
  return dmc::kOk;
}

int32_t TcpLibrary::changeNotifyWindow(DmcHandle handle, WindowHandle) {
  return valid(handle) ? dmc::kOk : dmc::kBadHandle;
}

int32_t TcpLibrary::arrayDownload(DmcHandle handle, const char* name, uint16_t first, uint16_t last,
                                  const char* data, uint32_t bytes, uint32_t* written) {
  if (written) *written = 0;
  if (!valid(handle)) return socket_ < 0 ? dmc::kNotConnected : dmc::kBadHandle;
  if (!name || !data) return dmc::kArrayRefused;
  std::string values(data, strnlen(data, bytes));
  for (char& c : values)
    if (c == '\\' || c == '\r') c = ',';
  std::string reply;
  crashstop::setDownloading(true);
  int32_t status = exchange("QD " + std::string(name) + "[]," + std::to_string(first) + "," +
                                std::to_string(last) + "\r" + values + "\\",
                            1, &reply);
  crashstop::setDownloading(false);
  if (status != dmc::kOk) return status;
  if (reply.find('?') == std::string::npos) {
    if (written) *written = static_cast<uint32_t>(values.size());
    return dmc::kOk;
  }
  // Refused: TC 5 (input buffer full) means busy, try again.
  status = exchange("TC\r", 1, &reply);
  if (status != dmc::kOk) return status;
  return std::atoi(reply.c_str()) == 5 ? dmc::kError : dmc::kArrayRefused;
}

int32_t TcpLibrary::readDataRecordItem(DmcHandle handle, uint16_t item, uint16_t axis, uint16_t* type,
                                       int32_t* value) {
  if (!valid(handle)) return socket_ < 0 ? dmc::kNotConnected : dmc::kBadHandle;
  int32_t v = 0;
  if (item == dmc::kItemGeneralStatus) {
    v = general_;
  } else if (axis < 1 || axis > 4) {
    return dmc::kError;
  } else if (item == dmc::kItemAxisStatus) {
    v = status_[axis - 1];
  } else if (item == dmc::kItemAxisSwitches) {
    v = switches_[axis - 1];
  } else if (item == dmc::kItemPosition) {
    v = position_[axis - 1];
  } else if (item == dmc::kItemVelocity) {
    v = velocity_[axis - 1];
  } else {
    return dmc::kError;
  }
  if (type) *type = dmc::kItemTypeInt32;
  if (value) *value = v;
  return dmc::kOk;
}

}  // namespace vorn
