// The main of the desktop program's widget tests: a QApplication on the offscreen platform, with
// the profile (recent files, the remembered pulse port and choices) and the per-user data in
// scratch folders, never the user's; text in the suite's own font set.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

int main(int argc, char** argv) {
  QTemporaryDir profile;
  qputenv("XDG_CONFIG_HOME", profile.path().toUtf8());
  QTemporaryDir data;
  qputenv("XDG_DATA_HOME", data.path().toUtf8());
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // The suite's own fonts unless a test run names a font set: sizes and fits do not depend on
  // what the machine has installed.
  if (qEnvironmentVariableIsEmpty("FONTCONFIG_FILE")) {
    qputenv("FONTCONFIG_FILE", VORN_BINARY_DIR "/tests/ui/fonts/dejavu.conf");
    qputenv("VORN_TEST_FONTS", "DejaVu Sans|DejaVu Sans Mono");
  }
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
