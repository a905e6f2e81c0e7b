#include "gcode/VectorStream.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "core/ControllerLimits.h"
#include "core/Units.h"
#include "gcode/RunAxes.h"
#include "gcode/RunnerCommands.h"

namespace vorn::gcode {

namespace {

// Segments go to the controller in batches: a running sequence is topped up once 10 wait; a new
// one is begun once more than 50 are queued (enough that its buffer does not run dry before the
// next tick), and no more than 100 ever wait in the queue.
constexpr size_t kTopUpBatch = 10;
constexpr size_t kStartBatch = 50;
constexpr size_t kMostQueued = 100;

}  // namespace

int parseSegmentSpace(const std::string& response) {
  const char* p = response.c_str();
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  long long value = 0;
  while (*p >= '0' && *p <= '9') {
    if (value < INT_MAX) value = value * 10 + (*p - '0');
    ++p;
  }
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<int>(negative ? -value : value);
}

bool plausibleSegmentSpace(const std::string& response) {
  if (response.find('?') != std::string::npos) return true;
  const char* p = response.c_str();
  while (*p == ' ') ++p;
  if (*p < '0' || *p > '9') return false;
  char* end = nullptr;
  const double value = std::strtod(p, &end);
  for (; *end; ++end) {
    if (*end != ' ' && *end != '\r' && *end != '\n' && *end != ':') return false;
  }
  return value >= 0 && value <= kSequenceBufferSegments && value == static_cast<int>(value);
}

VectorStream::VectorStream(RunnerHost& host, std::function<SequenceGate()> gate)
    : host_(host), gate_(std::move(gate)) {}

void VectorStream::open(double originA, double originB, double unitsPerInch, int speedCounts) {
  sequence_ = {};
  sequence_.open = true;
  sequence_.originA = originA;
  sequence_.originB = originB;
  sequence_.unitsPerInch = unitsPerInch;
  sequence_.speedCounts = speedCounts;
  host_.sendCommand(commands::openSequence(RunAxes::of(host_.interpreterInputs())));
  host_.sendCommand(commands::sequenceSpeed(speedCounts));
}

void VectorStream::queueSegment(const std::string& text, int line, const SegmentShape& shape,
                                bool insideLine) {
  if (sequence_.segmentLines.empty()) sequence_.startsInsideLine = insideLine;
  sequence_.segmentLines.push_back(line);
  sequence_.shapes.push_back(shape);
  const size_t n = append(text);
  if (n >= kTopUpBatch && running_) {
    flushMore();
  } else if (n > kStartBatch) {
    flushAndStart();
  }
}

size_t VectorStream::append(const std::string& text) {
  entries_.push_back(text);
  const size_t count = entries_.size();
  if (count > kMostQueued) flushAndStart();
  return count;
}

void VectorStream::flushAndStart(bool closing) {
  if (running_) {
    // A running sequence is fed, never begun again.
    flushMore();
    return;
  }
  if (entries_.empty()) return;
  for (const auto& text : entries_) host_.sendCommand(text);
  sequence_.sent += entries_.size();
  freeSegments_ -= static_cast<int>(entries_.size());
  const SequenceGate gate = gate_();
  if (gate.gated && gate.leadMs != 0) {
    host_.sendCommand(commands::kLaserLead);
    if (gate.leadMs > 0) host_.clock().sleepMs(gate.leadMs);
  }
  host_.sendCommand(commands::beginSequence(RunAxes::of(host_.interpreterInputs()), closing));
  ++sequencesBegun_;
  sequence_.begun = true;
  sequence_.ended = closing;
  running_ = true;
  if (gate.gated) {
    host_.showLaserOn();
    const int holdoff = truncCounts(host_.constraints().laserHoldoffMs);
    if (holdoff > 0) host_.clock().sleepMs(holdoff);
    host_.sendCommand(commands::kLaserEnable);
  }
  skipNextTick_ = true;
  entries_.clear();
}

void VectorStream::flushMore() {
  for (const auto& text : entries_) host_.sendCommand(text);
  sequence_.sent += entries_.size();
  freeSegments_ -= static_cast<int>(entries_.size());
  entries_.clear();
}

bool VectorStream::close() {
  if (!sequence_.open) return false;
  if (!sequence_.begun) {
    if (entries_.empty()) {
      sequence_ = {};  // opened, but nothing to cut
      return false;
    }
    flushAndStart(true);
  } else if (!sequence_.ended) {
    flushMore();
    host_.sendCommand(commands::kEndSequence);
    sequence_.ended = true;
  }
  return true;
}

void VectorStream::reset() {
  entries_.clear();
  running_ = false;
  skipNextTick_ = false;
  sequence_ = {};
}

bool VectorStream::takeSkippedTick() {
  const bool skip = skipNextTick_;
  skipNextTick_ = false;
  return skip;
}

bool VectorStream::finishWhenStill() {
  // One that runs out of segments before its "VE" stays active on the controller and goes on
  // when more arrive.
  if (!running_ || !sequence_.ended) return false;
  running_ = false;
  sequence_ = {};
  return true;
}

void VectorStream::dropShapesBefore(size_t segment) {
  while (!sequence_.shapes.empty() && sequence_.shapesFront < segment) {
    sequence_.shapes.pop_front();
    ++sequence_.shapesFront;
  }
}

long VectorStream::executingSegment() const {
  if (!sequence_.begun || sequence_.segmentLines.empty() || sequence_.sent == 0) return -1;
  const long inBuffer = kSequenceBufferSegments - freeSegments_;
  const long done = std::max(0L, static_cast<long>(sequence_.sent) - std::max(0L, inBuffer));
  // Every segment sent has left the buffer: the machine is on the last one (the runner may
  // have read far ahead of it).
  const size_t index = std::min(static_cast<size_t>(done), sequence_.sent - 1);
  return index < sequence_.segmentLines.size() ? static_cast<long>(index) : -1;
}

}  // namespace vorn::gcode
