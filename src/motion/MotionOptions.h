// MotionOptions - the floating "Motion Options" window: the units switch, X and Y readouts with
// "zero" buttons, an X/Y jog cross, moves to the window's own X and Y home, and mirrors of the
// jog page's XY feed slide and "Machine Home" toggle. Its values are its own, separate from the
// jog page's values of the same names, and are not saved.
#pragma once

#include <string>

#include "app/PanelModel.h"

namespace vorn {

class MotionHost;
class JogPanel;

struct OptionsModel {
  bool inches = true;  // "inches" / "mm" radio buttons
  // Lengths in display units. The X and Y positions live in the panel's MotionReadouts.
  LengthDisplay jogDistance{0.1, 0, 600};  // "JOG Distance"
  LengthDisplay xHome{0, -20, 20};         // "x >" row
  LengthDisplay yHome{0, -20, 20};         // "y >" row
  LengthDisplay xDatum{1, -20, 20};
  LengthDisplay yDatum{1, -20, 20};
  double rapidPercent = 100;  // "Rapid Speed 100%" slide, percent
  std::string rapidCaption = "Rapid Speed 100%";
  Rgb rapidColor = colors::kGreen;
  bool machineHome = false;      // "Machine Home"
  bool continuous = false;       // "Continuous" (no action)
  bool jogToCurserDrag = false;  // "Jog to curser drag" (no action)
  // The window: created hidden, shown top-most at screen position (100, 100).
  bool visible = false;
  bool topMost = false;
  int left = 100, top = 100;
};

class MotionOptions {
 public:
  MotionOptions(MotionHost& host, JogPanel& jog);
  MotionOptions(const MotionOptions&) = delete;
  MotionOptions& operator=(const MotionOptions&) = delete;

  // The panel's "Options..." button.
  void show();

  void inchesClicked();
  void mmClicked();
  void zeroX();  // "zero" under X
  void zeroY();  // "zero" under Y
  void jogXPlus();
  void jogXMinus();
  void jogYPlus();
  void jogYMinus();
  void goXHome();  // "x >"
  void goYHome();  // "y >"
  void goXYHome();
  void goXYDatum();
  // The rapid speed slide moved by the operator.
  void rapidSpeedChanged(double percent);
  void setMachineHome(bool on);
  // Follows the panel's units when they change elsewhere (G20/G21, the radio buttons).
  void unitsChanged();

  OptionsModel model;

 private:
  void jog(int axis, bool minus);
  void xyMove(const char* text, const LengthDisplay& x, const LengthDisplay& y);

  MotionHost& host_;
  JogPanel& jog_;
};

}  // namespace vorn
