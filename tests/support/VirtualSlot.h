#ifndef PICREC_TESTS_VIRTUALSLOT_H
#define PICREC_TESTS_VIRTUALSLOT_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace picrec_test {

// The slot of a virtual member function in the calling contract's numbering:
// slot 0 is the virtual destructor (declared first), the others follow in
// declaration order. Under the Itanium C++ ABI a pointer to a virtual member
// holds its vtable offset, and a virtual destructor takes two vtable entries
// (complete and deleting), so slot n (n >= 1) is entry n + 1.
// Returns -1 for a non-virtual function or an ABI this does not know.
template <class C, class F>
int VirtualSlot(F C::*pmf) {
    struct Rep {
        uintptr_t ptr;
        ptrdiff_t adj;
    };
    static_assert(sizeof(pmf) == sizeof(Rep), "Itanium member pointer expected");
    Rep rep;
    std::memcpy(&rep, &pmf, sizeof(rep));
#if defined(__x86_64__)
    if ((rep.ptr & 1) == 0) return -1;
    const uintptr_t offset = rep.ptr - 1;
#elif defined(__aarch64__)
    if ((rep.adj & 1) == 0) return -1;
    const uintptr_t offset = rep.ptr;
#else
    return -1;
#endif
    return static_cast<int>(offset / sizeof(void*)) - 1;
}

}  // namespace picrec_test

#endif  // PICREC_TESTS_VIRTUALSLOT_H
