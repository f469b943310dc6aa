/*
 * Builds one HTML page that sums up a catalogue of pictures and recordings, and puts it in place
 * of any earlier page. RunReport turns the options into a query window, checks the output path and
 * only then opens the catalogue. WriteReport scans the window into a timeline, asks for the
 * statistics of the same window, makes the thumbnails and, if asked, runs a check. The results
 * meet in a ReportContent that points at locals of WriteReport, so these must live until
 * CReportPage::Write has returned. Failures found here leave as ToolError.
 */
#include "ReportCommand.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "CCatalogue.h"
#include "CReportPage.h"
#include "CReportTimeline.h"
#include "CThumbnail.h"
#include "QueryCommands.h"
#include "TimeText.h"
#include "ToolError.h"
#include "ToolOutput.h"

namespace fs = std::filesystem;

namespace picrec_tools {

namespace {

const int kThumbWidth = 160, kThumbHeight = 120;

// No null test is needed here: unique_ptr calls its deleter only for a pointer that is not null.
struct ReleaseQuery {
    void operator()(ZNT::ICatalogueQuery* p) const { p->Release(); }
};
struct ReleaseUpkeep {
    void operator()(ZNT::ICatalogueUpkeep* p) const { p->Release(); }
};

std::string WindowText(const ReportOptions& opt) {
    std::string s;
    // Puts the comma before each part but the first, so a start of 2023-11-14 with channels 1 and
    // 2 reads "from 2023-11-14, channel 1, channel 2". With no filter set the text stays empty.
    auto add = [&](const std::string& strPart) { s += (s.empty() ? "" : ", ") + strPart; };
    if (!opt.strFrom.empty()) add("from " + opt.strFrom);
    if (!opt.strTo.empty()) add("to " + opt.strTo);
    for (const std::string& c : opt.vecChannels) add("channel " + c);
    for (const std::string& d : opt.vecDevices) add("device " + d);
    return s;
}

void CheckOutput(const std::string& strOut) {
    if (strOut.empty()) throw ToolError(ToolError::kBadInput, "--out: no file named");
    fs::path folder = fs::path(strOut).parent_path();
    std::error_code ec;
    // A bare name such as page.html has an empty parent path and means the current directory, so
    // there is no folder to look up. The error_code overload reports a failed lookup as "not a
    // folder" instead of throwing, which keeps the failure a ToolError.
    if (!folder.empty() && !fs::is_directory(folder, ec)) {
        throw ToolError(ToolError::kBadInput, "--out: no such folder: " + folder.string());
    }
    if (fs::is_directory(strOut, ec)) {
        throw ToolError(ToolError::kBadInput, "--out: is a folder: " + strOut);
    }
}

}  // namespace

void WriteReport(ZNT::IDBHandler* pHandler, const std::string& strCatalogue,
                 const ReportOptions& opt, const ZNT::CatalogueWindowParam& param,
                 const ReportBounds& bounds, std::ostream& out) {
    const auto tStart = std::chrono::steady_clock::now();
    std::unique_ptr<ZNT::ICatalogueQuery, ReleaseQuery> query(CreateQuery(pHandler));
    CReportTimeline timeline;
    int r = query->Scan(&param, &timeline);
    if (r != 0) {
        throw ToolError(ToolError::kFailed, "reading the catalogue failed (result " +
                                                std::to_string(r) + ")");
    }
    // Comes after Scan has delivered its rows and before the timeline is sampled or written.
    timeline.Finish(bounds.nBars, bounds.nMarks);
    ZNT::CatalogueStatsResult stats;
    r = query->QueryStats(&param, &stats);
    if (r != 0) {
        throw ToolError(ToolError::kFailed, "the statistics query failed (result " +
                                                std::to_string(r) + ")");
    }

    ReportContent content;
    content.strCatalogue = strCatalogue;
    content.strWindow = WindowText(opt);
    content.nGenerated = NowSeconds();
    content.pTimeline = &timeline;
    content.pStats = &stats;
    content.nThumbnailBound = bounds.nThumbnails;
    content.nFindingBound = bounds.nFindings;
    // The outcome of Make is not tested: each sampled picture gets an entry, and the page receives
    // strWhy together with the bytes.
    for (const ReportPicture& pic : timeline.SamplePictures(bounds.nThumbnails)) {
        ReportThumbnail t;
        t.picture = pic;
        CThumbnail::Make(pic.strFile, kThumbWidth, kThumbHeight, &t.vecJpeg, &t.strWhy);
        content.vecThumbnails.push_back(std::move(t));
    }

    // Declared outside the block because content.pCheck points at it and is read later, when the
    // page is written.
    ZNT::CatalogueCheckResult check;
    if (opt.bCheck) {
        std::unique_ptr<ZNT::ICatalogueUpkeep, ReleaseUpkeep> upkeep(
            ZNT::ICatalogueUpkeep::Create(pHandler));
        if (!upkeep) throw ToolError(ToolError::kFailed, "cannot open the catalogue for its check");
        ZNT::CatalogueCheckParam checkParam;
        checkParam.bList = true;
        r = upkeep->Check(&checkParam, &check);
        if (r != 0) {
            throw ToolError(ToolError::kFailed, "the check failed (result " + std::to_string(r) + ")");
        }
        content.pCheck = &check;
    }

    // The temporary file lies in the folder of the final one, so the rename stays within one file
    // system and need not copy.
    const std::string strTemp = opt.strOut + ".tmp";
    {
        std::ofstream file(strTemp, std::ios::binary | std::ios::trunc);
        if (!file) throw ToolError(ToolError::kFailed, "cannot write " + strTemp);
        CReportPage::Write(file, content);
        // Closing flushes what is still buffered, so a full disk may show only now. The stream has
        // to be tested after the close, not before it.
        file.close();
        if (!file) {
            std::remove(strTemp.c_str());
            throw ToolError(ToolError::kFailed, "writing " + strTemp + " failed");
        }
    }
    std::error_code ec;
    // Until this step an earlier page at strOut is untouched. If the rename fails, the temporary
    // file is removed and the earlier page stays.
    fs::rename(strTemp, opt.strOut, ec);
    if (ec) {
        std::remove(strTemp.c_str());
        throw ToolError(ToolError::kFailed, "cannot replace " + opt.strOut + ": " + ec.message());
    }
    const double dSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
    char szTook[32];
    std::snprintf(szTook, sizeof(szTook), "%.2f", dSeconds);
    out << "Report: " << opt.strOut << " ("
        << Counted(static_cast<int64_t>(fs::file_size(opt.strOut, ec)), "byte", "bytes") << ", "
        << Counted(static_cast<int64_t>(timeline.Recordings()), "recording", "recordings") << ", "
        << Counted(static_cast<int64_t>(timeline.Pictures()), "picture", "pictures") << ", "
        << Counted(static_cast<int64_t>(content.vecThumbnails.size()), "thumbnail", "thumbnails")
        << "; written in " << szTook << " s)\n";
}

void RunReport(const ReportOptions& opt, std::ostream& out) {
    ZNT::CatalogueWindowParam param =
        ParseQueryWindow(opt.strFrom, opt.strTo, opt.vecChannels, opt.vecDevices);
    // The window and the path are checked before the catalogue is opened, so a mistyped option is
    // reported without touching the database.
    CheckOutput(opt.strOut);
    CCatalogue catalogue;
    catalogue.OpenExisting(opt.strDbFile);
    WriteReport(catalogue.Handler(), opt.strDbFile, opt, param, ReportBounds(), out);
}

}  // namespace picrec_tools
