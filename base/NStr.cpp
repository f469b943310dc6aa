/*
 * Formats, copies and appends text through C library calls bounded by the caller's capacity;
 * sprintf_x only packs its arguments for vsprintf_x.
 */
#include "NStr.h"

#include <cstdio>
#include <cstring>

namespace nox {

int NStr::vsprintf_x(char* dst, int cap, const char* fmt, va_list args) {
    if (!dst || !fmt || cap < 1) return -1;
    int n = std::vsnprintf(dst, static_cast<size_t>(cap), fmt, args);
    if (n < 0) {
        dst[0] = '\0';
        return -1;
    }
    // A vsnprintf result of cap or more means the text was cut, which still counts as success.
    return 0;
}

int NStr::sprintf_x(char* dst, int cap, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int r = vsprintf_x(dst, cap, fmt, args);
    va_end(args);
    return r;
}

int NStr::strcpy_x(char* dst, int cap, const char* src) {
    if (!dst || !src || cap < 1) return -1;
    // Reads at most cap - 1 bytes of the source, so a fixed-size field that
    // is not terminated cannot be overrun.
    size_t n = strnlen(src, static_cast<size_t>(cap) - 1);
    std::memmove(dst, src, n);
    dst[n] = '\0';
    return 0;
}

int NStr::strcat_x(char* dst, int cap, const char* src) {
    if (!dst || !src || cap < 1) return -1;
    size_t used = strnlen(dst, static_cast<size_t>(cap));
    // With no terminator within cap, the last byte is given up to end the string and nothing is
    // appended.
    if (used >= static_cast<size_t>(cap)) {
        dst[cap - 1] = '\0';
        return 0;
    }
    // With cap 8 and 5 bytes used, room is 2, which keeps one byte for the zero.
    size_t room = static_cast<size_t>(cap) - 1 - used;
    size_t n = strnlen(src, room);
    std::memmove(dst + used, src, n);
    dst[used + n] = '\0';
    return 0;
}

}  // namespace nox
