#ifndef PICREC_TESTS_LIMITEDSTREAM_H
#define PICREC_TESTS_LIMITEDSTREAM_H

#include <stdio.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

namespace picrec_test {

// A stdio stream that accepts `nLimit` bytes and then refuses every write,
// like a disk that fills up. Unbuffered, so each fwrite reaches it at once.
class LimitedStream {
public:
    explicit LimitedStream(size_t nLimit);
    // The stream; the session that gets it closes it.
    FILE* file() const { return m_pFile; }
    // What was accepted (read after the stream was closed).
    const std::string& data() const { return m_data; }
    bool closed() const { return m_bClosed; }
    // Writes asked of the stream after one came up short.
    size_t writesAfterShort() const { return m_nWritesAfterShort; }

private:
    static ssize_t Write(void* pCookie, const char* pBuf, size_t nSize);
    static int Close(void* pCookie);

    size_t m_nLimit;
    std::string m_data;
    bool m_bShort = false;
    size_t m_nWritesAfterShort = 0;
    bool m_bClosed = false;
    FILE* m_pFile = nullptr;
};

}  // namespace picrec_test

#endif  // PICREC_TESTS_LIMITEDSTREAM_H
