#include "cli/Cli.h"

#include <algorithm>
#include <cstdio>

namespace vorn::cli {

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
