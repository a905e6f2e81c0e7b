// The options the job commands share, read the same way by each: a value that is not a number
// in its range, an option without its value, an option the command does not take and the wrong
// number of files are refused with exit status 2 and one line on standard error, before the
// controller is opened (no transcript is written).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QImage>

#include "cli/ProcessSupport.h"
#include "support/ScratchDir.h"

namespace vorn::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Returns the text after the last newline once trailing newlines are dropped: "a\nb\n\n" gives
// "b", text with no newline comes back whole, and empty text gives "".
std::string lastLine(const std::string& text) {
  std::string t = text;
  while (!t.empty() && t.back() == '\n') t.pop_back();
  const size_t cut = t.rfind('\n');
  return cut == std::string::npos ? t : t.substr(cut + 1);
}

// Each case is a separate process with the same environment and transcript path, so one refusal
// cannot affect the next.
TEST(JobOptions, EachCommandRefusesABadOptionLineBeforeAnythingIsSent) {
  ScratchDir scratch{"vorn-job-options"};
  const fs::path dir = scratch.dir();
  const std::vector<std::string> env = isolatedEnv(dir);
  const std::string program =
      std::string(VORN_SOURCE_DIR) + "/tests/fixtures/gcode/square-and-circle.gcode";
  // A real 40 x 30 gray PNG, so engrave and frame cases fail on their options rather than on an
  // unreadable picture file.
  const std::string picture = (dir / "gray.png").string();
  QImage image(40, 30, QImage::Format_Grayscale8);
  image.fill(128);
  ASSERT_TRUE(image.save(QString::fromStdString(picture), "PNG"));
  // Never written by any case; its absence is what the loop checks after every run.
  const std::string transcript = (dir / "sent.transcript").string();

  // Each case lists the command word first, then its files and options; the last line of standard
  // error must match `said` exactly.
  const struct {
    std::vector<std::string> args;  // after the command and its --transcript
    const char* said;               // the last line of standard error
  } cases[] = {
      // run
      {{"run", program, "--xy-velocity", "fast"},
       "vorn: --xy-velocity takes a number from 0.001 to 1000"},
      {{"run", program, "--holdoff"}, "vorn: --holdoff needs a value"},
      {{"run", program, "--transcript"}, "vorn: --transcript needs a value"},
      {{"run", program, "--bogus", "1"}, "vorn: unknown option --bogus"},
      {{"run", program, "--size", "2"}, "vorn: unknown option --size"},
      {{"run"}, "vorn: run needs one PROGRAM file"},
      {{"run", program, program}, "vorn: run needs one PROGRAM file"},
      {{"run", program, "--gcode-power", "maybe"}, "vorn: --gcode-power takes on or off"},
      {{"run", program, "--dialect", "iso"}, "vorn: --dialect is machine or standard, not 'iso'"},
      {{"run", program, "--pause-at", "x"},
       "vorn: --pause-at needs a machine time in seconds, not 'x'"},
      {{"run", program, "--pause-at", ""},
       "vorn: --pause-at needs a machine time in seconds, not ''"},
      {{"run", program, "--pause-at", "5", "--pause-at", "-1"},
       "vorn: --pause-at needs a machine time in seconds, not '-1'"},
      {{"run", program, "--pause-at", "2e7"},
       "vorn: --pause-at needs a machine time in seconds, not '2e7'"},
      {{"run", program, "--from-line", "0"},
       "vorn: --from-line needs a line number from 1, not '0'"},
      {{"run", program, "--from-line", "2.5"},
       "vorn: --from-line needs a line number from 1, not '2.5'"},
      {{"run", program, "--from-line", "seven"},
       "vorn: --from-line needs a line number from 1, not 'seven'"},
      {{"run", program, "--from-line", "200000000"},
       "vorn: --from-line needs a line number from 1, not '200000000'"},
      // engrave
      {{"engrave", picture, "--ppi", "many"}, "vorn: --ppi takes a number from 50 to 200"},
      {{"engrave", picture, "--threshold"}, "vorn: --threshold needs a value"},
      {{"engrave", picture, "--from-line", "3"}, "vorn: unknown option --from-line"},
      {{"engrave", picture, "--xy-velocity", "2"}, "vorn: unknown option --xy-velocity"},
      {{"engrave"}, "vorn: engrave needs one PICTURE file"},
      {{"engrave", picture, picture}, "vorn: engrave needs one PICTURE file"},
      {{"engrave", picture, "--dither", "noise"},
       "vorn: --dither must be threshold, floyd-steinberg, jarvis or bayer, not 'noise'"},
      {{"engrave", picture, "--sweep", "9"}, "vorn: --sweep takes a number from 2 to 5"},
      // frame
      {{"frame", program, "--size", "wide"}, "vorn: --size takes a number from 0.005 to 5"},
      {{"frame", program, "--dialect"}, "vorn: --dialect needs a value"},
      {{"frame", program, "--xy-velocity", "2"}, "vorn: unknown option --xy-velocity"},
      {{"frame", program, "--material", "oak"}, "vorn: unknown option --material"},
      {{"frame"}, "vorn: frame needs one PROGRAM or PICTURE file"},
      {{"frame", program, picture}, "vorn: frame needs one PROGRAM or PICTURE file"},
      {{"frame", program, "--max-s", "0"}, "vorn: --max-s takes a number from 0.001 to 1e+09"},
      {{"frame", program, "--dialect", "iso"}, "vorn: --dialect is machine or standard, not 'iso'"},
  };
  // Numbers the processes case0, case1, ... so each case gets its own name.
  int round = 0;
  for (const auto& c : cases) {
    std::string line;
    // The trace shows the case as typed, without the inserted --transcript, to identify a failing
    // row.
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    // --transcript goes right after the command word, so {"run", program, "--holdoff"} becomes run
    // --transcript PATH PROGRAM --holdoff; {"run"} alone becomes run --transcript PATH, which has
    // no PROGRAM, and the "--transcript" case ends with a second --transcript lacking its value.
    std::vector<std::string> args = {c.args.front(), "--transcript", transcript};
    args.insert(args.end(), c.args.begin() + 1, c.args.end());
    Process vorn(args, env, dir, "case" + std::to_string(round++));
    // An empty optional means the process had not exited in time, which is reported instead of
    // dereferenced.
    const std::optional<int> status = vorn.wait(60s);
    ASSERT_TRUE(status) << "still running after 60 s";
    EXPECT_EQ(*status, 2) << vorn.err();
    // Only the last line is compared, so lines written before the refusal do not matter.
    EXPECT_EQ(lastLine(vorn.err()), c.said);
    EXPECT_EQ(vorn.out(), "");
    // The path is shared by all cases, so a transcript left by one case would also fail every
    // later case.
    EXPECT_FALSE(fs::exists(transcript));
  }
}

}  // namespace
}  // namespace vorn::test
