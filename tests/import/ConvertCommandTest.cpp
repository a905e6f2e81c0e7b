// "vorn convert": the headless conversion with its options, output names and exit statuses.
#include <gtest/gtest.h>

#include <filesystem>

#include "ImportTestSupport.h"
#include "cli/Cli.h"
#include "materials/MaterialLibrary.h"

namespace vorn {
namespace {

// The result of one run of the command: its exit status and all that it wrote to standard output
// and standard error while it ran.
struct CommandRun {
  int status;
  std::string out;
  std::string err;
};

// Finds "convert" in the command table, which throws if it is absent. It captures both streams
// around the call and passes the arguments as given, with no program name in front of them.
CommandRun RunConvert(const std::vector<std::string>& args) {
  const cli::Command& command = cli::commands().at("convert");
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  CommandRun run;
  // Capturing must already be on here, so that what the command prints during the run ends up in
  // the captured text.
  run.status = command.run(args);
  // Flushing before the captured text is read makes sure stdio output that is still buffered
  // reaches the capture and is not lost.
  std::fflush(stdout);
  std::fflush(stderr);
  run.out = ::testing::internal::GetCapturedStdout();
  run.err = ::testing::internal::GetCapturedStderr();
  return run;
}

// With no -o, the program goes into the drawing's own directory. Its name is the lowercased stem
// plus ".gcode", so "Part.DXF" gives "part.gcode".
TEST(ConvertCommand, WritesTheProgramNextToTheDrawing) {
  test::ScratchDir dir;
  const std::string drawing = dir.path("Part.DXF");
  std::filesystem::copy_file(test::FixturePath("line_and_circle.dxf"), drawing);
  // "--row 0=1,10" sets row 0 from two numbers. The first number comes out as the F line and the
  // second as the P line, as lines[4] and lines[3] show.
  const CommandRun run = RunConvert({drawing, "--row", "0=1,10"});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string output = dir.path("part.gcode");
  // Standard output must match exactly: the built-in converter first prints "rewinding file" and
  // then the entity count and the output path.
  EXPECT_EQ(run.out, "rewinding file\n2 entities written to " + output + "\n");
  const auto lines = test::ReadLines(output);
  ASSERT_EQ(lines.size(), 119u);
  EXPECT_EQ(lines[3], "P10.00");
  EXPECT_EQ(lines[4], "F1.00");
}

TEST(ConvertCommand, OptionsReachTheConversion) {
  test::ScratchDir dir;
  const std::string drawing = test::FixturePath("seven_layers.dxf");
  const std::string out = dir.path("seven.nc");
  // Rows keep the page's initial values: row 4 cuts with 0.75 and 11.
  CommandRun run = RunConvert({drawing, "-o", out, "--sort", "--row-off", "0"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(test::ReadLines(out),
            (std::vector<std::string>{"M06", "G00 X5.0000 Y0.0000", "// (layer 4, 'L5')",
                                      "P11.00", "F0.75", "G01 Z0.0000", "G01 X6.0000 Y0.0000",
                                      "G01 X7.0000 Y0.0000", "G01 X8.0000 Y0.0000",
                                      "G00 Z0.2000", "G00 X0.0 Y0.0", "M05", "M05", "G00 X0 Y0"}));
  // Only the entities of the rows left on are counted.
  EXPECT_NE(run.out.find("3 entities"), std::string::npos) << run.out;
  // Every row that has entities switched off, the sixth and seventh too: nothing to cut, and
  // the program stays.
  const std::vector<std::string> before = test::ReadLines(out);
  // Options can be given as "-oOUT", as "--row-off=N" or as a separate value. The same row may
  // also be switched off more than once.
  run = RunConvert({drawing, "-o" + out, "--row-off=4", "--row-off", "0", "--row-off", "5",
                    "--row-off=6"});
  // Exit status 1 means the conversion was refused because nothing was left to cut.
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("nothing to cut"), std::string::npos) << run.err;
  // A refused run leaves the program from the earlier run untouched.
  EXPECT_EQ(test::ReadLines(out), before);
}

// With "--reader control" the default extension is ".dgcode". The "rewinding file" line is not
// printed, and the program has its own length and line layout.
TEST(ConvertCommand, ReaderControlConverter) {
  test::ScratchDir dir;
  const std::string drawing = dir.path("Part.dxf");
  std::filesystem::copy_file(test::FixturePath("line_and_circle.dxf"), drawing);
  const CommandRun run = RunConvert({drawing, "--reader", "control", "--row", "0=1,10"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "2 entities written to " + dir.path("part.dgcode") + "\n");
  const auto lines = test::ReadLines(dir.path("part.dgcode"));
  ASSERT_EQ(lines.size(), 216u);
  EXPECT_EQ(lines[4], "P10.00");
}

// The test builds a one-recipe library on disk and converts twice: once through --material and
// once with the same speed, watts and loops typed out per row. Both programs must be identical.
TEST(ConvertCommand, MaterialGivesEveryRowItsSpeedAndWatts) {
  test::ScratchDir dir;
  MaterialLibrary library;
  MaterialRecipe birch;
  birch.name = "Birch 3mm";
  birch.speed = 0.35;
  birch.watts = 42.5;
  birch.loops = 2;
  library.add(birch);
  // The library is written where MaterialLibraryPath puts it under the data directory. The later
  // run looks it up there through --user-data-dir.
  ASSERT_TRUE(SaveMaterialLibrary(MaterialLibraryPath(dir.path("data")), library).ok());
  const std::string drawing = test::FixturePath("seven_layers.dxf");
  const std::string byMaterial = dir.path("material.nc"), byRows = dir.path("rows.nc");
  // Row 2 is switched off in both runs, so the material only applies to rows that stay on.
  CommandRun run = RunConvert({drawing, "-o", byMaterial, "--user-data-dir", dir.path("data"),
                               "--material", "Birch 3mm", "--row-off", "2"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The recipe's loops as well, on every layer's row.
  run = RunConvert({drawing, "-o", byRows, "--row", "0=0.35,42.5,2", "--row", "1=0.35,42.5,2",
                    "--row", "3=0.35,42.5,2", "--row", "4=0.35,42.5,2", "--row", "5=0.35,42.5,2",
                    "--row", "6=0.35,42.5,2", "--row-off", "2"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto lines = test::ReadLines(byMaterial);
  EXPECT_EQ(lines, test::ReadLines(byRows));
  // The recipe's watts, 42.5, appear as the P value "P42.50".
  EXPECT_NE(std::find(lines.begin(), lines.end(), "P42.50"), lines.end());

  // An unknown material exits with status 2, and the error message lists the names the library
  // knows.
  run = RunConvert({drawing, "-o", byMaterial, "--user-data-dir", dir.path("data"), "--material", "Oak"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("known: Birch 3mm"), std::string::npos) << run.err;
}

// Each case names its failure, gives the command arguments, and gives text that must appear in the
// combined output.
TEST(ConvertCommand, FailuresExitNonZero) {
  test::ScratchDir dir;
  const std::string good = test::FixturePath("line_and_circle.dxf");
  const std::string broken = dir.write("broken.dxf", "0\nLINE\n8\n0\n10\n");
  // The broken drawing ends inside a LINE's groups, so the reader rejects it as an invalid format.
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {"invalid drawing", {broken, "-o", dir.path("b.gcode")}, "Invalid .dxf File Format"},
      {"missing drawing", {dir.path("none.dxf")}, "cannot read '" + dir.path("none.dxf") + "': No such file"},
      // A device is refused (a full disk is tried with a file size limit in the process tests).
      {"a device as the output", {good, "-o", "/dev/full"}, "'/dev/full' is a device"},
      {"a device as the output, reader control", {good, "--reader", "control", "-o", "/dev/full"},
       "'/dev/full' is a device"},
      {"output cannot be created", {good, "-o", dir.path("x/y.gcode")}, "Cannot open gcode file!"},
      {"stitch drawing that is not there", {dir.path("part.dst")}, "cannot read"},
      {"stitch drawing the reader control cannot read", {dir.write("stitches.dst", "LA:design\n")},
       "the drawing-reader control cannot read it"},
      {"unknown reader", {good, "--reader", "dxflib"}, "--reader"},
      {"bad row", {good, "--row", "5=1,2"}, "--row"},
      {"bad row numbers", {good, "--row", "0=fast,2"}, "--row"},
      {"row numbers that are not finite", {good, "--row", "0=1,nan"}, "--row"},
      {"bad row-off", {good, "--row-off", "x"}, "--row-off"},
      {"no drawing", {}, "one drawing"},
      {"no output name", {dir.write("drawing.txt", "")}, "-o OUT"},
      {"unknown option", {good, "--colour", "red"}, "--colour"},
  };
  // Only a non-zero status is required here, not a particular one. The message may appear on
  // either stream.
  for (const auto& c : cases) {
    const CommandRun run = RunConvert(c.args);
    EXPECT_NE(run.status, 0) << c.what;
    EXPECT_NE((run.out + run.err).find(c.says), std::string::npos)
        << c.what << ": " << run.out << run.err;
  }
}

}  // namespace
}  // namespace vorn
