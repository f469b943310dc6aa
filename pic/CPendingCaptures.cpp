/*
 * Maps sequence numbers to captures in progress: Add moves a buffer in, Claim moves it out, and
 * Late only lists overdue numbers, leaving their entries pending.
 */
#include "pic/CPendingCaptures.h"

#include <utility>

namespace ZNT {

bool CPendingCaptures::Has(int nSeq) const { return m_mapCapture.count(nSeq) != 0; }

bool CPendingCaptures::Add(int nSeq, ISnapnookListen* pListener,
                           std::unique_ptr<PicBuffer>* ppBuffer, uint64_t nTick) {
    // Needed before operator[], which would return the existing entry and let the move below free
    // a buffer still lent out.
    if (Has(nSeq)) return false;
    Capture& capture = m_mapCapture[nSeq];
    capture.pListener = pListener;
    capture.pBuffer = std::move(*ppBuffer);
    capture.nIssuedTick = nTick;
    return true;
}

bool CPendingCaptures::Claim(int nSeq, Capture* pOut) {
    auto it = m_mapCapture.find(nSeq);
    if (it == m_mapCapture.end()) return false;
    *pOut = std::move(it->second);
    m_mapCapture.erase(it);
    return true;
}

std::vector<int> CPendingCaptures::Late(uint64_t nNow, uint64_t nTimeout) const {
    std::vector<int> vecLate;
    for (const auto& entry : m_mapCapture) {
        // With a timeout of 10000, a capture issued at 2000 is late from 12000 on. The subtraction
        // is unsigned, so nNow must not precede the issue tick.
        if (nNow - entry.second.nIssuedTick >= nTimeout) vecLate.push_back(entry.first);
    }
    return vecLate;
}

size_t CPendingCaptures::Count() const { return m_mapCapture.size(); }

}  // namespace ZNT
