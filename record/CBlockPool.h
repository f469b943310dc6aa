#ifndef PICREC_RECORD_CBLOCKPOOL_H
#define PICREC_RECORD_CBLOCKPOOL_H

#include <cstddef>
#include <cstdint>
#include <deque>

#include "base/NLock.h"

namespace ZNT {

struct BlockPiece;

// One unit of queued stream data: allocated alone, or with others in one
// piece of memory (see CBlockPool's nBlocksPerAlloc).
// The lengths come first: a block that holds a small piece touches only the
// memory pages at its start.
struct DataBlock {
    enum { kSize = 8192 };
    uint64_t nLen;  // bytes of buf in use: 1 to kSize while queued, 0 when emptied
    BlockPiece* pPiece = nullptr;  // the pool's: the memory it was made in, null when alone
    unsigned char buf[kSize];
};

// Bounded queue of stream data between producers (host threads) and one
// writer. Bytes are copied into fixed blocks kept in arrival order; emptied
// blocks are stocked for reuse. Every public operation holds m_mutex for its
// whole run (the last lock of the order in docs/design.md, "Threads and
// locks").
//
// The one supported consumer pattern: read GetBlockCount, read blocks 0 to
// count - 1 (or take the oldest ones in one call with GetBlocks), then
// ReleaseBlocks of that count. Producers only append at the back.
class CBlockPool {
public:
    // A pool that needs a block and has none stocked makes up to
    // `nBlocksPerAlloc` at once (never more than the queue's limit allows),
    // in one piece of memory that is freed when its last block is: a pool
    // that fills fast asks the allocator for memory less often. With
    // `bTopUp`, PushData first fills the room left in the newest queued
    // block, as long as the consumer has not seen that block yet (any read
    // of the queue closes the blocks queued so far), so small pieces share
    // blocks.
    CBlockPool(size_t nMaxFree, size_t nMaxData, size_t nBlocksPerAlloc = 1, bool bTopUp = false);
    ~CBlockPool();
    CBlockPool(const CBlockPool&) = delete;
    CBlockPool& operator=(const CBlockPool&) = delete;

    // Queues a copy of `nLen` bytes in chunks of kSize, each in a block of its
    // own (after topping up the newest block, see the constructor). False when the pool ran out of blocks part-way: the chunks queued
    // before stay, the rest is dropped. Null data with a length: false,
    // nothing queued. Throws std::runtime_error("get new block error.\n")
    // when no memory is left for a block. `pnBytesBefore`, when given, is
    // set to the bytes queued as the call began (under the same lock), so a
    // caller can wake a consumer only when the queue crosses a mark that the
    // consumer waits for.
    bool PushData(const void* pData, uint64_t nLen, uint64_t* pnBytesBefore = nullptr);

    size_t GetBlockCount();
    // Bytes queued, without closing the newest block to topping up: a writer
    // may look how much has gathered and leave it to grow.
    uint64_t GetQueuedBytes();
    // Data and length of the queued block at `nIndex` (0 = oldest); null / 0
    // past the end. The data stays valid until the block is released.
    unsigned char* GetBlockData(size_t nIndex);
    uint64_t GetBlockLen(size_t nIndex);
    // Copies the pointers of the up to `nMax` oldest blocks into `ppOut`,
    // oldest first, under one lock, and returns how many: the writer's view
    // of a pass. The blocks stay queued, unchanged and valid until
    // ReleaseBlocks of that count.
    size_t GetBlocks(const DataBlock** ppOut, size_t nMax);
    // Drops the `nCount` oldest blocks (nothing when fewer are queued); up to
    // nMaxFree emptied blocks are stocked, the others freed.
    void ReleaseBlocks(size_t nCount);
    // Empties the queue: blocks are zeroed and stocked up to nMaxFree, the
    // others freed.
    void Recycle();
    // Frees stocked blocks until at most `nKeep` are left: a pool made with a
    // large stock for data in flow gives the memory back once it is quiet.
    void TrimStock(size_t nKeep);
    // Frees every block.
    void Clear();

    // Stocked blocks (for tests and diagnostics).
    size_t GetFreeCount();

private:
    friend class CBlockPoolPeer;  // tests: stocks a block beside a full queue

    DataBlock* GetFreeBlock() NOX_REQUIRES(m_mutex);
    // Makes `nCount` blocks in one piece: the first is returned, the others
    // are stocked. Throws like GetFreeBlock.
    DataBlock* MakeBlocks(size_t nCount) NOX_REQUIRES(m_mutex);
    // Frees a block (its piece, once the piece's last block). Touches no
    // member; called with m_mutex held, for the blocks the pool owns.
    static void FreeBlock(DataBlock* pBlock);
    // Appends `pBlock` (on neither queue) to the stock; frees it when the
    // stock cannot grow for want of memory.
    void StockBlock(DataBlock* pBlock) NOX_REQUIRES(m_mutex);

    nox::NLock m_mutex;
    // The pool owns every block on both queues. Double-ended queues: the
    // writer reads blocks by position in constant time.
    std::deque<DataBlock*> m_lstFree NOX_GUARDED_BY(m_mutex);  // taken from the front,
                                                               // returned at the back
    std::deque<DataBlock*> m_lstData NOX_GUARDED_BY(m_mutex);  // front = oldest
    const size_t m_nMaxFree;          // constant after construction
    const size_t m_nMaxData;          // constant after construction
    const size_t m_nBlocksPerAlloc;   // constant after construction
    const bool m_bTopUp;              // constant after construction
    // The newest queued block may still be topped up (no consumer read
    // since it was queued).
    bool m_bTailOpen NOX_GUARDED_BY(m_mutex);
    uint64_t m_nQueuedBytes NOX_GUARDED_BY(m_mutex);  // sum of nLen over m_lstData
};

}  // namespace ZNT

#endif  // PICREC_RECORD_CBLOCKPOOL_H
