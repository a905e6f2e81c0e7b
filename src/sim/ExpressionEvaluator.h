// ExpressionEvaluator - the values in commands and programs: numbers, variables and array
// elements, TIME, the operands "_TPX", "_BGS", "_TC"... and the functions "@ABS[...]"..., combined
// strictly left to right with parentheses grouping, as the controller family evaluates them.
// Reads the machine through the rooms it is given and changes nothing but variables it creates.
#pragma once

#include <cstdint>
#include <string_view>

#include "sim/SimConfig.h"
#include "sim/SimScript.h"

namespace vorn::sim {

class AxisMotion;
class Cursor;
class CoordinatedMotion;
class ProgramThreads;
class VariableStore;
struct DigitalIo;

// What an expression can read.
struct EvaluatorSources {
  const SimConfig& config;
  const int64_t& timeUs;     // simulated time
  const int& lastError;      // TC code of the last refused command
  VariableStore& variables;
  const AxisMotion& axes;
  const CoordinatedMotion& coordinated;
  const ProgramThreads& programs;
  const DigitalIo& io;
};

class ExpressionEvaluator {
 public:
  explicit ExpressionEvaluator(EvaluatorSources sources) : in_(sources) {}

  // The whole of `text` as one value; throws CommandError for text the controller refuses.
  double evaluate(std::string_view text);
  // A compiled expression: the same value and the same errors as its text.
  double evaluate(CompiledExpr& expr);

  // Parentheses, signs and function arguments nested deeper than this are refused (TC 58)
  // instead of reading on until the stack runs out.
  static constexpr int kMaxNesting = 64;

 private:
  // The steps of `expr` on `stack`, room for `expr.depth` values.
  double evaluate(CompiledExpr& expr, double* stack);
  double evaluateDeep(CompiledExpr& expr);
  double expression(Cursor& c);
  double term(Cursor& c);
  double operand(std::string_view name);
  double function(std::string_view name, double arg);

  EvaluatorSources in_;
  int nesting_ = 0;
};

}  // namespace vorn::sim
