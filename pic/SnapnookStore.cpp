// Naming, writing and cataloguing one picture of a continuous request.
//
// The file is written first, then the row is added, whether or not the write
// succeeded: a failed write leaves a row without file, a failed insert a file
// without row. Either makes the request's report PIC_CAPTURE_FAILED.
// docs/design.md, "Pictures", has the whole table.
#include <cstring>
#include <ctime>

#include "base/NPlatform.h"
#include "base/NStr.h"
#include "file/FileNaming.h"
#include "pic/CSnapnook.h"

namespace ZNT {

namespace {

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

    char tempDevName[256];
    char tempChnlName[256];
    char szStreamType[10];
    char szStartTime[20];
    char filename[512];
    std::memset(tempDevName, 0, sizeof(tempDevName));
    std::memset(tempChnlName, 0, sizeof(tempChnlName));
    std::memset(szStreamType, 0, sizeof(szStreamType));
    std::memset(szStartTime, 0, sizeof(szStartTime));
    std::memset(filename, 0, sizeof(filename));

    nox::NStr::strcpy_x(tempDevName, sizeof(tempDevName), pCapInfo->szDevTitle);
    ReplaceUnsafeNameChars(tempDevName);
    nox::NStr::strcpy_x(tempChnlName, sizeof(tempChnlName), pCapInfo->szChnlTitle);
    ReplaceUnsafeNameChars(tempChnlName);
    nox::NStr::strcpy_x(szStreamType, sizeof(szStreamType), StreamTypeWord(pCapInfo->nStreamType));
    FormatFileTime(szStartTime, sizeof(szStartTime), tmCap.tm_year + 1900, tmCap.tm_mon + 1,
                   tmCap.tm_mday, tmCap.tm_hour, tmCap.tm_min, tmCap.tm_sec);
    nox::NStr::sprintf_x(filename, sizeof(filename), "%s_%s_%s_%s", tempDevName, tempChnlName,
                         szStreamType, szStartTime);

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
    return (rSave >= 0 && rAdd >= 0) ? 0 : -1;
}

}  // namespace ZNT
