#ifndef PICREC_PIC_PICBUFFER_H
#define PICREC_PIC_PICBUFFER_H

#include <cstdint>

namespace ZNT {

// The buffer handed to the render component for one capture. Owns pBuf.
struct PicBuffer {
    int32_t nBufSize = 0;          // capacity of pBuf in bytes
    int32_t nDataLen = 0;          // bytes the render component reported
    int32_t nType = 1;             // picture type asked for: 0 BMP, 1 JPEG, 2 TIFF
    unsigned char* pBuf = nullptr;

    PicBuffer() = default;
    ~PicBuffer();
    PicBuffer(const PicBuffer&) = delete;
    PicBuffer& operator=(const PicBuffer&) = delete;

    // Replaces the buffer by `nSize` zeroed bytes. False when `nSize` is below
    // 1 or nothing could be allocated; the buffer is then empty.
    bool MallocBuffer(int nSize);
    // Releases the buffer; sizes back to 0.
    void FreeBuffer();
};

}  // namespace ZNT

#endif  // PICREC_PIC_PICBUFFER_H
