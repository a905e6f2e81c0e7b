// GcodePreview - runs the interpreter over a whole program without moving anything: the
// bounding box, the centre offset, and the fixed stores of rapid and feed points that the path
// plot and the 3D view draw.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "core/LargeTable.h"
#include "gcode/GcodeInterpreter.h"
#include "gcode/GcodeProgram.h"

namespace vorn::gcode {

// One connected piece of the program's path, display units.
struct PreviewPath {
  std::vector<double> x, y, z;
  size_t size() const { return x.size(); }
  void append(double px, double py, double pz) {
    x.push_back(px);
    y.push_back(py);
    z.push_back(pz);
  }
};

// The program as the plots draw it: every cut (a run of G01/G02/G03 moves without a rapid in
// between) as its own path starting where the cut starts, and every rapid move that goes
// somewhere as a path of its start and end. Arcs are drawn as arcs, ending on their end point.
struct PreviewPaths {
  // Arcs are drawn with one point for every this many degrees of their sweep (at least 8).
  static constexpr double kArcStepDegrees = 3.0;

  std::vector<PreviewPath> cuts;
  std::vector<PreviewPath> rapids;
  size_t cutPoints = 0;  // points over all cuts; past PreviewStores::kFeedCap they are dropped

  void clear() {
    cuts.clear();
    rapids.clear();
    cutPoints = 0;
  }
};

// Six vectors of fixed size, kept for the program's life and shared with the path plot and the
// 3D view. Slots beyond the points filled hold 0. Beside them, the same program as separate
// paths, which is what the plots draw.
struct PreviewStores {
  static constexpr size_t kFeedSize = 350000;
  static constexpr size_t kRapidSize = 35000;
  // Feed points beyond this are dropped.
  static constexpr size_t kFeedCap = 349990;

  LargeTable<double> feedX, feedY, feedZ;      // display units; 2.8 MB each, on 2 MiB pages
  std::vector<double> rapidX, rapidY, rapidZ;  // display units; start and end of each G00, in pairs
  PreviewPaths paths;

  // Gives every store its fixed size and sets every value to 0; empties the paths.
  void reset();
};

// What a preview found; the page copies it onto the path page's edits.
struct PreviewResult {
  // Display units; the box always includes the origin and the whole sweep of every arc.
  double xMinimum = 0, xMaximum = 0;
  double yMinimum = 0, yMaximum = 0;
  double zMin = 0, zMax = 0;        // display units; the first Z word sets both
  double offsetX = 0, offsetY = 0;  // "Offset from 0": the centre of the X/Y box
  size_t listLines = 0;             // the position slide's range is 0 … listLines
  size_t rapidMovesStored = 0;
  size_t rapidMovesDropped = 0;  // past the store's 17,500 moves; the first ones are kept
  size_t feedPointsStored = 0;
  size_t feedPointsDropped = 0;  // past the 349,990 cap
  size_t rapidMoves = 0;  // G00 moves that go somewhere (a rapid-mode line without a move is none)
  size_t cuts = 0;        // separate cut paths
};

// Scans `program` with `interpreter`, filling `stores`. Every preview starts from a fresh word
// record and resets `modal`, so the same file always previews the same, whatever was loaded
// before. The first Z word's range goes
// into the result, not to the path page: the page takes the whole result afterwards.
PreviewResult previewProgram(const GcodeProgram& program, const GcodeInterpreter& interpreter,
                             GcodeModal& modal, PreviewStores& stores);

// The preview one line at a time, for a caller that parses each line once for several scans
// (previewProgram is a loop over it). With `stores`, the points are kept as previewProgram
// keeps them; without, they are only counted, and the result is the same.
class PreviewBuilder {
 public:
  // Reads the panel's inputs and units through `panel`.
  PreviewBuilder(InterpreterHost& panel, const PathOffsets& offsets, PreviewStores* stores);
  ~PreviewBuilder();
  PreviewBuilder(const PreviewBuilder&) = delete;
  PreviewBuilder& operator=(const PreviewBuilder&) = delete;

  // The interpreter a line is parsed with (units not applied): its host puts the first Z word
  // into the box and passes the other panel actions on to `panel`.
  GcodeInterpreter& interpreter();
  // The next list line, as the parse left its words and modes.
  void add(const GcodeWords& current, const GcodeModal& modal);
  // The result once `listLines` lines have been added.
  PreviewResult finish(size_t listLines);

 private:
  struct Scan;
  std::unique_ptr<Scan> scan_;
};

}  // namespace vorn::gcode
