/*
 * Draws a synthetic RGB frame in memory, a pure function of port, frame number and size. The upper
 * two thirds hold seven tinted bars, the rest a grey ramp, and the white box is painted last so
 * that it covers the ramp.
 */
#include "TestPattern.h"

#include <algorithm>

namespace picrec_tools {

std::vector<unsigned char> RenderTestPattern(int nPort, int64_t nFrame, int nWidth, int nHeight) {
    static const unsigned char kBars[7][3] = {{192, 192, 192}, {192, 192, 0}, {0, 192, 192},
                                              {0, 192, 0},     {192, 0, 192}, {192, 0, 0},
                                              {0, 0, 192}};
    std::vector<unsigned char> vecRgb(static_cast<size_t>(nWidth) * nHeight * 3);
    const int nBarsEnd = nHeight * 2 / 3;
    const int nBox = std::max(8, nHeight / 6);
    // At least 1, because the step below is taken modulo twice this value.
    const int nTravel = std::max(1, nWidth - nBox);
    // The box runs left to right and back, 6 pixels a frame.
    int64_t nStep = (nFrame * 6) % (2 * static_cast<int64_t>(nTravel));
    // Folds the step into a there-and-back path. At 160 x 120 the box is 20 wide and travels 140;
    // frame 30 gives step 180, past the turn, so x is 280 - 180 = 100.
    const int nBoxX = static_cast<int>(nStep < nTravel ? nStep : 2 * nTravel - nStep);
    const int nBoxY = nBarsEnd + (nHeight - nBarsEnd - nBox) / 2;
    // Stays within 0 to 63 for ports from 0 up: ports 0, 1 and 2 get 0, 53 and 42. Red gains the
    // tint and blue gains 63 minus it.
    const int nTint = (nPort * 53) % 64;

    for (int y = 0; y < nHeight; ++y) {
        unsigned char* pRow = &vecRgb[static_cast<size_t>(y) * nWidth * 3];
        for (int x = 0; x < nWidth; ++x) {
            unsigned char* p = pRow + x * 3;
            if (y < nBarsEnd) {
                const unsigned char* bar = kBars[std::min(6, x * 7 / nWidth)];
                p[0] = static_cast<unsigned char>(std::min(255, bar[0] + nTint));
                p[1] = bar[1];
                p[2] = static_cast<unsigned char>(std::min(255, bar[2] + (63 - nTint)));
            } else {
                unsigned char g = static_cast<unsigned char>(x * 255 / std::max(1, nWidth - 1));
                p[0] = p[1] = p[2] = g;
            }
            if (x >= nBoxX && x < nBoxX + nBox && y >= nBoxY && y < nBoxY + nBox) {
                p[0] = p[1] = p[2] = 255;
            }
        }
    }
    return vecRgb;
}

}  // namespace picrec_tools
