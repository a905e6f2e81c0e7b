// Cli - the command-line front end's registry of sub-commands (each source file of this folder
// registers its own); their arguments are read with CommandLineArgs.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/CommandLineArgs.h"

namespace vorn::cli {

struct Command {
  std::string name;
  std::string usage;    // one line: "run PROGRAM [options]"
  std::string summary;  // one line
  std::function<int(const std::vector<std::string>& args)> run;
};

// Registers a sub-command at static-initialisation time; returns true.
bool registerCommand(Command command);
const std::map<std::string, Command>& commands();

// Prints "vorn: <message>" to standard error and returns exit status 2.
int fail(const std::string& message);
// The same with another exit status (1 a job that failed, 3 a lost controller, 128 + N a signal).
int fail(const std::string& message, int status);

}  // namespace vorn::cli

#define VORN_CLI_CONCAT2(a, b) a##b
#define VORN_CLI_CONCAT(a, b) VORN_CLI_CONCAT2(a, b)
#define VORN_CLI_COMMAND(...) \
  static const bool VORN_CLI_CONCAT(registered_, __LINE__) = ::vorn::cli::registerCommand({__VA_ARGS__})
