#ifndef PICREC_ICATALOGUEQUERY_H
#define PICREC_ICATALOGUEQUERY_H

#include <cstdint>
#include <string>
#include <vector>

#include "CatalogueRecords.h"
#include "IDBHandler.h"
#include "picrec_export.h"

namespace ZNT {

/// CatalogueWindowParam::nMatch.
constexpr int CATALOGUE_OVERLAP = 0;  ///< recordings with footage inside the window
constexpr int CATALOGUE_INSIDE = 1;   ///< recordings lying wholly inside it (as QueryRecordInfo)

/// Which rows a query looks at. A recording is judged by its file: from the
/// earliest start to the latest end of the rows of its file (an end before
/// the start counts as the start). Windows are closed: a recording that ends
/// at nFrom or starts at nTo overlaps it.
struct PICREC_API CatalogueWindowParam {
    int64_t nFrom = INT64_MIN;  ///< seconds since 1970-01-01 UTC
    int64_t nTo = INT64_MAX;
    int32_t nMatch = CATALOGUE_OVERLAP;
    std::vector<std::string> vecChnlID;  ///< empty: every channel
    std::vector<std::string> vecDevID;   ///< empty: every device
};

/// One alarm as its rows name it.
struct PICREC_API CatalogueAlarm {
    int64_t nOccurTime = 0;  ///< AlarmOccurTime
    int32_t nType = 0;       ///< nAlarmType
    std::string strDevID;    ///< szAlarmDevId: the device that raised it
};

/// One recording file: its first row, its start and end spanning all of its
/// rows, and the distinct alarms its rows carry (by occurrence time).
struct PICREC_API CatalogueRecording {
    LocalRecordInfo info;  ///< nStartTime, nEndTime: over the file's rows
    int32_t nRows = 0;     ///< rows of the file (1 plus one per appended alarm)
    std::vector<CatalogueAlarm> vecAlarms;
};

/// One distinct alarm with the recordings whose rows carry it.
struct PICREC_API CatalogueAlarmRecordings {
    CatalogueAlarm alarm;
    std::vector<CatalogueRecording> vecRecordings;  ///< by channel, then start
};

/// Storage of one device and channel on one local day. A recording counts
/// once, on the day it starts, with its alarms; a picture on the day it was
/// taken.
struct PICREC_API CatalogueDayStats {
    std::string strDevID;
    std::string strChnlID;
    std::string strDevTitle;
    std::string strChnlTitle;
    std::string strDay;        ///< local date "YYYY-MM-DD"
    int64_t nFiles = 0;        ///< recording files
    int64_t nBytes = 0;        ///< their nLenth, each file once
    int64_t nSeconds = 0;      ///< recorded: end minus start of each file
    int64_t nAlarms = 0;       ///< distinct alarms of those files
    int64_t nPictures = 0;
    int64_t nPictureBytes = 0;
};

/// The files of the query on one volume.
struct PICREC_API CatalogueVolumeStats {
    std::string strFolder;   ///< the first of its folders in name order (UTF-8, native separators)
    int32_t nFolders = 0;    ///< catalogue folders on it
    int64_t nFiles = 0;      ///< recording files
    int64_t nBytes = 0;
    int64_t nPictures = 0;
    int64_t nPictureBytes = 0;
    int64_t nFreeBytes = -1;  ///< what the process may still write there; -1 unknown
};

/// What QueryStats found.
struct PICREC_API CatalogueStatsResult {
    std::vector<CatalogueDayStats> vecDays;  ///< by device, channel, day
    /// Folders that are not there or cannot be looked at form one entry of
    /// their own with nFreeBytes -1, after the others.
    std::vector<CatalogueVolumeStats> vecVolumes;
};

/// The host's receiver of Scan: called on the calling thread, no lock held.
/// Returning false stops the scan (its result is still 0).
class PICREC_API ICatalogueScanListen {
public:
    virtual ~ICatalogueScanListen();
    virtual bool OnRecording(const CatalogueRecording& rec) = 0;
    virtual bool OnPicture(const PicCaptureInfo& pic) = 0;
};

/// Read-only questions about a catalogue that its rows answer only taken
/// together: recordings as files rather than rows, footage at a moment or
/// overlapping a window, the distinct alarms, storage per channel and day.
/// Works on a read-only connection of its own and reads the tables in
/// chunks of a few thousand rows, so the host's writers wait for a chunk at
/// most; a query spanning chunks may see a change made in between.
///
/// Results: 0 success; -1 a bad argument (null, or nFrom after nTo, or an
/// unknown nMatch) or a catalogue that cannot be read. One thread at a
/// time per object.
class PICREC_API ICatalogueQuery {
public:
    /// A query of the catalogue `pDBHandler` has open (its Init returned 0).
    /// Null for null, for a handler this library did not make, for one not
    /// initialised, or when the file cannot be opened once more. Release
    /// with Release().
    static ICatalogueQuery* Create(IDBHandler* pDBHandler);

    /// The recording files of the window, by channel, then start.
    virtual int QueryRecordings(const CatalogueWindowParam* pParam,
                                std::vector<CatalogueRecording>* pResult) = 0;
    /// The distinct alarms that occurred in the window (nMatch is not read),
    /// by occurrence time, type and device, each with its recordings.
    virtual int QueryAlarms(const CatalogueWindowParam* pParam,
                            std::vector<CatalogueAlarmRecordings>* pResult) = 0;
    /// Storage per device, channel and day of the recordings of the window
    /// and of the pictures taken in it, and its totals per volume.
    virtual int QueryStats(const CatalogueWindowParam* pParam, CatalogueStatsResult* pResult) = 0;
    /// The recordings of the window, then its pictures, each handed to
    /// `pListener` in no particular order; neither is kept, so a catalogue of
    /// any size is scanned in bounded memory beyond one entry per file.
    virtual int Scan(const CatalogueWindowParam* pParam, ICatalogueScanListen* pListener) = 0;
    /// Closes its connection and destroys the object.
    virtual void Release() = 0;

protected:
    virtual ~ICatalogueQuery();
};

}  // namespace ZNT

#endif  // PICREC_ICATALOGUEQUERY_H
