/*
 * Generates a reproducible transport stream and pushes it to a callback in real time from its own
 * thread. Run works out how many packets are due since the start, sends them in a burst and sleeps
 * until the next 5 ms mark. The CRC and the byte count cover the same packets, so a recording can
 * be compared with them after Join.
 */
#include "CDemoStreamFeeder.h"

#include <zlib.h>

#include <chrono>
#include <vector>

namespace picrec_tools {

CDemoStreamFeeder::CDemoStreamFeeder(uint32_t nStreamID, uint32_t nBitsPerSecond, int nSeconds,
                                     ZNT::RecordDataCallbackFn pfnData, void* pUser)
    : m_nStreamID(nStreamID),
      m_nBitsPerSecond(nBitsPerSecond),
      m_nSeconds(nSeconds),
      m_pfnData(pfnData),
      m_pUser(pUser) {}

CDemoStreamFeeder::~CDemoStreamFeeder() {
    Cancel();
    Join();
}

void CDemoStreamFeeder::Start() {
    if (!m_thread.joinable()) m_thread = std::thread([this] { Run(); });
}

void CDemoStreamFeeder::Cancel() { m_bCancel = true; }

void CDemoStreamFeeder::Join() {
    if (m_thread.joinable()) m_thread.join();
}

void CDemoStreamFeeder::Run() {
    using Clock = std::chrono::steady_clock;
    const uint64_t nBytesPerSecond = m_nBitsPerSecond / 8;
    // Whole packets only: 4 Mbit/s for 5 s is 2,500,000 bytes, which gives 1899 packets or
    // 2,499,084 bytes.
    const uint64_t nTotalPackets =
        nBytesPerSecond * static_cast<uint64_t>(m_nSeconds) / kPacketBytes;
    const uint16_t nPid = static_cast<uint16_t>(0x100 + (m_nStreamID & 0xFF));
    // Differs by stream. The 32-bit id cannot clear the constant's upper half, so the state is
    // never zero, a value the generator could not leave.
    uint64_t nRandom = 0x9E3779B97F4A7C15ull ^ m_nStreamID;
    uint8_t nContinuity = 0;
    std::vector<unsigned char> vecPacket(kPacketBytes);

    const Clock::time_point tStart = Clock::now();
    uint64_t nSent = 0;
    uint32_t nCrc = 0;
    while (nSent < nTotalPackets && !m_bCancel) {
        // Packets due by now at the stream's rate; the loop wakes every 5 ms.
        uint64_t nElapsedUs = static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - tStart).count());
        // Counted from the start, not from the last wake, so a late wake is caught up. The +1
        // sends a packet at time zero; at 500,000 bytes a second, 5 ms gives 2500 / 1316 + 1 = 2.
        uint64_t nDue = nElapsedUs * nBytesPerSecond / 1000000 / kPacketBytes + 1;
        if (nDue > nTotalPackets) nDue = nTotalPackets;
        for (; nSent < nDue; ++nSent) {
            for (uint32_t off = 0; off < kPacketBytes; off += 188) {
                unsigned char* p = &vecPacket[off];
                p[0] = 0x47;  // transport packet sync byte
                p[1] = static_cast<unsigned char>((off == 0 ? 0x40 : 0x00) | (nPid >> 8));
                p[2] = static_cast<unsigned char>(nPid & 0xFF);
                p[3] = static_cast<unsigned char>(0x10 | (nContinuity++ & 0x0F));
                for (int i = 4; i < 188; ++i) {
                    nRandom ^= nRandom << 13;
                    nRandom ^= nRandom >> 7;
                    nRandom ^= nRandom << 17;
                    p[i] = static_cast<unsigned char>(nRandom >> 24);
                }
            }
            // The same buffer is refilled for the next packet, so these bytes hold only during the
            // call.
            m_pfnData(m_nStreamID, 0, 0, 0, vecPacket.data(), kPacketBytes, m_pUser);
            nCrc = static_cast<uint32_t>(
                crc32(nCrc, vecPacket.data(), static_cast<uInt>(vecPacket.size())));
            m_nBytesFed += kPacketBytes;
        }
        // The next multiple of 5 ms: 12,300 us gives 15,000. If the burst overran that moment, the
        // sleep returns at once.
        std::this_thread::sleep_until(tStart +
                                      std::chrono::microseconds((nElapsedUs / 5000 + 1) * 5000));
    }
    m_nCrc = nCrc;
}

}  // namespace picrec_tools
