// Bad input of every kind, command by command: each gives a non-zero exit and a one-line reason
// on standard error, in bounded time, and a failed conversion leaves an existing program alone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QImage>
#include <random>

#include "cli/ProcessSupport.h"
#include "support/ScratchDir.h"

namespace vorn::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each test gets its own scratch folder holding a subfolder named folder.dxf, used wherever a case
// needs a folder in place of a file. env is the environment the child processes get, built from
// that folder.
class BadInput : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "folder.dxf");
    env = isolatedEnv(dir);
  }

  // Writes the bytes in binary mode over any existing file and returns the full path, so it can
  // sit inline in a case's arguments.
  std::string write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return (dir / name).string();
  }
  // A picture cut after `keep` bytes. It is drawn in a child process: saving loads Qt's image
  // plugins, and the leak checker of a sanitized build fails at this process's exit while
  // walking the thread-local storage such a plugin leaves behind.
  std::string picture(const std::string& name, const char* format, size_t keep) {
    const std::string path = (dir / name).string();
    const pid_t child = fork();
    if (child == 0) {
      QImage image(400, 300, QImage::Format_RGB888);
      for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) image.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
      const bool saved = image.save(QString::fromStdString(path), format);
      std::error_code error;
      // The file is cut to keep bytes, or left whole if it is shorter. A failed save or cut makes
      // the child exit with 1.
      if (saved) fs::resize_file(path, std::min<uintmax_t>(keep, fs::file_size(path)), error);
      // _exit leaves the child without running exit-time handlers.
      _exit(saved && !error ? 0 : 1);
    }
    int status = -1;
    EXPECT_GT(child, 0);
    // The parent waits only if fork succeeded; otherwise status stays -1 and the check below
    // fails.
    if (child > 0) waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "cannot draw " << path;
    return path;
  }

  test::ScratchDir scratch{"vorn-badinput"};
  const std::filesystem::path& dir = scratch.dir();
  std::vector<std::string> env;
};

std::string randomBytes(size_t size) {
  // A fixed seed, so every run writes the same bytes.
  std::mt19937 random(17);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// Drops trailing newlines, then returns the text after the last remaining one, or all of it if
// there is no other line.
std::string lastLine(const std::string& text) {
  std::string t = text;
  while (!t.empty() && t.back() == '\n') t.pop_back();
  const size_t cut = t.rfind('\n');
  return cut == std::string::npos ? t : t.substr(cut + 1);
}

TEST_F(BadInput, EachGivesANonZeroExitAndAOneLineReason) {
  const std::string fixtures = std::string(VORN_SOURCE_DIR) + "/tests/fixtures/import/";
  const std::string folder = (dir / "folder.dxf").string();
  const std::string missing = (dir / "missing.gcode").string();
  const std::string drawing = readText(fixtures + "line_and_circle.dxf");
  const std::string bmp = picture("cut.bmp", "BMP", 2000);
  // dxflib starts an entity at group 9 too; the count check must see it.
  const std::string escape = write(
      "escape.dxf", "0\nSECTION\n2\nENTITIES\n9\nLWPOLYLINE\n8\n0\n90\n850000000\n10\n0\n20\n0\n"
                    "0\nENDSEC\n0\nEOF\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string reason;  // a regular expression for the last line of standard error
  };
  // Cases with an input that cannot be read as a file or picture, a bad option or an unusable
  // transcript expect 2; conversions that find nothing or fail, and the burn picture that cannot
  // be written, expect 1.
  const Case cases[] = {
      {{"info", folder}, 2, "vorn: '.*folder.dxf' is a folder, not a file"},
      {{"info", missing}, 2, "vorn: cannot read '.*missing.gcode': No such file or directory"},
      {{"run", folder}, 2, "vorn: '.*folder.dxf' is a folder, not a file"},
      {{"run", missing}, 2, "vorn: cannot read '.*missing.gcode': No such file.*"},
      {{"check", "--settings", folder}, 2, "vorn: the settings file '.*' is a folder, not a file"},
      {{"run", missing, "--settings", folder}, 2, "vorn: the settings file '.*' is a folder.*"},
      {{"sim", "--settings", folder}, 2, "vorn: '.*folder.dxf' is a folder, not a file"},
      {{"convert", folder, "-o", (dir / "out.gcode").string()},
       2,
       "vorn: '.*' is a folder, not a file"},
      {{"convert", write("empty.dxf", ""), "-o", (dir / "out.gcode").string()},
       1,
       "vorn: nothing to cut in '.*empty.dxf': no entities found; .* was not written"},
      {{"convert", write("crlf.dxf", std::string(4000, '\r') + "\r\n\r\n"), "-o",
        (dir / "out.gcode").string()},
       1,
       "vorn: nothing to cut in '.*crlf.dxf'.*"},
      {{"convert", write("random.dxf", randomBytes(1 << 20)), "-o", (dir / "out.gcode").string()},
       1,
       "vorn: nothing to cut in '.*random.dxf'.*"},
      {{"convert", "--reader", "control", write("empty.dxf", ""), "-o",
        (dir / "out.gcode").string()},
       1,
       "vorn: the drawing-reader control cannot read it: '.*empty.dxf' holds no drawing"},
      {{"convert", "--reader", "control",
        write("cut.dxf", drawing.substr(0, drawing.size() * 2 / 3)), "-o",
        (dir / "out.gcode").string()},
       1,
       "vorn: the drawing-reader control cannot read it: '.*cut.dxf' ends before its EOF group.*"},
      {{"convert", write("cut.dxf", drawing.substr(0, drawing.size() * 2 / 3)), "-o",
        (dir / "out.gcode").string()},
       1,
       "vorn: the conversion of '.*cut.dxf' failed \\(Invalid .dxf File Format\\); .*out.gcode "
       "was left as it was"},
      {{"convert", "--reader", "control", escape, "-o", (dir / "out.gcode").string()},
       1,
       "vorn: the drawing-reader control cannot read it: '.*' asks for 850000000 items in a file "
       "of 9 groups"},
      {{"convert", "--reader", "control", folder, "-o", (dir / "out.gcode").string()},
       2,
       "vorn: '.*' is a folder, not a file"},
      {{"engrave", bmp},
       2,
       "vorn: cannot read the picture '.*cut.bmp': truncated: 2000 of 360054 bytes"},
      {{"engrave", picture("cut.jpg", "JPEG", 3000)},
       2,
       "vorn: cannot read the picture '.*cut.jpg': truncated: the JPEG ends inside its picture "
       "data"},
      {{"engrave", write("random.bmp", randomBytes(5000))},
       2,
       "vorn: cannot read the picture '.*random.bmp': not a BMP, JPEG, GIF or PNG picture"},
      {{"engrave", picture("cut.png", "PNG", 3000)},
       2,
       "vorn: cannot read the picture '.*cut.png': the PNG picture cannot be decoded"},
      {{"engrave", "--sweep", "2.5", bmp}, 2, "vorn: --sweep takes whole inches from 2 to 5"},
      {{"engrave", folder}, 2, "vorn: '.*folder.dxf' is a folder, not a file"},
      {{"run", std::string(VORN_SOURCE_DIR) + "/tests/fixtures/gcode/square-and-circle.gcode",
        "--transcript", "/dev/full"},
       2, "vorn: cannot write the transcript: '/dev/full' is a device; vorn writes only regular files"},
      {{"run", std::string(VORN_SOURCE_DIR) + "/tests/fixtures/gcode/square-and-circle.gcode",
        "--burn", (dir / "no-folder" / "burn.png").string()},
       1,
       "vorn: cannot write the burn picture '.*burn.png'"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    // Every conversion case finds a program in place that it must leave alone.
    const std::string kept = "G00 X1 Y1\n";
    // Rewritten before every case, so each case is checked against a program that is present and
    // unchanged.
    write("out.gcode", kept);
    Process vorn(c.args, env, dir, "case");
    // The wait is bounded: an empty result means the process was still running after 60 s.
    const std::optional<int> status = vorn.wait(60s);
    ASSERT_TRUE(status) << "still running after 60 s";
    EXPECT_EQ(*status, c.status) << vorn.err();
    EXPECT_THAT(lastLine(vorn.err()), ::testing::MatchesRegex(c.reason)) << vorn.err();
    EXPECT_EQ(readText(dir / "out.gcode"), kept);
    // Besides the program, no partial output may be left behind.
    EXPECT_FALSE(fs::exists(dir / "out.gcode.partial"));
  }
}

TEST_F(BadInput, AFailedConversionOfAnEarlierGoodDrawingKeepsTheProgram) {
  const std::string fixtures = std::string(VORN_SOURCE_DIR) + "/tests/fixtures/import/";
  const std::string input = write("part.dxf", readText(fixtures + "line_and_circle.dxf"));
  Process first({"convert", input}, env, dir, "first");
  // Without -o, the first conversion writes part.gcode next to the drawing.
  ASSERT_EQ(first.wait(60s), 0) << first.err();
  const std::string program = readText(dir / "part.gcode");
  ASSERT_THAT(program, ::testing::HasSubstr("G01"));
  // The drawing is then damaged: cut short inside an entity.
  const std::string text = readText(input);
  // Cut 20 characters past the start of the first CIRCLE, inside that entity.
  write("part.dxf", text.substr(0, text.find("CIRCLE") + 20));
  Process second({"convert", input}, env, dir, "second");
  EXPECT_EQ(second.wait(60s), 1);
  // Here the kept-program note is looked for on standard output.
  EXPECT_THAT(second.out(), ::testing::HasSubstr("part.gcode was left as it was"));
  EXPECT_EQ(readText(dir / "part.gcode"), program);
}

}  // namespace
}  // namespace vorn::test
