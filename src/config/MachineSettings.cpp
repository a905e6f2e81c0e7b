#include "config/MachineSettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "core/Format.h"
#include "core/OutputFile.h"

namespace vorn {

namespace {

constexpr int32_t kReservedValue = 123;

void putU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void putFloat(std::vector<uint8_t>& out, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  putU32(out, v);
}
void putSwitch(std::vector<uint8_t>& out, bool on) { putFloat(out, on ? 1.0f : 0.0f); }

constexpr size_t kFieldCount = 35;
constexpr size_t kFirstReserved = 19, kLastReserved = 22;

// What each field is, as the operator knows it (the A axis is the controller's W), and whether
// it must be a positive number. The reserved integers are not checked.
struct FieldRule {
  const char* name;
  bool positive;
};
constexpr FieldRule kFields[kFieldCount] = {
    {"version", false},
    {"A counts per inch", true},
    {"X counts per inch", true},
    {"Y counts per inch", true},
    {"Z counts per inch", true},
    {"XY rapid velocity", false},
    {"Z nominal feed rate", false},
    {"X acceleration", true},
    {"Y acceleration", true},
    {"Z acceleration", true},
    {"A acceleration", true},
    {"A deceleration", true},
    {"Y deceleration", true},
    {"Z deceleration", true},
    {"X deceleration", true},
    {"XY cutting velocity", false},
    {"Z nominal feed rate (copy)", false},
    {"A nominal feed rate", false},
    {"A nominal feed rate (copy)", false},
    {"reserved", false},
    {"reserved", false},
    {"reserved", false},
    {"reserved", false},
    {"X axis length", false},
    {"Y axis length", false},
    {"Z axis length", false},
    {"X polarity", false},
    {"Y polarity", false},
    {"Z polarity", false},
    {"A polarity", false},
    {"vector acceleration", true},
    {"vector deceleration", true},
    {"Z amplifier output", false},
    {"Z motor type", false},
    {"home direction", false},
};

float fieldAt(const std::vector<uint8_t>& bytes, size_t field) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes[field * 4 + i]) << (8 * i);
  float out;
  std::memcpy(&out, &v, 4);
  return out;
}

// A switch stored as a float is on when the value truncated toward zero is nonzero; the
// value is finite here, so no conversion to an integer is needed (or undefined).
bool switchOn(float v) { return std::trunc(v) != 0.0f; }

// The first field that makes the file unusable, as a sentence; empty when all are usable.
std::string fieldProblem(const float (&fields)[kFieldCount]) {
  for (size_t i = 0; i < kFieldCount; ++i) {
    if (i >= kFirstReserved && i <= kLastReserved) continue;
    const FieldRule& rule = kFields[i];
    if (!std::isfinite(fields[i])) {
      return format("its %s is %g, not a number the machine can use", rule.name,
                    static_cast<double>(fields[i]));
    }
    if (rule.positive && !(fields[i] > 0.0f)) {
      return format("its %s is %g; it must be greater than 0", rule.name,
                    static_cast<double>(fields[i]));
    }
  }
  return {};
}

}  // namespace

std::vector<uint8_t> encodeSettings(const MachineSettings& s) {
  std::vector<uint8_t> out;
  out.reserve(kSettingsFileBytes);
  for (float v : {kProgramVersion, s.countsPerInchW, s.countsPerInchX, s.countsPerInchY,
                  s.countsPerInchZ, s.rapidVelocityXY, s.feedNominalZ, s.accelX, s.accelY,
                  s.accelZ, s.accelW, s.decelW, s.decelY, s.decelZ, s.decelX,
                  s.cuttingVelocityXY, s.feedNominalZ, s.feedNominalW, s.feedNominalW}) {
    putFloat(out, v);
  }
  for (int i = 0; i < 4; ++i) putU32(out, static_cast<uint32_t>(kReservedValue));
  putFloat(out, s.axisLengthX);
  putFloat(out, s.axisLengthY);
  putFloat(out, s.axisLengthZ);
  putSwitch(out, s.polarityX);
  putSwitch(out, s.polarityY);
  putSwitch(out, s.polarityZ);
  putSwitch(out, s.polarityW);
  putFloat(out, s.vectorAccel);
  putFloat(out, s.vectorDecel);
  putSwitch(out, s.zAmpOutput);
  putSwitch(out, s.zMotorType);
  putSwitch(out, s.homeForward);
  out.push_back(0);  // the always-empty text
  return out;
}

SettingsReadResult decodeSettings(const std::vector<uint8_t>& bytes, const MachineSettings& base) {
  SettingsReadResult result;
  constexpr const char* kKept = "; the current settings are kept.";
  if (bytes.size() != kSettingsFileBytes) {
    result.outcome =
        Outcome::failed(format("not a settings file (%zu bytes, a settings file has %zu)%s",
                               bytes.size(), kSettingsFileBytes, kKept));
    return result;
  }
  float f[kFieldCount];
  for (size_t i = 0; i < kFieldCount; ++i) f[i] = fieldAt(bytes, i);
  if (f[0] != kProgramVersion) {
    result.outcome = Outcome::failed(format("not a settings file of version %.2f (it carries %g)%s",
                                            static_cast<double>(kProgramVersion),
                                            static_cast<double>(f[0]), kKept));
    return result;
  }
  if (std::string problem = fieldProblem(f); !problem.empty()) {
    result.outcome = Outcome::failed("refused: " + problem + kKept);
    return result;
  }
  MachineSettings s = base;
  s.version = f[0];
  s.countsPerInchW = f[1];
  s.countsPerInchX = f[2];
  s.countsPerInchY = f[3];
  s.countsPerInchZ = f[4];
  s.rapidVelocityXY = f[5];
  s.feedNominalZ = f[6];
  s.accelX = f[7];
  s.accelY = f[8];
  s.accelZ = f[9];
  s.accelW = f[10];
  s.decelW = f[11];
  s.decelY = f[12];
  s.decelZ = f[13];
  s.decelX = f[14];
  s.cuttingVelocityXY = f[15];
  // Field 16 repeats feedNominalZ, field 18 feedNominalW; 19-22 are reserved.
  s.feedNominalW = f[17];
  s.axisLengthX = f[23];
  s.axisLengthY = f[24];
  s.axisLengthZ = f[25];
  s.polarityX = switchOn(f[26]);
  s.polarityY = switchOn(f[27]);
  s.polarityZ = switchOn(f[28]);
  s.polarityW = switchOn(f[29]);
  s.vectorAccel = f[30];
  s.vectorDecel = f[31];
  // The Z amplifier and motor type switches read back what was saved (fields 32, 33).
  s.zAmpOutput = switchOn(f[32]);
  s.zMotorType = switchOn(f[33]);
  s.homeForward = f[34] != 0.0f;
  result.contents.values = s;
  return result;
}

SettingsReadResult readSettingsFile(const std::string& path, const MachineSettings& base) {
  SettingsReadResult result;
  auto fail = [&](const std::string& why) {
    result.outcome = Outcome::failed("'" + path + "': " + why);
    return result;
  };
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(format("could not open it for reading (%s).", std::strerror(errno)));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail("not a settings file (not a regular file); the current settings are kept.");
  }
  // One byte more than a settings file holds is enough to tell that it is too long.
  std::vector<uint8_t> bytes(kSettingsFileBytes + 1);
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return fail(format("could not read it (%s); the current settings are kept.",
                         std::strerror(err)));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  result = decodeSettings(bytes, base);
  if (!result.outcome.ok()) {
    // The byte count shown is the file's own, also when more than was read.
    std::string why = result.outcome.reason();
    if (got > kSettingsFileBytes && st.st_size > 0) {
      why = format(
          "not a settings file (%lld bytes, a settings file has %zu); the "
          "current settings are kept.",
          static_cast<long long>(st.st_size), kSettingsFileBytes);
    }
    result.outcome = Outcome::failed("'" + path + "': " + why);
  }
  return result;
}

bool settingsFileWritable(const std::string& path, std::string* why) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return true;  // a missing file may be created
  // Without any write permission the owner has said "leave it", also to the super-user.
  if (::access(path.c_str(), W_OK) != 0 || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    if (why) *why = format("the settings file '%s' is read-only", path.c_str());
    return false;
  }
  return true;
}

Outcome writeSettingsFile(const std::string& path, const MachineSettings& settings) {
  namespace fs = std::filesystem;
  auto failed = [&](const char* why) {
    return Outcome::failed(format("Could not write the settings to '%s': %s", path.c_str(), why));
  };
  // A link would be replaced by the file (or, followed, write elsewhere); a FIFO, device or
  // folder replaced outright.
  if (const Outcome replaceable = checkRegularFile(path); !replaceable.ok())
    return failed(replaceable.reason().c_str());
  std::string readOnly;
  if (!settingsFileWritable(path, &readOnly)) return failed("it is read-only");
  std::vector<uint8_t> bytes = encodeSettings(settings);
  std::error_code ec;
  fs::path target(path);
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);

  // mkstemp creates the file exclusively under a fresh name: an existing file or link of that
  // name is never opened, so nothing can be written through a link planted beside us.
  std::string temp = path + ".XXXXXX";
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return failed(std::strerror(errno));
  struct stat old {};
  if (::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    ::fchmod(fd, old.st_mode & 07777);
    // Keeps another user's file theirs; only the super-user may do so, others keep their own.
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
      (void)!::fchown(fd, old.st_uid, old.st_gid);
    }
  } else {
    ::fchmod(fd, 0644);  // mkstemp's 0600 would differ from a file made the usual way
  }
  size_t done = 0;
  int err = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    return failed(std::strerror(err));
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    err = errno;
    ::unlink(temp.c_str());
    return failed(std::strerror(err));
  }
  return Outcome::done();
}

}  // namespace vorn
