/*
 * Keeps the one set of benchmark sizes and lets a command-line flag choose between the full and
 * the tiny one. Parse must run before a benchmark reads the sizes, because Get returns a reference
 * to the same object that Parse overwrites.
 */
#include "BenchScale.h"

#include <cstring>
#include <string>

namespace picrec_bench {

namespace {

BenchScale& Mutable() {
    static BenchScale scale;
    return scale;
}

// Starts from the full sizes, so what is not set here, such as the 8 captures in flight, stays as
// it is.
BenchScale TinyScale() {
    BenchScale scale;
    scale.bTiny = true;
    scale.nRecordBytesPerRun = 4ull << 20;
    scale.nRecordRounds = 1;
    scale.dDropStepSeconds = 0.2;
    scale.vecDropRatesMbit = {10, 100};
    scale.dLatencySeconds = 0.2;
    scale.nLatencyStops = 2;
    scale.dIdleSeconds = 0.2;
    scale.dIdleSettleSeconds = 0.05;
    scale.dInsertSeconds = 0.2;
    scale.nInsertRounds = 1;
    scale.nQueryRowDivisor = 100;
    scale.nQueryCount = 50;
    scale.nNoIndexQueryCount = 3;
    scale.dCaptureSeconds = 0.3;
    scale.nCaptureRounds = 1;
    scale.nStopRounds = 3;
    scale.nStopBytes = 256u << 10;
    scale.nRetentionVolumeBytes = 8ll << 20;
    scale.nRetentionMinFreeBytes = 3ll << 20;
    scale.nRetentionSessions = 4;
    scale.dRetentionBytesPerSecond = 0.5e6;
    scale.nRetentionFileBytes = 256u << 10;
    // Long enough to overrun the volume: 4 sessions at 0.5e6 bytes per second write 12,000,000
    // bytes in 6 s, against 8 MiB.
    scale.dRetentionSeconds = 6.0;
    return scale;
}

}  // namespace

bool BenchScale::Parse(int* pArgc, char** argv) {
    const char* const kFlag = "--picrec_scale=";
    const size_t nFlagLen = std::strlen(kFlag);
    bool bOk = true;
    // Other arguments move down over the flags taken out: program, flag, filter becomes program,
    // filter with a count of 2. A flag with an unknown value is taken out too.
    int nOut = 1;
    for (int i = 1; i < *pArgc; ++i) {
        if (std::strncmp(argv[i], kFlag, nFlagLen) != 0) {
            argv[nOut++] = argv[i];
            continue;
        }
        const std::string strValue = argv[i] + nFlagLen;
        if (strValue == "tiny") {
            Mutable() = TinyScale();
        } else if (strValue == "full") {
            Mutable() = BenchScale();
        } else {
            bOk = false;
        }
    }
    *pArgc = nOut;
    // Keeps the list ended by a null pointer, as main received it.
    argv[nOut] = nullptr;
    return bOk;
}

const BenchScale& BenchScale::Get() { return Mutable(); }

}  // namespace picrec_bench
