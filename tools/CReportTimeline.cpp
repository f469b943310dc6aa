/*
 * Gathers catalogue scan callbacks into per-channel bars and marks, then cuts them down to a size
 * fit for a page. OnRecording and OnPicture find or create the channel entry, append unmerged
 * items and stretch the shared first and last times. Finish must follow the scan: it merges each
 * channel's lists and sorts the pictures, an order SamplePictures relies on. Channel counters are
 * kept apart from the lists, so merging leaves them at the scanned totals.
 */
#include "CReportTimeline.h"

#include <algorithm>

#include "CatalogueView.h"

namespace picrec_tools {

// Titles and device come from the first item seen for a channel id; later items with other titles
// leave them alone. The returned reference stays valid as channels are added, because std::map
// does not move its elements.
TimelineChannel& CReportTimeline::Channel(const char* szChnlID, const char* szChnlTitle,
                                          const char* szDevID, const char* szDevTitle) {
    TimelineChannel& c = m_mapChannels[szChnlID];
    if (c.strChnlID.empty()) {
        c.strChnlID = szChnlID;
        c.strChnlTitle = szChnlTitle;
        c.strDevID = szDevID;
        c.strDevTitle = szDevTitle;
    }
    return c;
}

// The range starts inverted (INT64_MAX, INT64_MIN), so the first call sets both ends without a
// special case.
void CReportTimeline::Widen(int64_t nStart, int64_t nEnd) {
    m_nFirst = std::min(m_nFirst, nStart);
    m_nLast = std::max(m_nLast, nEnd);
}

bool CReportTimeline::OnRecording(const ZNT::CatalogueRecording& rec) {
    const ZNT::LocalRecordInfo& r = rec.info;
    TimelineChannel& c = Channel(FieldText(r.szChnlID).c_str(), FieldText(r.szChnlTitle).c_str(),
                                 FieldText(r.szDevID).c_str(), FieldText(r.szDevTitle).c_str());
    TimelineSpan bar;
    bar.nStart = r.nStartTime;
    bar.nEnd = r.nEndTime;
    bar.nBytes = r.nLenth;
    c.vecBars.push_back(bar);
    ++c.nRecordings;
    ++m_nRecordings;
    Widen(r.nStartTime, r.nEndTime);
    for (const ZNT::CatalogueAlarm& a : rec.vecAlarms) {
        TimelineAlarm mark;
        mark.nTime = a.nOccurTime;
        mark.nType = a.nType;
        mark.strDevID = a.strDevID;
        c.vecAlarms.push_back(mark);
        ++c.nAlarms;
        // An alarm time may lie outside its recording, so it stretches the range by itself.
        Widen(a.nOccurTime, a.nOccurTime);
    }
    return true;
}

bool CReportTimeline::OnPicture(const ZNT::PicCaptureInfo& p) {
    TimelineChannel& c = Channel(FieldText(p.szChnlID).c_str(), FieldText(p.szChnlTitle).c_str(),
                                 FieldText(p.szDevID).c_str(), FieldText(p.szDevTitle).c_str());
    TimelineSpan mark;
    mark.nStart = mark.nEnd = p.nFinishTime;
    mark.nBytes = p.nLenth;
    c.vecPictures.push_back(mark);
    ++c.nPictures;
    Widen(p.nFinishTime, p.nFinishTime);
    ReportPicture pic;
    pic.nTime = p.nFinishTime;
    pic.nType = p.nType;
    pic.strChnlID = c.strChnlID;
    pic.strChnlTitle = FieldText(p.szChnlTitle);
    pic.strFile = NativeFilePath(FieldText(p.szFilePath), FieldText(p.szFileName));
    m_vecPictures.push_back(std::move(pic));
    return true;
}

// Example with nMax 2: spans 0-10, 11-20, 25-30 and 100-110. Gap 1 joins the first two, gaps 2 and
// 4 join nothing, and gap 8 takes in 25-30, leaving 0-30 and 100-110.
void CReportTimeline::MergeSpans(std::vector<TimelineSpan>* pSpans, size_t nMax) {
    std::vector<TimelineSpan>& v = *pSpans;
    std::sort(v.begin(), v.end(), [](const TimelineSpan& a, const TimelineSpan& b) {
        return a.nStart < b.nStart || (a.nStart == b.nStart && a.nEnd < b.nEnd);
    });
    // A pass keeps at least one span, so a bound of zero would never be met and the loop would not
    // end.
    nMax = std::max<size_t>(nMax, 1);
    for (int64_t nGap = 1; v.size() > nMax; nGap *= 2) {
        size_t nOut = 0;
        for (size_t i = 1; i < v.size(); ++i) {
            TimelineSpan& cur = v[nOut];
            // Overlapping spans give a negative difference and so merge at any gap; the max below
            // keeps the end of a long span that encloses a shorter one.
            if (v[i].nStart - cur.nEnd <= nGap) {
                cur.nEnd = std::max(cur.nEnd, v[i].nEnd);
                cur.nCount += v[i].nCount;
                cur.nBytes += v[i].nBytes;
            } else {
                // nOut stays below i, so compacting in place does not overwrite a span still to be
                // read.
                v[++nOut] = v[i];
            }
        }
        v.resize(nOut + 1);
    }
}

void CReportTimeline::MergeAlarms(std::vector<TimelineAlarm>* pAlarms, size_t nMax) {
    std::vector<TimelineAlarm>& v = *pAlarms;
    std::sort(v.begin(), v.end(),
              [](const TimelineAlarm& a, const TimelineAlarm& b) { return a.nTime < b.nTime; });
    nMax = std::max<size_t>(nMax, 1);
    for (int64_t nGap = 1; v.size() > nMax; nGap *= 2) {
        size_t nOut = 0;
        for (size_t i = 1; i < v.size(); ++i) {
            TimelineAlarm& cur = v[nOut];
            // The distance runs from the group's first alarm, as nTime is not moved. With alarms
            // at 0, 1 and 2, gap 1 joins only the first two; gap 2 joins all three.
            if (v[i].nTime - cur.nTime <= nGap) {
                if (v[i].nType != cur.nType) cur.nType = -1;
                if (v[i].strDevID != cur.strDevID) cur.strDevID.clear();
                cur.nCount += v[i].nCount;
            } else {
                v[++nOut] = v[i];
            }
        }
        v.resize(nOut + 1);
    }
}

void CReportTimeline::Finish(size_t nMaxBars, size_t nMaxMarks) {
    // At least 1, so that an empty catalogue does not divide by zero.
    const size_t nChannels = std::max<size_t>(m_mapChannels.size(), 1);
    for (auto& e : m_mapChannels) {
        MergeSpans(&e.second.vecBars, nMaxBars / nChannels);
        MergeSpans(&e.second.vecPictures, nMaxMarks / nChannels);
        MergeAlarms(&e.second.vecAlarms, nMaxMarks / nChannels);
    }
    std::sort(m_vecPictures.begin(), m_vecPictures.end(),
              [](const ReportPicture& a, const ReportPicture& b) {
                  // Channel id breaks ties between pictures of the same second.
                  return a.nTime < b.nTime || (a.nTime == b.nTime && a.strChnlID < b.strChnlID);
              });
}

std::vector<ReportPicture> CReportTimeline::SamplePictures(size_t nMax) const {
    if (m_vecPictures.size() <= nMax) return m_vecPictures;
    std::vector<ReportPicture> vec;
    for (size_t i = 0; i < nMax; ++i) {
        // Both ends are included: 10 pictures with nMax 4 give indexes 0, 3, 6 and 9. With nMax 1
        // the divisor stays 1 and the earliest picture is taken.
        vec.push_back(m_vecPictures[i * (m_vecPictures.size() - 1) / std::max<size_t>(nMax - 1, 1)]);
    }
    return vec;
}

}  // namespace picrec_tools
