// SimScript - the downloaded program read once: every statement classified, its labels found and
// its expressions turned into steps, so that running a statement looks nothing up by its text.
// Anything this form does not cover (or text that would fail to parse) stays a text statement
// that the command interpreter runs as it is, so both give the same results and the same errors.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::sim {

// One step of an expression in evaluation order (postfix): values are pushed, operators take
// them off. Expressions are evaluated strictly left to right, parentheses group.
struct ExprStep {
  enum class Op : uint8_t {
    Number,        // number
    Variable,      // name; `slot` remembers where the variable lives once found
    ArrayElement,  // name[top]
    Time,          // TIME
    Operand,       // _name, `operand` says which when it is one of the common ones
    Function,      // @name[top]
    Negate,        // -top
    Binary,        // top-1 <binary> top
    // A binary operator whose right operand is a number or a variable, taken in one step.
    BinaryNumber,    // top <binary> number
    BinaryVariable,  // top <binary> name (`slot` as for Variable)
  };
  // The common operands, read without looking at their name.
  enum class Operand : uint8_t { Other, AxisPosition, AxisMoving, SystemActive };

  Op op = Op::Number;
  char binary = 0;  // + - * / % & |, or a comparison: < > = and 'l' (<=), 'g' (>=), 'n' (<>)
  Operand operand = Operand::Other;
  int index = 0;    // axis or coordinate system of an operand
  double number = 0;
  std::string name;
  double* slot = nullptr;  // Variable: the variable, once it exists (variables are never removed)
  // ArrayElement: the array as last found, valid while the arrays' generation is unchanged.
  std::vector<double>* array = nullptr;
  uint64_t arrayGeneration = 0;
};

struct CompiledExpr {
  std::vector<ExprStep> steps;
  int depth = 0;  // values held at most while evaluating
};

// The expression `text` as steps, or nothing when the text does not parse cleanly (the text is
// then evaluated as it is, which reports its error in the same order).
std::optional<CompiledExpr> CompileExpression(std::string_view text);

// One statement of a program line.
struct ProgramStatement {
  enum class Kind : uint8_t {
    Comment,  // skipped
    Label,    // "#NAME": nothing to do
    Text,     // run by the command interpreter
    Jump,     // JP #LABEL[,condition]
    Call,     // JS #LABEL[,condition]
    If,       // IF condition
    Else,     // ELSE
    Endif,    // ENDIF
    End,      // EN
    Assign,   // NAME=value, NAME[index]=value
    OutputBit,  // SB n, CB n: `value` is n, `setsBit` tells which
  };
  std::string text;
  Kind kind = Kind::Text;
  // What skipping a conditional branch looks for.
  bool opensIf = false, closesIf = false, isElse = false;
  // Jump, Call: the label's line (-1: no such label) and the condition, if any.
  int target = -1;
  bool conditional = false;
  CompiledExpr condition;  // also If's condition
  bool setsBit = false;  // OutputBit: SB
  // Assign.
  std::string name;
  bool indexed = false;
  CompiledExpr index, value;
  double* slot = nullptr;  // as in ExprStep
  std::vector<double>* array = nullptr;
  uint64_t arrayGeneration = 0;
};

// The statements of every program line; `labels` gives the lines of the labels. `comment`
// tells which split pieces are comments.
std::vector<std::vector<ProgramStatement>> CompileProgram(
    const std::vector<std::vector<std::string>>& lines, const std::map<std::string, int>& labels,
    bool (*comment)(std::string_view));

}  // namespace vorn::sim
