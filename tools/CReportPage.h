#ifndef PICREC_TOOLS_CREPORTPAGE_H
#define PICREC_TOOLS_CREPORTPAGE_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <picrec.h>

#include "CReportTimeline.h"

namespace picrec_tools {

// A thumbnail of the page: the picture and its JPEG, or why there is none.
struct ReportThumbnail {
    ReportPicture picture;
    std::vector<unsigned char> vecJpeg;  // empty: see strWhy
    std::string strWhy;
};

// Everything one report page shows.
struct ReportContent {
    std::string strCatalogue;  // the catalogue file as the user named it
    std::string strWindow;     // the narrowing asked for, in words ("" for none)
    int64_t nGenerated = 0;    // epoch seconds
    const CReportTimeline* pTimeline = nullptr;  // finished
    const ZNT::CatalogueStatsResult* pStats = nullptr;
    std::vector<ReportThumbnail> vecThumbnails;
    size_t nThumbnailBound = 0;
    const ZNT::CatalogueCheckResult* pCheck = nullptr;  // null: no check asked for
    size_t nFindingBound = 0;
};

// Writes the report as one HTML file that needs nothing else: styles, the
// timeline's data and script, pictures and charts are all inline.
class CReportPage {
public:
    static void Write(std::ostream& out, const ReportContent& content);

    // `s` with & < > " ' as character references.
    static std::string Escape(const std::string& s);
};

}  // namespace picrec_tools

#endif  // PICREC_TOOLS_CREPORTPAGE_H
