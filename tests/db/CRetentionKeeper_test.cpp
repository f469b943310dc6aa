/*
 * Drives a retention keeper over a real catalogue and real files, with time moved by hand, and
 * compares the rows and files left with what a policy allows. The fixture writes files and rows
 * with ages counted back from the test clock, makes the keeper, and the cases set a policy.
 * Advancing the clock then runs the keeper's ticks, the first one 1000 ms on. Results are read
 * back through SQL, the disk and the keeper's counters. The clock has to outlive the keeper, and
 * so does the fake platform in the free-space cases.
 */
#include "db/CRetentionKeeper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "IRetentionKeeper.h"
#include "db/UpkeepFixture.h"
#include "support/FaultPlatform.h"
#include "support/NTestClock.h"

namespace picrec_test {
namespace {

// In seconds, like the catalogue's times and the policy's ages; the clock's own calls take
// milliseconds, so a day there is kDay * 1000.
constexpr int64_t kDay = 86400;

// Lets unique_ptr give the keeper back through Release() where it would otherwise call delete.
struct ReleaseKeeper {
    void operator()(IRetentionKeeper* p) const {
        if (p) p->Release();
    }
};
using KeeperPtr = std::unique_ptr<IRetentionKeeper, ReleaseKeeper>;

// A recording the cases build: its file in Record/, its row, `nAlarms`
// alarm rows.
struct Rec {
    // The cases fill these fields by position, so their order is part of every case: {name, "7",
    // "7$1$0$1", 9 * kDay, 100, 0, true} means 100 bytes, no alarm rows, protected.
    std::string name;
    std::string dev = "7";
    std::string chnl = "7$1$0$1";
    int64_t nAgeSeconds = 0;  // of its end, at the test clock's start
    int nBytes = 100;
    // Comes on top of one plain row, so 2 gives three rows that share one file.
    int nAlarms = 0;
    // Has no effect when Build is told to make no keeper, since protecting goes through the
    // keeper.
    bool bProtect = false;
    bool bInProgress = false;
};

// A picture's row and file. The default of 10 bytes is what the byte limits and free-space sums of
// the picture cases are worked out from.
struct Pic {
    std::string name;
    int64_t nAgeSeconds = 0;
    int nBytes = 10;
};

// The upkeep's catalogue with a keeper that follows a test clock.
class KeeperFixture : public UpkeepFixture {
public:
    KeeperFixture() : scoped(&clock) {}

    // Catalogue times are whole seconds, while the clock counts milliseconds.
    int64_t Now() { return clock.NowMs() / 1000; }

    // Rows and files of `recs` and `pics`; then (with bKeeper) a new keeper,
    // which protects the recordings that say so.
    void Build(const std::vector<Rec>& recs, const std::vector<Pic>& pics, bool bKeeper = true) {
        // The ASSERT macros need a void function and end only Build, not the test that called it.
        // A caller that must not go on after a failure has to ask HasFatalFailure().
        for (const Pic& p : pics) ASSERT_EQ(0, AddPicture(p.name, Now() - p.nAgeSeconds, p.nBytes));
        for (const Rec& r : recs) {
            WriteOldFile(recDir + "/" + r.name, std::string(static_cast<size_t>(r.nBytes), 'r'));
            // Runs nAlarms + 1 times: row 0 is the plain one, the rows after it are alarm rows of
            // the same file.
            for (int i = 0; i <= r.nAlarms; ++i) {
                LocalRecordInfo info;
                info.nProvider = 1;
                SetField(info.szFilePath, recFolder);
                SetField(info.szFileName, r.name);
                SetField(info.szDevID, r.dev);
                SetField(info.szChnlID, r.chnl);
                // Age is measured to the end of the recording; the start lies a nominal 60 seconds
                // before it.
                info.nEndTime = Now() - r.nAgeSeconds;
                info.nStartTime = info.nEndTime - 60;
                info.nLenth = r.nBytes;
                info.bIsAlarm = i > 0;
                info.nAlarmType = i > 0 ? 1 : 0;
                ASSERT_EQ(0, handler.AddRecordInfo(&info));
            }
            if (r.bInProgress) MarkInProgress(r.name);
        }
        // Without bKeeper, a keeper that already exists stays in place with its policy and
        // counters, and rows are simply added under it.
        if (!bKeeper) return;
        keeper.reset(IRetentionKeeper::Create(&handler));
        ASSERT_NE(nullptr, keeper);
        for (const Rec& r : recs) {
            if (r.bProtect) {
                ASSERT_EQ(0, keeper->Protect(RecordID(r.name)));
            }
        }
    }

    // Lowest row id of a recording, which is its plain row because Build adds that first; -1 when
    // the name has no row. The name goes into the SQL as it is, so it must not hold a quote.
    int32_t RecordID(const std::string& name) {
        std::vector<std::string> ids =
            Column("SELECT MIN(nID) FROM LocalRec WHERE szFileName = '" + name + "'");
        return ids.empty() || ids[0].empty() ? -1 : std::stoi(ids[0]);
    }

    // Names still catalogued, each once, checked against their files.
    std::vector<std::string> KeptRecordings() {
        // DISTINCT folds a recording's plain and alarm rows into one name, and the sorting lets
        // the result be compared with a literal list.
        std::vector<std::string> names = Column(
            "SELECT DISTINCT szFileName FROM LocalRec ORDER BY szFileName");
        for (const std::string& n : names)
            EXPECT_TRUE(std::filesystem::exists(recDir + "/" + n)) << n;
        return names;
    }
    std::vector<std::string> KeptPictures() {
        // No DISTINCT here: AddPicture is called once per picture, so a name listed twice would
        // show up as a difference.
        std::vector<std::string> names = Column("SELECT szFileName FROM PicCapture ORDER BY szFileName");
        for (const std::string& n : names)
            EXPECT_TRUE(std::filesystem::exists(picDir + "/" + n)) << n;
        return names;
    }

    // EXPECT rather than ASSERT, because a function that returns a value cannot use the fatal
    // macros.
    RetentionKeeperCounters Counters() {
        RetentionKeeperCounters c;
        EXPECT_EQ(0, keeper->GetCounters(&c));
        return c;
    }

    // The order of these three matters. The clock must exist before `scoped` takes its address,
    // and destruction runs backwards: keeper, then `scoped`, then clock.
    NTestClock clock;
    ScopedTestClock scoped;
    KeeperPtr keeper;  // released before the clock goes
};

// One row of the policy table: what to build, how to change a default policy, and what must be
// left after a single pass.
struct PolicyCase {
    const char* what;
    std::vector<Rec> recs;
    std::vector<Pic> pics;
    // Gets a default-constructed policy, so a limit that is not set here keeps its default and
    // removes nothing.
    std::function<void(CatalogueRetentionPolicy*)> set;
    std::vector<std::string> keptRecs;  // sorted
    std::vector<std::string> keptPics;  // sorted
    // Paths relative to the temporary folder. Their number must also equal the keeper's count of
    // removed files, so a file left out of this list fails the case.
    std::vector<std::string> goneFiles; // of Record/ or Picture/
};

// Sizes default to 100 bytes a recording, which gives the sums. For the whole catalogue, three
// recordings make 300 against a limit of 250; removing the oldest, a.kvr, leaves 200 and the pass
// stops there.
std::vector<PolicyCase> PolicyCases() {
    return {
        {"age of recordings; alarm ones kept longer",
         {{"a_old.kvr", "7", "7$1$0$1", 10 * kDay},
          {"b_new.kvr", "7", "7$1$0$1", 1 * kDay},
          {"c_old_alarm.kvr", "7", "7$1$0$1", 10 * kDay, 100, 2},
          {"d_ancient_alarm.kvr", "7", "7$1$0$1", 40 * kDay, 100, 1}},
         {{"p_old.jpg", 100 * kDay}},
         [](CatalogueRetentionPolicy* p) {
             // At 10 days a_old.kvr is past the 7-day limit, while c_old_alarm.kvr, just as old,
             // falls under the 30-day alarm limit and stays. At 40 days d_ancient_alarm.kvr is
             // past both. The 100-day picture stays because no picture limit is set.
             p->nMaxAgeSeconds = 7 * kDay;
             p->nAlarmMaxAgeSeconds = 30 * kDay;
         },
         {"b_new.kvr", "c_old_alarm.kvr"},
         {"p_old.jpg"},
         {"Record/a_old.kvr", "Record/d_ancient_alarm.kvr"}},
        {"bytes of the whole catalogue, oldest first",
         {{"a.kvr", "7", "7$1$0$1", 3 * kDay},
          {"b.kvr", "8", "8$1$0$1", 2 * kDay},
          {"c.kvr", "7", "7$1$0$1", 1 * kDay}},
         {},
         [](CatalogueRetentionPolicy* p) { p->nMaxBytes = 250; },
         {"b.kvr", "c.kvr"},
         {},
         {"Record/a.kvr"}},
        {"bytes per device: only that device's oldest",
         {{"z_dev7_oldest.kvr", "7", "7$1$0$1", 9 * kDay},
          {"x_dev8_old.kvr", "8", "8$1$0$1", 5 * kDay},
          {"y_dev8_new.kvr", "8", "8$1$0$2", 1 * kDay}},
         {},
         [](CatalogueRetentionPolicy* p) {
             // Device 8 holds 200 bytes against 100, so its older recording goes. The recording of
             // device 7 is older still but lies outside the scope.
             RetentionScopeLimit s;
             s.strDevID = "8";
             s.nMaxBytes = 100;
             p->vecScopes.push_back(s);
         },
         {"y_dev8_new.kvr", "z_dev7_oldest.kvr"},
         {},
         {"Record/x_dev8_old.kvr"}},
        {"age and bytes per channel",
         {{"ch1_old.kvr", "7", "7$1$0$1", 2 * kDay},
          {"ch2_old.kvr", "7", "7$1$0$2", 2 * kDay},
          {"ch3_a.kvr", "7", "7$1$0$3", 3 * 3600},
          {"ch3_b.kvr", "7", "7$1$0$3", 2 * 3600},
          {"ch3_c.kvr", "7", "7$1$0$3", 1 * 3600}},
         {},
         [](CatalogueRetentionPolicy* p) {
             // One variable is pushed twice, so what the first scope set must be overwritten for
             // the second. ch1_old.kvr is as old as ch2_old.kvr but has no scope of its own and
             // stays.
             RetentionScopeLimit s;
             s.strDevID = "7";
             s.strChnlID = "7$1$0$2";
             s.nMaxAgeSeconds = kDay;
             p->vecScopes.push_back(s);
             s.strChnlID = "7$1$0$3";
             // Takes the age limit of the scope before back off, leaving bytes alone to decide.
             // Channel 3 holds 300 bytes: removing ch3_a leaves 200, still over 150, and removing
             // ch3_b leaves 100.
             s.nMaxAgeSeconds = -1;
             s.nMaxBytes = 150;
             p->vecScopes.push_back(s);
         },
         {"ch1_old.kvr", "ch3_c.kvr"},
         {},
         {"Record/ch2_old.kvr", "Record/ch3_a.kvr", "Record/ch3_b.kvr"}},
        {"pictures on their own limits",
         {{"r_old.kvr", "7", "7$1$0$1", 50 * kDay}},
         {{"p1.jpg", 3 * kDay}, {"p2.jpg", 2 * kDay}, {"p3.jpg", 1 * kDay}, {"p0.jpg", 20 * kDay}},
         [](CatalogueRetentionPolicy* p) {
             // Age takes p0.jpg at 20 days. The other three make 30 bytes against 20, so the
             // oldest of them, p1.jpg, goes too. The 50-day recording shows that picture limits do
             // not reach recordings.
             p->nPictureMaxAgeSeconds = 10 * kDay;
             p->nPictureMaxBytes = 20;
         },
         {"r_old.kvr"},
         {"p2.jpg", "p3.jpg"},
         {"Picture/p0.jpg", "Picture/p1.jpg"}},
        {"protected and in-progress recordings stay and do not count",
         {{"a_protected.kvr", "7", "7$1$0$1", 9 * kDay, 100, 0, true},
          {"b_in_progress.kvr", "7", "7$1$0$1", 9 * kDay, 100, 0, false, true},
          {"c_old.kvr", "7", "7$1$0$1", 9 * kDay},
          {"d.kvr", "7", "7$1$0$1", 2 * kDay},
          {"e.kvr", "7", "7$1$0$1", 1 * kDay}},
         {},
         [](CatalogueRetentionPolicy* p) {
             // Age removes c_old.kvr; d and e then make 200 bytes against 100, so d goes and e
             // fits exactly. If the protected or in-progress recording counted towards the bytes,
             // e would have to go as well.
             p->nMaxAgeSeconds = 5 * kDay;
             p->nMaxBytes = 100;
         },
         {"a_protected.kvr", "b_in_progress.kvr", "e.kvr"},
         {},
         {"Record/c_old.kvr", "Record/d.kvr"}},
        {"a policy without limits removes nothing",
         {{"a.kvr", "7", "7$1$0$1", 900 * kDay}},
         {{"p.jpg", 900 * kDay}},
         [](CatalogueRetentionPolicy*) {},
         {"a.kvr"},
         {"p.jpg"},
         {}},
    };
}

TEST_F(KeeperFixture, PoliciesRemoveWhatTheirLimitsSayAndNothingElse) {
    for (const PolicyCase& c : PolicyCases()) {
        SCOPED_TRACE(c.what);
        // Each case in a catalogue of its own.
        keeper.reset();
        {
            // A connection of its own, closed at the end of the block before Build fills the
            // tables again. Only rows are cleared; files kept by an earlier case may stay on disk,
            // since the Kept... readers start from the rows.
            TestDb db(tmp.Join("cat.db"));
            db.Exec("DELETE FROM LocalRec");
            db.Exec("DELETE FROM PicCapture");
            // IF EXISTS lets the reset pass when the table is not there.
            db.Exec("DROP TABLE IF EXISTS RetentionProtected");
            db.Exec("DELETE FROM LocalRecPending");
        }
        Build(c.recs, c.pics);
        // A fatal failure inside Build returns only from Build, so without this check the loop
        // would go on with a half-built catalogue or no keeper.
        if (HasFatalFailure()) return;
        CatalogueRetentionPolicy policy;
        c.set(&policy);
        ASSERT_EQ(0, keeper->SetPolicy(&policy));
        clock.Advance(1000);  // the first tick applies it whole
        EXPECT_EQ(c.keptRecs, KeptRecordings());
        EXPECT_EQ(c.keptPics, KeptPictures());
        for (const std::string& f : c.goneFiles)
            EXPECT_FALSE(std::filesystem::exists(tmp.Join(f))) << f;
        // Counts files, not rows: a recording with alarm rows adds one. The keeper is new for each
        // case, so its counters hold this pass alone.
        EXPECT_EQ(static_cast<int64_t>(c.goneFiles.size()), Counters().nFilesRemoved);
        EXPECT_EQ(0, Counters().nLastResult);
        EXPECT_EQ(1, Counters().nPolicyRuns);
    }
}

TEST_F(KeeperFixture, PolicyIsReappliedEachPeriodOnItsOwnTimer) {
    Build({{"a.kvr", "7", "7$1$0$1", 3 * kDay}, {"b.kvr", "7", "7$1$0$1", 12 * 3600, 300}}, {});
    CatalogueRetentionPolicy policy;
    policy.nMaxAgeSeconds = kDay;
    policy.nPolicyPeriodSeconds = 60;
    ASSERT_EQ(0, keeper->SetPolicy(&policy));
    // Nothing before the first tick.
    clock.Advance(999);
    EXPECT_EQ((std::vector<std::string>{"a.kvr", "b.kvr"}), KeptRecordings());
    clock.Advance(1);
    EXPECT_EQ((std::vector<std::string>{"b.kvr"}), KeptRecordings());

    // A day later b is old too: gone at the next period, not before.
    clock.SetWallMs(clock.NowMs() + kDay * 1000);
    // Reaches 60 s, one second short of the second pass. Moving the wall time on by a day did not
    // bring the pass forward, so the period does not follow the wall clock.
    clock.Advance(59 * 1000);
    EXPECT_EQ((std::vector<std::string>{"b.kvr"}), KeptRecordings());
    EXPECT_EQ(1, Counters().nPolicyRuns);
    clock.Advance(1000);
    EXPECT_TRUE(KeptRecordings().empty());
    RetentionKeeperCounters c = Counters();
    EXPECT_EQ(2, c.nPolicyRuns);
    EXPECT_EQ(2, c.nRowsRemoved);
    EXPECT_EQ(2, c.nFilesRemoved);
    // The 100 bytes of a.kvr and the 300 of b.kvr.
    EXPECT_EQ(400, c.nBytesRemoved);
    EXPECT_EQ(0, c.nFreeSpaceRuns);

    // Cleared: no pass any more, whatever is old.
    Build({{"c.kvr", "7", "7$1$0$1", 30 * kDay}}, {}, false);
    // The keeper that ran the two passes is still in use, so the count must stay at 2 over the
    // next 120 s, in which two more periods would have fallen due.
    ASSERT_EQ(0, keeper->ClearPolicy());
    clock.Advance(120 * 1000);
    EXPECT_EQ((std::vector<std::string>{"c.kvr"}), KeptRecordings());
    EXPECT_EQ(2, Counters().nPolicyRuns);
}

// No age or byte limit is set, so whatever goes here goes for free space alone. The two oldest
// recordings are protected or in progress and must be passed over.
TEST_F(KeeperFixture, FreeSpaceMinimumIsRestoredWithinATickOnASmallVolume) {
    // A local of the test body is destroyed before the fixture's members, which is why the keeper
    // is released by hand at the end.
    FaultPlatform platform;
    ScopedPlatform scopedPlatform(&platform);
    Build({{"a_protected.kvr", "7", "7$1$0$1", 9 * kDay, 100, 0, true},
           {"b_in_progress.kvr", "7", "7$1$0$1", 8 * kDay, 100, 0, false, true},
           {"c.kvr", "7", "7$1$0$1", 7 * kDay},
           {"d.kvr", "7", "7$1$0$1", 6 * kDay},
           {"e.kvr", "7", "7$1$0$1", 5 * kDay}},
          {});
    platform.SetFreeSpace(2000);
    CatalogueRetentionPolicy policy;
    policy.nMinFreeBytes = 1100;
    ASSERT_EQ(0, keeper->SetPolicy(&policy));
    // Enough free: nothing goes.
    clock.Advance(3000);
    EXPECT_EQ(5u, KeptRecordings().size());
    EXPECT_EQ(0, Counters().nFreeSpaceRuns);

    // The volume fills (a writer's bytes): the next tick removes the
    // oldest it may until the minimum is back.
    platform.SetFreeSpace(950);
    // From 950 free bytes, removing c gives 1050, still under 1100; removing d gives 1150 and the
    // pass stops, so e stays.
    clock.Advance(1000);
    EXPECT_EQ((std::vector<std::string>{"a_protected.kvr", "b_in_progress.kvr", "e.kvr"}),
              KeptRecordings());
    RetentionKeeperCounters c = Counters();
    EXPECT_EQ(1, c.nFreeSpaceRuns);
    EXPECT_EQ(200, c.nBytesRemoved);
    EXPECT_EQ(2, c.nFilesRemoved);
    // The fake volume gets the bytes of removed files back: 950 + 200.
    EXPECT_EQ(1150, platform.FreeSpace(recDir.c_str()));

    // Back over the minimum: quiet again.
    clock.Advance(5000);
    EXPECT_EQ(1, Counters().nFreeSpaceRuns);
    keeper.reset();  // before the platform goes
}

TEST_F(KeeperFixture, AVolumeKnownOnlyFromARecordingInProgressIsWatched) {
    // No recording catalogued yet: the folder comes from the recording
    // being written; the oldest pictures on its volume make the room.
    FaultPlatform platform;
    ScopedPlatform scopedPlatform(&platform);
    Build({}, {{"p1.jpg", 3 * kDay}, {"p2.jpg", 2 * kDay}, {"p3.jpg", 1 * kDay}});
    MarkInProgress("live.kvr");
    // Needs 20 and has 5. Each picture gives back 10: p1.jpg makes 15, p2.jpg makes 25, so p3.jpg
    // stays.
    platform.SetFreeSpace(5);
    CatalogueRetentionPolicy policy;
    policy.nMinFreeBytes = 20;
    ASSERT_EQ(0, keeper->SetPolicy(&policy));
    clock.Advance(1000);
    EXPECT_EQ((std::vector<std::string>{"p3.jpg"}), KeptPictures());
    EXPECT_EQ(1, Counters().nFreeSpaceRuns);
    keeper.reset();  // before the platform goes
}

TEST_F(KeeperFixture, ProtectionIsKeptInTheCatalogueUntilUnprotected) {
    // a.kvr has two rows, one plain and one alarm, which is what lets the end of the test
    // unprotect it through a different row than the one protected.
    Build({{"a.kvr", "7", "7$1$0$1", 9 * kDay, 100, 1, true}, {"b.kvr", "7", "7$1$0$1", 9 * kDay}}, {});
    EXPECT_EQ(-1, keeper->Protect(999999));
    EXPECT_EQ(-1, keeper->Unprotect(999999));
    const int32_t nID = RecordID("a.kvr");
    EXPECT_EQ(0, keeper->Protect(nID));  // again: no harm
    EXPECT_EQ((std::vector<std::string>{"1"}), Column("SELECT COUNT(*) FROM RetentionProtected"));

    // A keeper made later honours it.
    keeper.reset(IRetentionKeeper::Create(&handler));
    // The new keeper was made before reset() released the old one, so its protection can come only
    // from the catalogue.
    ASSERT_NE(nullptr, keeper);
    CatalogueRetentionPolicy policy;
    policy.nMaxAgeSeconds = kDay;
    policy.nPolicyPeriodSeconds = 10;
    ASSERT_EQ(0, keeper->SetPolicy(&policy));
    clock.Advance(1000);
    // Both recordings are 9 days old against a limit of one; protection alone tells them apart.
    EXPECT_EQ((std::vector<std::string>{"a.kvr"}), KeptRecordings());
    // Any row of the file frees it.
    const std::vector<std::string> alarmRow =
        Column("SELECT MAX(nID) FROM LocalRec WHERE szFileName = 'a.kvr'");
    ASSERT_EQ(1u, alarmRow.size());
    EXPECT_EQ(0, keeper->Unprotect(std::stoi(alarmRow[0])));
    // One full period of 10 s after the first pass, so a.kvr meets a second pass, now without
    // protection.
    clock.Advance(10 * 1000);
    EXPECT_TRUE(KeptRecordings().empty());
}

TEST_F(KeeperFixture, BadPoliciesAreRefusedAndThePolicyInForceStays) {
    Build({{"a.kvr", "7", "7$1$0$1", 3 * kDay}}, {});
    CatalogueRetentionPolicy keep;
    // Far above the 3 days of a.kvr, so the file survives as long as this policy is the one in
    // force.
    keep.nMaxAgeSeconds = 100 * kDay;
    ASSERT_EQ(0, keeper->SetPolicy(&keep));
    const std::vector<std::function<void(CatalogueRetentionPolicy*)>> bad = {
        [](CatalogueRetentionPolicy* p) { p->nMaxBytes = -5; },
        [](CatalogueRetentionPolicy* p) { p->nMinFreeBytes = -2; },
        [](CatalogueRetentionPolicy* p) { p->nPolicyPeriodSeconds = 0; },
        [](CatalogueRetentionPolicy* p) {
            // Refused because alarm recordings would be kept for less time than ordinary ones.
            p->nMaxAgeSeconds = 10;
            p->nAlarmMaxAgeSeconds = 5;
        },
        [](CatalogueRetentionPolicy* p) {
            RetentionScopeLimit s;
            s.nMaxBytes = 1;  // no device
            p->vecScopes.push_back(s);
        },
    };
    for (size_t i = 0; i < bad.size(); ++i) {
        CatalogueRetentionPolicy p;
        // Makes an accepted bad policy visible: a.kvr would be gone after the tick. The case that
        // sets 10 seconds instead would remove it just the same.
        p.nMaxAgeSeconds = 0;  // would remove everything
        bad[i](&p);
        EXPECT_EQ(-1, keeper->SetPolicy(&p)) << i;
    }
    EXPECT_EQ(-1, keeper->SetPolicy(nullptr));
    EXPECT_EQ(-1, keeper->GetCounters(nullptr));
    clock.Advance(1000);
    EXPECT_EQ((std::vector<std::string>{"a.kvr"}), KeptRecordings());
    // The one pass belongs to the good policy, which the refusals left running.
    EXPECT_EQ(1, Counters().nPolicyRuns);
}

TEST_F(KeeperFixture, ALongPassGoesInSlicesOneATickAndPlansAgain) {
    Build({{"a.kvr", "7", "7$1$0$1", 9 * kDay},
           {"b.kvr", "7", "7$1$0$1", 8 * kDay},
           {"c.kvr", "7", "7$1$0$1", 7 * kDay},
           {"d.kvr", "7", "7$1$0$1", 6 * kDay},
           {"e.kvr", "7", "7$1$0$1", 5 * kDay},
           {"f_new.kvr", "7", "7$1$0$1", 3600}},
          {}, false);
    // Built directly because Create offers no way to set the slice; the 2 limits a pass to two
    // recordings.
    CRetentionKeeper* pSliced = new CRetentionKeeper(clock, 2);
    // Ownership passes on before Open, so the keeper is released even when the assertion on Open
    // ends the test.
    keeper.reset(pSliced);
    ASSERT_TRUE(pSliced->Open(handler.CatalogueFile(), handler.WriteGate()));
    CatalogueRetentionPolicy policy;
    policy.nMaxAgeSeconds = kDay;
    ASSERT_EQ(0, keeper->SetPolicy(&policy));
    // Five recordings are older than a day, so the slices take 2, 2 and 1, oldest first. Work left
    // over brings the next pass at the next tick without waiting for the period.
    const std::vector<std::vector<std::string>> afterTick = {
        {"c.kvr", "d.kvr", "e.kvr", "f_new.kvr"},
        {"e.kvr", "f_new.kvr"},
        {"f_new.kvr"},
        {"f_new.kvr"},
    };
    for (size_t i = 0; i < afterTick.size(); ++i) {
        clock.Advance(1000);
        EXPECT_EQ(afterTick[i], KeptRecordings()) << "tick " << i + 1;
    }
    // Three passes; the fourth tick had nothing left over and no period.
    EXPECT_EQ(3, Counters().nPolicyRuns);
    EXPECT_EQ(5, Counters().nFilesRemoved);
}

// Covers a handler that was constructed but not initialised, and no handler at all; both give a
// null keeper.
TEST(RetentionKeeperCreate, RefusesAHandlerNotInitialised) {
    CDBHandler handler;
    EXPECT_EQ(nullptr, IRetentionKeeper::Create(&handler));
    EXPECT_EQ(nullptr, IRetentionKeeper::Create(nullptr));
}

}  // namespace
}  // namespace picrec_test
