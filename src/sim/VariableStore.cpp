#include "sim/VariableStore.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "sim/CommandText.h"
#include "sim/ControllerNumbers.h"
#include "sim/ExpressionEvaluator.h"

namespace vorn::sim {

namespace {
constexpr int kMaxArrays = 14;
constexpr size_t kArraySpace = 8000;  // elements, all arrays together
constexpr size_t kMaxVariables = 254;
}  // namespace

double& VariableStore::lvalue(std::string_view name, std::optional<double> index, bool create) {
  std::string key(name);
  if (index) {
    auto it = arrays_.find(key);
    if (it == arrays_.end()) fail(tc::kUndefinedArray);
    double i = *index;
    if (!(i >= 0 && i < static_cast<double>(it->second.size()))) fail(tc::kArrayIndex);
    return it->second[static_cast<size_t>(i)];
  }
  auto it = variables_.find(key);
  if (it == variables_.end()) {
    if (!create) fail(tc::kVariable);
    if (variables_.size() >= kMaxVariables) fail(tc::kTooManyVariables);
    it = variables_.emplace(key, 0.0).first;
  }
  return it->second;
}

std::vector<double>& VariableStore::findArray(const std::string& name, std::vector<double>*& cache,
                                              uint64_t& generation) {
  auto it = arrays_.find(name);
  if (it == arrays_.end()) fail(tc::kUndefinedArray);
  cache = &it->second;
  generation = generation_;
  return it->second;
}

void VariableStore::defineArrays(std::string_view args, ExpressionEvaluator& eval) {
  if (trimmed(args).empty()) fail(tc::kOperand);
  for (std::string_view item : splitTop(args, ',')) {
    item = trimmed(item);
    size_t open = item.find('[');
    if (open == std::string_view::npos || item.back() != ']') fail(tc::kBrackets);
    std::string_view name = trimmed(item.substr(0, open));
    if (name.empty() || name.size() > 8 || !isLetter(name.front())) fail(tc::kBadFunction);
    for (char ch : name)
      if (!isAlnum(ch)) fail(tc::kBadFunction);
    double n = eval.evaluate(item.substr(open + 1, item.size() - open - 2));
    if (n != std::trunc(n) || n < 1) fail(tc::kOutOfRange);
    if (n > static_cast<double>(kArraySpace)) fail(tc::kArraySpace);
    size_t used = 0;
    for (const auto& [key, values] : arrays_)
      if (key != name) used += values.size();
    if (used + static_cast<size_t>(n) > kArraySpace) fail(tc::kArraySpace);
    auto it = arrays_.find(std::string(name));
    if (it == arrays_.end() && static_cast<int>(arrays_.size()) >= kMaxArrays) fail(tc::kTooManyVariables);
    arrays_[std::string(name)].assign(static_cast<size_t>(n), 0.0);
  }
}

void VariableStore::freeArrays(std::string_view args) {
  for (std::string_view item : splitTop(args, ',')) {
    item = trimmed(item);
    if (item == "*[]") { arrays_.clear(); ++generation_; continue; }
    if (item.size() < 3 || item.substr(item.size() - 2) != "[]") fail(tc::kBrackets);
    auto it = arrays_.find(std::string(item.substr(0, item.size() - 2)));
    if (it == arrays_.end()) fail(tc::kUndefinedArray);
    arrays_.erase(it);
    ++generation_;
  }
}

int VariableStore::download(std::string_view name, int first, int last, std::string_view data) {
  auto it = arrays_.find(std::string(name));
  if (it == arrays_.end()) return tc::kUndefinedArray;
  std::vector<double>& values = it->second;
  if (first < 0 || last < first || first >= static_cast<int>(values.size())) return tc::kArrayIndex;
  // Values are separated by commas (blanks, CR and LF are tolerated); read them all before
  // storing so that a bad value leaves the array as it was.
  std::vector<double> parsed;
  size_t i = 0;
  while (i < data.size()) {
    while (i < data.size() && (data[i] == ' ' || data[i] == '\r' || data[i] == '\n')) ++i;
    size_t end = i;
    while (end < data.size() && data[end] != ',' && data[end] != '\r' && data[end] != '\n') ++end;
    std::string_view item = trimmed(data.substr(i, end - i));
    if (!item.empty()) {
      std::string s(item);
      char* stop = nullptr;
      double v = std::strtod(s.c_str(), &stop);
      if (stop == s.c_str() || *stop != '\0' || !std::isfinite(v) || std::fabs(v) >= 2147483648.0)
        return tc::kNotANumber;
      parsed.push_back(roundFixed(v));
    }
    i = end + 1;
  }
  size_t slots = std::min<size_t>(static_cast<size_t>(last) + 1, values.size()) - static_cast<size_t>(first);
  size_t count = std::min(slots, parsed.size());
  std::copy(parsed.begin(), parsed.begin() + static_cast<long>(count), values.begin() + first);
  return 0;
}

std::optional<double> VariableStore::variable(const std::string& name) const {
  auto it = variables_.find(name);
  if (it == variables_.end()) return std::nullopt;
  return it->second;
}

const std::vector<double>* VariableStore::array(const std::string& name) const {
  auto it = arrays_.find(name);
  return it == arrays_.end() ? nullptr : &it->second;
}

}  // namespace vorn::sim
