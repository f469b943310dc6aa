#ifndef PICREC_IRETENTIONKEEPER_H
#define PICREC_IRETENTIONKEEPER_H

#include <cstdint>
#include <string>
#include <vector>

#include "IDBHandler.h"
#include "picrec_export.h"

namespace ZNT {

/// Limits of one device, or of one of its channels (strChnlID set), on its
/// recordings. -1: no such limit.
struct PICREC_API RetentionScopeLimit {
    std::string strDevID;          ///< as LocalRec stores it
    std::string strChnlID;         ///< empty: the whole device
    int64_t nMaxAgeSeconds = -1;   ///< recordings that ended longer ago go
    int64_t nMaxBytes = -1;        ///< oldest first until its recordings take at most this
};

/// What a keeper keeps: every limit -1 is not set; a policy with none set
/// does nothing. Ages count from the end of a recording (its start when the
/// end is earlier) or a picture's nFinishTime, against the clock of the
/// process; bytes are the catalogued lengths, each file once. Within each
/// limit the oldest go first. Recordings in progress and the ones the host
/// protects are never removed and do not count against a byte limit.
struct PICREC_API CatalogueRetentionPolicy {
    /// Recordings of the whole catalogue.
    int64_t nMaxAgeSeconds = -1;
    int64_t nMaxBytes = -1;
    /// A recording with alarm rows is removed for age only once it is older
    /// than this (in place of every other age limit); at least
    /// nMaxAgeSeconds when both are set. -1: alarm rows make no difference.
    int64_t nAlarmMaxAgeSeconds = -1;
    std::vector<RetentionScopeLimit> vecScopes;  ///< per device or channel
    /// Pictures, on their own.
    int64_t nPictureMaxAgeSeconds = -1;
    int64_t nPictureMaxBytes = -1;
    /// Free space kept on each volume recordings go to: the volumes of the
    /// folders of recordings in progress and catalogued, and of vecFolders.
    /// Below it the oldest rows and files on that volume go (pictures too)
    /// until it is reached.
    int64_t nMinFreeBytes = -1;
    std::vector<std::string> vecFolders;  ///< more media folders (UTF-8; backslashes or '/')
    /// The pace: the whole policy every this many seconds (at least 1);
    /// free space every second.
    int32_t nPolicyPeriodSeconds = 300;
};

/// What a keeper has done since it was made.
struct PICREC_API RetentionKeeperCounters {
    int64_t nPolicyRuns = 0;     ///< passes of the whole policy
    int64_t nFreeSpaceRuns = 0;  ///< removals because a volume fell under its minimum
    int64_t nRowsRemoved = 0;
    int64_t nFilesRemoved = 0;
    int64_t nBytesRemoved = 0;   ///< as catalogued
    int64_t nFilesKept = 0;      ///< could not be removed (their rows stay listed)
    int32_t nLastResult = 0;     ///< of the last removal: 0, -1 or -2 as Prune's
};

/// Retention the library applies by itself: a host sets a policy once and
/// the keeper applies it on a thread of its own, every second for the free
/// space and every nPolicyPeriodSeconds for the whole policy, through the
/// upkeep's bounded batches at a quiet pace (see ICatalogueUpkeep: rows
/// first, files after; only media files in the catalogue's folders; files
/// in progress never touched). What it removes is logged and counted.
///
/// Results: 0 success; -1 a bad argument (nothing changed) or a catalogue
/// that cannot be read; -2 a change the catalogue rejected. Every call may be
/// made from any thread.
class PICREC_API IRetentionKeeper {
public:
    /// A keeper of the catalogue `pDBHandler` has open (its Init returned 0),
    /// with no policy set. Null as ICatalogueUpkeep::Create, or when the
    /// table of protected recordings cannot be made. The object does not
    /// depend on the handler afterwards. Release with Release().
    static IRetentionKeeper* Create(IDBHandler* pDBHandler);

    /// Replaces the policy; the next second applies it whole. -1 for a
    /// limit below -1, an alarm age below nMaxAgeSeconds, a scope without
    /// device or a period under 1 (the policy in force stays).
    virtual int SetPolicy(const CatalogueRetentionPolicy* pPolicy) = 0;
    /// Stops applying any policy.
    virtual int ClearPolicy() = 0;
    /// The recording file of LocalRec row `nRecordID` (any of its rows) is
    /// never removed by the keeper until Unprotect; kept in the catalogue
    /// (table RetentionProtected). -1 for no such row.
    virtual int Protect(int32_t nRecordID) = 0;
    /// -1 for no such row; 0 also when it was not protected.
    virtual int Unprotect(int32_t nRecordID) = 0;
    virtual int GetCounters(RetentionKeeperCounters* pOut) = 0;
    /// Stops the keeper (a removal under way ends after its batch) and
    /// destroys the object.
    virtual void Release() = 0;

protected:
    virtual ~IRetentionKeeper();
};

}  // namespace ZNT

#endif  // PICREC_IRETENTIONKEEPER_H
