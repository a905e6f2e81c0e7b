/*
 * Parses the argument list once, in the constructor, into a multimap of options and a list of
 * positional arguments. The lookups only read that multimap, where repeated names keep their order
 * of arrival, so value takes the last and values returns all of them.
 */
#include "core/CommandLineArgs.h"

#include <algorithm>

namespace vorn {

CommandLineArgs::CommandLineArgs(const std::vector<std::string>& argv,
                                 const std::vector<std::string>& flags, bool passSingleDash) {
  for (size_t i = 0; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    // A bare "--" or "-" is not an option: it needs more than two characters, so it ends up among
    // the positional arguments.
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
    } else if (passSingleDash && arg.size() > 1 && arg[0] == '-' && arg[1] != '-') {
      ++i;  // the option's value
    } else {
      positional_.push_back(arg);
    }
  }
}

bool CommandLineArgs::has(const std::string& name) const { return options_.count(name) > 0; }

std::optional<std::string> CommandLineArgs::value(const std::string& name) const {
  auto range = options_.equal_range(name);
  if (range.first == range.second) return std::nullopt;
  // Equal keys stay in insertion order, so the element before the range's end is the one given
  // last.
  return std::prev(range.second)->second;
}

std::vector<std::string> CommandLineArgs::values(const std::string& name) const {
  std::vector<std::string> out;
  auto range = options_.equal_range(name);
  for (auto it = range.first; it != range.second; ++it) out.push_back(it->second);
  return out;
}

std::string CommandLineArgs::valueOr(const std::string& name, const std::string& fallback) const {
  auto v = value(name);
  return v ? *v : fallback;
}

std::vector<std::string> CommandLineArgs::unknown(const std::vector<std::string>& known) const {
  std::vector<std::string> out;
  for (const auto& [name, value] : options_) {
    if (std::find(known.begin(), known.end(), name) == known.end()) out.push_back("--" + name);
  }
  return out;
}

}  // namespace vorn
