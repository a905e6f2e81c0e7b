// SimErrors - the controller family's command error codes ("TC" codes) and their texts, in one
// place, as the simulated controller reports them.
#pragma once

namespace vorn::sim {

// A command could not be carried out; `code` is the TC code the controller reports.
struct CommandError {
  int code;
};

[[noreturn]] inline void fail(int tcCode) { throw CommandError{tcCode}; }

namespace tc {
constexpr int kUnrecognized = 1;
constexpr int kOnlyInProgram = 2;
constexpr int kNotInProgram = 3;
constexpr int kOperand = 4;
constexpr int kInputBufferFull = 5;
constexpr int kOutOfRange = 6;
constexpr int kWhileRunning = 7;
constexpr int kWhenNotRunning = 8;
constexpr int kVariable = 9;
constexpr int kUndefinedLabel = 10;
constexpr int kBadLabel = 11;
constexpr int kSubroutineDepth = 12;
constexpr int kThreadRunning = 19;
constexpr int kBeginMotorOff = 20;
constexpr int kBeginWhileRunning = 21;
constexpr int kBeginLimit = 22;
constexpr int kNoSequence = 24;
constexpr int kBadSOperand = 28;
constexpr int kCoordinated = 29;
constexpr int kSequenceFull = 32;
constexpr int kNotEnoughFields = 50;
constexpr int kQuestionMark = 51;
constexpr int kBadString = 52;
constexpr int kBraces = 53;
constexpr int kBrackets = 55;
constexpr int kArrayIndex = 56;
constexpr int kBadFunction = 57;
constexpr int kNestedTooDeep = 58;  // the simulator's own: see ExpressionEvaluator::kMaxNesting
constexpr int kParentheses = 59;
constexpr int kDownloadLine = 60;
constexpr int kDuplicateLabel = 61;
constexpr int kTooManyLabels = 62;
constexpr int kIfWithoutEndif = 63;
constexpr int kArraySpace = 66;
constexpr int kTooManyVariables = 67;
constexpr int kUndefinedArray = 82;
constexpr int kNotANumber = 83;
constexpr int kTooManyElements = 84;
}  // namespace tc

// The controller's text for a TC code; "Unknown error" for codes it does not define.
const char* commandErrorText(int code);

}  // namespace vorn::sim
