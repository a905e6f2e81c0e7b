// MachineJobs - which job drives the machine now. One job at a time has the machine (a G-code
// run, a raster engraving, the jog page's alignment pattern, a frame around a job); a second job
// is refused with the reason instead of running beside the first. The emergency stop ends
// whichever job runs and, while it stays latched, refuses every job.
//
//            begin(job)                     end(job) / endAll()
//   None  ------------->  job  --------------------------------->  None
//     \                    |
//      \  latchEStop()     | latchEStop()
//       v                  v
//      E-stopped (no job; begin refused)  --releaseEStop()-->  None
#pragma once

#include <string>

namespace vorn {

enum class MachineJob { None, GcodeRun, Engraving, AlignmentPattern, Frame };

// "the G-code run", "the engraving", ... for messages.
const char* machineJobName(MachineJob job);

class MachineJobs {
 public:
  static constexpr const char* kHeldByEStop =
      "E Stop is latched: switch E Stop off before moving the machine or using the laser";

  MachineJob current() const { return current_; }
  bool has(MachineJob job) const { return current_ == job && job != MachineJob::None; }
  bool busy() const { return current_ != MachineJob::None; }
  bool eStopLatched() const { return eStopLatched_; }

  // Gives the machine to `job`: true when it has it now (or had it already). Refused, with the
  // reason in `refusal`, while the emergency stop is latched or another job has the machine.
  bool begin(MachineJob job, std::string& refusal);
  // Whether a control acting for `job` may move the machine or fire the laser now, without
  // taking the machine. A hand control (None) is refused while any job has the machine; a job's
  // own controls only while another job has it. The emergency stop refuses everything.
  bool mayAct(MachineJob job, std::string& refusal) const;
  // `job` gives the machine back; nothing happens when another job has it.
  void end(MachineJob job);
  // Ends whichever job has the machine and says which it was.
  MachineJob endAll();

  // The emergency stop: every job ends, and none may begin until it is released.
  MachineJob latchEStop();
  void releaseEStop() { eStopLatched_ = false; }

 private:
  MachineJob current_ = MachineJob::None;
  bool eStopLatched_ = false;
};

}  // namespace vorn
