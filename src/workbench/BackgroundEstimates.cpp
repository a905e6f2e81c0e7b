/*
 * Runs the program and picture estimates on worker threads and hands their results to the run's
 * time left and the job's bound. follow() builds a key from everything an estimate depends on.
 * Each EstimateWorker starts a thread only when its key changes, first cancelling and joining the
 * previous thread. It publishes the result under its mutex with a generation number, which the
 * follower compares with the last one it took.
 */
#include "workbench/BackgroundEstimates.h"

#include "controller/CrashStop.h"
#include "core/Format.h"
#include "workbench/Workbench.h"

namespace vorn {

void EstimateWorker::want(const std::string& key, Work work) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The same key, whether under way or done, is kept and nothing restarts; an empty key while
    // nothing is asked also returns here.
    if (key == status_.key) return;
  }
  // Called without the lock: the running thread's progress callback takes mutex_, so joining while
  // holding the lock would deadlock.
  stop();
  std::lock_guard<std::mutex> lock(mutex_);
  status_.key = key;
  status_.ready = false;
  status_.fraction = 0;
  status_.result.reset();
  status_.computing = !key.empty();
  if (key.empty()) return;
  // Cleared only after the old thread has been joined, so the new work does not start out
  // cancelled.
  cancel_ = false;
  thread_ = std::thread([this, key, work = std::move(work)] {
    // The estimate runs the operator's program: a crash in it must still stop the machine.
    crashstop::coverThisThread();
    // The progress callback records the share done and returns false once cancelled, which lets
    // the work end early.
    Estimate result = work([this](double fraction) {
      std::lock_guard<std::mutex> lock(mutex_);
      status_.fraction = fraction;
      return !cancel_.load();
    });
    std::lock_guard<std::mutex> lock(mutex_);
    // A result for a key that was replaced in the meantime, or a cancelled one, is dropped so it
    // cannot show under the wrong key.
    if (status_.key != key || result.cancelled) return;
    status_.computing = false;
    status_.ready = true;
    status_.fraction = 1;
    status_.result = std::make_shared<const Estimate>(std::move(result));
    // Each published result gets a new generation, starting from 1, so 0 never names a result.
    ++status_.generation;
  });
}

void EstimateWorker::stop() {
  cancel_ = true;
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  if (status_.computing) {
    // Cancelled before it finished: nothing is known for that key any more.
    status_.computing = false;
    // Clearing the key lets a later want with the same key start again instead of returning as if
    // it were under way.
    status_.key.clear();
  }
}

const Estimate& EstimateWorker::Status::estimate() const {
  static const Estimate kNone;
  // Without a result, returns a static default Estimate, so the reference stays valid.
  return result ? *result : kNone;
}

EstimateWorker::Status EstimateWorker::status() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Copies under the lock; the result is a shared pointer, so only the pointer is copied.
  return status_;
}

bool EstimateWorker::asked() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return status_.computing || status_.ready;
}

std::string estimateKey(const EstimateSetup& setup) {
  const std::vector<uint8_t> settings = encodeSettings(setup.settings);
  std::string key(settings.begin(), settings.end());
  const JobTiming& t = setup.timing;
  const RunOptions& c = t.constraints;
  // Doubles use %.6g, six significant digits, so settings that differ only beyond that share a
  // key.
  key += format("|%s|%d|%d%d%d%d%d%d|%.6g|%.6g|%.6g|%d%d|%.6g|%d|%.6g,%.6g,%.6g|%.6g,%.6g|%d%d",
                setup.dataDir.c_str(), isMetric(t.units) ? 1 : 0, c.useM04ForOn, c.useM05ForOff,
                c.zLessThan, c.inhibitZ, c.latheMode, 0, c.zThreshold, c.laserHoldoffMs,
                t.xyVelocity, t.gcodeSetsXYVelocity, t.gcodeSetsPower, t.laserTurnOnMs,
                t.armed, t.jogXYPercent, t.jogZPercent, t.jogAPercent, t.scalerX, t.scalerY,
                t.centerXY, t.removeOffsets);
  key += format("|%d|%.6g", static_cast<int>(t.dialect.dialect), t.dialect.maximumS);
  return key;
}

void BackgroundEstimates::wantProgram(Workbench& bench, const EstimateSetup& setup,
                                      const std::string& common) {
  if (bench.gcodePage().program.empty() || bench.gcodePage().programPath.empty()) {
    // With no program or no path, the empty key drops the last estimate.
    program.want({}, {});
    return;
  }
  const std::string path = bench.gcodePage().programPath;
  // The key holds the path, the program's revision and the shared setup text, so a new revision or
  // a setup change starts a new estimate.
  program.want(format("%s|%llu|", path.c_str(),
                      static_cast<unsigned long long>(bench.gcodePage().program.revision())) +
                   common,
               [path, setup](const EstimateProgress& progress) {
                 return estimateProgram(path, setup, progress);
               });
}

void BackgroundEstimates::wantPicture(Workbench& bench, const EstimateSetup& setup,
                                      const std::string& common) {
  const RasterPageModel& m = bench.rasterModel();
  if (!bench.picture().isValid() || m.pathField.empty()) {
    picture.want({}, {});
    return;
  }
  // The raster model's values are copied into the options the thread gets; the same values, with
  // the picture's generation, make up the key.
  EngraveOptions engrave;
  engrave.picturePath = m.pathField;
  engrave.size = m.size;
  engrave.sweep = m.sweep;
  engrave.resolution = m.resolution;
  engrave.threshold = m.threshold;
  engrave.zigHoldoff = m.zigHoldoff;
  engrave.zagHoldoff = m.zagHoldoff;
  engrave.columnTest = m.columnTest;
  engrave.dither = m.dither;
  picture.want(
      format("%s|%llu|%.6g|%d|%.6g|%.6g|%.6g|%.6g|%d|%d|", m.pathField.c_str(),
             static_cast<unsigned long long>(m.pictureGeneration), m.size, m.sweep, m.resolution,
             m.threshold, m.zigHoldoff, m.zagHoldoff, m.columnTest, static_cast<int>(m.dither)) +
          common,
      [engrave, setup](const EstimateProgress& progress) {
        return estimateEngraving(engrave, setup, progress);
      });
}

void BackgroundEstimates::follow(Workbench& bench) {
  // Busy means a job on the panel or an active runner.
  const bool busy = bench.panel().jobRunning() || (bench.runner() && bench.runner()->active());
  const MachineJob job = bench.panel().jobs().current();
  // A job started before its estimate was asked for (in the beat the program or the picture
  // came) asks for it now, with the values it runs with, so that its bound comes in time.
  // Read every tick of a job, so without copying the estimate's timeline.
  const bool runNeeds = job == MachineJob::GcodeRun && !program.asked();
  const bool engravingNeeds = job == MachineJob::Engraving && !picture.asked();
  // While idle, both estimates follow the workbench; while busy, only a job that has asked for
  // nothing gets its estimate.
  if (!busy || runNeeds || engravingNeeds) {
    const EstimateSetup setup = estimateSetupOf(bench);
    const std::string common = estimateKey(setup);
    if (!busy || runNeeds) wantProgram(bench, setup, common);
    if (!busy || engravingNeeds) wantPicture(bench, setup, common);
  }
  // The run's time left reads the program's estimate once it is there.
  const EstimateWorker::Status s = program.status();
  if (s.ready && s.estimate().ok) {
    // Comparing generations hands each result to time left once rather than on every tick.
    if (s.generation != takenGeneration_) {
      takenGeneration_ = s.generation;
      bench.timeLeft().setEstimate(s.estimate().machineMs, s.estimate().timeline);
    }
  } else if (!busy && bench.timeLeft().known()) {
    bench.timeLeft().clearEstimate();
    takenGeneration_ = 0;
  }
  const EstimateWorker::Status p = picture.status();
  // The bound gets the picture's machine time once that estimate is ready and valid, and nothing
  // otherwise.
  jobBound.follow(bench, p.ready && p.estimate().ok
                             ? std::optional<int64_t>(p.estimate().machineMs)
                             : std::nullopt);
}

void BackgroundEstimates::stop() {
  // Each worker cancels and joins its thread in turn.
  program.stop();
  picture.stop();
}

}  // namespace vorn
