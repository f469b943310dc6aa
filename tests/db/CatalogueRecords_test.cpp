/*
 * Pins down how catalogue records are copied and what a new one holds. A source record gets values
 * that differ from the defaults and texts without a terminator, then goes through both the copy
 * constructor and the assignment operator. Each copy must hold the same numbers and a properly
 * terminated text in each field. Fresh records and query parameters are checked for their starting
 * values.
 */
#include "CatalogueRecords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Fills every text field to its last byte, without a terminator.
template <size_t N>
void Fill(char (&sz)[N], char c) {
    // The size comes from the array type, so the last byte is overwritten too and no terminator is
    // left for a copy to stop at.
    std::memset(sz, c, N);
}

// A field of N bytes must come out as N - 1 characters and a terminator: 31 letters for a 32-byte
// field. strnlen stays inside the field, so a copy that kept all N letters shows up as a text one
// too long instead of reading past the end.
template <size_t N>
void ExpectCut(const char (&sz)[N], char c, const char* what) {
    EXPECT_EQ(std::string(N - 1, c), std::string(sz, strnlen(sz, N))) << what;
}

}  // namespace

TEST(CatalogueRecordsTest, APictureRowCopiesEveryFieldAndCutsUnterminatedTexts) {
    ZNT::PicCaptureInfo src(2);
    src.nID = 9;
    src.nLenth = 1234;
    src.nFinishTime = 1614780309;
    src.nStreamType = 3;
    // Each field gets its own letter, so a copy that mixes up two fields fails.
    Fill(src.szFilePath, 'p');
    Fill(src.szFileName, 'n');
    Fill(src.szDeptID, 'd');
    Fill(src.szDevID, 'v');
    Fill(src.szChnlID, 'c');
    Fill(src.szCatchReason, 'r');
    Fill(src.szRemark, 'm');
    Fill(src.szDevTitle, 't');
    Fill(src.szChnlTitle, 'h');

    ZNT::PicCaptureInfo copied(src);
    // Built empty first, so that the next line runs the assignment operator and not the copy
    // constructor.
    ZNT::PicCaptureInfo assigned;
    assigned = src;
    for (const ZNT::PicCaptureInfo* p : {&copied, &assigned}) {
        EXPECT_EQ(2, p->nType);
        EXPECT_EQ(9, p->nID);
        EXPECT_EQ(1234, p->nLenth);
        EXPECT_EQ(1614780309, p->nFinishTime);
        EXPECT_EQ(3, p->nStreamType);
        ExpectCut(p->szFilePath, 'p', "szFilePath");
        ExpectCut(p->szFileName, 'n', "szFileName");
        ExpectCut(p->szDeptID, 'd', "szDeptID");
        ExpectCut(p->szDevID, 'v', "szDevID");
        ExpectCut(p->szChnlID, 'c', "szChnlID");
        ExpectCut(p->szCatchReason, 'r', "szCatchReason");
        ExpectCut(p->szRemark, 'm', "szRemark");
        ExpectCut(p->szDevTitle, 't', "szDevTitle");
        ExpectCut(p->szChnlTitle, 'h', "szChnlTitle");
    }
    // Self-assignment keeps the row (through a reference, which compilers do
    // not warn of).
    const ZNT::PicCaptureInfo& self = assigned;
    // An assignment that cleared its target before reading the source would lose the row here.
    assigned = self;
    EXPECT_EQ(9, assigned.nID);
    ExpectCut(assigned.szFileName, 'n', "self-assigned szFileName");

    const ZNT::PicCaptureInfo fresh;
    EXPECT_EQ(1, fresh.nType);
    EXPECT_EQ(1, fresh.nStreamType);
    EXPECT_EQ(0, fresh.nLenth);
    EXPECT_STREQ("", fresh.szFileName);
}

TEST(CatalogueRecordsTest, ARecordingRowCopiesEveryFieldAndCutsUnterminatedTexts) {
    ZNT::LocalRecordInfo src;
    src.nProvider = 2;
    src.nID = 4;
    // 5 * 2^32 is 21474836480; its low 32 bits are all zero, so a length squeezed through a 32-bit
    // integer would come out as 0.
    src.nLenth = INT64_C(5) << 32;
    src.nStartTime = 100;
    src.nEndTime = 200;
    src.AlarmOccurTime = 150;
    src.bIsAlarm = true;
    src.nAlarmType = 7;
    Fill(src.szFilePath, 'p');
    Fill(src.szFileName, 'n');
    Fill(src.szDeptID, 'd');
    Fill(src.szDevID, 'v');
    Fill(src.szChnlID, 'c');
    Fill(src.szDevTitle, 't');
    Fill(src.szChnlTitle, 'h');
    Fill(src.szAlarmDevId, 'a');

    ZNT::LocalRecordInfo copied(src);
    ZNT::LocalRecordInfo assigned;
    assigned = src;
    for (const ZNT::LocalRecordInfo* p : {&copied, &assigned}) {
        EXPECT_EQ(2, p->nProvider);
        EXPECT_EQ(4, p->nID);
        EXPECT_EQ(INT64_C(5) << 32, p->nLenth);
        EXPECT_EQ(100, p->nStartTime);
        EXPECT_EQ(200, p->nEndTime);
        EXPECT_EQ(150, p->AlarmOccurTime);
        EXPECT_TRUE(p->bIsAlarm);
        EXPECT_EQ(7, p->nAlarmType);
        ExpectCut(p->szFilePath, 'p', "szFilePath");
        ExpectCut(p->szFileName, 'n', "szFileName");
        ExpectCut(p->szDeptID, 'd', "szDeptID");
        ExpectCut(p->szDevID, 'v', "szDevID");
        ExpectCut(p->szChnlID, 'c', "szChnlID");
        ExpectCut(p->szDevTitle, 't', "szDevTitle");
        ExpectCut(p->szChnlTitle, 'h', "szChnlTitle");
        ExpectCut(p->szAlarmDevId, 'a', "szAlarmDevId");
    }

    const ZNT::LocalRecordInfo fresh;
    EXPECT_EQ(1, fresh.nProvider);
    EXPECT_FALSE(fresh.bIsAlarm);
    EXPECT_EQ(0, fresh.nLenth);
    EXPECT_STREQ("", fresh.szFilePath);
}

TEST(CatalogueRecordsTest, QueryParametersStartEmpty) {
    const ZNT::PicQueryParam pic;
    EXPECT_EQ(0, pic.nStartTime);
    EXPECT_EQ(0, pic.nEndTime);
    EXPECT_STREQ("", pic.szRemark);
    EXPECT_STREQ("", pic.szCatchReason);
    EXPECT_TRUE(pic.vecChnlID.empty());
    const ZNT::RecordQueryParam rec;
    EXPECT_EQ(0, rec.nStartTime);
    EXPECT_EQ(0, rec.nEndTime);
    EXPECT_FALSE(rec.bIsAlarm);
    EXPECT_EQ(0u, rec.nReserved);
    EXPECT_STREQ("", rec.szAlarmDevId);
}
