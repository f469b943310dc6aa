/*
 * Judges a finished demo run by comparing what it noted about itself with the catalogue rows and
 * the files on disk. ReportDemoRun queries the rows between the run's start and now, prints them
 * as tables, then hands the same maps to the check functions. Those share one CheckList, which
 * prints a line per check and counts the failures, and that count decides the exit code. The run
 * must be over by then, since the checks expect final lengths and end times in the rows.
 */
#include "DemoRun.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include <zlib.h>

#include "CatalogueView.h"
#include "TimeText.h"

namespace fs = std::filesystem;

namespace picrec_tools {

namespace {

// zlib's CRC-32 of a whole file; false when it cannot be read.
bool Crc32OfFile(const std::string& strPath, uint32_t* pnCrc) {
    std::ifstream in(strPath, std::ios::binary);
    if (!in) return false;
    std::vector<char> buf(1 << 16);
    // Called with Z_NULL, crc32 returns its start value, so an empty file yields 0.
    uLong nCrc = crc32(0L, Z_NULL, 0);
    // The last read usually comes up short and sets eof and fail, yet gcount still counts its
    // bytes, so they are added before the loop test ends the loop. A file of 100000 bytes arrives
    // as 65536 and then 34464.
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        const std::streamsize n = in.gcount();
        if (n > 0) {
            nCrc = crc32(nCrc, reinterpret_cast<const Bytef*>(buf.data()), static_cast<uInt>(n));
        }
    }
    // Eof and fail are the normal way out of the loop; only bad means a read error, and then
    // `*pnCrc` stays untouched.
    if (in.bad()) return false;
    *pnCrc = static_cast<uint32_t>(nCrc);
    return true;
}

// Counts check lines; every check prints one line ending in "ok" or "FAILED".
class CheckList {
public:
    explicit CheckList(std::ostream& out) : m_out(out) {}
    void Add(bool bOk, const std::string& strLine) {
        ++m_nTotal;
        if (!bOk) ++m_nFailed;
        m_out << "check " << strLine << ": " << (bOk ? "ok" : "FAILED") << '\n';
    }
    int Total() const { return m_nTotal; }
    int Failed() const { return m_nFailed; }

private:
    std::ostream& m_out;
    int m_nTotal = 0;
    int m_nFailed = 0;
};

// Pads with zeros to eight digits, so 255 gives 000000ff and two checksums are easy to compare by
// eye.
std::string Hex32(uint32_t n) {
    char sz[16];
    std::snprintf(sz, sizeof(sz), "%08x", n);
    return sz;
}

// Expects three pictures per capture request, first in the reports and then in the catalogue, and
// finally holds the length and type of each row against its file and the run.
void CheckPictures(CheckList* pChecks, const DemoRun& run,
                   const std::map<int, ZNT::PicCaptureInfo>& mapPictures) {
    for (const DemoChannel& c : run.lstChannels) {
        auto it = run.mapReports.find(c.nRequest);
        bool bOk = it != run.mapReports.end() && it->second.nResult == ZNT::PIC_CAPTURE_OK &&
                   it->second.vecPictures.size() == 3;
        std::string strWhat = it == run.mapReports.end()
                                  ? std::string("no report")
                                  : std::to_string(it->second.vecPictures.size()) +
                                        " pictures, result " + std::to_string(it->second.nResult);
        pChecks->Add(bOk, "capture request " + std::to_string(c.nRequest) + " (" +
                              c.strChannelName + "): " + strWhat);
    }
    // Catches extra rows as well as lost ones: two channels must give exactly six.
    pChecks->Add(mapPictures.size() == 3 * run.lstChannels.size(),
                 "pictures catalogued: " + std::to_string(mapPictures.size()));
    for (const auto& e : mapPictures) {
        const ZNT::PicCaptureInfo& p = e.second;
        std::string strFile = NativeFilePath(FieldText(p.szFilePath), FieldText(p.szFileName));
        std::error_code ec;
        // The error_code overload does not throw; on failure it returns the largest value and sets
        // `ec`, so `ec` is tested before the size counts.
        uintmax_t nSize = fs::file_size(strFile, ec);
        bool bOk = !ec && nSize == static_cast<uintmax_t>(p.nLenth) && p.nType == run.nPictureType;
        pChecks->Add(bOk, "picture " + RelativePath(run.strFolder, strFile) + ": file " +
                              (ec ? std::string("missing") : std::to_string(nSize) + " bytes") +
                              ", catalogued " + std::to_string(p.nLenth));
    }
}

// The file holds exactly what was fed, and the recording's own row (alarm
// type 0) catalogues that length; the first recording also has one alarm
// row, completed by the stop with the same length and end.
void CheckRecordings(CheckList* pChecks, const DemoRun& run,
                     const std::map<int, ZNT::LocalRecordInfo>& mapRecords) {
    for (const DemoStream& s : run.lstStreams) {
        std::error_code ec;
        uintmax_t nSize = fs::file_size(s.strFile, ec);
        uint32_t nFileCrc = 0;
        // Skipped when the size could not be read, which leaves `bCrc` false and prints the
        // checksum as unreadable.
        bool bCrc = !ec && Crc32OfFile(s.strFile, &nFileCrc);
        const ZNT::LocalRecordInfo* pMain = nullptr;
        std::vector<const ZNT::LocalRecordInfo*> vecAlarms;
        int nMainRows = 0;
        for (const auto& e : mapRecords) {
            // Rows belong to a stream by file name alone, and an alarm row shares that name with
            // the recording's own row.
            if (FieldText(e.second.szFileName) != s.strFileName) continue;
            if (e.second.nAlarmType == 0) {
                pMain = &e.second;
                ++nMainRows;
            } else {
                vecAlarms.push_back(&e.second);
            }
        }
        // Without a main row the length becomes -1, which shows in the line; `nMainRows == 1`
        // fails the check then, and also when there are two such rows.
        int64_t nCatalogued = pMain ? pMain->nLenth : -1;
        bool bOk = !ec && bCrc && nMainRows == 1 && s.nFedBytes > 0 && nSize == s.nFedBytes &&
                   static_cast<int64_t>(s.nFedBytes) == nCatalogued && nFileCrc == s.nFedCrc;
        pChecks->Add(bOk, "recording " + RelativePath(run.strFolder, s.strFile) + ": file " +
                              (ec ? std::string("missing") : std::to_string(nSize)) +
                              " bytes, fed " + std::to_string(s.nFedBytes) + ", catalogued " +
                              std::to_string(nCatalogued) + ", crc32 fed " + Hex32(s.nFedCrc) +
                              " file " + (bCrc ? Hex32(nFileCrc) : std::string("unreadable")));
        // Compares addresses to pick out the first stream, so `s` must stay a reference; a copy
        // would never match.
        if (&s == &run.lstStreams.front()) {
            bool bAlarm =
                vecAlarms.size() == 1 && pMain && vecAlarms[0]->nAlarmType == run.nAlarmType &&
                vecAlarms[0]->nLenth == pMain->nLenth && vecAlarms[0]->nEndTime == pMain->nEndTime;
            pChecks->Add(bAlarm, "alarm row of " + s.strFileName + ": " +
                                     std::to_string(vecAlarms.size()) + " row(s)");
        }
    }
    // A session listed here ended without being stopped by the run, so each entry is a failure in
    // itself.
    for (const ZNT::RecordResult& r : run.lstResults) {
        pChecks->Add(false, "session " + std::to_string(r.nSessionID) +
                                " ended by itself (result " + std::to_string(r.nResultType) + ")");
    }
}

// Nothing runs any more, so no file is young for a reason: nothing is
// left for a later check.
void CheckCatalogueUpkeep(CheckList* pChecks, ZNT::IDBHandler* pDBHandler) {
    ZNT::ICatalogueUpkeep* pUpkeep = ZNT::ICatalogueUpkeep::Create(pDBHandler);
    ZNT::CatalogueCheckParam param;
    param.nRecentSeconds = 0;
    ZNT::CatalogueCheckResult r;
    // A missing upkeep object gives -1, so the check fails and prints the counts of an untouched
    // result.
    const int rc = pUpkeep ? pUpkeep->Check(&param, &r) : -1;
    if (pUpkeep) pUpkeep->Release();
    pChecks->Add(rc == 0 && r.IsConsistent() && r.nInProgress == 0,
                 "catalogue upkeep check: " + std::to_string(r.nPictureRows) + " picture rows, " +
                     std::to_string(r.nRecordRows) + " recording rows, " +
                     std::to_string(r.nMissingFiles) + " missing files, " +
                     std::to_string(r.nOrphanFiles) + " orphan files, " +
                     std::to_string(r.nWrongLengths) + " wrong lengths");
}

void PrintHints(std::ostream& out, const DemoRun& run) {
    if (run.lstChannels.empty() || run.lstStreams.empty()) return;
    // Uses the folder as the user typed it, so the printed commands work from the same working
    // directory.
    const std::string strDb = run.strDir + "/LocalRes/LocalResDB.db";
    out << "\nLook at it:\n"
        << "  " << run.strProgram << " pictures   --db " << strDb << " --channel '"
        << run.lstChannels[0].strChannelID << "'\n"
        << "  " << run.strProgram << " recordings --db " << strDb << " --channel '"
        << run.lstStreams[0].strChannelID << "'\n"
        << "  " << run.strProgram << " alarm      --db " << strDb << " --time " << run.nAlarmTime
        << " --type " << run.nAlarmType << " --device " << run.strAlarmDevice << "\n"
        << "  " << run.strProgram << " check      --db " << strDb << "\n"
        << "  sqlite3 " << strDb << " 'SELECT * FROM LocalRec;'\n";
}

}  // namespace

int ReportDemoRun(std::ostream& out, ZNT::IDBHandler* pDBHandler, const DemoRun& run) {
    // One second past now, so that rows stamped within the current second fall inside the window
    // whether or not the query counts its end.
    const int64_t nNow = NowSeconds() + 1;
    ZNT::PicQueryParam picQuery;
    picQuery.nStartTime = run.nRunStart;
    picQuery.nEndTime = nNow;
    for (const DemoChannel& c : run.lstChannels) picQuery.vecChnlID.push_back(c.strChannelID);
    std::map<int, ZNT::PicCaptureInfo> mapPictures;
    int rPic = pDBHandler->QueryPicInfo(&picQuery, &mapPictures);

    ZNT::RecordQueryParam recQuery;
    recQuery.nStartTime = run.nRunStart;
    recQuery.nEndTime = nNow;
    for (const DemoStream& s : run.lstStreams) recQuery.vecChnlID.push_back(s.strChannelID);
    std::map<int, ZNT::LocalRecordInfo> mapRecords;
    int rRec = pDBHandler->QueryRecordInfo(&recQuery, &mapRecords);

    out << "\nCatalogue " << run.strFolder << "/LocalRes/LocalResDB.db, rows of this run\n\n";
    out << "Pictures\n";
    PrintPictureTable(out, mapPictures);
    out << "\nRecordings\n";
    PrintRecordTable(out, mapRecords);
    out << "\n";

    CheckList checks(out);
    // Trouble noted during the run counts as failed checks, so the run cannot pass on good rows
    // alone.
    for (const std::string& s : run.lstProblems) checks.Add(false, s);
    checks.Add(rPic == 0 && rRec == 0, "catalogue queries");
    CheckPictures(&checks, run, mapPictures);
    CheckRecordings(&checks, run, mapRecords);
    CheckCatalogueUpkeep(&checks, pDBHandler);

    out << "\n";
    if (checks.Failed() == 0) {
        out << "All " << checks.Total() << " checks passed.\n";
    } else {
        out << checks.Failed() << " of " << checks.Total() << " checks FAILED.\n";
    }
    PrintHints(out, run);
    return checks.Failed() == 0 ? 0 : 1;
}

}  // namespace picrec_tools
