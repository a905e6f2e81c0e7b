// MachineSettings - the persisted machine values (encoder resolution, accelerations, velocity
// limits, axis lengths, polarities, home direction) and their 141-byte settings file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Outcome.h"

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

// Size of a settings file as this version writes it: 35 four-byte fields and the empty text.
constexpr size_t kSettingsFileBytes = 35 * 4 + 1;

// The file's fields in order, as read: `values` holds what a reader applies.
struct SettingsFileContents {
  MachineSettings values;
};

// Done with the file's contents, or failed with the reason for the operator (nothing read).
struct SettingsReadResult {
  Outcome outcome = Outcome::done();
  SettingsFileContents contents;
};

// Encodes all 36 fields: 35 four-byte little-endian values and the empty text's length byte.
std::vector<uint8_t> encodeSettings(const MachineSettings& settings);
// Decodes a file's bytes. Only a file of exactly this version's size that carries this
// version's number is a settings file, and only when its counts per inch and accelerations
// are positive numbers and no field is infinite or NaN; anything else is refused with a
// message naming what is wrong, and nothing is applied. Values the file does not hold (the
// maximum feed rates) keep those of `base`.
SettingsReadResult decodeSettings(const std::vector<uint8_t>& bytes, const MachineSettings& base);

// Reads and decodes a settings file; errors name the file. Only a regular file is read, and
// never more than a settings file's size plus one byte.
SettingsReadResult readSettingsFile(const std::string& path, const MachineSettings& base);

// Whether `path` may be replaced: false (with `why`) when the file exists and is read-only for
// us or has no write permission at all. A missing file is writable.
bool settingsFileWritable(const std::string& path, std::string* why = nullptr);

// Writes to a new, uniquely named file beside `path` (created exclusively, so no link is ever
// followed) and renames it over the old one, so a crash or a full disk never leaves a
// truncated settings file. A read-only file is left alone. The new file keeps the old one's
// permissions and, where the system allows, its owner. Not done: the reason names the file.
Outcome writeSettingsFile(const std::string& path, const MachineSettings& settings);

}  // namespace vorn
