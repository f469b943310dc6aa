#include "record/CRecordSession.h"

namespace ZNT {

using nox::NMutexGuard;

namespace {
const size_t kMaxFreeBlocks = 20;
const size_t kMaxDataBlocks = 2000;
}  // namespace

CRecordSession::CRecordSession()
    : m_nSessionID(0),
      m_nStreamID(0),
      m_nStartTick(0),
      m_nLastTick(0),
      m_nRecordSeconds(0),
      m_nRecordSize(0),
      m_bStatusReport(false),
      m_bRecording(false),
      m_nProvider(1),
      m_bNoTimeLimit(false),
      m_pFile(nullptr),
      m_blockPool(kMaxFreeBlocks, kMaxDataBlocks),
      m_nUserData(0),
      m_pListener(nullptr) {
    // A pass never holds more than the queue's limit plus the stock, so the
    // writer does not allocate while data flows.
    m_vecPass.reserve(kMaxDataBlocks + kMaxFreeBlocks);
}

CRecordSession::~CRecordSession() {
    Stop();
    CloseFile();
    m_blockPool.Clear();
}

int CRecordSession::SignalStop() {
    // The flag first: a writer woken by the event must see it.
    int nResult = NThread::SignalStop();
    m_eventWake.Set();
    return nResult;
}

int CRecordSession::Stop() {
    SignalStop();
    return NThread::Stop();
}

void CRecordSession::SetListener(IRecordAccessListen* pListener) { m_pListener = pListener; }

void CRecordSession::Init(uint32_t nSessionID, uint32_t nStreamID, FILE* pFile,
                          uint64_t nUserData, uint32_t nProvider) {
    ResetSession();
    if (!pFile) return;
    m_pFile = pFile;
    m_nUserData = nUserData;
    NMutexGuard guard(&m_mutex);
    m_nSessionID = nSessionID;
    m_nStreamID = nStreamID;
    m_nProvider = nProvider;
}

void CRecordSession::BeginRecord(bool bRecording, uint32_t nStartTick) {
    if (m_pListener && !m_pFile) ReportResult(RECORD_RESULT_NO_FILE);
    SetRecording(bRecording);
    SetStartTick(nStartTick);
    Start();
}

bool CRecordSession::InputData(const uint8_t* pData, uint32_t nLen) {
    bool bWasEmpty = false;
    const bool bQueued = m_blockPool.PushData(pData, nLen, &bWasEmpty);
    // The writer waits only after it found the queue empty; while blocks are
    // queued it comes back for them after its pause without being woken.
    if (bWasEmpty) m_eventWake.Set();
    return bQueued;
}

int CRecordSession::StopThread(bool bForDelete, uint64_t* pnWritten) {
    int nResult = Stop();
    if (nResult != 0) return nResult;
    // Read after the drain: every byte queued before the stop is counted.
    if (pnWritten) *pnWritten = GetRecordSize();
    if (!bForDelete) ResetSession();
    return nResult;
}

int CRecordSession::ThreadProc() {
    while (IsRunning()) RunOnce();
    // Everything queued before the stop reaches the file.
    while (m_pFile && m_blockPool.GetBlockCount() > 0) WriteBlocks();
    return 0;
}

void CRecordSession::RunOnce() {
    if (m_pFile && m_blockPool.GetBlockCount() > 0) {
        WriteBlocks();
        nox::NThread::SleepMs(1);
    } else {
        // Woken by InputData or a stop; a wake-up that came before the wait
        // is remembered by the event.
        m_eventWake.Wait(-1);
    }
}

int CRecordSession::WriteBlocks() {
    if (!m_pFile) return 0;
    m_blockPool.GetBlocks(&m_vecPass);
    // Counted once per pass, and before any report, so a listener that asks
    // for the session's status sees every byte written so far.
    uint64_t nUncounted = 0;
    for (const DataBlock* pBlock : m_vecPass) {
        const uint64_t nLen = pBlock->nLen;
        const size_t nWritten = fwrite(pBlock->buf, 1, static_cast<size_t>(nLen), m_pFile);
        nUncounted += nWritten;
        if (nWritten < nLen) {
            AddRecordSize(nUncounted);
            nUncounted = 0;
            SetRecording(false);
            if (m_pListener) ReportResult(RECORD_RESULT_WRITE_FAILED);
        }
    }
    if (nUncounted > 0) AddRecordSize(nUncounted);
    m_blockPool.ReleaseBlocks(m_vecPass.size());
    return 0;
}

void CRecordSession::ReportResult(uint32_t nResultType) {
    RecordResult result{};
    result.nSessionID = GetSessionID();
    result.nStreamID = GetStreamID();
    result.nUserData = m_nUserData;
    result.nResultType = nResultType;
    m_pListener->OnRecordResult(result.nSessionID, &result);
}

void CRecordSession::CloseFile() {
    if (!m_pFile) return;
    fclose(m_pFile);
    m_pFile = nullptr;
}

void CRecordSession::ResetSession() {
    CloseFile();
    {
        NMutexGuard guard(&m_mutex);
        m_nSessionID = 0;
        m_nStreamID = 0;
        m_nStartTick = 0;
        m_nLastTick = 0;
        m_nRecordSeconds = 0;
        m_nRecordSize = 0;
        m_bStatusReport = false;
        m_bRecording = false;
        m_bNoTimeLimit = false;
        m_nProvider = 1;
    }
    m_nUserData = 0;
    m_blockPool.Recycle();
}

uint32_t CRecordSession::GetSessionID() {
    NMutexGuard guard(&m_mutex);
    return m_nSessionID;
}

uint32_t CRecordSession::GetStreamID() {
    NMutexGuard guard(&m_mutex);
    return m_nStreamID;
}

void CRecordSession::SetStartTick(uint32_t nTick) {
    NMutexGuard guard(&m_mutex);
    m_nStartTick = nTick;
}

void CRecordSession::UpdateTick(uint32_t nTick) {
    NMutexGuard guard(&m_mutex);
    m_nLastTick = nTick;
    m_nRecordSeconds = static_cast<uint32_t>(m_nLastTick - m_nStartTick) / 1000u;
}

uint32_t CRecordSession::GetRecordSeconds() {
    NMutexGuard guard(&m_mutex);
    return m_nRecordSeconds;
}

void CRecordSession::AddRecordSize(uint64_t nSize) {
    NMutexGuard guard(&m_mutex);
    m_nRecordSize += nSize;
}

uint64_t CRecordSession::GetRecordSize() {
    NMutexGuard guard(&m_mutex);
    return m_nRecordSize;
}

void CRecordSession::SetStatusReport(bool bReport) {
    NMutexGuard guard(&m_mutex);
    m_bStatusReport = bReport;
}

bool CRecordSession::GetStatusReport() {
    NMutexGuard guard(&m_mutex);
    return m_bStatusReport;
}

void CRecordSession::SetRecording(bool bRecording) {
    NMutexGuard guard(&m_mutex);
    m_bRecording = bRecording;
}

bool CRecordSession::IsRecording() {
    NMutexGuard guard(&m_mutex);
    return m_bRecording;
}

void CRecordSession::SetNoTimeLimit(bool bNoTimeLimit) {
    NMutexGuard guard(&m_mutex);
    m_bNoTimeLimit = bNoTimeLimit;
}

bool CRecordSession::IsNoTimeLimit() {
    NMutexGuard guard(&m_mutex);
    return m_bNoTimeLimit;
}

}  // namespace ZNT
