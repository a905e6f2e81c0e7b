// RasterHost - everything the raster engraving needs from the rest of the program, and nothing
// more: the control panel's command channel and job flag, the direct array download to the
// controller, the command log, the clock, the X and Y counts per inch, the run start time of
// the run-time display, and the jog page's go-to-XY-home move. The control panel implements it;
// tests implement it with a recorder.
#pragma once

#include <cstdint>
#include <string>

#include "core/Clock.h"

namespace vorn {

// What became of a line's download into the controller's array. Busy: the controller could not
// take it yet, and a second try may place it; Refused: anything else that did not arrive.
enum class LineDownload { Accepted, Busy, Refused };

struct LineDownloadResult {
  LineDownload outcome = LineDownload::Accepted;
  std::string reason;    // why it was not accepted, in the controller library's words
  int32_t status = 0;    // the library's status, only for the engraving's log line, which shows it
  uint32_t written = 0;  // the library's count of bytes written
};

class RasterHost {
 public:
  virtual ~RasterHost() = default;

  // The panel's sendCommand: shows, sends, diagnoses a rejected command and logs it (the
  // engraving goes on either way).
  virtual void sendCommand(const std::string& text) = 0;

  // The controller library's array download, made directly (not through sendCommand, not
  // logged): values `data` (`bytes` characters, comma-separated) into elements first..last of
  // array `name`.
  virtual LineDownloadResult downloadArray(const char* name, uint16_t first, uint16_t last,
                                           const char* data, uint32_t bytes) = 0;

  // The command log's write(text, detail) with an empty detail.
  virtual void logLine(const std::string& text) = 0;

  // The clock for the task timer and the retry wait.
  virtual Clock& clock() = 0;

  // Encoder counts per inch of X and Y from the machine settings, read at every line.
  virtual float countsPerInchX() const = 0;
  virtual float countsPerInchY() const = 0;

  // The panel's job flag: while set, each status tick calls RasterEngraver::sendNextLine.
  // The emergency stop clears it on the panel side.
  virtual bool rasterActive() const = 0;
  virtual void setRasterActive(bool active) = 0;

  // Why RUN may not start now (another job has the machine, the emergency stop is latched);
  // empty when it may. Asked from the machine's state every time, never remembered: however a
  // job ended, the answer follows.
  virtual std::string startRefusal() const = 0;
  // Says why RUN was refused where the operator reads refusals (the panel's message line).
  virtual void showRefusal(const std::string& reason) { (void)reason; }

  // Marks now as the start of a run for the panel's "Run Time" display.
  virtual void markRunStart() = 0;

  // The panel's Laser lamp: on while a line that burns runs, off otherwise.
  virtual void showLaser(bool on) = 0;

  // The jog page's go-to-XY-home move (ends a run and follows the operator's stop).
  virtual void goToXYHome() = 0;
};

}  // namespace vorn
