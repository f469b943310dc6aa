/*
 * Bridges the gap between issuing a capture and knowing its number by holding early completions,
 * and separately keeps buffers no capture waits for, with a running byte total. Each held
 * completion carries a copy of the tokens in flight when it came; EndIssue strikes them off until
 * the completion is claimed or dropped.
 */
#include "pic/CCompletionHandOver.h"

#include <utility>

namespace ZNT {

uint64_t CCompletionHandOver::BeginIssue() {
    const uint64_t nToken = ++m_nLastToken;
    m_setIssuing.insert(nToken);
    return nToken;
}

bool CCompletionHandOver::Hold(CaptureCompletion& c) {
    if (m_setIssuing.empty()) return false;
    Held held;
    held.completion = std::move(c);
    held.setWaitFor = m_setIssuing;
    m_lstHeld.push_back(std::move(held));
    return true;
}

void CCompletionHandOver::EndIssue(uint64_t nToken, int nSeq,
                                   const std::function<bool(CaptureCompletion&)>& claim,
                                   std::vector<CaptureCompletion>* pReady) {
    m_setIssuing.erase(nToken);
    for (auto it = m_lstHeld.begin(); it != m_lstHeld.end();) {
        it->setWaitFor.erase(nToken);
        // Tried before the empty check, so the last capture waited for can still claim. A
        // completion held while 3 and 4 were in flight keeps {4} after 3 ends, and is dropped at 4
        // if unclaimed.
        if (nSeq >= 0 && it->completion.nSeq == nSeq && claim(it->completion)) {
            pReady->push_back(std::move(it->completion));
            it = m_lstHeld.erase(it);
        } else if (it->setWaitFor.empty()) {
            it = m_lstHeld.erase(it);
        } else {
            ++it;
        }
    }
}

void CCompletionHandOver::KeepStale(int nSeq, std::unique_ptr<PicBuffer> pBuffer) {
    if (!pBuffer) return;
    StaleBuffer stale;
    stale.nSeq = nSeq;
    // Read before the move below empties pBuffer. ReleaseStale subtracts the same field, so
    // nBufSize must not change meanwhile.
    m_nStaleBytes += static_cast<size_t>(pBuffer->nBufSize);
    stale.pBuffer = std::move(pBuffer);
    m_vecStale.push_back(std::move(stale));
}

void CCompletionHandOver::ReleaseStale(int nSeq) {
    for (auto it = m_vecStale.begin(); it != m_vecStale.end();) {
        if (it->nSeq != nSeq) {
            ++it;
            continue;
        }
        m_nStaleBytes -= static_cast<size_t>(it->pBuffer->nBufSize);
        it = m_vecStale.erase(it);
    }
}

void CCompletionHandOver::ReleaseAllStale() {
    m_vecStale.clear();
    m_nStaleBytes = 0;
}

size_t CCompletionHandOver::HeldCount() const { return m_lstHeld.size(); }

size_t CCompletionHandOver::StaleCount() const { return m_vecStale.size(); }

size_t CCompletionHandOver::StaleBytes() const { return m_nStaleBytes; }

}  // namespace ZNT
