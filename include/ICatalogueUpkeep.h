#ifndef PICREC_ICATALOGUEUPKEEP_H
#define PICREC_ICATALOGUEUPKEEP_H

#include <cstdint>
#include <string>
#include <vector>

#include "IDBHandler.h"
#include "picrec_export.h"

namespace ZNT {

/// Kinds of CatalogueFinding::nKind. The first four are problems.
constexpr int UPKEEP_MISSING_FILE = 1;  ///< a row whose file is not there
constexpr int UPKEEP_ORPHAN_FILE = 2;   ///< a media file in a catalogue folder that no row names
constexpr int UPKEEP_WRONG_LENGTH = 3;  ///< a row whose nLenth differs from its file's size
constexpr int UPKEEP_UNREADABLE = 4;    ///< a row's file whose state cannot be told (not repaired)
constexpr int UPKEEP_IN_PROGRESS = 5;   ///< a recording file still being written or completed
constexpr int UPKEEP_RECENT = 6;        ///< changed less than the check's nRecentSeconds ago: a
                                        ///< writer may not be done; looked at by a later check
constexpr int UPKEEP_MISSING_FOLDER = 7;  ///< a folder rows name that cannot be listed (gone,
                                          ///< unmounted, unreadable): strFolder only
constexpr int UPKEEP_DAMAGED = 8;  ///< the catalogue file itself is damaged (SQLite's own check):
                                   ///< strName one of its messages; no table, no row
constexpr int UPKEEP_DUPLICATE_ROW = 9;  ///< a second main (not alarm) LocalRec row for one
                                         ///< recording file: nID the later row's
constexpr int UPKEEP_LOST_TAIL = 10;  ///< a recording in progress whose bytes after the durable
                                      ///< length its note records read as zeros: never written
                                      ///< to the disk (a power cut), not footage; nLenth is that
                                      ///< length. The next Init catalogues the durable length.

/// CatalogueFinding::nTable.
constexpr int UPKEEP_TABLE_NONE = 0;
constexpr int UPKEEP_TABLE_PICTURE = 1;  ///< PicCapture, or a picture file (.bmp .jpg .tiff)
constexpr int UPKEEP_TABLE_RECORD = 2;   ///< LocalRec, or a recording file (.kvr .kvq)

/// One row or file a check reports.
struct PICREC_API CatalogueFinding {
    int32_t nKind = 0;
    int32_t nTable = UPKEEP_TABLE_NONE;  ///< the row's table; for a file without row its kind
    int32_t nID = 0;                     ///< row id; 0 for a file without row
    int64_t nLenth = -1;                 ///< the row's nLenth; -1 for a file without row
    int64_t nFileSize = -1;              ///< the file's size; -1 when it is not there
    std::string strFolder;               ///< as the catalogue stores folders (UTF-8, backslashes)
    std::string strName;                 ///< UTF-8
};

/// The request of Check.
struct PICREC_API CatalogueCheckParam {
    bool bList = false;           ///< fill vecFindings (counts are always given)
    int64_t nRecentSeconds = 120;  ///< files changed more recently are reported UPKEEP_RECENT
    bool bFullIntegrity = false;   ///< SQLite's full integrity_check (reads every index)
                                   ///< rather than its quick_check
};

/// What Check found.
struct PICREC_API CatalogueCheckResult {
    int64_t nPictureRows = 0;
    int64_t nRecordRows = 0;
    int64_t nFolders = 0;  ///< folders named by rows that were listed for orphan files
    int64_t nMissingFiles = 0;
    int64_t nOrphanFiles = 0;
    int64_t nWrongLengths = 0;
    int64_t nUnreadable = 0;
    int64_t nInProgress = 0;
    int64_t nRecent = 0;
    int64_t nMissingFolders = 0;  ///< its rows' files are counted above as missing or unreadable
    int64_t nDamaged = 0;         ///< messages of SQLite's check of the file (at most 20 listed)
    int64_t nDuplicateRows = 0;
    int64_t nLostTails = 0;       ///< UPKEEP_LOST_TAIL; also counted as in progress
    int64_t nRecentSeconds = 0;   ///< the request's, for Repair
    std::vector<CatalogueFinding> vecFindings;  ///< with bList; rows in table and id order

    /// No problem found (in-progress and recent files are none).
    bool IsConsistent() const;
    /// SQLite found the file itself damaged: a repair of rows and files is
    /// not what mends it (restore a backup).
    bool IsDamaged() const { return nDamaged > 0; }
};

/// The host's progress listener of Repair and Prune: called on the calling
/// thread after each batch, with no library lock held.
class PICREC_API ICatalogueUpkeepListen {
public:
    virtual ~ICatalogueUpkeepListen();
    /// Rows removed (Prune: would be removed, in a dry run) and their bytes
    /// as catalogued, so far.
    virtual void OnUpkeepProgress(int64_t nRows, int64_t nBytes) = 0;
};

/// CatalogueRepairParam::nOrphans: what becomes of the files no row names.
constexpr int UPKEEP_ORPHANS_KEEP = 0;
constexpr int UPKEEP_ORPHANS_QUARANTINE = 1;  ///< moved into the catalogue's quarantine folder
constexpr int UPKEEP_ORPHANS_REMOVE = 2;      ///< removed for good

/// CatalogueRepairResult::nRefused: why a repair did nothing.
constexpr int UPKEEP_REFUSED_NONE = 0;
constexpr int UPKEEP_REFUSED_MISSING_FOLDER = 1;  ///< a folder of a missing file is not there or
                                                  ///< cannot be read: a volume not mounted?
constexpr int UPKEEP_REFUSED_TOO_MANY = 2;  ///< more than a tenth of the rows checked (and more
                                            ///< than 2) would be deleted

/// The request of RepairWith. The defaults are the careful ones.
struct PICREC_API CatalogueRepairParam {
    int32_t nOrphans = UPKEEP_ORPHANS_KEEP;
    bool bForce = false;   ///< delete rows even where a missing volume is suspected
    bool bDryRun = false;  ///< verify and count what would be done, change nothing
    ICatalogueUpkeepListen* pListener = nullptr;  ///< optional, borrowed
    bool bLengths = false;  ///< set the length of each row reported UPKEEP_WRONG_LENGTH to
                            ///< its file's size, while both are still as the check saw them
    bool bAdopt = false;  ///< catalogue again, as a main LocalRec row, each orphan recording
                          ///< whose name is one the library builds for the device and channel
                          ///< titles of a LocalRec row (whose ids it takes), before `nOrphans`
                          ///< deals with the rest
};

/// What Repair did (or, in a dry run, would do).
struct PICREC_API CatalogueRepairResult {
    int64_t nRowsRemoved = 0;     ///< rows whose file is missing, deleted
    int64_t nOrphansRemoved = 0;  ///< files no row names, removed or quarantined
    int64_t nOrphanBytes = 0;
    int64_t nSkipped = 0;  ///< findings no longer true when repaired, or not the upkeep's to
                           ///< act on (a folder no row names, no media file): left alone
    int64_t nFailed = 0;   ///< orphan files that could not be removed or quarantined
    int64_t nLengthsSet = 0;  ///< with bLengths
    int64_t nAdopted = 0;       ///< with bAdopt: orphan recordings catalogued again
    int64_t nNotAdoptable = 0;  ///< with bAdopt: orphan recordings whose name is not one the
                                ///< library builds for titles a LocalRec row has: left orphans
    int32_t nRefused = UPKEEP_REFUSED_NONE;  ///< with result -3: nothing was changed
    std::string strRefusedFolder;            ///< UPKEEP_REFUSED_MISSING_FOLDER: which
};

/// The request of Prune: exactly one of the three limits is set (>= 0).
/// Oldest first: pictures by nFinishTime, recordings by their end (their
/// start when the end is earlier); all rows of a recording file go together.
struct PICREC_API CatalogueRetentionParam {
    int64_t nBeforeTime = -1;    ///< rows older than this (seconds since 1970-01-01 UTC)
    int64_t nMaxBytes = -1;      ///< until the catalogued files take at most this (nLenth,
                                 ///< each file once)
    int64_t nMinFreeBytes = -1;  ///< until the volume holding strFolder has this much free;
                                 ///< only rows whose folder lies on that volume
    std::string strFolder;       ///< for nMinFreeBytes (UTF-8; backslashes or '/')
    bool bDryRun = false;        ///< count what would go, change nothing
    ICatalogueUpkeepListen* pListener = nullptr;  ///< optional, borrowed
};

/// What Prune did (or, in a dry run, would do).
struct PICREC_API CatalogueRetentionResult {
    int64_t nRowsRemoved = 0;
    int64_t nFilesRemoved = 0;
    int64_t nBytesRemoved = 0;  ///< as catalogued
    int64_t nFilesKept = 0;     ///< could not be removed: their rows stay
    int64_t nInProgress = 0;    ///< recordings in progress passed over
    bool bTargetReached = false;
};

/// The request of Backup.
struct PICREC_API CatalogueBackupParam {
    std::string strToFile;  ///< the copy (UTF-8); replaced once the copy is whole and checked
    int32_t nPagesPerStep = 64;  ///< database pages copied while the catalogue is locked
    int32_t nPauseMs = 10;       ///< after each step, the lock not held
    ICatalogueUpkeepListen* pListener = nullptr;  ///< optional, borrowed: (pages, bytes) so far
};

/// What Backup did.
struct PICREC_API CatalogueBackupResult {
    int64_t nPages = 0;  ///< in the copy
    int64_t nBytes = 0;
    int32_t nRestarts = 0;  ///< times a host's change made the copy start again
    bool bChecked = false;  ///< the copy passed SQLite's integrity_check
};

/// What EmptyQuarantine did.
struct PICREC_API CatalogueQuarantineResult {
    int64_t nFilesRemoved = 0;
    int64_t nBytesRemoved = 0;  ///< as noted when they were quarantined
    int64_t nFailed = 0;        ///< files that could not be removed: their notes stay
};

/// Upkeep of a catalogue: consistency check, repair and retention, for a
/// host's maintenance job. Works on a connection of its own to the file the
/// handler has open, in bounded batches (a short transaction of at most a
/// few hundred rows, then a pause, no lock held in between), so the host's
/// own inserts on the same catalogue wait only for the batch under way,
/// normally well under 100 ms: a transaction ends early once one of the
/// handler's statements has waited 20 ms for it, and that statement goes
/// on within a millisecond of the commit. A host in another process on the
/// same file (the catalogue tool beside a running host) is not seen: its
/// statements wait for the rest of the transaction. Recording files in progress (listed in the
/// catalogue's table of recordings in progress, in this or another process,
/// or awaiting completion at the next Init) are never reported as problems
/// nor touched.
///
/// Results: 0 success; -1 a bad argument (nothing changed) or a catalogue
/// that cannot be read; -2 a change the catalogue rejected (what was done
/// before it stays done, and is counted); -3 a repair refused (nothing
/// changed, the result says why). One thread at a time per object;
/// the handler may be used by other threads meanwhile.
class PICREC_API ICatalogueUpkeep {
public:
    /// Upkeep of the catalogue `pDBHandler` has open (its Init returned 0).
    /// Null for null, for a handler this library did not make, for one not
    /// initialised, or when the file cannot be opened a second time. The
    /// object does not depend on the handler afterwards. Release with
    /// Release().
    static ICatalogueUpkeep* Create(IDBHandler* pDBHandler);

    /// Walks both tables and the folders their rows name. Read-only.
    virtual int Check(const CatalogueCheckParam* pParam, CatalogueCheckResult* pResult) = 0;
    /// RepairWith, orphans quarantined with `bRemoveOrphans` (kept without),
    /// never forced.
    virtual int Repair(const CatalogueCheckResult* pFindings, bool bRemoveOrphans,
                       ICatalogueUpkeepListen* pListener, CatalogueRepairResult* pResult) = 0;
    /// Acts on the findings of a Check run with bList: deletes the rows whose
    /// file is still missing and deals with the files that still no row
    /// names and that are still older than the check's nRecentSeconds as
    /// `nOrphans` says. Each finding is verified again first; only findings
    /// in a folder the catalogue's rows name, of a file with a media
    /// extension, are acted on. Refused (-3, nothing changed) without
    /// bForce when a missing file's folder is not there or cannot be read,
    /// or when more than a tenth of the rows checked would go.
    virtual int RepairWith(const CatalogueCheckResult* pFindings,
                           const CatalogueRepairParam* pParam, CatalogueRepairResult* pResult) = 0;
    /// Deletes rows and their files, oldest first, rows before files: the
    /// rows go with an entry in the catalogue's list of files to remove, in
    /// one transaction; a file that cannot be removed then stays listed
    /// (nFilesKept) and the next Prune removes it first. A file other rows
    /// still name is not removed.
    virtual int Prune(const CatalogueRetentionParam* pParam, CatalogueRetentionResult* pResult) = 0;
    /// Copies the catalogue while hosts use it, through SQLite's online
    /// backup, a few pages at a time with the lock let go in between; a
    /// host's change makes it start again with steps twice as large, so it
    /// ends even beside a host that never stops writing. The copy is written
    /// beside strToFile, synced, checked with integrity_check and only then
    /// put in its place: strToFile is either the old file or a whole copy of
    /// the catalogue as it was at one commit. 0; -1 bad argument (strToFile
    /// empty, the catalogue itself, a step or pause out of range: nothing
    /// done); -2 the copy could not be made, synced or checked, or another
    /// connection held the catalogue locked for 10 s on end (no copy left
    /// behind, an old strToFile kept).
    virtual int Backup(const CatalogueBackupParam* pParam, CatalogueBackupResult* pResult) = 0;
    /// Removes for good the files a repair moved into the quarantine folder
    /// before `nBeforeTime` (seconds since 1970-01-01 UTC, as noted in the
    /// catalogue's table UpkeepQuarantine), and their notes. Files in that
    /// folder without a note (put there by hand, or by a repair that
    /// crashed before its note) are left alone. 0; -1 `nBeforeTime` below 0
    /// or the notes cannot be read (nothing done); -2 the catalogue rejected
    /// dropping a note (its file is gone; the next call drops it).
    virtual int EmptyQuarantine(int64_t nBeforeTime, CatalogueQuarantineResult* pResult) = 0;
    /// The batch bounds: rows per transaction (1 or more), milliseconds a
    /// transaction may run before it commits early (1 or more), and the pause
    /// after each (0 or more; after a transaction that took over 75 ms at
    /// least 110 ms, longer than SQLite's longest busy wait step, for writers
    /// in other processes). Defaults 500, 40 and 30. -1 for a value out of
    /// range (nothing changes).
    virtual int SetBatchLimits(int nRows, int nTransactionMs, int nPauseMs) = 0;
    /// Closes its connection and destroys the object.
    virtual void Release() = 0;

protected:
    virtual ~ICatalogueUpkeep();
};

}  // namespace ZNT

#endif  // PICREC_ICATALOGUEUPKEEP_H
