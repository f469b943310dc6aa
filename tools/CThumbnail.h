#ifndef PICREC_TOOLS_CTHUMBNAIL_H
#define PICREC_TOOLS_CTHUMBNAIL_H

#include <string>
#include <vector>

namespace picrec_tools {

// A picture file scaled down to fit a box, as a small JPEG. The file's type
// is told by its content (JPEG, TIFF or BMP), not by its name. Stateless;
// any thread.
class CThumbnail {
public:
    // Reads `strFile` and fills `*pJpeg` with the picture scaled (never
    // enlarged) to fit `nMaxWidth` x `nMaxHeight`, keeping its shape. False,
    // with `*pWhy` saying why ("missing", "unreadable", "not a picture"),
    // for a file that is not there or does not decode.
    static bool Make(const std::string& strFile, int nMaxWidth, int nMaxHeight,
                     std::vector<unsigned char>* pJpeg, std::string* pWhy);

    // Decodes a file image into 8-bit RGB rows, top to bottom. False when it
    // is none of the three types or does not decode.
    static bool Decode(const std::vector<unsigned char>& vecFile, std::vector<unsigned char>* pRgb,
                       int* pnWidth, int* pnHeight);

    // `vecRgb` (nWidth x nHeight) scaled to fit the box by averaging the
    // source pixels each target pixel covers.
    static void Shrink(const std::vector<unsigned char>& vecRgb, int nWidth, int nHeight,
                       int nMaxWidth, int nMaxHeight, std::vector<unsigned char>* pOut,
                       int* pnOutWidth, int* pnOutHeight);
};

// Standard base64 of `vecData`.
std::string Base64(const std::vector<unsigned char>& vecData);

}  // namespace picrec_tools

#endif  // PICREC_TOOLS_CTHUMBNAIL_H
