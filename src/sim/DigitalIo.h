// DigitalIo - the controller's eight general outputs and eight general inputs. Output 2 gates
// the laser; the inputs are not wired on this machine and read high.
#pragma once

#include <cstdint>

namespace vorn::sim {

struct DigitalIo {
  uint8_t outputs = 0;     // bit n-1 = output n
  uint8_t inputs = 0xFF;   // bit n-1 = input n, all high (inactive)
};

}  // namespace vorn::sim
