#include "config/MachineSettings.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "core/Format.h"

namespace vorn {

namespace {

constexpr size_t kFirstBlockBytes = 23 * 4;   // fields 0-22
constexpr size_t kSecondBlockBytes = 35 * 4;  // fields 0-34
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

class Reader {
 public:
  explicit Reader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  float f() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes_[pos_ + i]) << (8 * i);
    pos_ += 4;
    float out;
    std::memcpy(&out, &v, 4);
    return out;
  }
  void skip(size_t fields) { pos_ += 4 * fields; }

 private:
  const std::vector<uint8_t>& bytes_;
  size_t pos_ = 0;
};

}  // namespace

std::vector<uint8_t> encodeSettings(const MachineSettings& s) {
  std::vector<uint8_t> out;
  out.reserve(kSecondBlockBytes + 1);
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
  if (bytes.size() < 4) {
    result.error = format("The settings file is too short (%zu bytes); the current settings are kept.",
                          bytes.size());
    return result;
  }
  Reader peek(bytes);
  float version = peek.f();
  bool second = version > 1.0f;
  size_t needed = second ? kSecondBlockBytes : kFirstBlockBytes;
  if (bytes.size() < needed) {
    result.error = format(
        "The settings file is too short (%zu of %zu bytes); the current settings are kept.",
        bytes.size(), needed);
    return result;
  }
  MachineSettings s = base;
  Reader r(bytes);
  s.version = r.f();
  s.countsPerInchW = r.f();
  s.countsPerInchX = r.f();
  s.countsPerInchY = r.f();
  s.countsPerInchZ = r.f();
  s.rapidVelocityXY = r.f();
  s.feedNominalZ = r.f();
  s.accelX = r.f();
  s.accelY = r.f();
  s.accelZ = r.f();
  s.accelW = r.f();
  s.decelW = r.f();
  s.decelY = r.f();
  s.decelZ = r.f();
  s.decelX = r.f();
  s.cuttingVelocityXY = r.f();
  r.skip(1);  // field 16 repeats feedNominalZ
  s.feedNominalW = r.f();
  r.skip(1 + 4);  // field 18 repeats feedNominalW; 19-22 reserved
  if (second) {
    s.axisLengthX = r.f();
    s.axisLengthY = r.f();
    s.axisLengthZ = r.f();
    s.polarityX = static_cast<int>(r.f()) != 0;
    s.polarityY = static_cast<int>(r.f()) != 0;
    s.polarityZ = static_cast<int>(r.f()) != 0;
    s.polarityW = static_cast<int>(r.f()) != 0;
    s.vectorAccel = r.f();
    s.vectorDecel = r.f();
    r.skip(2);  // the Z amplifier and motor type switches are set on, whatever is stored
    s.zAmpOutput = true;
    s.zMotorType = true;
    s.homeForward = r.f() != 0.0f;
  }
  result.ok = true;
  result.contents.values = s;
  result.contents.secondBlock = second;
  return result;
}

SettingsReadResult readSettingsFile(const std::string& path, const MachineSettings& base) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    SettingsReadResult result;
    result.error = format("Could not open '%s' for reading.", path.c_str());
    return result;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  SettingsReadResult result = decodeSettings(bytes, base);
  if (!result.ok) result.error = path + ": " + result.error;
  return result;
}

std::string writeSettingsFile(const std::string& path, const MachineSettings& settings) {
  namespace fs = std::filesystem;
  std::vector<uint8_t> bytes = encodeSettings(settings);
  std::error_code ec;
  fs::path target(path);
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  std::string temp = path + ".new";
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) {
    return format("Could not write the settings to '%s': %s", path.c_str(), std::strerror(errno));
  }
  size_t written = std::fwrite(bytes.data(), 1, bytes.size(), f);
  int flushed = std::fflush(f);
  int synced = flushed == 0 ? fsync(fileno(f)) : -1;
  int err = errno;
  int closed = std::fclose(f);
  if (written != bytes.size() || flushed != 0 || synced != 0 || closed != 0) {
    std::remove(temp.c_str());
    return format("Could not write the settings to '%s': %s", path.c_str(),
                  std::strerror(err ? err : EIO));
  }
  fs::rename(temp, target, ec);
  if (ec) {
    std::remove(temp.c_str());
    return format("Could not write the settings to '%s': %s", path.c_str(),
                  ec.message().c_str());
  }
  return {};
}

}  // namespace vorn
