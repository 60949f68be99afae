// Raw CD-ROM sector encoding for the test-disc builder: Mode 2 (XA) sectors of
// 2352 bytes with sync, header, subheader, EDC and the P/Q Reed-Solomon ECC of
// the CD-ROM standard.
#pragma once
#include <cstddef>
#include <cstdint>

namespace cd_sector {

constexpr size_t raw_size = 2352;
constexpr size_t xa_size = 2056;  // subheader (8 bytes) + 2048 data bytes, as genisoimage writes them

// CRC-32 of the EDC field: reflected polynomial 0xD8018001, start 0.
uint32_t edc(const uint8_t* data, size_t n);

// P (86 x 24) and Q (52 x 43) parity over bytes 12..2075, written at 2076 and 2248.
void ecc(uint8_t* sector);

// Builds the raw sector `lba` (disc sector; its position is lba + 150) from a
// subheader + user data block. Form 1 gets EDC and ECC, computed with the
// header taken as zero as Mode 2 requires; Form 2 (submode bit 5) gets EDC
// over its 2324 bytes and no ECC.
void encode_mode2(uint32_t lba, const uint8_t* xa, uint8_t* sector);

}  // namespace cd_sector
