// CommandLineArgs - reads "--name value", "--name=value" and "--flag" options and positional
// arguments, for the desktop program and every sub-command alike.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vorn {

class CommandLineArgs {
 public:
  // Flags are the names given in `flags`; every other option takes a value. With
  // `passSingleDash`, "-name value" pairs (Qt's own options such as "-platform offscreen") are
  // skipped instead of being read as positional arguments.
  CommandLineArgs(const std::vector<std::string>& argv, const std::vector<std::string>& flags,
                  bool passSingleDash = false);

  bool has(const std::string& name) const;
  std::optional<std::string> value(const std::string& name) const;  // the last one given wins
  std::vector<std::string> values(const std::string& name) const;  // repeated options
  std::string valueOr(const std::string& name, const std::string& fallback) const;
  const std::vector<std::string>& positional() const { return positional_; }
  // The first problem found while reading ("--settings needs a value"), empty if none.
  const std::string& error() const { return error_; }
  // Options given but not in `known`, as "--name"; the caller reports them.
  std::vector<std::string> unknown(const std::vector<std::string>& known) const;

 private:
  std::multimap<std::string, std::string> options_;
  std::vector<std::string> positional_;
  std::string error_;
};

}  // namespace vorn
