#ifndef PICREC_BENCH_CATALOGUEROWS_H
#define PICREC_BENCH_CATALOGUEROWS_H

#include <cstdint>
#include <string>

#include "CatalogueRecords.h"

namespace picrec_bench {

// How the benchmark catalogues are spread: 100 channels (4 per device) over
// one year of seconds from 2026-01-01 00:00:00 UTC.
constexpr int kChannels = 100;
constexpr int64_t kYearStart = 1767225600;
constexpr int kDays = 365;
constexpr int64_t kDaySeconds = 86400;

// The channel id of channel `nChannel` (0 to kChannels - 1), as a host
// writes it: "<device>$1$0$<n>".
std::string ChannelID(int nChannel);

// A picture row as the picture component catalogues one, of channel
// `nChannel` taken at `nTime`; `nSerial` makes the file name unique.
ZNT::PicCaptureInfo PicRow(int nChannel, int64_t nTime, uint64_t nSerial);
// A recording row as the record component catalogues one: `nStart` to
// `nStart + nDuration`; every tenth is an alarm recording.
ZNT::LocalRecordInfo RecRow(int nChannel, int64_t nStart, int64_t nDuration, uint64_t nSerial);

}  // namespace picrec_bench

#endif  // PICREC_BENCH_CATALOGUEROWS_H
