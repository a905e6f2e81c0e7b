// Fuzz target: program text through the list loader, every list line through the interpreter
// (as the runner calls it, with units switching on) and the arc command, and the whole list
// through the preview.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "gcode/GcodePreview.h"
#include "gcode/GcodeProgram.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn::gcode;
  static PreviewStores stores;  // 9 MB; allocate once
  GcodeProgram program;
  program.loadText(std::string_view(reinterpret_cast<const char*>(data), size));

  StandaloneInterpreterHost host;
  host.inputs.gcodeCanModifyLaserPower = true;
  host.inputs.gcodeCanModifyXYVelocity = true;
  host.inputs.centreXY = size % 2;
  host.inputs.scalerX = 1.5;
  host.inputs.dialect = size % 3 == 0 ? Dialect::Standard : Dialect::Machine;
  GcodeInterpreter interpreter(host);
  GcodeWords words, previous;
  GcodeModal modal;
  for (size_t i = 0; i < program.size(); ++i) {
    interpreter.parseLine(program.line(i), words, modal, true);
    if (modal.motionMode == MotionMode::ArcClockwise ||
        modal.motionMode == MotionMode::ArcCounterClockwise) {
      interpreter.arcCommand(words, previous, modal.motionMode == MotionMode::ArcCounterClockwise);
    }
    previous = words;
  }
  GcodeModal previewModal;
  previewProgram(program, interpreter, previewModal, stores);
  return 0;
}
