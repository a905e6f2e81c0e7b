// MachineSettings - the persisted machine values (encoder resolution, accelerations, velocity
// limits, axis lengths, polarities, home direction) and their 141-byte settings file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vorn {

constexpr float kProgramVersion = 4.23f;

struct MachineSettings {
  float version = kProgramVersion;
  float countsPerInchW = 20000;  // counts/in
  float countsPerInchX = 20000;
  float countsPerInchY = 20000;
  float countsPerInchZ = 20000;
  float rapidVelocityXY = 2;  // in/s
  float feedNominalZ = 0.5;   // in/s
  float accelX = 500000, accelY = 500000, accelZ = 500000, accelW = 500000;  // counts/s²
  float decelW = 500000, decelY = 500000, decelZ = 500000, decelX = 500000;  // counts/s²
  float cuttingVelocityXY = 1;  // in/s
  float feedNominalW = 0.5;     // in/s
  float axisLengthX = 32, axisLengthY = 32, axisLengthZ = 10;  // in
  bool polarityX = true, polarityY = true, polarityZ = true, polarityW = true;
  float vectorAccel = 500000, vectorDecel = 500000;  // counts/s²
  bool zAmpOutput = false;   // off: servo, on: D/A output
  bool zMotorType = false;   // off: servo, on: stepper
  bool homeForward = true;   // on: "CN ,1", off: "CN ,-1"

  // Shown beside the others but not kept in the file.
  float feedMaximumZ = 1.0f;  // in/s
  float feedMaximumW = 1.0f;  // in/s
};

// The file's fields in order, as read: `values` holds what a reader applies, `secondBlock`
// says whether the fields after the reserved ones were present (version above 1.0).
struct SettingsFileContents {
  MachineSettings values;
  bool secondBlock = false;
};

struct SettingsReadResult {
  bool ok = false;
  std::string error;  // for the operator when !ok
  SettingsFileContents contents;
};

// Encodes all 36 fields: 35 four-byte little-endian values and the empty text's length byte.
std::vector<uint8_t> encodeSettings(const MachineSettings& settings);
// Decodes a file's bytes. Values not present in the file keep those of `base`. A file shorter
// than the fields its version calls for is refused with a message; nothing is applied then.
SettingsReadResult decodeSettings(const std::vector<uint8_t>& bytes, const MachineSettings& base);

SettingsReadResult readSettingsFile(const std::string& path, const MachineSettings& base);
// Writes to a temporary file beside `path` and renames it over the old file, so a crash or a
// full disk never leaves a truncated settings file. Returns an error text, empty on success.
std::string writeSettingsFile(const std::string& path, const MachineSettings& settings);

}  // namespace vorn
