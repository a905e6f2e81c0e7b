#include "controller/TcpLibrary.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "controller/CrashStop.h"
#include "controller/LibrarySupport.h"

namespace vorn {

namespace {

// What a command's answer holds before its ":".
enum Expect : int {
  kAnyAnswer,  // not known here
  kNoData,     // nothing: a setting or an action
  kData,       // a value or a text: a query
};

// The mnemonics whose answers are data, and those whose answers never are (with no "?" and no
// "=" in them). Commands in neither list are not checked.
// Listings (LS, LA, LV ...) are left out: an empty one is no data.
constexpr const char* kDataCommands[] = {"MG", "TP", "RP", "TV", "TE", "TD", "TS",
                                         "SC", "TB", "TI", "TC", "RL", "TT"};
constexpr const char* kSilentCommands[] = {
    "PA", "PR", "SP", "AC", "DC", "JG", "DP", "MT", "CE", "OF", "KP", "KI", "KD", "CA", "VM",
    "VP", "CR", "VE", "VS", "VA", "VD", "ES", "LM", "LI", "CS", "BG", "ST", "AB", "MO", "SH",
    "FE", "HM", "SB", "CB", "OP", "CN", "DM", "DA", "XQ", "HX", "NO", "EO", "AM", "MC", "WT",
    "AD", "AP", "AR", "AV", "AI", "VT", "IT"};

Expect expectFor(const std::string& command) {
  size_t first = command.find_first_not_of(' ');
  if (first == std::string::npos) return kAnyAnswer;
  bool quoted = false;
  for (size_t i = first; i < command.size(); ++i) {
    const char c = command[i];
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '?') return kData;
    if (c == '=') return command.find_first_not_of(' ', i + 1) == std::string::npos ? kData : kNoData;
  }
  if (command[first] == '\x12' || command[first] == '_' || command[first] == '@') return kData;
  if (command.size() < first + 2) return kAnyAnswer;
  const std::string mnemonic = command.substr(first, 2);
  for (const char* m : kDataCommands)
    if (mnemonic == m) return kData;
  for (const char* m : kSilentCommands)
    if (mnemonic == m) return kNoData;
  return kAnyAnswer;
}

// What each command of a command string expects, one entry per answer it gets: the controller
// answers every command between ";" and CR.
std::vector<int> expectations(const std::string& text) {
  std::vector<int> out;
  std::string current;
  bool quoted = false, content = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    if (!quoted && (c == ';' || c == '\r' || c == '\n')) {
      out.push_back(expectFor(current));
      current.clear();
      content = false;
      continue;
    }
    current += c;
    if (c != ' ') content = true;
  }
  if (content || out.empty()) out.push_back(expectFor(current));
  return out;
}

struct Answer {
  std::string data;  // what came before the end mark
  char end;          // ':' or '?'
};

// Splits a reply into its answers: ":" or "?" at its start, after a line end or after another
// answer ends one. `rest` is what follows the last complete answer.
std::vector<Answer> answersOf(const std::string& reply, std::string* rest) {
  std::vector<Answer> out;
  size_t start = 0;
  for (size_t i = 0; i < reply.size(); ++i) {
    const char c = reply[i];
    if (c != ':' && c != '?') continue;
    if (i == start || reply[i - 1] == '\n') {
      out.push_back({reply.substr(start, i - start), c});
      start = i + 1;
    }
  }
  if (rest) *rest = reply.substr(start);
  return out;
}

bool blank(const std::string& text) { return text.find_first_not_of(" \r\n") == std::string::npos; }

long long steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The numbers of a data answer, separated by commas or spaces; false when anything else is in it.
bool strictNumbers(const std::string& text, std::vector<double>* out) {
  out->clear();
  const char* p = text.c_str();
  while (*p) {
    if (*p == ' ' || *p == ',' || *p == '\r' || *p == '\n') {
      ++p;
      continue;
    }
    char* end = nullptr;
    double v = std::strtod(p, &end);
    if (end == p || !std::isfinite(v)) return false;
    if (*end && *end != ' ' && *end != ',' && *end != '\r' && *end != '\n') return false;
    out->push_back(v);
    p = end;
  }
  return true;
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

namespace {

// A connection to host:port within `timeoutMs`; -1 when there is none.
int connectTo(const std::string& host, uint16_t port, int timeoutMs) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
  int connected = -1;
  for (addrinfo* a = found; a && connected < 0; a = a->ai_next) {
    int s = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (s < 0) continue;
    int rc = ::connect(s, a->ai_addr, a->ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
      pollfd fd{s, POLLOUT, 0};
      int error = 0;
      socklen_t length = sizeof error;
      if (poll(&fd, 1, std::max(timeoutMs, 1)) == 1 && getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
          error == 0)
        rc = 0;
    }
    if (rc == 0) {
      int yes = 1;
      setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
      connected = s;
    } else {
      ::close(s);
    }
  }
  freeaddrinfo(found);
  return connected;
}

// Sends `text` by `deadline` (steady milliseconds); false when it did not all go.
bool sendBy(int socket, const std::string& text, long long deadline) {
  size_t sent = 0;
  while (sent < text.size()) {
    ssize_t n = ::send(socket, text.data() + sent, text.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      pollfd fd{socket, POLLOUT, 0};
      const long long left = deadline - steadyMs();
      if (left <= 0 || poll(&fd, 1, static_cast<int>(left)) <= 0) return false;
      continue;
    }
    return false;
  }
  return true;
}

// Reads answers until `count` have come or `deadline`: true when exactly `count` came, each ":"
// without data. `busy` is set when the server turned the connection away.
bool confirmedBy(int socket, size_t count, long long deadline, bool* busy) {
  std::string got;
  char scratch[512];
  std::string rest;
  while (answersOf(got, &rest).size() < count && got.size() < 4096) {
    const long long left = deadline - steadyMs();
    pollfd fd{socket, POLLIN, 0};
    int ready = left > 0 ? poll(&fd, 1, static_cast<int>(left)) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    ssize_t n = ::recv(socket, scratch, sizeof scratch, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) break;
    got.append(scratch, static_cast<size_t>(n));
  }
  if (busy) *busy = got.rfind("?busy", 0) == 0;
  std::vector<Answer> answers = answersOf(got, &rest);
  if (answers.size() != count || !rest.empty()) return false;
  for (const Answer& a : answers)
    if (a.end != ':' || !blank(a.data)) return false;
  return true;
}

constexpr char kStopText[] = "ST\rCB 2\r";

}  // namespace

int32_t TcpLibrary::open(uint16_t number, WindowHandle, DmcHandle* handle) {
  if (handle) *handle = -1;
  if (number < 1 || number > 16) return dmc::kBadControllerNumber;
  disconnect();
  late_ = false;
  partialBlock_ = false;
  outOfStep_.clear();
  socket_ = connectTo(host_, port_, timeoutMs_);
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

int32_t TcpLibrary::stopAndClose(DmcHandle, int waitMs) {
  const long long deadline = steadyMs() + waitMs;
  bool sent = false;
  if (socket_ >= 0) {
    // The same connection first: a slow or confused controller still takes commands. A
    // download cut short takes its ending backslash first, so that "ST" is a command.
    const std::string text = std::string(partialBlock_ ? "\\" : "") + kStopText;
    const bool inStep = outOfStep_.empty() && !late_ && !partialBlock_;
    char scratch[512];
    const bool quiet = ::recv(socket_, scratch, sizeof scratch, MSG_DONTWAIT) < 0;
    sent = sendBy(socket_, text, std::min(deadline, steadyMs() + waitMs / 2));
    // Answers can be tied to the stop only on a connection that was in step.
    const bool confirmed = sent && inStep && quiet && confirmedBy(socket_, 2, deadline, nullptr);
    ::shutdown(socket_, SHUT_WR);
    disconnect();
    if (confirmed) return dmc::kOk;
  }
  // A fresh connection, whose first answers can only be the stop's. The server may take a
  // moment to see the old connection gone and say "?busy" meanwhile.
  while (steadyMs() < deadline) {
    const int fresh = connectTo(host_, port_, static_cast<int>(deadline - steadyMs()));
    if (fresh < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    bool busy = false;
    const bool went = sendBy(fresh, kStopText, deadline);
    const bool confirmed = went && confirmedBy(fresh, 2, deadline, &busy);
    ::close(fresh);
    if (confirmed) return dmc::kOk;
    if (went && !busy) sent = true;
    if (!busy) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return sent ? dmc::kTimeout : dmc::kNotConnected;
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

int32_t TcpLibrary::outOfStep(std::string why) {
  if (outOfStep_.empty()) outOfStep_ = std::move(why);
  return dmc::kOutOfStep;
}

int32_t TcpLibrary::sendText(const std::string& text) {
  const long long deadline = steadyMs() + timeoutMs_;
  size_t sent = 0;
  while (sent < text.size()) {
    ssize_t n = ::send(socket_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      pollfd fd{socket_, POLLOUT, 0};
      const long long left = deadline - steadyMs();
      if (left > 0 && poll(&fd, 1, static_cast<int>(left)) >= 0) continue;
      // Part of a command sits in the controller now; whatever goes next would join it.
      if (sent > 0) {
        partialBlock_ = inBlock_;
        return outOfStep("the controller stopped taking a command half-way");
      }
      return dmc::kTimeout;
    }
    if (n <= 0) {
      disconnect();
      return dmc::kNotConnected;
    }
    sent += static_cast<size_t>(n);
  }
  return dmc::kOk;
}

int32_t TcpLibrary::resynchronise() {
  // A text only this program asks for: its answer marks where the late answers end.
  const std::string mark = "vorn sync " + std::to_string(++marker_);
  if (int32_t sent = sendText("MG \"" + mark + "\"\r"); sent != dmc::kOk) return sent;
  const long long deadline = steadyMs() + timeoutMs_;
  std::string got;
  char scratch[4096];
  while (true) {
    if (size_t at = got.find(mark); at != std::string::npos) {
      if (at > 0) return outOfStep("an answer came after its command's time-out");
      if (got.find(':', at) != std::string::npos) break;
    } else if (got.size() > mark.size() + 2) {
      return outOfStep("an answer came after its command's time-out");
    }
    const long long left = deadline - steadyMs();
    pollfd fd{socket_, POLLIN, 0};
    int ready = left > 0 ? poll(&fd, 1, static_cast<int>(left)) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return dmc::kTimeout;  // still owed: late_ stays
    ssize_t n = ::recv(socket_, scratch, sizeof scratch, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) {
      disconnect();
      return dmc::kNotConnected;
    }
    got.append(scratch, static_cast<size_t>(n));
  }
  std::string rest;
  std::vector<Answer> answers = answersOf(got, &rest);
  if (answers.size() != 1 || answers[0].end != ':' || !rest.empty()) {
    return outOfStep("an answer came after its command's time-out");
  }
  late_ = false;
  return dmc::kOk;
}

int32_t TcpLibrary::transact(const std::string& text, const std::vector<int>& expected, std::string* reply) {
  reply->clear();
  if (socket_ < 0) return dmc::kNotConnected;
  if (!outOfStep_.empty()) return dmc::kOutOfStep;
  char scratch[4096];
  // Nothing is owed while in step: a byte waiting now answers nothing that was asked.
  ssize_t early = ::recv(socket_, scratch, sizeof scratch, MSG_DONTWAIT);
  if (early == 0) {
    disconnect();
    return dmc::kNotConnected;
  }
  if (early > 0 && !late_) return outOfStep("the controller sent an answer nobody asked for");
  if (early > 0 || late_) {
    if (early > 0) return outOfStep("an answer came after its command's time-out");
    if (int32_t synced = resynchronise(); synced != dmc::kOk) return synced;
  }
  if (int32_t sent = sendText(text); sent != dmc::kOk) {
    if (sent == dmc::kTimeout) late_ = true;
    return sent;
  }
  const long long deadline = steadyMs() + timeoutMs_;
  std::vector<Answer> answers;
  std::string rest;
  while (answers.size() < expected.size()) {
    const long long left = deadline - steadyMs();
    pollfd fd{socket_, POLLIN, 0};
    int ready = left > 0 ? poll(&fd, 1, static_cast<int>(left)) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      late_ = true;  // what is still to come belongs to this command, not to the next
      return dmc::kTimeout;
    }
    ssize_t n = ::recv(socket_, scratch, sizeof scratch, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) {
      disconnect();
      return dmc::kNotConnected;
    }
    reply->append(scratch, static_cast<size_t>(n));
    if (reply->size() > kMaxReply) return outOfStep("an answer longer than any the controller gives");
    answers = answersOf(*reply, &rest);
  }
  if (answers.size() > expected.size() || !rest.empty()) {
    return outOfStep("more answers than commands");
  }
  for (size_t i = 0; i < answers.size(); ++i) {
    const bool empty = blank(answers[i].data);
    if (answers[i].end == '?' && !empty) return outOfStep("a refusal that came with data");
    if (answers[i].end == '?') continue;
    if (expected[i] == kNoData && !empty) return outOfStep("data in answer to a command that gives none");
    if (expected[i] == kData && empty) return outOfStep("no data in answer to a query");
  }
  return dmc::kOk;
}

int32_t TcpLibrary::exchange(const std::string& text, std::string* reply) {
  return transact(text, expectations(text), reply);
}

int32_t TcpLibrary::exchangeBlock(const std::string& text, std::string* reply) {
  inBlock_ = true;
  const int32_t status = transact(text, {kNoData}, reply);
  inBlock_ = false;
  return status;
}

int32_t TcpLibrary::command(DmcHandle handle, const char* text, char* response, uint32_t size) {
  copyOut("", response, size);
  if (socket_ < 0) return dmc::kNotConnected;
  if (!valid(handle)) return dmc::kBadHandle;
  if (!text) return dmc::kError;
  std::string command(text);
  std::string reply;
  int32_t status = exchange(command + "\r", &reply);
  copyOut(reply, response, size);
  if (status != dmc::kOk) return status;
  return reply.find('?') == std::string::npos ? dmc::kOk : dmc::kError;
}

int32_t TcpLibrary::errorText(DmcHandle, int32_t code, char* buffer, uint32_t size) {
  if (code == dmc::kOutOfStep && !outOfStep_.empty()) {
    copyOut(std::string(libraryStatusText(code)) + ": " + outOfStep_, buffer, size);
    return dmc::kOk;
  }
  copyOut(libraryStatusText(code), buffer, size);
  return dmc::kOk;
}

int32_t TcpLibrary::postConnect(DmcHandle handle) { return valid(handle) ? dmc::kOk : dmc::kBadHandle; }

int32_t TcpLibrary::versionText(DmcHandle handle, char* buffer, uint32_t size) {
  if (!valid(handle)) return socket_ < 0 ? dmc::kNotConnected : dmc::kBadHandle;
  std::string reply;
  int32_t status = exchange("\x12\x16\r", &reply);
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
  int32_t status = exchangeBlock("DL\r" + program + "\\", &reply);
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
  int32_t status = exchange("TB;TP;TV;TS\r", &reply);
  if (status != dmc::kOk) return status;
  // Four answers: TB, then TP, TV and TS of the four axes, each nothing but its numbers.
  std::vector<Answer> answers = answersOf(reply, nullptr);
  std::vector<double> tb, tp, tv, ts;
  const bool readable = answers.size() == 4 && strictNumbers(answers[0].data, &tb) && tb.size() == 1 &&
                        strictNumbers(answers[1].data, &tp) && tp.size() == 4 &&
                        strictNumbers(answers[2].data, &tv) && tv.size() == 4 &&
                        strictNumbers(answers[3].data, &ts) && ts.size() == 4;
  auto byte = [](double v) { return v >= 0 && v <= 255 && v == std::floor(v); };
  auto count = [](double v) { return std::fabs(v) <= 2147483647.0; };
  bool plausible = readable && byte(tb[0]);
  for (int i = 0; plausible && i < 4; ++i) plausible = byte(ts[i]) && count(tp[i]) && count(tv[i] * 64.3);
  if (!plausible) return outOfStep("an unreadable status answer");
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
  int32_t status = exchangeBlock("QD " + std::string(name) + "[]," + std::to_string(first) + "," +
                                     std::to_string(last) + "\r" + values + "\\",
                                 &reply);
  crashstop::setDownloading(false);
  if (status != dmc::kOk) return status;
  if (reply.find('?') == std::string::npos) {
    if (written) *written = static_cast<uint32_t>(values.size());
    return dmc::kOk;
  }
  // Refused: TC 5 (input buffer full) means busy, try again.
  status = exchange("TC\r", &reply);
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
