#include "record/CRecordSessionCatalogue.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <set>

#include "base/NPlatform.h"
#include "base/NPrintLog.h"
#include "base/NStr.h"
#include "file/CFileSave.h"
#include "record/RecordMessages.h"

namespace ZNT {

using nox::NRefPtr;
using nox::NStr;

namespace {

// How long one group of the row writer waits for another connection's lock:
// short, so that a shut-down never waits long for the writer's thread; a
// catalogue locked for longer is tried again at the next tick.
const int kGroupBusyMs = 250;
// The durable record is emptied once all of it is in the catalogue and it
// holds more than this.
const int64_t kCutBytes = 1 << 20;

// The row writer's key of a recording's changes: its file.
std::string FileKey(const LocalRecordInfo& info) {
    return std::string(info.szFilePath, strnlen(info.szFilePath, sizeof(info.szFilePath))) +
           std::string(info.szFileName, strnlen(info.szFileName, sizeof(info.szFileName)));
}

uint8_t JournalType(int nMsgType) {
    switch (nMsgType) {
        case MSG_RECORD_NOTE_ADD: return CRecordJournal::kNoteAdd;
        case MSG_RECORD_NOTE_DROP: return CRecordJournal::kNoteDrop;
        case MSG_RECORD_APPEND_SESSION: return CRecordJournal::kAlarmRow;
        case MSG_RECORD_STOP_SESSION: return CRecordJournal::kStopRow;
        case MSG_RECORD_DURABLE: return CRecordJournal::kDurableLengths;
        default: return 0;
    }
}

}  // namespace

CRecordSessionCatalogue::CRecordSessionCatalogue(size_t nMaxHeld, nox::NTicker* pTicker)
    : m_nMaxHeld(nMaxHeld > 0 ? nMaxHeld : 1),
      m_pRowWriter(new CRecordRowWriter(
          [this](const std::vector<nox::NMessage*>& group, std::vector<int>* pResults) {
              return WriteGroup(group, pResults);
          },
          [this] { ReadBackSpilled(); }, pTicker)),
      m_pWriter(m_pRowWriter.get()) {}

CRecordSessionCatalogue::~CRecordSessionCatalogue() {
    // Joins the writer's thread before the members it uses go; what it still
    // holds stays in the durable record.
    m_pRowWriter.reset();
}

void CRecordSessionCatalogue::SetHandler(IDBHandler* pDBHandler) {
    m_pRecordCatalogue.store(dynamic_cast<IRecordCatalogue*>(pDBHandler));
    m_pDBHandler.store(pDBHandler);
}

IDBHandler* CRecordSessionCatalogue::Handler() const { return m_pDBHandler.load(); }

std::shared_ptr<CRecordJournal> CRecordSessionCatalogue::Journal() {
    IRecordCatalogue* pCatalogue = m_pRecordCatalogue.load();
    nox::NLockGuard lock(&m_mutexJournal);
    if (m_pJournal && m_pJournalCatalogue == pCatalogue) return m_pJournal;
    m_pJournal.reset();
    m_pJournalCatalogue = nullptr;
    if (!pCatalogue) return nullptr;
    const std::string strBase = pCatalogue->JournalBase();
    if (strBase.empty()) return nullptr;
    m_pJournal = CRecordJournal::Create(strBase);
    if (m_pJournal) m_pJournalCatalogue = pCatalogue;
    return m_pJournal;
}

void CRecordSessionCatalogue::Record(RecordRowMsg* pMsg, uint8_t nJournalType) {
    std::shared_ptr<CRecordJournal> pJournal = Journal();
    bool bPost = true;
    {
        // The frame's number and the choice of memory or durable record are
        // made together, so that what waits in the record is one run of
        // numbers and nothing later overtakes it.
        nox::NLockGuard lock(&m_mutexSpill);
        int64_t nOffset = 0;
        if (pJournal) pMsg->nJournalSeq = pJournal->Write(nJournalType, pMsg->stuInfo, &nOffset);
        const bool bInRecord = pMsg->nJournalSeq != 0;
        if (m_bSpilling) {
            if (bInRecord && pJournal == m_pSpillJournal) {
                m_nSpillTo = pMsg->nJournalSeq;
            } else {
                m_vecAfterSpill.push_back(NRefPtr<RecordRowMsg>(pMsg));
            }
            bPost = false;
        } else if (bInRecord && m_pRowWriter->Queued() >= m_nMaxHeld) {
            m_bSpilling = true;
            m_pSpillJournal = pJournal;
            m_nSpillNext = m_nSpillTo = pMsg->nJournalSeq;
            m_nSpillOffset = nOffset;
            bPost = false;
        }
    }
    if (pJournal && (pMsg->nJournalSeq == 0 || pJournal->Sync(pMsg->nJournalSeq) != 0)) {
        // A frame written and not synced keeps its number: if it is read
        // again (a replay), the catalogue's mark makes it once.
        nox::NPrintLog::instance()->Log(
            __FILE__, __LINE__, __func__, "record", nox::NLOG_FAILURE,
            "durable record %s refused a change of type %d for %s%s; it goes to the "
            "catalogue without",
            pJournal->Name().c_str(), nJournalType, pMsg->stuInfo.szFilePath,
            pMsg->stuInfo.szFileName);
    }
    if (bPost) m_pRowWriter->Post(pMsg, FileKey(pMsg->stuInfo));
}

void CRecordSessionCatalogue::PostAfterSpill() {
    for (NRefPtr<RecordRowMsg>& pMsg : m_vecAfterSpill)
        m_pWriter->Post(pMsg.get(), FileKey(pMsg->stuInfo));
    m_vecAfterSpill.clear();
}

void CRecordSessionCatalogue::ReadBackSpilled() {
    std::shared_ptr<CRecordJournal> pJournal;
    int64_t nOffset = 0;
    uint64_t nNext = 0;
    uint64_t nTo = 0;
    size_t nRoom = 0;
    {
        nox::NLockGuard lock(&m_mutexSpill);
        if (!m_bSpilling) return;
        // In steps of half the bound: a read of the record per change would
        // cost more than the change.
        const size_t nHeld = m_pWriter->Queued();
        if (nHeld > m_nMaxHeld / 2) return;
        nRoom = m_nMaxHeld - nHeld;
        pJournal = m_pSpillJournal;
        nOffset = m_nSpillOffset;
        nNext = m_nSpillNext;
        nTo = m_nSpillTo;
    }
    // Read with no lock held: the host's calls append meanwhile.
    std::vector<CRecordJournal::Entry> entries;
    int64_t nNextOffset = nOffset;
    const int nRead = pJournal->ReadFrom(nOffset, nTo, nRoom, &entries, &nNextOffset);
    nox::NLockGuard lock(&m_mutexSpill);
    // A shut-down may have set the record aside meanwhile.
    if (!m_bSpilling || m_pSpillJournal != pJournal || m_nSpillNext != nNext) return;
    if (nRead != 0 || entries.empty() || entries.front().nSeq != nNext) {
        // Its changes stay in the record, for the next Init.
        nox::NPrintLog::instance()->Log(
            __FILE__, __LINE__, __func__, "record", nox::NLOG_FAILURE,
            "durable record %s could not be read back at change %llu; changes %llu to %llu "
            "wait in it for the next start",
            pJournal->Name().c_str(), static_cast<unsigned long long>(nNext),
            static_cast<unsigned long long>(nNext), static_cast<unsigned long long>(nTo));
        m_bSpilling = false;
        m_pSpillJournal.reset();
        PostAfterSpill();
        m_condSpill.notify_all();
        return;
    }
    for (const CRecordJournal::Entry& entry : entries) {
        NRefPtr<RecordRowMsg> pMsg;
        switch (entry.nType) {
            case CRecordJournal::kNoteAdd: pMsg = new RecordNoteMsg(MSG_RECORD_NOTE_ADD); break;
            case CRecordJournal::kNoteDrop: pMsg = new RecordNoteMsg(MSG_RECORD_NOTE_DROP); break;
            case CRecordJournal::kAlarmRow:
                pMsg = new RecordAppendSessionMsg(MSG_RECORD_APPEND_SESSION);
                break;
            case CRecordJournal::kStopRow:
                pMsg = new RecordStopSessionMsg(MSG_RECORD_STOP_SESSION);
                break;
            // Lengths wait in memory behind the spilled changes (RecordDurable);
            // only this process wrote the record: no other type.
            default: break;
        }
        if (!pMsg) continue;
        pMsg->stuInfo = entry.info;
        pMsg->nJournalSeq = entry.nSeq;
        m_pWriter->Post(pMsg.get(), FileKey(pMsg->stuInfo));
    }
    m_nSpillNext = entries.back().nSeq + 1;
    m_nSpillOffset = nNextOffset;
    if (m_nSpillNext > m_nSpillTo) {
        m_bSpilling = false;
        m_pSpillJournal.reset();
        PostAfterSpill();
    }
    m_condSpill.notify_all();
}

void CRecordSessionCatalogue::AddNote(const LocalRecordInfo& info) {
    if (!m_pRecordCatalogue.load()) return;
    NRefPtr<RecordNoteMsg> pMsg = new RecordNoteMsg(MSG_RECORD_NOTE_ADD);
    pMsg->stuInfo = info;
    Record(pMsg.get(), CRecordJournal::kNoteAdd);
}

void CRecordSessionCatalogue::DropNote(const LocalRecordInfo& info) {
    if (!m_pRecordCatalogue.load()) return;
    NRefPtr<RecordNoteMsg> pMsg = new RecordNoteMsg(MSG_RECORD_NOTE_DROP);
    pMsg->stuInfo = info;
    Record(pMsg.get(), CRecordJournal::kNoteDrop);
}

void CRecordSessionCatalogue::Add(uint32_t nSessionID, std::unique_ptr<LocalRecordInfo> pInfo) {
    nox::NLockGuard lock(&m_mutex);
    m_mapSessionInfo[nSessionID] = std::move(pInfo);
}

std::unique_ptr<LocalRecordInfo> CRecordSessionCatalogue::Take(uint32_t nSessionID) {
    std::unique_ptr<LocalRecordInfo> pInfo;
    nox::NLockGuard lock(&m_mutex);
    auto it = m_mapSessionInfo.find(nSessionID);
    if (it != m_mapSessionInfo.end()) {
        pInfo = std::move(it->second);
        m_mapSessionInfo.erase(it);
    }
    m_mapDurable.erase(nSessionID);
    return pInfo;
}

std::vector<uint32_t> CRecordSessionCatalogue::SessionIDs() {
    std::vector<uint32_t> vecSessionID;
    nox::NLockGuard lock(&m_mutex);
    for (const auto& entry : m_mapSessionInfo) vecSessionID.push_back(entry.first);
    return vecSessionID;
}

std::string CRecordSessionCatalogue::GetFilePath(uint32_t nSessionID) {
    nox::NLockGuard lock(&m_mutex);
    auto it = m_mapSessionInfo.find(nSessionID);
    if (it == m_mapSessionInfo.end()) return std::string();
    return CFileSave::JoinPath(it->second->szFilePath, it->second->szFileName);
}

void CRecordSessionCatalogue::RecordDurable(
    const std::vector<std::pair<uint32_t, uint64_t>>& sizes) {
    if (!m_pRecordCatalogue.load()) return;
    std::vector<CRecordJournal::DurableLength> moved;
    {
        nox::NLockGuard lock(&m_mutex);
        for (const auto& size : sizes) {
            auto it = m_mapSessionInfo.find(size.first);
            if (it == m_mapSessionInfo.end()) continue;
            uint64_t& nRecorded = m_mapDurable[size.first];
            if (size.second <= nRecorded) continue;
            nRecorded = size.second;
            CRecordJournal::DurableLength length;
            length.strFolder.assign(it->second->szFilePath,
                                    strnlen(it->second->szFilePath, sizeof(it->second->szFilePath)));
            length.strName.assign(it->second->szFileName,
                                  strnlen(it->second->szFileName, sizeof(it->second->szFileName)));
            length.nLength = static_cast<int64_t>(size.second);
            moved.push_back(length);
        }
    }
    std::shared_ptr<CRecordJournal> pJournal = Journal();
    for (size_t nAt = 0; nAt < moved.size(); nAt += CRecordJournal::kLengthsPerFrame) {
        NRefPtr<RecordDurableMsg> pMsg = new RecordDurableMsg(MSG_RECORD_DURABLE);
        const size_t nEnd = std::min(moved.size(), nAt + CRecordJournal::kLengthsPerFrame);
        pMsg->lengths.assign(moved.begin() + static_cast<std::ptrdiff_t>(nAt),
                             moved.begin() + static_cast<std::ptrdiff_t>(nEnd));
        // Without the durable record a power cut finds the note's length as
        // the catalogue has it: a length recorded late is still a true one.
        if (pJournal) pMsg->nJournalSeq = pJournal->AppendLengths(pMsg->lengths);
        {
            // While changes wait in the durable record, a length goes after
            // them, never before the note it raises.
            nox::NLockGuard lock(&m_mutexSpill);
            if (m_bSpilling) {
                m_vecAfterSpill.push_back(NRefPtr<RecordRowMsg>(pMsg.get()));
                continue;
            }
        }
        m_pRowWriter->Post(pMsg.get(), FileKey(pMsg->stuInfo));
    }
}

void CRecordSessionCatalogue::PostStop(const LocalRecordInfo& info) {
    NRefPtr<RecordStopSessionMsg> pMsg = new RecordStopSessionMsg(MSG_RECORD_STOP_SESSION);
    pMsg->stuInfo = info;
    Record(pMsg.get(), CRecordJournal::kStopRow);
}

int CRecordSessionCatalogue::PostAlarm(uint32_t nSessionID, int nAlarmType,
                                       const char* szAlarmDevId, int64_t nAlarmOccurTime) {
    NRefPtr<RecordAppendSessionMsg> pMsg = new RecordAppendSessionMsg(MSG_RECORD_APPEND_SESSION);
    LocalRecordInfo& stuInfo = pMsg->stuInfo;
    {
        nox::NLockGuard lock(&m_mutex);
        auto it = m_mapSessionInfo.find(nSessionID);
        if (it == m_mapSessionInfo.end()) return -1;
        const LocalRecordInfo& info = *it->second;
        stuInfo.nProvider = info.nProvider;
        stuInfo.nLenth = info.nLenth;
        stuInfo.nStartTime = info.nStartTime;
        stuInfo.nEndTime = info.nEndTime;
        NStr::CopyText(stuInfo.szFilePath, info.szFilePath);
        NStr::CopyText(stuInfo.szFileName, info.szFileName);
        NStr::CopyText(stuInfo.szDeptID, info.szDeptID);
        NStr::CopyText(stuInfo.szDevID, info.szDevID);
        NStr::CopyText(stuInfo.szChnlID, info.szChnlID);
        NStr::CopyText(stuInfo.szDevTitle, info.szDevTitle);
        NStr::CopyText(stuInfo.szChnlTitle, info.szChnlTitle);
    }
    SetAlarmFields(&stuInfo, nAlarmType, szAlarmDevId, nAlarmOccurTime);
    Record(pMsg.get(), CRecordJournal::kAlarmRow);
    return 0;
}

uint64_t CRecordSessionCatalogue::LastPosted() { return m_pRowWriter->LastPosted(); }

void CRecordSessionCatalogue::WaitWritten(uint64_t nSeq) {
    m_pRowWriter->WaitWritten(nSeq);
    // Then what waited in the durable record, as it is read back.
    for (;;) {
        {
            nox::NLockGuard lock(&m_mutexSpill);
            if (!m_bSpilling) return;
            const uint64_t nNext = m_nSpillNext;
            while (m_bSpilling && m_nSpillNext == nNext) m_condSpill.wait(lock.Native());
        }
        m_pRowWriter->WaitWritten(m_pRowWriter->LastPosted());
    }
}

bool CRecordSessionCatalogue::FinishRows(int nMaxMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMaxMs);
    bool bAll = false;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        const int nLeftMs =
            now >= deadline
                ? 0
                : static_cast<int>(
                      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count());
        bAll = m_pRowWriter->Finish(nLeftMs);
        nox::NLockGuard lock(&m_mutexSpill);
        if (!m_bSpilling) break;
        bAll = false;
        if (std::chrono::steady_clock::now() >= deadline) break;
        // The writer reads the next changes back once its queue has room.
        const uint64_t nNext = m_nSpillNext;
        while (m_bSpilling && m_nSpillNext == nNext) {
            if (m_condSpill.wait_until(lock.Native(), deadline) == std::cv_status::timeout) break;
        }
    }
    // From here no change of this record is made: a later Init may replay it.
    size_t nLeft = 0;
    size_t nLost = 0;
    {
        nox::NLockGuard lock(&m_mutexSpill);
        if (m_bSpilling) nLeft += static_cast<size_t>(m_nSpillTo - m_nSpillNext + 1);
        nLost = m_vecAfterSpill.size();
        m_bSpilling = false;
        m_pSpillJournal.reset();
        m_vecAfterSpill.clear();
    }
    m_condSpill.notify_all();
    nLeft += m_pRowWriter->Drop();
    if (nLost > 0) {
        nox::NPrintLog::instance()->Log(
            __FILE__, __LINE__, __func__, "record", nox::NLOG_FAILURE,
            "%zu catalogue changes the durable record had refused were not taken by the "
            "catalogue at shut-down",
            nLost);
        nLeft += nLost;
    }
    std::shared_ptr<CRecordJournal> pJournal;
    {
        nox::NLockGuard lock(&m_mutexJournal);
        pJournal.swap(m_pJournal);
        m_pJournalCatalogue = nullptr;
    }
    if (pJournal && nLeft == 0) {
        // Its marks stay (never read again: no later journal has its name)
        // for the next Init to drop; dropping them here would wait for the
        // catalogue.
        pJournal->Remove();
    } else if (pJournal) {
        nox::NPrintLog::instance()->Log(
            __FILE__, __LINE__, __func__, "record", nox::NLOG_PROGRESS,
            "%zu catalogue changes not taken by the catalogue at shut-down; kept in %s for the "
            "next start",
            nLeft, pJournal->Path().c_str());
    }
    return bAll && nLeft == 0;
}

size_t CRecordSessionCatalogue::QueuedRows() {
    nox::NLockGuard lock(&m_mutexSpill);
    size_t n = m_pRowWriter->Queued() + m_vecAfterSpill.size();
    if (m_bSpilling) n += static_cast<size_t>(m_nSpillTo - m_nSpillNext + 1);
    return n;
}

size_t CRecordSessionCatalogue::HeldRows() {
    nox::NLockGuard lock(&m_mutexSpill);
    return m_pRowWriter->Queued() + m_vecAfterSpill.size();
}

void CRecordSessionCatalogue::SetAlarmFields(LocalRecordInfo* pInfo, int nAlarmType,
                                             const char* szAlarmDevId, int64_t nAlarmOccurTime) {
    pInfo->bIsAlarm = true;
    pInfo->nAlarmType = nAlarmType;
    NStr::strcpy_x(pInfo->szAlarmDevId, sizeof(pInfo->szAlarmDevId),
                   szAlarmDevId ? szAlarmDevId : "");
    pInfo->AlarmOccurTime = nAlarmOccurTime;
}

int CRecordSessionCatalogue::WriteGroup(const std::vector<nox::NMessage*>& group,
                                        std::vector<int>* pResults) {
    if (IRecordCatalogue* pCatalogue = m_pRecordCatalogue.load())
        return WriteLibraryGroup(pCatalogue, group, pResults);
    IDBHandler* pDBHandler = m_pDBHandler.load();
    // One change at a time; a refused one holds up the rest of its file only.
    std::set<std::string> setRefused;
    for (size_t i = 0; i < group.size(); ++i) {
        const std::string strKey = FileKey(static_cast<RecordRowMsg*>(group[i])->stuInfo);
        if (setRefused.count(strKey)) {
            (*pResults)[i] = 1;
            continue;
        }
        (*pResults)[i] = pDBHandler ? WriteHostChange(pDBHandler, group[i]) : 0;
        if ((*pResults)[i] < 0) setRefused.insert(strKey);
    }
    return 0;
}

int CRecordSessionCatalogue::WriteLibraryGroup(IRecordCatalogue* pCatalogue,
                                               const std::vector<nox::NMessage*>& group,
                                               std::vector<int>* pResults) {
    std::shared_ptr<CRecordJournal> pJournal;
    {
        nox::NLockGuard lock(&m_mutexJournal);
        if (m_pJournalCatalogue == pCatalogue) pJournal = m_pJournal;
    }
    std::vector<CRecordJournal::Entry> entries(group.size());
    uint64_t nLastSeq = 0;
    for (size_t i = 0; i < group.size(); ++i) {
        const RecordRowMsg* pMsg = static_cast<const RecordRowMsg*>(group[i]);
        entries[i].nType = JournalType(pMsg->GetType());
        entries[i].info = pMsg->stuInfo;
        if (pMsg->GetType() == MSG_RECORD_DURABLE)
            entries[i].lengths = static_cast<const RecordDurableMsg*>(pMsg)->lengths;
        // A change of an earlier record (closed at a shut-down) is not
        // marked: that record is the next Init's.
        entries[i].nSeq = pJournal ? pMsg->nJournalSeq : 0;
        if (entries[i].nSeq > nLastSeq) nLastSeq = entries[i].nSeq;
    }
    nox::NPlatform& platform = nox::NPlatform::Current();
    const int64_t nPid = platform.ProcessId();
    const int nResult = pCatalogue->ApplyJournal(
        pJournal ? pJournal->Name().c_str() : nullptr, nPid, platform.ProcessStartTime(nPid),
        entries.data(), static_cast<int>(entries.size()), pResults->data(), kGroupBusyMs);
    if (nResult != 0 || !pJournal || nLastSeq == 0) return nResult < 0 ? -1 : 0;
    for (int n : *pResults)
        if (n != 0) return 0;
    // Everything appended is in the catalogue (the group is still queued
    // while it is handled, and nothing was appended after its last change):
    // the record may be emptied, and its marks go after it.
    if (m_pWriter->Queued() == group.size() && pJournal->CutIfAllUpTo(nLastSeq, kCutBytes))
        pCatalogue->DropJournalMarks(pJournal->Name().c_str());
    return 0;
}

int CRecordSessionCatalogue::WriteHostChange(IDBHandler* pDBHandler, nox::NMessage* pMsg) {
    RecordRowMsg* pRow = static_cast<RecordRowMsg*>(pMsg);
    LocalRecordInfo& info = pRow->stuInfo;
    switch (pMsg->GetType()) {
        case MSG_RECORD_APPEND_SESSION: return pDBHandler->AddRecordInfo(&info) < 0 ? -1 : 0;
        case MSG_RECORD_STOP_SESSION:
            break;
        default: return 0;  // notes are the library's own
    }
    // The three steps of a stop one by one, each made once. The updates
    // reach every row of this file: the one just added and the alarm rows.
    if (pRow->nStepsDone == 0) {
        if (pDBHandler->AddRecordInfo(&info) < 0) return -1;
        pRow->nStepsDone = 1;
    }
    if (pRow->nStepsDone == 1) {
        if (pDBHandler->SetRecordEndTime(info.szFileName, info.nEndTime) < 0) return -1;
        pRow->nStepsDone = 2;
    }
    if (pRow->nStepsDone == 2) {
        if (pDBHandler->SetRecordLength(info.szFileName, info.nLenth) < 0) return -1;
        pRow->nStepsDone = 3;
    }
    return 0;
}

}  // namespace ZNT
