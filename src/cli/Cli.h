// Cli - the command-line front end's small toolkit: a registry of sub-commands (each source
// file of this folder registers its own) and an argument reader for "--name value" options.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vorn::cli {

// Reads "--name value", "--name=value" and "--flag" options and positional arguments.
// Flags are names given in `flags`; every other option takes a value.
class Args {
 public:
  Args(const std::vector<std::string>& argv, const std::vector<std::string>& flags);

  bool has(const std::string& name) const;
  std::optional<std::string> value(const std::string& name) const;
  std::vector<std::string> values(const std::string& name) const;  // repeated options
  std::string valueOr(const std::string& name, const std::string& fallback) const;
  const std::vector<std::string>& positional() const { return positional_; }
  // The first problem found while reading ("--settings needs a value"), empty if none.
  const std::string& error() const { return error_; }
  // Options given but not in `known`; the caller reports them.
  std::vector<std::string> unknown(const std::vector<std::string>& known) const;

 private:
  std::multimap<std::string, std::string> options_;
  std::vector<std::string> positional_;
  std::string error_;
};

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
