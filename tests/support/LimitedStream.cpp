/*
 * Backs a stdio stream with memory through fopencookie: Write keeps bytes up to the limit and
 * notes the first short write, while Close only marks the object closed.
 */
#include "support/LimitedStream.h"

namespace picrec_test {

LimitedStream::LimitedStream(size_t nLimit) : m_nLimit(nLimit) {
    cookie_io_functions_t io{};
    io.write = &LimitedStream::Write;
    io.close = &LimitedStream::Close;
    m_pFile = fopencookie(this, "w", io);
    // Without buffering, a refused write shows in the stdio call that made it, not at a later
    // flush.
    if (m_pFile) setvbuf(m_pFile, nullptr, _IONBF, 0);
}

ssize_t LimitedStream::Write(void* pCookie, const char* pBuf, size_t nSize) {
    LimitedStream* p = static_cast<LimitedStream*>(pCookie);
    if (p->m_bShort) ++p->m_nWritesAfterShort;
    size_t nRoom = p->m_nLimit - p->m_data.size();
    size_t n = nSize < nRoom ? nSize : nRoom;
    if (n < nSize) p->m_bShort = true;
    p->m_data.append(pBuf, n);
    return static_cast<ssize_t>(n);  // short or 0: the stream notes the error
}

int LimitedStream::Close(void* pCookie) {
    static_cast<LimitedStream*>(pCookie)->m_bClosed = true;
    return 0;
}

}  // namespace picrec_test
