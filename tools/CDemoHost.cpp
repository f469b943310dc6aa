#include "CDemoHost.h"

#include <cstdio>
#include <filesystem>
#include <thread>

#include "CatalogueView.h"
#include "Crc32.h"
#include "TimeText.h"
#include "ToolError.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace picrec_tools {

namespace {

const uint32_t kBitsPerSecond = 4000000;
const char* const kDeptID = "D01";
const char* const kDevID = "101";
const char* const kDevTitle = "Gate";
const int kAlarmType = 1;

const char* TypeExtension(int nType) {
    switch (nType) {
        case 0: return "bmp";
        case 1: return "jpg";
        default: return "tiff";
    }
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

std::string Hex32(uint32_t n) {
    char sz[16];
    std::snprintf(sz, sizeof(sz), "%08x", n);
    return sz;
}

}  // namespace

CDemoHost::CDemoHost(const DemoOptions& opt) : m_opt(opt) {}

CDemoHost::~CDemoHost() {
    ShutdownComponents();
    if (m_pDBHandler) ZNT::CPicRecHandlerInstance::UninitDBHandler();
}

int CDemoHost::Run(std::ostream& out) {
    EnterFolder(out);
    StartComponents();
    StartCaptures(out);
    StartRecordings(out);
    ReportProgress(out);
    StopRecordings(out);

    // The third picture of the second channel comes about seven seconds
    // after the start (one request advances per timer tick).
    if (!m_pictureListener.WaitForReports(
            [&] {
                std::vector<int> v;
                for (const Channel& c : m_lstChannels) v.push_back(c.nRequest);
                return v;
            }(),
            Clock::now() + std::chrono::seconds(30))) {
        m_lstProblems.push_back("a continuous capture did not report within 30 s");
    }
    ShutdownComponents();
    return PrintCatalogueAndCheck(out);
}

void CDemoHost::EnterFolder(std::ostream& out) {
    std::error_code ec;
    fs::path dir(m_opt.strDir);
    if (m_opt.strDir.empty()) throw ToolError(ToolError::kBadInput, "--dir: empty folder name");
    fs::create_directories(dir, ec);
    if (ec || !fs::is_directory(dir)) {
        throw ToolError(ToolError::kBadInput, "cannot create folder " + m_opt.strDir + ": " +
                                                  (ec ? ec.message() : "not a folder"));
    }
    fs::current_path(dir, ec);
    if (ec) {
        throw ToolError(ToolError::kBadInput,
                        "cannot enter folder " + m_opt.strDir + ": " + ec.message());
    }
    m_strFolder = fs::current_path().string();
    out << "picrec demo in " << m_strFolder << "\n";
}

void CDemoHost::StartComponents() {
    m_pDBHandler = ZNT::CPicRecHandlerInstance::InitDBHandler();
    m_pSnapnookImp.reset(new ZNT::CSnapnookImp());
    m_pPicture = ZNT::CSnapnookImp::CreateSnapnookComponent(m_pDBHandler);
    // Null texts: the catalogue goes to the library's default,
    // LocalRes/LocalResDB.db under the current directory.
    int r = m_pPicture ? m_pPicture->Init(&m_render, nullptr, nullptr) : -1;
    if (r != 0) {
        throw ToolError(ToolError::kFailed,
                        "the picture component did not start (result " + std::to_string(r) + ")");
    }
    m_pRecordInstance.reset(new ZNT::CRecordAccessInstance());
    m_pRecord = m_pRecordInstance->CreateRecordAccessComponent(m_pDBHandler);
    if (!m_pRecord || m_pRecord->AddListener(&m_recordListener, 0) != 0) {
        throw ToolError(ToolError::kFailed, "the record component did not start");
    }
}

void CDemoHost::StartCaptures(std::ostream& out) {
    m_nRunStart = NowSeconds();
    for (int nPort = 1; nPort <= 2; ++nPort) {
        Channel c;
        c.nPort = nPort;
        c.strChannelID = std::string(kDevID) + "$1$0$" + std::to_string(nPort);
        c.strChannelName = "Cam" + std::to_string(nPort);
        c.nRequest = m_pPicture->CaptureContinuous(
            &m_pictureListener, nPort, m_opt.nPictureType, kDeptID, kDevID,
            c.strChannelID.c_str(), kDevTitle, c.strChannelName.c_str(), 1);
        if (c.nRequest < 1) {
            throw ToolError(ToolError::kFailed, "continuous capture on " + c.strChannelName +
                                                    " did not start (result " +
                                                    std::to_string(c.nRequest) + ")");
        }
        int nHeight = 0, nWidth = 0;
        m_pPicture->GetVideoSize(nPort, &nHeight, &nWidth);
        out << "capture: " << c.strChannelName << " (port " << nPort << ", " << nWidth << "x"
            << nHeight << "), 3 " << TypeExtension(m_opt.nPictureType)
            << " pictures 2 s apart, request " << c.nRequest << "\n";
        m_lstChannels.push_back(c);
    }
}

void CDemoHost::StartRecordings(std::ostream& out) {
    // The library joins folder and name with a backslash, its separator for
    // every folder it builds; the platform layer turns it into '/'.
    std::string strRecordFolder = m_strFolder + "\\Record\\";
    ZNT::RecordDataCallbackFn pfnData = m_pRecord->GetDataCallback();
    for (int i = 1; i <= m_opt.nStreams; ++i) {
        Stream s;
        s.nStreamID = 1000 + static_cast<uint32_t>(i);
        s.strChannelID = std::string(kDevID) + "$1$0$" + std::to_string(i);
        s.strChannelName = "Cam" + std::to_string(i);
        int nProvider = (i % 2 == 1) ? 1 : 2;  // .kvr and .kvq in turn
        int nSession = m_pRecord->CreateRecord(s.nStreamID, s.strChannelID.c_str(), 1,
                                               strRecordFolder.c_str(), kDevTitle,
                                               s.strChannelName, static_cast<uint64_t>(i),
                                               nProvider);
        if (nSession < 1) {
            throw ToolError(ToolError::kFailed, "recording of " + s.strChannelName +
                                                    " was not created (result " +
                                                    std::to_string(nSession) + ")");
        }
        s.nSessionID = static_cast<uint32_t>(nSession);
        std::string strPath = m_pRecord->GetRecordFilePath(s.nSessionID);
        s.strFile = NativePath(strPath);
        s.strFileName = fs::path(s.strFile).filename().string();
        // Without a time limit: the demo stops the recordings itself.
        if (m_pRecord->StartRecord(s.nSessionID, true) != 0) {
            throw ToolError(ToolError::kFailed, "recording of " + s.strChannelName +
                                                    " did not start");
        }
        m_pRecord->EnableStatusReport(s.nSessionID);
        s.pFeeder.reset(new CDemoStreamFeeder(s.nStreamID, kBitsPerSecond, m_opt.nSeconds,
                                              pfnData, m_pRecord));
        out << "record: " << s.strChannelName << " stream " << s.nStreamID << " at 4 Mbit/s for "
            << m_opt.nSeconds << " s into " << Relative(s.strFile) << " (session "
            << s.nSessionID << ")\n";
        m_lstStreams.push_back(std::move(s));
    }
    for (Stream& s : m_lstStreams) s.pFeeder->Start();
}

void CDemoHost::ReportProgress(std::ostream& out) {
    std::vector<uint32_t> vecSessions;
    for (const Stream& s : m_lstStreams) vecSessions.push_back(s.nSessionID);
    std::vector<uint64_t> vecLastSize(m_lstStreams.size(), 0);
    std::vector<uint32_t> vecLastSeconds(m_lstStreams.size(), 0);
    const Clock::time_point tStart = Clock::now();
    const int nAlarmAt = m_opt.nSeconds / 2 > 0 ? m_opt.nSeconds / 2 : 1;

    for (int k = 1; k <= m_opt.nSeconds; ++k) {
        // A status notice comes every 1 s tick; allow a generous delay.
        bool bAll = m_recordListener.WaitForSeconds(
            vecSessions, static_cast<uint32_t>(k), tStart + std::chrono::seconds(k + 5));
        if (!bAll) m_lstProblems.push_back("no status notice for second " + std::to_string(k));
        char szLine[64];
        std::snprintf(szLine, sizeof(szLine), "%3d s", k);
        std::string strLine = szLine;
        for (size_t i = 0; i < m_lstStreams.size(); ++i) {
            ZNT::RecordStatus st = {};
            if (!m_recordListener.LatestStatus(m_lstStreams[i].nSessionID, &st)) {
                strLine += "  | " + m_lstStreams[i].strChannelName + ": no status";
                continue;
            }
            uint32_t nDeltaSec = st.nRecordSeconds - vecLastSeconds[i];
            double dMbit = nDeltaSec > 0 ? static_cast<double>(st.nRecordSize - vecLastSize[i]) *
                                               8.0 / 1e6 / nDeltaSec
                                         : 0.0;
            vecLastSize[i] = st.nRecordSize;
            vecLastSeconds[i] = st.nRecordSeconds;
            std::snprintf(szLine, sizeof(szLine), "  | %s: %2us %9llu bytes %5.2f Mbit/s",
                          m_lstStreams[i].strChannelName.c_str(), st.nRecordSeconds,
                          static_cast<unsigned long long>(st.nRecordSize), dMbit);
            strLine += szLine;
        }
        out << strLine << '\n' << std::flush;
        if (k == nAlarmAt && !m_lstStreams.empty()) {
            m_nAlarmTime = NowSeconds();
            int r = m_pRecord->AppendAlarmRecord(m_lstStreams[0].nSessionID, kAlarmType, kDevID,
                                                 m_nAlarmTime);
            if (r != 0) m_lstProblems.push_back("the alarm could not be appended");
            out << "alarm: type " << kAlarmType << " from device " << kDevID << " at "
                << FormatLocalTime(m_nAlarmTime) << " (" << m_nAlarmTime << ") appended to "
                << m_lstStreams[0].strChannelName << "\n";
        }
    }
}

void CDemoHost::StopRecordings(std::ostream& out) {
    for (Stream& s : m_lstStreams) s.pFeeder->Join();
    for (Stream& s : m_lstStreams) {
        // The catalogued length is what the file holds when StopRecord reads
        // the status: wait until the writer has every fed byte in the file.
        const uint64_t nFed = s.pFeeder->BytesFed();
        const Clock::time_point tDeadline = Clock::now() + std::chrono::seconds(20);
        ZNT::RecordStatus st = {};
        while (m_pRecord->GetRecordStatus(s.nSessionID, &st) == 0 && st.nRecordSize < nFed &&
               Clock::now() < tDeadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (st.nRecordSize != nFed) {
            m_lstProblems.push_back(s.strChannelName + ": " + std::to_string(st.nRecordSize) +
                                    " of " + std::to_string(nFed) + " bytes written at the stop");
        }
        int r = m_pRecord->StopRecord(s.nSessionID);
        s.bStopped = true;
        if (r != 0) m_lstProblems.push_back(s.strChannelName + ": StopRecord gave " + std::to_string(r));
    }
    out << "stopped " << m_lstStreams.size() << " recording(s); waiting for the captures\n";
}

void CDemoHost::ShutdownComponents() {
    for (Stream& s : m_lstStreams) {
        if (s.pFeeder) {
            s.pFeeder->Cancel();
            s.pFeeder->Join();
        }
        if (!s.bStopped && m_pRecord) {
            m_pRecord->StopRecord(s.nSessionID);
            s.bStopped = true;
        }
    }
    // No completion may reach the picture engine once it is taken down.
    m_render.Stop();
    if (m_pSnapnookImp) {
        ZNT::CSnapnookImp::DestorySnapnookComponent();
        m_pSnapnookImp.reset();
        m_pPicture = nullptr;
    }
    // Catalogues the queued stop and alarm rows before it goes.
    m_pRecordInstance.reset();
    m_pRecord = nullptr;
}

std::string CDemoHost::Relative(const std::string& strNative) const {
    std::string strPrefix = m_strFolder + "/";
    if (strNative.compare(0, strPrefix.size(), strPrefix) == 0) {
        return strNative.substr(strPrefix.size());
    }
    return strNative;
}

int CDemoHost::PrintCatalogueAndCheck(std::ostream& out) {
    const int64_t nNow = NowSeconds() + 1;
    ZNT::PicQueryParam picQuery;
    picQuery.nStartTime = m_nRunStart;
    picQuery.nEndTime = nNow;
    for (const Channel& c : m_lstChannels) picQuery.vecChnlID.push_back(c.strChannelID);
    std::map<int, ZNT::PicCaptureInfo> mapPictures;
    int rPic = m_pDBHandler->QueryPicInfo(&picQuery, &mapPictures);

    ZNT::RecordQueryParam recQuery;
    recQuery.nStartTime = m_nRunStart;
    recQuery.nEndTime = nNow;
    for (const Stream& s : m_lstStreams) recQuery.vecChnlID.push_back(s.strChannelID);
    std::map<int, ZNT::LocalRecordInfo> mapRecords;
    int rRec = m_pDBHandler->QueryRecordInfo(&recQuery, &mapRecords);

    out << "\nCatalogue " << m_strFolder << "/LocalRes/LocalResDB.db, rows of this run\n\n";
    out << "Pictures\n";
    PrintPictureTable(out, mapPictures);
    out << "\nRecordings\n";
    PrintRecordTable(out, mapRecords);
    out << "\n";

    CheckList checks(out);
    for (const std::string& s : m_lstProblems) checks.Add(false, s);
    checks.Add(rPic == 0 && rRec == 0, "catalogue queries");

    std::map<int, CDemoPictureListener::Report> mapReports = m_pictureListener.Reports();
    for (const Channel& c : m_lstChannels) {
        auto it = mapReports.find(c.nRequest);
        bool bOk = it != mapReports.end() && it->second.nResult == ZNT::PIC_CAPTURE_OK &&
                   it->second.vecPictures.size() == 3;
        checks.Add(bOk, "capture request " + std::to_string(c.nRequest) + " (" +
                            c.strChannelName + "): " +
                            (it == mapReports.end()
                                 ? std::string("no report")
                                 : std::to_string(it->second.vecPictures.size()) +
                                       " pictures, result " + std::to_string(it->second.nResult)));
    }
    checks.Add(mapPictures.size() == 3 * m_lstChannels.size(),
               "pictures catalogued: " + std::to_string(mapPictures.size()));
    for (const auto& e : mapPictures) {
        const ZNT::PicCaptureInfo& p = e.second;
        std::string strFile = NativeFilePath(FieldText(p.szFilePath), FieldText(p.szFileName));
        std::error_code ec;
        uintmax_t nSize = fs::file_size(strFile, ec);
        bool bOk = !ec && nSize == static_cast<uintmax_t>(p.nLenth) && p.nType == m_opt.nPictureType;
        checks.Add(bOk, "picture " + Relative(strFile) + ": file " +
                            (ec ? std::string("missing") : std::to_string(nSize) + " bytes") +
                            ", catalogued " + std::to_string(p.nLenth));
    }

    for (const Stream& s : m_lstStreams) {
        const uint64_t nFed = s.pFeeder->BytesFed();
        const uint32_t nFedCrc = s.pFeeder->FedCrc();
        std::error_code ec;
        uintmax_t nSize = fs::file_size(s.strFile, ec);
        uint32_t nFileCrc = 0;
        bool bCrc = !ec && Crc32OfFile(s.strFile, &nFileCrc);
        const ZNT::LocalRecordInfo* pMain = nullptr;
        std::vector<const ZNT::LocalRecordInfo*> vecAlarms;
        int nMainRows = 0;
        for (const auto& e : mapRecords) {
            if (FieldText(e.second.szFileName) != s.strFileName) continue;
            if (e.second.nAlarmType == 0) {
                pMain = &e.second;
                ++nMainRows;
            } else {
                vecAlarms.push_back(&e.second);
            }
        }
        int64_t nCatalogued = pMain ? pMain->nLenth : -1;
        bool bOk = !ec && bCrc && nMainRows == 1 && nSize == nFed &&
                   static_cast<int64_t>(nFed) == nCatalogued && nFileCrc == nFedCrc && nFed > 0;
        checks.Add(bOk, "recording " + Relative(s.strFile) + ": file " +
                            (ec ? std::string("missing") : std::to_string(nSize)) +
                            " bytes, fed " + std::to_string(nFed) + ", catalogued " +
                            std::to_string(nCatalogued) + ", crc32 fed " + Hex32(nFedCrc) +
                            " file " + (bCrc ? Hex32(nFileCrc) : std::string("unreadable")));
        if (&s == &m_lstStreams.front()) {
            bool bAlarm = vecAlarms.size() == 1 && pMain &&
                          vecAlarms[0]->nAlarmType == kAlarmType &&
                          vecAlarms[0]->nLenth == pMain->nLenth &&
                          vecAlarms[0]->nEndTime == pMain->nEndTime;
            checks.Add(bAlarm, "alarm row of " + s.strFileName + ": " +
                                   std::to_string(vecAlarms.size()) + " row(s)");
        }
    }
    for (const ZNT::RecordResult& r : m_recordListener.Results()) {
        checks.Add(false, "session " + std::to_string(r.nSessionID) + " ended by itself (result " +
                              std::to_string(r.nResultType) + ")");
    }

    out << "\n";
    if (checks.Failed() == 0) {
        out << "All " << checks.Total() << " checks passed.\n";
    } else {
        out << checks.Failed() << " of " << checks.Total() << " checks FAILED.\n";
    }
    if (!m_lstChannels.empty() && !m_lstStreams.empty()) {
        out << "\nLook at it:\n"
            << "  " << m_opt.strProgram << " pictures   --db " << m_opt.strDir << "/LocalRes/LocalResDB.db --channel '"
            << m_lstChannels[0].strChannelID << "'\n"
            << "  " << m_opt.strProgram << " recordings --db " << m_opt.strDir << "/LocalRes/LocalResDB.db --channel '"
            << m_lstStreams[0].strChannelID << "'\n"
            << "  " << m_opt.strProgram << " alarm      --db " << m_opt.strDir << "/LocalRes/LocalResDB.db --time "
            << m_nAlarmTime << " --type " << kAlarmType << " --device " << kDevID << "\n"
            << "  sqlite3 " << m_opt.strDir << "/LocalRes/LocalResDB.db 'SELECT * FROM LocalRec;'\n";
    }
    return checks.Failed() == 0 ? 0 : 1;
}

}  // namespace picrec_tools
