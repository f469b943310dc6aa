#ifndef PICREC_TOOLS_CDEVICEROWS_H
#define PICREC_TOOLS_CDEVICEROWS_H

#include <cstdint>
#include <string>
#include <vector>

namespace picrec_tools {

// The picture and recording rows of one device as the delete by device
// selects them (szDevID equal to the number), read from the catalogue file
// through a read-only connection of the tool's own: what a delete would
// remove, or is about to. A table the file lacks has no rows.
class CDeviceRows {
public:
    // Reads the rows of `nDevice` in `strDbFile`, an existing catalogue.
    // Throws ToolError: kLocked when another process keeps the file locked
    // for longer than kCatalogueWaitMs, kFailed when it cannot be read.
    CDeviceRows(const std::string& strDbFile, int nDevice);

    // Native file paths, one per row, in row order.
    const std::vector<std::string>& PicturePaths() const { return m_vecPictures; }
    const std::vector<std::string>& RecordingPaths() const { return m_vecRecordings; }

private:
    std::vector<std::string> m_vecPictures;
    std::vector<std::string> m_vecRecordings;
};

}  // namespace picrec_tools

#endif  // PICREC_TOOLS_CDEVICEROWS_H
