/*
 * Checks a ControllerLink over NoController: its starting fields, the refusal of controller
 * numbers outside 1 to 16, and that while unconnected every call returns an error code and leaves
 * the caller's buffers alone, while close still succeeds.
 */
#include "controller/ControllerLink.h"

#include <gtest/gtest.h>

#include "app/Session.h"

namespace vorn {
namespace {

TEST(ControllerLink, NewLinkState) {
  NoController library;
  ControllerLink link(library);
  EXPECT_EQ(link.controllerNumber, 0);
  EXPECT_EQ(link.notifyWindow, 0u);
  EXPECT_EQ(link.handle, -1);
  EXPECT_EQ(link.connected, 0);
  EXPECT_EQ(link.lastResult, 0);
}

TEST(ControllerLink, ControllerNumberOutsideOneToSixteenIsRefused) {
  NoController library;
  ControllerLink link(library);
  for (uint16_t number : {0, 17, 200}) {
    link.controllerNumber = number;
    // The number is refused before the library is used; lastResult keeps the code, and no handle
    // is found.
    EXPECT_EQ(link.open().code, dmc::kBadControllerNumber) << number;
    EXPECT_EQ(link.lastResult, dmc::kBadControllerNumber);
    EXPECT_EQ(link.connected, 0);
    EXPECT_EQ(link.lookupHandle(), -1);
  }
}

TEST(ControllerLink, CommandsWhileNotConnectedGiveMinusSix) {
  NoController library;
  ControllerLink link(library);
  link.controllerNumber = 1;
  EXPECT_EQ(link.open().code, dmc::kError);  // the library's own status is passed on
  EXPECT_EQ(link.handle, -1);
  char response[16] = "untouched";
  EXPECT_EQ(link.command("TP", response, sizeof response).code, dmc::kNotConnected);
  // kNotConnected comes back without the response buffer being written.
  EXPECT_STREQ(response, "untouched");
  // Record reads return the stored result unchanged without calling the library.
  uint16_t type = 0;
  int32_t value = 42;
  EXPECT_EQ(link.readRecordItem(dmc::kItemPosition, 1, &type, &value).code, dmc::kNotConnected);
  EXPECT_EQ(value, 42);
  EXPECT_TRUE(link.close().ok());
  EXPECT_EQ(link.connected, 0);
}

}  // namespace
}  // namespace vorn
