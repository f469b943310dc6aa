#ifndef PICREC_DB_CRETENTIONPROTECTED_H
#define PICREC_DB_CRETENTIONPROTECTED_H

#include <cstdint>
#include <unordered_set>

#include "db/CUpkeepConnection.h"

namespace ZNT {

// The recording files a host protects from the retention keeper: table
// RetentionProtected, one row per file, its folder and name exactly as
// LocalRec stores them. Borrowed connection; one thread at a time.
class CRetentionProtected {
public:
    explicit CRetentionProtected(CUpkeepConnection* pConn) : m_pConn(pConn) {}

    // Creates the table when it is not there; false when it cannot.
    bool Ensure();
    // Protects or frees the file of LocalRec row `nRecordID`. 0; -1 for no
    // such row; -2 for a change the catalogue rejected.
    int Protect(int64_t nRecordID);
    int Unprotect(int64_t nRecordID);
    // FileKey of every protected file. 0, or -1.
    int ReadKeys(std::unordered_set<uint64_t>* pOut);
    // Is `file` protected (compared as FileKey)? Unreadable counts as
    // protected.
    bool IsProtected(const UpkeepRowRef& file);

private:
    // Folder and name of row `nRecordID`; false when there is none.
    bool FileOf(int64_t nRecordID, UpkeepRowRef* pOut);

    CUpkeepConnection* m_pConn;  // borrowed
};

}  // namespace ZNT

#endif  // PICREC_DB_CRETENTIONPROTECTED_H
