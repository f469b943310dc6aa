/*
 * Applies a retention policy to the catalogue from a timer: one pass removes what a plan has
 * chosen, the other frees space on volumes that fall below a minimum. Host calls store a policy,
 * change protections or read counters, while a tick works on its own copy of the policy. m_mutex
 * guards the policy and counters, m_hostMutex guards the host's connection, and m_conn is left to
 * the ticks. Release must be the last call, as it deletes the object.
 */
#include "db/CRetentionKeeper.h"

#include <cinttypes>
#include <cstdint>
#include <map>
#include <vector>

#include "base/NPlatform.h"
#include "base/NPrintLog.h"
#include "db/CCatalogueRetention.h"
#include "db/CDBHandler.h"
#include "db/CRetentionPlan.h"
#include "db/CRetentionProtected.h"
#include "db/CatalogueFiles.h"

namespace ZNT {

namespace {

bool ValidPolicy(const CatalogueRetentionPolicy& p) {
    // -1 is accepted beside 0 and above; OnTimer takes it in nMinFreeBytes as no limit.
    auto bad = [](int64_t n) { return n < -1; };
    if (bad(p.nMaxAgeSeconds) || bad(p.nMaxBytes) || bad(p.nAlarmMaxAgeSeconds) ||
        bad(p.nPictureMaxAgeSeconds) || bad(p.nPictureMaxBytes) || bad(p.nMinFreeBytes) ||
        p.nPolicyPeriodSeconds < 1) {
        return false;
    }
    // Alarm recordings may not expire before ordinary ones when both ages are set: 1800 against
    // 3600 is refused, -1 against 3600 is not.
    if (p.nAlarmMaxAgeSeconds >= 0 && p.nMaxAgeSeconds >= 0 &&
        p.nAlarmMaxAgeSeconds < p.nMaxAgeSeconds) {
        return false;
    }
    for (const RetentionScopeLimit& s : p.vecScopes) {
        if (s.strDevID.empty() || bad(s.nMaxAgeSeconds) || bad(s.nMaxBytes)) return false;
    }
    return true;
}

}  // namespace

IRetentionKeeper* IRetentionKeeper::Create(IDBHandler* pDBHandler) {
    CDBHandler* pHandler = dynamic_cast<CDBHandler*>(pDBHandler);
    if (!pHandler) return nullptr;
    const std::string strFile = pHandler->CatalogueFile();
    if (strFile.empty()) return nullptr;
    CRetentionKeeper* pKeeper = new CRetentionKeeper(nox::NClock::Current());
    if (!pKeeper->Open(strFile, pHandler->WriteGate())) {
        // Release instead of delete, since it also destroys a timer that was created but did not
        // start.
        pKeeper->Release();
        return nullptr;
    }
    return pKeeper;
}

// A slice of 0 would end each policy pass at its first stop check, so anything below 1 becomes 1.
CRetentionKeeper::CRetentionKeeper(nox::NClock& clock, int nPolicySlice)
    : m_clock(clock), m_nPolicySlice(nPolicySlice < 1 ? 1 : nPolicySlice), m_timerMgr(&clock) {}

CRetentionKeeper::~CRetentionKeeper() = default;

bool CRetentionKeeper::Open(const std::string& strFile,
                            const std::shared_ptr<CWriteGate>& pGate) {
    {
        nox::NLockGuard guard(&m_hostMutex);
        if (!m_hostConn.Open(strFile, pGate) || !CRetentionProtected(&m_hostConn).Ensure())
            return false;
    }
    if (!m_conn.Open(strFile, pGate)) return false;
    // Started last: a tick uses m_conn and must find it open.
    m_nTimerID = m_timerMgr.CreateTimer(this);
    return m_nTimerID != nox::NTimerMgr::kInvalidTimer &&
           m_timerMgr.StartTimer(m_nTimerID, kTickMs) == 0;
}

int CRetentionKeeper::SetPolicy(const CatalogueRetentionPolicy* pPolicy) {
    if (!pPolicy || !ValidPolicy(*pPolicy)) return -1;
    nox::NLockGuard guard(&m_mutex);
    m_policy = *pPolicy;
    m_bPolicy = true;
    // A changed generation makes the next tick run a whole pass without waiting for the period.
    ++m_nPolicyGen;
    return 0;
}

int CRetentionKeeper::ClearPolicy() {
    nox::NLockGuard guard(&m_mutex);
    // Later ticks return early, but a pass already running goes on with its copy of the policy.
    m_bPolicy = false;
    ++m_nPolicyGen;
    return 0;
}

int CRetentionKeeper::Protect(int32_t nRecordID) {
    nox::NLockGuard guard(&m_hostMutex);
    return CRetentionProtected(&m_hostConn).Protect(nRecordID);
}

int CRetentionKeeper::Unprotect(int32_t nRecordID) {
    nox::NLockGuard guard(&m_hostMutex);
    return CRetentionProtected(&m_hostConn).Unprotect(nRecordID);
}

int CRetentionKeeper::GetCounters(RetentionKeeperCounters* pOut) {
    if (!pOut) return -1;
    nox::NLockGuard guard(&m_mutex);
    *pOut = m_counters;
    return 0;
}

void CRetentionKeeper::Release() {
    // Set before DestroyTimer, because the stop checks of a running removal read it; otherwise the
    // wait would last until that removal ended by itself.
    m_bStopping = true;
    // Waits for a tick under way: its removal ends after the batch.
    if (m_nTimerID != nox::NTimerMgr::kInvalidTimer) m_timerMgr.DestroyTimer(m_nTimerID);
    delete this;
}

void CRetentionKeeper::OnTimer(uint32_t /*nTimerID*/) {
    CatalogueRetentionPolicy policy;
    bool bWhole = false;
    {
        nox::NLockGuard guard(&m_mutex);
        if (!m_bPolicy) return;
        policy = m_policy;
        if (m_nPolicyGen != m_nSeenGen) {
            m_nSeenGen = m_nPolicyGen;
            bWhole = true;
        }
    }
    // If kTickMs is 1000 and the period 60, the sixtieth tick after a whole pass starts the next.
    // A pass cut short by its slice goes on at the next tick instead.
    if (++m_nTicksSinceWhole * kTickMs >= int64_t{policy.nPolicyPeriodSeconds} * 1000 ||
        m_bPolicyCut) {
        bWhole = true;
    }
    if (bWhole) {
        m_nTicksSinceWhole = 0;
        ApplyPolicy(policy);
    }
    if (policy.nMinFreeBytes >= 0 && !m_bStopping) KeepFreeSpace(policy);
}

void CRetentionKeeper::ApplyPolicy(const CatalogueRetentionPolicy& policy) {
    CRetentionProtected protectedFiles(&m_conn);
    std::unordered_set<uint64_t> setProtected, setInProgress;
    CRetentionPlan plan;
    {
        nox::NLockGuard guard(&m_mutex);
        ++m_counters.nPolicyRuns;
    }
    // If any of these readings fails, nothing is removed, as protected files could not be told
    // from others. m_bPolicyCut keeps its value here, so a pass that was being continued is tried
    // again at the next tick, and any other after the period.
    if (protectedFiles.ReadKeys(&setProtected) != 0 ||
        m_conn.ReadInProgressKeys(&setInProgress) != 0 ||
        plan.Make(&m_conn, policy, m_clock.NowMs() / 1000, setProtected, setInProgress) != 0) {
        CatalogueRetentionResult none;
        Account("policy", -1, none, false);
        return;
    }
    m_setRecordFolders = plan.RecordFolders();
    // Cleared so that KeepFreeSpace looks up each folder's volume again; a folder may be on
    // another volume since the last pass.
    m_mapFolderVolume.clear();
    m_bPolicyCut = false;
    if (plan.ChosenCount() == 0) return;

    m_conn.SetLimits(kQuietRows, kQuietMs, kQuietPauseMs);
    CCatalogueRetention retention(&m_conn, &m_fileSave);
    retention.SetChooser([&plan](int32_t nTable, uint64_t nKey, int64_t nID) {
        return plan.Chosen(nTable, nKey, nID);
    });
    // Asked during the removal, in addition to the set the plan was made with, which may be out of
    // date by then.
    retention.SetKeeper(
        [&protectedFiles](const UpkeepRowRef& file) { return protectedFiles.IsProtected(file); });
    int nLeft = m_nPolicySlice;
    retention.SetStopWhen([this, &nLeft]() {
        // With a slice of 3 the first three checks look at m_bStopping alone, and the fourth ends
        // the run and marks it as cut. The next tick then makes a fresh plan for the rest.
        if (nLeft-- > 0) return m_bStopping.load();
        m_bPolicyCut = true;
        return true;
    });
    // Everything chosen goes, oldest first.
    CatalogueRetentionParam param;
    param.nBeforeTime = INT64_MAX;
    CatalogueRetentionResult result;
    const int r = retention.Run(param, &result);
    Account("policy", r, result, false);
}

void CRetentionKeeper::KeepFreeSpace(const CatalogueRetentionPolicy& policy) {
    // The folders recordings go to: those being written now, those
    // catalogued at the last pass and the host's own; one per volume.
    std::vector<UpkeepRowRef> vecInProgress;
    std::set<std::string> setFolders = m_setRecordFolders;
    // A failed read does not end the pass: the folders of the last policy pass and of the policy
    // itself still serve.
    if (m_conn.ReadInProgress(&vecInProgress) == 0) {
        for (const UpkeepRowRef& file : vecInProgress) setFolders.insert(file.strFolder);
    }
    setFolders.insert(policy.vecFolders.begin(), policy.vecFolders.end());
    nox::NPlatform& platform = nox::NPlatform::Current();
    // Each volume's free space asked once, through the first folder on it.
    std::map<uint64_t, std::string> mapVolumes;  // volume -> a folder on it
    for (const std::string& strFolder : setFolders) {
        auto it = m_mapFolderVolume.find(strFolder);
        if (it == m_mapFolderVolume.end()) {
            std::string strPath;
            nox::NFileStat st;
            // A folder not there yet is asked again at the next tick.
            if (strFolder.empty() || !SystemFilePath(strFolder, "", &strPath) ||
                platform.StatPath(strPath.c_str(), &st) != 0 || st.bIsFile) {
                continue;
            }
            it = m_mapFolderVolume.emplace(strFolder, st.nVolume).first;
        }
        // emplace keeps the first folder found for a volume: three folders on volumes 7, 7 and 9
        // leave two entries.
        mapVolumes.emplace(it->second, strFolder);
    }
    for (auto it = mapVolumes.begin(); it != mapVolumes.end();) {
        std::string strPath;
        const int64_t nFree = SystemFilePath(it->second, "", &strPath)
                                  ? platform.FreeSpace(strPath.c_str())
                                  : -1;
        // Free space that cannot be read (-1) drops the volume, so nothing is removed on a guess.
        // Exactly the minimum is enough: with 500 free and 500 wanted the volume is dropped too.
        if (nFree >= 0 && nFree < policy.nMinFreeBytes) {
            ++it;
        } else {
            it = mapVolumes.erase(it);
        }
    }
    if (mapVolumes.empty()) return;

    m_conn.SetLimits(kUrgentRows, kUrgentMs, kUrgentPauseMs);
    CRetentionProtected protectedFiles(&m_conn);
    for (const auto& volume : mapVolumes) {
        if (m_bStopping) return;
        CCatalogueRetention retention(&m_conn, &m_fileSave);
        retention.SetKeeper([&protectedFiles](const UpkeepRowRef& file) {
            return protectedFiles.IsProtected(file);
        });
        // No slice here, unlike in the policy pass: this check ends a run just when the keeper is
        // stopping.
        retention.SetStopWhen([this]() { return m_bStopping.load(); });
        CatalogueRetentionParam param;
        param.nMinFreeBytes = policy.nMinFreeBytes;
        param.strFolder = volume.second;
        CatalogueRetentionResult result;
        const int r = retention.Run(param, &result);
        Account("free space", r, result, true);
    }
}

void CRetentionKeeper::Account(const char* szWhy, int nResult,
                               const CatalogueRetentionResult& result, bool bFreeSpace) {
    {
        nox::NLockGuard guard(&m_mutex);
        if (bFreeSpace) ++m_counters.nFreeSpaceRuns;
        m_counters.nRowsRemoved += result.nRowsRemoved;
        m_counters.nFilesRemoved += result.nFilesRemoved;
        m_counters.nBytesRemoved += result.nBytesRemoved;
        m_counters.nFilesKept += result.nFilesKept;
        // Overwritten by each run, so after several volumes it tells the result of the last one
        // alone.
        m_counters.nLastResult = nResult;
    }
    // No lock held: the log's sink is the host's.
    if (nResult != 0 || result.nRowsRemoved > 0 || result.nFilesKept > 0) {
        nox::NPrintLog::instance()->Log(
            __FILE__, __LINE__, __func__, "retention",
            nResult == 0 ? nox::NLOG_PROGRESS : nox::NLOG_FAILURE,
            "retention (%s): result %d, %" PRId64 " rows, %" PRId64 " files, %" PRId64
            " bytes removed, %" PRId64 " files kept",
            szWhy, nResult, result.nRowsRemoved, result.nFilesRemoved, result.nBytesRemoved,
            result.nFilesKept);
    }
}

}  // namespace ZNT
