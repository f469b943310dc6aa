// A host sharing its recording and picture folder and its catalogue with
// another process (CRecordAccessSharedFolder_test.cpp). Local time stands
// still, so every name it makes is of one second; it waits for a line on
// standard input, then makes its recordings and pictures of the same titles
// as the other host, each with bytes of its own, and exits 0.
//
//   shared_folder_child <catalogue folder/> <media folder> <tag> <count>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "CatalogueRecords.h"
#include "base/NPlatform.h"
#include "db/CDBHandler.h"
#include "file/CFileSave.h"
#include "pic/CPictureStore.h"
#include "record/CRecordAccess.h"

namespace {

// 2021-03-03 14:05:09 for every moment.
class StillTimePlatform : public nox::NPlatform {
public:
    bool LocalTime(int64_t, struct tm* pOut) override {
        *pOut = tm{};
        pOut->tm_year = 121;
        pOut->tm_mon = 2;
        pOut->tm_mday = 3;
        pOut->tm_hour = 14;
        pOut->tm_min = 5;
        pOut->tm_sec = 9;
        return true;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    const std::string tag = argv[3];
    const int nCount = std::atoi(argv[4]);
    static StillTimePlatform still;
    nox::NPlatform::Install(&still);

    ZNT::CDBHandler handler;
    if (handler.Init(argv[1], "cat", nullptr) != 0) return 3;
    ZNT::CRecordAccess access;
    access.SetDBHandler(&handler);
    ZNT::CFileSave files;
    ZNT::CPictureStore store;

    char c;
    if (read(STDIN_FILENO, &c, 1) != 1) return 4;
    for (int i = 0; i < nCount; ++i) {
        const std::string bytes = "recording " + tag + " " + std::to_string(i);
        const int id = access.CreateRecord(1, "7$1$0$1", 1, argv[2], "Gate", "Cam", 0, 1);
        if (id < 1 || access.StartRecord(static_cast<uint32_t>(id), true) != 0) return 5;
        ZNT::CRecordAccess::OnStreamData(1, 0, 0, 0,
                                         reinterpret_cast<const unsigned char*>(bytes.data()),
                                         static_cast<uint32_t>(bytes.size()),
                                         static_cast<ZNT::IRecordAccessComponent*>(&access));
        if (access.StopRecord(static_cast<uint32_t>(id)) != 0) return 6;

        const std::string picture = "picture " + tag + " " + std::to_string(i);
        ZNT::CaptureRequest request;
        request.nStreamType = 1;
        std::snprintf(request.szDevTitle, sizeof(request.szDevTitle), "Gate");
        std::snprintf(request.szChnlTitle, sizeof(request.szChnlTitle), "Cam");
        ZNT::CapRetInfo ret;
        ret.nResult = ZNT::PIC_CAPTURE_OK;
        ret.nType = 1;
        ret.nLen = static_cast<int>(picture.size());
        std::string copy = picture;
        ret.pData = reinterpret_cast<unsigned char*>(&copy[0]);
        ZNT::PicCaptureInfo info(1);
        if (store.Store(request, argv[2], ret, nox::NPlatform::Current().TimeSeconds(), &files,
                        &handler, &info) != 0)
            return 7;
    }
    access.Uninit();
    return 0;
}
