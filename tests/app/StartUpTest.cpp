/*
 * Drives a Session on the simulated controller through start-up and checks what it sends, shows
 * and records. Each test builds its own SimSession in a fresh folder, calls startUp, then reads
 * the simulator transcript, the notifier and the panel model. Start-up tests cover the command
 * sequence, the identification text, and the paths with no program file or no controller at all.
 * The settings tests cover how the settings file is read at start-up and written back by close.
 * This includes refused files, which stay on disk byte for byte, and read-only files. The last
 * tests cover how a rejected command is diagnosed, shown to the operator and logged.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

#include "SimSession.h"
#include "app/LaserGate.h"
#include "controller/CommandLog.h"

namespace vorn {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using vorn::test::SimSession;

// The start of every failed start-up message. The cases compare either just this prefix, with
// rfind at position 0, or the whole text with a reason after it.
const char* kSeriousError = "Serious error! Could not connect to controller. Try hardware reset of PC. ";

TEST(StartUp, SendsTheSequenceInOrderAndStartsTheProgram) {
  SimSession s("startup");
  EXPECT_TRUE(s.startUp());
  EXPECT_THAT(s.sent(),
              ElementsAreArray(std::vector<std::string>{
                  "MG _BN", "KP ?,?,?,?", "KI ?,?,?,?", "KD ?,?,?,?", "CB 1", "CN ,-1", "LS",
                  "DL " + s.paths.dataDir + "/vesta5.dmc", "XQ#AUTO",
                  // Polarity X and Y and the home direction, each flipped and flipped back.
                  "MO X", "MTX=-1;CE 2", "DPX=0;SH X", "MO X", "MTX=1;CE 0", "DPX=0;SH X",
                  "MO Y", "MTY=-1;CE ,2", "DPY=0;SH Y", "MO Y", "MTY=1;CE ,0", "DPY=0;SH Y",
                  "CN ,-1", "CN ,1"}));
  // The identification is the version text, " SR# " and the serial number; start-up also puts it
  // on the message line.
  EXPECT_EQ(s.panel().identification(),
            s.simulator->config().versionText + " SR# " +
                std::to_string(s.simulator->config().serialNumber));
  EXPECT_EQ(s.panel().model().messageLine, s.panel().identification());
  EXPECT_TRUE(s.notifier.messages.empty());
  EXPECT_TRUE(s.doc().settingsReady);
  EXPECT_FALSE(s.notifier.noticeShown);
  // Exactly one notice is recorded during programming, and noticeShown is false once startUp has
  // returned.
  ASSERT_EQ(s.notifier.notices.size(), 1u);
  EXPECT_EQ(s.notifier.notices[0], "Notice! Doing Galil programming...Standby...");
  EXPECT_FALSE(s.panel().model().runEnabled);
  EXPECT_TRUE(s.panel().model().pauseEnabled);
  EXPECT_EQ(s.panel().model().rewindToolTip, "Rewind to beginning of file");
}

TEST(StartUp, ControllerReportsBusyUntilItsSetUpHasRun) {
  SimSession s("busy");
  ASSERT_TRUE(s.startUp());
  // Bit 0x80 of the general status is still set right after start-up and must clear within five
  // ticks, that is 500 ms of virtual time.
  EXPECT_NE(s.simulator->generalStatus() & 0x80, 0);  // #AUTO is still marking Rasterx
  s.tick(5);
  EXPECT_EQ(s.simulator->generalStatus() & 0x80, 0);
}

TEST(StartUp, MissingProgramFileShowsTheErrorButKeepsTheLink) {
  SimSession s("noprogram", /*withProgram=*/false);
  EXPECT_FALSE(s.startUp());
  std::vector<std::string> sent = s.sent();
  // Without the program file, start-up never asks the controller to execute #AUTO.
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "XQ#AUTO"), 0);
  ASSERT_EQ(s.notifier.messages.size(), 1u);
  EXPECT_EQ(s.notifier.messages[0].rfind(kSeriousError, 0), 0u) << s.notifier.messages[0];
  EXPECT_EQ(s.notifier.messages[0], std::string(kSeriousError) + "Cannot read the program file");
  EXPECT_EQ(s.panel().model().messageLine, "Not connected with Galil 1800 controller");
  // Commands still go out afterwards.
  s.panel().sendCommand("SB 3");
  EXPECT_THAT(s.sent(), ElementsAre("SB 3"));
}

TEST(StartUp, WithoutControllerOnlyTheBoxAndTheMessage) {
  RecordingNotifier notifier;
  Paths paths;
  paths.settingsFile = "/nonexistent/vorn V 4.settings";
  paths.logDir = "/nonexistent/";
  paths.dataDir = "/nonexistent";
  // A null library means no controller at all; the paths point at folders that do not exist.
  Session session(std::make_unique<VirtualClock>(), nullptr, notifier, paths);
  EXPECT_FALSE(session.startUp());
  ASSERT_EQ(notifier.messages.size(), 1u);
  EXPECT_EQ(notifier.messages[0].rfind(kSeriousError, 0), 0u);
  EXPECT_EQ(session.panel.model().messageLine, "Not connected with Galil 1800 controller");
  EXPECT_FALSE(session.panel.controllerConnected());
  // Run without a controller springs back and leaves the machine free for another job.
  session.panel.runSwitched(true);
  EXPECT_FALSE(session.panel.model().run);
  EXPECT_EQ(session.panel.model().messageLine, "Galil controller is not functional");
  EXPECT_FALSE(session.panel.jobs().busy());
  EXPECT_TRUE(session.panel.rasterStartEnabled());
  session.doc.settingsFile.clear();  // nothing to write in this test
}

TEST(StartUp, SerialNumberThatIsNotANumberGivesZero) {
  SimSession s("serial");
  // With MG _BN rejected no serial number arrives, and the identification shows 0.
  s.simulator->rejectPattern("MG _BN");
  s.startUp();
  EXPECT_EQ(s.panel().identification(),
            s.simulator->config().versionText + " SR# 0");
}

TEST(StartUp, SettingsFileIsLoadedAndWrittenBackAtClose) {
  SimSession s("settings");
  MachineSettings saved;
  saved.countsPerInchX = 1000;
  saved.accelX = 123456;
  saved.polarityZ = false;
  // The file is written before startUp, so start-up loads these values rather than the built-in
  // ones.
  ASSERT_TRUE(writeSettingsFile(s.paths.settingsFile, saved).ok());
  s.startUp();
  EXPECT_EQ(s.doc().settings().countsPerInchX, 1000);
  EXPECT_EQ(s.doc().settings().accelX, 123456);
  // Loading sends no acceleration (not ready yet) but does send the Z polarity sequence.
  const auto& all = s.simulator->transcript();
  EXPECT_EQ(std::count(all.begin(), all.end(), "AC 123456"), 0);
  EXPECT_EQ(std::count(all.begin(), all.end(), "MTZ=-1;CE ,,2"), 1);
  // Changing the Y counts before close gives close something to write, which readSettingsFile then
  // reads back.
  s.doc().motor.setCountsPerInch(kAxisY, 777);
  s.session->close();
  SettingsReadResult back = readSettingsFile(s.paths.settingsFile, MachineSettings{});
  ASSERT_TRUE(back.outcome.ok());
  EXPECT_EQ(back.contents.values.countsPerInchY, 777);
  // A settings file this version writes is 141 bytes; the refused cases below are built around
  // that size.
  EXPECT_EQ(std::filesystem::file_size(s.paths.settingsFile), 141u);
}

// Reads the whole file as bytes; a file that cannot be opened gives an empty vector.
std::vector<uint8_t> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  // Writes the bytes in binary mode, replacing whatever the file held.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A settings file as this version writes it, with one field replaced.
std::vector<uint8_t> settingsWithField(size_t field, float value) {
  // field counts 4-byte slots from the start, so field 2 starts at byte 8; the float is copied in
  // the machine's own byte order.
  std::vector<uint8_t> bytes = encodeSettings(MachineSettings{});
  std::memcpy(&bytes[field * 4], &value, 4);
  return bytes;
}

bool defaultsInUse(MachineDocument& doc) {
  // Compares the encoded bytes of the settings in use with those of the defaults, so every stored
  // field takes part.
  return encodeSettings(doc.settings()) == encodeSettings(MachineSettings{});
}

TEST(SettingsAtStartUp, RefusedFilesStayOnDiskAndTheBuiltInValuesStayInUse) {
  std::vector<uint8_t> valid = encodeSettings(MachineSettings{});
  // Files one byte too short, one byte too long, and much too short, all cut from a valid
  // encoding.
  std::vector<uint8_t> first92(valid.begin(), valid.begin() + 92);
  std::vector<uint8_t> short140(valid.begin(), valid.begin() + 140);
  std::vector<uint8_t> long142 = valid;
  long142.push_back(7);
  std::string gcode = "G21\nG90\nG00 X0 Y0\nG01 X10 Y-10 F300\n";
  while (gcode.size() < 141) gcode += "G01 X1\n";
  // The G-code text is padded and cut to exactly 141 bytes, so only its contents, not its size,
  // can get it refused.
  gcode.resize(141);
  std::vector<uint8_t> random(141);
  // A fixed byte pattern of the valid length, the same on every run.
  for (size_t i = 0; i < random.size(); ++i) random[i] = static_cast<uint8_t>(i * 73 + 11);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"first92", first92},
      {"short140", short140},
      {"long142", long142},
      {"gcode", std::vector<uint8_t>(gcode.begin(), gcode.end())},
      {"otherversion", settingsWithField(0, 1.0f)},
      {"random", random},
      {"nancounts", settingsWithField(2, std::numeric_limits<float>::quiet_NaN())},
      {"hugeaccel", settingsWithField(7, std::numeric_limits<float>::infinity())},
  };
  for (const Case& c : cases) {
    SimSession s(std::string("refused-") + c.name);
    // Written before startUp, so start-up reads this file.
    writeBytes(s.paths.settingsFile, c.bytes);
    s.startUp();
    // Exactly one message per refused file, and it names the file's path.
    ASSERT_EQ(s.notifier.messages.size(), 1u) << c.name;
    EXPECT_NE(s.notifier.messages[0].find(s.paths.settingsFile), std::string::npos)
        << s.notifier.messages[0];
    EXPECT_FALSE(s.doc().settingsProblem().empty()) << c.name;
    EXPECT_TRUE(defaultsInUse(s.doc())) << c.name;
    s.session->close();
    // Close must leave a refused file exactly as it was, because the operator changed nothing.
    EXPECT_EQ(fileBytes(s.paths.settingsFile), c.bytes) << c.name;
  }
}

TEST(SettingsAtStartUp, RefusedFileIsReplacedOnlyOnceTheOperatorChangedSomething) {
  SimSession s("refused-changed");
  // An empty file is refused at start-up. Once the counts are changed, close writes a valid file
  // in its place.
  writeBytes(s.paths.settingsFile, {});
  s.startUp();
  s.doc().motor.setCountsPerInch(kAxisX, 12345);
  s.session->close();
  SettingsReadResult back = readSettingsFile(s.paths.settingsFile, MachineSettings{});
  ASSERT_TRUE(back.outcome.ok()) << back.outcome.reason();
  EXPECT_EQ(back.contents.values.countsPerInchX, 12345);
}

TEST(SettingsAtStartUp, OpeningAFileThatIsNoSettingsFileChangesNothing) {
  SimSession s("open-gcode");
  MachineSettings saved;
  saved.countsPerInchX = 1000;
  ASSERT_TRUE(writeSettingsFile(s.paths.settingsFile, saved).ok());
  s.startUp();
  std::string program = (s.dir / "job.gcode").string();
  std::ofstream(program) << "G00 X0 Y0\nG01 X1 Y1 F10\n";
  std::vector<uint8_t> programBefore = fileBytes(program);
  // Drains the start-up lines, so the next sent() shows only what readSettings sends.
  s.sent();
  EXPECT_FALSE(s.doc().readSettings(program));
  ASSERT_EQ(s.notifier.messages.size(), 1u);
  EXPECT_NE(s.notifier.messages[0].find(program), std::string::npos) << s.notifier.messages[0];
  EXPECT_EQ(s.doc().settings().countsPerInchX, 1000);
  // A file that is refused sends nothing to the controller and keeps the values already in use.
  EXPECT_THAT(s.sent(), ElementsAre());  // no acceleration or polarity went out
  s.session->close();
  // The settings file holds the values in use, none of the program's bytes.
  SettingsReadResult back = readSettingsFile(s.paths.settingsFile, MachineSettings{});
  ASSERT_TRUE(back.outcome.ok()) << back.outcome.reason();
  EXPECT_EQ(back.contents.values.countsPerInchX, 1000);
  // The program file that was offered as settings is left untouched.
  EXPECT_EQ(fileBytes(program), programBefore);
}

TEST(SettingsAtStartUp, ReadOnlyFileKeepsTheSettingsInMemoryAndSaysSo) {
  SimSession s("read-only");
  MachineSettings saved;
  saved.accelY = 250000;
  ASSERT_TRUE(writeSettingsFile(s.paths.settingsFile, saved).ok());
  // Only the owner may read the file, so start-up can load it but close cannot write it.
  std::filesystem::permissions(s.paths.settingsFile, std::filesystem::perms::owner_read);
  std::vector<uint8_t> before = fileBytes(s.paths.settingsFile);
  s.startUp();
  // The settings still load; the document marks them read-only and the status text says so.
  EXPECT_TRUE(s.doc().settingsReadOnly());
  EXPECT_EQ(s.doc().settings().accelY, 250000);
  ASSERT_FALSE(s.notifier.statusTexts.empty());
  EXPECT_NE(s.notifier.statusTexts.back().find("read-only"), std::string::npos);
  s.doc().motor.setCountsPerInch(kAxisY, 777);
  EXPECT_EQ(s.doc().settings().countsPerInchY, 777);  // in use all the same
  s.session->close();
  // Close reports once that it cannot write, and the file keeps its bytes.
  ASSERT_EQ(s.notifier.messages.size(), 1u);
  EXPECT_NE(s.notifier.messages[0].find("read-only"), std::string::npos);
  EXPECT_EQ(fileBytes(s.paths.settingsFile), before);
}

TEST(sendCommand, RejectedCommandIsDiagnosedShownAndLogged) {
  SimSession s("reject");
  s.startUp();
  s.session->log.setLogging(true);
  // Drains the start-up lines, so the check below sees only what the query sends.
  s.sent();
  const Outcome zz = s.panel().query("ZZ");
  EXPECT_FALSE(zz.ok());
  EXPECT_EQ(s.panel().model().commandLine, "ZZ");
  // The diagnosis queries go to the controller but not to the command line or log.
  EXPECT_THAT(s.sent(), ElementsAre("ZZ", "TC 1", "SC 1"));
  // The operator reads it in words; the log keeps the controller's codes.
  EXPECT_EQ(s.panel().model().messageLine, "The controller did not accept 'ZZ': Unrecognized command");
  // The outcome's reason is the same text the operator sees on the message line.
  EXPECT_EQ(zz.reason(), s.panel().model().messageLine);
  EXPECT_TRUE(s.panel().query("PA 1000").ok());
  // Only ZZ counts as rejected; PA 1000 was accepted.
  EXPECT_EQ(s.panel().rejectedCount(), 1);
  s.panel().sendCommand("QQ");
  EXPECT_EQ(s.panel().model().messageLine, "The controller did not accept 'QQ': Unrecognized command");

  // The status answer is used as received, line end and prompt included.
  std::ifstream in(s.session->log.fileName());
  std::string content((std::istreambuf_iterator<char>(in)), {});
  // The first log entry is compared from offset 11 on, past what the log writes before it on the
  // line; the entries after it are found anywhere in the content.
  const std::string first = "'ZZ'    --->  1: TC: 1 Unrecognized command,  SC: ";
  ASSERT_GT(content.size(), 11 + first.size());
  EXPECT_EQ(content.substr(11, first.size()), first);
  EXPECT_NE(content.find("  'PA 1000'\n"), std::string::npos);
  // The second rejection is numbered 2 in the log, after ZZ.
  EXPECT_NE(content.find("  'QQ'    --->  2: TC: 1 Unrecognized command"), std::string::npos);
}

TEST(sendCommand, NotConnectedShowsTheTextOnly) {
  RecordingNotifier notifier;
  Paths paths;
  paths.logDir = (std::filesystem::temp_directory_path() / "vorn-nc-log").string();
  Session session(std::make_unique<VirtualClock>(), nullptr, notifier, paths);
  session.panel.startLogging();
  session.log.setLogging(true);
  // Without a controller, the query still succeeds and shows on the command line, but nothing is
  // written to the log.
  EXPECT_TRUE(session.panel.query("SB 2").ok());
  EXPECT_EQ(session.panel.model().commandLine, "SB 2");
  std::ifstream in(session.log.fileName());
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "");
  // This test does not use a scratch folder, so it removes its log folder itself.
  std::filesystem::remove_all(paths.logDir);
}

}  // namespace
}  // namespace vorn
