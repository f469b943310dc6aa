// The host's hook into the base library's logger.
#include "PicrecLog.h"

#include "NPrintLog.h"

namespace ZNT {

static_assert(static_cast<int>(PICREC_LOG_PROGRESS) == nox::NLOG_PROGRESS &&
                  static_cast<int>(PICREC_LOG_FAILURE) == nox::NLOG_FAILURE,
              "the exported levels are the logger's own");

void SetLogSink(PicrecLogSink pfnSink, void* pUser) {
    nox::NPrintLog::instance()->SetSink(pfnSink, pUser);
}

void SetLogLevel(int nLevel) { nox::NPrintLog::instance()->SetMinLevel(nLevel); }

}  // namespace ZNT
