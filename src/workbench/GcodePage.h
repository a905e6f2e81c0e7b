// GcodePage - the G-code page's model: the program list, the job file it came from (opened from
// the page's dialog, written by the import page, re-read by "Reload"), and the preview that
// draws it on the laser path page and the 3D path view. Running it is the GcodeRunner's job.
#pragma once

#include <string>

#include "gcode/GcodePreview.h"
#include "gcode/GcodeProgram.h"
#include "gcode/ProgramCheck.h"

namespace vorn {

class ControlPanel;
class MotionPages;
class ToolpathPage;
namespace gcode {
class GcodeRunner;
}

class GcodePage {
 public:
  GcodePage(ControlPanel& panel, ToolpathPage& toolpath) : panel_(panel), toolpath_(toolpath) {}
  GcodePage(const GcodePage&) = delete;
  GcodePage& operator=(const GcodePage&) = delete;

  // The runner and the motion pages exist once the panel has started; until then nothing is
  // previewed or checked.
  void attach(gcode::GcodeRunner& runner, MotionPages& motion);

  // Opens a program file (the dialog's choice); false when the file cannot be read.
  bool openProgram(const std::string& path);
  // Makes `path` the job file and reads it again (the import page's freshly written program).
  bool openJobFile(const std::string& path);
  // Re-reads the current job file; false when there is none or it cannot be read.
  bool reloadProgram();
  // Draws the list on the laser path page and the 3D path view.
  void previewProgram();
  // After a load: ends any run and checks the program, naming the first line the machine
  // cannot carry out on the panel.
  void programLoaded();
  // Draws the last preview's cuts and rapid moves on the 3D path view.
  void plotToolpath();
  // Chooses how the program's words are read; a loaded program is previewed and checked again.
  // Refused (false) while a run holds the machine.
  bool setDialect(const gcode::DialectChoice& choice);
  // The words of a checked program that the panel's switches make inert ("line 3: M04 has no
  // effect while ..."), empty when there are none; the load shows it on the message line.
  std::string inertWords(const gcode::ProgramCheck& check) const;

  // The page's "run", "pause" and "rewind": each asks the panel's gate first, as the panel's
  // own Run, Pause and rewind do, so neither a latched E Stop nor another job is passed by.
  void runClicked();
  void pauseClicked();
  void rewindClicked();

  gcode::GcodeProgram program;
  gcode::PreviewStores stores;
  gcode::GcodeModal previewModal;
  // "G-code dialect" and its maximum S: how the program's words are read.
  gcode::DialectChoice dialect;
  gcode::PreviewResult lastPreview;
  std::string programPath;  // the page's path field: full path of the last opened file
  std::string jobFileName;  // the current job file name, without its folder
  std::string jobFolder;    // where the job file is, for re-reading

 private:
  void setJobFile(const std::string& path);

  ControlPanel& panel_;
  ToolpathPage& toolpath_;
  gcode::GcodeRunner* runner_ = nullptr;
  MotionPages* motion_ = nullptr;
};

}  // namespace vorn
