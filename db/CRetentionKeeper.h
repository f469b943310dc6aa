#ifndef PICREC_DB_CRETENTIONKEEPER_H
#define PICREC_DB_CRETENTIONKEEPER_H

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "IRetentionKeeper.h"
#include "base/NClock.h"
#include "base/NLock.h"
#include "base/NTimerMgr.h"
#include "db/CUpkeepConnection.h"
#include "file/CFileSave.h"

namespace ZNT {

struct CatalogueRetentionResult;

// The keeper a host gets from IRetentionKeeper::Create. A timer of its own
// ticks every second on the timer manager's thread: each tick looks at the
// free space of the volumes recordings go to and, every policy period (and
// at the first tick after SetPolicy), applies the whole policy. Both go
// through CCatalogueRetention on the keeper's own connection.
//
// Why a free-space look each second rather than a word from the recording
// writers: a writer that runs out of room is already failing; a second's
// tick finds a volume under its minimum while the minimum still leaves
// room for the writes on their way, and it needs nothing of the writers
// (several processes, other hosts' recordings on the same volume alike).
//
// Not referenced through NRefPtr: Release deletes it, after its timer is
// gone.
class CRetentionKeeper : public IRetentionKeeper, public nox::NTimerHandler {
public:
    // The pace: rows per transaction, transaction ms, pause ms. The whole
    // policy goes quietly; a volume under its minimum at the upkeep's
    // usual pace.
    static constexpr int kQuietRows = 200, kQuietMs = 20, kQuietPauseMs = 100;
    static constexpr int kUrgentRows = 500, kUrgentMs = 40, kUrgentPauseMs = 30;
    static constexpr int kTickMs = 1000;
    // Candidates one tick's pass of the whole policy goes through at most
    // (a second or two at the quiet pace); the rest waits for the next
    // tick, which plans again. So a long catch-up never keeps the free
    // space unwatched for longer than that.
    static constexpr int kPolicySlice = 2000;

    // `clock`: what the timer and the ages follow (outlives the keeper).
    // `nPolicySlice`: see kPolicySlice (1 or more).
    explicit CRetentionKeeper(nox::NClock& clock, int nPolicySlice = kPolicySlice);

    // Opens two connections to `strFile` and makes the table of protected
    // recordings; false when any of it fails.
    bool Open(const std::string& strFile, const std::shared_ptr<CWriteGate>& pGate);

    int SetPolicy(const CatalogueRetentionPolicy* pPolicy) override;
    int ClearPolicy() override;
    int Protect(int32_t nRecordID) override;
    int Unprotect(int32_t nRecordID) override;
    int GetCounters(RetentionKeeperCounters* pOut) override;
    void Release() override;

    void OnTimer(uint32_t nTimerID) override;

private:
    ~CRetentionKeeper() override;

    // On the timer thread. The whole policy; then each volume's free space.
    void ApplyPolicy(const CatalogueRetentionPolicy& policy);
    void KeepFreeSpace(const CatalogueRetentionPolicy& policy);
    // Counts and logs what a removal did.
    void Account(const char* szWhy, int nResult, const CatalogueRetentionResult& result,
                 bool bFreeSpace);

    nox::NClock& m_clock;  // constant

    nox::NLock m_mutex;
    CatalogueRetentionPolicy m_policy NOX_GUARDED_BY(m_mutex);
    bool m_bPolicy NOX_GUARDED_BY(m_mutex) = false;  // m_policy is in force
    uint64_t m_nPolicyGen NOX_GUARDED_BY(m_mutex) = 0;  // bumped by SetPolicy
    RetentionKeeperCounters m_counters NOX_GUARDED_BY(m_mutex);

    // Protect and Unprotect, from the host's threads.
    nox::NLock m_hostMutex;
    CUpkeepConnection m_hostConn NOX_GUARDED_BY(m_hostMutex);

    // The timer thread's own (and Open's, before the timer starts).
    CUpkeepConnection m_conn;
    CFileSave m_fileSave;                 // stateless
    uint64_t m_nSeenGen = 0;              // policy generation last applied whole
    int64_t m_nTicksSinceWhole = 0;
    bool m_bPolicyCut = false;            // the last pass ended at its slice
    const int m_nPolicySlice;             // constant
    std::set<std::string> m_setRecordFolders;  // of catalogued recordings, at the last pass
    // Folder (as stored) -> its volume; cleared by each pass of the whole
    // policy.
    std::map<std::string, uint64_t> m_mapFolderVolume;

    std::atomic<bool> m_bStopping{false};  // set by Release: removals end after their batch
    uint32_t m_nTimerID = nox::NTimerMgr::kInvalidTimer;  // constant after Open
    nox::NTimerMgr m_timerMgr;  // last: destroyed (its thread joined) first
};

}  // namespace ZNT

#endif  // PICREC_DB_CRETENTIONKEEPER_H
