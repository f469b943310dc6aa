#ifndef NOX_NREFPTR_H
#define NOX_NREFPTR_H

namespace nox {

// Counted handle over a class derived from NRefObj; holds one pointer.
template <class T>
class NRefPtr {
public:
    NRefPtr() = default;
    NRefPtr(T* p) : m_p(p) {  // NOLINT: implicit like a raw pointer
        if (m_p) m_p->addref();
    }
    NRefPtr(const NRefPtr& other) : NRefPtr(other.m_p) {}
    NRefPtr(NRefPtr&& other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
    ~NRefPtr() { reset(); }

    NRefPtr& operator=(T* p) {
        if (p == m_p) return *this;
        T* old = m_p;
        m_p = p;
        if (m_p) m_p->addref();
        if (old) old->release();
        return *this;
    }
    NRefPtr& operator=(const NRefPtr& other) { return *this = other.m_p; }
    NRefPtr& operator=(NRefPtr&& other) noexcept {
        if (this != &other) {
            reset();
            m_p = other.m_p;
            other.m_p = nullptr;
        }
        return *this;
    }

    // Releases what the handle holds and clears it.
    void reset() {
        T* old = m_p;
        m_p = nullptr;
        if (old) old->release();
    }

    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};

}  // namespace nox

#endif  // NOX_NREFPTR_H
