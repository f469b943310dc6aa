#ifndef PICREC_TESTS_SCOPEDTIMEZONE_H
#define PICREC_TESTS_SCOPEDTIMEZONE_H

#include <string>

namespace picrec_test {

// Sets the process's time zone (TZ) for one scope, so local times and the
// names made from them are known, and restores the one before after.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* szTZ);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    bool m_bHad = false;  // TZ was set before
    std::string m_strOld;
};

}  // namespace picrec_test

#endif  // PICREC_TESTS_SCOPEDTIMEZONE_H
