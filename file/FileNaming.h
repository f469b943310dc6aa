#ifndef PICREC_FILE_FILENAMING_H
#define PICREC_FILE_FILENAMING_H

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

}  // namespace ZNT

#endif  // PICREC_FILE_FILENAMING_H
