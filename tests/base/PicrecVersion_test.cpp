/*
 * Holds the version the library reports at run time, as three numbers and as a string, against the
 * macros of its header, and checks that a log record reaches the sink with a project-relative
 * source path.
 */
#include "PicrecVersion.h"

#include <gtest/gtest.h>

#include <string>

#include "base/NPrintLog.h"
#include "PicrecLog.h"

namespace {

TEST(PicrecVersionTest, TheLoadedVersionIsTheHeadersOwnInBothForms) {
    int nMajor = -1, nMinor = -1, nPatch = -1;
    ZNT::GetLibraryVersion(&nMajor, &nMinor, &nPatch);
    EXPECT_EQ(nMajor, PICREC_VERSION_MAJOR);
    EXPECT_EQ(nMinor, PICREC_VERSION_MINOR);
    EXPECT_EQ(nPatch, PICREC_VERSION_PATCH);
    EXPECT_EQ(std::string(ZNT::GetLibraryVersionString()),
              std::to_string(nMajor) + "." + std::to_string(nMinor) + "." + std::to_string(nPatch));
    EXPECT_STREQ(ZNT::GetLibraryVersionString(), PICREC_VERSION_STRING);
    ZNT::GetLibraryVersion(nullptr, nullptr, nullptr);  // each pointer may be null
}

struct SeenFile {
    std::string strFile;
};

void Remember(void* pUser, int, const char* szFile, int, const char*, const char*, const char*) {
    static_cast<SeenFile*>(pUser)->strFile = szFile;
}

TEST(PicrecVersionTest, LogLinesNameTheirSourceRelativeToTheProject) {
    SeenFile seen;
    // The sink is handed the address of the local seen, so it must be unset before seen goes out
    // of scope; a later log line would write through a dangling pointer.
    ZNT::SetLogSink(&Remember, &seen);
    nox::NPrintLog::instance()->Log(__FILE__, __LINE__, __func__, "test", nox::NLOG_FAILURE, "x");
    ZNT::SetLogSink(nullptr, nullptr);
    EXPECT_EQ(seen.strFile, "tests/base/PicrecVersion_test.cpp");
}

}  // namespace
