// The import page's behaviour on a workbench with the simulated controller: choosing and
// re-reading drawings, the converter choice, Generate with its output names and the G-code
// page taking the new program, the row indicators, the mouse readout and the entity list.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/Notifier.h"
#include "workbench/ImportPage.h"
#include "workbench/HeadlessRun.h"
#include "support/ScratchDir.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class ImportPageModel : public ::testing::Test {
 protected:
  void SetUp() override {
    options.paths = scratch.machinePaths("vorn V 4.settings");
    run = std::make_unique<HeadlessRun>(options);
    ASSERT_TRUE(run->start());
    page = std::make_unique<ImportPage>(run->workbench(), notifier);
  }
  void TearDown() override {
    page.reset();
    run.reset();
  }
  // A fixture drawing copied into the scratch folder under `name`.
  std::string drawing(const char* fixture, const std::string& name) {
    const fs::path to = dir / name;
    fs::create_directories(to.parent_path());
    fs::copy_file(fs::path(VORN_SOURCE_DIR) / "tests/fixtures/import" / fixture, to,
                  fs::copy_options::overwrite_existing);
    return to.string();
  }

  test::ScratchDir scratch{"vorn-import-page"};
  const std::filesystem::path& dir = scratch.dir();
  HeadlessOptions options;
  std::unique_ptr<HeadlessRun> run;
  RecordingNotifier notifier;
  std::unique_ptr<ImportPage> page;
};

TEST_F(ImportPageModel, StartsWithTheInitialRowsAndOnlyGenerateEnabled) {
  EXPECT_TRUE(page->generateEnabled);
  EXPECT_FALSE(page->rereadEnabled);
  EXPECT_FALSE(page->sortEnabled);
  EXPECT_FALSE(page->sortObjects);
  EXPECT_FALSE(page->filterActive);
  const double velocities[] = {0.5, 0.75, 0.75, 0.75, 0.75};
  const double watts[] = {5.1, 7, 9, 11, 11};
  for (size_t i = 0; i < kLayerRowCount; ++i) {
    EXPECT_EQ(page->rows[i].caption, "");
    EXPECT_FALSE(page->rows[i].enabled);
    EXPECT_DOUBLE_EQ(page->rows[i].xyVelocity, velocities[i]);
    EXPECT_DOUBLE_EQ(page->rows[i].watts, watts[i]);
    EXPECT_EQ(page->rows[i].loops, 1);
  }
}

TEST_F(ImportPageModel, ChoosingADxfLoadsItAndGenerateHandsTheProgramToTheGcodePage) {
  const std::string input = drawing("line_and_circle.dxf", "Work/Part.DXF");
  page->chooseDrawing(input, kFilterDxf);
  EXPECT_EQ(page->pathText, input);
  EXPECT_EQ(page->layerTotal, 1);
  EXPECT_EQ(page->rows[0].caption, "0");
  EXPECT_TRUE(page->rows[0].enabled);
  EXPECT_FALSE(page->rows[1].active);
  EXPECT_FLOAT_EQ(page->xMin, 0.0f);
  EXPECT_FLOAT_EQ(page->xMax, 2.5f);
  EXPECT_FLOAT_EQ(page->yMin, -0.5f);
  EXPECT_FLOAT_EQ(page->yMax, 0.5f);
  EXPECT_TRUE(page->rereadEnabled);
  EXPECT_TRUE(page->filterActive);

  EXPECT_EQ(page->generate(), GenerateOutcome::Converted);
  const fs::path out = dir / "Work/part.gcode";
  ASSERT_TRUE(fs::exists(out));
  const std::string text = test::readText(out);
  EXPECT_EQ(text.rfind("M06\n", 0), 0u);
  EXPECT_THAT(text, ::testing::EndsWith("M05\nG00 X0 Y0\n"));
  EXPECT_EQ(page->state.outputPath, out.string());
  EXPECT_GT(page->preview.count, 0u);

  Workbench& bench = run->workbench();
  EXPECT_EQ(bench.gcodePage().jobFileName, "part.gcode");
  EXPECT_EQ(bench.panel().model().fileName, "part.gcode");
  ASSERT_GT(bench.gcodePage().program.size(), 2u);
  EXPECT_THAT(std::string(bench.gcodePage().program.line(0)), ::testing::EndsWith("M06"));
  // Every publication of the status reached the status bar and the page.
  ASSERT_FALSE(notifier.statusTexts.empty());
  EXPECT_EQ(page->statusText, page->state.statusText);
  EXPECT_EQ(notifier.statusTexts.back(), page->state.statusText);
}

TEST_F(ImportPageModel, ReaderControlConverterCountsObjectsAndWritesTheDgcode) {
  const std::string input = drawing("line_and_circle.dxf", "part.dxf");
  page->chooseDrawing(input, kFilterDxf);
  page->setSortObjects(true);
  page->setFilter(true);
  EXPECT_FALSE(page->sortEnabled);
  EXPECT_TRUE(page->sortObjects);  // the check mark stays
  page->setVelocity(0, 1);
  page->setWatts(0, 10);
  EXPECT_EQ(page->generate(), GenerateOutcome::Converted);
  const std::string text = test::readText(dir / "part.dgcode");
  EXPECT_EQ(text.rfind("M06\nG00 X0.0000 Y0.0000\nM04\nF1.00\nP10.00\nG01\n X0.0000 Y0.0000\n", 0), 0u);
  EXPECT_EQ(page->rows[0].objects, 2);
  EXPECT_EQ(run->workbench().gcodePage().jobFileName, "part.dgcode");
  page->setFilter(false);
  EXPECT_TRUE(page->sortEnabled);
}

TEST_F(ImportPageModel, SevenLayersFillSevenRowsAndSwitchingARowOffHidesAndSkipsItsLayer) {
  const std::string input = drawing("seven_layers.dxf", "seven.dxf");
  page->chooseDrawing(input, kFilterDxf);
  EXPECT_EQ(page->layerTotal, 7);
  ASSERT_EQ(page->rows.size(), 7u);
  EXPECT_EQ(page->rows[4].caption, "L5");
  EXPECT_EQ(page->rows[6].caption, "L7");
  // Objects are counted as the drawing is loaded: one line on L1, L5, L6 and L7 each.
  const int objects[] = {1, 0, 0, 0, 1, 1, 1};
  for (size_t row = 0; row < 7; ++row) EXPECT_EQ(page->rows[row].objects, objects[row]) << row;
  for (size_t row = 0; row < kLayerRowCount; ++row) {
    SCOPED_TRACE(row);
    page->setRowIndicator(row, false);
    EXPECT_TRUE(page->control.layerHidden(row));
    EXPECT_FALSE(page->rows[row].enabled);
    page->setRowIndicator(row, true);
    EXPECT_FALSE(page->control.layerHidden(row));
  }
  page->setRowIndicator(0, false);
  page->setFilter(true);
  page->generate();
  const std::string text = test::readText(dir / "seven.dgcode");
  EXPECT_THAT(text, ::testing::Not(HasSubstr("X1.0000 Y0.0000")));  // L1 is off
  EXPECT_THAT(text, HasSubstr(" X6.0000 Y0.0000\n"));                // L5's line end
  EXPECT_THAT(text, HasSubstr(" X8.0000 Y0.0000\n"));                // L7's, on its own row
  EXPECT_EQ(page->rows[0].objects, 0);
  EXPECT_EQ(page->rows[4].objects, 1);
}

TEST_F(ImportPageModel, ThePageSaysWhereTheJobSitsAndWhatIsNotCut) {
  const fs::path input = dir / "offset.dxf";
  std::ofstream(input) << "0\nSECTION\n2\nENTITIES\n"
                          "0\nLWPOLYLINE\n8\n0\n90\n2\n70\n0\n10\n-2\n20\n1\n42\n1\n10\n2\n20\n1\n"
                          "0\nTEXT\n8\n0\n10\n0\n20\n0\n1\nLABEL\n"
                          "0\nENDSEC\n0\nEOF\n";
  page->chooseDrawing(input.string(), kFilterDxf);
  // The extents are those of the half circle below the chord, not of its ends.
  EXPECT_FLOAT_EQ(page->xMin, -2.0f);
  EXPECT_FLOAT_EQ(page->xMax, 2.0f);
  EXPECT_FLOAT_EQ(page->yMin, -1.0f);
  EXPECT_FLOAT_EQ(page->yMax, 1.0f);
  EXPECT_EQ(page->rows[0].objects, 1);
  EXPECT_EQ(page->skippedText, "Not cut: 1 TEXT");
  EXPECT_TRUE(page->offTravel);
  EXPECT_THAT(page->placementText, HasSubstr("Place at origin"));
  page->setPlaceAtOrigin(true);
  EXPECT_FALSE(page->offTravel);
  EXPECT_EQ(page->placementText, "Job on the table: X 0.0000 to 4.0000, Y 0.0000 to 2.0000");
  EXPECT_EQ(page->generate(), GenerateOutcome::Converted);
  const std::string text = test::readText(dir / "offset.gcode");
  EXPECT_THAT(text, HasSubstr("G00 X0.0000 Y2.0000\n"));  // the polyline's start, moved
}

TEST_F(ImportPageModel, AStitchDrawingTurnsTheFilterOnAndNeverConvertsTheEarlierDrawing) {
  page->chooseDrawing(drawing("line_and_circle.dxf", "first.dxf"), kFilterDxf);
  const fs::path stitches = dir / "Design.dst";
  std::ofstream(stitches) << "LA:design\n";
  page->chooseDrawing(stitches.string(), kFilterDst);
  // The DST choice leaves the control and Generate as they were.
  EXPECT_EQ(page->control.fileName(), (dir / "first.dxf").string());
  EXPECT_FALSE(page->filterOn);
  // Nothing to cut: no program is written at all.
  EXPECT_EQ(page->generate(), GenerateOutcome::NothingToCut);
  EXPECT_TRUE(page->filterOn);
  EXPECT_FALSE(page->sortEnabled);
  EXPECT_FALSE(fs::exists(dir / "design.dgcode"));
  EXPECT_THAT(page->statusText, HasSubstr("Stitch (.dst) drawings cannot be read"));
}

TEST_F(ImportPageModel, GenerateFailuresLeaveTheGcodePageAlone) {
  Workbench& bench = run->workbench();
  struct Case {
    std::string input;
    GenerateOutcome outcome;
    size_t messages;
  } cases[] = {
      {(dir / "notes.txt").string(), GenerateOutcome::NoOutputName, 0},
      {(dir / "missing-folder/part.dxf").string(), GenerateOutcome::CannotOpenOutput, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    notifier.messages.clear();
    page->chooseDrawing(c.input, kFilterDxf);
    page->rows[0].objects = 3;
    EXPECT_EQ(page->generate(), c.outcome);
    EXPECT_EQ(page->rows[0].objects, 0);
    EXPECT_EQ(notifier.messages.size(), c.messages);
    if (c.messages) {
      EXPECT_EQ(notifier.messages[0], "Cannot open gcode file!");
    }
    EXPECT_EQ(bench.gcodePage().jobFileName, "");
  }
}

TEST_F(ImportPageModel, AnSvgDrawingLoadsShowsAndConverts) {
  const std::string svg = (dir / "Badge.svg").string();
  std::ofstream(svg) << R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="2in" height="1in"
      viewBox="0 0 2 1"><rect x="0.5" y="0.25" width="1" height="0.5" fill="none" stroke="#ff0000"/>
      <circle cx="1" cy="0.5" r="0.2" fill="#000000"/></svg>)svg";
  page->chooseDrawing(svg, kFilterDxf);
  EXPECT_EQ(page->rows[0].caption, "#ff0000");
  EXPECT_EQ(page->rows[1].caption, "#000000");
  EXPECT_TRUE(page->rows[1].enabled);
  // The drawing view draws the control's entities: the outlines, where the viewer shows them.
  ASSERT_EQ(page->control.entities().size(), 2u);
  EXPECT_FLOAT_EQ(page->xMin, 0.5f);
  EXPECT_FLOAT_EQ(page->xMax, 1.5f);
  EXPECT_FLOAT_EQ(page->yMin, 0.25f);
  EXPECT_FLOAT_EQ(page->yMax, 0.75f);
  EXPECT_EQ(page->generate(), GenerateOutcome::Converted);
  EXPECT_EQ(run->workbench().gcodePage().jobFileName, "badge.gcode");

  const std::string empty = (dir / "empty.svg").string();
  std::ofstream(empty) << R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="1in" height="1in"/>)svg";
  page->chooseDrawing(empty, kFilterDxf);
  EXPECT_THAT(page->statusText, HasSubstr("empty.svg' holds nothing to cut"));
  notifier.messages.clear();
  EXPECT_EQ(page->generate(), GenerateOutcome::UnreadableDrawing);
  ASSERT_EQ(notifier.messages.size(), 1u);
  EXPECT_THAT(notifier.messages[0], HasSubstr("empty.svg"));
  EXPECT_FALSE(fs::exists(dir / "empty.gcode"));
  EXPECT_EQ(run->workbench().gcodePage().jobFileName, "badge.gcode");
}

TEST_F(ImportPageModel, AFailingBuiltInConversionWritesNoProgram) {
  const fs::path input = dir / "broken.dxf";
  std::ofstream(input) << "  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n  8\n";
  const std::string loaded = run->workbench().gcodePage().jobFileName;
  page->chooseDrawing(input.string(), kFilterDxf);
  EXPECT_EQ(page->generate(), GenerateOutcome::ConversionFailed);
  // A part of a program would run as if it were the whole.
  EXPECT_FALSE(fs::exists(dir / "broken.gcode"));
  EXPECT_FALSE(fs::exists(dir / "broken.gcode.partial"));
  EXPECT_EQ(page->statusText, "Invalid .dxf File Format");
  EXPECT_EQ(run->workbench().gcodePage().jobFileName, loaded);
}

TEST_F(ImportPageModel, MouseReadoutAndClickHighlightUseTheHitTest) {
  page->chooseDrawing(drawing("line_and_circle.dxf", "part.dxf"), kFilterDxf);
  EXPECT_EQ(page->mouseMoved(0.5f, 0.0f),
            "X:0.500 Y:0.000 Entity ID:  1, LINE  Layer:'0'\n");
  EXPECT_EQ(page->mouseMoved(1.25f, 0.4f), "X:1.250 Y:0.400");
  EXPECT_EQ(notifier.statusTexts.back(), "X:1.250 Y:0.400");
  page->mousePressed(1.25f, 0.4f);
  EXPECT_EQ(page->highlighted, 0);
  page->mousePressed(2.5f, 0.0f);
  EXPECT_EQ(page->highlighted, 2);
}

TEST_F(ImportPageModel, RereadKeepsObjectsAndEntityListFollowsTheControl) {
  page->chooseDrawing(drawing("line_and_circle.dxf", "part.dxf"), kFilterDxf);
  page->setFilter(true);
  page->generate();
  page->setRowIndicator(0, false);
  page->reread();
  EXPECT_EQ(page->rows[0].objects, 2);
  EXPECT_TRUE(page->rows[0].enabled);
  EXPECT_FALSE(page->control.layerHidden(0));
  const auto rows = EntityListRows(page->control);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_THAT(rows[0], ElementsAre("LINE", "0", "0", "1", ::testing::_));
  EXPECT_THAT(rows[1], ElementsAre("CIRCLE", "0", "0", "1", HasSubstr("radius 0.5")));
}

}  // namespace
}  // namespace vorn
