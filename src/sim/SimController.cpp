#include "sim/SimController.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "sim/SimErrors.h"

namespace vorn::sim {

SimController::SimController(const Clock& clock, SimConfig config)
    : clock_(&clock),
      config_(std::move(config)),
      transcript_(config_.transcriptLinesKept),
      axes_(config_, faults_),
      coordinated_(axes_),
      burn_(config_, axes_, io_),
      eval_({config_, timeUs_, lastError_, variables_, axes_, coordinated_, programs_, io_}),
      reader_({config_, lastError_, eval_, variables_, axes_, coordinated_, programs_, io_, faults_, burn_}),
      programs_({config_, timeUs_, lastError_, reader_, eval_, variables_, axes_, coordinated_, io_}) {
  timeUs_ = clock_->now().count();
  refreshRecord();
}

// ---------------------------------------------------------------------------------------------
// Commands and downloads.

std::string SimController::command(std::string_view text) {
  std::lock_guard guard(mutex_);
  catchUp();
  transcript_.record(text);
  std::string out;
  reader_.run(text, out);
  return out;
}

int32_t SimController::downloadProgram(const std::string& path) {
  std::lock_guard guard(mutex_);
  catchUp();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    transcript_.record("DL " + path);
    return dmc::kFileError;
  }
  std::stringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    transcript_.record("DL " + path);
    return dmc::kFileError;
  }
  return downloadProgramText(text.str(), path);
}

int32_t SimController::downloadProgramText(std::string_view text, std::string_view transcriptName) {
  std::lock_guard guard(mutex_);
  catchUp();
  transcript_.record("DL " + std::string(transcriptName));
  const int refusal = programs_.load(text);
  if (refusal == 0) return dmc::kOk;
  lastError_ = refusal;
  return dmc::kError;
}

int32_t SimController::arrayDownload(std::string_view name, int first, int last, std::string_view data,
                                     uint32_t* written) {
  std::lock_guard guard(mutex_);
  catchUp();
  transcript_.record("QD " + std::string(name) + "[]," + std::to_string(first) + "," + std::to_string(last));
  transcript_.record(data);
  if (written) *written = 0;
  if (faults_.takeArrayBusy()) {
    lastError_ = tc::kInputBufferFull;  // try again
    return dmc::kError;
  }
  const int refusal = variables_.download(name, first, last, data);
  if (refusal != 0) {
    lastError_ = refusal;
    return kArrayRefused;
  }
  if (written) *written = static_cast<uint32_t>(data.size());
  return dmc::kOk;
}

void SimController::keepTranscriptLines(size_t lines) {
  std::lock_guard guard(mutex_);
  transcript_.keepLines(lines);
}

// ---------------------------------------------------------------------------------------------
// Time: servo samples up to the clock's now.

bool SimController::anythingToDo() const {
  return axes_.anyMotion() || faults_.servoFaultPending() || coordinated_.anyActive() ||
         programs_.anyRunning();
}

void SimController::catchUp() {
  const int64_t now = clock_->now().count();
  const int64_t period = config_.servoPeriodUs;
  while (timeUs_ + period <= now) {
    if (!anythingToDo()) {
      // Nothing moves and nothing waits on time: jump.
      timeUs_ += (now - timeUs_) / period * period;
      break;
    }
    step();
  }
}

void SimController::step() {
  const double dt = config_.servoSeconds();
  timeUs_ += config_.servoPeriodUs;
  const std::array<double, kAxisCount> before = axes_.reportedPositions();
  for (int i = 0; i < kAxisCount; ++i) {
    if (!faults_.takeServoFault(i, timeUs_)) continue;
    if (axes_[i].mode == AxisMode::Vector) coordinated_.abortWith(i, 8);
    axes_.servoFault(i);
  }
  coordinated_.step(dt);
  axes_.step(dt);
  const std::array<int, kAxisCount> vectorLimits = axes_.endSample(before);
  for (int i = 0; i < kAxisCount; ++i)
    if (vectorLimits[i] != 0) coordinated_.stopAtLimit(i, vectorLimits[i]);
  programs_.step();
  burn_.sample();
}

// ---------------------------------------------------------------------------------------------
// Status.

void SimController::refreshRecord() {
  std::lock_guard guard(mutex_);
  catchUp();
  record_.general = programs_.generalStatusByte();
  for (int i = 0; i < kAxisCount; ++i) {
    record_.status[i] = axes_.statusWord(i);
    record_.switches[i] = axes_.switchWord(i);
    record_.position[i] = static_cast<int32_t>(std::llround(axes_.reported(i)));
    double v = axes_.velocity(i) * 64.3;
    record_.velocity[i] = static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
  }
}

bool SimController::recordItem(uint16_t item, uint16_t axis, int32_t* value) const {
  if (item == dmc::kItemGeneralStatus) {
    *value = record_.general;
    return true;
  }
  if (axis < 1 || axis > kAxisCount) return false;
  switch (item) {
    case dmc::kItemAxisStatus: *value = record_.status[axis - 1]; return true;
    case dmc::kItemAxisSwitches: *value = record_.switches[axis - 1]; return true;
    case dmc::kItemPosition: *value = record_.position[axis - 1]; return true;
    case dmc::kItemVelocity: *value = record_.velocity[axis - 1]; return true;
    default: return false;
  }
}

int32_t SimController::position(int axis) {
  std::lock_guard guard(mutex_);
  catchUp();
  return static_cast<int32_t>(std::llround(axes_.reported(axis)));
}

double SimController::machinePosition(int axis) {
  std::lock_guard guard(mutex_);
  catchUp();
  return axes_[axis].machine;
}

double SimController::velocity(int axis) {
  std::lock_guard guard(mutex_);
  catchUp();
  return axes_.velocity(axis);
}

int32_t SimController::axisStatus(int axis) {
  std::lock_guard guard(mutex_);
  catchUp();
  return axes_.statusWord(axis);
}

int32_t SimController::axisSwitches(int axis) {
  std::lock_guard guard(mutex_);
  catchUp();
  return axes_.switchWord(axis);
}

int32_t SimController::generalStatus() {
  std::lock_guard guard(mutex_);
  catchUp();
  return programs_.generalStatusByte();
}

bool SimController::output(int bit) {
  std::lock_guard guard(mutex_);
  catchUp();
  return bit >= 1 && bit <= 8 && (io_.outputs >> (bit - 1) & 1);
}

int SimController::freeSegments(int system) {
  std::lock_guard guard(mutex_);
  catchUp();
  return coordinated_.freeSegments(system);
}

bool SimController::sequenceActive(int system) {
  std::lock_guard guard(mutex_);
  catchUp();
  return coordinated_.system(system).active;
}

int SimController::stopCode(int axis) {
  std::lock_guard guard(mutex_);
  catchUp();
  return axes_[axis].stopCode;
}

std::optional<double> SimController::variable(const std::string& name) const {
  return variables_.variable(name);
}

const std::vector<double>* SimController::array(const std::string& name) const {
  return variables_.array(name);
}

bool SimController::programThreadRunning(int thread) {
  std::lock_guard guard(mutex_);
  catchUp();
  return programs_.threadRunning(thread);
}

std::vector<std::string> SimController::takeMessages() {
  std::lock_guard guard(mutex_);
  catchUp();
  return programs_.takeMessages();
}

// ---------------------------------------------------------------------------------------------
// The burn record.

std::vector<BurnStroke> SimController::burnRecord() {
  std::lock_guard guard(mutex_);
  catchUp();
  return burn_.strokes();
}

void SimController::clearBurnRecord() {
  std::lock_guard guard(mutex_);
  catchUp();
  burn_.clear();
}

bool SimController::renderBurn(const std::string& path, double dotsPerInch, double spotInches) {
  std::lock_guard guard(mutex_);
  catchUp();
  return burn_.render(path, dotsPerInch, spotInches);
}

void SimController::stopBurnRecord() {
  std::lock_guard guard(mutex_);
  catchUp();
  burn_.stop();
}

void SimController::drawBurnAsItComes(double dotsPerInch, double spotInches) {
  std::lock_guard guard(mutex_);
  catchUp();
  burn_.drawAsItComes(dotsPerInch, spotInches);
}

// ---------------------------------------------------------------------------------------------
// Faults.

void SimController::injectServoFault(int axis, Clock::Duration at) {
  std::lock_guard guard(mutex_);
  catchUp();
  faults_.scheduleServoFault(axis, at.count());
}

void SimController::rejectPattern(std::string pattern) {
  std::lock_guard guard(mutex_);
  faults_.setRejectPattern(std::move(pattern));
}

void SimController::forceLimit(int axis, bool forward, bool active) {
  std::lock_guard guard(mutex_);
  catchUp();
  faults_.forceLimit(axis, forward, active);
}

}  // namespace vorn::sim
