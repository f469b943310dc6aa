#ifndef PICREC_CPICRECHANDLERINSTANCE_H
#define PICREC_CPICRECHANDLERINSTANCE_H

#include "IDBHandler.h"
#include "picrec_export.h"

namespace ZNT {

/// The one database handler of the process. Start-up and shut-down only: call
/// from one thread while no component runs.
class PICREC_API CPicRecHandlerInstance {
public:
    /// Creates the handler on first call (it opens nothing) and returns it.
    static IDBHandler* InitDBHandler();
    /// Destroys the handler and closes the catalogue. Destroy both components
    /// first: they keep the pointer.
    static void UninitDBHandler();

private:
    static IDBHandler* m_pDBHandler;
};

}  // namespace ZNT

#endif  // PICREC_CPICRECHANDLERINSTANCE_H
