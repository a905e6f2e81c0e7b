// The README's first steps, run as written on a copy of examples/: every command succeeds, and
// what they make matches the examples' own geometry.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

#include "cli/ProcessSupport.h"
#include "support/ScratchDir.h"

namespace vorn::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The commands of the README's "First steps" block, without "./scripts/run" and comments.
std::vector<std::vector<std::string>> firstSteps() {
  const std::string readme = readText(VORN_SOURCE_DIR "/README.md");
  const size_t section = readme.find("## First steps");
  EXPECT_NE(section, std::string::npos);
  const size_t open = readme.find("```\n", section);
  const size_t close = readme.find("```", open + 4);
  std::istringstream block(readme.substr(open + 4, close - open - 4));
  std::vector<std::vector<std::string>> commands;
  for (std::string line; std::getline(block, line);) {
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::vector<std::string> args;
    for (std::string w; words >> w;) args.push_back(w);
    if (args.empty()) continue;
    EXPECT_EQ(args[0], "./scripts/run") << line;
    args.erase(args.begin());
    commands.push_back(args);
  }
  return commands;
}

// "X minimum: 0.0000 in, maximum: 1.5000 in" from vorn info.
std::pair<double, double> extent(const std::string& info, char axis) {
  // In inches, whichever units the program is written in.
  const std::regex line(std::string(1, axis) +
                        R"( minimum: (-?[0-9.]+) (in|mm), maximum: (-?[0-9.]+) (in|mm))");
  std::smatch m;
  if (!std::regex_search(info, m, line)) return {NAN, NAN};
  const double scale = m[2] == "mm" ? 1 / 25.4 : 1.0;
  return {std::stod(m[1]) * scale, std::stod(m[3]) * scale};
}

class Examples : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(VORN_SOURCE_DIR "/examples", dir / "examples", fs::copy_options::recursive);
    env = {"VORN_SETTINGS=" + (dir / "vorn.settings").string(),
           "VORN_LOG_DIR=" + (dir / "logging").string(),
           "VORN_DATA_DIR=" + std::string(VORN_SOURCE_DIR) + "/share",
           "VORN_USER_DATA_DIR=" + (dir / "data").string(),
           "QT_QPA_PLATFORM=offscreen",
           "VORN_PULSE_PORT=none"};
  }
  // Runs vorn in the scratch folder, as the README's reader would in the checkout.
  std::unique_ptr<Process> run(std::vector<std::string> args, const std::string& name) {
    const fs::path here = fs::current_path();
    fs::current_path(dir);  // the child starts here
    auto process = std::make_unique<Process>(args, env, dir, name);
    fs::current_path(here);
    return process;
  }
  test::ScratchDir scratch{"vorn-examples"};
  const fs::path& dir = scratch.dir();
  std::vector<std::string> env;
};

TEST_F(Examples, FirstStepsOfTheReadmeRunAsWritten) {
  const auto commands = firstSteps();
  ASSERT_GE(commands.size(), 5u);
  std::set<std::string> used;
  int n = 0;
  for (std::vector<std::string> args : commands) {
    SCOPED_TRACE(::testing::PrintToString(args));
    for (const std::string& a : args) {
      if (a.rfind("examples/", 0) == 0) used.insert(a);
    }
    // The window: each file on its page, then pictures of every page instead of waiting.
    const bool window = args[0].rfind("examples/", 0) == 0;
    if (window) args.insert(args.end(), {"--screenshots", "shots"});
    const auto process = run(args, "step" + std::to_string(++n));
    const std::optional<int> status = process->wait(window ? 120s : 60s);
    ASSERT_TRUE(status) << "still running";
    EXPECT_EQ(*status, 0) << process->err();
    EXPECT_EQ(process->err().find("Could not open"), std::string::npos) << process->err();
  }
  // Every example is used by the first steps.
  for (const char* example : {"examples/first-cut.ngc", "examples/badge.dxf", "examples/leaf.svg",
                              "examples/sphere-and-steps.png"}) {
    EXPECT_TRUE(used.count(example)) << example;
  }
}

TEST_F(Examples, TheExamplesHaveTheirOwnGeometry) {
  // The program: a 1.5 in tag from the origin.
  const auto info = run({"info", "examples/first-cut.ngc", "--no-estimate"}, "info");
  ASSERT_EQ(info->wait(30s), 0) << info->err();
  EXPECT_EQ(extent(info->out(), 'X'), std::make_pair(0.0, 1.5)) << info->out();
  EXPECT_EQ(extent(info->out(), 'Y'), std::make_pair(0.0, 1.5)) << info->out();

  // The drawing converts to a program inside its 2 in square; the SVG to its 50 x 30 mm.
  const struct {
    const char* drawing;
    double width, height;  // inches
  } drawings[] = {{"examples/badge.dxf", 2.0, 2.0}, {"examples/leaf.svg", 50 / 25.4, 30 / 25.4}};
  for (const auto& d : drawings) {
    SCOPED_TRACE(d.drawing);
    const std::string out = (dir / (fs::path(d.drawing).stem().string() + ".ngc")).string();
    const auto convert = run({"convert", d.drawing, "-o", out}, "convert");
    ASSERT_EQ(convert->wait(30s), 0) << convert->err();
    const auto shown = run({"info", out, "--no-estimate"}, "shown");
    ASSERT_EQ(shown->wait(30s), 0) << shown->err();
    const std::string text = shown->out();
    const auto [x0, x1] = extent(text, 'X');
    const auto [y0, y1] = extent(text, 'Y');
    EXPECT_GE(x0, -1e-3) << text;
    EXPECT_GE(y0, -1e-3) << text;
    EXPECT_LE(x1, d.width + 1e-3) << text;
    EXPECT_LE(y1, d.height + 1e-3) << text;
    EXPECT_GT(x1 - x0, d.width * 0.9) << text;
    EXPECT_GT(y1 - y0, d.height * 0.9) << text;
  }

  // The picture is a gray PNG of its own making: 160 x 80 pixels at 100 dpi.
  QImage picture(QString::fromStdString((dir / "examples/sphere-and-steps.png").string()));
  ASSERT_FALSE(picture.isNull());
  EXPECT_EQ(picture.size(), QSize(160, 80));
  EXPECT_TRUE(picture.isGrayscale());
  EXPECT_EQ(picture.dotsPerMeterX(), 3937);
}

}  // namespace
}  // namespace vorn::test
