#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "SimSession.h"
#include "app/LaserGate.h"
#include "controller/CommandLog.h"

namespace vorn {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using vorn::test::SimSession;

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
  EXPECT_EQ(s.view().identification,
            s.simulator->config().versionText + " SR# " +
                std::to_string(s.simulator->config().serialNumber));
  EXPECT_EQ(s.view().model.messageLine, s.view().identification);
  EXPECT_TRUE(s.notifier.messages.empty());
  EXPECT_EQ(s.doc().settingsReady, 1);
  EXPECT_FALSE(s.notifier.noticeShown);
  ASSERT_EQ(s.notifier.notices.size(), 1u);
  EXPECT_EQ(s.notifier.notices[0], "Notice! Doing Galil programming...Standby...");
  EXPECT_FALSE(s.view().model.runEnabled);
  EXPECT_TRUE(s.view().model.pauseEnabled);
  EXPECT_EQ(s.view().model.rewindToolTip, "Rewind to beginning of file");
}

TEST(StartUp, ControllerReportsBusyUntilItsSetUpHasRun) {
  SimSession s("busy");
  ASSERT_TRUE(s.startUp());
  EXPECT_NE(s.simulator->generalStatus() & 0x80, 0);  // #AUTO is still marking Rasterx
  s.tick(5);
  EXPECT_EQ(s.simulator->generalStatus() & 0x80, 0);
}

TEST(StartUp, MissingProgramFileShowsTheErrorButKeepsTheLink) {
  SimSession s("noprogram", /*withProgram=*/false);
  EXPECT_FALSE(s.startUp());
  std::vector<std::string> sent = s.sent();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "XQ#AUTO"), 0);
  ASSERT_EQ(s.notifier.messages.size(), 1u);
  EXPECT_EQ(s.notifier.messages[0].rfind(kSeriousError, 0), 0u) << s.notifier.messages[0];
  EXPECT_EQ(s.notifier.messages[0], std::string(kSeriousError) + "Cannot read the program file");
  EXPECT_EQ(s.view().model.messageLine, "Not connected with Galil 1800 controller");
  // Commands still go out afterwards.
  s.view().SendCommand("SB 3");
  EXPECT_THAT(s.sent(), ElementsAre("SB 3"));
}

TEST(StartUp, WithoutControllerOnlyTheBoxAndTheMessage) {
  RecordingNotifier notifier;
  Paths paths;
  paths.settingsFile = "/nonexistent/vorn V 4.settings";
  paths.logDir = "/nonexistent/";
  paths.dataDir = "/nonexistent";
  Session session(std::make_unique<VirtualClock>(), nullptr, notifier, paths);
  EXPECT_FALSE(session.startUp());
  ASSERT_EQ(notifier.messages.size(), 1u);
  EXPECT_EQ(notifier.messages[0].rfind(kSeriousError, 0), 0u);
  EXPECT_EQ(session.view.model.messageLine, "Not connected with Galil 1800 controller");
  EXPECT_EQ(session.view.controllerConnected, 0);
  // Run without a controller springs back.
  session.view.runSwitched(true);
  EXPECT_FALSE(session.view.model.run);
  EXPECT_EQ(session.view.model.messageLine, "Galil controller is not functional");
  session.doc.settingsFile.clear();  // nothing to write in this test
}

TEST(StartUp, SerialNumberThatIsNotANumberGivesZero) {
  SimSession s("serial");
  s.simulator->rejectPattern("MG _BN");
  s.startUp();
  EXPECT_EQ(s.view().identification,
            s.simulator->config().versionText + " SR# 0");
}

TEST(StartUp, SettingsFileIsLoadedAndWrittenBackAtClose) {
  SimSession s("settings");
  MachineSettings saved;
  saved.countsPerInchX = 1000;
  saved.accelX = 123456;
  saved.polarityZ = false;
  ASSERT_EQ(writeSettingsFile(s.paths.settingsFile, saved), "");
  s.startUp();
  EXPECT_EQ(s.doc().settings().countsPerInchX, 1000);
  EXPECT_EQ(s.doc().settings().accelX, 123456);
  // Loading sends no acceleration (not ready yet) but does send the Z polarity sequence.
  const auto& all = s.simulator->transcript();
  EXPECT_EQ(std::count(all.begin(), all.end(), "AC 123456"), 0);
  EXPECT_EQ(std::count(all.begin(), all.end(), "MTZ=-1;CE ,,2"), 1);
  s.doc().motor.setCountsPerInch(kAxisY, 777);
  s.session->close();
  SettingsReadResult back = readSettingsFile(s.paths.settingsFile, MachineSettings{});
  ASSERT_TRUE(back.ok);
  EXPECT_EQ(back.contents.values.countsPerInchY, 777);
  EXPECT_EQ(std::filesystem::file_size(s.paths.settingsFile), 141u);
}

TEST(StartUp, ShortSettingsFileIsReportedAndValuesKept) {
  SimSession s("short");
  std::ofstream(s.paths.settingsFile, std::ios::binary) << "abc";
  s.startUp();
  ASSERT_EQ(s.notifier.messages.size(), 1u);
  EXPECT_NE(s.notifier.messages[0].find("too short"), std::string::npos);
  EXPECT_EQ(s.doc().settings().countsPerInchX, 20000);
}

TEST(SendCommand, RejectedCommandIsDiagnosedShownAndLogged) {
  SimSession s("reject");
  s.startUp();
  s.session->log.setLogging(true);
  s.sent();
  EXPECT_EQ(s.view().SendCommand("ZZ"), 1);
  EXPECT_EQ(s.view().model.commandLine, "ZZ");
  // The diagnosis queries go to the controller but not to the command line or log.
  EXPECT_THAT(s.sent(), ElementsAre("ZZ", "TC 1", "SC 1"));
  const std::string message = s.view().model.messageLine;
  EXPECT_EQ(message.rfind(" 1: TC: 1 Unrecognized command,  SC: ", 0), 0u) << message;
  EXPECT_EQ(s.view().SendCommand("PA 1000"), 0);
  EXPECT_EQ(s.view().rejectedCount, 1);
  EXPECT_EQ(s.view().SendCommand("QQ"), 1);
  EXPECT_EQ(s.view().model.messageLine.rfind(" 2: TC:", 0), 0u);

  // The status answer is used as received, line end and prompt included.
  std::ifstream in(s.session->log.fileName());
  std::string content((std::istreambuf_iterator<char>(in)), {});
  std::string first = "'ZZ'    ---> " + message + "\n";
  ASSERT_GT(content.size(), 11 + first.size());
  EXPECT_EQ(content.substr(11, first.size()), first);
  EXPECT_NE(content.find("  'PA 1000'\n"), std::string::npos);
  EXPECT_NE(content.find("  'QQ'    --->  2: TC: 1 Unrecognized command"), std::string::npos);
}

TEST(SendCommand, NotConnectedShowsTheTextOnly) {
  RecordingNotifier notifier;
  Paths paths;
  paths.logDir = (std::filesystem::temp_directory_path() / "vorn-nc-log").string();
  Session session(std::make_unique<VirtualClock>(), nullptr, notifier, paths);
  session.view.pageSetCreated = true;
  session.log.setLogging(true);
  EXPECT_EQ(session.view.SendCommand("SB 2"), 0);
  EXPECT_EQ(session.view.model.commandLine, "SB 2");
  std::ifstream in(session.log.fileName());
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "");
  std::filesystem::remove_all(paths.logDir);
}

}  // namespace
}  // namespace vorn
