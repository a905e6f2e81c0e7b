#include "sim/SimScript.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "sim/ExpressionEvaluator.h"
#include "sim/SimText.h"

namespace vorn::sim {

namespace {

bool isLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool isAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool isUpper(char c) { return std::isupper(static_cast<unsigned char>(c)) != 0; }

double roundFixed(double v) { return std::round(v * 65536.0) / 65536.0; }

// Parses as the interpreter's expression reader does, writing steps instead of values. Any
// text the reader would refuse makes the whole expression uncompiled.
class Compiler {
 public:
  explicit Compiler(std::string_view s) : s_(s) {}
  int nesting_ = 0;

  bool whole(CompiledExpr& out) {
    if (!expression()) return false;
    skipBlanks();
    if (!eof()) return false;
    out.steps = std::move(steps_);
    out.depth = most_;
    return true;
  }

 private:
  bool eof() const { return i_ >= s_.size(); }
  char peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
  char get() { return eof() ? '\0' : s_[i_++]; }
  void skipBlanks() {
    while (!eof() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
  }
  std::string_view word() {
    const size_t start = i_;
    while (!eof() && isAlnum(s_[i_])) ++i_;
    return s_.substr(start, i_ - start);
  }
  bool expect(char c) {
    skipBlanks();
    return get() == c;
  }
  void push(ExprStep step) {
    if (step.op == ExprStep::Op::Binary && !steps_.empty()) {
      // A right operand that is one number or one variable goes into the operator's step.
      ExprStep& right = steps_.back();
      if (right.op == ExprStep::Op::Number || right.op == ExprStep::Op::Variable) {
        right.op = right.op == ExprStep::Op::Number ? ExprStep::Op::BinaryNumber
                                                    : ExprStep::Op::BinaryVariable;
        right.binary = step.binary;
        --held_;
        return;
      }
    }
    if (step.op == ExprStep::Op::Binary) {
      --held_;
    } else if (step.op != ExprStep::Op::Negate && step.op != ExprStep::Op::Function &&
               step.op != ExprStep::Op::ArrayElement) {
      most_ = std::max(most_, ++held_);
    }
    steps_.push_back(std::move(step));
  }

  bool expression() {
    if (!term()) return false;
    for (;;) {
      skipBlanks();
      const char op = peek();
      ExprStep step;
      step.op = ExprStep::Op::Binary;
      if (op == '+' || op == '-' || op == '*' || op == '/' || op == '&' || op == '|' || op == '%') {
        get();
        step.binary = op;
      } else if (op == '<' || op == '>' || op == '=') {
        get();
        step.binary = op;
        if (op == '<' && peek() == '=') step.binary = 'l';
        else if (op == '<' && peek() == '>') step.binary = 'n';
        else if (op == '>' && peek() == '=') step.binary = 'g';
        if (step.binary != op) get();
      } else {
        return true;
      }
      if (!term()) return false;
      push(std::move(step));
    }
  }

  bool term() {
    // Deeper than the interpreter reads: left to it, which refuses it.
    if (++nesting_ > ExpressionEvaluator::kMaxNesting) return false;
    struct Leave {
      int& depth;
      ~Leave() { --depth; }
    } leave{nesting_};
    skipBlanks();
    const char ch = peek();
    ExprStep step;
    if (ch == '(') {
      get();
      return expression() && expect(')');
    }
    if (ch == '-') {
      get();
      if (!term()) return false;
      step.op = ExprStep::Op::Negate;
      push(std::move(step));
      return true;
    }
    if (ch == '+') {
      get();
      return term();
    }
    if (isDigit(ch) || ch == '.') {
      const size_t start = i_;
      while (!eof() && (isDigit(s_[i_]) || s_[i_] == '.')) ++i_;
      const std::string digits(s_.substr(start, i_ - start));
      if (digits == "." || std::count(digits.begin(), digits.end(), '.') > 1) return false;
      step.number = roundFixed(std::strtod(digits.c_str(), nullptr));
      push(std::move(step));
      return true;
    }
    if (ch == '$') {
      get();
      const std::string_view hex = word();
      if (hex.empty() || hex.size() > 8) return false;
      double v = 0;
      for (char h : hex) {
        if (!std::isxdigit(static_cast<unsigned char>(h))) return false;
        v = v * 16 + (isDigit(h) ? h - '0' : (std::toupper(static_cast<unsigned char>(h)) - 'A' + 10));
      }
      step.number = v;
      push(std::move(step));
      return true;
    }
    if (ch == '@') {
      get();
      step.name = std::string(word());
      if (!expect('[') || !expression() || !expect(']')) return false;
      step.op = ExprStep::Op::Function;
      push(std::move(step));
      return true;
    }
    if (ch == '_') {
      get();
      const std::string_view name = word();
      if (name.size() < 2) return false;
      step.op = ExprStep::Op::Operand;
      step.name = std::string(name);
      classifyOperand(step);
      push(std::move(step));
      return true;
    }
    if (isLetter(ch)) {
      step.name = std::string(word());
      skipBlanks();
      if (peek() == '[') {
        get();
        if (!expression() || !expect(']')) return false;
        step.op = ExprStep::Op::ArrayElement;
      } else {
        step.op = step.name == "TIME" ? ExprStep::Op::Time : ExprStep::Op::Variable;
      }
      push(std::move(step));
      return true;
    }
    return false;
  }

  // _TPX, _RPX, _BGX (any axis letter), _BGS and _BGT are read directly.
  static void classifyOperand(ExprStep& step) {
    const std::string& name = step.name;
    if (name.size() != 3) return;
    const std::string_view op = std::string_view(name).substr(0, 2);
    const char suffix = name[2];
    if (op == "BG" && (suffix == 'S' || suffix == 'T')) {
      step.operand = ExprStep::Operand::SystemActive;
      step.index = suffix == 'S' ? 0 : 1;
      return;
    }
    const int axis = axisIndex(suffix);
    if (axis < 0) return;
    step.index = axis;
    if (op == "TP" || op == "RP") step.operand = ExprStep::Operand::AxisPosition;
    if (op == "BG") step.operand = ExprStep::Operand::AxisMoving;
  }

  std::string_view s_;
  size_t i_ = 0;
  std::vector<ExprStep> steps_;
  int held_ = 0, most_ = 0;
};

// Where "NAME=", "NAME[...]=" ends: the position after '=', or 0 when the statement does not
// have an assignment's shape (the interpreter then reads it as a command).
size_t assignmentShape(std::string_view s, std::string_view* name, std::string_view* indexText,
                       bool* bracket) {
  if (s.empty() || !isLetter(s[0])) return 0;
  size_t i = 0;
  while (i < s.size() && isAlnum(s[i])) ++i;
  *name = s.substr(0, i);
  *bracket = i < s.size() && s[i] == '[';
  while (i < s.size() && s[i] == ' ') ++i;
  *indexText = {};
  if (i < s.size() && s[i] == '[') {
    const size_t close = s.find(']', i);
    if (close == std::string_view::npos) return 0;
    *indexText = s.substr(i + 1, close - i - 1);
    i = close + 1;
    while (i < s.size() && s[i] == ' ') ++i;
  }
  if (i >= s.size() || s[i] != '=') return 0;
  return i + 1;
}

void compileAssignment(ProgramStatement& st, std::string_view name, std::string_view indexText,
                       bool bracket, std::string_view rest) {
  // Forms the interpreter treats specially stay text: "PRX=..." (possibly a command), long
  // names (refused), queries ("NAME=", "NAME=?") and an empty index.
  if (name.size() == 3 && indexText.empty() && isUpper(name[0]) && isUpper(name[1])) return;
  if (name.size() > 8) return;
  rest = trimmed(rest);
  if (rest.empty() || rest == "?") return;
  const bool indexed = !indexText.empty() || bracket;
  if (indexed && indexText.empty()) return;
  std::optional<CompiledExpr> value = CompileExpression(rest);
  if (!value) return;
  if (indexed) {
    std::optional<CompiledExpr> index = CompileExpression(indexText);
    if (!index) return;
    st.index = std::move(*index);
  }
  st.value = std::move(*value);
  st.indexed = indexed;
  st.name = std::string(name);
  st.kind = ProgramStatement::Kind::Assign;
}

void compileJump(ProgramStatement& st, std::string_view args,
                 const std::map<std::string, int>& labels, bool call) {
  const std::string_view text = trimmed(args);
  if (text.empty() || text.front() != '#') return;
  const size_t comma = text.find(',');
  const std::string_view label =
      trimmed(text.substr(1, comma == std::string_view::npos ? std::string_view::npos : comma - 1));
  const std::string_view condition =
      comma == std::string_view::npos ? std::string_view() : trimmed(text.substr(comma + 1));
  if (!condition.empty()) {
    std::optional<CompiledExpr> compiled = CompileExpression(condition);
    if (!compiled) return;
    st.condition = std::move(*compiled);
    st.conditional = true;
  }
  const auto it = labels.find(std::string(label));
  st.target = it == labels.end() ? -1 : it->second;
  st.kind = call ? ProgramStatement::Kind::Call : ProgramStatement::Kind::Jump;
}

ProgramStatement compileStatement(const std::string& text, const std::map<std::string, int>& labels,
                                  bool (*comment)(std::string_view)) {
  ProgramStatement st;
  st.text = text;
  st.opensIf = startsWord(text, "IF");
  st.closesIf = startsWord(text, "ENDIF");
  st.isElse = startsWord(text, "ELSE");
  using Kind = ProgramStatement::Kind;
  const std::string_view s = trimmed(text);
  if (comment(text)) {
    st.kind = Kind::Comment;
    return st;
  }
  if (s.empty() || s.front() == '\'' || s.front() == '#') {
    st.kind = Kind::Label;  // a label, or nothing to do
    return st;
  }
  std::string_view name, indexText;
  bool bracket = false;
  if (const size_t valueAt = assignmentShape(s, &name, &indexText, &bracket)) {
    compileAssignment(st, name, indexText, bracket, s.substr(valueAt));
    return st;
  }
  if (s.size() < 2 || !isUpper(s[0]) || !isUpper(s[1])) return st;
  const std::string_view args = trimmed(s.substr(2));
  if (s[0] == 'J' && (s[1] == 'P' || s[1] == 'S')) {
    compileJump(st, args, labels, s[1] == 'S');
  } else if (startsWord(s, "IF")) {
    if (std::optional<CompiledExpr> condition = CompileExpression(args)) {
      st.condition = std::move(*condition);
      st.conditional = true;
      st.kind = Kind::If;
    }
  } else if (startsWord(s, "ELSE")) {
    st.kind = Kind::Else;
  } else if (startsWord(s, "ENDIF")) {
    st.kind = Kind::Endif;
  } else if (startsWord(s, "EN")) {
    st.kind = Kind::End;
  } else if ((s[0] == 'S' || s[0] == 'C') && s[1] == 'B' && !args.empty()) {
    // The laser's gate is switched at every picture element.
    if (std::optional<CompiledExpr> bit = CompileExpression(args)) {
      st.value = std::move(*bit);
      st.setsBit = s[0] == 'S';
      st.kind = Kind::OutputBit;
    }
  }
  return st;
}

}  // namespace

std::optional<CompiledExpr> CompileExpression(std::string_view text) {
  CompiledExpr out;
  Compiler compiler(text);
  if (!compiler.whole(out)) return std::nullopt;
  return out;
}

std::vector<std::vector<ProgramStatement>> CompileProgram(
    const std::vector<std::vector<std::string>>& lines, const std::map<std::string, int>& labels,
    bool (*comment)(std::string_view)) {
  std::vector<std::vector<ProgramStatement>> program;
  program.reserve(lines.size());
  for (const std::vector<std::string>& line : lines) {
    std::vector<ProgramStatement>& statements = program.emplace_back();
    statements.reserve(line.size());
    for (const std::string& text : line) statements.push_back(compileStatement(text, labels, comment));
  }
  return program;
}

}  // namespace vorn::sim
