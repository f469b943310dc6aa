/*
 * Turns recording files that no catalogue row names back into LocalRec rows, using the file's
 * name, size and modification time. Run reads the files in progress and the title pairs already
 * catalogued, then checks each finding again, parses its name and rebuilds names from known titles
 * until one matches exactly. Matches are gathered before the first write, so a dry run takes the
 * same path and stops just short of the inserts. Counters and adopted keys follow the commits, not
 * the single inserts.
 */
#include "db/CRecordingAdoption.h"

#include <cstring>
#include <ctime>
#include <map>
#include <utility>
#include <vector>

#include "base/NPlatform.h"
#include "db/CSqlStatement.h"
#include "db/CUpkeepConnection.h"
#include "db/CatalogueFiles.h"
#include "file/FileNaming.h"

namespace ZNT {

using nox::NFileStat;
using nox::NPlatform;

namespace {

const int kTimeDigits = 14;

// The ids a device and channel title pair stands for.
struct TitleIds {
    std::string strDevTitle, strChnlTitle;
    std::string strDevID, strChnlID, strDeptID;
};

// Days from 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int m, int d) {
    // Years are counted from March, so a leap day is the last day of its year and shifts no later
    // month. 1970-01-01 becomes year 1969 with era 4, yoe 369 and doy 306, hence doe 135080; 4 *
    // 146097 + 135080 - 719468 is 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

int64_t AsIfUtc(int y, int mo, int d, int h, int mi, int s) {
    return DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
}

bool AllDigits(const std::string& s, size_t nFrom, size_t nLen) {
    if (nFrom + nLen > s.size()) return false;
    for (size_t i = nFrom; i < nFrom + nLen; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
    }
    return true;
}

// Callers pass ranges that AllDigits has accepted, at most four digits long, so stoi neither
// throws nor overflows.
int Num(const std::string& s, size_t nFrom, size_t nLen) {
    return std::stoi(s.substr(nFrom, nLen));
}

// What a recording's name says, when it is one the library could have
// written: the start's local time and the part before the stream word.
struct ParsedName {
    int nProvider = 0;
    int nStreamType = 0;
    FileTime time;
    std::string strBase;  // "<device>_<channel>_<stream word>_<time>"
};

bool ParseRecordingName(const std::string& strName, ParsedName* pOut) {
    std::string s = strName;
    if (s.size() > 4 && s.compare(s.size() - 4, 4, ".kvr") == 0) {
        pOut->nProvider = 1;
    } else if (s.size() > 4 && s.compare(s.size() - 4, 4, ".kvq") == 0) {
        pOut->nProvider = 2;
    } else {
        return false;
    }
    s.resize(s.size() - 4);
    // A counter "_1".."_9999" (no leading zero) after the time: never 14
    // digits, so it cannot be taken for the time.
    const size_t nUnder = s.rfind('_');
    if (nUnder != std::string::npos) {
        const size_t nLen = s.size() - nUnder - 1;
        // A final "_12" is cut off, so that the name ends in its time again. "_012" or "_0" stays,
        // and the name then fails the test for 14 final digits.
        if (nLen >= 1 && nLen <= 4 && AllDigits(s, nUnder + 1, nLen) && s[nUnder + 1] != '0') {
            s.resize(nUnder);
        }
    }
    // The length is tested first because the subtractions after it are unsigned and would wrap for
    // a shorter name. Fifteen characters are the least: the time and the '_' before it.
    if (s.size() < kTimeDigits + 1 || !AllDigits(s, s.size() - kTimeDigits, kTimeDigits) ||
        s[s.size() - kTimeDigits - 1] != '_') {
        return false;
    }
    const size_t t = s.size() - kTimeDigits;
    pOut->time.nYear = Num(s, t, 4);
    pOut->time.nMonth = Num(s, t + 4, 2);
    pOut->time.nDay = Num(s, t + 6, 2);
    pOut->time.nHour = Num(s, t + 8, 2);
    pOut->time.nMinute = Num(s, t + 10, 2);
    pOut->time.nSecond = Num(s, t + 12, 2);
    const std::string strHead = s.substr(0, t - 1);
    for (int nType = 1; nType <= 3; ++nType) {
        const std::string strWord = std::string("_") + StreamTypeWord(nType);
        // Strictly longer, so that something stands before the stream word. The head is not split
        // into titles here, since they may contain '_'; Run settles that by rebuilding the name.
        if (strHead.size() > strWord.size() &&
            strHead.compare(strHead.size() - strWord.size(), strWord.size(), strWord) == 0) {
            pOut->nStreamType = nType;
            pOut->strBase = s;
            return true;
        }
    }
    return false;
}

}  // namespace

bool CRecordingAdoption::EpochOfLocalTime(int nYear, int nMonth, int nDay, int nHour,
                                          int nMinute, int nSecond, int64_t* pOut) {
    if (nYear < 1970 || nYear > 9999 || nMonth < 1 || nMonth > 12 || nDay < 1 || nDay > 31 ||
        nHour > 23 || nMinute > 59 || nSecond > 59 || nHour < 0 || nMinute < 0 || nSecond < 0) {
        return false;
    }
    // The time as if it were UTC, moved by the zone's offset at the guess
    // until the platform's local time of it is the one asked for.
    const int64_t nWanted = AsIfUtc(nYear, nMonth, nDay, nHour, nMinute, nSecond);
    int64_t nGuess = nWanted;
    // In a zone two hours ahead, the first pass finds a local time 7200 s too late and moves the
    // guess back by that much; the second pass matches. Further passes serve guesses that land
    // across a clock change. A time skipped by such a change makes the guess swing from side to
    // side until the passes run out.
    for (int i = 0; i < 4; ++i) {
        struct tm tmLocal;
        std::memset(&tmLocal, 0, sizeof(tmLocal));
        if (!NPlatform::Current().LocalTime(nGuess, &tmLocal)) return false;
        const int64_t nHave = AsIfUtc(tmLocal.tm_year + 1900, tmLocal.tm_mon + 1, tmLocal.tm_mday,
                                      tmLocal.tm_hour, tmLocal.tm_min, tmLocal.tm_sec);
        // A local time that occurs twice yields whichever of its two seconds the guess meets
        // first.
        if (nHave == nWanted) {
            // A day past its month's end (Feb 30) counts on into the next:
            // no file is named after such a day.
            if (tmLocal.tm_mday != nDay || tmLocal.tm_mon + 1 != nMonth) return false;
            *pOut = nGuess;
            return true;
        }
        nGuess += nWanted - nHave;
    }
    return false;
}

int CRecordingAdoption::Run(const CatalogueCheckResult& findings,
                            const CatalogueRepairParam& param,
                            const std::unordered_set<std::string>& setFolders,
                            const std::unordered_set<uint64_t>& setNamed,
                            CatalogueRepairResult* pResult, std::unordered_set<uint64_t>* pAdopted) {
    std::unordered_set<uint64_t> setInProgress;
    if (m_pConn->ReadInProgressKeys(&setInProgress) != 0) return -1;
    // The latest row of each title pair gives its ids: the host's current
    // ids for those titles.
    std::map<std::pair<std::string, std::string>, TitleIds> mapTitles;
    const int rScan = m_pConn->ScanById(
        "LocalRec", "szDevTitle, szChnlTitle, szDevID, szChnlID, szDeptID",
        [&](const CSqlStatement& stmt) {
            TitleIds ids;
            ids.strDevTitle = stmt.ColumnText(1);
            ids.strChnlTitle = stmt.ColumnText(2);
            ids.strDevID = stmt.ColumnText(3);
            ids.strChnlID = stmt.ColumnText(4);
            ids.strDeptID = stmt.ColumnText(5);
            // Assignment, not emplace: a later row has to replace the ids an earlier one left for
            // the same titles.
            mapTitles[{ids.strDevTitle, ids.strChnlTitle}] = ids;
        },
        nullptr);
    if (rScan != 0) return -1;

    // Both pointers are borrowed, from `findings` and from mapTitles. Neither container changes
    // after the scan, so they hold until the inserts are done.
    struct Adoptee {
        const CatalogueFinding* pFinding;
        const TitleIds* pIds;
        int nProvider;
        int64_t nStart, nEnd, nSize;
    };
    std::vector<Adoptee> vecToAdopt;
    const int64_t nNow = NPlatform::Current().TimeSeconds();
    for (const CatalogueFinding& f : findings.vecFindings) {
        if (f.nKind != UPKEEP_ORPHAN_FILE || MediaTableOfName(f.strName) != UPKEEP_TABLE_RECORD) {
            continue;
        }
        // Verified as the orphans a repair moves are: a file changed since,
        // named meanwhile or in progress is not an orphan to act on.
        NFileStat st;
        const uint64_t nKey = FileKey(f.strFolder, f.strName);
        std::string strPath;
        // The order matters: StatPath needs the path made just before it, and the age test needs
        // `st` filled.
        if (!SystemFilePath(f.strFolder, f.strName, &strPath) ||
            NPlatform::Current().StatPath(strPath.c_str(), &st) != 0 || !st.bIsFile ||
            nNow - st.nModified < findings.nRecentSeconds || setInProgress.count(nKey) ||
            setNamed.count(nKey) || !setFolders.count(FolderKey(f.strFolder)) ||
            !IsUpkeepMediaFile(f.strFolder, f.strName)) {
            ++pResult->nSkipped;
            continue;
        }
        ParsedName parsed;
        const TitleIds* pIds = nullptr;
        int64_t nStart = 0;
        if (ParseRecordingName(f.strName, &parsed) &&
            EpochOfLocalTime(parsed.time.nYear, parsed.time.nMonth, parsed.time.nDay,
                             parsed.time.nHour, parsed.time.nMinute, parsed.time.nSecond,
                             &nStart)) {
            // Pairs are tried in title order and the first match wins. This matters when '_' lets
            // two pairs build the same base: "a" with "b_c" comes before "a_b" with "c".
            for (const auto& entry : mapTitles) {
                char szBase[512];
                BuildMediaBaseName(szBase, sizeof(szBase), entry.second.strDevTitle.c_str(),
                                   entry.second.strChnlTitle.c_str(), kRecordTitleCap,
                                   parsed.nStreamType, parsed.time);
                if (parsed.strBase == szBase) {
                    pIds = &entry.second;
                    break;
                }
            }
        }
        if (!pIds) {
            ++pResult->nNotAdoptable;
            continue;
        }
        // The modification time serves as the end, but never before the start: a start of 1000
        // with a modification at 900 ends at 1000, with one at 1300 it ends at 1300.
        vecToAdopt.push_back(Adoptee{&f, pIds, parsed.nProvider, nStart,
                                     st.nModified < nStart ? nStart : st.nModified, st.nSize});
    }
    if (param.bDryRun) {
        for (const Adoptee& a : vecToAdopt) {
            pAdopted->insert(FileKey(a.pFinding->strFolder, a.pFinding->strName));
        }
        pResult->nAdopted = static_cast<int64_t>(vecToAdopt.size());
        return 0;
    }

    int64_t nDone = 0, nNamed = 0;
    std::vector<const Adoptee*> vecPending;
    const int r = m_pConn->WriteEach(
        vecToAdopt.size(),
        [&](size_t i) {
            const Adoptee& a = vecToAdopt[i];
            // Not when a row has named the file since: the host's row stands.
            CSqlStatement stmt(
                m_pConn->Get(),
                "INSERT INTO LocalRec(nID, nProvider, nLenth, nStartTime, nEndTime, szDeptID, "
                "szDevID, szDevTitle, szChnlID, szChnlTitle, szFilePath, szFileName, bIsAlarm, "
                "nAlarmType) SELECT (SELECT IFNULL(MAX(nID), 0) + 1 FROM LocalRec), ?, ?, ?, ?, "
                "?, ?, ?, ?, ?, ?, ?, 0, 0 WHERE NOT EXISTS (SELECT 1 FROM LocalRec WHERE "
                "szFilePath = ?10 AND szFileName = ?11);");
            stmt.BindInt(1, a.nProvider);
            stmt.BindInt64(2, a.nSize);
            stmt.BindInt64(3, a.nStart);
            stmt.BindInt64(4, a.nEnd);
            stmt.BindText(5, a.pIds->strDeptID.c_str());
            stmt.BindText(6, a.pIds->strDevID.c_str());
            stmt.BindText(7, a.pIds->strDevTitle.c_str());
            stmt.BindText(8, a.pIds->strChnlID.c_str());
            stmt.BindText(9, a.pIds->strChnlTitle.c_str());
            stmt.BindText(10, a.pFinding->strFolder.c_str());
            stmt.BindText(11, a.pFinding->strName.c_str());
            if (!stmt.Execute()) return false;
            // No changed row means that NOT EXISTS failed. That is an ordinary outcome and does
            // not end the write as a failed Execute does.
            if (sqlite3_changes(m_pConn->Get()) > 0) {
                vecPending.push_back(&a);
            } else {
                ++nNamed;
            }
            return true;
        },
        [&]() {
            // Counted once their transaction has committed.
            for (const Adoptee* p : vecPending) {
                pAdopted->insert(FileKey(p->pFinding->strFolder, p->pFinding->strName));
            }
            nDone += static_cast<int64_t>(vecPending.size());
            vecPending.clear();
            pResult->nAdopted = nDone;
            pResult->nSkipped += nNamed;
            // Reset because nSkipped is added to, whereas nAdopted is set from a running total;
            // otherwise the next commit would count these files twice.
            nNamed = 0;
            if (param.pListener) param.pListener->OnUpkeepProgress(nDone, 0);
        });
    return r == 0 ? 0 : -2;
}

}  // namespace ZNT
