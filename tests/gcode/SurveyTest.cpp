// The one-reading survey of a program ("vorn info") against the list, the preview and the
// check run over the loaded program, on generated programs: every figure must be the same.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "gcode/GcodePreview.h"
#include "gcode/GcodeProgram.h"
#include "gcode/ProgramCheck.h"
#include "gcode/ProgramSurvey.h"

namespace vorn::gcode {
namespace {

// Random programs with everything the list, the preview and the check treat apart: rapids that
// go nowhere, feeds, arcs (full circles and ones whose end lies on the centre), unit and mode
// switches, refused words, numbers that are not finite or lie beyond the travel, comments,
// carriage returns, zero bytes and lines longer than a piece.
std::string randomProgram(std::mt19937& random, int lines) {
  std::uniform_int_distribution<int> kind(0, 99), small(-40, 40);
  auto coordinate = [&] {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", small(random) * 0.25 + small(random) * 0.0001);
    return std::string(text);
  };
  std::string program;
  for (int n = 0; n < lines; ++n) {
    const int k = kind(random);
    if (k < 15) {
      program += "G00 X" + coordinate() + " Y" + coordinate();
      if (k < 3) program += " Z" + coordinate();
    } else if (k < 18) {
      program += "G00";  // a rapid that goes nowhere
    } else if (k < 55) {
      program += "G01 X" + coordinate() + " Y" + coordinate();
    } else if (k < 68) {
      program += (k % 2 ? "G02 X" : "G03 X") + coordinate() + " Y" + coordinate() + " I" +
                 coordinate() + " J" + coordinate();
    } else if (k < 70) {
      program += "G02 I1.0 J0";  // back to its start: a full circle
    } else if (k < 72) {
      program += k == 70 ? "G21" : "G20";
    } else if (k < 74) {
      program += k == 72 ? "G91" : "G90";
    } else if (k < 76) {
      program += "G01 Z-0.05 F2.5 P40";
    } else if (k < 78) {
      program += k == 76 ? "G04 P1" : "G01 Xnan";
    } else if (k < 80) {
      program += "G01 X900.0";  // beyond any travel
    } else if (k < 82) {
      program += "(comment) G01 Y1.5 ; rest";
    } else if (k < 84) {
      program += "G01 X0.5\r";
    } else if (k < 85) {
      program += std::string("G01 Y0.2", 8) + '\0' + "X7";
    } else if (k < 86) {
      program += "G01 X1 " + std::string(300, ' ') + "Y2";
    } else if (k < 88) {
      program += "";
    } else {
      program += "Y" + coordinate();
    }
    program += '\n';
  }
  return program;
}

struct SurveyCase {
  const char* name;
  Units panelUnits;
  InterpreterInputs inputs;
  PathOffsets offsets;
  TravelLimits travel;
};

void expectSameFigures(const std::string& text, const SurveyCase& c) {
  StandaloneInterpreterHost panel;
  panel.inputs = c.inputs;
  panel.panelUnits = c.panelUnits;
  GcodeProgram program;
  program.loadText(text);
  GcodeInterpreter interpreter(panel);
  interpreter.offsets() = c.offsets;
  GcodeModal modal;
  PreviewStores stores;
  const PreviewResult preview = previewProgram(program, interpreter, modal, stores);
  const ProgramCheck check = checkProgram(program, c.inputs, c.offsets, c.panelUnits, c.travel);

  StandaloneInterpreterHost surveyPanel;
  surveyPanel.inputs = c.inputs;
  surveyPanel.panelUnits = c.panelUnits;
  const ProgramSurvey survey = surveyProgramText(text, {surveyPanel, c.offsets, c.travel});

  EXPECT_EQ(survey.listLines, program.size());
  EXPECT_EQ(survey.lineCount, program.lineCount());
  const PreviewResult& s = survey.preview;
  EXPECT_EQ(s.xMinimum, preview.xMinimum);
  EXPECT_EQ(s.xMaximum, preview.xMaximum);
  EXPECT_EQ(s.yMinimum, preview.yMinimum);
  EXPECT_EQ(s.yMaximum, preview.yMaximum);
  EXPECT_EQ(s.zMin, preview.zMin);
  EXPECT_EQ(s.zMax, preview.zMax);
  EXPECT_EQ(s.offsetX, preview.offsetX);
  EXPECT_EQ(s.offsetY, preview.offsetY);
  EXPECT_EQ(s.listLines, preview.listLines);
  EXPECT_EQ(s.rapidMovesStored, preview.rapidMovesStored);
  EXPECT_EQ(s.rapidMovesDropped, preview.rapidMovesDropped);
  EXPECT_EQ(s.feedPointsStored, preview.feedPointsStored);
  EXPECT_EQ(s.feedPointsDropped, preview.feedPointsDropped);
  EXPECT_EQ(s.rapidMoves, preview.rapidMoves);
  EXPECT_EQ(s.cuts, preview.cuts);
  EXPECT_EQ(s.cuts, stores.paths.cuts.size());

  EXPECT_EQ(survey.check.issueCount, check.issueCount);
  ASSERT_EQ(survey.check.issues.size(), check.issues.size());
  for (size_t k = 0; k < check.issues.size(); ++k) {
    EXPECT_EQ(survey.check.issues[k].fileLine, check.issues[k].fileLine);
    EXPECT_EQ(survey.check.issues[k].reason, check.issues[k].reason);
  }
  EXPECT_EQ(survey.check.totalMotion, check.totalMotion);
  EXPECT_EQ(survey.check.unitsAtEnd, check.unitsAtEnd);
  EXPECT_TRUE(survey.check.motionBefore.empty());

  // The panel sees the same actions (F and P words, never the first Z) either way.
  EXPECT_EQ(surveyPanel.xyVelocitySlide, panel.xyVelocitySlide);
  EXPECT_EQ(surveyPanel.laserPowerKnob, panel.laserPowerKnob);
  EXPECT_EQ(surveyPanel.zMin, panel.zMin);
  EXPECT_EQ(surveyPanel.panelUnits, panel.panelUnits);
}

class SurveyTable : public ::testing::TestWithParam<SurveyCase> {};

TEST_P(SurveyTable, SameFiguresAsTheLoadedProgram) {
  std::mt19937 random(2024);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    expectSameFigures(randomProgram(random, 200 + round * 150), GetParam());
  }
}

// Past the preview's stores (17,500 rapid moves, 349,990 feed points; an arc stores 100) the
// survey counts what is dropped as the stores do, an arc that only partly fits included.
TEST(Survey, CountsWhatThePreviewStoresDrop) {
  std::string text;
  for (int n = 0; n < 18000; ++n) {
    text += "G00 X" + std::to_string(n % 7) + "\nG01 Y" + std::to_string(n % 5) + "\n";
    if (n % 4 == 0) text += "G02 X1 Y0 I0.5 J0.25\n";
  }
  expectSameFigures(text, {"past_the_stores", Units::Inches, {}, {}, {}});
}

InterpreterInputs switchesOn() {
  InterpreterInputs in;
  in.gcodeCanModifyXYVelocity = true;
  in.gcodeCanModifyLaserPower = true;
  in.zValueLessThan = false;
  return in;
}

InterpreterInputs scaledAndCentred() {
  InterpreterInputs in;
  in.scalerX = 1.5;
  in.scalerY = 0.75;
  in.centreXY = true;
  in.countsPerInchX = 25400;
  return in;
}

InterpreterInputs latheMode() {
  InterpreterInputs in;
  in.latheMode = true;
  in.removeOffsets = true;
  in.countsPerInchW = 4000;
  return in;
}

INSTANTIATE_TEST_SUITE_P(
    Survey, SurveyTable,
    ::testing::Values(
        SurveyCase{"inches_no_travel", Units::Inches, {}, {}, {}},
        SurveyCase{"millimetre_panel_with_travel", Units::Millimetres, {}, {}, {24, 18, 2}},
        SurveyCase{"panel_switches_on", Units::Inches, switchesOn(), {}, {30, 30, 0, 0.001, 2}},
        SurveyCase{"scaled_and_centred",
                   Units::Inches,
                   scaledAndCentred(),
                   {1.25f, -0.5f, 0, 0},
                   {12, 12, 1}},
        SurveyCase{"lathe_offsets_removed",
                   Units::Millimetres,
                   latheMode(),
                   {0, 0, 2.5f, -1.0f},
                   {0, 10, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Survey, FileGivesWhatItsTextGives) {
  const auto path = std::filesystem::temp_directory_path() / "vorn_survey_test.gcode";
  std::mt19937 random(7);
  const std::string text = randomProgram(random, 3000);
  { std::ofstream(path, std::ios::binary) << text; }
  StandaloneInterpreterHost panel;
  ProgramSurvey fromFile;
  ASSERT_TRUE(surveyProgramFile(path.string(), {panel, {}, {20, 20, 1}}, fromFile));
  const ProgramSurvey fromText = surveyProgramText(text, {panel, {}, {20, 20, 1}});
  EXPECT_EQ(fromFile.listLines, fromText.listLines);
  EXPECT_EQ(fromFile.preview.xMaximum, fromText.preview.xMaximum);
  EXPECT_EQ(fromFile.preview.cuts, fromText.preview.cuts);
  EXPECT_EQ(fromFile.check.issueCount, fromText.check.issueCount);
  EXPECT_EQ(fromFile.check.totalMotion, fromText.check.totalMotion);
  std::filesystem::remove(path);

  ProgramSurvey untouched;
  untouched.listLines = 99;
  EXPECT_FALSE(surveyProgramFile("/nonexistent/dir/program.gcode", {panel, {}, {}}, untouched));
  EXPECT_EQ(untouched.listLines, 99u);
}

}  // namespace
}  // namespace vorn::gcode
