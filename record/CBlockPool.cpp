#include "record/CBlockPool.h"

#include <cstring>
#include <new>
#include <stdexcept>

namespace ZNT {

using nox::NMutexGuard;

CBlockPool::CBlockPool(size_t nMaxFree, size_t nMaxData)
    : m_nMaxFree(nMaxFree), m_nMaxData(nMaxData) {}

CBlockPool::~CBlockPool() { Clear(); }

DataBlock* CBlockPool::GetFreeBlock() {
    if (!m_lstFree.empty()) {
        DataBlock* pBlock = m_lstFree.front();
        m_lstFree.pop_front();
        return pBlock;
    }
    if (m_lstData.size() >= m_nMaxData) return nullptr;
    DataBlock* pBlock = new (std::nothrow) DataBlock;  // not cleared: filled before use
    if (!pBlock) throw std::runtime_error("get new block error.\n");
    return pBlock;
}

bool CBlockPool::PushData(const void* pData, uint64_t nLen, bool* pbWasEmpty) {
    if (pbWasEmpty) *pbWasEmpty = false;
    if (nLen == 0) return true;
    if (!pData) return false;
    NMutexGuard guard(&m_mutex);
    if (pbWasEmpty) *pbWasEmpty = m_lstData.empty();
    const unsigned char* pSrc = static_cast<const unsigned char*>(pData);
    uint64_t nDone = 0;
    while (nDone < nLen) {
        uint64_t nChunk = nLen - nDone;
        if (nChunk > DataBlock::kSize) nChunk = DataBlock::kSize;
        DataBlock* pBlock = GetFreeBlock();
        if (!pBlock) return false;
        std::memcpy(pBlock->buf, pSrc + nDone, static_cast<size_t>(nChunk));
        pBlock->nLen = nChunk;
        try {
            m_lstData.push_back(pBlock);
        } catch (...) {
            delete pBlock;
            throw;
        }
        nDone += nChunk;
    }
    return true;
}

size_t CBlockPool::GetBlockCount() {
    NMutexGuard guard(&m_mutex);
    return m_lstData.size();
}

unsigned char* CBlockPool::GetBlockData(size_t nIndex) {
    NMutexGuard guard(&m_mutex);
    if (nIndex >= m_lstData.size()) return nullptr;
    return m_lstData[nIndex]->buf;
}

uint64_t CBlockPool::GetBlockLen(size_t nIndex) {
    NMutexGuard guard(&m_mutex);
    if (nIndex >= m_lstData.size()) return 0;
    return m_lstData[nIndex]->nLen;
}

size_t CBlockPool::GetBlocks(const DataBlock** ppOut, size_t nMax) {
    NMutexGuard guard(&m_mutex);
    const size_t nCount = m_lstData.size() < nMax ? m_lstData.size() : nMax;
    for (size_t i = 0; i < nCount; ++i) ppOut[i] = m_lstData[i];
    return nCount;
}

void CBlockPool::StockBlock(DataBlock* pBlock) {
    try {
        m_lstFree.push_back(pBlock);
    } catch (const std::bad_alloc&) {
        delete pBlock;  // a smaller stock only means a later allocation
    }
}

void CBlockPool::ReleaseBlocks(size_t nCount) {
    NMutexGuard guard(&m_mutex);
    if (m_lstData.size() < nCount) return;
    for (size_t i = 0; i < nCount; ++i) {
        DataBlock* pBlock = m_lstData.front();
        m_lstData.pop_front();
        if (m_lstFree.size() >= m_nMaxFree) {
            delete pBlock;
        } else {
            StockBlock(pBlock);
        }
    }
}

void CBlockPool::Recycle() {
    NMutexGuard guard(&m_mutex);
    for (DataBlock* pBlock : m_lstFree) std::memset(pBlock, 0, sizeof(DataBlock));
    // The stock stays within m_nMaxFree here too, as in ReleaseBlocks.
    while (m_lstFree.size() < m_nMaxFree && !m_lstData.empty()) {
        DataBlock* pBlock = m_lstData.front();
        m_lstData.pop_front();
        std::memset(pBlock, 0, sizeof(DataBlock));
        StockBlock(pBlock);
    }
    for (DataBlock* pBlock : m_lstData) delete pBlock;
    m_lstData.clear();
}

void CBlockPool::TrimStock(size_t nKeep) {
    NMutexGuard guard(&m_mutex);
    while (m_lstFree.size() > nKeep) {
        delete m_lstFree.back();
        m_lstFree.pop_back();
    }
}

void CBlockPool::Clear() {
    NMutexGuard guard(&m_mutex);
    for (DataBlock* pBlock : m_lstFree) delete pBlock;
    m_lstFree.clear();
    for (DataBlock* pBlock : m_lstData) delete pBlock;
    m_lstData.clear();
}

size_t CBlockPool::GetFreeCount() {
    NMutexGuard guard(&m_mutex);
    return m_lstFree.size();
}

}  // namespace ZNT
