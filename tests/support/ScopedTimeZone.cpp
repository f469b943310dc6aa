#include "support/ScopedTimeZone.h"

#include <stdlib.h>
#include <time.h>

namespace picrec_test {

ScopedTimeZone::ScopedTimeZone(const char* szTZ) {
    const char* szOld = getenv("TZ");
    m_bHad = szOld != nullptr;
    if (szOld) m_strOld = szOld;
    setenv("TZ", szTZ, 1);
    tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
    if (m_bHad) {
        setenv("TZ", m_strOld.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

}  // namespace picrec_test
