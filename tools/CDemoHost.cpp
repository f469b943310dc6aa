/*
 * Runs a complete demonstration of the library: it captures pictures on two channels, records
 * several generated streams at the same time, appends an alarm, and then compares the results with
 * the catalogue. Run leads through fixed stages that collect what happened in m_run, which the
 * closing report reads. Failures to start throw ToolError, whereas trouble during the run is added
 * to m_run.lstProblems so that the demo can go on. The working folder must be entered before the
 * components start, because the default catalogue path is relative to it. ShutdownComponents takes
 * the parts down in a set order and is used by both Run and the destructor.
 */
#include "CDemoHost.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <thread>

#include "CatalogueView.h"
#include "ReportCommand.h"
#include "TimeText.h"
#include "ToolError.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace picrec_tools {

namespace {

// The feed rate of each stream. The "4 Mbit/s" printed by StartRecordings is fixed text, so the
// two have to be changed together.
const uint32_t kBitsPerSecond = 4000000;
const char* const kDeptID = "D01";
const char* const kDevID = "101";
const char* const kDevTitle = "Gate";
const int kAlarmType = 1;

const char* TypeExtension(int nType) {
    switch (nType) {
        case 0:
            return "bmp";
        case 1:
            return "jpg";
        default:
            return "tiff";
    }
}

}  // namespace

// Copies the options that the final report needs into m_run, as ReportDemoRun is given m_run and
// not the options.
CDemoHost::CDemoHost(const DemoOptions& opt) : m_opt(opt), m_log(std::cerr, opt.bVerbose) {
    m_run.strDir = opt.strDir;
    m_run.strProgram = opt.strProgram;
    m_run.nPictureType = opt.nPictureType;
    m_run.nAlarmType = kAlarmType;
    m_run.strAlarmDevice = kDevID;
}

// Covers a Run that threw halfway as well as one that finished. The handler is released last
// because both components were created with it and may still write rows while they shut down.
CDemoHost::~CDemoHost() {
    ShutdownComponents();
    if (m_pDBHandler) ZNT::CPicRecHandlerInstance::UninitDBHandler();
}

// The order matters: recordings are stopped while the captures finish, the components then go
// down, and only after that are the listeners and feeders read. The database handler outlives the
// components, since both reports still read the catalogue through it.
int CDemoHost::Run(std::ostream& out) {
    EnterFolder(out);
    StartComponents();
    StartCaptures(out);
    StartRecordings(out);
    ReportProgress(out);
    StopRecordings(out);

    // The third picture of the second channel comes about seven seconds
    // after the start (one request advances per timer tick).
    std::vector<int> vecRequests;
    for (const DemoChannel& c : m_run.lstChannels) vecRequests.push_back(c.nRequest);
    if (!m_pictureListener.WaitForReports(vecRequests, Clock::now() + std::chrono::seconds(30))) {
        m_run.lstProblems.push_back("a continuous capture did not report within 30 s");
    }
    // Shutting down here, before the results are copied, lets queued rows reach the catalogue and
    // keeps later notices from changing what is reported.
    ShutdownComponents();

    m_run.mapReports = m_pictureListener.Reports();
    m_run.lstResults = m_recordListener.Results();
    // Feeder i belongs to stream i. The feeders have been joined by now, so their byte counts and
    // checksums are final.
    for (size_t i = 0; i < m_run.lstStreams.size(); ++i) {
        m_run.lstStreams[i].nFedBytes = m_lstFeeders[i]->BytesFed();
        m_run.lstStreams[i].nFedCrc = m_lstFeeders[i]->FedCrc();
    }
    int nResult = ReportDemoRun(out, m_pDBHandler, m_run);
    // The page of the whole catalogue, checked: what a user opens first.
    ReportOptions report;
    // The output path is absolute, but the catalogue path passed below is relative and works
    // because EnterFolder changed the current directory.
    report.strOut = m_run.strFolder + "/report.html";
    report.bCheck = true;
    try {
        out << "\n";
        WriteReport(m_pDBHandler, "LocalRes/LocalResDB.db", report, ZNT::CatalogueWindowParam(),
                    ReportBounds(), out);
    } catch (const ToolError& e) {
        // A page that cannot be written makes the result 1 even if the run's own checks passed.
        out << "The report was not written: " << e.what() << "\n";
        nResult = 1;
    }
    return nResult;
}

void CDemoHost::EnterFolder(std::ostream& out) {
    std::error_code ec;
    if (m_opt.strDir.empty()) throw ToolError(ToolError::kBadInput, "--dir: empty folder name");
    fs::path dir(m_opt.strDir);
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
    m_run.strFolder = fs::current_path().string();
    out << "picrec demo in " << m_run.strFolder << "\n";
}

// Creates both components on one shared handler, so pictures and recordings go to the same
// catalogue. A component that could not be created is treated like a failed start, and what was
// already built is left for the destructor to take down.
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

// The start time is taken before the first request, so that no picture of this run can precede it.
// Channel IDs join device and port, as in 101$1$0$2 for port 2. A request number below 1 means
// failure; valid ones are kept for the wait in Run.
void CDemoHost::StartCaptures(std::ostream& out) {
    m_run.nRunStart = NowSeconds();
    for (int nPort = 1; nPort <= 2; ++nPort) {
        DemoChannel c;
        c.nPort = nPort;
        c.strChannelID = std::string(kDevID) + "$1$0$" + std::to_string(nPort);
        c.strChannelName = "Cam" + std::to_string(nPort);
        c.nRequest = m_pPicture->CaptureContinuous(&m_pictureListener, nPort, m_opt.nPictureType,
                                                   kDeptID, kDevID, c.strChannelID.c_str(),
                                                   kDevTitle, c.strChannelName.c_str(), 1);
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
        m_run.lstChannels.push_back(c);
    }
}

// Prepares and starts all sessions before any feeder runs, so no stream gets data while another is
// still being set up. Stream 1 becomes ID 1001 with a .kvr file, stream 2 becomes ID 1002 with a
// .kvq file, and so on.
void CDemoHost::StartRecordings(std::ostream& out) {
    // The library joins folder and name with a backslash, its separator for
    // every folder it builds; the platform layer turns it into '/'.
    std::string strRecordFolder = m_run.strFolder + "\\Record\\";
    ZNT::RecordDataCallbackFn pfnData = m_pRecord->GetDataCallback();
    for (int i = 1; i <= m_opt.nStreams; ++i) {
        DemoStream s;
        s.nStreamID = 1000 + static_cast<uint32_t>(i);
        s.strChannelID = std::string(kDevID) + "$1$0$" + std::to_string(i);
        s.strChannelName = "Cam" + std::to_string(i);
        int nProvider = (i % 2 == 1) ? 1 : 2;  // .kvr and .kvq in turn
        int nSession = m_pRecord->CreateRecord(s.nStreamID, s.strChannelID.c_str(), 1,
                                               strRecordFolder.c_str(), kDevTitle, s.strChannelName,
                                               static_cast<uint64_t>(i), nProvider);
        if (nSession < 1) {
            throw ToolError(ToolError::kFailed, "recording of " + s.strChannelName +
                                                    " was not created (result " +
                                                    std::to_string(nSession) + ")");
        }
        s.nSessionID = static_cast<uint32_t>(nSession);
        // The path is converted first because on POSIX systems filename() does not split at
        // backslashes.
        s.strFile = NativePath(m_pRecord->GetRecordFilePath(s.nSessionID));
        s.strFileName = fs::path(s.strFile).filename().string();
        // The three lists grow together and share an index. They are filled before StartRecord, so
        // if that call fails, ShutdownComponents still finds the session and stops it.
        m_run.lstStreams.push_back(s);
        m_lstStopped.push_back(false);
        m_lstFeeders.emplace_back(
            new CDemoStreamFeeder(s.nStreamID, kBitsPerSecond, m_opt.nSeconds, pfnData, m_pRecord));
        // Without a time limit: the demo stops the recordings itself.
        if (m_pRecord->StartRecord(s.nSessionID, true) != 0) {
            throw ToolError(ToolError::kFailed,
                            "recording of " + s.strChannelName + " did not start");
        }
        m_pRecord->EnableStatusReport(s.nSessionID);
        out << "record: " << s.strChannelName << " stream " << s.nStreamID << " at 4 Mbit/s for "
            << m_opt.nSeconds << " s into " << RelativePath(m_run.strFolder, s.strFile)
            << " (session " << s.nSessionID << ")\n";
    }
    for (auto& pFeeder : m_lstFeeders) pFeeder->Start();
}

// Prints one line per second of recording, each waiting for a notice from every session. Deadlines
// count from the common start on the steady clock, so delays do not add up: second 3 may arrive up
// to 8 s after the start. A missed deadline is noted as a problem and the line is printed with the
// latest status there is.
void CDemoHost::ReportProgress(std::ostream& out) {
    const std::vector<DemoStream>& streams = m_run.lstStreams;
    std::vector<uint32_t> vecSessions;
    for (const DemoStream& s : streams) vecSessions.push_back(s.nSessionID);
    std::vector<uint64_t> vecLastSize(streams.size(), 0);
    std::vector<uint32_t> vecLastSeconds(streams.size(), 0);
    const Clock::time_point tStart = Clock::now();
    // The alarm comes halfway through, but no earlier than second 1: a run of 5 s gives 2, and a
    // run of 1 s gives 0, which is raised to 1.
    const int nAlarmAt = m_opt.nSeconds / 2 > 0 ? m_opt.nSeconds / 2 : 1;

    for (int k = 1; k <= m_opt.nSeconds; ++k) {
        // A status notice comes every 1 s tick; allow a generous delay.
        bool bAll = m_recordListener.WaitForSeconds(vecSessions, static_cast<uint32_t>(k),
                                                    tStart + std::chrono::seconds(k + 5));
        if (!bAll) m_run.lstProblems.push_back("no status notice for second " + std::to_string(k));
        char szPart[96];
        std::snprintf(szPart, sizeof(szPart), "%3d s", k);
        std::string strLine = szPart;
        for (size_t i = 0; i < streams.size(); ++i) {
            ZNT::RecordStatus st = {};
            if (!m_recordListener.LatestStatus(streams[i].nSessionID, &st)) {
                strLine += "  | " + streams[i].strChannelName + ": no status";
                continue;
            }
            // Rate over the seconds since the previous line's notice.
            uint32_t nDeltaSec = st.nRecordSeconds - vecLastSeconds[i];
            double dMbit = nDeltaSec > 0 ? static_cast<double>(st.nRecordSize - vecLastSize[i]) *
                                               8.0 / 1e6 / nDeltaSec
                                         : 0.0;
            vecLastSize[i] = st.nRecordSize;
            vecLastSeconds[i] = st.nRecordSeconds;
            std::snprintf(szPart, sizeof(szPart), "  | %s: %2us %9llu bytes %5.2f Mbit/s",
                          streams[i].strChannelName.c_str(), st.nRecordSeconds,
                          static_cast<unsigned long long>(st.nRecordSize), dMbit);
            strLine += szPart;
        }
        out << strLine << '\n' << std::flush;
        // Only the first stream gets the alarm. Its time is kept in m_run for the report.
        if (k == nAlarmAt && !streams.empty()) {
            m_run.nAlarmTime = NowSeconds();
            int r = m_pRecord->AppendAlarmRecord(streams[0].nSessionID, kAlarmType, kDevID,
                                                 m_run.nAlarmTime);
            if (r != 0) m_run.lstProblems.push_back("the alarm could not be appended");
            out << "alarm: type " << kAlarmType << " from device " << kDevID << " at "
                << FormatLocalTime(m_run.nAlarmTime) << " (" << m_run.nAlarmTime << ") appended to "
                << streams[0].strChannelName << "\n";
        }
    }
}

// Waits for every feeder to finish its full length before the first recording is stopped, so that
// no data arrives for a closed session.
void CDemoHost::StopRecordings(std::ostream& out) {
    for (auto& pFeeder : m_lstFeeders) pFeeder->Join();
    for (size_t i = 0; i < m_run.lstStreams.size(); ++i) {
        const DemoStream& s = m_run.lstStreams[i];
        // StopRecord writes out what is still queued before it catalogues
        // the file; the checks after the run compare file, feed and row.
        int r = m_pRecord->StopRecord(s.nSessionID);
        // Set even when StopRecord failed, so that ShutdownComponents does not stop the same
        // session again.
        m_lstStopped[i] = true;
        if (r != 0) {
            m_run.lstProblems.push_back(s.strChannelName + ": StopRecord gave " +
                                        std::to_string(r));
        }
    }
    out << "stopped " << m_run.lstStreams.size() << " recording(s); waiting for the captures\n";
}

// May run twice, once from Run and once from the destructor: the stopped flags and null checks
// make the second pass skip what is already gone. Feeders end before their session is stopped
// because they hold the record component's pointer and data callback. They are not destroyed here,
// as Run reads their totals afterwards.
void CDemoHost::ShutdownComponents() {
    for (size_t i = 0; i < m_lstFeeders.size(); ++i) {
        m_lstFeeders[i]->Cancel();
        m_lstFeeders[i]->Join();
        if (!m_lstStopped[i] && m_pRecord) {
            m_pRecord->StopRecord(m_run.lstStreams[i].nSessionID);
            m_lstStopped[i] = true;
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

}  // namespace picrec_tools
