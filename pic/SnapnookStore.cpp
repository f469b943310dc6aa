// Naming, writing and cataloguing one picture of a continuous request.
//
// A name is chosen and claimed under m_mutexNames: when a file or a picture
// being stored has it, "_1", "_2", ... goes before the extension, as for
// recordings, so two pictures of one second never share a file.
//
// The file is written first, then the row is added, whether or not the write
// succeeded: a failed write leaves a row without file, a failed insert a file
// without row. Either makes the request's report PIC_CAPTURE_FAILED.
// docs/design.md, "Pictures", has the whole table.
#include <cstring>
#include <ctime>
#include <string>

#include "base/NPlatform.h"
#include "base/NStr.h"
#include "file/CFileSave.h"
#include "file/FileNaming.h"
#include "pic/CSnapnook.h"

namespace ZNT {

namespace {

// Device and channel titles are cut to 255 bytes in file names.
const int kTitleCap = 256;

// The catalogue's extension differs from the file storage's for a type
// above 2 (".tiff" here, ".jpg" on disk); kept on purpose for the catalogues
// that exist (docs/design.md, "Type and extension").
const char* CatalogueExtension(int nType) {
    switch (nType) {
        case 0: return ".bmp";
        case 1: return ".jpg";
        default: return ".tiff";
    }
}

}  // namespace

int CSnapnook::StorePicture(int nIndex, CapRetInfo* pCapRet, PicCaptureInfo* pCapInfo) {
    if (!pCapRet || !pCapInfo) return -1;
    if (pCapRet->nResult == PIC_CAPTURE_NONE || pCapRet->nResult == PIC_CAPTURE_FAILED) return -1;

    nox::NPlatform& platform = nox::NPlatform::Current();
    const int64_t timeNow = platform.TimeSeconds();

    char szFolder[512];
    std::memset(szFolder, 0, sizeof(szFolder));
    {
        nox::NMutexGuard lock(&m_mutexCapture);
        auto it = m_mapCapInfo.find(nIndex);
        if (it != m_mapCapInfo.end()) {
            const CaptureRequest& req = *it->second;
            nox::NStr::strcpy_x(pCapInfo->szDeptID, sizeof(pCapInfo->szDeptID), req.szDeptID);
            nox::NStr::strcpy_x(pCapInfo->szDevID, sizeof(pCapInfo->szDevID), req.szDevID);
            nox::NStr::strcpy_x(pCapInfo->szChnlID, sizeof(pCapInfo->szChnlID), req.szChnlID);
            nox::NStr::strcpy_x(pCapInfo->szDevTitle, sizeof(pCapInfo->szDevTitle), req.szDevTitle);
            nox::NStr::strcpy_x(pCapInfo->szChnlTitle, sizeof(pCapInfo->szChnlTitle),
                                req.szChnlTitle);
            pCapInfo->nStreamType = req.nStreamType;
        }
        nox::NStr::strcpy_x(szFolder, sizeof(szFolder), m_szFilePath);
    }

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
    if (!ClaimPictureName(szFolder, szBaseName, pCapRet->nType, filename, sizeof(filename),
                          &strClaim)) {
        return -1;
    }

    // The file storage appends its own extension for the type.
    const int rSave =
        SavePicture(pCapRet->pData, pCapRet->nLen, pCapRet->nType, szFolder, filename, 0);
    nox::NStr::strcat_x(filename, sizeof(filename), CatalogueExtension(pCapRet->nType));

    pCapInfo->nType = pCapRet->nType;
    pCapInfo->nLenth = pCapRet->nLen;
    pCapInfo->nFinishTime = timeNow;
    nox::NStr::strcpy_x(pCapInfo->szFileName, sizeof(pCapInfo->szFileName), filename);
    nox::NStr::strcpy_x(pCapInfo->szFilePath, sizeof(pCapInfo->szFilePath), szFolder);

    const int rAdd = AddPicInfo(pCapRet->pData, pCapInfo->nLenth, pCapInfo);
    {
        // Written and catalogued: from now on the file itself holds the name.
        nox::NMutexGuard lock(&m_mutexNames);
        m_setStoringNames.erase(strClaim);
    }
    return (rSave >= 0 && rAdd >= 0) ? 0 : -1;
}

bool CSnapnook::ClaimPictureName(const char* szFolder, const char* szBaseName, int nType,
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
