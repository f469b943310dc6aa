/*
 * Checks the table of notes about recordings still being written: who owns each one, the row it
 * will become and how much of it is known to be durable. Notes are added, read back, given a
 * durable length and dropped, with folder and file name together as the key. Result codes carry
 * the outcome: 0 also when no note matches, -1 for bad arguments and -2 when the catalogue is
 * read-only. Opening an older table has to add its new columns without losing notes.
 */
#include "db/CTbLocalRecPending.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/DbTestUtil.h"

namespace {

using picrec_test::SetField;
using ZNT::CTbLocalRecPending;
using ZNT::LocalRecordInfo;

using PendingTest = picrec_test::TableFixture<CTbLocalRecPending>;

// Fills the fields known when a recording starts. End time and length are left at their defaults,
// which the read-back expects to be 0.
LocalRecordInfo Note(const std::string& folder, const std::string& name) {
    LocalRecordInfo info;
    SetField(info.szFilePath, folder);
    SetField(info.szFileName, name);
    SetField(info.szDeptID, "dept");
    SetField(info.szDevID, "105");
    SetField(info.szChnlID, "105$1$0$3");
    // A quote and, below, a non-ASCII UTF-8 letter must come back unchanged, which values pasted
    // into SQL text would not manage.
    SetField(info.szDevTitle, "Gate 'north'");
    SetField(info.szChnlTitle, std::string("D\xc3\xbcr"));
    SetField(info.szAlarmDevId, "alarm-7");
    info.nProvider = 2;
    info.nStartTime = 1714979289;
    info.bIsAlarm = true;
    info.nAlarmType = 7;
    info.AlarmOccurTime = 1714979000;
    return info;
}

TEST_F(PendingTest, ANoteReadsBackWithEveryFieldOfTheRowAndItsOwner) {
    // The three owner values are passed beside the record and must come back separately from it.
    ASSERT_EQ(table.AddNote(Note("D:\\rec", "a.kvq"), 4242, 99, "boot-1"), 0);
    std::vector<CTbLocalRecPending::Note> notes;
    ASSERT_EQ(table.ReadNotes(&notes), 0);
    ASSERT_EQ(notes.size(), 1u);
    const CTbLocalRecPending::Note& n = notes[0];
    EXPECT_EQ(n.nOwnerPid, 4242);
    EXPECT_EQ(n.nOwnerStart, 99);
    EXPECT_EQ(n.strOwnerBoot, "boot-1");
    EXPECT_STREQ(n.info.szFilePath, "D:\\rec");
    EXPECT_STREQ(n.info.szFileName, "a.kvq");
    EXPECT_STREQ(n.info.szDeptID, "dept");
    EXPECT_STREQ(n.info.szDevID, "105");
    EXPECT_STREQ(n.info.szChnlID, "105$1$0$3");
    EXPECT_STREQ(n.info.szDevTitle, "Gate 'north'");
    EXPECT_STREQ(n.info.szChnlTitle, "D\xc3\xbcr");
    EXPECT_STREQ(n.info.szAlarmDevId, "alarm-7");
    EXPECT_EQ(n.info.nProvider, 2);
    EXPECT_EQ(n.info.nStartTime, 1714979289);
    EXPECT_TRUE(n.info.bIsAlarm);
    EXPECT_EQ(n.info.nAlarmType, 7);
    EXPECT_EQ(n.info.AlarmOccurTime, 1714979000);
    EXPECT_EQ(n.info.nEndTime, 0);
    EXPECT_EQ(n.info.nLenth, 0);
}

TEST_F(PendingTest, DropNoteMatchesFolderAndNameAndAKnownTableKeepsItsNotes) {
    ASSERT_EQ(table.AddNote(Note("D:\\rec", "a.kvq"), 1, 1, "b"), 0);
    // Folders are compared as text: the trailing backslash makes this a different key, so dropping
    // the note before it leaves this one.
    ASSERT_EQ(table.AddNote(Note("D:\\rec\\", "a.kvq"), 1, 1, "b"), 0);  // another folder text
    ASSERT_EQ(table.AddNote(Note("D:\\rec", "b.kvq"), 1, 1, "b"), 0);
    EXPECT_EQ(table.DropNote("D:\\rec", "a.kvq"), 0);
    // Dropping a note that is not there counts as success, so a repeated drop does no harm.
    EXPECT_EQ(table.DropNote("D:\\rec", "missing.kvq"), 0);
    // A null folder is refused, and b.kvq is still in the table below.
    EXPECT_EQ(table.DropNote(nullptr, "b.kvq"), -1);

    CTbLocalRecPending again;  // a later start on the same file
    // Creating the table over an existing one must leave its rows alone: the second and third
    // notes are still there, in the order they were added.
    ASSERT_TRUE(again.CreateTable(db->get(), nullptr));
    EXPECT_EQ(db->Rows("SELECT szFilePath, szFileName FROM LocalRecPending ORDER BY nNoteID"),
              (std::vector<std::string>{"D:\\rec\\|a.kvq", "D:\\rec|b.kvq"}));
}

TEST_F(PendingTest, AReadOnlyCatalogueRejectsNotesAndChangesNothing) {
    ASSERT_EQ(table.AddNote(Note("f", "a.kvq"), 1, 1, "b"), 0);
    // Writes now answer -2, apart from the -1 of bad arguments, while reading goes on working.
    ReopenReadOnly();
    EXPECT_EQ(table.AddNote(Note("f", "b.kvq"), 1, 1, "b"), -2);
    EXPECT_EQ(table.DropNote("f", "a.kvq"), -2);
    std::vector<CTbLocalRecPending::Note> notes;
    ASSERT_EQ(table.ReadNotes(&notes), 0);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_STREQ(notes[0].info.szFileName, "a.kvq");
}

// Lengths may arrive out of order, so a smaller one is accepted with 0 but changes nothing: 5000
// and then 3000 leaves 5000. A negative length is refused.
TEST_F(PendingTest, TheDurableLengthOnlyGrowsAndReachesOnlyItsOwnNote) {
    ASSERT_EQ(table.AddNote(Note("f", "a.kvq"), 1, 1, "b"), 0);
    ASSERT_EQ(table.AddNote(Note("f", "b.kvq"), 1, 1, "b"), 0);
    EXPECT_EQ(table.SetDurableLength("f", "a.kvq", 5000), 0);
    EXPECT_EQ(table.SetDurableLength("f", "a.kvq", 3000), 0);  // a late frame: kept at 5000
    EXPECT_EQ(table.SetDurableLength("f", "gone.kvq", 10), 0);  // stopped since: nothing
    EXPECT_EQ(table.SetDurableLength("f", "a.kvq", -1), -1);
    std::vector<CTbLocalRecPending::Note> notes;
    ASSERT_EQ(table.ReadNotes(&notes), 0);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].nDurableLen, 5000);
    // Tells a note with no length recorded apart from one recorded as 0, which the step below
    // sets.
    EXPECT_EQ(notes[1].nDurableLen, -1);  // none recorded
    EXPECT_EQ(table.SetDurableLength("f", "b.kvq", 0), 0);
    // ReadNotes replaces what the vector held; if it appended, notes[1] would still be the earlier
    // copy with -1.
    ASSERT_EQ(table.ReadNotes(&notes), 0);
    EXPECT_EQ(notes[1].nDurableLen, 0);  // recorded as nothing durable yet
}

// Files written before the owner's boot or the durable length was kept: the
// columns are added, the old notes stay with neither, and new notes carry
// theirs.
TEST(PendingUpgradeTest, AnOlderTableGetsTheMissingColumnsAndKeepsItsNotes) {
    // Left without its closing bracket so that the loop can make two older layouts from it: one
    // without both later columns, one that already has szOwnerBoot.
    const std::string kFirst =
        "CREATE TABLE LocalRecPending(nNoteID INTEGER PRIMARY KEY, szFilePath TEXT, "
        "szFileName TEXT, nOwnerPid BIGINT, nOwnerStart BIGINT, nProvider INT, szDeptID TEXT, "
        "szDevID TEXT, szDevTitle TEXT, szChnlID TEXT, szChnlTitle TEXT, nStartTime BIGINT, "
        "bIsAlarm INT, nAlarmType INT, szAlarmDevId TEXT, AlarmOccurTime BIGINT";
    for (const std::string& create : {kFirst + ")", kFirst + ", szOwnerBoot TEXT)"}) {
        SCOPED_TRACE(create);
        picrec_test::TempDir tmp;
        picrec_test::TestDb db(tmp.Join("old.db"));
        db.Exec(create.c_str());
        // An old note with just its key and owner; the remaining columns are NULL and must still
        // read back.
        db.Exec("INSERT INTO LocalRecPending(szFilePath, szFileName, nOwnerPid, nOwnerStart) "
                "VALUES('f', 'old.kvq', 7, 8)");

        CTbLocalRecPending table;
        ASSERT_TRUE(table.CreateTable(db.get(), nullptr));
        const std::vector<std::string> columns = db.TableColumns("LocalRecPending");
        // The 16 columns of the first layout plus the two later ones. They stand at the end, in
        // the same order for both starting layouts.
        ASSERT_EQ(columns.size(), 18u);
        EXPECT_EQ(columns[16], "szOwnerBoot");
        EXPECT_EQ(columns[17], "nDurableLen");
        ASSERT_EQ(table.AddNote(Note("f", "new.kvq"), 9, 10, "boot-2"), 0);
        ASSERT_EQ(table.SetDurableLength("f", "new.kvq", 4096), 0);
        std::vector<CTbLocalRecPending::Note> notes;
        ASSERT_EQ(table.ReadNotes(&notes), 0);
        ASSERT_EQ(notes.size(), 2u);
        EXPECT_STREQ(notes[0].info.szFileName, "old.kvq");
        EXPECT_EQ(notes[0].nOwnerPid, 7);
        EXPECT_EQ(notes[0].strOwnerBoot, "");
        // -1 is also what a note made today has before a length is recorded, so old notes need no
        // special handling.
        EXPECT_EQ(notes[0].nDurableLen, -1);
        EXPECT_EQ(notes[1].strOwnerBoot, "boot-2");
        EXPECT_EQ(notes[1].nDurableLen, 4096);

        CTbLocalRecPending again;  // a later start: the columns are there already
        EXPECT_TRUE(again.CreateTable(db.get(), nullptr));
        // Still 18: a second start must find the columns there and not try to add them again.
        EXPECT_EQ(db.TableColumns("LocalRecPending").size(), 18u);
        EXPECT_EQ(db.Count("LocalRecPending"), 2);
    }
}

}  // namespace
