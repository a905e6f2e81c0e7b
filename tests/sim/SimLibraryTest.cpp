// The simulated controller behind the library interface and ControllerLink.
#include <gtest/gtest.h>

#include <cstring>

#include "controller/ControllerLink.h"
#include "controller/LibrarySupport.h"
#include "core/Clock.h"
#include "sim/SimLibrary.h"

namespace vorn::sim {
namespace {

TEST(SimLibrary, ServesControllerOneThroughTheLink) {
  VirtualClock clock;
  SimLibrary library(clock);
  ControllerLink link(library);
  link.controllerNumber = 1;
  ASSERT_TRUE(link.open().ok());

  char buffer[128];
  ASSERT_TRUE(link.versionText(buffer, sizeof buffer).ok());
  EXPECT_NE(std::strstr(buffer, "SIMULATED"), nullptr);
  EXPECT_TRUE(link.command("MG _BN", buffer, sizeof buffer).ok());
  EXPECT_EQ(std::atoi(buffer), 18461);
  // The answer is cut to the buffer and terminated.
  char small[8];
  link.command("KP ?,?,?,?", small, sizeof small);
  EXPECT_EQ(std::strlen(small), 7u);
  EXPECT_FALSE(link.command("foo", buffer, sizeof buffer).ok());
  EXPECT_STREQ(buffer, "?");

  DmcHandle handle = link.lookupHandle();
  ASSERT_NE(handle, -1);
  int32_t timeout = 0;
  library.setTimeout(handle, 500);
  library.getTimeout(handle, &timeout);
  EXPECT_EQ(timeout, 500);

  link.command("PR 20000;BGX", buffer, sizeof buffer);
  clock.advance(std::chrono::seconds(3));
  link.refreshRecord(0);
  uint16_t type = 0;
  int32_t value = 0;
  ASSERT_TRUE(link.readRecordItem(dmc::kItemPosition, 1, &type, &value).ok());
  EXPECT_EQ(value, 20000);
  EXPECT_EQ(link.readRecordItem(dmc::kItemPosition, 9, &type, &value).code, dmc::kError);

  EXPECT_EQ(library.downloadFile(handle, "/no/such/file.dmc", nullptr), dmc::kFileError);
  EXPECT_EQ(library.command(99, "TP", buffer, sizeof buffer), dmc::kBadHandle);
  link.close();
  EXPECT_EQ(library.command(handle, "TP", buffer, sizeof buffer), dmc::kBadHandle);
}

// What the link answers other modules: the library's words for a failure, and for an array
// download whether a second try may place it.
TEST(SimLibrary, TheLinkAnswersWithTheLibrarysWordsAndTellsABusyArrayDownload) {
  VirtualClock clock;
  SimLibrary library(clock);
  ControllerLink link(library);
  link.controllerNumber = 1;
  ASSERT_TRUE(link.open().ok());
  char buffer[64];
  const LinkAnswer refused = link.command("foo", buffer, sizeof buffer);
  EXPECT_EQ(refused.status, LinkStatus::Failed);
  EXPECT_EQ(refused.reason, libraryStatusText(refused.code));
  EXPECT_FALSE(refused.reason.empty());
  EXPECT_EQ(link.lastFailure(), refused.reason);

  ASSERT_TRUE(link.command("DM Rasterx[10]", buffer, sizeof buffer).ok());
  const std::string values = "1,2,3";
  uint32_t written = 99;
  library.controller().injectArrayBusyOnce();
  const LinkAnswer busy = link.arrayDownload("Rasterx", 0, 2, values.data(), 5, &written);
  EXPECT_EQ(busy.status, LinkStatus::Busy);
  EXPECT_EQ(busy.code, dmc::kError);
  EXPECT_EQ(written, 0u);
  const LinkAnswer placed = link.arrayDownload("Rasterx", 0, 2, values.data(), 5, &written);
  EXPECT_TRUE(placed.ok());
  EXPECT_TRUE(placed.reason.empty());
  EXPECT_EQ(written, 5u);
  const LinkAnswer missing = link.arrayDownload("Nothere", 0, 2, values.data(), 5, &written);
  EXPECT_EQ(missing.status, LinkStatus::Failed);
  EXPECT_EQ(missing.reason, libraryStatusText(dmc::kArrayRefused));
  link.close();
  // Closed, nothing is sent and the answer says why.
  const LinkAnswer closed = link.command("TP", buffer, sizeof buffer);
  EXPECT_EQ(closed.status, LinkStatus::Failed);
  EXPECT_EQ(closed.reason, libraryStatusText(dmc::kNotConnected));
}

TEST(SimLibrary, OnlyControllerOneExists) {
  VirtualClock clock;
  SimLibrary library(clock);
  DmcHandle handle = 7;
  EXPECT_NE(library.open(2, 0, &handle), 0);
  EXPECT_EQ(handle, -1);
  EXPECT_NE(library.lookupHandle(1, &handle), 0);
}

}  // namespace
}  // namespace vorn::sim
