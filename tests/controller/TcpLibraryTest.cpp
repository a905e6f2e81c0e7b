// The network link against a scripted controller on a loopback port: every answer is tied to
// the command that asked for it. A late answer, too many answers, an answer of the wrong shape
// or an unreadable data record leave the link out of step for good; an answer that never came
// does not. Giving up sends the stop on the same connection, or on a fresh one.
#include "controller/TcpLibrary.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "controller/ControllerLink.h"

namespace vorn {
namespace {

using namespace std::chrono_literals;

// What the scripted controller does with one command line: the bytes to send back and how long
// after the command to send them.
struct Reply {
  // Empty bytes mean nothing is sent back, as with a dropped answer.
  std::string bytes;
  // The serve thread sleeps this long before sending, which holds up every connection meanwhile.
  std::chrono::milliseconds after{0};
};

// Listens on a loopback port that the system picks, because the zeroed address asks for port 0,
// reads the chosen port back with getsockname, and serves every connection on one thread until it
// is destroyed.
class ScriptedController {
 public:
  explicit ScriptedController(std::function<Reply(const std::string&)> script) : script_(std::move(script)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_, 4);
    socklen_t n = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    // Started last, once listener_ and port_ are set.
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedController() {
    // serve checks stop_ after each poll of at most 10 ms, unless a Reply delay is running.
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  uint16_t port() const { return port_; }
  // Every command line received, on any connection, in order.
  std::vector<std::string> received() {
    std::lock_guard guard(mutex_);
    return received_;
  }
  int connections() const { return connections_; }

 private:
  // clients and pending share indices, and fds[k + 1] is clients[k]; a closed client stays in
  // place as -1, so the indices never shift.
  void serve() {
    std::vector<int> clients;
    std::vector<std::string> pending;
    while (!stop_) {
      std::vector<pollfd> fds{{listener_, POLLIN, 0}};
      for (int c : clients) fds.push_back({c, POLLIN, 0});
      ::poll(fds.data(), fds.size(), 10);
      if (fds[0].revents & POLLIN) {
        clients.push_back(::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC));
        pending.emplace_back();
        ++connections_;
      }
      // Covers only the clients that were in fds when polled; a client accepted just now is read
      // in the next round.
      for (size_t k = 0; k + 1 < fds.size(); ++k) {
        if (clients[k] < 0 || !(fds[k + 1].revents & (POLLIN | POLLHUP))) continue;
        char buffer[4096];
        ssize_t n = ::recv(clients[k], buffer, sizeof buffer, 0);
        if (n <= 0) {
          ::close(clients[k]);
          clients[k] = -1;
          continue;
        }
        pending[k].append(buffer, static_cast<size_t>(n));
        // Each complete line up to a carriage return is recorded and then answered; a partial line
        // waits in pending for more bytes.
        for (size_t end; (end = pending[k].find('\r')) != std::string::npos;) {
          const std::string line = pending[k].substr(0, end);
          pending[k].erase(0, end + 1);
          {
            std::lock_guard guard(mutex_);
            received_.push_back(line);
          }
          const Reply reply = script_(line);
          std::this_thread::sleep_for(reply.after);
          if (!reply.bytes.empty()) ::send(clients[k], reply.bytes.data(), reply.bytes.size(), MSG_NOSIGNAL);
        }
      }
    }
    for (int c : clients)
      if (c >= 0) ::close(c);
  }

  std::function<Reply(const std::string&)> script_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::mutex mutex_;
  std::vector<std::string> received_;
};

// A controller that answers as the family does: data and ":" to a query, ":" to the rest.
Reply honest(const std::string& line) {
  // For MG "vorn sync 1" the substring drops the four leading characters and the closing quote, so
  // the answer is vorn sync 1, then a carriage return, a line feed and a colon.
  if (line.rfind("MG \"", 0) == 0) return {line.substr(4, line.size() - 5) + "\r\n:"};
  // MG 4 is answered with " 4.0000" and the prompt.
  if (line.rfind("MG ", 0) == 0) return {" " + line.substr(3) + ".0000\r\n:"};
  if (line == "TB;TP;TV;TS") {
    // Four answers, one for each command of the data record query.
    return {" 0\r\n: 0, 0, 0, 0\r\n: 0, 0, 0, 0\r\n: 14, 14, 14, 14\r\n:"};
  }
  std::string answer;
  // One colon per command on the line, so SB 1;SB 2 gets two.
  size_t count = std::count(line.begin(), line.end(), ';') + 1;
  for (size_t i = 0; i < count; ++i) answer += ":";
  return {answer};
}

class TcpLink : public ::testing::Test {
 protected:
  void connect(ScriptedController& controller) {
    library = std::make_unique<TcpLibrary>("127.0.0.1", controller.port());
    ASSERT_EQ(library->open(1, 0, &handle), dmc::kOk);
    // The 200 ms response time-out is shorter than the 300 ms late reply used below.
    library->setTimeout(handle, 200);
  }
  int32_t send(const std::string& text, std::string* answer = nullptr) {
    // Zeroed, so the copy into answer stops at the first null.
    char buffer[512] = {};
    const int32_t status = library->command(handle, text.c_str(), buffer, sizeof buffer);
    if (answer) *answer = buffer;
    return status;
  }
  std::string why() {
    char text[256] = {};
    // The text for kOutOfStep on this handle, which holds why the link went out of step.
    library->errorText(handle, dmc::kOutOfStep, text, sizeof text);
    return text;
  }
  std::unique_ptr<TcpLibrary> library;
  DmcHandle handle = -1;
};

TEST_F(TcpLink, AnswersOfTheWrongShapeAreOutOfStepForGood) {
  const struct {
    const char* what;
    const char* command;
    std::string answer;
    const char* reason;
  } cases[] = {
      {"a query answered without data", "MG 1", ":", "no data in answer to a query"},
      {"a setting answered with data", "SB 2", " 5.0000\r\n:", "data in answer to a command that gives none"},
      {"more answers than commands", "MG 1", " 1.0000\r\n::", "more answers than commands"},
      {"the start of an answer nobody asked for", "SB 2", ": 7", "more answers than commands"},
      {"a refusal with data", "SB 2", "junk\r\n?", "a refusal that came with data"},
      {"an answer without end", "MG 1", std::string(300 * 1024, '7'), "longer than any"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The controller lies only the first time it gets the command, so later sends meet an honest
    // controller.
    bool lied = false;
    ScriptedController controller([&](const std::string& line) -> Reply {
      if (line == c.command && !lied) {
        lied = true;
        return {c.answer};
      }
      return honest(line);
    });
    connect(controller);
    // One honest exchange comes first, so the failure is due to the lie alone.
    EXPECT_EQ(send("MG 4"), dmc::kOk);
    EXPECT_EQ(send(c.command), dmc::kOutOfStep);
    EXPECT_THAT(why(), ::testing::HasSubstr(c.reason));
    // However honest the controller is from now on, the link does not trust it again.
    EXPECT_EQ(send("MG 5"), dmc::kOutOfStep);
    // Data record refreshes are refused too.
    EXPECT_EQ(library->refreshDataRecord(handle, 0), dmc::kOutOfStep);
  }
}

TEST_F(TcpLink, ALateAnswerIsNeverTakenForTheNextCommands) {
  ScriptedController controller([](const std::string& line) -> Reply {
    if (line == "MG 1") return {" 1.0000\r\n:", 300ms};  // after the response time-out
    return honest(line);
  });
  connect(controller);
  std::string answer;
  EXPECT_EQ(send("MG 1", &answer), dmc::kTimeout);
  // The late 1.0000 answer must not be handed to MG 2; the link goes out of step instead.
  EXPECT_EQ(send("MG 2", &answer), dmc::kOutOfStep);
  EXPECT_THAT(answer, ::testing::Not(::testing::HasSubstr("1.0000")));
  EXPECT_THAT(why(), ::testing::HasSubstr("an answer came after its command's time-out"));
}

TEST_F(TcpLink, AnAnswerThatNeverCameLeavesTheLinkInStep) {
  ScriptedController controller([](const std::string& line) -> Reply {
    if (line == "MG 1") return {};  // dropped
    return honest(line);
  });
  connect(controller);
  std::string answer;
  EXPECT_EQ(send("MG 1", &answer), dmc::kTimeout);
  // The dropped answer costs only a time-out, and the next command is answered in step.
  EXPECT_EQ(send("MG 2", &answer), dmc::kOk);
  EXPECT_EQ(answer, " 2.0000\r\n:");
  // The marker asked before it, and nothing else.
  EXPECT_THAT(controller.received(),
              ::testing::ElementsAre("MG 1", "MG \"vorn sync 1\"", "MG 2"));
}

TEST_F(TcpLink, AnUnreadableDataRecordIsAnErrorNotTheLastGoodOne) {
  const std::string cases[] = {
      "?\r\n?\r\n?\r\n?",                                          // refused
      " 0\r\n: 0, 0\r\n: 0, 0, 0, 0\r\n: 14, 14, 14, 14\r\n:",      // too few positions
      " 0\r\n: 0, 0, 0, 0\r\n: 0, 0, 0, x\r\n: 14, 14, 14, 14\r\n:",  // not a number
      " 0\r\n: 0, 0, 0, 0\r\n: 0, 0, 0, 0\r\n: 14, 14, 999, 14\r\n:",  // not a status byte
      " 0\r\n: 1e12, 0, 0, 0\r\n: 0, 0, 0, 0\r\n: 14, 14, 14, 14\r\n:",  // beyond 32 bits
  };
  for (const std::string& record : cases) {
    SCOPED_TRACE(record);
    int refreshes = 0;
    ScriptedController controller([&](const std::string& line) -> Reply {
      // Only the second refresh gets the bad record; the first shows that the link works.
      if (line == "TB;TP;TV;TS" && refreshes++ == 1) return {record};
      return honest(line);
    });
    connect(controller);
    ASSERT_EQ(library->refreshDataRecord(handle, 0), dmc::kOk);
    EXPECT_EQ(library->refreshDataRecord(handle, 0), dmc::kOutOfStep);
  }
}

TEST_F(TcpLink, ALinkOutOfStepIsLostAndTheStopGoesOutOnAFreshConnection) {
  ScriptedController controller([](const std::string& line) -> Reply {
    if (line == "MG 1") return {":"};
    return honest(line);
  });
  // A ControllerLink over a real TcpLibrary, so losing step sets off its stop.
  TcpLibrary tcp("127.0.0.1", controller.port());
  ControllerLink link(tcp);
  link.controllerNumber = 1;
  ASSERT_TRUE(link.open().ok());
  char answer[64];
  // A bare colon answers the query with no data, which puts the link out of step.
  EXPECT_EQ(link.command("MG 1", answer, sizeof answer).code, dmc::kOutOfStep);
  EXPECT_TRUE(link.lost());
  EXPECT_THAT(link.lostReason(), ::testing::HasSubstr("cannot be tied to the commands"));
  // The stop was confirmed even though the link is lost.
  EXPECT_TRUE(link.stopConfirmed());
  EXPECT_EQ(link.stopReport(), "sent ST and CB 2 to the controller, which confirmed them");
  // Sent on the first connection, then confirmed on a second.
  EXPECT_EQ(controller.connections(), 2);
  const std::vector<std::string> received = controller.received();
  // ST and CB 2 each arrive once per connection.
  EXPECT_EQ(std::count(received.begin(), received.end(), "ST"), 2);
  EXPECT_EQ(std::count(received.begin(), received.end(), "CB 2"), 2);
  // A lost link takes no more commands.
  EXPECT_EQ(link.command("MG 2", answer, sizeof answer).code, dmc::kNotConnected);
}

TEST_F(TcpLink, AStopNobodyConfirmsIsReportedSo) {
  ScriptedController controller([](const std::string& line) -> Reply {
    // ST, CB 2 and MG 1 are never answered.
    if (line == "ST" || line == "CB 2" || line == "MG 1") return {};
    return honest(line);
  });
  connect(controller);
  const auto start = std::chrono::steady_clock::now();
  // Giving up reports kTimeout, and it must do so well within 1500 ms.
  EXPECT_EQ(library->stopAndClose(handle, 500), dmc::kTimeout);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
  // The handle is closed afterwards.
  EXPECT_EQ(send("MG 2"), dmc::kNotConnected);
}

}  // namespace
}  // namespace vorn
