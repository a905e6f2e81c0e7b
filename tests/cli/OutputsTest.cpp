// The files vorn writes (program, transcript, burn picture, materials library, settings): a full
// disk, a symbolic link, a FIFO or a device at the output path never costs the old file, never
// writes through a link and never hangs; two writers of the library lose nothing; numbers from
// the operator or a recipe outside the machine's ranges are refused; hostile input to the
// simulator and the SVG reader ends in bounded time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "cli/ProcessSupport.h"
#include "materials/MaterialLibrary.h"
#include "support/ScratchDir.h"

namespace vorn::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kFixtures = std::string(VORN_SOURCE_DIR) + "/tests/fixtures/";

class Outputs : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "data");
    env = isolatedEnv(dir);
    // A settings file in place, so that no run has to write one.
    Process check({"check"}, env, dir, "setup");
    ASSERT_EQ(check.wait(60s), 0) << check.err();
    ASSERT_TRUE(fs::exists(dir / "vorn.settings"));
  }

  // One command, its output path and the arguments that write it.
  struct Output {
    const char* what;
    std::string path;
    std::vector<std::string> args;
  };
  std::vector<Output> outputs() const {
    const std::string program = kFixtures + "gcode/square-and-circle.gcode";
    const std::string library = (dir / "data" / "materials.json").string();
    return {
        {"program", (dir / "part.gcode").string(),
         // Placed at the origin: no warning about the travel fills the little room standard
         // error has under the file size limit.
         {"convert", kFixtures + "import/line_and_circle.dxf", "--place", "origin", "-o",
          (dir / "part.gcode").string()}},
        {"transcript", (dir / "run.transcript").string(),
         {"run", program, "--transcript", (dir / "run.transcript").string()}},
        {"burn picture", (dir / "burn.png").string(), {"run", program, "--burn", (dir / "burn.png").string()}},
        {"materials library", library,
         {"materials", "add", "new", "--speed", "1", "--watts", "10", "--user-data-dir", (dir / "data").string()}},
    };
  }
  // Runs vorn with files limited to `limit` bytes (a disk that fills), SIGXFSZ ignored so that
  // a write past it fails instead of killing the program.
  std::optional<int> runLimited(const std::vector<std::string>& args, rlim_t limit, std::string* err) {
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit small = old;
    small.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &small);
    auto process = std::make_unique<Process>(args, env, dir, "limited");  // inherits both
    setrlimit(RLIMIT_FSIZE, &old);
    sigaction(SIGXFSZ, &previous, nullptr);
    const std::optional<int> status = process->wait(60s);
    *err = process->err();
    return status;
  }
  std::vector<std::string> leftovers() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      if (entry.path().filename().string().find(".partial") != std::string::npos) {
        found.push_back(entry.path().string());
      }
    }
    return found;
  }
  void fillLibrary(int recipes) {
    MaterialLibrary library;
    for (int i = 0; i < recipes; ++i) {
      MaterialRecipe r;
      r.name = "recipe " + std::to_string(i);
      r.speed = 0.5 + i % 7;
      r.watts = 10 + i % 50;
      ASSERT_TRUE(library.add(r));
    }
    const Outcome saved =
        SaveMaterialLibrary((dir / "data" / "materials.json").string(), library);
    ASSERT_TRUE(saved.ok()) << saved.reason();
  }

  test::ScratchDir scratch{"vorn-outputs"};
  const fs::path& dir = scratch.dir();
  std::vector<std::string> env;
};

TEST_F(Outputs, AFullDiskLeavesEveryOldFileAsItWasAndFailsNamingIt) {
  fillLibrary(3);
  for (const Output& o : outputs()) {
    SCOPED_TRACE(o.what);
    if (o.path.find("materials.json") == std::string::npos) {
      std::ofstream(o.path, std::ios::binary) << "the old " << o.what << "\n";
    }
    const std::string before = readText(o.path);
    std::string err;
    const std::optional<int> status = runLimited(o.args, 300, &err);
    ASSERT_TRUE(status) << "still running after 60 s";
    EXPECT_NE(*status, 0) << err;
    EXPECT_EQ(readText(o.path), before);
    EXPECT_THAT(err, ::testing::HasSubstr(fs::path(o.path).filename().string()));
    EXPECT_THAT(leftovers(), ::testing::IsEmpty());
  }
  MaterialLibrary library;
  EXPECT_EQ(LoadMaterialLibrary((dir / "data" / "materials.json").string(), library).status,
            LibraryLoad::Loaded);
  EXPECT_EQ(library.recipes().size(), 3u);
}

TEST_F(Outputs, ALinkOrAFifoAtAnOutputIsRefusedNeverWrittenThroughOrReplaced) {
  const fs::path target = dir / "elsewhere";
  const struct {
    const char* what;
    std::function<void(const std::string&)> make;
    std::function<bool(const std::string&)> intact;
  } kinds[] = {
      {"symbolic link",
       [&](const std::string& path) { fs::create_symlink(target, path); },
       [&](const std::string& path) {
         return fs::is_symlink(path) && readText(target) == "somebody else's file\n";
       }},
      {"FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); },
       [](const std::string& path) {
         struct stat st {};
         return ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
       }},
  };
  for (const auto& kind : kinds) {
    for (const Output& o : outputs()) {
      SCOPED_TRACE(std::string(kind.what) + " as the " + o.what);
      std::ofstream(target) << "somebody else's file\n";
      fs::remove(o.path);
      kind.make(o.path);
      Process vorn(o.args, env, dir, "refused");
      const std::optional<int> status = vorn.wait(60s);
      ASSERT_TRUE(status) << "still running after 60 s: it waits on the " << kind.what;
      EXPECT_NE(*status, 0) << vorn.err();
      EXPECT_TRUE(kind.intact(o.path));
      EXPECT_THAT(vorn.err(), ::testing::HasSubstr(o.path));
      fs::remove(o.path);
    }
  }
  // A device is refused as well, and the node stays what it was.
  Process device({"run", kFixtures + "gcode/square-and-circle.gcode", "--burn", "/dev/null"}, env, dir, "device");
  ASSERT_TRUE(device.wait(60s));
  EXPECT_NE(*device.wait(0ms), 0);
  EXPECT_THAT(device.err(), ::testing::HasSubstr("'/dev/null' is a device"));
}

TEST_F(Outputs, AStandardStreamIsWrittenAsAStream) {
  Process vorn({"run", kFixtures + "gcode/square-and-circle.gcode", "--transcript", "/dev/stdout"}, env,
               dir, "stream");
  ASSERT_EQ(vorn.wait(60s), 0) << vorn.err();
  // The transcript went to standard output, ahead of the run's own lines and not over them.
  const std::string out = vorn.out();
  EXPECT_EQ(out.rfind("MG _BN\nKP ?,?,?,?\n", 0), 0u) << out;
  EXPECT_LT(out.find("KP ?,?,?,?"), out.find("vector sequences: 2")) << out;
}

TEST_F(Outputs, TwoWritersOfTheLibraryAtOnceLoseNothing) {
  fillLibrary(300);
  for (int trial = 0; trial < 5; ++trial) {
    SCOPED_TRACE(trial);
    const std::string first = "first " + std::to_string(trial), second = "second " + std::to_string(trial);
    Process a({"materials", "add", first, "--speed", "1", "--watts", "5", "--user-data-dir", (dir / "data").string()},
              env, dir, "a");
    Process b({"materials", "add", second, "--speed", "2", "--watts", "6", "--user-data-dir", (dir / "data").string()},
              env, dir, "b");
    ASSERT_EQ(a.wait(60s), 0) << a.err();
    ASSERT_EQ(b.wait(60s), 0) << b.err();
    MaterialLibrary library;
    ASSERT_EQ(LoadMaterialLibrary((dir / "data" / "materials.json").string(), library).status,
              LibraryLoad::Loaded);
    EXPECT_EQ(library.recipes().size(), 300u + 2 * (trial + 1));
    EXPECT_NE(library.find(first), nullptr);
    EXPECT_NE(library.find(second), nullptr);
  }
}

TEST_F(Outputs, TheSettingsFileIsWrittenOnlyWhenTheSettingsChanged) {
  struct stat before {};
  ASSERT_EQ(::stat((dir / "vorn.settings").c_str(), &before), 0);
  Process again({"check"}, env, dir, "again");
  ASSERT_EQ(again.wait(60s), 0) << again.err();
  struct stat after {};
  ASSERT_EQ(::stat((dir / "vorn.settings").c_str(), &after), 0);
  // Replacing it would have made a new file: another writer's change would be undone.
  EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST_F(Outputs, NumbersOutsideTheMachinesRangesAreRefused) {
  const std::string data = (dir / "data").string();
  // A recipe saved by an older vorn, or edited by hand, before the checks.
  MaterialLibrary old;
  MaterialRecipe huge;
  huge.name = "huge";
  huge.speed = 1e308;
  huge.watts = 10;
  old.add(huge);
  MaterialRecipe crawl = huge;
  crawl.name = "crawl";
  crawl.speed = 1e-300;
  old.add(crawl);
  ASSERT_TRUE(SaveMaterialLibrary((dir / "data" / "materials.json").string(), old).ok());
  const std::string program = kFixtures + "gcode/square-and-circle.gcode";
  const struct {
    std::vector<std::string> args;
    const char* reason;
  } cases[] = {
      {{"materials", "add", "a", "--speed", "1e308", "--watts", "1", "--user-data-dir", data},
       "the speed 1e+308 in/s of 'a' is outside 0.001 to 1000 in/s"},
      {{"materials", "add", "b", "--speed", "1e-300", "--watts", "1", "--user-data-dir", data},
       "the speed 1e-300 in/s of 'b' is outside 0.001 to 1000 in/s"},
      {{"materials", "add", "c", "--speed", "1", "--watts", "1e9", "--user-data-dir", data},
       "the power 1e+09 W of 'c' is outside 0 to 100 W"},
      {{"run", program, "--material", "huge", "--user-data-dir", data}, "not run: the speed 1e+308 in/s of 'huge'"},
      {{"run", program, "--material", "crawl", "--user-data-dir", data}, "not run: the speed 1e-300 in/s of 'crawl'"},
      {{"run", program, "--xy-velocity", "1e308"}, "--xy-velocity takes a number from 0.001 to 1000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2]);
    Process vorn(c.args, env, dir, "range");
    ASSERT_EQ(vorn.wait(60s), 2) << vorn.err();
    EXPECT_THAT(vorn.err(), ::testing::HasSubstr(c.reason));
  }
  MaterialLibrary after;
  LoadMaterialLibrary((dir / "data" / "materials.json").string(), after);
  EXPECT_EQ(after.recipes().size(), 2u) << "a refused recipe was added";
}

TEST_F(Outputs, HostileInputEndsInBoundedTime) {
  // The simulator's expression reader: nested far deeper than any program needs.
  Process sim({"sim"}, env, dir, "sim");
  const int depth = 100000;
  sim.write("MG " + std::string(depth, '(') + "1" + std::string(depth, ')') + "\nTC 1\n");
  sim.write("MG ((((((((((1))))))))))+1\n");
  std::optional<int> status;
  for (int i = 0; i < 100 && sim.out().find("2.0000") == std::string::npos; ++i) std::this_thread::sleep_for(50ms);
  EXPECT_THAT(sim.out(), ::testing::HasSubstr("58 Expression nested more than 64 deep"));
  EXPECT_THAT(sim.out(), ::testing::HasSubstr(" 2.0000"));
  sim.signal(SIGTERM);
  status = sim.wait(10s);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0) << sim.err();

  // An SVG whose image is a FIFO nobody writes: the reference is ignored.
  ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0644), 0);
  const std::string svg = scratch.write(
      "hostile.svg",
      "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
      "width='2in' height='2in' viewBox='0 0 2 2'>"
      "<image x='0' y='0' width='1' height='1' xlink:href='" + (dir / "pipe.png").string() + "'/>"
      "<image x='0' y='0' width='1' height='1' href='/dev/zero'/>"
      "<path d='M 0 0 L 1 1' stroke='black' fill='none'/></svg>");
  Process convert({"convert", svg, "-o", (dir / "hostile.gcode").string()}, env, dir, "svg");
  status = convert.wait(60s);
  ASSERT_TRUE(status) << "the SVG reader waits on a FIFO";
  EXPECT_EQ(*status, 0) << convert.err();
}

}  // namespace
}  // namespace vorn::test
