// The floor under a copy of many small files into one partition directory: the reads and
// writes the copy must make, done as plain positioned transfers of the same sizes at the
// same places with no FAT16 logic, each run of consecutive sectors in one transfer.
// Per file, in the order of the copy:
//   the local file: open, one read, close; its progress line (written to /dev/null);
//   the file's data; in each FAT copy the sectors that hold the file's chain (one write-back
//   per file, of the sectors that changed);
//   the entry's sector written;
//   when the directory is full: a write-back of the sectors of its new link and the new
//   cluster zero-filled.
// A sector of the root or of the directory is read once, the first time the copy needs it
// (a cluster, or the root's first sector, per transfer): the shell keeps what it read.
// "writes" leaves out every read and the progress line: only the bytes written. Either ends
// with the one fdatasync of the image the copy makes before it reports.
// Run it on a scratch copy of the image: it writes over the volume.
// Usage: io_floor all|writes IMAGE PARTITION_START_SECTOR ROUNDS LOCAL_FILE...
// Prints the median and best of the rounds in milliseconds.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

uint32_t Load16(const uint8_t* p) { return p[0] | (p[1] << 8); }

struct Volume {
  uint64_t fat1 = 0, fat_bytes = 0, root = 0, data = 0;
  uint32_t spc = 0;
  uint64_t Cluster(uint32_t c) const { return data + uint64_t{c - 2} * spc * 512; }
};

bool Fail(const char* what) {
  std::perror(what);
  return false;
}

class Floor {
 public:
  Floor(int fd, const Volume& v, bool reads) : fd_(fd), v_(v), reads_(reads), fat_(v.fat_bytes, 0x11) {
    buffer_.resize(std::max<size_t>(v.spc * 512, 1 << 20));
    devnull_ = open("/dev/null", O_WRONLY);
  }

  bool CopyAll(const std::vector<std::string>& files) {
    entries_ = 2;  // "." and ".."
    directory_ = {2};
    next_ = 3;
    read_clusters_ = 0;
    if (!Read(v_.root, 512)) return false;  // the target directory looked up in the root
    for (const std::string& f : files) {
      if (!CopyOne(f)) return false;
    }
    return true;
  }

 private:
  bool Read(uint64_t at, size_t n) {
    return !reads_ || pread(fd_, buffer_.data(), n, static_cast<off_t>(at)) == static_cast<ssize_t>(n) || Fail("pread");
  }
  bool Write(const uint8_t* bytes, size_t n, uint64_t at) {
    return pwrite(fd_, bytes, n, static_cast<off_t>(at)) == static_cast<ssize_t>(n) || Fail("pwrite");
  }
  // The FAT sectors that hold the entries of clusters first..last, in each copy.
  bool WriteBack(uint32_t first, uint32_t last) {
    const uint64_t from = uint64_t{first} * 2 / 512 * 512, to = (uint64_t{last} * 2 / 512 + 1) * 512;
    return Write(fat_.data(), to - from, v_.fat1 + from) && Write(fat_.data(), to - from, v_.fat1 + v_.fat_bytes + from);
  }
  // The directory's clusters up to the one holding entry `upto`, each read once.
  bool ReadDirectoryUpTo(uint32_t upto) {
    for (; read_clusters_ <= upto / 16 / v_.spc && read_clusters_ < directory_.size(); ++read_clusters_) {
      if (!Read(v_.Cluster(directory_[read_clusters_]), v_.spc * 512)) return false;
    }
    return true;
  }

  bool CopyOne(const std::string& path) {
    uint32_t size = 0;
    if (reads_) {
      int local = open(path.c_str(), O_RDONLY);
      ssize_t n = local < 0 ? -1 : pread(local, buffer_.data(), buffer_.size(), 0);
      if (n < 0) return Fail(path.c_str());
      size = static_cast<uint32_t>(n);
      close(local);
      std::string line = "\\MANY\\" + path.substr(path.find_last_of('/') + 1) + "\n";
      if (write(devnull_, line.data(), line.size()) < 0) return Fail("write");
    } else {
      size = 4096;
    }
    const uint32_t capacity = static_cast<uint32_t>(directory_.size()) * v_.spc * 16;
    if (!ReadDirectoryUpTo(std::min(entries_, capacity - 1))) return false;
    const uint32_t clusters = (size + v_.spc * 512 - 1) / (v_.spc * 512);
    const uint32_t first = next_;
    next_ += clusters;
    if (!Write(buffer_.data(), (size + 511) / 512 * 512, v_.Cluster(first)) || !WriteBack(first, next_ - 1)) return false;
    if (entries_ == capacity) {
      if (!WriteBack(directory_.back(), next_)) return false;
      std::vector<uint8_t> zeros(v_.spc * 512, 0);
      directory_.push_back(next_);
      if (!Write(zeros.data(), zeros.size(), v_.Cluster(next_++)) || !ReadDirectoryUpTo(entries_)) return false;
    }
    const uint64_t slot = uint64_t{entries_ / 16 % v_.spc} * 512;
    if (!Write(fat_.data(), 512, v_.Cluster(directory_[entries_ / 16 / v_.spc]) + slot)) return false;
    ++entries_;
    return true;
  }

  int fd_, devnull_ = -1;
  Volume v_;
  bool reads_;
  std::vector<uint8_t> fat_, buffer_;
  uint32_t entries_ = 0;
  std::vector<uint32_t> directory_;
  uint32_t read_clusters_ = 0;  // of directory_, from its first
  uint32_t next_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6 || (std::strcmp(argv[1], "all") != 0 && std::strcmp(argv[1], "writes") != 0)) {
    std::fprintf(stderr, "usage: %s all|writes IMAGE PARTITION_START_SECTOR ROUNDS LOCAL_FILE...\n", argv[0]);
    return 2;
  }
  const uint64_t start = std::strtoull(argv[3], nullptr, 10) * 512;
  const int rounds = std::max(1, std::atoi(argv[4]));
  const std::vector<std::string> files(argv + 5, argv + argc);
  int fd = open(argv[2], O_RDWR);
  uint8_t boot[512];
  if (fd < 0 || pread(fd, boot, sizeof boot, static_cast<off_t>(start)) != 512) {
    std::perror(argv[2]);
    return 1;
  }
  Volume v;
  v.spc = boot[13];
  v.fat1 = start + uint64_t{Load16(boot + 14)} * 512;
  v.fat_bytes = uint64_t{Load16(boot + 22)} * 512;
  v.root = v.fat1 + boot[16] * v.fat_bytes;
  v.data = v.root + uint64_t{Load16(boot + 17)} * 32;
  Floor floor(fd, v, std::strcmp(argv[1], "all") == 0);
  std::vector<double> ms;
  for (int r = 0; r < rounds; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    if (!floor.CopyAll(files) || fdatasync(fd) != 0) return 1;
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%.2f %.2f\n", ms[ms.size() / 2], ms.front());
  close(fd);
  return 0;
}
