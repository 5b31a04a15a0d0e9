// Writes the application icon that vxmp draws as PNG files for the desktop's
// icon theme: app_icons FOLDER NAME SIZE... gives FOLDER/SIZExSIZE/apps/NAME.png.
#include "app/artwork.h"

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Appends v with its most significant byte first, the order PNG uses for its integers: 48 becomes
// 00 00 00 30.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

void Chunk(std::vector<uint8_t>& png, const char type[5], const std::vector<uint8_t>& data) {
  Put32(png, uint32_t(data.size()));
  // An offset rather than a pointer, because the inserts below may reallocate png. The CRC runs
  // from here, so it covers type and data but not the length.
  size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  Put32(png, uint32_t(crc32(0, png.data() + start, uInt(png.size() - start))));
}

// An 8-bit RGBA PNG of size x size pixels; empty when zlib fails.
std::vector<uint8_t> EncodePng(int size, const std::vector<uint8_t>& rgba) {
  // Each row is one filter byte and its pixels: at size 48, 48 rows of 193 bytes, 9,264 in all.
  // rgba must hold size * size * 4 bytes.
  std::vector<uint8_t> rows;
  size_t stride = size_t(size) * 4;
  for (int y = 0; y < size; ++y) {
    rows.push_back(0);  // filter: none
    rows.insert(rows.end(), rgba.begin() + long(y * stride), rgba.begin() + long((y + 1) * stride));
  }
  // Goes into compress2 as the buffer's capacity and comes back as the length used, to which
  // packed is then cut.
  uLongf packedSize = compressBound(uLong(rows.size()));
  std::vector<uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, rows.data(), uLong(rows.size()), 9) != Z_OK) return {};
  packed.resize(packedSize);

  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  Put32(header, uint32_t(size));
  Put32(header, uint32_t(size));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter choice, no interlace
  Chunk(png, "IHDR", header);
  Chunk(png, "IDAT", packed);
  Chunk(png, "IEND", {});
  return png;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: app_icons FOLDER NAME SIZE...\n");
    return 2;
  }
  for (int i = 3; i < argc; ++i) {
    int size = std::stoi(argv[i]);
    std::vector<uint8_t> png = EncodePng(size, app::DrawAppIconRgba(size));
    std::filesystem::path dir = std::filesystem::path(argv[1]) / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
    std::filesystem::create_directories(dir);
    std::ofstream out(dir / (std::string(argv[2]) + ".png"), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    // An empty png would write nothing and still succeed, so it is tested separately. The flush
    // brings out buffered write errors while they can still be reported; icons of earlier sizes
    // stay.
    if (png.empty() || !out.flush()) {
      std::fprintf(stderr, "app_icons: cannot write the %d-pixel icon into %s\n", size, dir.c_str());
      return 1;
    }
  }
  return 0;
}
