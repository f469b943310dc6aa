#ifndef NOX_NSTR_H
#define NOX_NSTR_H

#include <cstdarg>
#include <cstddef>

namespace nox {

// Bounded text functions. Each writes at most `cap` bytes into `dst`,
// terminating zero included, and cuts what does not fit (never in the middle
// of nothing: the cut is byte-wise, as the callers expect).
// Results: 0 on success (also when the text was cut); -1 when `dst` or the
// source is null or `cap` is below 1 (then `dst` is left untouched).
class NStr {
public:
    static int sprintf_x(char* dst, int cap, const char* fmt, ...)
        __attribute__((format(printf, 3, 4)));
    static int vsprintf_x(char* dst, int cap, const char* fmt, va_list args);
    static int strcpy_x(char* dst, int cap, const char* src);
    static int strcat_x(char* dst, int cap, const char* src);

    // strcpy_x into a fixed-capacity field; a null source leaves the field
    // as it was (-1).
    template <size_t N>
    static int CopyText(char (&dst)[N], const char* src) {
        return src ? strcpy_x(dst, static_cast<int>(N), src) : -1;
    }
};

}  // namespace nox

#endif  // NOX_NSTR_H
