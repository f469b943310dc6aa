#ifndef PICREC_TOOLS_REPORTCOMMAND_H
#define PICREC_TOOLS_REPORTCOMMAND_H

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include <picrec.h>

namespace picrec_tools {

// What keeps a report page small whatever the catalogue's size.
struct ReportBounds {
    size_t nThumbnails = 48;  // pictures shown, spread evenly over time
    size_t nBars = 4000;      // recording bars over all channels; closer ones merge beyond
    size_t nMarks = 4000;     // alarm marks, and as many picture marks
    size_t nFindings = 200;   // check findings listed
};

struct ReportOptions {
    std::string strDbFile;
    std::string strOut;  // the HTML file written (replaced)
    std::vector<std::string> vecChannels, vecDevices;
    std::string strFrom, strTo;
    bool bCheck = false;
};

// `picrec report`: opens the catalogue, writes the page and says where.
void RunReport(const ReportOptions& opt, std::ostream& out);

// Writes the report page of the catalogue `pHandler` has open (named
// `strCatalogue` on the page) to `opt.strOut`, through a temporary file
// beside it, so a failure leaves any earlier page as it was. The window of
// `opt` has been parsed into `param`. Throws ToolError.
void WriteReport(ZNT::IDBHandler* pHandler, const std::string& strCatalogue,
                 const ReportOptions& opt, const ZNT::CatalogueWindowParam& param,
                 const ReportBounds& bounds, std::ostream& out);

}  // namespace picrec_tools

#endif  // PICREC_TOOLS_REPORTCOMMAND_H
