#ifndef PICREC_DB_CRECORDINGFILES_H
#define PICREC_DB_CRECORDINGFILES_H

#include <cstdint>
#include <string>
#include <vector>

#include "ICatalogueQuery.h"

namespace ZNT {

class CCatalogueReader;

// One recording file as its rows of LocalRec describe it together. Kept
// lean (no fixed-size record) since a scan holds one per file.
struct RecordingFile {
    int64_t nFirstID = 0;  // the lowest row id of the file
    int32_t nProvider = 0;
    int64_t nLenth = 0;    // the largest of its rows' (the stop sets all of them alike)
    int64_t nStart = 0;    // earliest start of its rows
    int64_t nEnd = 0;      // latest end, an end before its row's start counting as that start
    int32_t nRows = 0;
    std::string strDeptID, strDevID, strChnlID, strDevTitle, strChnlTitle;
    std::string strFolder;  // as the first row stores it
    std::string strName;
    std::vector<CatalogueAlarm> vecAlarms;  // distinct, by occurrence time, type, device
};

// The recording files of a catalogue: the rows of LocalRec grouped by the
// file they name (normalised folder and name), so that a file with alarm
// rows counts once. Rows that share a name in two spellings of one folder
// are one file.
class CRecordingFiles {
public:
    // Reads the rows of the channels and devices of `param` (its window is
    // not applied here; see InWindow). 0, or -1 when the table cannot be
    // read (nothing kept).
    int Load(CCatalogueReader* pReader, const CatalogueWindowParam& param);

    // In first-row order.
    const std::vector<RecordingFile>& Files() const { return m_vecFiles; }

    // Does `file` match the window and match mode of `param`?
    static bool InWindow(const RecordingFile& file, const CatalogueWindowParam& param);
    // The host's record of `file`.
    static void ToRecording(const RecordingFile& file, CatalogueRecording* pOut);
    // Orders recordings by channel, then start, then first row.
    static bool Before(const RecordingFile& a, const RecordingFile& b);

private:
    std::vector<RecordingFile> m_vecFiles;
};

// The SQL condition "szChnlID IN (?..) AND szDevID IN (?..)" for the
// channels and devices of `param`, its texts appended to `*pTexts`; "" for
// no filter.
std::string ChannelDeviceCondition(const CatalogueWindowParam& param,
                                   std::vector<std::string>* pTexts);

}  // namespace ZNT

#endif  // PICREC_DB_CRECORDINGFILES_H
