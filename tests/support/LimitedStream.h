#ifndef PICREC_TESTS_SUPPORT_LIMITEDSTREAM_H
#define PICREC_TESTS_SUPPORT_LIMITEDSTREAM_H

#include <cstddef>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

namespace picrec_test {

// A file that accepts `nLimit` bytes and then refuses every write, like a
// disk that fills up; what it accepted stays in memory. Its FILE* is a
// stream on the null device that only identifies it: writes and the close
// reach the object through the platform seam, while a FaultPlatform is
// installed. Thread-safe.
class LimitedStream {
public:
    explicit LimitedStream(size_t nLimit) : m_nLimit(nLimit) {
#if defined(_WIN32)
        m_pFile = std::fopen("NUL", "wb");
#else
        m_pFile = std::fopen("/dev/null", "wb");
#endif
        if (!m_pFile) return;
        std::lock_guard<std::mutex> lock(RegistryMutex());
        Registry().emplace(m_pFile, this);
    }
    ~LimitedStream() {
        if (m_pFile && !closed()) Close();
    }
    LimitedStream(const LimitedStream&) = delete;
    LimitedStream& operator=(const LimitedStream&) = delete;

    // The stream; the code under test closes it (through the seam).
    FILE* file() const { return m_pFile; }
    std::string data() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_data;
    }
    bool closed() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bClosed;
    }
    // Writes asked of the file after one came up short.
    size_t writesAfterShort() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_nWritesAfterShort;
    }

    // Space given back: `nBytes` more fit, and the file takes writes again.
    void AddRoom(size_t nBytes) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_nLimit += nBytes;
        m_bRefused = false;
    }

    // Takes what still fits; the count taken (short or 0 once full).
    size_t Write(const void* pData, size_t nBytes) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bRefused) ++m_nWritesAfterShort;
        const size_t nRoom = m_nLimit - m_data.size();
        const size_t n = nBytes < nRoom ? nBytes : nRoom;
        m_data.append(static_cast<const char*>(pData), n);
        if (n < nBytes) m_bRefused = true;
        return n;
    }
    // A disk that filled up loses what a stream still buffered: the close of
    // a file that refused a write fails.
    int Close() {
        {
            // Out of the registry before the stream goes: the next one opened
            // may get the same FILE*.
            std::lock_guard<std::mutex> lock(RegistryMutex());
            Registry().erase(m_pFile);
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bClosed = true;
        std::fclose(m_pFile);
        return m_bRefused ? -1 : 0;
    }

    // The object behind `pFile`, or null for any other stream.
    static LimitedStream* Find(FILE* pFile) {
        std::lock_guard<std::mutex> lock(RegistryMutex());
        auto it = Registry().find(pFile);
        return it == Registry().end() ? nullptr : it->second;
    }

private:
    static std::mutex& RegistryMutex() {
        static std::mutex s_mutex;
        return s_mutex;
    }
    // Guarded by RegistryMutex().
    static std::map<FILE*, LimitedStream*>& Registry() {
        static std::map<FILE*, LimitedStream*> s_registry;
        return s_registry;
    }

    size_t m_nLimit;  // guarded by m_mutex
    FILE* m_pFile = nullptr;  // constant after construction
    mutable std::mutex m_mutex;
    std::string m_data;       // guarded by m_mutex
    bool m_bClosed = false;   // guarded by m_mutex
    bool m_bRefused = false;  // guarded by m_mutex
    size_t m_nWritesAfterShort = 0;  // guarded by m_mutex
};

}  // namespace picrec_test

#endif  // PICREC_TESTS_SUPPORT_LIMITEDSTREAM_H
