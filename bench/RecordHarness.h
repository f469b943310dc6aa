#ifndef PICREC_BENCH_RECORDHARNESS_H
#define PICREC_BENCH_RECORDHARNESS_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CRecordAccessInstance.h"
#include "IDBHandler.h"
#include "IRecordAccessComponent.h"

namespace picrec_bench {

// One recording session as the host sees it.
struct BenchSession {
    uint32_t nSessionID = 0;
    uint32_t nStreamID = 0;
    std::string strNativePath;  // the recording file
};

// The host's side of local recording: the catalogue handler opened in
// `strFolder`/db, one record access component, and the stream-data function
// it hands out. One harness at a time (the handler is the process's one).
// Setup and teardown on one thread; Feed and Stop from any thread.
class RecordHarness {
public:
    explicit RecordHarness(const std::string& strFolder);
    // Destroys the component (queued catalogue rows are written first), then
    // the handler.
    ~RecordHarness();
    RecordHarness(const RecordHarness&) = delete;
    RecordHarness& operator=(const RecordHarness&) = delete;

    // False when the catalogue or the component could not be set up.
    bool Ok() const { return m_pComponent != nullptr; }
    ZNT::IRecordAccessComponent* Component() { return m_pComponent; }
    ZNT::IDBHandler* Handler() { return m_pDBHandler; }

    // Creates and starts `nCount` sessions without a time limit, files in
    // `strRecFolder`, device names made from `strTag`; stream ids start at
    // `nFirstStreamID`. False (and the sessions made so far stopped) when one
    // fails.
    bool StartSessions(int nCount, const std::string& strRecFolder, const std::string& strTag,
                       uint32_t nFirstStreamID, std::vector<BenchSession>* pOut);
    // The host handing one piece of a live stream to the library.
    void Feed(uint32_t nStreamID, const unsigned char* pData, uint32_t nLen) {
        m_pfnData(nStreamID, 0, 0, 0, pData, nLen, m_pComponent);
    }
    // StopRecord's result.
    int Stop(const BenchSession& session) { return m_pComponent->StopRecord(session.nSessionID); }

private:
    ZNT::IDBHandler* m_pDBHandler = nullptr;
    std::unique_ptr<ZNT::CRecordAccessInstance> m_pInstance;
    ZNT::IRecordAccessComponent* m_pComponent = nullptr;
    ZNT::RecordDataCallbackFn m_pfnData = nullptr;
};

}  // namespace picrec_bench

#endif  // PICREC_BENCH_RECORDHARNESS_H
