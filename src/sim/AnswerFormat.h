// AnswerFormat - the number formats of the controller family's answers.
#pragma once

#include <string>

namespace vorn::sim {

std::string formatPosition(double value);  // TP style: sign blank, ten digits
std::string formatNumber(double value);    // MG style: sign blank, four decimals
std::string formatVariable(double value);  // VF 10.4: "0000000010.0000"

}  // namespace vorn::sim
