#include "pic/CPictureStore.h"

#include <cstring>
#include <ctime>

#include "base/NPlatform.h"
#include "base/NStr.h"
#include "file/CFileSave.h"
#include "file/FileNaming.h"

namespace ZNT {

namespace {

// Device and channel titles are cut to 255 bytes in file names.
const int kTitleCap = 256;

}  // namespace

const char* CPictureStore::CatalogueExtension(int nType) {
    switch (nType) {
        case 0: return ".bmp";
        case 1: return ".jpg";
        default: return ".tiff";
    }
}

int CPictureStore::Store(const CaptureRequest& request, const char* szFolder,
                         const CapRetInfo& ret, int64_t timeCapture, IFileSave* pFileSave,
                         IDBHandler* pDBHandler, PicCaptureInfo* pCapInfo) {
    if (!pCapInfo || !szFolder) return -1;
    if (ret.nResult == PIC_CAPTURE_NONE || ret.nResult == PIC_CAPTURE_FAILED) return -1;

    nox::NPlatform& platform = nox::NPlatform::Current();
    const int64_t timeNow = timeCapture;

    nox::NStr::strcpy_x(pCapInfo->szDeptID, sizeof(pCapInfo->szDeptID), request.szDeptID);
    nox::NStr::strcpy_x(pCapInfo->szDevID, sizeof(pCapInfo->szDevID), request.szDevID);
    nox::NStr::strcpy_x(pCapInfo->szChnlID, sizeof(pCapInfo->szChnlID), request.szChnlID);
    nox::NStr::strcpy_x(pCapInfo->szDevTitle, sizeof(pCapInfo->szDevTitle), request.szDevTitle);
    nox::NStr::strcpy_x(pCapInfo->szChnlTitle, sizeof(pCapInfo->szChnlTitle),
                        request.szChnlTitle);
    pCapInfo->nStreamType = request.nStreamType;

    struct tm tmCap;
    std::memset(&tmCap, 0, sizeof(tmCap));
    if (!platform.LocalTime(timeNow, &tmCap)) std::memset(&tmCap, 0, sizeof(tmCap));
    FileTime fileTime;
    fileTime.nYear = tmCap.tm_year + 1900;
    fileTime.nMonth = tmCap.tm_mon + 1;
    fileTime.nDay = tmCap.tm_mday;
    fileTime.nHour = tmCap.tm_hour;
    fileTime.nMinute = tmCap.tm_min;
    fileTime.nSecond = tmCap.tm_sec;
    char szBaseName[512] = {};
    BuildMediaBaseName(szBaseName, sizeof(szBaseName), pCapInfo->szDevTitle,
                       pCapInfo->szChnlTitle, kTitleCap, pCapInfo->nStreamType, fileTime);

    // Nothing to write the picture with: no name is claimed on disk.
    if (!pFileSave) return -1;
    char filename[512] = {};
    std::string strClaim;
    if (!ClaimName(szFolder, szBaseName, ret.nType, filename, sizeof(filename), &strClaim))
        return -1;

    // The file storage appends its own extension for the type.
    const int rSave = pFileSave->SavePicture(ret.nType, ret.pData, ret.nLen, szFolder, filename, 0);
    nox::NStr::strcat_x(filename, sizeof(filename), CatalogueExtension(ret.nType));

    pCapInfo->nType = ret.nType;
    pCapInfo->nLenth = ret.nLen;
    pCapInfo->nFinishTime = timeNow;
    nox::NStr::strcpy_x(pCapInfo->szFileName, sizeof(pCapInfo->szFileName), filename);
    nox::NStr::strcpy_x(pCapInfo->szFilePath, sizeof(pCapInfo->szFilePath), szFolder);

    const int rAdd = pDBHandler ? pDBHandler->AddPicInfo(pCapInfo) : -1;
    {
        // Written and catalogued: from now on the file itself holds the name.
        nox::NLockGuard lock(&m_mutexNames);
        m_setStoringNames.erase(strClaim);
    }
    return (rSave >= 0 && rAdd >= 0) ? 0 : -1;
}

bool CPictureStore::ClaimName(const char* szFolder, const char* szBaseName, int nType,
                              char* szOut, int nOutCap, std::string* pClaim) {
    nox::NPlatform& platform = nox::NPlatform::Current();
    const char* const szFileExt = CFileSave::ExtensionForType(nType);
    const char* const szRowExt = CatalogueExtension(nType) + 1;
    // Taken by a picture being stored here, by a file of the name as
    // catalogued (the two extensions differ for types above 2), or by a
    // file as written, which the claim creates, empty until the storage
    // writes it: another process on the folder then takes the next name.
    // Run by ClaimFreeName below, with m_mutexNames held.
    auto tryClaim = [&](const char* szCandidate) NOX_REQUIRES(m_mutexNames) {
        if (m_setStoringNames.count(StoringKey(szFolder, szCandidate)) != 0)
            return NameClaim::kTaken;
        if (std::strcmp(szFileExt, szRowExt) != 0) {
            char szPath[1024];
            if (CFileSave::BuildFilePath(szFolder, szCandidate, szRowExt, szPath,
                                         sizeof(szPath)) == 0 &&
                platform.PathExists(szPath)) {
                return NameClaim::kTaken;
            }
        }
        const std::string strFile = std::string(szCandidate) + '.' + szFileExt;
        FILE* pFile = nullptr;
        const int nCreated = CFileSave::CreateNewFile(szFolder, strFile.c_str(), &pFile);
        if (nCreated == -1) return NameClaim::kTaken;
        if (nCreated != 0) return NameClaim::kFailed;
        // The storage opens it again to write it; an unchecked close loses
        // nothing of an empty file.
        platform.CloseFile(pFile);
        return NameClaim::kClaimed;
    };
    nox::NLockGuard lock(&m_mutexNames);
    // A folder that refuses the file keeps the name chosen there: the
    // storage's write fails too, and the row records the picture all the same.
    if (ClaimFreeName(szBaseName, "", szOut, nOutCap, tryClaim) == NameClaim::kTaken)
        return false;
    *pClaim = StoringKey(szFolder, szOut);
    m_setStoringNames.insert(*pClaim);
    return true;
}

std::string CPictureStore::StoringKey(const char* szFolder, const char* szName) {
    return nox::NPlatform::PathCompareKey(CFileSave::JoinPath(szFolder, szName));
}

}  // namespace ZNT
