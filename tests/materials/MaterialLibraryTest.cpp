// The materials library: its file (every field kept, atomic saves, damaged files kept aside),
// the page's list editing and the "materials" command.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/Cli.h"
#include "materials/LibraryPage.h"
#include "materials/MaterialLibrary.h"
#include "materials/OldLibrary.h"
#include "support/ScratchDir.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

class Scratch : public ::testing::Test {
 protected:
  void SetUp() override {
    path = (dir / "materials.json").string();
  }
  static std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void write(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
  }
  test::ScratchDir scratch{"vorn-materials"};
  const std::filesystem::path& dir = scratch.dir();
  std::string path;
};

MaterialRecipe fullRecipe(const std::string& name) {
  MaterialRecipe r;
  r.name = name;
  r.material = "cast acrylic";
  r.thickness = 3.175;
  r.units = "mm";
  r.speed = 0.45;
  r.watts = 37.5;
  r.loops = 3;
  r.frequency = 1250;
  r.pulseWidth = 17.5;
  r.nozzleDiameter = 1.5;
  r.nozzleDistance = 0.8;
  r.focalLength = 50.8;
  r.gas = "Nitrogen";
  r.pressure = 42;
  r.gcodeFile = "/jobs/sign \"A\".gcode";
  r.comments = "line one\nline two, ünïcode";
  return r;
}

TEST_F(Scratch, EveryFieldSurvivesSaveAndLoad) {
  MaterialLibrary library;
  ASSERT_TRUE(library.add(fullRecipe("Acrylic 1/8")));
  MaterialRecipe defaultsOnly;
  defaultsOnly.name = "defaults only";
  ASSERT_TRUE(library.add(defaultsOnly));
  const Outcome saved = SaveMaterialLibrary((dir / "sub" / "lib.json").string(), library);
  ASSERT_TRUE(saved.ok()) << saved.reason();
  MaterialLibrary read;
  const LibraryLoadResult result = LoadMaterialLibrary((dir / "sub" / "lib.json").string(), read);
  EXPECT_EQ(result.status, LibraryLoad::Loaded);
  EXPECT_EQ(read.recipes(), library.recipes());
}

TEST_F(Scratch, SaveReplacesTheFileInOneStep) {
  // A second name for the old file sees the old library whole: the save wrote a new file and
  // put it in place instead of rewriting the old one where it lies.
  MaterialLibrary first;
  first.add(fullRecipe("first"));
  ASSERT_TRUE(SaveMaterialLibrary(path, first).ok());
  const std::string before = read(path);
  fs::create_hard_link(path, dir / "old-link.json");
  MaterialLibrary second;
  second.add(fullRecipe("second"));
  ASSERT_TRUE(SaveMaterialLibrary(path, second).ok());
  EXPECT_EQ(read(dir / "old-link.json"), before);
  MaterialLibrary read;
  LoadMaterialLibrary(path, read);
  ASSERT_EQ(read.recipes().size(), 1u);
  EXPECT_EQ(read.recipes()[0].name, "second");
  // No temporary files stay behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
  // A save that cannot happen says why and leaves the library file alone.
  fs::create_directories(dir / "taken.json");
  const Outcome saved = SaveMaterialLibrary((dir / "taken.json").string(), second);
  EXPECT_FALSE(saved.ok());
  EXPECT_NE(saved.reason().find("taken.json"), std::string::npos) << saved.reason();
}

TEST_F(Scratch, DamagedFilesAreReportedAndKeptAside) {
  struct Case {
    const char* what;
    std::string text;
    const char* reason;
  } cases[] = {
      {"not JSON", "{\"format\": \"vorn materials\", \"recipes\": [", "not JSON"},
      {"another JSON file", "{\"name\": \"x\"}", "not a materials library"},
      {"no recipe list", "{\"format\": \"vorn materials\"}", "no list of recipes"},
      {"a recipe without a name",
       "{\"format\": \"vorn materials\", \"recipes\": [{\"speed\": 1}]}", "no name"},
      {"a number given as text",
       "{\"format\": \"vorn materials\", \"recipes\": [{\"name\": \"a\", \"watts\": \"40\"}]}",
       "\"watts\""},
      {"loops not a whole number",
       "{\"format\": \"vorn materials\", \"recipes\": [{\"name\": \"a\", \"loops\": 1.5}]}",
       "\"loops\""},
      {"a name twice",
       "{\"format\": \"vorn materials\", \"recipes\": [{\"name\": \"a\"}, {\"name\": \"a\"}]}",
       "twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir);
    fs::create_directories(dir);
    write(path, c.text);
    MaterialLibrary library;
    library.add(fullRecipe("left over"));
    const LibraryLoadResult result = LoadMaterialLibrary(path, library);
    EXPECT_EQ(result.status, LibraryLoad::Damaged);
    EXPECT_NE(result.message.find(c.reason), std::string::npos) << result.message;
    EXPECT_NE(result.message.find(path), std::string::npos) << result.message;
    EXPECT_TRUE(library.recipes().empty());
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(result.keptAside, path + ".damaged");
    EXPECT_EQ(read(result.keptAside), c.text);
  }
  // A second damaged file does not replace the first one kept aside; the page reports it and
  // its next save starts a fresh library.
  write(path, "also broken");
  RecordingNotifier notifier;
  LibraryPage page(path, notifier);
  page.start();
  ASSERT_EQ(notifier.messages.size(), 1u);
  EXPECT_NE(notifier.messages[0].find(path + ".damaged-2"), std::string::npos);
  EXPECT_EQ(read(path + ".damaged-2"), "also broken");
  EXPECT_EQ(read(path + ".damaged"), cases[std::size(cases) - 1].text);
  page.fields.name = "fresh";
  EXPECT_TRUE(page.add());
  MaterialLibrary fresh;
  EXPECT_EQ(LoadMaterialLibrary(path, fresh).status, LibraryLoad::Loaded);
  EXPECT_EQ(fresh.recipes().size(), 1u);
}

TEST_F(Scratch, PageEditsTheListAndSavesEachChange) {
  RecordingNotifier notifier;
  LibraryPage page(path, notifier);
  page.start();
  EXPECT_TRUE(notifier.messages.empty());  // no library yet is no fault
  const auto saved = [&] {
    MaterialLibrary lib;
    LoadMaterialLibrary(path, lib);
    return lib.recipes();
  };

  page.fields = fullRecipe("Ply 6mm");
  ASSERT_TRUE(page.add());
  EXPECT_EQ(page.selected(), 0);
  EXPECT_FALSE(page.add());  // the same name again
  EXPECT_EQ(notifier.messages.size(), 1u);
  page.setDefaults();
  EXPECT_EQ(page.fields, MaterialRecipe());
  page.fields.name = "Felt";
  page.fields.speed = 2;
  ASSERT_TRUE(page.add());
  EXPECT_EQ(saved().size(), 2u);

  page.select(0);
  EXPECT_EQ(page.fields, fullRecipe("Ply 6mm"));
  page.fields.watts = 55;
  page.fields.name = "Ply 6 mm";
  ASSERT_TRUE(page.update());
  EXPECT_EQ(saved()[0].name, "Ply 6 mm");
  EXPECT_EQ(saved()[0].watts, 55);
  page.fields.name = "Felt";  // renaming onto another recipe is refused
  EXPECT_FALSE(page.update());
  EXPECT_EQ(saved()[0].name, "Ply 6 mm");

  ASSERT_TRUE(page.remove());
  ASSERT_EQ(saved().size(), 1u);
  EXPECT_EQ(saved()[0].name, "Felt");
  EXPECT_FALSE(page.remove());  // nothing selected

  // "Save..." writes a copy; the library edited stays the same file.
  const std::string copy = (dir / "copy.json").string();
  ASSERT_TRUE(page.saveCopy(copy));
  EXPECT_EQ(page.libraryPath(), path);
  // "File..." edits another library.
  ASSERT_TRUE(page.open(copy));
  EXPECT_EQ(page.libraryPath(), copy);
  page.fields = MaterialRecipe{};
  page.fields.name = "only in the copy";
  page.add();
  EXPECT_EQ(saved().size(), 1u);
}

struct CommandRun {
  int status;
  std::string out;
  std::string err;
};

// `dataDir`: the per-user data folder; `sharedDir`: the installed data folder, where earlier
// versions kept the library (by default one beside it, so the real one is never looked at).
CommandRun RunMaterials(std::vector<std::string> args, const fs::path& dataDir,
                        const fs::path& sharedDir = {}) {
  args.push_back("--user-data-dir");
  args.push_back(dataDir.string());
  args.push_back("--data-dir");
  args.push_back((sharedDir.empty() ? dataDir / "share" : sharedDir).string());
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  CommandRun run;
  run.status = cli::commands().at("materials").run(args);
  std::fflush(stdout);
  std::fflush(stderr);
  run.out = ::testing::internal::GetCapturedStdout();
  run.err = ::testing::internal::GetCapturedStderr();
  return run;
}

TEST_F(Scratch, MaterialsCommand) {
  EXPECT_EQ(RunMaterials({"add", "Acrylic 3mm", "--speed", "0.5", "--watts", "40", "--loops", "2",
                          "--frequency", "1000", "--pulse-width", "20", "--thickness", "0.118",
                          "--comment", "cast"},
                         dir)
                .status,
            0);
  EXPECT_EQ(RunMaterials({"add", "Felt", "--speed", "2", "--watts", "10"}, dir).status, 0);
  MaterialLibrary library;
  LoadMaterialLibrary(path, library);
  MaterialRecipe want;
  want.name = "Acrylic 3mm";
  want.thickness = 0.118;
  want.speed = 0.5;
  want.watts = 40;
  want.loops = 2;
  want.frequency = 1000;
  want.pulseWidth = 20;
  want.comments = "cast";
  ASSERT_EQ(library.recipes().size(), 2u);
  EXPECT_EQ(library.recipes()[0], want);

  CommandRun run = RunMaterials({"list"}, dir);
  EXPECT_EQ(run.out, "Acrylic 3mm\t0.5 in/s\t40 W\t2 loop(s)\nFelt\t2 in/s\t10 W\t1 loop(s)\n");
  run = RunMaterials({"show", "Felt"}, dir);
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("speed: 2 in/s\nwatts: 10\n"), std::string::npos) << run.out;

  const struct {
    std::vector<std::string> args;
    const char* says;
  } failures[] = {
      {{"show", "Oak"}, "known: Acrylic 3mm, Felt"},
      {{"remove", "Oak"}, "known: Acrylic 3mm, Felt"},
      {{"add", "Felt", "--speed", "1", "--watts", "1"}, "already"},
      {{"add", "Oak", "--speed", "1"}, "--speed and --watts"},
      {{"add", "Oak", "--speed", "fast", "--watts", "1"}, "--speed"},
      {{"add", "Oak", "--speed", "1", "--watts", "1", "--loops", "0"}, "--loops"},
      {{"polish"}, "unknown"},
  };
  for (const auto& f : failures) {
    run = RunMaterials(f.args, dir);
    EXPECT_NE(run.status, 0) << f.says;
    EXPECT_NE(run.err.find(f.says), std::string::npos) << run.err;
  }
  EXPECT_EQ(RunMaterials({"remove", "Felt"}, dir).status, 0);
  EXPECT_EQ(RunMaterials({"list"}, dir).out, "Acrylic 3mm\t0.5 in/s\t40 W\t2 loop(s)\n");
}

MaterialRecipe recipe(const std::string& name, double speed, double watts, int loops = 1) {
  MaterialRecipe r;
  r.name = name;
  r.speed = speed;
  r.watts = watts;
  r.loops = loops;
  return r;
}

// A library an earlier version kept in the shared data folder: offered for moving and never
// read there, moved whole (recipes as they were), the old file removed where the folder allows.
TEST_F(Scratch, OldLibraryIsOfferedAndMovedNotUsed) {
  const fs::path shared = dir / "share", own = dir / "own";
  fs::create_directories(shared);
  MaterialLibrary old;
  old.add(recipe("Birch 3mm", 0.35, 42.5, 2));
  old.add(recipe("Felt", 2, 10));
  const std::string oldPath = MaterialLibraryPath(shared.string());
  const std::string newPath = MaterialLibraryPath(own.string());
  ASSERT_TRUE(SaveMaterialLibrary(oldPath, old).ok());
  const std::string oldText = read(oldPath);

  // The command says where it is and lists nothing of it.
  CommandRun run = RunMaterials({"list"}, own, shared);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("'vorn materials move'"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(oldPath), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(newPath));

  // The page offers it, shows an empty library meanwhile, and moves it when asked.
  RecordingNotifier notifier;
  LibraryPage page(newPath, notifier);
  page.setOldPlace(oldPath);
  page.start();
  EXPECT_TRUE(page.oldLibraryOffered());
  EXPECT_TRUE(page.library().recipes().empty());
  ASSERT_TRUE(page.moveOldLibrary());
  EXPECT_EQ(page.library().recipes(), old.recipes());
  EXPECT_FALSE(page.oldLibraryOffered());
  EXPECT_FALSE(fs::exists(oldPath));
  MaterialLibrary moved;
  ASSERT_EQ(LoadMaterialLibrary(newPath, moved).status, LibraryLoad::Loaded);
  EXPECT_EQ(moved.recipes(), old.recipes());
  EXPECT_EQ(RunMaterials({"list"}, own, shared).err, "");

  // Once a per-user library exists an old one is left alone: nothing offered, nothing moved.
  ASSERT_TRUE(SaveMaterialLibrary(oldPath, old).ok());
  EXPECT_FALSE(OldLibraryWaiting(oldPath, newPath));
  run = RunMaterials({"move"}, own, shared);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(read(oldPath), oldText);
}

TEST_F(Scratch, OldLibraryMoveKeepsADamagedOrUnremovableOldFile) {
  const fs::path shared = dir / "share", own = dir / "own";
  fs::create_directories(shared);
  const std::string oldPath = MaterialLibraryPath(shared.string());
  const std::string newPath = MaterialLibraryPath(own.string());

  write(oldPath, "{ not a library");
  OldLibraryMove move = MoveOldLibrary(oldPath, newPath);
  EXPECT_FALSE(move.moved);
  EXPECT_NE(move.message.find("damaged"), std::string::npos) << move.message;
  EXPECT_EQ(read(oldPath), "{ not a library");  // not renamed aside in a shared folder
  EXPECT_FALSE(fs::exists(newPath));

  // A read-only shared folder: the recipes move, the old file stays and says so.
  MaterialLibrary old;
  old.add(recipe("Oak", 0.2, 60));
  ASSERT_TRUE(SaveMaterialLibrary(oldPath, old).ok());
  fs::permissions(shared, fs::perms::owner_write, fs::perm_options::remove);
  const bool folderLocked = ::access(shared.c_str(), W_OK) != 0;  // not for root
  CommandRun run = RunMaterials({"move"}, own, shared);
  fs::permissions(shared, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(run.status, 0) << run.err;
  MaterialLibrary moved;
  ASSERT_EQ(LoadMaterialLibrary(newPath, moved).status, LibraryLoad::Loaded);
  EXPECT_EQ(moved.recipes(), old.recipes());
  if (folderLocked) {
    EXPECT_TRUE(fs::exists(oldPath));
    EXPECT_NE(run.out.find("could not be removed"), std::string::npos) << run.out;
  }
}

}  // namespace
}  // namespace vorn
