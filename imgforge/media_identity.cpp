/*
 * Fills a MediaIdentity from 24 bytes, which come from the system's random numbers or, with an
 * epoch given, from a generator seeded by a hash of epoch and salt. Both ways end in FillIds, so
 * the ids are laid out alike. On failure the ids stay as they were.
 */
#include "media_identity.h"

#include "platform/image_io.h"

#include <ctime>
#include <span>

namespace imgforge {

namespace {

// splitmix64: a seed spread over all the bits the ids take.
class Sequence {
 public:
  explicit Sequence(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

 private:
  uint64_t state_;
};

uint64_t Fnv1a(const std::string& text) {
  uint64_t hash = 0xCBF29CE484222325ull;
  for (unsigned char c : text) hash = (hash ^ c) * 0x100000001B3ull;
  return hash;
}

void FillIds(std::span<uint8_t, 24> bytes, MediaIdentity* identity) {
  identity->volumeSerial = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  identity->diskSignature = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | static_cast<uint32_t>(bytes[7]) << 24;
  std::copy(bytes.begin() + 8, bytes.end(), identity->diskGuid.begin());
  // The GUID's third field is stored little-endian, so its version nibble lies in byte 7, not 6:
  // 0xAB becomes 0x4B.
  identity->diskGuid[7] = static_cast<uint8_t>((identity->diskGuid[7] & 0x0F) | 0x40);
  identity->diskGuid[8] = static_cast<uint8_t>((identity->diskGuid[8] & 0x3F) | 0x80);
}

}  // namespace

Failure MakeMediaIdentity(const char* sourceDateEpoch, const std::string& salt, MediaIdentity* identity) {
  std::array<uint8_t, 24> bytes{};
  if (sourceDateEpoch == nullptr) {
    identity->now = std::time(nullptr);
    if (int error = platform::RandomBytes(bytes)) {
      return Fail(ERROR_CREATING_IMAGE, "no random numbers for the image's ids: " + platform::ErrorText(error));
    }
    FillIds(bytes, identity);
    return {};
  }
  std::string text = sourceDateEpoch;
  // At most twelve digits keep std::stoll below from overflowing, and digits alone rule out signs
  // and blanks.
  if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos) {
    return Fail(ERROR_IN_COMMAND_LINE, "SOURCE_DATE_EPOCH=\"" + text + "\" is no number of seconds since 1970");
  }
  identity->now = std::stoll(text);
  // text holds digits only, so the line feed marks where salt begins: "12" with "3" and "1" with
  // "23" hash different input.
  Sequence sequence(Fnv1a(text + '\n' + salt));
  for (size_t i = 0; i < bytes.size(); i += 8) {
    uint64_t v = sequence.Next();
    // Low byte first by shifting, so hosts of either byte order get the same ids.
    for (size_t k = 0; k < 8; ++k) bytes[i + k] = static_cast<uint8_t>(v >> (8 * k));
  }
  FillIds(bytes, identity);
  return {};
}

}  // namespace imgforge
