// The same controller behaviour through both libraries: the embedded SimLibrary and TcpLibrary
// talking to a SimServer on loopback; and the network faults (silence, dropped connection,
// server gone) ending in an error status within the time-out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "controller/ControllerLink.h"
#include "core/Clock.h"
#include "sim/SimLibrary.h"
#include "sim/SimServer.h"
#include "controller/TcpLibrary.h"

namespace vorn::sim {
namespace {

// Runs the same controller checks over two links, then tests the server's network limits. For each
// parameter, BothLinks builds either a SimLibrary on the SimController or a SimServer on a
// system-chosen loopback port with a TcpLibrary client. It wraps that in a ControllerLink and
// opens controller 1 with a 500 ms time-out. TearDown releases the link before stopping the
// server. The Network tests use SimServer directly, through TcpLibrary or the RawClient socket
// helper. They check one client at a time, busy refusal, idle and partial-input time-outs, bounded
// line, program and array buffers, and reconnection, timing limits on steady_clock.
enum class Link { Embedded, Network };

class BothLinks : public ::testing::TestWithParam<Link> {
 protected:
  // sim is constructed before SetUp, so both link kinds reach the same controller the checks
  // inspect.
  void SetUp() override {
    if (GetParam() == Link::Embedded) {
      library = std::make_unique<SimLibrary>(sim);
    } else {
      server = std::make_unique<SimServer>(sim);
      std::string error;
      // Port 0 lets the system pick a free port, read back through port().
      ASSERT_TRUE(server->start("127.0.0.1", 0, &error)) << error;
      library = std::make_unique<TcpLibrary>("127.0.0.1", server->port());
    }
    link = std::make_unique<ControllerLink>(*library);
    // The controller number is set before open, which must succeed.
    link->controllerNumber = 1;
    ASSERT_TRUE(link->open().ok());
    handle = link->lookupHandle();
    // The 500 ms time-out on this handle bounds SilentControllerTimesOut.
    library->setTimeout(handle, 500);
  }
  void TearDown() override {
    // The link is released while the server still runs; the embedded case has no server.
    link.reset();
    if (server) server->stop();
  }
  std::string send(const char* text) {
    char buffer[256];
    // Only the answer text is returned; the status is not checked.
    link->command(text, buffer, sizeof buffer);
    return buffer;
  }
  // Refreshes the record, then reports X's bit 15.
  bool moving() {
    link->refreshRecord(0);
    uint16_t type;
    int32_t status = 0;
    link->readRecordItem(dmc::kItemAxisStatus, 1, &type, &status);
    return status & (1 << 15);
  }

  // A real clock, so motion and programs advance in wall time; the checks wait with sleep_for.
  SystemClock clock;
  SimController sim{clock};
  std::unique_ptr<SimServer> server;
  std::unique_ptr<DmcLibrary> library;
  std::unique_ptr<ControllerLink> link;
  // Filled from lookupHandle after open; -1 until then.
  DmcHandle handle = -1;
};

TEST_P(BothLinks, CommandsAnswersAndDiagnosis) {
  char version[128];
  ASSERT_TRUE(link->versionText(version, sizeof version).ok());
  EXPECT_STREQ(version, "DMC1846 Rev 1.0s SIMULATED");
  EXPECT_EQ(send("MG _BN"), " 18461.0000\r\n:");
  EXPECT_EQ(send("KP ?,?,?,?"), " 6.0000, 6.0000, 6.0000, 6.0000\r\n:");
  EXPECT_EQ(send("CB 1;CN ,-1"), "::");
  // An unknown command answers '?', and the rest of the line still runs.
  EXPECT_EQ(send("foo;SB 3"), "?:");
  // TC 1 gives the last error as code and text: 1 after foo.
  EXPECT_EQ(send("TC 1"), "1 Unrecognized command\r\n:");
  EXPECT_EQ(send("SC 1"), "1\r\n:");
  // The sim keeps a transcript of received commands.
  EXPECT_EQ(sim.transcript().back(), "SC 1");
}

TEST_P(BothLinks, DownloadsAndProgramRun) {
  std::string path = std::string(VORN_SOURCE_DIR) + "/share/vesta5.dmc";
  ASSERT_EQ(library->downloadFile(handle, path.c_str(), nullptr), 0);
  EXPECT_EQ(library->downloadFile(handle, "/no/such/file.dmc", nullptr), dmc::kFileError);
  // Runs #AUTO on thread 0, then waits up to 2 s for it to end.
  EXPECT_EQ(send("XQ#AUTO"), ":");
  for (int i = 0; i < 200 && sim.programThreadRunning(0); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(sim.programThreadRunning(0));
  uint32_t written = 0;
  // Only the next array download fails with kError; the retry writes all 6 bytes.
  sim.injectArrayBusyOnce();
  EXPECT_EQ(library->arrayDownload(handle, "Rasterx", 0, 5, "2,0,2,", 6, &written), dmc::kError);
  EXPECT_EQ(library->arrayDownload(handle, "Rasterx", 0, 5, "2,0,2,", 6, &written), 0);
  EXPECT_EQ(written, 6u);
  EXPECT_EQ(send("MG Rasterx[2]"), " 2.0000\r\n:");
  // An array that was never defined is refused with kArrayRefused.
  EXPECT_EQ(library->arrayDownload(handle, "Nothing", 0, 1, "1,", 2, &written), kArrayRefused);
}

TEST_P(BothLinks, DataRecordFollowsAMove) {
  EXPECT_EQ(send("SP 200000;AC 2048000;DC 2048000;PR -20000;BGX"), ":::::");
  link->refreshRecord(0);
  uint16_t type;
  int32_t status = 0, switches = 0;
  link->readRecordItem(dmc::kItemAxisStatus, 1, &type, &status);
  // The first refresh right after BG already shows motion.
  EXPECT_TRUE(status & (1 << 15));
  // Polls for up to 2 s; moving() refreshes, so the reads below see the final state.
  for (int i = 0; i < 200 && moving(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  int32_t position = 0;
  link->readRecordItem(dmc::kItemPosition, 1, &type, &position);
  link->readRecordItem(dmc::kItemAxisStatus, 1, &type, &status);
  link->readRecordItem(dmc::kItemAxisSwitches, 1, &type, &switches);
  EXPECT_EQ(position, -20000);
  // Stopped, with the negative-direction bit kept from the move.
  EXPECT_EQ(status & ((1 << 15) | (1 << 7)), 1 << 7);
  EXPECT_EQ(switches, 0x08) << "at the reverse end: reverse limit and home active";
}

TEST_P(BothLinks, SilentControllerTimesOut) {
  sim.setSilent(true);
  char buffer[64];
  auto start = std::chrono::steady_clock::now();
  // A silent sim makes the command give kTimeout after the 500 ms time-out, well inside 1.5 s.
  EXPECT_EQ(link->command("TP", buffer, sizeof buffer).code, dmc::kTimeout);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  sim.setSilent(false);
  EXPECT_EQ(send("MG 1"), " 1.0000\r\n:");  // a late answer does not confuse the next one
}

INSTANTIATE_TEST_SUITE_P(Sim, BothLinks, ::testing::Values(Link::Embedded, Link::Network));

TEST(Network, DroppedConnectionAndStoppedServerGiveNotConnected) {
  SystemClock clock;
  SimController sim(clock);
  SimServer server(sim);
  std::string error;
  ASSERT_TRUE(server.start("127.0.0.1", 0, &error)) << error;
  TcpLibrary library("127.0.0.1", server.port());
  DmcHandle handle = -1;
  // Controller 1, with 0 meaning success.
  ASSERT_EQ(library.open(1, 0, &handle), 0);
  library.setTimeout(handle, 500);
  char buffer[64];
  EXPECT_EQ(library.command(handle, "TB", buffer, sizeof buffer), 0);

  // A second client is refused while the first is served.
  TcpLibrary second("127.0.0.1", server.port());
  DmcHandle other = -1;
  second.setTimeout(other, 300);
  // The connect may succeed at socket level; if so, the command must fail.
  if (second.open(1, 0, &other) == 0) {
    EXPECT_NE(second.command(other, "TB", buffer, sizeof buffer), 0);
  }

  // A client that has hung up makes room for the next one at once.
  library.close(handle);
  TcpLibrary next("127.0.0.1", server.port());
  DmcHandle nextHandle = -1;
  ASSERT_EQ(next.open(1, 0, &nextHandle), 0);
  next.setTimeout(nextHandle, 500);
  EXPECT_EQ(next.command(nextHandle, "TB", buffer, sizeof buffer), 0);
  next.close(nextHandle);
  // The first library reopens once next has closed.
  ASSERT_EQ(library.open(1, 0, &handle), 0);
  library.setTimeout(handle, 500);
  EXPECT_EQ(library.command(handle, "TB", buffer, sizeof buffer), 0);

  // The server closes the client's socket; 150 ms lets the client side see it.
  server.dropConnection();
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(library.command(handle, "TB", buffer, sizeof buffer), dmc::kNotConnected);
  // Repeats kNotConnected rather than reconnecting on its own.
  EXPECT_EQ(library.command(handle, "TB", buffer, sizeof buffer), dmc::kNotConnected);

  // Opening again restores service.
  ASSERT_EQ(library.open(1, 0, &handle), 0);
  library.setTimeout(handle, 500);
  EXPECT_EQ(library.command(handle, "TB", buffer, sizeof buffer), 0);
  server.stop();
  auto start = std::chrono::steady_clock::now();
  // After stop, the command fails within 1 s.
  EXPECT_NE(library.command(handle, "TB", buffer, sizeof buffer), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  TcpLibrary nobody("127.0.0.1", server.port());
  // With nothing listening, open reports kNotConnected.
  EXPECT_EQ(nobody.open(1, 0, &handle), dmc::kNotConnected);
}

// A raw client of the server: sends bytes, reads what comes within a time.
class RawClient {
 public:
  // Blocking connect to loopback. connected_ records success, and the destructor closes the socket
  // either way.
  explicit RawClient(uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~RawClient() { ::close(fd_); }
  bool connected() const { return connected_; }
  void send(const std::string& text) {
    for (size_t sent = 0; sent < text.size();) {
      // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE. An error or zero stops sending
      // silently.
      ssize_t n = ::send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  }
  // Reads until `ending` has come, the peer closes, or `limit` passes.
  std::string read(const std::string& ending, std::chrono::milliseconds limit) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (got.find(ending) == std::string::npos && std::chrono::steady_clock::now() < end) {
      pollfd fd{fd_, POLLIN, 0};
      // 20 ms polls let the deadline be checked between waits. A poll error or time-out just
      // loops.
      if (poll(&fd, 1, 20) <= 0) continue;
      char buffer[4096];
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      // recv returns 0 on an orderly close; an error counts as closed too.
      if (n <= 0) {
        closedByPeer_ = true;
        break;
      }
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }
  bool closedByPeer() const { return closedByPeer_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
  bool closedByPeer_ = false;
};

TEST(Network, EveryBufferIsBoundedAndTheServerAnswersAfterward) {
  SystemClock clock;
  SimController sim(clock);
  SimServer server(sim);
  std::string error;
  ASSERT_TRUE(server.start("127.0.0.1", 0, &error)) << error;
  RawClient client(server.port());
  ASSERT_TRUE(client.connected());
  // Each case overflows one buffer: a line five times kMaxLine, a DL block 1000 bytes past
  // kMaxProgramBlock ended by a backslash, and a QD block past kMaxArrayBlock for a 10-element
  // array.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"a command line longer than the limit", std::string(SimServer::kMaxLine * 5, 'A') + "\r"},
      {"a program larger than the program memory",
       "DL\r" + std::string(SimServer::kMaxProgramBlock + 1000, 'N') + "\\"},
      {"an array download larger than the limit",
       "DM Big[10]\rQD Big[],0,9\r" + std::string(SimServer::kMaxArrayBlock + 1000, '1') + "\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    client.send(c.bytes);
    // Each overflow ends in '?', and the same connection then answers MG 7 normally.
    const std::string answer = client.read("?", std::chrono::milliseconds(3000));
    EXPECT_THAT(answer, ::testing::EndsWith("?"));
    client.send("MG 7\r");
    EXPECT_EQ(client.read(":", std::chrono::milliseconds(3000)), " 7.0000\r\n:");
  }
  // Pipelined commands are all answered, in order.
  client.send("MG 1\rMG 2\rMG 3\r");
  // Reads up to the third answer; all three must come in order with nothing between.
  EXPECT_EQ(client.read("3.0000\r\n:", std::chrono::milliseconds(3000)),
            " 1.0000\r\n: 2.0000\r\n: 3.0000\r\n:");
  server.stop();
}

TEST(Network, ASecondClientIsToldAndAnIdleOneMakesRoom) {
  SystemClock clock;
  SimController sim(clock);
  SimServer server(sim);
  // 400 ms without input closes the served client.
  server.setIdleTimeoutMs(400);
  std::string error;
  ASSERT_TRUE(server.start("127.0.0.1", 0, &error)) << error;
  RawClient first(server.port());
  first.send("MG 1\r");
  ASSERT_EQ(first.read(":", std::chrono::milliseconds(2000)), " 1.0000\r\n:");
  {
    RawClient second(server.port());
    // A second connection gets kBusyText up to its newline and is then closed by the server.
    EXPECT_EQ(second.read("\n", std::chrono::milliseconds(2000)), SimServer::kBusyText);
    second.read("never", std::chrono::milliseconds(500));
    EXPECT_TRUE(second.closedByPeer());
    TcpLibrary library("127.0.0.1", server.port());
    DmcHandle handle = -1;
    // TcpLibrary sees that refusal as kNotConnected.
    EXPECT_EQ(library.open(1, 0, &handle), dmc::kNotConnected);
  }
  // The first says nothing for longer than the idle time-out: it is closed, the next served.
  first.read("never", std::chrono::milliseconds(900));
  EXPECT_TRUE(first.closedByPeer());
  RawClient third(server.port());
  third.send("MG 3\r");
  EXPECT_EQ(third.read(":", std::chrono::milliseconds(2000)), " 3.0000\r\n:");
  server.stop();
}

TEST(Network, AClientThatDoesNotReadOrTricklesNeverHoldsTheServer) {
  SystemClock clock;
  SimController sim(clock);
  SimServer server(sim);
  // A partial command has 300 ms to complete.
  server.setPartialTimeoutMs(300);
  std::string error;
  ASSERT_TRUE(server.start("127.0.0.1", 0, &error)) << error;
  {
    // Pipelines commands and never reads an answer, with a small window of its own.
    int greedy = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int small = 4096;
    // A 4096-byte receive buffer fills fast, so the server's answers back up.
    setsockopt(greedy, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(server.port());
    ASSERT_EQ(::connect(greedy, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    std::string commands;
    // 4000 commands of 5 bytes: 20000 bytes per send.
    for (int i = 0; i < 4000; ++i) commands += "MG 1\r";
    const auto start = std::chrono::steady_clock::now();
    bool dropped = false, toldBusy = false;
    while (!dropped && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
      // Non-blocking send. EAGAIN or EWOULDBLOCK only means the window is full; any other error
      // means the server dropped the connection.
      ssize_t n = ::send(greedy, commands.data(), commands.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) dropped = true;
      // Once, after 200 ms, another client must get kBusyText within 1 s while the first is still
      // held.
      if (!toldBusy && std::chrono::steady_clock::now() - start > std::chrono::milliseconds(200)) {
        // Meanwhile another client is told at once.
        const auto asked = std::chrono::steady_clock::now();
        RawClient other(server.port());
        EXPECT_EQ(other.read("\n", std::chrono::milliseconds(2000)), SimServer::kBusyText);
        EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(1000));
        toldBusy = true;
      }
      // The loop ends on a drop or after 20 s.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::close(greedy);
    EXPECT_TRUE(toldBusy);
    EXPECT_TRUE(dropped) << "the server still holds a client that reads nothing";
  }
  {
    // One byte at a time, never a whole command within the time allowed.
    RawClient trickle(server.port());
    // Four bytes 150 ms apart never end in a carriage return, and last well past the 300 ms
    // partial time-out.
    for (const char* byte : {"M", "G", " ", "1"}) {
      trickle.send(byte);
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    trickle.read("never", std::chrono::milliseconds(300));
    EXPECT_TRUE(trickle.closedByPeer());
  }
  // The server is free again for a normal client.
  RawClient next(server.port());
  next.send("MG 3\r");
  EXPECT_EQ(next.read(":", std::chrono::milliseconds(2000)), " 3.0000\r\n:");
  server.stop();
}

TEST(Network, ParsesAddresses) {
  std::string host;
  uint16_t port = 0;
  EXPECT_TRUE(TcpLibrary::parseAddress("tcp://10.0.0.5", &host, &port));
  EXPECT_EQ(host, "10.0.0.5");
  // With no port given, the port is 23.
  EXPECT_EQ(port, 23);
  EXPECT_TRUE(TcpLibrary::parseAddress("tcp://localhost:5023", &host, &port));
  EXPECT_EQ(port, 5023);
  EXPECT_FALSE(TcpLibrary::parseAddress("sim", &host, &port));
  EXPECT_FALSE(TcpLibrary::parseAddress("tcp://host:99999", &host, &port));
  EXPECT_FALSE(TcpLibrary::parseAddress("tcp://:23", &host, &port));
}

}  // namespace
}  // namespace vorn::sim
