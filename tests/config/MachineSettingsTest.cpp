#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "config/MachineSettings.h"

namespace vorn {
namespace {

// Builds a settings file's bytes field by field, in file order.
class FileBuilder {
 public:
  FileBuilder& f(float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(u >> (8 * i)));
    return *this;
  }
  FileBuilder& i(int32_t v) { return f(std::bit_cast<float>(v)); }
  std::vector<uint8_t> bytes;
};

// A complete file in which every field has a distinct value.
FileBuilder fullFile(float version) {
  FileBuilder b;
  b.f(version).f(1001).f(1002).f(1003).f(1004).f(5.5f).f(0.25f);       // 0-6
  b.f(71).f(72).f(73).f(74).f(81).f(82).f(83).f(84).f(1.5f);           // 7-15
  b.f(9.75f).f(0.125f).f(8.5f).i(123).i(123).i(123).i(123);            // 16-22
  b.f(11).f(12).f(13).f(0.5f).f(1.0f).f(0.0f).f(2.0f).f(91).f(92);     // 23-31
  b.f(0.0f).f(0.0f).f(0.5f);                                            // 32-34
  b.bytes.push_back(0);
  return b;
}

TEST(MachineSettingsFile, EncodesAll36FieldsIn141Bytes) {
  MachineSettings s;
  s.countsPerInchX = 1234;
  s.decelX = 4321;
  s.polarityY = false;
  std::vector<uint8_t> bytes = encodeSettings(s);
  ASSERT_EQ(bytes.size(), 141u);
  EXPECT_EQ(bytes.back(), 0);
  // Reserved fields 19-22 hold the integer 123; field 16 repeats field 6, field 18 field 17.
  for (int field = 19; field <= 22; ++field) {
    int32_t v;
    std::memcpy(&v, &bytes[field * 4], 4);
    EXPECT_EQ(v, 123) << field;
  }
  EXPECT_EQ(0, std::memcmp(&bytes[16 * 4], &bytes[6 * 4], 4));
  EXPECT_EQ(0, std::memcmp(&bytes[18 * 4], &bytes[17 * 4], 4));
  float version;
  std::memcpy(&version, &bytes[0], 4);
  EXPECT_FLOAT_EQ(version, 4.23f);

  SettingsReadResult back = decodeSettings(bytes, MachineSettings{});
  ASSERT_TRUE(back.ok);
  EXPECT_EQ(back.contents.values.countsPerInchX, 1234);
  EXPECT_EQ(back.contents.values.decelX, 4321);
  EXPECT_FALSE(back.contents.values.polarityY);
}

TEST(MachineSettingsFile, ReadsFieldsInFileOrder) {
  SettingsReadResult r = decodeSettings(fullFile(4.23f).bytes, MachineSettings{});
  ASSERT_TRUE(r.ok) << r.error;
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
  EXPECT_EQ(s.feedNominalW, 0.125f);
  EXPECT_EQ(s.axisLengthX, 11);
  EXPECT_EQ(s.axisLengthZ, 13);
  EXPECT_EQ(s.vectorAccel, 91);
  EXPECT_EQ(s.vectorDecel, 92);
}

TEST(MachineSettingsFile, SwitchFieldsFollowTheirRules) {
  SettingsReadResult r = decodeSettings(fullFile(4.23f).bytes, MachineSettings{});
  ASSERT_TRUE(r.ok);
  const MachineSettings& s = r.contents.values;
  EXPECT_FALSE(s.polarityX);  // 0.5 truncates to 0: off
  EXPECT_TRUE(s.polarityY);
  EXPECT_FALSE(s.polarityZ);
  EXPECT_TRUE(s.polarityW);   // 2.0
  EXPECT_TRUE(s.homeForward); // 0.5 is nonzero: on
  // The Z amplifier and motor type come out on whatever the file holds (0.0 here).
  EXPECT_TRUE(s.zAmpOutput);
  EXPECT_TRUE(s.zMotorType);
}

TEST(MachineSettingsFile, OldVersionAppliesOnlyTheFirstBlock) {
  MachineSettings base;
  base.axisLengthX = 77;
  base.polarityX = true;
  for (float version : {1.0f, 0.5f}) {
    SettingsReadResult r = decodeSettings(fullFile(version).bytes, base);
    ASSERT_TRUE(r.ok);
    EXPECT_FALSE(r.contents.secondBlock);
    EXPECT_EQ(r.contents.values.countsPerInchX, 1002);
    EXPECT_EQ(r.contents.values.axisLengthX, 77);
    EXPECT_TRUE(r.contents.values.polarityX);
  }
  // A version-1 file needs only fields 0-22.
  std::vector<uint8_t> shortOld = fullFile(1.0f).bytes;
  shortOld.resize(23 * 4);
  EXPECT_TRUE(decodeSettings(shortOld, base).ok);
}

TEST(MachineSettingsFile, ShortFileIsRefusedAndNothingApplied) {
  for (size_t size : {0u, 3u, 91u, 100u, 139u}) {
    std::vector<uint8_t> bytes = fullFile(4.23f).bytes;
    bytes.resize(size);
    SettingsReadResult r = decodeSettings(bytes, MachineSettings{});
    EXPECT_FALSE(r.ok) << size;
    EXPECT_NE(r.error.find("too short"), std::string::npos) << r.error;
  }
  // 140 bytes is every field but the empty text, which is not read.
  std::vector<uint8_t> bytes = fullFile(4.23f).bytes;
  bytes.resize(140);
  EXPECT_TRUE(decodeSettings(bytes, MachineSettings{}).ok);
}

class SettingsFileOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("vorn-settings-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
};

TEST_F(SettingsFileOnDisk, WritesAndReadsBack) {
  MachineSettings s;
  s.rapidVelocityXY = 3.25f;
  s.homeForward = false;
  std::string path = (dir / "sub" / "vorn V 4.settings").string();
  EXPECT_EQ(writeSettingsFile(path, s), "");
  EXPECT_EQ(std::filesystem::file_size(path), 141u);
  EXPECT_FALSE(std::filesystem::exists(path + ".new"));
  SettingsReadResult r = readSettingsFile(path, MachineSettings{});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.contents.values.rapidVelocityXY, 3.25f);
  EXPECT_FALSE(r.contents.values.homeForward);
}

TEST_F(SettingsFileOnDisk, FailedWriteKeepsTheOldFile) {
  std::string path = (dir / "vorn V 4.settings").string();
  MachineSettings old;
  old.countsPerInchX = 555;
  ASSERT_EQ(writeSettingsFile(path, old), "");
  // A directory where the temporary file would go makes the write fail even for root.
  std::filesystem::create_directory(path + ".new");
  EXPECT_NE(writeSettingsFile(path, MachineSettings{}), "");
  SettingsReadResult r = readSettingsFile(path, MachineSettings{});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.contents.values.countsPerInchX, 555);
}

TEST_F(SettingsFileOnDisk, MissingFileIsReported) {
  SettingsReadResult r = readSettingsFile((dir / "none.settings").string(), MachineSettings{});
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("none.settings"), std::string::npos);
}

}  // namespace
}  // namespace vorn
