// RememberedChoices - what the operator set and expects to find again at the next start, kept
// per user in the profile: the Constraints page, the XY velocity, the power knob, the "gcode
// can modify" switches, and the main window's size, place and front page. Written when the
// program ends, read once the window is built.
#pragma once

#include <QSettings>

namespace vorn {
class Workbench;
}

namespace vorn::ui {

class MainWindow;

// Writes the choices into `profile`.
void rememberChoices(QSettings& profile, Workbench& bench, const MainWindow& window);
// Puts remembered choices back; a value never remembered keeps its default. The XY velocity
// goes to the controller as the slide would send it. True when the window's geometry was
// restored (so the default size is not needed).
bool restoreChoices(QSettings& profile, Workbench& bench, MainWindow& window);
// Forgets every remembered choice.
void forgetChoices(QSettings& profile);

}  // namespace vorn::ui
