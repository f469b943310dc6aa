#ifndef PICREC_TESTS_POWERCUTPLATFORM_H
#define PICREC_TESTS_POWERCUTPLATFORM_H

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "base/NPlatform.h"
#include "support/PowerCutDisk.h"

namespace picrec_test {

// The production platform that tells a PowerCutDisk what it makes durable:
// the files it creates, syncs and removes and the folders it syncs. Its boot
// is the test's to set, so that a restart of the machine can be played.
// Install it with ScopedPlatform; the calls may come from any thread.
class PowerCutPlatform : public nox::NPlatform {
public:
    explicit PowerCutPlatform(PowerCutDisk* pDisk) : m_pDisk(pDisk) {}

    void SetBootId(const std::string& strBoot);

    FILE* OpenWriteW(const wchar_t* szPath) override;
    int CreateNewW(const wchar_t* szPath, FILE** ppOut) override;
    FILE* OpenAppend(const char* szPath, bool bTruncate) override;
    int FlushFile(FILE* pFile) override;
    int CloseFile(FILE* pFile) override;
    int SyncFolder(const char* szPath) override;
    int SyncFolderW(const wchar_t* szPath) override;
    int RemoveFile(const char* szPath) override;
    int RemoveFileW(const wchar_t* szPath) override;
    std::string BootId() override;

private:
    PowerCutDisk* const m_pDisk;
    std::mutex m_mutex;
    // guarded by m_mutex:
    std::map<FILE*, std::string> m_mapOpen;  // native path of each open file
    std::string m_strBoot = "boot-1";
};

}  // namespace picrec_test

#endif  // PICREC_TESTS_POWERCUTPLATFORM_H
