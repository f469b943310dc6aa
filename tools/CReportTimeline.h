#ifndef PICREC_TOOLS_CREPORTTIMELINE_H
#define PICREC_TOOLS_CREPORTTIMELINE_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <picrec.h>

namespace picrec_tools {

// A stretch of time on a channel's timeline: recordings drawn as one bar,
// or pictures as one mark (start equal to end for a single one).
struct TimelineSpan {
    int64_t nStart = 0;
    int64_t nEnd = 0;
    int64_t nCount = 1;  // recordings or pictures merged into it
    int64_t nBytes = 0;
};

struct TimelineAlarm {
    int64_t nTime = 0;
    int nType = 0;        // -1: alarms of several types merged
    std::string strDevID;  // "" when merged from several devices
    int64_t nCount = 1;
};

struct TimelineChannel {
    std::string strChnlID, strChnlTitle, strDevID, strDevTitle;
    int64_t nRecordings = 0, nPictures = 0, nAlarms = 0;
    std::vector<TimelineSpan> vecBars;
    std::vector<TimelineAlarm> vecAlarms;
    std::vector<TimelineSpan> vecPictures;
};

// A picture the report may show as a thumbnail.
struct ReportPicture {
    int64_t nTime = 0;
    int nType = 1;
    std::string strChnlID, strChnlTitle;
    std::string strFile;  // native path
};

// Gathers a catalogue scan into one timeline per channel, then bounds it:
// beyond the bounds, neighbouring bars (and marks) are merged, those with
// the shortest gaps first, so the page stays small at any catalogue size.
class CReportTimeline : public ZNT::ICatalogueScanListen {
public:
    bool OnRecording(const ZNT::CatalogueRecording& rec) override;
    bool OnPicture(const ZNT::PicCaptureInfo& pic) override;

    // Sorts and merges: at most `nMaxBars` bars and `nMaxMarks` marks of each
    // kind over all channels (shared out evenly).
    void Finish(size_t nMaxBars, size_t nMaxMarks);

    const std::map<std::string, TimelineChannel>& Channels() const { return m_mapChannels; }
    int64_t Recordings() const { return m_nRecordings; }
    int64_t Pictures() const { return static_cast<int64_t>(m_vecPictures.size()); }
    int64_t First() const { return m_nFirst; }  // INT64_MAX when empty
    int64_t Last() const { return m_nLast; }    // INT64_MIN when empty

    // At most `nMax` pictures spread evenly over time order (all when fewer).
    std::vector<ReportPicture> SamplePictures(size_t nMax) const;

    // Merges neighbours of `*pSpans` (any order; sorted on return) until at
    // most `nMax` remain: the gap allowed between two merged spans doubles
    // from one second until the bound holds.
    static void MergeSpans(std::vector<TimelineSpan>* pSpans, size_t nMax);
    static void MergeAlarms(std::vector<TimelineAlarm>* pAlarms, size_t nMax);

private:
    TimelineChannel& Channel(const char* szChnlID, const char* szChnlTitle, const char* szDevID,
                             const char* szDevTitle);
    void Widen(int64_t nStart, int64_t nEnd);

    std::map<std::string, TimelineChannel> m_mapChannels;  // by channel id
    std::vector<ReportPicture> m_vecPictures;
    int64_t m_nRecordings = 0;
    int64_t m_nFirst = INT64_MAX, m_nLast = INT64_MIN;
};

}  // namespace picrec_tools

#endif  // PICREC_TOOLS_CREPORTTIMELINE_H
