// GcodePreview - runs the interpreter over a whole program without moving anything: the
// bounding box, the centre offset, and the fixed stores of rapid and feed points that the path
// plot and the 3D view draw.
#pragma once

#include <cstddef>
#include <vector>

#include "gcode/GcodeInterpreter.h"
#include "gcode/GcodeProgram.h"

namespace vorn::gcode {

// Six vectors of fixed size, kept for the program's life and shared with the path plot and the
// 3D view. Slots beyond the points filled hold 0.
struct PreviewStores {
  static constexpr size_t kFeedSize = 350000;
  static constexpr size_t kRapidSize = 35000;
  // Feed points beyond this are dropped.
  static constexpr size_t kFeedCap = 349990;

  std::vector<double> feedX, feedY, feedZ;     // display units
  std::vector<double> rapidX, rapidY, rapidZ;  // display units; start and end of each G00, in pairs

  // Gives every store its fixed size and sets every value to 0.
  void reset();
};

// What a preview found; the page copies it onto the path page's edits.
struct PreviewResult {
  double xMinimum = 0, xMaximum = 0;  // display units; the box always includes the origin
  double yMinimum = 0, yMaximum = 0;
  double zMin = 0, zMax = 0;        // display units; the first Z word sets both
  double offsetX = 0, offsetY = 0;  // "Offset from 0": the centre of the X/Y box
  size_t listLines = 0;             // the position slide's range is 0 … listLines
  size_t rapidMovesStored = 0;
  size_t rapidMovesDropped = 0;  // past the store's 17,500 moves; the first ones are kept
  size_t feedPointsStored = 0;
  size_t feedPointsDropped = 0;  // past the 349,990 cap
};

// Scans `program` with `interpreter` (the page's own `modal`, which is not reset between
// previews; a fresh word record each time), filling `stores`. The first Z word's range goes
// into the result, not to the path page: the page takes the whole result afterwards.
PreviewResult previewProgram(const GcodeProgram& program, GcodeInterpreter& interpreter,
                             GcodeModal& modal, PreviewStores& stores);

}  // namespace vorn::gcode
