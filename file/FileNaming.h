#ifndef PICREC_FILE_FILENAMING_H
#define PICREC_FILE_FILENAMING_H

#include <functional>

namespace ZNT {

// The parts that stored picture and recording file names are built from.
// Stateless; any thread.

// Replaces each of / : * ? " \ < > | in the zero-terminated `szText` by '_',
// in place, so that the text can stand in a file name.
void ReplaceUnsafeNameChars(char* szText);

// The word of a stream type in file names: 1 "main", 2 "sub1", 3 "sub2",
// any other "" (never null).
const char* StreamTypeWord(int nStreamType);

// "%04d%02d%02d%02d%02d%02d" of the local time's fields (calendar year,
// month 1-12, day, hour, minute, second) into `szOut`, cut to `nOutCap`.
void FormatFileTime(char* szOut, int nOutCap, int nYear, int nMonth, int nDay, int nHour,
                    int nMinute, int nSecond);

// The local time a stored file is named after (calendar year, month 1-12).
struct FileTime {
    int nYear = 0;
    int nMonth = 0;
    int nDay = 0;
    int nHour = 0;
    int nMinute = 0;
    int nSecond = 0;
};

// The base name of a stored picture or recording,
// "<device>_<channel>_<stream word>_<time>", into `szOut` (cut to
// `nOutCap`): each title cut to `nTitleCap` - 1 bytes, then cleaned by
// ReplaceUnsafeNameChars; a null title counts as "".
void BuildMediaBaseName(char* szOut, int nOutCap, const char* szDevTitle,
                        const char* szChnlTitle, int nTitleCap, int nStreamType,
                        const FileTime& time);

// The title cap of a recording's name (device and channel cut to 99 bytes),
// shared by the recorder that makes the names and the upkeep that reads
// them back.
const int kRecordTitleCap = 100;

// Counters tried after the plain name: "_1" to "_9999".
const int kMaxNameCounter = 9999;

// What trying to claim one candidate name gave.
enum class NameClaim {
    kClaimed,  // the candidate is the caller's now
    kTaken,    // someone has it: the next candidate is tried
    kFailed,   // no name can be claimed there (the folder refuses files)
};

// Tries `szBase` + `szExt`, then `szBase` + "_1" + `szExt`, "_2", ... up to
// kMaxNameCounter, each written into `szOut` (cut to `nOutCap`), until
// `tryClaim(candidate)` claims one (kClaimed, `szOut` holds it) or fails
// (kFailed). kTaken when every one is taken (`szOut` then holds the last
// candidate). The caller holds whatever lock makes its tries and claims one
// step within the process; across processes the claim itself decides.
NameClaim ClaimFreeName(const char* szBase, const char* szExt, char* szOut, int nOutCap,
                        const std::function<NameClaim(const char*)>& tryClaim);

}  // namespace ZNT

#endif  // PICREC_FILE_FILENAMING_H
