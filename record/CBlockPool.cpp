/*
 * Queues stream bytes by copying them into 8192-byte blocks and reuses the blocks once a consumer
 * has released them. PushData takes blocks through GetFreeBlock and appends them to m_lstData;
 * ReleaseBlocks takes them off the front and either stocks them in m_lstFree or frees them. Both
 * queues, the byte total and the open-tail flag share one mutex, which the public methods take and
 * the private helpers expect to be held already. Blocks made together share a counted piece of
 * memory, so a block must be given back through FreeBlock, not by a plain delete.
 */
#include "record/CBlockPool.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>

namespace ZNT {

// The head of a piece of memory holding several blocks, which follow it.
struct BlockPiece {
    size_t nLive;  // blocks of the piece not freed yet
};

namespace {
// Room for the head, keeping the blocks that follow aligned.
const size_t kPieceHead = 64;
static_assert(sizeof(BlockPiece) <= kPieceHead && kPieceHead % alignof(DataBlock) == 0,
              "blocks follow the head aligned");
}  // namespace

using nox::NLockGuard;

CBlockPool::CBlockPool(size_t nMaxFree, size_t nMaxData, size_t nBlocksPerAlloc, bool bTopUp)
    : m_nMaxFree(nMaxFree),
      m_nMaxData(nMaxData),
      m_nBlocksPerAlloc(nBlocksPerAlloc < 1 ? 1 : nBlocksPerAlloc),
      m_bTopUp(bTopUp),
      m_bTailOpen(false),
      m_nQueuedBytes(0) {}

CBlockPool::~CBlockPool() { Clear(); }

namespace {
// An emptied block: data and length zero, its piece kept.
void Zero(DataBlock* pBlock) {
    std::memset(pBlock->buf, 0, sizeof(pBlock->buf));
    pBlock->nLen = 0;
}
}  // namespace

// Blocks are made only when the stock is empty, and no more than the queue has room for, so queued
// and stocked blocks together stay within m_nMaxData. With a limit of 10, 7 queued and 8 per
// allocation, nRoom is 3: one block is returned and two are stocked.
DataBlock* CBlockPool::GetFreeBlock() {
    if (!m_lstFree.empty()) {
        DataBlock* pBlock = m_lstFree.front();
        m_lstFree.pop_front();
        return pBlock;
    }
    if (m_lstData.size() >= m_nMaxData) return nullptr;
    const size_t nRoom = m_nMaxData - m_lstData.size();
    if (m_nBlocksPerAlloc > 1 && nRoom > 1) {
        return MakeBlocks(nRoom < m_nBlocksPerAlloc ? nRoom : m_nBlocksPerAlloc);
    }
    DataBlock* pBlock = new (std::nothrow) DataBlock;  // not cleared: filled before use
    if (!pBlock) throw std::runtime_error("get new block error.\n");
    return pBlock;
}

DataBlock* CBlockPool::MakeBlocks(size_t nCount) {
    void* pMem = ::operator new(kPieceHead + nCount * sizeof(DataBlock), std::nothrow);
    if (!pMem) throw std::runtime_error("get new block error.\n");
    // The count covers the whole piece before any block is stocked, because StockBlock may free
    // one at once. The first block is still counted then, so the piece outlives the loop.
    BlockPiece* pPiece = new (pMem) BlockPiece{nCount};
    unsigned char* pFirst = static_cast<unsigned char*>(pMem) + kPieceHead;
    for (size_t i = 0; i < nCount; ++i) {
        DataBlock* pBlock = new (pFirst + i * sizeof(DataBlock)) DataBlock;
        pBlock->pPiece = pPiece;
        if (i > 0) StockBlock(pBlock);
    }
    return reinterpret_cast<DataBlock*>(pFirst);
}

void CBlockPool::FreeBlock(DataBlock* pBlock) {
    // Read before the destructor runs, since the block's own fields may not be used after it.
    BlockPiece* pPiece = pBlock->pPiece;
    if (!pPiece) {
        delete pBlock;
        return;
    }
    pBlock->~DataBlock();
    if (--pPiece->nLive == 0) {
        pPiece->~BlockPiece();
        ::operator delete(pPiece);
    }
}

// With top-up on and 8000 bytes in an open tail, a push of 500 puts 192 there and 308 in a new
// block. Without top-up, 20000 bytes become blocks of 8192, 8192 and 3616.
bool CBlockPool::PushData(const void* pData, uint64_t nLen, uint64_t* pnBytesBefore) {
    if (pnBytesBefore) *pnBytesBefore = 0;
    if (nLen == 0) return true;
    if (!pData) return false;
    NLockGuard guard(&m_mutex);
    if (pnBytesBefore) *pnBytesBefore = m_nQueuedBytes;
    const unsigned char* pSrc = static_cast<const unsigned char*>(pData);
    uint64_t nDone = 0;
    // ReleaseBlocks leaves m_bTailOpen as it is, so the flag alone does not prove that a tail
    // block exists.
    if (m_bTopUp && m_bTailOpen && !m_lstData.empty()) {
        DataBlock* pTail = m_lstData.back();
        const uint64_t nRoom = DataBlock::kSize - pTail->nLen;
        nDone = nRoom < nLen ? nRoom : nLen;
        std::memcpy(pTail->buf + pTail->nLen, pSrc, static_cast<size_t>(nDone));
        pTail->nLen += nDone;
        m_nQueuedBytes += nDone;
    }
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
            // The block is on neither queue at this point, so nothing else would free it.
            FreeBlock(pBlock);
            throw;
        }
        m_bTailOpen = true;
        m_nQueuedBytes += nChunk;
        nDone += nChunk;
    }
    return true;
}

uint64_t CBlockPool::GetQueuedBytes() {
    NLockGuard guard(&m_mutex);
    return m_nQueuedBytes;
}

// Closing the tail keeps count, lengths and data consistent over the consumer's separate calls.
// Bytes added to a block after its length was read would be dropped unread by ReleaseBlocks.
size_t CBlockPool::GetBlockCount() {
    NLockGuard guard(&m_mutex);
    m_bTailOpen = false;  // what a consumer may have seen stays as it is
    return m_lstData.size();
}

unsigned char* CBlockPool::GetBlockData(size_t nIndex) {
    NLockGuard guard(&m_mutex);
    m_bTailOpen = false;
    if (nIndex >= m_lstData.size()) return nullptr;
    return m_lstData[nIndex]->buf;
}

uint64_t CBlockPool::GetBlockLen(size_t nIndex) {
    NLockGuard guard(&m_mutex);
    m_bTailOpen = false;
    if (nIndex >= m_lstData.size()) return 0;
    return m_lstData[nIndex]->nLen;
}

size_t CBlockPool::GetBlocks(const DataBlock** ppOut, size_t nMax) {
    NLockGuard guard(&m_mutex);
    m_bTailOpen = false;
    const size_t nCount = m_lstData.size() < nMax ? m_lstData.size() : nMax;
    for (size_t i = 0; i < nCount; ++i) ppOut[i] = m_lstData[i];
    return nCount;
}

void CBlockPool::StockBlock(DataBlock* pBlock) {
    try {
        m_lstFree.push_back(pBlock);
    } catch (const std::bad_alloc&) {
        FreeBlock(pBlock);  // a smaller stock only means a later allocation
    }
}

void CBlockPool::ReleaseBlocks(size_t nCount) {
    NLockGuard guard(&m_mutex);
    if (m_lstData.size() < nCount) return;
    for (size_t i = 0; i < nCount; ++i) {
        DataBlock* pBlock = m_lstData.front();
        m_lstData.pop_front();
        m_nQueuedBytes -= pBlock->nLen;
        // MakeBlocks stocks without looking at m_nMaxFree, so the stock can already be above the
        // limit here.
        if (m_lstFree.size() >= m_nMaxFree) {
            FreeBlock(pBlock);
        } else {
            // The block keeps its old bytes and length in the stock; PushData sets the length anew
            // when it reuses the block.
            StockBlock(pBlock);
        }
    }
}

void CBlockPool::Recycle() {
    NLockGuard guard(&m_mutex);
    m_bTailOpen = false;
    // Blocks stocked by ReleaseBlocks still hold old stream data, so they are cleared as well as
    // those coming off the queue.
    for (DataBlock* pBlock : m_lstFree) Zero(pBlock);
    // The stock stays within m_nMaxFree here too, as in ReleaseBlocks.
    while (m_lstFree.size() < m_nMaxFree && !m_lstData.empty()) {
        DataBlock* pBlock = m_lstData.front();
        m_lstData.pop_front();
        Zero(pBlock);
        StockBlock(pBlock);
    }
    for (DataBlock* pBlock : m_lstData) FreeBlock(pBlock);
    m_lstData.clear();
    m_nQueuedBytes = 0;
}

void CBlockPool::TrimStock(size_t nKeep) {
    NLockGuard guard(&m_mutex);
    if (m_lstFree.size() <= nKeep) return;
    // The blocks kept come from as few pieces as can be, so that the others
    // are given back whole.
    if (m_nBlocksPerAlloc > 1) {
        // Sorting puts blocks of one piece side by side, and the loop below frees from the back.
        // With two fully stocked pieces of four and nKeep 4, one whole piece goes. std::less gives
        // an order even for pointers into unrelated allocations.
        std::stable_sort(m_lstFree.begin(), m_lstFree.end(),
                         [](const DataBlock* a, const DataBlock* b) {
                             return std::less<const BlockPiece*>()(a->pPiece, b->pPiece);
                         });
    }
    while (m_lstFree.size() > nKeep) {
        FreeBlock(m_lstFree.back());
        m_lstFree.pop_back();
    }
}

// The pool can be filled again afterwards, but block pointers handed out earlier are no longer
// valid.
void CBlockPool::Clear() {
    NLockGuard guard(&m_mutex);
    m_bTailOpen = false;
    for (DataBlock* pBlock : m_lstFree) FreeBlock(pBlock);
    m_lstFree.clear();
    for (DataBlock* pBlock : m_lstData) FreeBlock(pBlock);
    m_lstData.clear();
    m_nQueuedBytes = 0;
}

size_t CBlockPool::GetFreeCount() {
    NLockGuard guard(&m_mutex);
    return m_lstFree.size();
}

}  // namespace ZNT
