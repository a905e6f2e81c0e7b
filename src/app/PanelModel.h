// PanelModel - the control panel's controls as plain values: what each switch, display, slide
// and text shows. The desktop program mirrors it; the core reads and writes it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/Rgb.h"

namespace vorn {

// A numeric display of a length, in display units (inches or mm).
struct LengthDisplay {
  double value = 0;
  double minimum = -1e9;
  double maximum = 1e9;
  Rgb color = colors::kGreen;
};

struct PanelModel {
  bool eStop = false;
  bool laser = false;     // "Laser" switch
  bool armed = false;     // "ARM'ed" / "Dis-ARM'ed"
  // Position readouts and their indicators, index 0 = X ... 3 = W (shown as A).
  std::array<LengthDisplay, 4> readouts{};
  std::array<std::string, 4> indicatorText{};
  std::array<Rgb, 4> indicatorColor{colors::kGreen, colors::kGreen, colors::kGreen,
                                    colors::kGreen};
  double powerKnob = 0;  // W
  std::string powerLabel = "00.0 Watts";
  bool run = false;  // "Run" / "Running"
  bool runEnabled = false;
  bool pause = false;
  bool pauseEnabled = true;
  std::string runTime = "not on";
  std::string fileName;
  double progress = 0;  // % File processed
  std::string progressCaption = "% File processed";
  double xyVelocity = 0;       // in/s, slide value
  double xyVelocityMax = 1;    // in/s
  std::string xyVelocityLabel = "XY Velocity: 0.0 ips";
  Rgb xyVelocityColor = colors::kGreen;
  bool gcodeSetsXYVelocity = false;  // "gcode can modify XY velocity:"
  bool gcodeSetsPower = false;       // "gcode can modify laser power"
  bool systemFaults = false;
  std::string systemFaultsText = "None";
  std::string commandLine = "Commands:";
  std::string messageLine = "Messages:";
  std::string rewindToolTip;
};

// Displays that live on other pages but that the status monitor fills every tick.
struct MotionReadouts {
  std::array<LengthDisplay, 4> axisVelocity{};  // jog page, in/s or mm/s
  LengthDisplay xyVectorVelocity;
  LengthDisplay xaVectorVelocity;
  std::array<Rgb, 4> minusButton{colors::kButtonFace, colors::kButtonFace, colors::kButtonFace,
                                 colors::kButtonFace};
  std::array<Rgb, 4> plusButton{colors::kButtonFace, colors::kButtonFace, colors::kButtonFace,
                                colors::kButtonFace};
  LengthDisplay optionsX;  // motion options window
  LengthDisplay optionsY;
};

}  // namespace vorn
