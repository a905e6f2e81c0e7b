// ProgramSurvey - what "vorn info" reports of a program file, found in one reading: the list's
// size, the preview's box and counts, and the check, with every line parsed once and neither
// the list nor the preview's points kept. The results are the ones loading the program and
// running previewProgram and checkProgram over it give (only the check's motion table is left
// out).
#pragma once

#include <string>
#include <string_view>

#include "gcode/GcodePreview.h"
#include "gcode/ProgramCheck.h"

namespace vorn::gcode {

struct ProgramSurvey {
  size_t listLines = 0;  // GcodeProgram::size()
  int lineCount = 0;     // GcodeProgram::lineCount()
  PreviewResult preview;
  ProgramCheck check;  // without `motionBefore`
};

// The panel's inputs and units come from `panel`; its panel actions (F and P words) reach it
// as the preview passes them on; `offsets` are the path page's.
struct SurveySetup {
  InterpreterHost& panel;
  PathOffsets offsets;
  TravelLimits travel;
};

// False when the file cannot be read (`survey` is then untouched).
bool surveyProgramFile(const std::string& path, const SurveySetup& setup, ProgramSurvey& survey);
ProgramSurvey surveyProgramText(std::string_view text, const SurveySetup& setup);

}  // namespace vorn::gcode
