#include "platform/scsi.h"

#include <algorithm>

namespace platform {

void ToFixedFormatSense(std::array<uint8_t, 32>& sense, size_t written) {
  written = std::min(written, sense.size());
  std::fill(sense.begin() + static_cast<ptrdiff_t>(written), sense.end(), 0);
  uint8_t code = sense[0] & 0x7F;
  if (written >= 4 && (code == 0x72 || code == 0x73)) {
    // Descriptor format: key, ASC and ASCQ stand in bytes 1 to 3.
    uint8_t key = sense[1] & 0x0F, asc = sense[2], ascq = sense[3];
    sense.fill(0);
    sense[0] = code == 0x72 ? 0x70 : 0x71;
    sense[2] = key;
    sense[7] = 10;
    sense[12] = asc;
    sense[13] = ascq;
  }
}

}  // namespace platform
