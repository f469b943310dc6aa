/*
 * These tests write journals through CRecordJournal in a temporary folder and read them back, both
 * through the open journal and straight from the file. Append and AppendLengths hand out one
 * running series of record numbers, and most checks rest on those numbers and on how many entries
 * return. Damage is made by rewriting the file with changed bytes, after which ReadEntries must
 * give the intact records before the damage. The paging test instead uses Write, then one Sync,
 * then ReadFrom, carrying the offset from call to call. Cutting, removing and parsing names are
 * tested apart.
 */
#include "db/CRecordJournal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/NPlatform.h"
#include "base/NStr.h"
#include "support/TempDir.h"

namespace {

using ZNT::CRecordJournal;
using ZNT::LocalRecordInfo;

// Only the name and the length vary between rows; the other fields are fixed values that differ
// from zero or empty, so a field lost on the way through the journal shows up in a comparison.
LocalRecordInfo Row(const char* szName, int64_t nLen) {
    LocalRecordInfo info;
    nox::NStr::CopyText(info.szFilePath, "d\\rec\\");
    nox::NStr::CopyText(info.szFileName, szName);
    nox::NStr::CopyText(info.szChnlTitle, "Door");
    info.nLenth = nLen;
    info.nStartTime = 1700000000;
    info.bIsAlarm = true;
    info.nAlarmType = 7;
    return info;
}

// Names are not filtered, so an empty result means that nothing at all was listed in the folder,
// not merely no journal.
std::vector<std::string> Journals(const std::string& folder) {
    std::vector<nox::NFolderEntry> entries;
    nox::NPlatform::Current().ListFolder(folder.c_str(), &entries);
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.strName);
    return names;
}

// A journal is listed by ListClosed only once its object is gone, which is why the appends sit in
// a block of their own. The second half then damages copies of the file's bytes and counts what
// can still be read.
TEST(CRecordJournalTest, RecordsComeBackInOrderUpToATornOrCorruptFrame) {
    picrec_test::TempDir dir;
    const std::string base = picrec_test::LibraryPath(dir.Join("cat.db"));
    std::string path;
    {
        std::unique_ptr<CRecordJournal> journal = CRecordJournal::Create(base);
        ASSERT_TRUE(journal);
        path = dir.Join(journal->Name());
        EXPECT_EQ(journal->Append(CRecordJournal::kNoteAdd, Row("a.kvr", 0)), 1u);
        EXPECT_EQ(journal->Append(CRecordJournal::kAlarmRow, Row("a.kvr", 0)), 2u);
        // The length needs more than 32 bits, so a field narrowed on writing or reading would not
        // compare equal below.
        EXPECT_EQ(journal->Append(CRecordJournal::kStopRow, Row("a.kvr", 123456789012LL)), 3u);
        // Open here: not for a replay of this process.
        std::vector<CRecordJournal::Found> found;
        ASSERT_EQ(CRecordJournal::ListClosed(base, &found), 0);
        EXPECT_TRUE(found.empty());
    }
    std::vector<CRecordJournal::Found> found;
    ASSERT_EQ(CRecordJournal::ListClosed(base, &found), 0);
    ASSERT_EQ(found.size(), 1u);
    // The closed journal still carries the id of the process that created it, here the test's own.
    EXPECT_EQ(found[0].nOwnerPid, nox::NPlatform::Current().ProcessId());

    std::vector<CRecordJournal::Entry> entries;
    ASSERT_EQ(CRecordJournal::ReadEntries(path, &entries), 0);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2].nType, CRecordJournal::kStopRow);
    EXPECT_EQ(entries[2].nSeq, 3u);
    EXPECT_EQ(entries[2].info.nLenth, 123456789012LL);
    EXPECT_STREQ(entries[2].info.szFilePath, "d\\rec\\");
    EXPECT_STREQ(entries[2].info.szChnlTitle, "Door");
    EXPECT_EQ(entries[2].info.nAlarmType, 7);
    EXPECT_TRUE(entries[2].info.bIsAlarm);

    std::string bytes;
    ASSERT_EQ(nox::NPlatform::Current().ReadWholeFile(path.c_str(), &bytes), 0);
    // The three rows have the same texts and differ only in type and length, so their frames are
    // equally long and a third of the file is one frame. With names of different length the
    // offsets below would miss their targets.
    const size_t nFrame = bytes.size() / 3;
    struct Case {
        const char* szWhat;
        std::string bytes;
        size_t nExpected;
    };
    std::string flipped = bytes;
    // The third frame stays intact, yet one entry is expected: reading stops at the first bad
    // frame and does not search for a later good one.
    flipped[nFrame + 20] ^= 0x40;  // inside the second frame's payload
    const std::vector<Case> cases = {
        {"cut inside the last frame", bytes.substr(0, bytes.size() - 5), 2},
        {"cut inside the last header", bytes.substr(0, 2 * nFrame + 3), 2},
        {"a bit flipped in the second frame", flipped, 1},
        {"empty", std::string(), 0},
    };
    // Each case is written from the bytes kept in memory and "wb" empties the file first, so
    // damage does not add up from one case to the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        FILE* pFile = std::fopen(path.c_str(), "wb");
        ASSERT_NE(pFile, nullptr);
        std::fwrite(c.bytes.data(), 1, c.bytes.size(), pFile);
        std::fclose(pFile);
        // A torn or corrupt tail is not an error: the call returns 0 and only the count tells. The
        // vector still holds the entries of the read before, so the count also shows that they are
        // replaced, not added to.
        ASSERT_EQ(CRecordJournal::ReadEntries(path, &entries), 0);
        EXPECT_EQ(entries.size(), c.nExpected);
    }
}

// A frame of durable lengths keeps every file's folder, name and length, a
// frame cut inside its list is torn as any other, and a list too long for
// one frame is refused rather than written torn.
TEST(CRecordJournalTest, DurableLengthsComeBackWithTheirFilesAndTornListsAreLeftOut) {
    picrec_test::TempDir dir;
    const std::string base = picrec_test::LibraryPath(dir.Join("cat.db"));
    std::unique_ptr<CRecordJournal> journal = CRecordJournal::Create(base);
    ASSERT_TRUE(journal);
    const std::string path = dir.Join(journal->Name());
    // 8LL << 30 is 8589934592, past 32 bits, while the second file has length 0 and another
    // folder: a zero length must come back as an entry too.
    std::vector<CRecordJournal::DurableLength> lengths = {
        {"d\\rec\\", "a.kvr", 8LL << 30}, {"e:\\other\\", "b.kvq", 0}};
    EXPECT_EQ(journal->Append(CRecordJournal::kNoteAdd, Row("a.kvr", 0)), 1u);
    EXPECT_EQ(journal->AppendLengths(lengths), 2u);
    // An empty list gives 0, which is no record number, and writes no frame.
    EXPECT_EQ(journal->AppendLengths({}), 0u);
    std::vector<CRecordJournal::DurableLength> tooMany(CRecordJournal::kLengthsPerFrame + 1,
                                                       lengths[0]);
    EXPECT_EQ(journal->AppendLengths(tooMany), 0u);
    // The largest permitted count, with long texts, still fits one frame. Its number is 3, so
    // neither the empty nor the oversized list before it used one up.
    std::vector<CRecordJournal::DurableLength> full(
        CRecordJournal::kLengthsPerFrame,
        CRecordJournal::DurableLength{std::string(511, 'f'), std::string(255, 'n'), 1});
    EXPECT_EQ(journal->AppendLengths(full), 3u);
    journal.reset();

    std::vector<CRecordJournal::Entry> entries;
    ASSERT_EQ(CRecordJournal::ReadEntries(path, &entries), 0);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].nType, CRecordJournal::kDurableLengths);
    EXPECT_EQ(entries[1].nSeq, 2u);
    ASSERT_EQ(entries[1].lengths.size(), 2u);
    EXPECT_EQ(entries[1].lengths[0].strFolder, "d\\rec\\");
    EXPECT_EQ(entries[1].lengths[0].strName, "a.kvr");
    EXPECT_EQ(entries[1].lengths[0].nLength, 8LL << 30);
    EXPECT_EQ(entries[1].lengths[1].strFolder, "e:\\other\\");
    EXPECT_EQ(entries[1].lengths[1].nLength, 0);
    EXPECT_EQ(entries[2].lengths.size(), CRecordJournal::kLengthsPerFrame);

    std::string bytes;
    ASSERT_EQ(nox::NPlatform::Current().ReadWholeFile(path.c_str(), &bytes), 0);
    FILE* pFile = std::fopen(path.c_str(), "wb");
    ASSERT_NE(pFile, nullptr);
    // Losing nine bytes costs the whole last frame, not just its last file: the count falls from
    // three to two and no shortened list is returned.
    std::fwrite(bytes.data(), 1, bytes.size() - 9, pFile);  // inside the last list
    std::fclose(pFile);
    ASSERT_EQ(CRecordJournal::ReadEntries(path, &entries), 0);
    EXPECT_EQ(entries.size(), 2u);
}

// A cut drops the records but not the count. With records 1 and 2 written, a cut up to 1 is
// refused because 2 would be lost; a cut up to 2 succeeds, and the next append gets 3, not 1.
TEST(CRecordJournalTest, ACutKeepsTheNumbersGoingAndRemoveLeavesNoFile) {
    picrec_test::TempDir dir;
    const std::string base = picrec_test::LibraryPath(dir.Join("cat.db"));
    std::unique_ptr<CRecordJournal> journal = CRecordJournal::Create(base);
    ASSERT_TRUE(journal);
    ASSERT_EQ(journal->Append(CRecordJournal::kAlarmRow, Row("a.kvr", 0)), 1u);
    ASSERT_EQ(journal->Append(CRecordJournal::kAlarmRow, Row("a.kvr", 0)), 2u);
    EXPECT_FALSE(journal->CutIfAllUpTo(1, 0)) << "cut while a later record was not in";
    EXPECT_TRUE(journal->CutIfAllUpTo(2, 0));
    EXPECT_EQ(journal->Append(CRecordJournal::kStopRow, Row("a.kvr", 9)), 3u);
    std::vector<CRecordJournal::Entry> entries;
    ASSERT_EQ(CRecordJournal::ReadEntries(dir.Join(journal->Name()), &entries), 0);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].nSeq, 3u);
    // The catalogue file itself is never created here, so once the journal is removed the folder
    // must be empty.
    EXPECT_EQ(journal->Remove(), 0);
    EXPECT_TRUE(Journals(dir.path()).empty());
}

// Records read back from where Write said they start, page by page, across
// the reader's chunks (frames cut at a chunk's end), up to a given number.
TEST(CRecordJournalTest, ReadFromPagesThroughTheRecordsInOrderAcrossChunks) {
    picrec_test::TempDir dir;
    std::unique_ptr<CRecordJournal> journal =
        CRecordJournal::Create(picrec_test::LibraryPath(dir.Join("cat.db")));
    ASSERT_TRUE(journal);
    // Texts of varied length, so that frames straddle the chunk boundaries.
    const int kRecords = 12000;  // well over 1 MB
    int64_t nOffsetOf100 = -1;
    for (int n = 1; n <= kRecords; ++n) {
        // The name's length follows from the record number: record 100 has 100 % 97 = 3 letters
        // and ".kvr", 7 characters in all. The reader's loop works this out again to check each
        // text.
        const std::string name = std::string(static_cast<size_t>(n % 97), 'x') + ".kvr";
        int64_t nOffset = -1;
        // Record n has both number n and length n, so an entry from the wrong place in the file is
        // noticed.
        ASSERT_EQ(journal->Write(CRecordJournal::kAlarmRow, Row(name.c_str(), n), &nOffset),
                  static_cast<uint64_t>(n));
        if (n == 100) nOffsetOf100 = nOffset;
    }
    // One Sync up to the last number covers all the writes before it.
    ASSERT_EQ(journal->Sync(kRecords), 0);

    // Records 100 to 250 are 151, not a multiple of 7, so that case has to end on a short page.
    // The last case asks for more than there is and stops one record before the end, to show that
    // the limit holds.
    const struct {
        size_t nPage;
        uint64_t nUpTo;
    } cases[] = {{1000, kRecords}, {7, 250}, {100000, kRecords - 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nPage);
        uint64_t nNext = 100;
        int64_t nOffset = nOffsetOf100;
        std::vector<CRecordJournal::Entry> page;
        while (nNext <= c.nUpTo) {
            int64_t nNextOffset = -1;
            ASSERT_EQ(journal->ReadFrom(nOffset, c.nUpTo, c.nPage, &page, &nNextOffset), 0);
            // An empty page would leave nNext where it is and the loop would never end, so the
            // test stops here instead.
            ASSERT_FALSE(page.empty());
            ASSERT_LE(page.size(), c.nPage);
            for (const CRecordJournal::Entry& entry : page) {
                ASSERT_EQ(entry.nSeq, nNext);
                ASSERT_EQ(entry.info.nLenth, static_cast<int64_t>(nNext));
                ASSERT_EQ(std::string(entry.info.szFileName).size(), nNext % 97 + 4);
                ++nNext;
            }
            // The next page starts where the last one ended; the offset comes from ReadFrom and is
            // not computed here.
            nOffset = nNextOffset;
        }
        EXPECT_EQ(nNext, c.nUpTo + 1);
    }
    // Past the last record there is nothing to read.
    std::vector<CRecordJournal::Entry> none;
    int64_t nEnd = -1;
    ASSERT_EQ(journal->ReadFrom(nOffsetOf100, kRecords, kRecords, &none, &nEnd), 0);
    // Records 100 to 12000, both included, are 11901.
    ASSERT_EQ(none.size(), static_cast<size_t>(kRecords - 99));
    // Reading at the end gives -2, not 0 with an empty page, and the entries left in the vector by
    // the last read are cleared.
    EXPECT_EQ(journal->ReadFrom(nEnd, kRecords, 10, &none, &nEnd), -2);
    EXPECT_TRUE(none.empty());
}

// A name is taken only if it is the catalogue's name, ".rec-" and three numbers joined by hyphens,
// with nothing after them. The refused names each break one part of that: no suffix or a different
// one, a missing number, a letter for a number, another catalogue, trailing text.
TEST(CRecordJournalTest, OnlyNamesOfTheCataloguesJournalsAreTaken) {
    int64_t nPid = 0, nStart = 0;
    EXPECT_TRUE(CRecordJournal::ParseName("cat.db", "cat.db.rec-12-345-1", &nPid, &nStart));
    EXPECT_EQ(nPid, 12);
    EXPECT_EQ(nStart, 345);
    for (const char* szName : {"cat.db", "cat.db-journal", "cat.db.rec-12-345", "cat.db.rec-12-x-1",
                               "other.db.rec-12-345-1", "cat.db.rec-12-345-1.tmp"}) {
        EXPECT_FALSE(CRecordJournal::ParseName("cat.db", szName, &nPid, &nStart)) << szName;
    }
}

}  // namespace
