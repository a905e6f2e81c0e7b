// `vorn sim --listen` on loopback: command strings per second when a client pipelines them
// (sends many before reading the answers) and when it sends one at a time, beside the yardstick
// of a bare echo server that sends every byte straight back over the same loopback.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "core/Clock.h"
#include "sim/SimController.h"
#include "sim/SimServer.h"

namespace {

constexpr int kCommands = 20000;
const std::string kCommand = "TPX\r";  // answered " 0\r\n:"

int connectTo(uint16_t port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  int yes = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  return s;
}

// Sends `text` while reading, until `until` bytes of `marker` have come back.
void pipeline(int s, const std::string& text, char marker, size_t until) {
  size_t sent = 0, seen = 0;
  char buffer[65536];
  while (seen < until) {
    pollfd fd{s, static_cast<short>(POLLIN | (sent < text.size() ? POLLOUT : 0)), 0};
    poll(&fd, 1, 1000);
    if ((fd.revents & POLLOUT) && sent < text.size()) {
      ssize_t n = ::send(s, text.data() + sent, std::min<size_t>(text.size() - sent, 65536), MSG_DONTWAIT);
      if (n > 0) sent += static_cast<size_t>(n);
    }
    if (fd.revents & POLLIN) {
      ssize_t n = ::recv(s, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) return;
      seen += static_cast<size_t>(std::count(buffer, buffer + n, marker));
    }
  }
}

// As `vorn sim --listen` runs it: no transcript kept in memory.
vorn::sim::SimConfig serverConfig() {
  vorn::sim::SimConfig config;
  config.transcriptLinesKept = 0;
  return config;
}

std::string commands(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += kCommand;
  return text;
}

void BM_ServerPipelined(benchmark::State& state) {
  vorn::SystemClock clock;
  vorn::sim::SimController sim(clock, serverConfig());
  vorn::sim::SimServer server(sim);
  std::string error;
  if (!server.start("127.0.0.1", 0, &error)) return state.SkipWithError(error.c_str());
  int s = connectTo(server.port());
  if (s < 0) return state.SkipWithError("cannot connect");
  const std::string text = commands(kCommands);
  for (auto _ : state) pipeline(s, text, ':', kCommands);
  state.SetItemsProcessed(state.iterations() * kCommands);
  close(s);
  server.stop();
}
BENCHMARK(BM_ServerPipelined)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ServerOneAtATime(benchmark::State& state) {
  vorn::SystemClock clock;
  vorn::sim::SimController sim(clock, serverConfig());
  vorn::sim::SimServer server(sim);
  std::string error;
  if (!server.start("127.0.0.1", 0, &error)) return state.SkipWithError(error.c_str());
  int s = connectTo(server.port());
  if (s < 0) return state.SkipWithError("cannot connect");
  for (auto _ : state) pipeline(s, kCommand, ':', 1);
  state.SetItemsProcessed(state.iterations());
  close(s);
  server.stop();
}
BENCHMARK(BM_ServerOneAtATime)->UseRealTime();

// The yardstick: a server that only echoes, fed the same bytes; one "\r" per command.
void BM_EchoServerPipelined(benchmark::State& state) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(listener, 1);
  socklen_t length = sizeof a;
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length);
  std::thread echo([listener] {
    int c = accept(listener, nullptr, nullptr);
    char buffer[65536];
    for (ssize_t n; (n = recv(c, buffer, sizeof buffer, 0)) > 0;) {
      for (ssize_t sent = 0; sent < n;) {
        ssize_t m = send(c, buffer + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL);
        if (m <= 0) break;
        sent += m;
      }
    }
    close(c);
  });
  int s = connectTo(ntohs(a.sin_port));
  const std::string text = commands(kCommands);
  for (auto _ : state) pipeline(s, text, '\r', kCommands);
  state.SetItemsProcessed(state.iterations() * kCommands);
  shutdown(s, SHUT_RDWR);
  close(s);
  echo.join();
  close(listener);
}
BENCHMARK(BM_EchoServerPipelined)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
