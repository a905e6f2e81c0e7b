#include "sim/SimErrors.h"

namespace vorn::sim {

const char* commandErrorText(int code) {
  switch (code) {
    case 0: return "No error";
    case 1: return "Unrecognized command";
    case 2: return "Command only valid from program";
    case 3: return "Command not valid in program";
    case 4: return "Operand error";
    case 5: return "Input buffer full";
    case 6: return "Number out of range";
    case 7: return "Command not valid while running";
    case 8: return "Command not valid when not running";
    case 9: return "Variable error";
    case 10: return "Empty program line or undefined label";
    case 11: return "Invalid label or line number";
    case 12: return "Subroutine more than 16 deep";
    case 16: return "IP incorrect sign during position move or IP given during forced deceleration";
    case 17: return "ED, BN and DL not valid while program running";
    case 18: return "Command not valid when contouring";
    case 19: return "Application strand already executing";
    case 20: return "Begin not valid with motor off";
    case 21: return "Begin not valid while running";
    case 22: return "Begin not possible due to Limit Switch";
    case 24: return "Begin not valid because no sequence defined";
    case 28: return "S operand not valid";
    case 29: return "Not valid during coordinated move";
    case 30: return "Sequence segment too short";
    case 31: return "Total move distance in a sequence > 2 billion";
    case 32: return "More than 511 segments in a sequence";
    case 33: return "VP or CR commands cannot be mixed with LI commands";
    case 50: return "Not enough fields";
    case 51: return "Question mark not valid";
    case 52: return "Missing \" or string too long";
    case 53: return "Error in {}";
    case 55: return "Missing [ or []";
    case 56: return "Array index invalid or out of range";
    case 57: return "Bad function or array";
    case 58: return "Expression nested more than 64 deep";
    case 59: return "Mismatched parentheses";
    case 60: return "Download error - line too long or too many lines";
    case 61: return "Duplicate or bad label";
    case 62: return "Too many labels";
    case 63: return "IF statement without ENDIF";
    case 66: return "Array space full";
    case 67: return "Too many arrays or variables";
    case 71: return "IN only valid in thread #0";
    case 82: return "Undefined array";
    case 83: return "Not a valid number";
    case 84: return "Too many elements";
    default: return "Unknown error";
  }
}

}  // namespace vorn::sim
