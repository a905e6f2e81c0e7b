// A misbehaving controller for the command-line tests: a proxy on a loopback port in front of
// `vorn sim --listen`. Every command a client sends reaches the simulator (so a stop still stops
// it), but once the laser routine has been started ("XQ #LEN,1" went through, or an engraving's
// first line, "XQ #ZIG...", or another command the test names) the answers come back wrong in
// one chosen way. Device-wide lies
// (late, the previous answer, garbage, refusals, impossible values) hold on every connection;
// a fault of one connection (endless bytes, closed half-way, no longer read) holds only on the
// connection that had it, so a fresh connection reaches the simulator again.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vorn::test {

enum class Lie {
  Late,            // every answer 1.9 s after the simulator gave it
  Latency,         // every answer 0.6 s late: a slow network
  Previous,        // each command gets the answer of the command before it
  Garbage,         // bytes that are no answer at all
  FramedGarbage,   // "x7#q" CR LF ":" for every answer
  Endless,         // bytes without end on that connection
  CloseMidAnswer,  // half an answer, then the connection closes
  NeverRead,       // that connection is no longer read (nor answered)
  RefuseAll,       // "?" to everything
  BufferSpace,     // "LM?" answered -1000
  AlwaysMoving,    // "TS" says every axis moves, and the positions stand still
  EndlessMotion,   // every axis moves and its position creeps on, and "LM?" says the buffer is full
};

inline const char* lieName(Lie lie) {
  switch (lie) {
    case Lie::Late: return "late";
    case Lie::Latency: return "latency";
    case Lie::Previous: return "previous answer";
    case Lie::Garbage: return "garbage";
    case Lie::FramedGarbage: return "framed garbage";
    case Lie::Endless: return "endless";
    case Lie::CloseMidAnswer: return "closed mid-answer";
    case Lie::NeverRead: return "never reading";
    case Lie::RefuseAll: return "? to everything";
    case Lie::BufferSpace: return "buffer space -1000";
    case Lie::AlwaysMoving: return "always moving";
    case Lie::EndlessMotion: return "endless motion";
  }
  return "";
}

class LyingController {
 public:
  // `triggers`: the lie starts once a command line holding one of them went through.
  LyingController(uint16_t upstream, Lie lie,
                  std::vector<std::string> triggers = {"XQ #LEN", "XQ #ZIG"})
      : upstream_(upstream), lie_(lie), triggers_(std::move(triggers)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_, 8);
    socklen_t n = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~LyingController() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  uint16_t port() const { return port_; }
  bool lying() const { return lying_; }

 private:
  using Clock = std::chrono::steady_clock;
  struct Pending {
    Clock::time_point due;
    std::string bytes;
  };
  // One client connection and its own connection to the simulator.
  struct Link {
    int client = -1, sim = -1;
    std::string fromClient, fromSim;
    std::deque<std::string> asked;  // the commands whose answers are still to come, in order
    bool inBlock = false;           // inside a download, up to its backslash
    bool broken = false;            // this connection's own fault has struck
    std::deque<Pending> out;
  };

  static int connectTo(uint16_t port) {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(s);
      return -1;
    }
    return s;
  }
  static void sendAll(int s, const std::string& text) {
    for (size_t sent = 0; sent < text.size();) {
      ssize_t n = ::send(s, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  }
  static void close(Link& l) {
    if (l.client >= 0) ::close(l.client);
    if (l.sim >= 0) ::close(l.sim);
    l.client = l.sim = -1;
  }

  // Notes the commands in the client's bytes, as the controller splits them.
  void noteCommands(Link& l) {
    for (;;) {
      if (l.inBlock) {
        size_t end = l.fromClient.find('\\');
        if (end == std::string::npos) return;
        l.fromClient.erase(0, end + 1);
        l.inBlock = false;
        l.asked.push_back("(download)");
        continue;
      }
      size_t end = l.fromClient.find('\r');
      if (end == std::string::npos) return;
      std::string line = l.fromClient.substr(0, end);
      l.fromClient.erase(0, end + 1);
      if (line == "DL" || line.rfind("QD ", 0) == 0) {
        l.inBlock = true;
        continue;
      }
      for (const std::string& trigger : triggers_) {
        if (line.find(trigger) != std::string::npos) startLying_ = true;
      }
      size_t start = 0;
      for (size_t i = 0; i <= line.size(); ++i) {
        if (i == line.size() || line[i] == ';') {
          l.asked.push_back(line.substr(start, i - start));
          start = i + 1;
        }
      }
    }
  }

  // The answers complete in the simulator's bytes, each with the command it answers.
  void takeAnswers(Link& l) {
    size_t start = 0;
    for (size_t i = 0; i < l.fromSim.size(); ++i) {
      const char c = l.fromSim[i];
      if ((c != ':' && c != '?') || !(i == start || l.fromSim[i - 1] == '\n')) continue;
      std::string answer = l.fromSim.substr(start, i + 1 - start);
      std::string command = l.asked.empty() ? "" : l.asked.front();
      if (!l.asked.empty()) l.asked.pop_front();
      start = i + 1;
      answer = transform(l, command, answer);
      const auto delay = lying_ && lie_ == Lie::Late      ? std::chrono::milliseconds(1900)
                         : lying_ && lie_ == Lie::Latency ? std::chrono::milliseconds(600)
                                                          : std::chrono::milliseconds(0);
      l.out.push_back({Clock::now() + delay, answer});
    }
    l.fromSim.erase(0, start);
  }

  std::string transform(Link& l, const std::string& command, const std::string& answer) {
    const std::string previous = previous_;
    previous_ = answer;
    if (!lying_) return answer;
    switch (lie_) {
      case Lie::Previous: return previous;
      case Lie::Garbage: return "#%&*!x";
      case Lie::FramedGarbage: return "x7#q\r\n:";
      case Lie::RefuseAll: return "?";
      case Lie::BufferSpace: return command == "LM?" ? " -1000\r\n:" : answer;
      case Lie::AlwaysMoving:
        if (command == "TS") return " 142, 142, 142, 142\r\n:";
        if (command == "TP") return moving_.empty() ? (moving_ = answer) : moving_;
        return answer;
      case Lie::EndlessMotion: {
        if (command == "TS") return " 142, 142, 142, 142\r\n:";
        if (command == "LM?") return " 0\r\n:";
        if (command != "TP") return answer;
        // A few counts a report: slow enough to stay on the table for the whole test.
        creep_ += 40;
        char text[96];
        std::snprintf(text, sizeof text, " %010ld, %010ld, 0000000000, 0000000000\r\n:", creep_,
                      creep_);
        return text;
      }
      case Lie::CloseMidAnswer:
        if (!l.broken) {
          l.broken = true;
          return answer.substr(0, answer.size() / 2) + "\x01close";
        }
        return answer;
      default: return answer;
    }
  }

  void serve() {
    std::vector<Link> links;
    while (!stop_) {
      if (startLying_) lying_ = true;
      std::vector<pollfd> fds{{listener_, POLLIN, 0}};
      for (Link& l : links) {
        const bool unread = lie_ == Lie::NeverRead && l.broken;
        fds.push_back({l.client, static_cast<short>(unread ? 0 : POLLIN), 0});
        fds.push_back({l.sim, POLLIN, 0});
      }
      ::poll(fds.data(), fds.size(), 10);
      if (fds[0].revents & POLLIN) {
        // A connection that no longer reads is reset when another one comes.
        if (lie_ == Lie::NeverRead) {
          for (Link& old : links)
            if (old.broken) close(old);
        }
        Link l;
        l.client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        // The simulator serves one client; it may take a moment to see the last one gone.
        for (int i = 0; i < 50 && l.sim < 0; ++i) {
          l.sim = connectTo(upstream_);
          pollfd p{l.sim, POLLIN, 0};
          char first = 0;
          if (l.sim >= 0 && ::poll(&p, 1, 50) == 1 && ::recv(l.sim, &first, 1, MSG_PEEK) >= 0 && first == '?') {
            ::close(l.sim);
            l.sim = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }
        if (l.client >= 0 && l.sim >= 0) links.push_back(std::move(l));
        else close(l);
      }
      for (size_t k = 0; 2 * k + 2 < fds.size(); ++k) {  // the links polled this round
        Link& l = links[k];
        if (l.client < 0) continue;
        char buffer[65536];
        const pollfd& c = fds[1 + 2 * k];
        const pollfd& s = fds[2 + 2 * k];
        if (c.revents & (POLLIN | POLLHUP | POLLERR)) {
          ssize_t n = ::recv(l.client, buffer, sizeof buffer, 0);
          if (n <= 0) {
            close(l);
            continue;
          }
          const std::string bytes(buffer, static_cast<size_t>(n));
          sendAll(l.sim, bytes);
          l.fromClient += bytes;
          noteCommands(l);
          if (startLying_) lying_ = true;
          if (lying_ && lie_ == Lie::NeverRead && !l.broken) l.broken = true;
        }
        if (s.revents & (POLLIN | POLLHUP | POLLERR)) {
          ssize_t n = ::recv(l.sim, buffer, sizeof buffer, 0);
          if (n <= 0) {
            close(l);
            continue;
          }
          l.fromSim.append(buffer, static_cast<size_t>(n));
          takeAnswers(l);
        }
        if (lying_ && lie_ == Lie::Endless && (l.broken || links.size() == 1)) {
          l.broken = true;
          sendAll(l.client, std::string(4096, '7'));
        }
        if (lie_ == Lie::NeverRead && l.broken) {
          l.out.clear();
          continue;
        }
        while (!l.out.empty() && l.out.front().due <= Clock::now()) {
          std::string bytes = std::move(l.out.front().bytes);
          l.out.pop_front();
          const size_t cut = bytes.find("\x01close");
          if (cut != std::string::npos) {
            sendAll(l.client, bytes.substr(0, cut));
            close(l);
            break;
          }
          if (!(lie_ == Lie::Endless && l.broken)) sendAll(l.client, bytes);
        }
      }
    }
    for (Link& l : links) close(l);
  }

  uint16_t upstream_;
  Lie lie_;
  std::vector<std::string> triggers_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> startLying_{false};
  std::atomic<bool> lying_{false};
  std::string previous_;
  std::string moving_;  // the positions frozen while "moving"
  long creep_ = 0;      // the counts of endless motion
};

}  // namespace vorn::test
