// VariableStore - the controller's variables and arrays: named values (up to 254), arrays
// defined with DM and freed with DA (up to 14, 8000 elements together), and the values an array
// download writes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::sim {

class ExpressionEvaluator;

class VariableStore {
 public:
  // The variable `name`, or element `index` of the array `name`. A variable that does not exist
  // is made (0) when `create`, refused otherwise.
  double& lvalue(std::string_view name, std::optional<double> index, bool create);

  // The array `name`, found again only when arrays were removed since `cache` was filled.
  std::vector<double>& arrayFor(const std::string& name, std::vector<double>*& cache,
                                uint64_t& generation) {
    if (cache && generation == generation_) return *cache;
    return findArray(name, cache, generation);
  }

  // DM: "DM A[100],B[20]".
  void defineArrays(std::string_view args, ExpressionEvaluator& eval);
  // DA: "DA A[],B[]" or "DA *[]".
  void freeArrays(std::string_view args);
  // Comma-separated values into elements first..last of `name`: 0, or the TC code of the
  // refusal (the array is then unchanged).
  int download(std::string_view name, int first, int last, std::string_view data);

  std::optional<double> variable(const std::string& name) const;
  const std::vector<double>* array(const std::string& name) const;

 private:
  std::vector<double>& findArray(const std::string& name, std::vector<double>*& cache,
                                 uint64_t& generation);

  std::map<std::string, double> variables_;
  std::map<std::string, std::vector<double>> arrays_;
  uint64_t generation_ = 0;  // counts removals of arrays (compiled statements find them anew)
};

}  // namespace vorn::sim
