#ifndef PICREC_TOOLS_PICTUREENCODER_H
#define PICREC_TOOLS_PICTUREENCODER_H

#include <vector>

namespace picrec_tools {

// Encodes an 8-bit RGB picture (rows top to bottom) as a file image in the
// picture types of the catalogue. Each returns false, leaving `*pOut` empty,
// when the encoder fails; any thread may call them at once.

// 24-bit uncompressed BMP, bottom-up rows padded to four bytes.
bool EncodeBmp(const std::vector<unsigned char>& vecRgb, int nWidth, int nHeight,
               std::vector<unsigned char>* pOut);
// Baseline JPEG through libjpeg(-turbo).
bool EncodeJpeg(const std::vector<unsigned char>& vecRgb, int nWidth, int nHeight, int nQuality,
                std::vector<unsigned char>* pOut);
// RGB TIFF, LZW-compressed, through libtiff.
bool EncodeTiff(const std::vector<unsigned char>& vecRgb, int nWidth, int nHeight,
                std::vector<unsigned char>* pOut);

}  // namespace picrec_tools

#endif  // PICREC_TOOLS_PICTUREENCODER_H
