// The SG_IO answer mapped onto the pass-through block: status, bytes moved,
// sense data in fixed format, time-outs and transport failures.
#include "platform/sg_io.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <vector>

namespace {

// One row holds an SG_IO answer and what the mapping must make of it. The fields up to sense are
// input, the rest the expected outcome. A non-zero error means that the request itself failed; a
// SCSI status such as 02 (check condition) or 08 (busy) still counts as an answer and expects
// error 0.
struct SgCase {
  const char* name;
  unsigned char status;
  unsigned short host, driver;
  int resid;
  std::vector<uint8_t> sense;  // as the kernel wrote it
  unsigned error;              // expected result
  uint32_t moved;              // of 4096
  uint8_t key, asc, ascq;      // fixed-format bytes 2, 12, 13
};

void PrintTo(const SgCase& c, std::ostream* os) { *os << c.name; }

class SgIoMapTest : public ::testing::TestWithParam<SgCase> {};

TEST_P(SgIoMapTest, FillsTheBlockOrNamesTheSystemError) {
  const SgCase& c = GetParam();
  platform::ScsiRequest request;
  request.sense.fill(0xEE);  // bytes the kernel did not write must not survive
  std::copy(c.sense.begin(), c.sense.end(), request.sense.begin());
  sg_io_hdr_t header{};
  header.status = c.status;
  header.host_status = c.host;
  header.driver_status = c.driver;
  header.dxfer_len = 4096;
  header.resid = c.resid;
  header.sbp = request.sense.data();
  // The count of sense bytes written marks where the 0xEE filler begins. With a count of 0, bytes
  // 2, 12 and 13 must still come out as 0.
  header.sb_len_wr = static_cast<unsigned char>(c.sense.size());
  EXPECT_EQ(platform::MapSgIoResult(header, request), c.error);
  // On a system error the block's contents are left open, so the zeros that end those rows are not
  // compared.
  if (c.error != 0) return;
  EXPECT_EQ(request.scsiStatus, c.status);
  // Moved is the length less the residue, held at 0: 4096 - 1024 gives 3072, while a residue of
  // 9000 gives 0 and does not wrap round.
  EXPECT_EQ(request.dataTransferLength, c.moved);
  // Descriptor sense (0x72) carries key, ASC and ASCQ in bytes 1 to 3, so 06 28 00 has to arrive
  // in bytes 2, 12 and 13.
  EXPECT_EQ(request.sense[2], c.key);
  EXPECT_EQ(request.sense[12], c.asc);
  EXPECT_EQ(request.sense[13], c.ascq);
  // The check starts at 18 even for shorter sense, because the 8 descriptor bytes are rewritten in
  // the fixed layout.
  for (size_t i = std::max<size_t>(c.sense.size(), 18); i < request.sense.size(); ++i) EXPECT_EQ(request.sense[i], 0);
}

std::vector<uint8_t> Fixed(uint8_t key, uint8_t asc, uint8_t ascq) {
  std::vector<uint8_t> s(18, 0);
  s[0] = 0x70;
  s[2] = key;
  // The additional length counts the bytes after byte 7: 18 - 8 = 10.
  s[7] = 10;
  s[12] = asc;
  s[13] = ascq;
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, SgIoMapTest,
    ::testing::Values(
        SgCase{"Good", 0x00, 0, 0, 0, {}, 0, 4096, 0, 0, 0},
        SgCase{"ShortTransfer", 0x00, 0, 0, 1024, {}, 0, 3072, 0, 0, 0},
        SgCase{"ResidualBeyondTheTransfer", 0x00, 0, 0, 9000, {}, 0, 0, 0, 0, 0},
        SgCase{"CheckConditionFixedSense", 0x02, 0, 0x08, 4096, Fixed(0x02, 0x3A, 0x00), 0, 0, 0x02, 0x3A, 0x00},
        SgCase{"SenseKeyFlagsKept", 0x02, 0, 0x08, 0, Fixed(0x25, 0x24, 0x00), 0, 4096, 0x25, 0x24, 0x00},
        SgCase{"DescriptorSense", 0x02, 0, 0x08, 4096, {0x72, 0x06, 0x28, 0x00, 0, 0, 0, 0}, 0, 0, 0x06, 0x28, 0x00},
        SgCase{"CheckConditionWithoutSense", 0x02, 0, 0, 0, {}, 0, 4096, 0, 0, 0},
        SgCase{"Busy", 0x08, 0, 0, 4096, {}, 0, 0, 0, 0, 0},
        SgCase{"HostTimeOut", 0x00, 0x03, 0, 0, {}, ETIMEDOUT, 0, 0, 0, 0},
        SgCase{"DriverTimeOut", 0x00, 0, 0x06, 0, {}, ETIMEDOUT, 0, 0, 0, 0},
        SgCase{"NoConnection", 0x00, 0x01, 0, 0, {}, ENXIO, 0, 0, 0, 0},
        SgCase{"BusBusy", 0x00, 0x02, 0, 0, {}, EBUSY, 0, 0, 0, 0},
        SgCase{"HostError", 0x00, 0x07, 0, 0, {}, EIO, 0, 0, 0, 0}),
    [](const ::testing::TestParamInfo<SgCase>& info) { return info.param.name; });

}  // namespace
