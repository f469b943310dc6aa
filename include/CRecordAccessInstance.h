#ifndef PICREC_CRECORDACCESSINSTANCE_H
#define PICREC_CRECORDACCESSINSTANCE_H

#include "IDBHandler.h"
#include "IRecordAccessComponent.h"
#include "picrec_export.h"

namespace ZNT {

/// Holds the one record access component of a host. Not copyable, so the
/// component is deleted exactly once. Destroy the holder before the database
/// handler goes.
class PICREC_API CRecordAccessInstance {
public:
    CRecordAccessInstance();
    CRecordAccessInstance(const CRecordAccessInstance&) = delete;
    CRecordAccessInstance& operator=(const CRecordAccessInstance&) = delete;
    /// Destroys the component: queued stop and alarm rows are catalogued
    /// first, then every session is stopped. Not from a listener callback.
    virtual ~CRecordAccessInstance();

    /// Creates the component on the first call; every call hands it
    /// `pDBHandler` (borrowed, may be null). The pointer stays valid until
    /// the holder is destroyed; do not delete it.
    IRecordAccessComponent* CreateRecordAccessComponent(IDBHandler* pDBHandler);

private:
    IRecordAccessComponent* m_pRecordAccess;  ///< owned
};

}  // namespace ZNT

#endif  // PICREC_CRECORDACCESSINSTANCE_H
