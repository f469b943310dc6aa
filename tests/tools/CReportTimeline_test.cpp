#include "CReportTimeline.h"

#include <gtest/gtest.h>

#include <vector>

using namespace picrec_tools;

namespace {

// Beyond the bound the closest neighbours merge first, nothing is lost from
// the counts and bytes, and under the bound nothing merges at all.
TEST(CReportTimeline, MergeKeepsTheBoundAndEveryRecording) {
    std::vector<TimelineSpan> spans;
    int64_t nBytes = 0;
    for (int i = 0; i < 1000; ++i) {
        // Pairs one second apart, pairs separated by a minute.
        TimelineSpan s;
        s.nStart = (i / 2) * 120 + (i % 2) * 11;
        s.nEnd = s.nStart + 10;
        s.nBytes = i;
        nBytes += i;
        spans.push_back(s);
    }
    std::vector<TimelineSpan> loose = spans;
    CReportTimeline::MergeSpans(&loose, 1000);
    EXPECT_EQ(1000u, loose.size());

    for (size_t nMax : {600u, 500u, 7u, 1u}) {
        std::vector<TimelineSpan> v = spans;
        CReportTimeline::MergeSpans(&v, nMax);
        EXPECT_LE(v.size(), nMax);
        int64_t nCount = 0, nSum = 0;
        for (size_t i = 0; i < v.size(); ++i) {
            nCount += v[i].nCount;
            nSum += v[i].nBytes;
            if (i) {
                EXPECT_GT(v[i].nStart, v[i - 1].nEnd);
            }
        }
        EXPECT_EQ(1000, nCount);
        EXPECT_EQ(nBytes, nSum);
        if (nMax == 600u || nMax == 500u) {
            // The one-second gaps go first: each pair becomes one bar.
            EXPECT_EQ(500u, v.size());
            EXPECT_EQ(2, v[0].nCount);
        }
    }
}

TEST(CReportTimeline, MergedAlarmsSayWhenTheyMixTypesOrDevices) {
    std::vector<TimelineAlarm> v = {{10, 1, "a", 1}, {11, 1, "a", 1}, {500, 1, "a", 1},
                                    {501, 2, "b", 1}};
    CReportTimeline::MergeAlarms(&v, 2);
    ASSERT_EQ(2u, v.size());
    EXPECT_EQ(1, v[0].nType);
    EXPECT_EQ("a", v[0].strDevID);
    EXPECT_EQ(2, v[0].nCount);
    EXPECT_EQ(-1, v[1].nType);
    EXPECT_EQ("", v[1].strDevID);
}

}  // namespace
