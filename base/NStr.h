#ifndef NOX_NSTR_H
#define NOX_NSTR_H

#include <cstdarg>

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
};

}  // namespace nox

#endif  // NOX_NSTR_H
