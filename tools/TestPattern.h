#ifndef PICREC_TOOLS_TESTPATTERN_H
#define PICREC_TOOLS_TESTPATTERN_H

#include <cstdint>
#include <vector>

namespace picrec_tools {

// One frame of the demo's test pattern, 8-bit RGB, rows top to bottom:
// colour bars, a grey ramp and a white box that moves with `nFrame`, the
// bars tinted per port so the channels tell apart.
std::vector<unsigned char> RenderTestPattern(int nPort, int64_t nFrame, int nWidth, int nHeight);

}  // namespace picrec_tools

#endif  // PICREC_TOOLS_TESTPATTERN_H
