/*
 * Wraps SQLite's default VFS so that each call runs on the real VFS, and a file that was created,
 * synced or removed there is then reported to a PowerCutDisk. Open lays out a CutFile whose method
 * table brings SQLite's later calls back here, and Real and Of find the wrapped object to forward
 * them to. Sync and Delete report what has become durable, while reads, writes and locks pass
 * straight through. Connections must be opened after the constructor has registered the VFS and
 * closed before the destructor takes it out.
 */
#include "support/PowerCutVfs.h"

#include <cstring>
#include <new>
#include <string>

namespace picrec_test {

namespace {

// Reached through pAppData. PowerCutVfs allocates and frees it, but does not free the two objects
// it points to.
struct Shared {
    sqlite3_vfs* pReal;
    PowerCutDisk* pDisk;
};

// Our file in front, the real VFS's file right after it.
struct CutFile {
    // Must stay the first member: SQLite holds a sqlite3_file pointer, and the casts back to
    // CutFile need both to have the same address.
    sqlite3_file base;
    sqlite3_file* pReal;
    PowerCutDisk* pDisk;
    std::string* pPath;  // null for a file without a name
    bool bSyncFolder;    // a journal this open created, not synced yet
};

// "/t/c.db" gives "/t", and a bare "c.db" gives ".".
std::string FolderOf(const std::string& strPath) {
    const size_t nSep = strPath.find_last_of("/\\");
    return nSep == std::string::npos ? std::string(".") : strPath.substr(0, nSep);
}

sqlite3_file* Real(sqlite3_file* p) { return reinterpret_cast<CutFile*>(p)->pReal; }

int Close(sqlite3_file* p) {
    CutFile* f = reinterpret_cast<CutFile*>(p);
    const int rc = f->pReal->pMethods ? f->pReal->pMethods->xClose(f->pReal) : SQLITE_OK;
    // SQLite releases the file's memory without running a destructor, so the string has to be
    // freed by hand.
    delete f->pPath;
    f->pPath = nullptr;
    return rc;
}
int Read(sqlite3_file* p, void* pBuf, int n, sqlite3_int64 off) {
    return Real(p)->pMethods->xRead(Real(p), pBuf, n, off);
}
int Write(sqlite3_file* p, const void* pBuf, int n, sqlite3_int64 off) {
    return Real(p)->pMethods->xWrite(Real(p), pBuf, n, off);
}
int Truncate(sqlite3_file* p, sqlite3_int64 size) {
    return Real(p)->pMethods->xTruncate(Real(p), size);
}
int FileSize(sqlite3_file* p, sqlite3_int64* pSize) {
    return Real(p)->pMethods->xFileSize(Real(p), pSize);
}
int Sync(sqlite3_file* p, int flags) {
    CutFile* f = reinterpret_cast<CutFile*>(p);
    const int rc = f->pReal->pMethods->xSync(f->pReal, flags);
    // A failed sync made nothing durable, and a file without a name has no path to report it
    // under.
    if (rc != SQLITE_OK || !f->pPath) return rc;
    sqlite3_int64 nSize = 0;
    if (FileSize(p, &nSize) != SQLITE_OK) return rc;
    // A sync covers every write made so far, so the whole file is read back as the durable
    // content, not just the latest change.
    std::string content(static_cast<size_t>(nSize), '\0');
    if (nSize > 0 && Read(p, &content[0], static_cast<int>(nSize), 0) != SQLITE_OK) return rc;
    f->pDisk->SyncedFile(*f->pPath, content);
    if (f->bSyncFolder) {
        // Cleared so that only the first successful sync of a new journal reports its folder.
        f->bSyncFolder = false;
        f->pDisk->SyncedFolder(FolderOf(*f->pPath));
    }
    return rc;
}
int Lock(sqlite3_file* p, int n) { return Real(p)->pMethods->xLock(Real(p), n); }
int Unlock(sqlite3_file* p, int n) { return Real(p)->pMethods->xUnlock(Real(p), n); }
int CheckLock(sqlite3_file* p, int* pOut) {
    return Real(p)->pMethods->xCheckReservedLock(Real(p), pOut);
}
int FileControl(sqlite3_file* p, int op, void* pArg) {
    return Real(p)->pMethods->xFileControl(Real(p), op, pArg);
}
int SectorSize(sqlite3_file* p) { return Real(p)->pMethods->xSectorSize(Real(p)); }
int DeviceChars(sqlite3_file* p) { return Real(p)->pMethods->xDeviceCharacteristics(Real(p)); }

// Version 1: no shared memory (the catalogue keeps the rollback journal) and
// no memory mapping, so every write goes through Write.
const sqlite3_io_methods kMethods = {1,        Close,      Read,        Write,       Truncate,
                                     Sync,     FileSize,   Lock,        Unlock,      CheckLock,
                                     FileControl, SectorSize, DeviceChars, nullptr, nullptr,
                                     nullptr,  nullptr,    nullptr,     nullptr};

Shared* Of(sqlite3_vfs* p) { return static_cast<Shared*>(p->pAppData); }

int Open(sqlite3_vfs* pVfs, const char* zName, sqlite3_file* pFile, int flags, int* pOutFlags) {
    Shared* s = Of(pVfs);
    CutFile* f = reinterpret_cast<CutFile*>(pFile);
    // Leaves base.pMethods null, which tells SQLite not to call xClose if the open fails further
    // down.
    std::memset(f, 0, sizeof(*f));
    // The real file lives directly behind this one, in the room that szOsFile reserves.
    f->pReal = reinterpret_cast<sqlite3_file*>(f + 1);
    f->pDisk = s->pDisk;
    int nExists = 0;
    // Has to be asked before xOpen, which may create the file; afterwards a new file and an old
    // one look alike.
    if (zName) s->pReal->xAccess(s->pReal, zName, SQLITE_ACCESS_EXISTS, &nExists);
    const int rc = s->pReal->xOpen(s->pReal, zName, f->pReal, flags, pOutFlags);
    if (rc != SQLITE_OK) return rc;
    if (zName) {
        f->pPath = new std::string(zName);
        if (!nExists) s->pDisk->Created(zName);
        // The unix VFS syncs the folder at a new journal's first sync (and
        // any file system may write a new name on its own): from then on a
        // journal whose removal is not synced comes back after a cut.
        f->bSyncFolder = !nExists && (flags & (SQLITE_OPEN_MAIN_JOURNAL |
                                               SQLITE_OPEN_SUPER_JOURNAL | SQLITE_OPEN_WAL));
    }
    // Set only once the real open has succeeded: from here on SQLite calls Close, which also frees
    // pPath.
    f->base.pMethods = &kMethods;
    return rc;
}

int Delete(sqlite3_vfs* pVfs, const char* zName, int syncDir) {
    Shared* s = Of(pVfs);
    const int rc = s->pReal->xDelete(s->pReal, zName, syncDir);
    if (rc != SQLITE_OK) return rc;
    // The removal is told before the folder sync, so that the sync covers it. For
    // "/t/c.db-journal" with syncDir set, the disk hears of the removal and then of a sync of
    // "/t"; without syncDir the removal stays unsynced.
    s->pDisk->Removed(zName);
    if (syncDir) s->pDisk->SyncedFolder(FolderOf(zName));
    return rc;
}

// Like the forwarders below, passes the real VFS and not p, since the real functions expect their
// own object.
int Access(sqlite3_vfs* p, const char* z, int flags, int* pOut) {
    return Of(p)->pReal->xAccess(Of(p)->pReal, z, flags, pOut);
}
int FullPathname(sqlite3_vfs* p, const char* z, int n, char* zOut) {
    return Of(p)->pReal->xFullPathname(Of(p)->pReal, z, n, zOut);
}
void* DlOpen(sqlite3_vfs* p, const char* z) { return Of(p)->pReal->xDlOpen(Of(p)->pReal, z); }
void DlError(sqlite3_vfs* p, int n, char* z) { Of(p)->pReal->xDlError(Of(p)->pReal, n, z); }
void (*DlSym(sqlite3_vfs* p, void* h, const char* z))(void) {
    return Of(p)->pReal->xDlSym(Of(p)->pReal, h, z);
}
void DlClose(sqlite3_vfs* p, void* h) { Of(p)->pReal->xDlClose(Of(p)->pReal, h); }
int Randomness(sqlite3_vfs* p, int n, char* z) {
    return Of(p)->pReal->xRandomness(Of(p)->pReal, n, z);
}
int Sleep(sqlite3_vfs* p, int n) { return Of(p)->pReal->xSleep(Of(p)->pReal, n); }
int CurrentTime(sqlite3_vfs* p, double* pOut) {
    return Of(p)->pReal->xCurrentTime(Of(p)->pReal, pOut);
}
int GetLastError(sqlite3_vfs* p, int n, char* z) {
    return Of(p)->pReal->xGetLastError ? Of(p)->pReal->xGetLastError(Of(p)->pReal, n, z) : 0;
}
int CurrentTimeInt64(sqlite3_vfs* p, sqlite3_int64* pOut) {
    return Of(p)->pReal->xCurrentTimeInt64(Of(p)->pReal, pOut);
}

}  // namespace

PowerCutVfs::PowerCutVfs(PowerCutDisk* pDisk) {
    std::memset(&m_vfs, 0, sizeof(m_vfs));
    // Null asks for the current default. This must come before the registration, or the lookup
    // would find this VFS itself.
    sqlite3_vfs* pReal = sqlite3_vfs_find(nullptr);
    // xCurrentTimeInt64 exists only from version 2 on. After this return Registered() stays false
    // and pAppData null.
    if (!pReal || pReal->iVersion < 2) return;
    m_vfs.iVersion = 2;
    // SQLite allocates this many bytes per open file, enough for the CutFile and the real file
    // behind it.
    m_vfs.szOsFile = static_cast<int>(sizeof(CutFile)) + pReal->szOsFile;
    m_vfs.mxPathname = pReal->mxPathname;
    m_vfs.zName = "picrec-powercut";
    m_vfs.pAppData = new Shared{pReal, pDisk};
    m_vfs.xOpen = Open;
    m_vfs.xDelete = Delete;
    m_vfs.xAccess = Access;
    m_vfs.xFullPathname = FullPathname;
    m_vfs.xDlOpen = DlOpen;
    m_vfs.xDlError = DlError;
    m_vfs.xDlSym = DlSym;
    m_vfs.xDlClose = DlClose;
    m_vfs.xRandomness = Randomness;
    m_vfs.xSleep = Sleep;
    m_vfs.xCurrentTime = CurrentTime;
    m_vfs.xGetLastError = GetLastError;
    m_vfs.xCurrentTimeInt64 = CurrentTimeInt64;
    m_bRegistered = sqlite3_vfs_register(&m_vfs, 1) == SQLITE_OK;
}

PowerCutVfs::~PowerCutVfs() {
    // Unregistered first, so that SQLite cannot find a VFS whose Shared is already gone. If the
    // constructor gave up early, pAppData is null and the delete does nothing.
    if (m_bRegistered) sqlite3_vfs_unregister(&m_vfs);
    delete static_cast<Shared*>(m_vfs.pAppData);
}

}  // namespace picrec_test
