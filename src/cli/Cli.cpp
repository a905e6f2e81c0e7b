#include "cli/Cli.h"

#include <algorithm>
#include <cstdio>

namespace vorn::cli {

Args::Args(const std::vector<std::string>& argv, const std::vector<std::string>& flags) {
  for (size_t i = 0; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
      std::string name = arg.substr(2);
      auto eq = name.find('=');
      if (eq != std::string::npos) {
        options_.emplace(name.substr(0, eq), name.substr(eq + 1));
      } else if (std::find(flags.begin(), flags.end(), name) != flags.end()) {
        options_.emplace(name, "");
      } else if (i + 1 < argv.size()) {
        options_.emplace(name, argv[++i]);
      } else if (error_.empty()) {
        error_ = "--" + name + " needs a value";
      }
    } else {
      positional_.push_back(arg);
    }
  }
}

bool Args::has(const std::string& name) const { return options_.count(name) > 0; }

std::optional<std::string> Args::value(const std::string& name) const {
  auto range = options_.equal_range(name);
  if (range.first == range.second) return std::nullopt;
  return std::prev(range.second)->second;  // the last one given wins
}

std::vector<std::string> Args::values(const std::string& name) const {
  std::vector<std::string> out;
  auto range = options_.equal_range(name);
  for (auto it = range.first; it != range.second; ++it) out.push_back(it->second);
  return out;
}

std::string Args::valueOr(const std::string& name, const std::string& fallback) const {
  auto v = value(name);
  return v ? *v : fallback;
}

std::vector<std::string> Args::unknown(const std::vector<std::string>& known) const {
  std::vector<std::string> out;
  for (const auto& [name, value] : options_) {
    if (std::find(known.begin(), known.end(), name) == known.end()) out.push_back("--" + name);
  }
  return out;
}

static std::map<std::string, Command>& registry() {
  static std::map<std::string, Command> commands;
  return commands;
}

bool registerCommand(Command command) {
  registry().emplace(command.name, std::move(command));
  return true;
}

const std::map<std::string, Command>& commands() { return registry(); }

int fail(const std::string& message) { return fail(message, 2); }

int fail(const std::string& message, int status) {
  std::fprintf(stderr, "vorn: %s\n", message.c_str());
  return status;
}

}  // namespace vorn::cli
