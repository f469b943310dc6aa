/*
 * Computes the common reflected CRC-32 (polynomial 0xEDB88320) of memory blocks and whole files,
 * one table lookup per byte.
 */
#include "Crc32.h"

#include <array>
#include <fstream>
#include <vector>

namespace picrec_tools {

namespace {

// Entry 128 shifts right seven times to 1, and the eighth step gives 0xEDB88320.
std::array<uint32_t, 256> MakeTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

}  // namespace

// Start with 0 and pass each result back in: the first inversion undoes the last one of the
// previous call.
uint32_t Crc32Update(uint32_t nCrc, const unsigned char* pData, size_t nLen) {
    static const std::array<uint32_t, 256> table = MakeTable();
    uint32_t c = nCrc ^ 0xFFFFFFFFu;
    for (size_t i = 0; i < nLen; ++i) c = table[(c ^ pData[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

bool Crc32OfFile(const std::string& strPath, uint32_t* pnCrc) {
    std::ifstream in(strPath, std::ios::binary);
    if (!in) return false;
    std::vector<char> buf(1 << 16);
    uint32_t nCrc = 0;
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        std::streamsize n = in.gcount();
        // The final short read ends the loop but still delivers bytes.
        if (n > 0) {
            nCrc = Crc32Update(nCrc, reinterpret_cast<const unsigned char*>(buf.data()),
                               static_cast<size_t>(n));
        }
    }
    if (in.bad()) return false;
    *pnCrc = nCrc;
    return true;
}

}  // namespace picrec_tools
