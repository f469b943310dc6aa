#ifndef NOX_NREFOBJ_H
#define NOX_NREFOBJ_H

#include <atomic>

namespace nox {

class NStr;

// Reference-counted object, meant as a virtual base. A new object has a
// count of 0; the first NRefPtr (or addref) takes it to 1, and the release
// that brings the count back to 0 destroys the object through destroy(),
// which deletes it through the virtual destructor. Thread-safe.
class NRefObj {
public:
    NRefObj() = default;
    NRefObj(const NRefObj&) : m_nRef(0) {}
    NRefObj& operator=(const NRefObj&) { return *this; }

    long addref() { return m_nRef.fetch_add(1, std::memory_order_relaxed) + 1; }
    long release();
    long refcount() const { return m_nRef.load(std::memory_order_acquire); }

    virtual int GetObjInfo(NStr* pInfo) const;
    virtual void Reset();
    virtual ~NRefObj() = default;
    virtual void destroy();

private:
    std::atomic<long> m_nRef{0};
};

}  // namespace nox

#endif  // NOX_NREFOBJ_H
