// RunBound - the desktop program's G-code run on a controller elsewhere held to its bound: the
// motion left from the line the machine has reached, at the pace of the program's estimate
// (see JobBound). A controller that is still busy past it is not doing the job, and the run is
// stopped as a fault ("ST", "CB 2"), as a headless run is. Without an estimate only the
// panel's stall check watches the run.
#pragma once

#include "app/JobBound.h"

namespace vorn {

class Workbench;

class RunBound {
 public:
  // Every tick, after the run's tick and its time left.
  void follow(Workbench& bench);

  // Off for the simulated controller, which keeps the machine's pace itself.
  bool enabled = false;

 private:
  JobBound bound_;
  bool firstPoint_ = true;
};

}  // namespace vorn
