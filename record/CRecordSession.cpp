#include "record/CRecordSession.h"

#include <algorithm>
#include <exception>

#include "base/NClock.h"

namespace ZNT {

using nox::NLockGuard;

namespace {
const size_t kMaxDataBlocks = 2000;
// While data flows every emptied block is stocked, so steady recording at any
// rate allocates nothing. A pool still never holds more blocks than its
// queue's limit, as it makes blocks only when its stock is empty. A writer
// that finds its queue empty for a while trims the stock to kIdleFreeBlocks;
// while data flows it trims it to what its passes need (TrimStockInFlow).
const size_t kMaxFreeBlocks = kMaxDataBlocks;
const size_t kIdleFreeBlocks = 20;
// Blocks made at once when the stock is empty: about 120 KiB, a piece the
// allocator still takes from its heap rather than mapping it on its own.
const size_t kBlocksPerAlloc = 15;
// Small pieces (a 1316-byte packet is typical) share blocks, so a queue of
// them takes a sixth of the memory and of the writer's slices.
const bool kTopUpBlocks = true;
const int kQuietMs = 200;
}  // namespace

static_assert(CRecordSession::kPassBlocks >= kMaxDataBlocks + kIdleFreeBlocks,
              "a pass takes every block the queue can hold");
static_assert(CRecordSession::kRunBytes >= DataBlock::kSize, "a run holds any block");
static_assert(CRecordSession::kRunBlocks >= 1, "a run holds a block");
static_assert(CRecordSession::kBatchBytes <= CRecordSession::kRunBytes,
              "a batch goes to the file in one gather write");

CRecordSession::CRecordSession()
    : m_nSessionID(0),
      m_nStreamID(0),
      m_nStartTick(0),
      m_nRecordSeconds(0),
      m_nRecordSize(0),
      m_nDurableSize(0),
      m_nUserData(0),
      m_bStatusReport(false),
      m_bRecording(false),
      m_bNoTimeLimit(false),
      m_bWriterIdle(false),
      m_blockPool(kMaxFreeBlocks, kMaxDataBlocks, kBlocksPerAlloc, kTopUpBlocks),
      m_pListener(nullptr),
      m_pClock(&nox::NClock::System()),
      m_arrPass(),
      m_nDueMs(-1),
      m_nWindowEndMs(-1),
      m_nWindowPeak(0),
      m_nStarts(0) {}

CRecordSession::~CRecordSession() {
    Stop();
    m_file.Reset();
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

void CRecordSession::SetClock(nox::NClock* pClock) {
    m_pClock = pClock ? pClock : &nox::NClock::System();
}

void CRecordSession::Init(uint32_t nSessionID, uint32_t nStreamID, FILE* pFile,
                          uint64_t nUserData) {
    ResetSession();
    if (!pFile) return;
    m_file.Bind(pFile);
    NLockGuard guard(&m_mutex);
    m_nSessionID = nSessionID;
    m_nStreamID = nStreamID;
    m_nUserData = nUserData;
}

void CRecordSession::BeginRecord(uint32_t nStartTick) {
    if (m_pListener && !m_file.IsBound()) ReportResult(RECORD_RESULT_NO_FILE);
    // Before the intake opens: data taken from now on finds the restart.
    m_nStarts.fetch_add(1);
    NLockGuard guard(&m_mutex);
    m_bRecording = true;
    m_nStartTick = nStartTick;
}

bool CRecordSession::PushDataLocked(const uint8_t* pData, uint32_t nLen) {
    uint64_t nBefore = 0;
    bool bQueued = false;
    try {
        bQueued = m_blockPool.PushData(pData, nLen, &nBefore);
    } catch (const std::exception&) {
        // No memory for a block: the rest of this piece is dropped like a
        // full queue's, and the caller (a host thread) sees no exception.
    }
    // The writer is woken only when a batch is complete (or the queue ran
    // out, which is past a batch) and by the first bytes after it went idle;
    // otherwise its time bound brings it back for them.
    bool bWake = nBefore < kBatchBytes && (!bQueued || nBefore + nLen >= kBatchBytes);
    if (m_bWriterIdle && nLen > 0) {
        m_bWriterIdle = false;
        bWake = true;
    }
    if (bWake) m_eventWake.Set();
    return bQueued;
}

bool CRecordSession::AcceptData(uint32_t nSessionID, const uint8_t* pData, uint32_t nLen) {
    NLockGuard guard(&m_mutex);
    if (!m_bRecording || m_nSessionID != nSessionID) return false;
    return PushDataLocked(pData, nLen);
}

void CRecordSession::EndIntake() {
    NLockGuard guard(&m_mutex);
    m_bRecording = false;
}

int CRecordSession::StopThread(bool bForDelete, uint64_t* pnWritten) {
    int nResult = Stop();
    if (nResult != 0) return nResult;
    // On stable storage and closed before the caller catalogues it (also the
    // bytes before a failed write); a failure here is the file's write
    // failure, reported once like a short write. Here the writer has ended,
    // whose the file was.
    if (!m_file.Finish()) OnWriteFailed();
    // Read after the drain: every byte queued before the stop is counted.
    if (pnWritten) {
        NLockGuard guard(&m_mutex);
        *pnWritten = m_nRecordSize;
    }
    if (!bForDelete) ResetSession();
    return nResult;
}

int CRecordSession::ThreadProc() {
    while (IsRunning()) WaitAfter(WritePass());
    // Everything queued before the stop reaches the file.
    while (m_file.IsBound() && m_blockPool.GetBlockCount() > 0) WriteBlocks();
    return 0;
}

CRecordSession::Pass CRecordSession::WritePass() {
    const Pass ePass = GatherOrWrite();
    SyncIfDue(ePass);
    return ePass;
}

CRecordSession::Pass CRecordSession::GatherOrWrite() {
    if (!m_file.IsBound()) {
        // Nothing is written: data stays queued, and only a stop matters.
        return m_blockPool.GetFreeCount() > kIdleFreeBlocks ? Pass::kWaitQuiet : Pass::kWait;
    }
    const int64_t nNow = m_pClock->MonoMs();
    const uint64_t nQueued = m_blockPool.GetQueuedBytes();
    if (nQueued == 0) {
        if (m_nDueMs >= 0 && nNow < m_nDueMs) return Pass::kGather;  // a stream's gap
        if (GoIdle()) {
            m_nDueMs = -1;
            m_nWindowEndMs = -1;
            m_nWindowPeak = 0;
            return m_blockPool.GetFreeCount() > kIdleFreeBlocks ? Pass::kWaitQuiet : Pass::kWait;
        }
        m_nDueMs = nNow + kMaxDelayMs;  // bytes came while it looked
        return Pass::kGather;
    }
    // The first bytes after a quiet spell start the bound.
    if (m_nDueMs < 0) m_nDueMs = nNow + kMaxDelayMs;
    if (nQueued < kBatchBytes && nNow < m_nDueMs) return Pass::kGather;
    const size_t nBlocks = m_blockPool.GetBlockCount();
    WriteBlocks();
    const int64_t nWritten = m_pClock->MonoMs();
    m_nDueMs = nWritten + kMaxDelayMs;
    TrimStockInFlow(nWritten, nBlocks);
    return m_blockPool.GetQueuedBytes() >= kBatchBytes ? Pass::kBusy : Pass::kWrote;
}

bool CRecordSession::GoIdle() {
    NLockGuard guard(&m_mutex);
    if (m_blockPool.GetQueuedBytes() > 0) return false;
    m_bWriterIdle = true;
    return true;
}

void CRecordSession::TrimStockInFlow(int64_t nNowMs, size_t nBlocks) {
    m_nWindowPeak = std::max(m_nWindowPeak, nBlocks);
    if (m_nWindowEndMs >= 0 && nNowMs < m_nWindowEndMs) return;
    // The first pass of a flow only opens the window: its peak is unknown.
    if (m_nWindowEndMs >= 0) {
        // Twice the largest pass: the queue fills again while a pass writes.
        m_blockPool.TrimStock(std::max(kIdleFreeBlocks, 2 * m_nWindowPeak));
        m_nWindowPeak = 0;
    }
    m_nWindowEndMs = nNowMs + kStockWindowMs;
}

void CRecordSession::SyncIfDue(Pass ePass) {
    if (!m_file.IsBound() || m_file.Refuses()) return;
    uint64_t nWritten = 0;
    {
        NLockGuard guard(&m_mutex);
        nWritten = m_nRecordSize;
    }
    // A writer about to wait may wait long: what it wrote is made durable
    // first, so a pause in the stream leaves nothing at risk.
    const bool bIdle = ePass == Pass::kWait || ePass == Pass::kWaitQuiet;
    const int nSynced = m_file.SyncIfDue(nWritten, bIdle);
    if (nSynced < 0) {
        OnWriteFailed();
    } else if (nSynced > 0) {
        NLockGuard guard(&m_mutex);
        m_nDurableSize = nWritten;
    }
}

void CRecordSession::WaitAfter(Pass ePass) {
    switch (ePass) {
        case Pass::kBusy:
            // Data flows faster than a wait would gather.
            break;
        case Pass::kWrote:
        case Pass::kGather: {
            // Until the stream-data call that completes a batch, a stop, or
            // the bound; measured again by the next pass, so an early return
            // costs one look.
            const int64_t nLeft = m_nDueMs - m_pClock->MonoMs();
            if (nLeft > 0) m_eventWake.Wait(*m_pClock, std::min(nLeft, kMaxDelayMs));
            break;
        }
        case Pass::kWaitQuiet:
            // A stock grown while data flowed is kept through short gaps and
            // given back after kQuietMs without data.
            if (!m_eventWake.Wait(kQuietMs)) m_blockPool.TrimStock(kIdleFreeBlocks);
            break;
        case Pass::kWait:
            // Woken by the first bytes or a stop; a wake-up that came before
            // the wait is remembered by the event.
            m_eventWake.Wait(-1);
            break;
    }
}

void CRecordSession::WriteBlocks() {
    if (!m_file.IsBound()) return;
    // Started again after a write failure: the host chose the gap in the
    // stream, and the file takes data at its end.
    m_file.ResumeIfRestarted(m_nStarts.load());
    const size_t nCount = m_blockPool.GetBlocks(m_arrPass, kPassBlocks);
    size_t i = 0;
    while (i < nCount) {
        const size_t nFirst = i;
        if (m_file.Refuses()) {
            ++i;
        } else {
            size_t nBytes = 0;
            while (i < nCount && i - nFirst < kRunBlocks &&
                   nBytes + m_arrPass[i]->nLen <= kRunBytes) {
                nBytes += static_cast<size_t>(m_arrPass[i]->nLen);
                ++i;
            }
            const size_t nTaken = m_file.Write(&m_arrPass[nFirst], i - nFirst);
            if (nTaken > 0) {
                NLockGuard guard(&m_mutex);
                m_nRecordSize += nTaken;
            }
            if (nTaken < nBytes) OnWriteFailed();
        }
        // The oldest blocks are the ones just written: back to the stock at
        // once, for the producers.
        m_blockPool.ReleaseBlocks(i - nFirst);
    }
}

void CRecordSession::OnWriteFailed() {
    // Once per failure: only a restart lets the file be written again. The
    // start count is read before the intake closes: a restart can only
    // follow that.
    if (!m_file.Refuse(m_nStarts.load())) return;
    EndIntake();
    if (m_pListener) ReportResult(RECORD_RESULT_WRITE_FAILED);
}

void CRecordSession::ReportResult(uint32_t nResultType) {
    RecordResult result{};
    {
        NLockGuard guard(&m_mutex);
        result.nSessionID = m_nSessionID;
        result.nStreamID = m_nStreamID;
        result.nUserData = m_nUserData;
    }
    result.nResultType = nResultType;
    m_pListener->OnRecordResult(result.nSessionID, &result);
}

void CRecordSession::ResetSession() {
    m_file.Reset();  // for a new file
    m_nDueMs = -1;
    m_nWindowEndMs = -1;
    m_nWindowPeak = 0;
    {
        NLockGuard guard(&m_mutex);
        m_nSessionID = 0;
        m_nStreamID = 0;
        m_nStartTick = 0;
        m_nRecordSeconds = 0;
        m_nRecordSize = 0;
        m_nDurableSize = 0;
        m_nUserData = 0;
        m_bStatusReport = false;
        m_bRecording = false;
        m_bNoTimeLimit = false;
        m_bWriterIdle = false;
    }
    // Trimmed first, so that only the small stock is zeroed.
    m_blockPool.TrimStock(kIdleFreeBlocks);
    m_blockPool.Recycle();
    m_blockPool.TrimStock(kIdleFreeBlocks);
}

void CRecordSession::SetStatusReport(bool bReport) {
    NLockGuard guard(&m_mutex);
    m_bStatusReport = bReport;
}

void CRecordSession::SetNoTimeLimit(bool bNoTimeLimit) {
    NLockGuard guard(&m_mutex);
    m_bNoTimeLimit = bNoTimeLimit;
}

bool CRecordSession::Tick(uint32_t nTick, uint32_t nMaxDuration, RecordTick* pOut) {
    NLockGuard guard(&m_mutex);
    if (!m_bRecording) return false;
    m_nRecordSeconds = static_cast<uint32_t>(nTick - m_nStartTick) / 1000u;
    pOut->nSessionID = m_nSessionID;
    pOut->nStreamID = m_nStreamID;
    pOut->nRecordSeconds = m_nRecordSeconds;
    pOut->nRecordSize = m_nRecordSize;
    pOut->nDurableSize = m_nDurableSize;
    pOut->nUserData = m_nUserData;
    pOut->bStatusReport = m_bStatusReport;
    pOut->bLimitReached = !m_bNoTimeLimit && m_nRecordSeconds >= nMaxDuration;
    if (pOut->bLimitReached) m_bRecording = false;
    return true;
}

RecordSnapshot CRecordSession::Snapshot() {
    NLockGuard guard(&m_mutex);
    RecordSnapshot snapshot{};
    snapshot.nSessionID = m_nSessionID;
    snapshot.nStreamID = m_nStreamID;
    snapshot.nRecordSeconds = m_nRecordSeconds;
    snapshot.nRecordSize = m_nRecordSize;
    snapshot.nDurableSize = m_nDurableSize;
    snapshot.nUserData = m_nUserData;
    snapshot.bStatusReport = m_bStatusReport;
    snapshot.bRecording = m_bRecording;
    snapshot.bNoTimeLimit = m_bNoTimeLimit;
    return snapshot;
}

}  // namespace ZNT
