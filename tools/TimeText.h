#ifndef PICREC_TOOLS_TIMETEXT_H
#define PICREC_TOOLS_TIMETEXT_H

#include <cstdint>
#include <string>

namespace picrec_tools {

// Reads a point in time given as epoch seconds ("1700000000") or as local
// time "YYYY-MM-DD HH:MM:SS". False, with `*pError` saying why, for anything
// else, including dates that do not exist (2023-02-30).
bool ParseTimeText(const std::string& strText, int64_t* pnSeconds, std::string* pError);

// Local time "YYYY-MM-DD HH:MM:SS" of epoch seconds; the number itself when
// the local time cannot be determined.
std::string FormatLocalTime(int64_t nSeconds);

// Epoch seconds now.
int64_t NowSeconds();

}  // namespace picrec_tools

#endif  // PICREC_TOOLS_TIMETEXT_H
