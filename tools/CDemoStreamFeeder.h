#ifndef PICREC_TOOLS_CDEMOSTREAMFEEDER_H
#define PICREC_TOOLS_CDEMOSTREAMFEEDER_H

#include <atomic>
#include <cstdint>
#include <thread>

#include <picrec.h>

namespace picrec_tools {

// One live stream of the demo: a producer thread that hands the record
// component packets of 1316 bytes (seven 188-byte transport packets with a
// pseudo-random payload) at a steady bit rate for a given time, through the
// component's stream-data function, and keeps the count and CRC-32 of
// every byte it handed over.
class CDemoStreamFeeder {
public:
    static const uint32_t kPacketBytes = 1316;

    // `pfnData` and `pUser` as GetDataCallback and CreateRecordAccessComponent
    // gave them; both must stay valid until Join has returned.
    CDemoStreamFeeder(uint32_t nStreamID, uint32_t nBitsPerSecond, int nSeconds,
                      ZNT::RecordDataCallbackFn pfnData, void* pUser);
    // Joins the thread if still running.
    ~CDemoStreamFeeder();
    CDemoStreamFeeder(const CDemoStreamFeeder&) = delete;
    CDemoStreamFeeder& operator=(const CDemoStreamFeeder&) = delete;

    void Start();
    // Asks the thread to end early; Join still has to follow.
    void Cancel();
    void Join();

    // Bytes handed over so far (any thread).
    uint64_t BytesFed() const { return m_nBytesFed.load(); }
    // CRC-32 of every byte handed over; valid after Join.
    uint32_t FedCrc() const { return m_nCrc; }
    uint32_t StreamID() const { return m_nStreamID; }

private:
    void Run();

    // constant after construction
    const uint32_t m_nStreamID;
    const uint32_t m_nBitsPerSecond;
    const int m_nSeconds;
    const ZNT::RecordDataCallbackFn m_pfnData;
    void* const m_pUser;

    std::atomic<uint64_t> m_nBytesFed{0};
    std::atomic<bool> m_bCancel{false};
    uint32_t m_nCrc = 0;  // written by the producer thread only; read after Join
    std::thread m_thread;
};

}  // namespace picrec_tools

#endif  // PICREC_TOOLS_CDEMOSTREAMFEEDER_H
