#include "ui/ButtonHelp.h"

#include <QAbstractButton>
#include <QHash>
#include <QWidget>

#include "ui/Widgets.h"

namespace vorn::ui {

namespace {

const QHash<QString, QString>& table() {
  static const QHash<QString, QString> help = {
      // Laser path page.
      {"Lock XY scale", "On: a change of the X or Y scaler redraws the program at once"},
      {"Grid OFF", "Shows or hides the graph's grid lines"},
      {"Grid ON", "Shows or hides the graph's grid lines"},
      {"Remove Offsets", "Moves the program so that its minimum corner sits at the origin"},
      {"Center XY", "Centres the program on the origin"},
      {"Curser: Free", "Free: the blue cursor goes anywhere. Locked: it snaps to the program's path"},
      {"Curser: Locked", "Free: the blue cursor goes anywhere. Locked: it snaps to the program's path"},
      // G-code page.
      {"gcode File...", "Opens a G-code program (also File > Open, Ctrl+O)"},
      {"...Re-read", "Reads the current file again"},
      {"DMC log On", "Writes every controller command and answer to the day's command log"},
      {"DMC log Off", "Writes every controller command and answer to the day's command log"},
      {"run", "Runs the loaded program (the panel's Run does the same)"},
      {"pause", "Pauses the running program (Esc)"},
      {"rewind", "Rewinds a paused program to its first line"},
      // Import page.
      {" dxf File...", "Chooses a DXF drawing to convert (also File > Open, Ctrl+O)"},
      {"Generate gcode", "Converts the drawing into a G-code program beside it and loads it on the G-code page"},
      {"Home brew", "The converter: Home brew (built in, can sort) or the reader control's"},
      {"Reader control", "The converter: Home brew (built in, can sort) or the reader control's"},
      {"Sort objects", "Orders the cuts into a shorter path (built-in converter only)"},
      {"entities", "Lists the drawing's entities"},
      {"regen", "Redraws the drawing"},
      {"inches", "The units the layer velocities are given in"},
      {"mm", "The units the layer velocities are given in"},
      // 3D path page.
      {"Color ...", "Chooses the colour of the cursor's plane"},
      {"XY Plane", "Shows the cursor's plane or looks along this plane"},
      {"YZ Plane", "Shows the cursor's plane or looks along this plane"},
      {"XZ Plane", "Shows the cursor's plane or looks along this plane"},
      {"Plot Mouse", "On: the mouse reads the path's coordinates. Off: dragging turns the view"},
      {"Autoscale", "Fits the axes to the path"},
      {"Max Scale", "Sets the axes to the machine's whole travel"},
      {"Grids", "Shows or hides the X and Y grid lines"},
      {"Plot motion", "Not available: this control has no action yet"},
      {"Plot GCode", "Draws the loaded program again"},
      {"Erase", "Clears the graph"},
      // Materials library page.
      {"File...", "Opens a materials library file"},
      {"Save...", "Saves the materials library"},
      {"Add", "Adds the material as a new item"},
      {"Update", "Updates the selected item"},
      {"Delete", "Deletes the selected item"},
      {"Set Defaults", "Restores the default values"},
      {"Apply", "Applies the selected material's settings"},
      {"Cancel", "Discards the changes"},
      // Constraints page.
      {"Use M04 for ON", "M04 switches the laser on in programs"},
      {"Use M05 for OFF", "M05 switches the laser off in programs"},
      {"X Jogging", "Allows jogging X"},
      {"Y Jogging", "Allows jogging Y"},
      {"G-code Z value less than:", "Programs' Z moves below this value are limited to it"},
      {"Inhibit Z motion by Gcode command", "Programs do not move Z"},
      {"Lathe Mode", "Drives the A axis in place of Y"},
      {"Generate E-Stop event", "A servo fault stops the machine as the E Stop does"},
      // Jog page.
      {"go XY Home", "Moves X and Y to their Home positions"},
      {"go XY Datum 1", "Moves X and Y to their Datum 1 positions"},
      {"go XA Home", "Moves X and A to their Home positions"},
      {"go XA Datum 1", "Moves X and A to their Datum 1 positions"},
      {"Reverse", "Jogs A continuously backwards while on"},
      {"Forward", "Jogs A continuously forwards while on"},
      {"Machine Home", "Finds the machine's home switches on X and Y"},
      {"XY zig-zag", "Runs the alignment pattern"},
      // Pulse generator page.
      {"1", "Selects the pulse generator's range 1"},
      {"2", "Selects the pulse generator's range 2"},
      {"3", "Selects the pulse generator's range 3"},
      {"4", "Selects the pulse generator's range 4"},
      {"Real time  dcb commanding", "Sends every change to the pulse generator at once"},
      // Raster page.
      {" File...", "Chooses a picture to engrave (also File > Open, Ctrl+O)"},
      {"reset XY perspective", "Looks at the preview from above again"},
      {"RUN", "Engraves the picture line by line"},
      {"Processing.", "Engraving; click to stop"},
      {"Do Column Test", "Engraves a test column to set the holdoffs"},
      // Motion options window.
      {"zero", "Sets this readout to 0"},
      {"x >", "Moves X to its Home position"},
      {"y >", "Moves Y to its Home position"},
      // Motor configuration window.
      {"enabled", "Switches the axis's motor on or off"},
      {"disabled", "Switches the axis's motor on or off"},
      {"normal", "The direction the axis's motor and encoder count in"},
      {"reversed", "The direction the axis's motor and encoder count in"},
      {"stepper", "Z motor type; switch the Z servo off to change it"},
      {"servo", "Z motor type or amplifier output; switch the Z servo off to change it"},
      {"D/A output", "Z amplifier output; switch the Z servo off to change it"},
      {"CN ,1", "The direction Machine Home searches in"},
      {"CN ,-1", "The direction Machine Home searches in"},
      // Zero axis dialog, about box, message boxes.
      {"X", "Zeroes the X readout"},
      {"Y", "Zeroes the Y readout"},
      {"Z", "Zeroes the Z readout"},
      {"A", "Zeroes the A readout"},
      {"All", "Zeroes every readout"},
      {"OK", "Closes the window"},
      {"User guide...", "Opens the user guide"},
  };
  return help;
}

}  // namespace

QString buttonHelp(const QString& caption) { return table().value(caption); }

void addButtonHelp(QWidget* root) {
  for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
    if (!button->toolTip().isEmpty()) continue;
    QString help = buttonHelp(button->text());
    if (auto* toggle = qobject_cast<SwitchButton*>(button); toggle && help.isEmpty()) {
      help = buttonHelp(toggle->offText());
      if (help.isEmpty()) help = buttonHelp(toggle->onText());
    }
    if (!help.isEmpty()) button->setToolTip(help);
  }
}

}  // namespace vorn::ui
