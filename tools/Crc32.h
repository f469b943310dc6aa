#ifndef PICREC_TOOLS_CRC32_H
#define PICREC_TOOLS_CRC32_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace picrec_tools {

// CRC-32 as zlib and Python's zlib.crc32 compute it, fed in pieces:
// Update(Update(0, a), b) equals the checksum of a followed by b.
uint32_t Crc32Update(uint32_t nCrc, const unsigned char* pData, size_t nLen);

// CRC-32 of a whole file; false when it cannot be read.
bool Crc32OfFile(const std::string& strPath, uint32_t* pnCrc);

}  // namespace picrec_tools

#endif  // PICREC_TOOLS_CRC32_H
