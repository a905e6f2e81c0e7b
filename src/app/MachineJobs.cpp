/*
 * Keeps the one job that holds the machine and the E-stop latch, and answers begin and mayAct with
 * a refusal text when either blocks.
 */
#include "app/MachineJobs.h"

namespace vorn {

const char* machineJobName(MachineJob job) {
  switch (job) {
    case MachineJob::None: return "no job";
    case MachineJob::GcodeRun: return "the G-code run";
    case MachineJob::Engraving: return "the engraving";
    case MachineJob::AlignmentPattern: return "the alignment pattern";
    case MachineJob::Frame: return "the frame";
  }
  // Reached only for a value outside the enumerators.
  return "a job";
}

bool MachineJobs::mayAct(MachineJob job, std::string& refusal) const {
  // The latch is checked first, so its reason wins over a busy machine.
  if (eStopLatched_) {
    refusal = kHeldByEStop;
    return false;
  }
  if (current_ != MachineJob::None && current_ != job) {
    refusal = std::string("The machine is busy with ") + machineJobName(current_) +
              ": stop it first";
    return false;
  }
  return true;
}

bool MachineJobs::begin(MachineJob job, std::string& refusal) {
  // None is refused without touching refusal.
  if (job == MachineJob::None) return false;
  if (!mayAct(job, refusal)) return false;
  current_ = job;
  return true;
}

void MachineJobs::end(MachineJob job) {
  if (current_ == job) current_ = MachineJob::None;
}

MachineJob MachineJobs::endAll() {
  MachineJob ended = current_;
  current_ = MachineJob::None;
  return ended;
}

MachineJob MachineJobs::latchEStop() {
  eStopLatched_ = true;
  // The returned job lets the caller stop what was running.
  return endAll();
}

}  // namespace vorn
