// The time that the bytes a copy of many files must write take by themselves: for each file
// its data sectors, both FAT copies whole (the write-back rewrites every FAT sector once per
// file) and its directory sector, as plain positioned writes of the same sizes at the same
// places, with no FAT16 logic at all. Run it on a scratch copy: it writes over the volume.
// Usage: write_floor IMAGE PARTITION_START_SECTOR FILES FILE_BYTES ROUNDS
// Prints the median and best of the rounds in milliseconds.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

uint32_t Load16(const uint8_t* p) { return p[0] | (p[1] << 8); }

bool WriteAt(int fd, const std::vector<uint8_t>& bytes, uint64_t offset) {
  return pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) == static_cast<ssize_t>(bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s IMAGE PARTITION_START_SECTOR FILES FILE_BYTES ROUNDS\n", argv[0]);
    return 2;
  }
  const uint64_t start = std::strtoull(argv[2], nullptr, 10) * 512;
  const uint32_t files = static_cast<uint32_t>(std::atoi(argv[3]));
  const uint32_t file_bytes = static_cast<uint32_t>(std::atoi(argv[4]));
  const int rounds = std::max(1, std::atoi(argv[5]));
  int fd = open(argv[1], O_RDWR);
  uint8_t boot[512];
  if (fd < 0 || pread(fd, boot, sizeof boot, static_cast<off_t>(start)) != 512) {
    std::perror(argv[1]);
    return 1;
  }
  const uint32_t spc = boot[13], reserved = Load16(boot + 14), fats = boot[16], root = Load16(boot + 17);
  const uint32_t spf = Load16(boot + 22);
  const uint64_t fat1 = start + uint64_t{reserved} * 512, fat_bytes = uint64_t{spf} * 512;
  const uint64_t root_dir = fat1 + fats * fat_bytes, data = root_dir + uint64_t{root} * 32;
  const uint32_t clusters_per_file = (file_bytes + spc * 512 - 1) / (spc * 512);
  const std::vector<uint8_t> fat(fat_bytes, 0x11), file(uint64_t{(file_bytes + 511) / 512} * 512, 0x22), entry(512, 0x33);

  std::vector<double> ms;
  for (int r = 0; r < rounds; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < files; ++i) {
      bool ok = WriteAt(fd, file, data + uint64_t{i} * clusters_per_file * spc * 512) && WriteAt(fd, fat, fat1) &&
                WriteAt(fd, fat, fat1 + fat_bytes) && WriteAt(fd, entry, root_dir + uint64_t{i / 16} * 512);
      if (!ok) {
        std::perror("pwrite");
        return 1;
      }
    }
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%.2f %.2f\n", ms[ms.size() / 2], ms.front());
  close(fd);
  return 0;
}
