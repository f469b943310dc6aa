/*
 * Changes TZ for an object's lifetime and then restores it, calling tzset each time so that the C
 * library notices.
 */
#include "support/ScopedTimeZone.h"

#include <stdlib.h>
#include <time.h>

namespace picrec_test {

namespace {

// Null removes the variable.
void SetTimeZone(const char* szTZ) {
#if defined(_WIN32)
    _putenv_s("TZ", szTZ ? szTZ : "");
    _tzset();
#else
    if (szTZ) {
        setenv("TZ", szTZ, 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
#endif
}

}  // namespace

ScopedTimeZone::ScopedTimeZone(const char* szTZ) {
    const char* szOld = getenv("TZ");
    m_bHad = szOld != nullptr;
    // Copied before TZ changes, because that may invalidate the pointer from getenv.
    if (szOld) m_strOld = szOld;
    SetTimeZone(szTZ);
}

ScopedTimeZone::~ScopedTimeZone() { SetTimeZone(m_bHad ? m_strOld.c_str() : nullptr); }

}  // namespace picrec_test
