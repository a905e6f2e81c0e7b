/*
 * Checks the 141-byte settings file and how it is read from and written to disk. encodeSettings
 * and decodeSettings map MachineSettings to 35 four-byte fields, floats apart from the integer
 * bits in 19-22, written low byte first and followed by one zero byte. FileBuilder writes such
 * bytes by hand, and fullFile gives every field a different value, so a field read from the wrong
 * place shows up as a wrong number. refusedFiles lists inputs that decodeSettings must refuse,
 * each with a piece of the expected reason. The fixture tests run writeSettingsFile,
 * readSettingsFile and settingsFileWritable in a fresh scratch folder and check that a failed or
 * refused write leaves the old file and its folder as they were.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>

#include "config/MachineSettings.h"
#include "support/ScratchDir.h"

namespace vorn {
namespace {

// Builds a settings file's bytes field by field, in file order.
class FileBuilder {
 public:
  // Appends the float's raw bit pattern low byte first, so the bytes are the same on any host;
  // 1.0f, whose bits are 0x3F800000, becomes 00 00 80 3F.
  FileBuilder& f(float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(u >> (8 * i)));
    return *this;
  }
  // Reinterprets the integer's bits as a float and writes them unchanged, so the reserved integer
  // 123 lands as 7B 00 00 00.
  FileBuilder& i(int32_t v) { return f(std::bit_cast<float>(v)); }
  std::vector<uint8_t> bytes;
};

// A complete file in which every field has a distinct value.
FileBuilder fullFile(float version) {
  FileBuilder b;
  // Field 0 is the version, and the trailing comments give the field numbers each line covers.
  b.f(version).f(1001).f(1002).f(1003).f(1004).f(5.5f).f(0.25f);       // 0-6
  b.f(71).f(72).f(73).f(74).f(81).f(82).f(83).f(84).f(1.5f);           // 7-15
  // Field 16 differs from field 6 and field 18 from field 17 here, so ReadsFieldsInFileOrder can
  // tell which field of each pair reaches the feed rates.
  b.f(9.75f).f(0.125f).f(8.5f).i(123).i(123).i(123).i(123);            // 16-22
  // Fields 26-29 hold 0.5, 1.0, 0.0 and 2.0, which SwitchFieldsFollowTheirRules reads as the X, Y,
  // Z and W polarities: off, on, off, on.
  b.f(11).f(12).f(13).f(0.5f).f(1.0f).f(0.0f).f(2.0f).f(91).f(92);     // 23-31
  // Fields 32 and 33 are 0.0 and feed the Z amplifier output and motor type; field 34 is 0.5 and
  // is read as home-forward.
  b.f(0.0f).f(0.0f).f(0.5f);                                            // 32-34
  // The closing byte after the 140 bytes of fields.
  b.bytes.push_back(0);
  return b;
}

TEST(MachineSettingsFile, EncodesAll36FieldsIn141Bytes) {
  MachineSettings s;
  s.countsPerInchX = 1234;
  s.decelX = 4321;
  s.polarityY = false;
  std::vector<uint8_t> bytes = encodeSettings(s);
  // 35 fields of 4 bytes plus the closing zero byte make 141.
  ASSERT_EQ(bytes.size(), 141u);
  EXPECT_EQ(bytes.back(), 0);
  // Reserved fields 19-22 hold the integer 123; field 16 repeats field 6, field 18 field 17.
  for (int field = 19; field <= 22; ++field) {
    int32_t v;
    // Each field starts at its number times 4, so field 19 is at byte 76.
    std::memcpy(&v, &bytes[field * 4], 4);
    EXPECT_EQ(v, 123) << field;
  }
  // Duplicated fields must match byte for byte.
  EXPECT_EQ(0, std::memcmp(&bytes[16 * 4], &bytes[6 * 4], 4));
  EXPECT_EQ(0, std::memcmp(&bytes[18 * 4], &bytes[17 * 4], 4));
  float version;
  std::memcpy(&version, &bytes[0], 4);
  EXPECT_FLOAT_EQ(version, 4.23f);

  // The three values changed before encoding come back unchanged; polarityY being false shows that
  // a switch is also written as off.
  SettingsReadResult back = decodeSettings(bytes, MachineSettings{});
  ASSERT_TRUE(back.outcome.ok());
  EXPECT_EQ(back.contents.values.countsPerInchX, 1234);
  EXPECT_EQ(back.contents.values.decelX, 4321);
  EXPECT_FALSE(back.contents.values.polarityY);
}

TEST(MachineSettingsFile, ReadsFieldsInFileOrder) {
  SettingsReadResult r = decodeSettings(fullFile(4.23f).bytes, MachineSettings{});
  ASSERT_TRUE(r.outcome.ok()) << r.outcome.reason();
  const MachineSettings& s = r.contents.values;
  EXPECT_EQ(s.countsPerInchW, 1001);
  EXPECT_EQ(s.countsPerInchX, 1002);
  EXPECT_EQ(s.countsPerInchY, 1003);
  EXPECT_EQ(s.countsPerInchZ, 1004);
  EXPECT_EQ(s.accelX, 71);
  EXPECT_EQ(s.accelW, 74);
  EXPECT_EQ(s.decelW, 81);  // deceleration fields run W, Y, Z, X
  EXPECT_EQ(s.decelX, 84);
  EXPECT_EQ(s.cuttingVelocityXY, 1.5f);
  // Fields 16 and 18 never reach the feed rates; fields 6 and 17 do.
  EXPECT_EQ(s.feedNominalZ, 0.25f);
  // 0.125 comes from field 17, not 8.5 from field 18.
  EXPECT_EQ(s.feedNominalW, 0.125f);
  EXPECT_EQ(s.axisLengthX, 11);
  EXPECT_EQ(s.axisLengthZ, 13);
  EXPECT_EQ(s.vectorAccel, 91);
  EXPECT_EQ(s.vectorDecel, 92);
}

TEST(MachineSettingsFile, SwitchFieldsFollowTheirRules) {
  SettingsReadResult r = decodeSettings(fullFile(4.23f).bytes, MachineSettings{});
  ASSERT_TRUE(r.outcome.ok());
  const MachineSettings& s = r.contents.values;
  EXPECT_FALSE(s.polarityX);  // 0.5 truncates to 0: off
  EXPECT_TRUE(s.polarityY);
  EXPECT_FALSE(s.polarityZ);
  EXPECT_TRUE(s.polarityW);   // 2.0
  EXPECT_TRUE(s.homeForward); // 0.5 is nonzero: on
  // The Z amplifier and motor type read back what the file holds (0.0 here: off).
  EXPECT_FALSE(s.zAmpOutput);
  EXPECT_FALSE(s.zMotorType);
}

// Everything that is not a settings file of this version, or whose numbers the machine cannot
// use, is refused with a reason, and nothing of it is applied.
struct RefusedFile {
  const char* name;
  std::vector<uint8_t> bytes;
  const char* reason;  // a piece of the message
};

// Copies the characters as bytes, with no terminator.
std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// A valid version 4.23 file with one field replaced, so any refusal is due to that field alone;
// field 2, for example, is bytes 8-11.
std::vector<uint8_t> withField(size_t field, float value) {
  std::vector<uint8_t> bytes = fullFile(4.23f).bytes;
  std::memcpy(&bytes[field * 4], &value, 4);
  return bytes;
}

// Pseudo-random bytes from a fixed seed, so every run sees the same file; each byte takes bits
// 16-23 of the generator's state.
std::vector<uint8_t> randomBytes(size_t size, unsigned seed) {
  std::vector<uint8_t> bytes(size);
  for (auto& b : bytes) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  return bytes;
}

std::vector<RefusedFile> refusedFiles() {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // A version 1.0 file cut to its first 92 bytes, which are fields 0-22.
  std::vector<uint8_t> firstBlock = fullFile(1.0f).bytes;
  firstBlock.resize(92);
  std::vector<uint8_t> short140 = fullFile(4.23f).bytes;
  short140.resize(140);
  std::vector<uint8_t> long142 = fullFile(4.23f).bytes;
  long142.push_back(0);
  // The text is padded and then cut to exactly 141 bytes, so the length check passes and the
  // version check has to refuse it.
  std::string gcode = "G21\nG90\nG00 X0 Y0\nG01 X10 Y10 F300\nM05\n";
  while (gcode.size() < 141) gcode += "G00 X1\n";
  gcode.resize(141);
  // Any length other than 141 is named by its size, while the random and G-code 141-byte files are
  // named by their version, so the length is checked first and the version before the single
  // values.
  return {
      {"empty", {}, "0 bytes"},
      {"first block of an old version", firstBlock, "92 bytes"},
      {"140 bytes", short140, "140 bytes"},
      {"142 bytes", long142, "142 bytes"},
      {"random 140 bytes", randomBytes(140, 7), "140 bytes"},
      {"random 142 bytes", randomBytes(142, 8), "142 bytes"},
      {"random 141 bytes", randomBytes(141, 9), "version 4.23"},
      {"a G-code file", bytesOf(gcode), "version 4.23"},
      {"version 1.0", fullFile(1.0f).bytes, "version 4.23"},
      {"version 4.22", fullFile(4.22f).bytes, "version 4.23"},
      {"NaN counts per inch", withField(2, nan), "X counts per inch is nan"},
      {"zero counts per inch", withField(1, 0.0f), "A counts per inch is 0"},
      {"negative counts per inch", withField(4, -20000.0f), "Z counts per inch is -20000"},
      {"infinite acceleration", withField(8, inf), "Y acceleration is inf"},
      {"zero deceleration", withField(14, 0.0f), "X deceleration is 0"},
      {"negative vector acceleration", withField(30, -1.0f), "vector acceleration is -1"},
      {"NaN polarity", withField(27, nan), "Y polarity is nan"},
      {"huge polarity", withField(26, inf), "X polarity is inf"},
  };
}

TEST(MachineSettingsFile, RefusesAnythingButAUsableSettingsFileOfThisVersion) {
  for (const RefusedFile& file : refusedFiles()) {
    SettingsReadResult r = decodeSettings(file.bytes, MachineSettings{});
    EXPECT_FALSE(r.outcome.ok()) << file.name;
    EXPECT_NE(r.outcome.reason().find(file.reason), std::string::npos)
        << file.name << ": " << r.outcome.reason();
    // Every refusal also says that the current settings stay in force.
    EXPECT_NE(r.outcome.reason().find("the current settings are kept"), std::string::npos)
        << r.outcome.reason();
  }
}

TEST(MachineSettingsFile, SwitchValuesFarOutsideTheIntegersStillDecide) {
  // Truncation toward zero decides a polarity; huge finite values are simply nonzero.
  for (float v : {3.0e9f, -3.0e38f}) {
    // 3.0e9 lies past the 32-bit range and -3.0e38 is near the float limit; both still read as on.
    SettingsReadResult r = decodeSettings(withField(28, v), MachineSettings{});
    ASSERT_TRUE(r.outcome.ok()) << v;
    EXPECT_TRUE(r.contents.values.polarityZ);
  }
  // -0.99 truncates to 0, so polarity Z is off.
  SettingsReadResult r = decodeSettings(withField(28, -0.99f), MachineSettings{});
  ASSERT_TRUE(r.outcome.ok());
  EXPECT_FALSE(r.contents.values.polarityZ);
}

class SettingsFileOnDisk : public ::testing::Test {
 protected:
  // A fresh folder for each test; dir comes after scratch because it refers to it, and members are
  // initialised in the order they are declared.
  test::ScratchDir scratch{"vorn-settings"};
  const std::filesystem::path& dir = scratch.dir();
};

TEST_F(SettingsFileOnDisk, WritesAndReadsBack) {
  MachineSettings s;
  s.rapidVelocityXY = 3.25f;
  s.homeForward = false;
  // The sub folder does not exist yet, so the write has to create it.
  std::string path = (dir / "sub" / "vorn V 4.settings").string();
  EXPECT_TRUE(writeSettingsFile(path, s).ok());
  EXPECT_EQ(std::filesystem::file_size(path), 141u);
  // No temporary named after the target with .new is left behind.
  EXPECT_FALSE(std::filesystem::exists(path + ".new"));
  SettingsReadResult r = readSettingsFile(path, MachineSettings{});
  ASSERT_TRUE(r.outcome.ok());
  EXPECT_EQ(r.contents.values.rapidVelocityXY, 3.25f);
  EXPECT_FALSE(r.contents.values.homeForward);
}

std::vector<uint8_t> fileBytes(const std::string& path) {
  // Reads the whole file as bytes; a missing file gives an empty vector.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(SettingsFileOnDisk, InterruptedWriteKeepsTheOldFileWhole) {
  std::string path = (dir / "vorn V 4.settings").string();
  MachineSettings old;
  old.countsPerInchX = 555;
  ASSERT_TRUE(writeSettingsFile(path, old).ok());
  std::vector<uint8_t> before = fileBytes(path);

  // The system stops the new file after 100 bytes, as a full disk would.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the test
  // process.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // 100 bytes is below the file's 141, so the new file cannot be finished.
  small.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  MachineSettings changed;
  changed.countsPerInchX = 777;
  const Outcome written = writeSettingsFile(path, changed);
  const std::string& error = written.reason();
  // The limit and the handler are restored before any check, so later writes in this process are
  // not cut short.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(written.ok());
  // The reason names the file that could not be written.
  EXPECT_NE(error.find(path), std::string::npos) << error;
  EXPECT_EQ(fileBytes(path), before);
  // No half-written file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

TEST_F(SettingsFileOnDisk, NeverWritesThroughALinkBesideTheFile) {
  std::string path = (dir / "vorn V 4.settings").string();
  std::string victim = (dir / "victim").string();
  std::ofstream(victim) << "keep me";
  // A link at the target's name plus .new leads to victim.
  std::filesystem::create_symlink(victim, path + ".new");
  ASSERT_TRUE(writeSettingsFile(path, MachineSettings{}).ok());
  // The write succeeds, yet victim keeps its text and the link is still there, so the link was
  // neither written through nor replaced.
  EXPECT_EQ(fileBytes(victim), bytesOf("keep me"));
  EXPECT_EQ(std::filesystem::file_size(path), 141u);
  EXPECT_TRUE(std::filesystem::is_symlink(path + ".new"));
}

// Anything but a regular file where the settings go is refused and left as it was: a link is
// neither followed nor replaced, a FIFO is not opened (which would wait for a reader), a device
// or folder is not replaced.
TEST_F(SettingsFileOnDisk, AnythingButARegularFileIsRefusedAndLeftAlone) {
  namespace fs = std::filesystem;
  const std::string target = (dir / "target.settings").string();
  MachineSettings old;
  old.countsPerInchX = 555;
  // A real settings file, which the first link points at, so the test can show it is not
  // rewritten.
  ASSERT_TRUE(writeSettingsFile(target, old).ok());
  const std::vector<uint8_t> targetBytes = fileBytes(target);
  const struct {
    const char* name;
    std::string path;
    std::function<void(const std::string&)> make;
    const char* kind;
    fs::file_type type;
  } cases[] = {
      {"a link to a settings file", (dir / "link").string(),
       [&](const std::string& p) { fs::create_symlink(target, p); }, "a symbolic link",
       fs::file_type::symlink},
      {"a dangling link", (dir / "dangling").string(),
       [&](const std::string& p) { fs::create_symlink(dir / "nowhere", p); }, "a symbolic link",
       fs::file_type::symlink},
      {"a FIFO", (dir / "fifo").string(),
       [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, "a FIFO",
       fs::file_type::fifo},
      {"a device", "/dev/null", [](const std::string&) {}, "a device", fs::file_type::character},
      {"a folder", (dir / "folder").string(), [](const std::string& p) { fs::create_directory(p); },
       "a folder", fs::file_type::directory},
  };
  MachineSettings changed;
  changed.countsPerInchX = 777;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.make(c.path);
    // Entries are counted after the case is made, so only what writeSettingsFile adds is measured.
    const size_t entries = std::distance(fs::directory_iterator(dir), {});
    const Outcome written = writeSettingsFile(c.path, changed);
    EXPECT_FALSE(written.ok());
    EXPECT_EQ(written.reason(), "Could not write the settings to '" + c.path + "': '" + c.path +
                                    "' is " + c.kind + "; vorn writes only regular files");
    // symlink_status does not follow links, so this checks that the entry itself kept its type.
    EXPECT_EQ(fs::symlink_status(c.path).type(), c.type);
    EXPECT_EQ(fileBytes(target), targetBytes);
    // Nothing written beside it either.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), static_cast<long>(entries));
  }
  // The dangling link's target was not created.
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

TEST_F(SettingsFileOnDisk, ReadOnlyFileIsLeftAlone) {
  std::string path = (dir / "vorn V 4.settings").string();
  ASSERT_TRUE(writeSettingsFile(path, MachineSettings{}).ok());
  // Owner and group may only read.
  std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                         std::filesystem::perms::group_read);
  std::vector<uint8_t> before = fileBytes(path);
  EXPECT_FALSE(settingsFileWritable(path));
  MachineSettings changed;
  changed.accelX = 1234;
  const Outcome written = writeSettingsFile(path, changed);
  EXPECT_FALSE(written.ok());
  // The reason says the file is read-only, and the bytes stay as they were.
  EXPECT_NE(written.reason().find("read-only"), std::string::npos) << written.reason();
  EXPECT_EQ(fileBytes(path), before);
}

TEST_F(SettingsFileOnDisk, ReplacedFileKeepsItsPermissionsAndOwner) {
  std::string path = (dir / "vorn V 4.settings").string();
  ASSERT_TRUE(writeSettingsFile(path, MachineSettings{}).ok());
  ::chmod(path.c_str(), 0640);
  bool chowned = ::chown(path.c_str(), 4321, 4321) == 0;  // only the super-user may
  ASSERT_TRUE(writeSettingsFile(path, MachineSettings{}).ok());
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mode set before the second write survives the replacement.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // The owner is checked only when chown worked.
  if (chowned) {
    EXPECT_EQ(st.st_uid, 4321u);
  }
}

TEST_F(SettingsFileOnDisk, OnlyARegularFileIsReadAndOnlyItsFirstBytes) {
  // The scratch folder itself is refused as not a regular file.
  SettingsReadResult folder = readSettingsFile(dir.string(), MachineSettings{});
  EXPECT_FALSE(folder.outcome.ok());
  EXPECT_NE(folder.outcome.reason().find("not a regular file"), std::string::npos)
      << folder.outcome.reason();
  // A large file is told by its size, without reading it whole.
  std::string big = (dir / "big").string();
  { std::ofstream create(big); }
  // 50 << 20 is 52428800 bytes; resize_file makes the file without writing data, and the reason
  // quotes that size.
  std::filesystem::resize_file(big, 50u << 20);
  SettingsReadResult r = readSettingsFile(big, MachineSettings{});
  EXPECT_FALSE(r.outcome.ok());
  EXPECT_NE(r.outcome.reason().find("52428800 bytes"), std::string::npos) << r.outcome.reason();
}

TEST_F(SettingsFileOnDisk, MissingFileIsReported) {
  // The reason names the missing file.
  SettingsReadResult r = readSettingsFile((dir / "none.settings").string(), MachineSettings{});
  EXPECT_FALSE(r.outcome.ok());
  EXPECT_NE(r.outcome.reason().find("none.settings"), std::string::npos);
}

}  // namespace
}  // namespace vorn
