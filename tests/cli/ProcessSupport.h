// Runs the vorn executable as a child process for the command-line tests: arguments, extra
// environment, standard input from a pipe the test writes, standard output and error captured
// to files, waiting with a limit.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vorn::test {

inline const std::string kVorn = VORN_BINARY_DIR "/src/cli/vorn";

inline std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The environment of a vorn run kept inside `dir`: its own settings file and command log, the
// shipped data, no display.
inline std::vector<std::string> isolatedEnv(const std::filesystem::path& dir) {
  return {"VORN_SETTINGS=" + (dir / "vorn.settings").string(),
          "VORN_LOG_DIR=" + (dir / "logging").string(),
          "VORN_DATA_DIR=" + std::string(VORN_SOURCE_DIR) + "/share", "QT_QPA_PLATFORM=offscreen"};
}

inline uint16_t freePort() {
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

// Whether something accepts connections on the loopback port (a probe that hangs up at once).
inline bool accepting(uint16_t port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

class Process {
 public:
  // Starts `vorn ARGS...` with `env` added ("NAME=VALUE"); output goes to files in `dir`
  // named after `name`.
  Process(const std::vector<std::string>& args, const std::vector<std::string>& env,
          const std::filesystem::path& dir, const std::string& name)
      : out_(dir / (name + ".out")), err_(dir / (name + ".err")) {
    int in[2];
    if (pipe(in) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      close(in[1]);
      int o = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(o, 1);
      dup2(e, 2);
      for (const std::string& v : env) putenv(const_cast<char*>(v.c_str()));
      std::vector<char*> argv{const_cast<char*>("vorn")};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(kVorn.c_str(), argv.data());
      _exit(127);
    }
    close(in[0]);
    stdin_ = in[1];
  }
  ~Process() {
    if (stdin_ >= 0) close(stdin_);
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGCONT);
      ::kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  void write(const std::string& text) { (void)!::write(stdin_, text.data(), text.size()); }
  void signal(int number) { ::kill(pid_, number); }
  // The exit status (128 + N when killed by signal N), or nothing if it is still running
  // after `limit`.
  std::optional<int> wait(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!status_) {
      int raw = 0;
      pid_t done = waitpid(pid_, &raw, WNOHANG);
      if (done == pid_) {
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        break;
      }
      if (std::chrono::steady_clock::now() > end) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
  }
  std::string out() const { return readText(out_); }
  std::string err() const { return readText(err_); }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  std::optional<int> status_;
  std::filesystem::path out_, err_;
};

}  // namespace vorn::test
