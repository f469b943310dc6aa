#ifndef PICREC_TESTS_POWERCUTVFS_H
#define PICREC_TESTS_POWERCUTVFS_H

#include <sqlite3.h>

#include "support/PowerCutDisk.h"

namespace picrec_test {

// An SQLite VFS over the default one that tells a PowerCutDisk what SQLite
// makes durable: the files it creates, each xSync of a file (its content
// then), each removal, the folder of a removal asked to be synced (the
// journal's removal under synchronous=EXTRA), and the folder of a new
// journal at its first sync, as the unix VFS syncs it. Registered as the default for
// its lifetime, so that every connection opened meanwhile uses it; one at a
// time.
class PowerCutVfs {
public:
    explicit PowerCutVfs(PowerCutDisk* pDisk);
    ~PowerCutVfs();
    PowerCutVfs(const PowerCutVfs&) = delete;
    PowerCutVfs& operator=(const PowerCutVfs&) = delete;

    bool Registered() const { return m_bRegistered; }

private:
    sqlite3_vfs m_vfs;
    bool m_bRegistered = false;
};

}  // namespace picrec_test

#endif  // PICREC_TESTS_POWERCUTVFS_H
