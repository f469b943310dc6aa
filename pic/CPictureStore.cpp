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

    char filename[512] = {};
    std::string strClaim;
    if (!ClaimName(szFolder, szBaseName, ret.nType, filename, sizeof(filename), &strClaim))
        return -1;

    // The file storage appends its own extension for the type.
    const int rSave = pFileSave ? pFileSave->SavePicture(ret.nType, ret.pData, ret.nLen, szFolder,
                                                         filename, 0)
                                : -1;
    nox::NStr::strcat_x(filename, sizeof(filename), CatalogueExtension(ret.nType));

    pCapInfo->nType = ret.nType;
    pCapInfo->nLenth = ret.nLen;
    pCapInfo->nFinishTime = timeNow;
    nox::NStr::strcpy_x(pCapInfo->szFileName, sizeof(pCapInfo->szFileName), filename);
    nox::NStr::strcpy_x(pCapInfo->szFilePath, sizeof(pCapInfo->szFilePath), szFolder);

    const int rAdd = (pFileSave && pDBHandler) ? pDBHandler->AddPicInfo(pCapInfo) : -1;
    {
        // Written and catalogued: from now on the file itself holds the name.
        nox::NMutexGuard lock(&m_mutexNames);
        m_setStoringNames.erase(strClaim);
    }
    return (rSave >= 0 && rAdd >= 0) ? 0 : -1;
}

bool CPictureStore::ClaimName(const char* szFolder, const char* szBaseName, int nType,
                              char* szOut, int nOutCap, std::string* pClaim) {
    nox::NPlatform& platform = nox::NPlatform::Current();
    // Taken by a file of the name as written or as catalogued (the two
    // extensions differ for types above 2), or by a picture being stored.
    auto isTaken = [&](const char* szCandidate) {
        if (m_setStoringNames.count(CFileSave::JoinPath(szFolder, szCandidate)) != 0) return true;
        const char* const szExts[] = {CFileSave::ExtensionForType(nType),
                                      CatalogueExtension(nType) + 1};
        for (const char* szExt : szExts) {
            char szPath[1024];
            if (CFileSave::BuildFilePath(szFolder, szCandidate, szExt, szPath,
                                         sizeof(szPath)) == 0 &&
                platform.PathExists(szPath)) {
                return true;
            }
        }
        return false;
    };
    nox::NMutexGuard lock(&m_mutexNames);
    if (!ChooseFreeName(szBaseName, "", szOut, nOutCap, isTaken)) return false;
    *pClaim = CFileSave::JoinPath(szFolder, szOut);
    m_setStoringNames.insert(*pClaim);
    return true;
}

}  // namespace ZNT
