/*
 * Builds the controller library a run asks for and, for the simulated controller, the transcript
 * stream that controller writes into. makeController picks the library from the choice string and,
 * given a transcript path, opens either a descriptor-backed stream for stream names or a side file
 * carrying the process id. finishTranscript flushes, syncs and renames that side file over the
 * final name, and dropTranscript deletes it instead. The returned ControllerSetup holds the stream
 * and both names, and the library until it is moved elsewhere.
 */
#include "workbench/Controllers.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <streambuf>

#include "app/Session.h"
#include "core/OutputFile.h"
#include "sim/SimLibrary.h"
#include "controller/TcpLibrary.h"

namespace vorn {

namespace {

// Writes to a file descriptor of the program's own (a duplicate, closed with the buffer).
class DescriptorBuffer final : public std::streambuf {
 public:
  // The duplicate is numbered 3 or above and is close-on-exec; a negative fd leaves fd_ at -1, so
  // every later write fails.
  explicit DescriptorBuffer(int fd) : fd_(fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 3) : -1) {
    setp(buffer_, buffer_ + sizeof buffer_);
  }
  ~DescriptorBuffer() override {
    sync();
    if (fd_ >= 0) ::close(fd_);
  }

 protected:
  // Empties the full buffer first, then stores c at the start of the reset buffer; an eof c only
  // flushes.
  int_type overflow(int_type c) override {
    if (sync() != 0) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override {
    const char* p = pbase();
    while (p < pptr()) {
      // Loops because write may take fewer bytes than asked; EINTR retries, and any other failure
      // or a zero-byte write returns -1 without resetting the buffer.
      const ssize_t n = fd_ >= 0 ? ::write(fd_, p, static_cast<size_t>(pptr() - p)) : -1;
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return -1;
      p += n;
    }
    setp(buffer_, buffer_ + sizeof buffer_);
    return 0;
  }

 private:
  int fd_;
  char buffer_[8192];
};

// Maps a stream name to a descriptor number: "/dev/stdout" gives 1, and "/dev/fd/5" gives 5 from
// the digits after the last slash.
int streamDescriptorOf(const std::string& path) {
  if (path == "/dev/stdout") return STDOUT_FILENO;
  if (path == "/dev/stderr") return STDERR_FILENO;
  const size_t slash = path.rfind('/');
  return std::atoi(path.c_str() + slash + 1);  // /dev/fd/N, /proc/self/fd/N
}

}  // namespace

MachineSettings settingsForSimulator(const std::string& settingsFile) {
  SettingsReadResult read = readSettingsFile(settingsFile, MachineSettings{});
  // A file that cannot be read yields default-constructed settings, not partial contents.
  return read.outcome.ok() ? read.contents.values : MachineSettings{};
}

ControllerSetup makeController(const std::string& choice, const Clock& clock,
                               const MachineSettings& settings, const std::string& transcriptPath) {
  ControllerSetup setup;
  if (choice == "none") {
    setup.library = std::make_unique<NoController>();
    setup.description = "no controller";
    return setup;
  }
  if (choice == "sim" || choice.empty()) {
    sim::SimConfig config;
    config.countsPerInch = {settings.countsPerInchX, settings.countsPerInchY,
                            settings.countsPerInchZ, settings.countsPerInchW};
    // Only the X, Y and Z lengths come from the settings; the fourth axis keeps the
    // configuration's default.
    config.axisLengthInches = {settings.axisLengthX, settings.axisLengthY, settings.axisLengthZ,
                               config.axisLengthInches[3]};
    auto library = std::make_unique<sim::SimLibrary>(clock, config);
    setup.simulator = &library->controller();
    if (!transcriptPath.empty()) {
      if (const Outcome writable = checkOutputPath(transcriptPath); !writable.ok()) {
        setup.error = "cannot write the transcript: " + writable.reason();
        return setup;
      }
      // Written beside its name and renamed into place when the job is over (finishTranscript).
      setup.transcriptPath = transcriptPath;
      // For a stream both names are equal, which finishTranscript and dropTranscript use to skip
      // the rename and the unlink; "job.txt" from process 4242 is written to
      // "job.txt.partial-4242".
      setup.transcriptBeside = isStreamName(transcriptPath)
                                   ? transcriptPath
                                   : transcriptPath + ".partial-" + std::to_string(::getpid());
      if (isStreamName(transcriptPath)) {
        // The program's own descriptor, sharing its place in the file with everything else
        // written there.
        setup.transcriptStream = std::make_unique<DescriptorBuffer>(streamDescriptorOf(transcriptPath));
        setup.transcript = std::make_unique<std::ostream>(setup.transcriptStream.get());
      } else {
        setup.transcript = std::make_unique<std::ofstream>(setup.transcriptBeside, std::ios::trunc);
      }
      if (!*setup.transcript) {
        setup.error = "cannot write the transcript '" + transcriptPath + "'";
        return setup;
      }
      setup.simulator->setTranscriptStream(setup.transcript.get());
    }
    setup.library = std::move(library);
    setup.description = "simulated controller";
    return setup;
  }
  if (choice.rfind("tcp://", 0) == 0) {
    std::string host;
    uint16_t port = 0;
    if (!TcpLibrary::parseAddress(choice, &host, &port)) {
      setup.error = "'" + choice + "' is not a controller address (tcp://HOST[:PORT])";
      return setup;
    }
    setup.library = std::make_unique<TcpLibrary>(host, port);
    setup.description = "controller at " + host + ":" + std::to_string(port);
    return setup;
  }
  setup.error = "unknown controller '" + choice + "' (use sim, none or tcp://HOST[:PORT])";
  return setup;
}

bool finishTranscript(ControllerSetup& setup) {
  if (!setup.transcript) return true;
  setup.transcript->flush();
  bool ok = static_cast<bool>(*setup.transcript);
  if (auto* file = dynamic_cast<std::ofstream*>(setup.transcript.get())) {
    file->close();
    ok = ok && !file->fail();
  }
  // The ostream is reset before the buffer it writes through; the DescriptorBuffer's destructor
  // then flushes what remains and closes its duplicate.
  setup.transcript.reset();
  setup.transcriptStream.reset();
  if (setup.transcriptBeside == setup.transcriptPath) return ok;  // a stream
  if (ok) {
    // The side file is reopened only to fsync it, so the rename moves bytes already on disk.
    const int fd = ::open(setup.transcriptBeside.c_str(), O_RDONLY | O_CLOEXEC);
    ok = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
  }
  ok = ok && ::rename(setup.transcriptBeside.c_str(), setup.transcriptPath.c_str()) == 0;
  // On any failure the side file is removed, and since no rename happened the file at the final
  // name is left as it was.
  if (!ok) ::unlink(setup.transcriptBeside.c_str());
  // An empty side name keeps a later dropTranscript from unlinking anything.
  setup.transcriptBeside.clear();
  return ok;
}

void dropTranscript(ControllerSetup& setup) {
  setup.transcript.reset();
  if (!setup.transcriptBeside.empty() && setup.transcriptBeside != setup.transcriptPath) {
    ::unlink(setup.transcriptBeside.c_str());
  }
  setup.transcriptBeside.clear();
}

}  // namespace vorn
