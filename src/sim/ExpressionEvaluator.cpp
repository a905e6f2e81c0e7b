/*
 * Gives one number for a controller expression in two ways: by reading its text recursively
 * (evaluate, expression, term, then function or operand), or by running a compiled list of steps
 * on a stack of values. Both apply operators strictly left to right. Arithmetic results are
 * rounded to the fixed step, comparisons give 1 or 0, and bad input throws through fail with a TC
 * code. nesting_ is shared by every term call of one text reading. The compiled path stores
 * variable slots in the steps the first time it runs them.
 */
#include "sim/ExpressionEvaluator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "sim/AxisMotion.h"
#include "sim/CommandText.h"
#include "sim/ControllerNumbers.h"
#include "sim/CoordinatedMotion.h"
#include "sim/DigitalIo.h"
#include "sim/ProgramThreads.h"
#include "sim/VariableStore.h"

namespace vorn::sim {

// ---------------------------------------------------------------------------------------------
// Expressions as text: evaluated strictly left to right, parentheses group.

double ExpressionEvaluator::evaluate(std::string_view text) {
  // Each text starts at depth zero, whatever an earlier evaluation left behind.
  nesting_ = 0;
  Cursor c(text);
  double v = expression(c);
  c.skipBlanks();
  // Text left after a complete expression is refused: a stray ")" as a parenthesis error, anything
  // else as an operand error, so "1 2" gives kOperand.
  if (!c.eof()) fail(c.peek() == ')' ? tc::kParentheses : tc::kOperand);
  return v;
}

// There is no precedence: "2+3*4" goes 2, then 5, then 20, each term applied to the running value.
double ExpressionEvaluator::expression(Cursor& c) {
  double v = term(c);
  for (;;) {
    c.skipBlanks();
    char op = c.peek();
    if (op == '+' || op == '-' || op == '*' || op == '/' || op == '&' || op == '|' || op == '%') {
      c.get();
      double r = term(c);
      switch (op) {
        case '+': v += r; break;
        case '-': v -= r; break;
        case '*': v *= r; break;
        case '/':
          if (r == 0) fail(tc::kOutOfRange);
          v /= r;
          break;
        case '%':
          if (r == 0) fail(tc::kOutOfRange);
          v = std::fmod(v, r);
          break;
        case '&': v = static_cast<double>(checkedInteger(v) & checkedInteger(r)); break;
        case '|': v = static_cast<double>(checkedInteger(v) | checkedInteger(r)); break;
      }
      // Only arithmetic and bit results are rounded here; comparison results are already exactly 1
      // or 0.
      v = roundFixed(v);
    } else if (op == '<' || op == '>' || op == '=') {
      c.get();
      std::string cmp(1, op);
      // Two-character comparisons are "<=", "<>" and ">="; "<>" is the case that falls through to
      // != below.
      if ((op == '<' && (c.peek() == '=' || c.peek() == '>')) || (op == '>' && c.peek() == '=')) cmp += c.get();
      double r = term(c);
      bool result = cmp == "<"    ? v < r
                    : cmp == ">"  ? v > r
                    : cmp == "="  ? v == r
                    : cmp == "<=" ? v <= r
                    : cmp == ">=" ? v >= r
                                  : v != r;
      // A comparison result takes part in the next operator like any value: "1<2+1" is 1, then 2.
      v = result ? 1 : 0;
    } else {
      return v;
    }
  }
}

double ExpressionEvaluator::term(Cursor& c) {
  // Counts nested term calls. Past kMaxNesting it sets the count to zero before throwing, so the
  // outer guards, which never count below zero, leave nesting_ at zero as they unwind.
  struct Nested {
    int& depth;
    explicit Nested(int& d) : depth(d) {
      if (++depth > kMaxNesting) {
        depth = 0;
        fail(tc::kNestedTooDeep);
      }
    }
    ~Nested() { if (depth > 0) --depth; }
  } nested(nesting_);
  c.skipBlanks();
  char ch = c.peek();
  if (ch == '(') {
    c.get();
    double v = expression(c);
    c.expect(')', tc::kParentheses);
    return v;
  }
  // A sign binds to the next term only: "-2+3" is -2 then 1.
  if (ch == '-') { c.get(); return -term(c); }
  if (ch == '+') { c.get(); return term(c); }
  if (isDigit(ch) || ch == '.') {
    std::string_view digits = c.number();
    // A lone "." or a number with two dots is refused; otherwise the digits are read by strtod and
    // rounded.
    if (digits == "." || std::count(digits.begin(), digits.end(), '.') > 1) fail(tc::kNotANumber);
    return roundFixed(std::strtod(std::string(digits).c_str(), nullptr));
  }
  if (ch == '$') {
    c.get();
    std::string_view hex = c.word();
    // Up to eight hex digits, read unsigned and not rounded: "$FF" is 255.
    if (hex.empty() || hex.size() > 8) fail(tc::kNotANumber);
    double v = 0;
    for (char h : hex) {
      if (!std::isxdigit(static_cast<unsigned char>(h))) fail(tc::kNotANumber);
      v = v * 16 + (isDigit(h) ? h - '0' : (std::toupper(static_cast<unsigned char>(h)) - 'A' + 10));
    }
    return v;
  }
  if (ch == '@') {
    c.get();
    std::string_view name = c.word();
    c.expect('[', tc::kBrackets);
    double arg = expression(c);
    c.expect(']', tc::kBrackets);
    return function(name, arg);
  }
  if (ch == '_') {
    c.get();
    std::string_view name = c.word();
    // The first two letters after "_" name the operand, and anything after them is its suffix.
    if (name.size() < 2) fail(tc::kOperand);
    return operand(name);
  }
  if (isLetter(ch)) {
    std::string_view name = c.word();
    c.skipBlanks();
    if (c.peek() == '[') {
      c.get();
      double index = expression(c);
      c.expect(']', tc::kBrackets);
      return in_.variables.lvalue(name, index, false);
    }
    // TIME counts units of 1024 microseconds, rounded down: 3000 us gives 2. With brackets it is
    // read as an array like any other name.
    if (name == "TIME") return std::floor(static_cast<double>(in_.timeUs) / 1024.0);
    return in_.variables.lvalue(name, std::nullopt, false);
  }
  fail(tc::kOperand);
}

double ExpressionEvaluator::function(std::string_view name, double arg) {
  if (name == "ABS") return std::fabs(arg);
  // INT rounds down and FRAC cuts towards zero: @INT[-1.5] is -2, @FRAC[-1.5] is -0.5.
  if (name == "INT") return std::floor(arg);
  if (name == "FRAC") return arg - std::trunc(arg);
  if (name == "RND") return std::round(arg);
  if (name == "SQR") {
    if (arg < 0) fail(tc::kOutOfRange);
    return roundFixed(std::sqrt(arg));
  }
  // Angles are in degrees.
  if (name == "SIN") return roundFixed(std::sin(arg * kPi / 180));
  if (name == "COS") return roundFixed(std::cos(arg * kPi / 180));
  if (name == "TAN") return roundFixed(std::tan(arg * kPi / 180));
  // Bitwise complement of the 32-bit integer: @COM[0] is -1.
  if (name == "COM") return static_cast<double>(~static_cast<int32_t>(checkedInteger(arg)));
  if (name == "IN") {
    if (!(arg >= 1 && arg <= 8)) fail(tc::kOutOfRange);
    // Input n is bit n-1. A fractional argument is cut, so @IN[2.5] reads input 2.
    return (in_.io.inputs >> (static_cast<int>(arg) - 1)) & 1;
  }
  if (name == "OUT") {
    if (!(arg >= 1 && arg <= 8)) fail(tc::kOutOfRange);
    return (in_.io.outputs >> (static_cast<int>(arg) - 1)) & 1;
  }
  fail(tc::kBadFunction);
}

double ExpressionEvaluator::operand(std::string_view name) {
  // "_TPX" splits into "TP" and the suffix "X".
  std::string_view op = name.substr(0, 2);
  std::string_view suffix = name.substr(2);
  if (op == "BN" && suffix.empty()) return in_.config.serialNumber;
  if (op == "TC" && suffix.empty()) return in_.lastError;
  if (op == "TB" && suffix.empty()) return in_.programs.generalStatusByte();
  if (op == "TM" && suffix.empty()) return 1000;
  if (op == "ED" && suffix.empty()) return in_.programs.errorLine();
  if (op == "TI") return in_.io.inputs;
  if (op == "OP") return in_.io.outputs;
  if (op == "HX") {
    // "_HX" with no number is thread 0. A number outside 0 to 7 gives 0 instead of an error.
    double n = suffix.empty() ? 0 : std::strtod(std::string(suffix).c_str(), nullptr);
    return n >= 0 && n <= 7 && in_.programs.threadRunning(static_cast<int>(n)) ? 1 : 0;
  }
  // System operands: _LMS, _BGS, _AVS, _VSS ...; "_LM" alone is the CA system.
  int sys = -1;
  // Suffix "S" selects system 0 and "T" system 1. "_LM" with no suffix takes the current system;
  // any other operand with an empty suffix is refused at the axis check below.
  if (suffix == "S") sys = 0;
  if (suffix == "T") sys = 1;
  if (op == "LM" && suffix.empty()) sys = in_.coordinated.currentIndex();
  if (sys >= 0) {
    const CoordSystem& cs = in_.coordinated.system(sys);
    // Free buffer places: the capacity minus the segments queued.
    if (op == "LM") return CoordSystem::kCapacity - static_cast<int>(cs.buffer.size());
    if (op == "BG") return cs.active ? 1 : 0;
    if (op == "AV") return std::round(cs.travelled);
    if (op == "VS") return cs.vs;
    if (op == "VA") return cs.va;
    if (op == "VD") return cs.vd;
    if (op == "CS") return static_cast<double>(cs.segmentsDone);
    fail(tc::kOperand);
  }
  // Anything not decided above needs exactly one axis letter as its suffix.
  if (suffix.size() != 1 || axisIndex(suffix[0]) < 0) fail(tc::kOperand);
  int i = axisIndex(suffix[0]);
  const AxisMotion& axes = in_.axes;
  const AxisState& a = axes[i];
  if (op == "TP" || op == "RP") return std::round(axes.reported(i));
  if (op == "TV") return std::round(axes.velocity(i));
  if (op == "TE" || op == "TD") return 0;
  if (op == "SP") return a.sp;
  if (op == "AC") return a.ac;
  if (op == "DC") return a.dc;
  if (op == "PA") return a.pa;
  if (op == "PR") return a.pr;
  if (op == "JG") return a.jg;
  if (op == "BG") return axes.moving(i) ? 1 : 0;
  if (op == "MO") return a.motorOff ? 1 : 0;
  if (op == "SC") return a.stopCode;
  // The limit operands read 0 while the switch is active and 1 otherwise.
  if (op == "LF") return axes.forwardLimit(i) ? 0 : 1;
  if (op == "LR") return axes.reverseLimit(i) ? 0 : 1;
  if (op == "HM") return axes.homeInput(i) ? 1 : 0;
  if (op == "MT") return a.mt;
  if (op == "CE") return a.ce;
  if (op == "OF") return a.of;
  if (op == "KP") return a.kp;
  if (op == "KI") return a.ki;
  if (op == "KD") return a.kd;
  if (op == "TS") return axes.switchWord(i);
  fail(tc::kOperand);
}

// ---------------------------------------------------------------------------------------------
// Compiled expressions: the same steps as the text reader takes, without reading the text again.

namespace {

// One operator of an expression, as the interpreter applies it: arithmetic results are kept to
// 1/65536, comparisons give 1 or 0.
[[gnu::always_inline]] inline double applyBinary(char op, double v, double r) {
  // 'l' and 'g' are the compiled forms of "<=" and ">=", and any other code means "<>".
  switch (op) {
    case '+': return roundFixedQuick(v + r);
    case '-': return roundFixedQuick(v - r);
    case '*': return roundFixedQuick(v * r);
    case '/':
      if (r == 0) fail(tc::kOutOfRange);
      return roundFixedQuick(v / r);
    case '%':
      if (r == 0) fail(tc::kOutOfRange);
      return roundFixedQuick(std::fmod(v, r));
    // Bit operators work on integers: an operand outside their range is an error, as it is
    // when the interpreter reads the expression from its text.
    case '&': return roundFixedQuick(static_cast<double>(checkedInteger(v) & checkedInteger(r)));
    case '|': return roundFixedQuick(static_cast<double>(checkedInteger(v) | checkedInteger(r)));
    case '<': return v < r ? 1 : 0;
    case '>': return v > r ? 1 : 0;
    case '=': return v == r ? 1 : 0;
    case 'l': return v <= r ? 1 : 0;
    case 'g': return v >= r ? 1 : 0;
    default: return v != r ? 1 : 0;
  }
}

}  // namespace

// Inlined into the one caller below: an expression is evaluated at nearly every statement.
[[gnu::always_inline]] inline double ExpressionEvaluator::evaluate(CompiledExpr& expr, double* stack) {
  // top is the index of the last value, -1 while the stack is empty. Values are pushed by Number,
  // Variable, Time and Operand. ArrayElement, Function and Negate replace the top value, and
  // Binary pops one. The caller supplies room for expr.depth values.
  int top = -1;
  using Op = ExprStep::Op;
  for (ExprStep& step : expr.steps) {
    switch (step.op) {
      case Op::Number:
        stack[++top] = step.number;
        break;
      case Op::Variable:
        // The slot is looked up once and kept in the step, which is why expr is not const; later
        // runs skip the name lookup.
        if (!step.slot) step.slot = &in_.variables.lvalue(step.name, std::nullopt, false);
        stack[++top] = *step.slot;
        break;
      case Op::ArrayElement: {
        // The index on top is replaced by the element. A fractional index is cut, so 2.7 reads
        // element 2; a negative index or one at the size or beyond is an array index error.
        std::vector<double>& values = in_.variables.arrayFor(step.name, step.array, step.arrayGeneration);
        const double i = stack[top];
        if (!(i >= 0 && i < static_cast<double>(values.size()))) fail(tc::kArrayIndex);
        stack[top] = values[static_cast<size_t>(i)];
        break;
      }
      case Op::Time:
        stack[++top] = std::floor(static_cast<double>(in_.timeUs) / 1024.0);
        break;
      case Op::Operand: {
        double v = 0;
        switch (step.operand) {
          case ExprStep::Operand::AxisPosition: v = roundHalfAway(in_.axes.reported(step.index)); break;
          case ExprStep::Operand::AxisMoving: v = in_.axes.moving(step.index) ? 1 : 0; break;
          case ExprStep::Operand::SystemActive: v = in_.coordinated.system(step.index).active ? 1 : 0; break;
          // Operands without a dedicated step go through the same name lookup as text.
          case ExprStep::Operand::Other: v = operand(step.name); break;
        }
        stack[++top] = v;
        break;
      }
      case Op::Function:
        stack[top] = function(step.name, stack[top]);
        break;
      case Op::Negate:
        stack[top] = -stack[top];
        break;
      case Op::Binary: {
        const double r = stack[top--];
        stack[top] = applyBinary(step.binary, stack[top], r);
        break;
      }
      // The right operand is held in the step, so nothing is pushed and the stack stays one value
      // shallower.
      case Op::BinaryNumber:
        stack[top] = applyBinary(step.binary, stack[top], step.number);
        break;
      case Op::BinaryVariable:
        if (!step.slot) step.slot = &in_.variables.lvalue(step.name, std::nullopt, false);
        stack[top] = applyBinary(step.binary, stack[top], *step.slot);
        break;
    }
  }
  return stack[top];
}

double ExpressionEvaluator::evaluate(CompiledExpr& expr) {
  constexpr int kHeld = 16;
  // Up to 16 values fit on the machine stack; deeper expressions use a vector instead.
  if (expr.depth > kHeld) [[unlikely]] return evaluateDeep(expr);
  double stack[kHeld];
  return evaluate(expr, stack);
}

// An expression nested deeper than the stack kept on the machine's stack: rare, and kept out of
// the common path so that it needs no cleanup.
[[gnu::noinline]] double ExpressionEvaluator::evaluateDeep(CompiledExpr& expr) {
  std::vector<double> stack(static_cast<size_t>(expr.depth));
  return evaluate(expr, stack.data());
}

}  // namespace vorn::sim
