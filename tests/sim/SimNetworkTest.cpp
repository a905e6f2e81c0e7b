// The same controller behaviour through both libraries: the embedded SimLibrary and TcpLibrary
// talking to a SimServer on loopback; and the network faults (silence, dropped connection,
// server gone) ending in an error status within the time-out.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "controller/ControllerLink.h"
#include "core/Clock.h"
#include "sim/SimLibrary.h"
#include "sim/SimServer.h"
#include "sim/TcpLibrary.h"

namespace vorn::sim {
namespace {

enum class Link { Embedded, Network };

class BothLinks : public ::testing::TestWithParam<Link> {
 protected:
  void SetUp() override {
    if (GetParam() == Link::Embedded) {
      library = std::make_unique<SimLibrary>(sim);
    } else {
      server = std::make_unique<SimServer>(sim);
      std::string error;
      ASSERT_TRUE(server->start("127.0.0.1", 0, &error)) << error;
      library = std::make_unique<TcpLibrary>("127.0.0.1", server->port());
    }
    link = std::make_unique<ControllerLink>(*library);
    link->controllerNumber = 1;
    ASSERT_EQ(link->open(), 0);
    handle = link->lookupHandle();
    library->setTimeout(handle, 500);
  }
  void TearDown() override {
    link.reset();
    if (server) server->stop();
  }
  std::string send(const char* text) {
    char buffer[256];
    link->command(text, buffer, sizeof buffer);
    return buffer;
  }
  bool moving() {
    link->refreshRecord(0);
    uint16_t type;
    int32_t status = 0;
    link->readRecordItem(dmc::kItemAxisStatus, 1, &type, &status);
    return status & (1 << 15);
  }

  SystemClock clock;
  SimController sim{clock};
  std::unique_ptr<SimServer> server;
  std::unique_ptr<DmcLibrary> library;
  std::unique_ptr<ControllerLink> link;
  DmcHandle handle = -1;
};

TEST_P(BothLinks, CommandsAnswersAndDiagnosis) {
  char version[128];
  ASSERT_EQ(link->versionText(version, sizeof version), 0);
  EXPECT_STREQ(version, "DMC1846 Rev 1.0s SIMULATED");
  EXPECT_EQ(send("MG _BN"), " 18461.0000\r\n:");
  EXPECT_EQ(send("KP ?,?,?,?"), " 6.0000, 6.0000, 6.0000, 6.0000\r\n:");
  EXPECT_EQ(send("CB 1;CN ,-1"), "::");
  EXPECT_EQ(send("foo;SB 3"), "?:");
  EXPECT_EQ(send("TC 1"), "1 Unrecognized command\r\n:");
  EXPECT_EQ(send("SC 1"), "1\r\n:");
  EXPECT_EQ(sim.transcript().back(), "SC 1");
}

TEST_P(BothLinks, DownloadsAndProgramRun) {
  std::string path = std::string(VORN_SOURCE_DIR) + "/share/vesta5.dmc";
  ASSERT_EQ(library->downloadFile(handle, path.c_str(), nullptr), 0);
  EXPECT_EQ(library->downloadFile(handle, "/no/such/file.dmc", nullptr), dmc::kFileError);
  EXPECT_EQ(send("XQ#AUTO"), ":");
  for (int i = 0; i < 200 && sim.programThreadRunning(0); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(sim.programThreadRunning(0));
  uint32_t written = 0;
  sim.injectArrayBusyOnce();
  EXPECT_EQ(library->arrayDownload(handle, "Rasterx", 0, 5, "2,0,2,", 6, &written), dmc::kError);
  EXPECT_EQ(library->arrayDownload(handle, "Rasterx", 0, 5, "2,0,2,", 6, &written), 0);
  EXPECT_EQ(written, 6u);
  EXPECT_EQ(send("MG Rasterx[2]"), " 2.0000\r\n:");
  EXPECT_EQ(library->arrayDownload(handle, "Nothing", 0, 1, "1,", 2, &written), kArrayRefused);
}

TEST_P(BothLinks, DataRecordFollowsAMove) {
  EXPECT_EQ(send("SP 200000;AC 2048000;DC 2048000;PR -20000;BGX"), ":::::");
  link->refreshRecord(0);
  uint16_t type;
  int32_t status = 0, switches = 0;
  link->readRecordItem(dmc::kItemAxisStatus, 1, &type, &status);
  EXPECT_TRUE(status & (1 << 15));
  for (int i = 0; i < 200 && moving(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  int32_t position = 0;
  link->readRecordItem(dmc::kItemPosition, 1, &type, &position);
  link->readRecordItem(dmc::kItemAxisStatus, 1, &type, &status);
  link->readRecordItem(dmc::kItemAxisSwitches, 1, &type, &switches);
  EXPECT_EQ(position, -20000);
  EXPECT_EQ(status & ((1 << 15) | (1 << 7)), 1 << 7);
  EXPECT_EQ(switches, 0x08) << "at the reverse end: reverse limit and home active";
}

TEST_P(BothLinks, SilentControllerTimesOut) {
  sim.setSilent(true);
  char buffer[64];
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(link->command("TP", buffer, sizeof buffer), dmc::kTimeout);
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
  ASSERT_EQ(library.open(1, 0, &handle), 0);
  library.setTimeout(handle, 500);
  char buffer[64];
  EXPECT_EQ(library.command(handle, "TB", buffer, sizeof buffer), 0);

  // A second client is refused while the first is served.
  TcpLibrary second("127.0.0.1", server.port());
  DmcHandle other = -1;
  second.setTimeout(other, 300);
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
  ASSERT_EQ(library.open(1, 0, &handle), 0);
  library.setTimeout(handle, 500);
  EXPECT_EQ(library.command(handle, "TB", buffer, sizeof buffer), 0);

  server.dropConnection();
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(library.command(handle, "TB", buffer, sizeof buffer), dmc::kNotConnected);
  EXPECT_EQ(library.command(handle, "TB", buffer, sizeof buffer), dmc::kNotConnected);

  ASSERT_EQ(library.open(1, 0, &handle), 0);
  library.setTimeout(handle, 500);
  EXPECT_EQ(library.command(handle, "TB", buffer, sizeof buffer), 0);
  server.stop();
  auto start = std::chrono::steady_clock::now();
  EXPECT_NE(library.command(handle, "TB", buffer, sizeof buffer), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  TcpLibrary nobody("127.0.0.1", server.port());
  EXPECT_EQ(nobody.open(1, 0, &handle), dmc::kNotConnected);
}

TEST(Network, ParsesAddresses) {
  std::string host;
  uint16_t port = 0;
  EXPECT_TRUE(TcpLibrary::parseAddress("tcp://10.0.0.5", &host, &port));
  EXPECT_EQ(host, "10.0.0.5");
  EXPECT_EQ(port, 23);
  EXPECT_TRUE(TcpLibrary::parseAddress("tcp://localhost:5023", &host, &port));
  EXPECT_EQ(port, 5023);
  EXPECT_FALSE(TcpLibrary::parseAddress("sim", &host, &port));
  EXPECT_FALSE(TcpLibrary::parseAddress("tcp://host:99999", &host, &port));
  EXPECT_FALSE(TcpLibrary::parseAddress("tcp://:23", &host, &port));
}

}  // namespace
}  // namespace vorn::sim
