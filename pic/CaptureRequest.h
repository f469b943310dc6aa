#ifndef PICREC_PIC_CAPTUREREQUEST_H
#define PICREC_PIC_CAPTUREREQUEST_H

#include <cstdint>

#include "ISnapnookListen.h"

namespace ZNT {

// The parameters of one continuous request; owned by the engine while the
// request runs. Texts are zero-terminated within their capacities.
struct CaptureRequest {
    ISnapnookListen* pListener = nullptr;  // receives the request's report; not owned
    int32_t nPort = -1;                    // render port
    int32_t nType = 1;                     // picture type asked for
    int32_t nStreamType = 1;               // 1 main, 2 sub1, 3 sub2
    char szDeptID[32] = {};
    char szDevID[32] = {};
    char szChnlID[32] = {};
    char szDevTitle[256] = {};
    char szChnlTitle[256] = {};
};

}  // namespace ZNT

#endif  // PICREC_PIC_CAPTUREREQUEST_H
