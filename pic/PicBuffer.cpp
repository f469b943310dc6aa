/*
 * Manages the zeroed block one capture writes into; each new allocation first frees the old block.
 */
#include "pic/PicBuffer.h"

#include <cstring>
#include <new>

namespace ZNT {

PicBuffer::~PicBuffer() { FreeBuffer(); }

bool PicBuffer::MallocBuffer(int nSize) {
    FreeBuffer();
    if (nSize < 1) return false;
    pBuf = new (std::nothrow) unsigned char[static_cast<size_t>(nSize)];
    if (!pBuf) return false;
    std::memset(pBuf, 0, static_cast<size_t>(nSize));
    // Set only after success, so a failed call leaves size 0.
    nBufSize = nSize;
    return true;
}

void PicBuffer::FreeBuffer() {
    delete[] pBuf;
    pBuf = nullptr;
    nBufSize = 0;
    nDataLen = 0;
}

}  // namespace ZNT
