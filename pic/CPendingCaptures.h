#ifndef PICREC_PIC_CPENDINGCAPTURES_H
#define PICREC_PIC_CPENDINGCAPTURES_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "ISnapnookListen.h"
#include "pic/PicBuffer.h"

namespace ZNT {

// The captures waiting for their completion, by the sequence number the
// render component gave them: one buffer and one listener per number.
// Not locked: its owner serialises every call (CSnapnook: m_mutexCapture).
class CPendingCaptures {
public:
    struct Capture {
        ISnapnookListen* pListener = nullptr;  // not owned
        std::unique_ptr<PicBuffer> pBuffer;    // the render component writes into it
        uint64_t nIssuedTick = 0;              // owner's tick count when it was issued
    };

    bool Has(int nSeq) const;
    // Registers capture `nSeq`. False, and nothing changes (`pBuffer` is
    // left to the caller), when that number is already pending.
    bool Add(int nSeq, ISnapnookListen* pListener, std::unique_ptr<PicBuffer>* ppBuffer,
             uint64_t nTick);
    // Takes capture `nSeq` out into `pOut`; false when it is not pending.
    bool Claim(int nSeq, Capture* pOut);
    // The numbers, ascending, of captures issued `nTimeout` ticks or more
    // before tick `nNow`.
    std::vector<int> Late(uint64_t nNow, uint64_t nTimeout) const;
    size_t Count() const;

private:
    std::map<int, Capture> m_mapCapture;
};

}  // namespace ZNT

#endif  // PICREC_PIC_CPENDINGCAPTURES_H
