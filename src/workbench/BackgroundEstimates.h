// BackgroundEstimates - keeps the estimates of the loaded program and the loaded picture
// current while the operator works: each is computed on a worker thread with a private
// simulated controller of its own, and computed afresh (the one under way cancelled) when the
// program, the picture or a value that changes their timing changes. The desktop program asks
// it to follow the workbench after every tick; headless runs never start a thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "workbench/JobEstimate.h"
#include "workbench/MachineJobBound.h"

namespace vorn {

class Workbench;

// One estimate computed on a worker thread.
class EstimateWorker {
 public:
  EstimateWorker() = default;
  ~EstimateWorker() { stop(); }
  EstimateWorker(const EstimateWorker&) = delete;
  EstimateWorker& operator=(const EstimateWorker&) = delete;

  using Work = std::function<Estimate(const EstimateProgress&)>;
  // Computes `work` for `key`, unless that key is already computed or under way; cancels an
  // estimate of another key first. An empty key means no job: the last estimate is forgotten.
  void want(const std::string& key, Work work);
  // Cancels the estimate under way and waits for its thread.
  void stop();

  struct Status {
    std::string key;
    bool computing = false;
    double fraction = 0;  // share done while computing, 0 to 1
    bool ready = false;   // `estimate()` is the result for `key`
    uint64_t generation = 0;  // counts results, so that a follower takes each one once
    // The result, shared rather than copied: a program's timeline has an entry per line, and
    // the status is read every tick.
    std::shared_ptr<const Estimate> result;
    const Estimate& estimate() const;
  };
  Status status() const;
  // Whether an estimate is under way or done, without copying the result.
  bool asked() const;

 private:
  mutable std::mutex mutex_;
  std::thread thread_;
  std::atomic<bool> cancel_{false};
  Status status_;
};

class BackgroundEstimates {
 public:
  // Starts, restarts or keeps the program's and the picture's estimates after a look at the
  // workbench, and hands the finished estimates to the run's time left and the job's bound.
  // While a job runs nothing is restarted (the run itself changes the panel's values); only a
  // job that has no estimate at all, asked or under way, asks for its own.
  void follow(Workbench& bench);
  void stop();

  EstimateWorker program;
  EstimateWorker picture;
  // The job that has the machine held to its bound (on a controller elsewhere).
  MachineJobBound jobBound;

 private:
  void wantProgram(Workbench& bench, const EstimateSetup& setup, const std::string& common);
  void wantPicture(Workbench& bench, const EstimateSetup& setup, const std::string& common);

  uint64_t takenGeneration_ = 0;
  std::string takenKey_;
};

// The values an estimate depends on, as one text: equal texts give equal estimates.
std::string estimateKey(const EstimateSetup& setup);

}  // namespace vorn
