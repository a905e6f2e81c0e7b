// `vorn sim` as a process: the console answers as a terminal, --listen serves tcp:// clients,
// SIGTERM writes the --burn picture, and a killed server gives the client an error within its
// time-out instead of a hang.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "controller/DmcLibrary.h"
#include "controller/TcpLibrary.h"

namespace vorn::sim {
namespace {

const std::string kVorn = VORN_BINARY_DIR "/src/cli/vorn";

uint16_t freePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  close(s);
  return ntohs(a.sin_port);
}

pid_t startServer(uint16_t port, const std::string& burn) {
  pid_t pid = fork();
  if (pid == 0) {
    FILE* devnull = std::fopen("/dev/null", "r");
    dup2(fileno(devnull), 0);
    std::string listen = "127.0.0.1:" + std::to_string(port);
    execl(kVorn.c_str(), "vorn", "sim", "--listen", listen.c_str(), "--burn", burn.c_str(), "--burn-dpi", "20",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

bool connect(TcpLibrary& library, DmcHandle* handle) {
  for (int i = 0; i < 100; ++i) {
    if (library.open(1, 0, handle) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(SimCli, ConsoleAnswersAsATerminal) {
  std::string out = std::string(VORN_BINARY_DIR) + "/sim_console.txt";
  std::string command = "printf 'MG _BN\\nfoo\\nTC 1\\n' | " + kVorn + " sim > " + out;
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(out);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, " 18461.0000\n:\n?\n1 Unrecognized command\n:\n");
  std::filesystem::remove(out);
  EXPECT_NE(std::system((kVorn + " sim --listen nonsense < /dev/null 2>/dev/null").c_str()), 0);
}

TEST(SimCli, ServesTcpAndWritesTheBurnPictureOnSigterm) {
  const uint16_t port = freePort();
  const std::string burn = std::string(VORN_BINARY_DIR) + "/sim_cli_burn.png";
  std::filesystem::remove(burn);
  pid_t pid = startServer(port, burn);
  TcpLibrary library("127.0.0.1", port);
  DmcHandle handle = -1;
  ASSERT_TRUE(connect(library, &handle));
  library.setTimeout(handle, 1000);
  char buffer[128];
  EXPECT_EQ(library.command(handle, "SB 2;CAS;VM XY;VS 200000;VA 2048000;VD 2048000;VP 40000,0;VE;BGS", buffer,
                            sizeof buffer),
            0);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(library.command(handle, "CB 2;TPX", buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, ": 0000040000\r\n:");
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  QImage image(QString::fromStdString(burn));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.width(), 640);
  EXPECT_LT(qGray(image.pixel(40, 640 - 20)), 128);  // (2 in, 1 in) of travel: on the line
  std::filesystem::remove(burn);
}

TEST(SimCli, KilledServerGivesAnErrorWithinTheTimeout) {
  const uint16_t port = freePort();
  pid_t pid = startServer(port, std::string(VORN_BINARY_DIR) + "/sim_cli_unused.png");
  TcpLibrary library("127.0.0.1", port);
  DmcHandle handle = -1;
  ASSERT_TRUE(connect(library, &handle));
  library.setTimeout(handle, 500);
  char buffer[128];
  EXPECT_EQ(library.command(handle, "JG 20000;BGX", buffer, sizeof buffer), 0);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  auto start = std::chrono::steady_clock::now();
  int32_t result = library.command(handle, "TPX", buffer, sizeof buffer);
  EXPECT_TRUE(result == dmc::kNotConnected || result == dmc::kTimeout) << result;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_EQ(library.refreshDataRecord(handle, 0), dmc::kNotConnected);
}

}  // namespace
}  // namespace vorn::sim
