#ifndef PICREC_TOOLS_TIMETEXT_H
#define PICREC_TOOLS_TIMETEXT_H

#include <cstdint>
#include <string>

namespace picrec_tools {

// Reads a point in time. Accepted:
//   epoch seconds                       "1700000000"
//   a date, its first local second      "2023-11-14"
//   a date and time, local              "2023-11-14 22:13:20", "2023-11-14T22:13"
//   the same with a zone                "2023-11-14T22:13:20Z", "...+01:00", "...-0530", "...+01"
// False, with `*pError` saying why, for anything else: dates and times that
// do not exist (2023-02-30, 24:00), a local time skipped when the clock
// moved forward, and a local time that the clock showed twice (both instants
// named in the error).
bool ParseTimeText(const std::string& strText, int64_t* pnSeconds, std::string* pError);

// Local time with its offset, "YYYY-MM-DD HH:MM:SS+HH:MM", of epoch seconds
// (ParseTimeText reads it back); the number itself when the local time
// cannot be determined.
std::string FormatLocalTime(int64_t nSeconds);

// Epoch seconds now.
int64_t NowSeconds();

}  // namespace picrec_tools

#endif  // PICREC_TOOLS_TIMETEXT_H
