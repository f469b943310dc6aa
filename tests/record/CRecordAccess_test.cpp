/*
 * Drives the recording component through create, start, feed and stop, then compares the files on
 * disk with the rows that reached the catalogue. Creating a recording already claims its name and
 * opens its file; stopping it writes out what is still queued, frees the name and hands the final
 * row to the component's queue. Stream data is written in the background, so tests poll the
 * written count, and they call WaitIdle before they read rows. The fixture's clock moves only when
 * a test moves it, so recordings with equal titles collide on one file name unless a counter
 * separates them. Remaining tests cover forwarding to the catalogue handler, file storage, a full
 * disk and the state after Uninit.
 */
#include "record/CRecordAccess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "RecordAccessFixture.h"
#include "support/FaultPlatform.h"

namespace ZNT {
namespace {

using picrec_test::FakeCatalogue;
using picrec_test::FileExists;
using picrec_test::FaultPlatform;
using picrec_test::ScopedPlatform;
using picrec_test::IsDirectory;
using picrec_test::kStartMs;
using picrec_test::kStartText;
using picrec_test::MakeBytes;
using picrec_test::MockDBHandler;
using picrec_test::ReadFile;
using picrec_test::ScopedCurrentDir;
using picrec_test::WaitUntil;
using picrec_test::WriteFile;
using ::testing::_;
using ::testing::Return;
using ::testing::StrEq;

class CRecordAccessTest : public picrec_test::RecordAccessFixture {};

TEST_F(CRecordAccessTest, NamesTheFileFromDeviceChannelStreamAndLocalTime) {
    // Longer than both limits checked below: a file name keeps 99 characters of each part, a
    // catalogue title keeps 127.
    const std::string s150(150, 'x');
    // The table covers stream types 1 to 3 (main, sub1, sub2) and type 4, which has no text and so
    // leaves two underscores in a row. Provider 1 gives .kvr and provider 2 .kvq. Characters that
    // Windows forbids in names each become one underscore, while dots stay: a channel called ".."
    // is kept as it is, since within a longer name it no longer means the parent folder.
    struct Case {
        std::string dev, chnl;
        int nStreamType, nProvider;
        std::string expected;  // without the time and extension
        const char* ext;
    } cases[] = {
        {"Gate2", "Door", 1, 1, "Gate2_Door_main_", ".kvr"},
        {"Gate2", "Door", 2, 2, "Gate2_Door_sub1_", ".kvq"},
        {"Gate2", "Door", 3, 1, "Gate2_Door_sub2_", ".kvr"},
        {"Gate2", "Door", 4, 1, "Gate2_Door__", ".kvr"},
        {"Gate2", "A/B", 1, 1, "Gate2_A_B_main_", ".kvr"},
        {"a/b:c*d?e\"f\\g<h>i|j", "..", 1, 1, "a_b_c_d_e_f_g_h_i_j_.._main_", ".kvr"},
        {s150, s150, 1, 1, std::string(99, 'x') + "_" + std::string(99, 'x') + "_main_", ".kvr"},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        const std::string sub = folder + "/c" + std::to_string(i++);
        const int id = access->CreateRecord(1, "105$1$0$3", c.nStreamType, sub.c_str(), c.dev,
                                            c.chnl, 0, c.nProvider);
        ASSERT_GE(id, 1);
        const std::string name = c.expected + kStartText + c.ext;
        // The reported path joins folder and name with a backslash on all platforms, while the
        // check on disk below uses a slash. It has to be read before the stop, after which the id
        // has no path.
        EXPECT_EQ(access->GetRecordFilePath(id), sub + "\\" + name);
        EXPECT_TRUE(FileExists(sub + "/" + name));
        EXPECT_EQ(access->StopRecord(id), 0);
    }
    // StopRecord only queues the row, so reading the catalogue before the queue is idle could miss
    // the last ones.
    ASSERT_TRUE(access->WaitIdle());

    const std::vector<LocalRecordInfo> rows = catalogue.Rows();
    ASSERT_EQ(rows.size(), 7u);
    // The device id is the part of the channel id before the first '$': "105$1$0$3" gives "105".
    EXPECT_STREQ(rows[0].szDevID, "105");
    EXPECT_STREQ(rows[0].szChnlID, "105$1$0$3");
    EXPECT_EQ(rows[1].nProvider, 2);
    EXPECT_STREQ(rows[4].szChnlTitle, "A/B");  // titles keep the name as given
    EXPECT_STREQ(rows[5].szDevTitle, "a/b:c*d?e\"f\\g<h>i|j");
    EXPECT_EQ(std::string(rows[6].szDevTitle), std::string(127, 'x'));
    EXPECT_EQ(std::string(rows[6].szChnlTitle), std::string(127, 'x'));
    EXPECT_EQ(rows[0].nStartTime, kStartMs / 1000);
    EXPECT_FALSE(rows[0].bIsAlarm);
}

TEST_F(CRecordAccessTest, RefusedRequestsLeaveNoFile) {
    // Providers 0 and 3 lie just outside the accepted 1 and 2. Together with the null folder they
    // must be refused before the folder is made, which is why the directory check follows these
    // calls and precedes any creation that could succeed.
    EXPECT_EQ(access->CreateRecord(1, "c", 1, folder.c_str(), "d", "c", 0, 0), -1);
    EXPECT_EQ(access->CreateRecord(1, "c", 1, folder.c_str(), "d", "c", 0, 3), -1);
    EXPECT_EQ(access->CreateRecord(1, "c", 1, nullptr, "d", "c", 0, 1), -1);
    EXPECT_EQ(access->CreateAlarmRecord(1, "c", 1, 5, 100, "dev", nullptr, "d", "c", 0, 1), -1);
    EXPECT_FALSE(IsDirectory(folder));
    EXPECT_EQ(access->GetRecordFilePath(1), "");

    // A folder the file storage refuses: nothing is opened.
    const std::string tooLong = folder + "/" + std::string(600, 'f');
    EXPECT_EQ(access->CreateRecord(1, "c", 1, tooLong.c_str(), "d", "c", 0, 1), -1);
}

// The channel id, the alarm device and the appended alarm's device are null here. The two rows are
// the appended alarm and the recording's own, and both must hold empty strings.
TEST_F(CRecordAccessTest, NullTextsCountAsEmpty) {
    const int id = access->CreateAlarmRecord(1, nullptr, 1, 5, 100, nullptr, folder.c_str(), "d",
                                             "c", 0, 1);
    ASSERT_GE(id, 1);
    EXPECT_EQ(access->AppendAlarmRecord(id, 6, nullptr, 200), 0);
    EXPECT_EQ(access->StopRecord(id), 0);
    ASSERT_TRUE(access->WaitIdle());
    const std::vector<LocalRecordInfo> rows = catalogue.Rows();
    ASSERT_EQ(rows.size(), 2u);
    for (const LocalRecordInfo& r : rows) {
        EXPECT_STREQ(r.szChnlID, "");
        EXPECT_STREQ(r.szDevID, "");
        EXPECT_STREQ(r.szAlarmDevId, "");
    }
}

// A name is taken if a file of that name is in the folder or a live session holds it. The first
// recording gets the plain name; the foreign file occupies _1, so the next two get _2 and _3.
TEST_F(CRecordAccessTest, NamesInTheSameSecondGetACounterBeforeTheExtension) {
    const std::string plain = std::string("Gate2_Door_main_") + kStartText;
    const int first = Create(1);
    ASSERT_GE(first, 1);
    // A third party's file is not touched either.
    WriteFile(NativeFile(plain + "_1.kvr"), "foreign");
    const int second = Create(2);
    const int third = Create(3);
    ASSERT_GE(second, 1);
    ASSERT_GE(third, 1);
    EXPECT_EQ(access->GetRecordFilePath(first), folder + "\\" + plain + ".kvr");
    EXPECT_EQ(access->GetRecordFilePath(second), folder + "\\" + plain + "_2.kvr");
    EXPECT_EQ(access->GetRecordFilePath(third), folder + "\\" + plain + "_3.kvr");

    // A live session keeps its name even when its file went from the disk.
    // Windows refuses to remove a file that is open: there the file stays.
    const std::string live = folder + "\\" + plain + ".kvr";
#if defined(_WIN32)
    EXPECT_EQ(nox::NPlatform::Current().RemoveFile(live.c_str()), -1);
#else
    // POSIX removes the directory entry although the session still has the file open. The plain
    // name is now missing on disk and held by the session alone, so the fourth recording must go
    // on to _4 instead of reusing it.
    ASSERT_EQ(nox::NPlatform::Current().RemoveFile(live.c_str()), 0);
#endif
    const int fourth = Create(4);
    EXPECT_EQ(access->GetRecordFilePath(fourth), folder + "\\" + plain + "_4.kvr");

    const int ids[] = {first, second, third, fourth};
    for (int id : ids) {
        ASSERT_EQ(access->StartRecord(id, true), 0);
        // Feeding by id works because the first four ids of a new component are 1 to 4, the same
        // values that were given to Create as stream handles. Thus "data2" must end up in the
        // second recording's file.
        ASSERT_EQ(Feed(static_cast<uint32_t>(id), "data" + std::to_string(id)), 0);
    }
    for (int id : ids) ASSERT_EQ(access->StopRecord(id), 0);
    EXPECT_EQ(ReadFile(NativeFile(plain + "_1.kvr")), "foreign");
    EXPECT_EQ(ReadFile(NativeFile(plain + "_2.kvr")), "data2");
    EXPECT_EQ(ReadFile(NativeFile(plain + "_3.kvr")), "data3");
    EXPECT_EQ(ReadFile(NativeFile(plain + "_4.kvr")), "data4");
}

TEST_F(CRecordAccessTest, FilePathIsTheSameWithOrWithoutTrailingBackslash) {
    // A folder that already ends in a backslash must not get a second one in the reported path.
    const std::string withSep = folder + "\\";
    const int a = access->CreateRecord(1, "c", 1, folder.c_str(), "A", "c", 0, 1);
    const int b = access->CreateRecord(2, "c", 1, withSep.c_str(), "B", "c", 0, 1);
    const std::string tail = std::string("_c_main_") + kStartText + ".kvr";
    EXPECT_EQ(access->GetRecordFilePath(a), folder + "\\A" + tail);
    EXPECT_EQ(access->GetRecordFilePath(b), folder + "\\B" + tail);
    EXPECT_TRUE(FileExists(NativeFile("A" + tail)));
    EXPECT_TRUE(FileExists(NativeFile("B" + tail)));
}

TEST_F(CRecordAccessTest, WithAnEmptyFolderThePathIsTheNameInTheCurrentDirectory) {
    // The working directory is moved to the test's temporary folder first, because with an empty
    // folder the file is opened relative to it. The reported path must then have no leading
    // backslash, which would point to the root of the drive.
    ScopedCurrentDir cwd(dir.path());
    const int id = access->CreateRecord(1, "c", 1, "", "A", "c", 0, 1);
    ASSERT_GE(id, 1);
    const std::string name = std::string("A_c_main_") + kStartText + ".kvr";
    EXPECT_EQ(access->GetRecordFilePath(id), name) << "where the file was opened, not the root";
    EXPECT_TRUE(FileExists(dir.Join(name)));
    EXPECT_EQ(access->StopRecord(id), 0);
}

TEST_F(CRecordAccessTest, RecordingsCreatedAtOnceInOneSecondInTheirOwnFoldersGetTheirOwnNames) {
    const int kThreads = 8;
    std::atomic<int> nReady{0};
    std::vector<int> ids(kThreads, -1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const std::string own = dir.Join("f" + std::to_string(t));
            // Each thread announces itself and spins until all eight have, so that the creations
            // overlap as much as possible. Without this the first thread could finish before the
            // last one starts, and a race between choosing a name and claiming it would go
            // unnoticed.
            ++nReady;
            while (nReady.load() < kThreads) std::this_thread::yield();
            // Each thread writes only its own slot of the presized vector, so no lock is needed;
            // the joins below make the ids visible to the test thread.
            ids[t] = access->CreateRecord(static_cast<uint32_t>(t + 1), "c", 1, own.c_str(), "A",
                                          "c", 0, 1);
        });
    }
    for (std::thread& t : threads) t.join();
    std::set<std::string> names;
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_GE(ids[t], 1);
        const std::string path = access->GetRecordFilePath(ids[t]);
        // Only the name after the last backslash is compared, since the folders differ anyway.
        // Eight distinct names, one of them without a counter, show that names are claimed across
        // folders and not per folder.
        names.insert(path.substr(path.rfind('\\') + 1));
    }
    EXPECT_EQ(static_cast<size_t>(kThreads), names.size());
    EXPECT_EQ(1u, names.count(std::string("A_c_main_") + kStartText + ".kvr"));
    for (int id : ids) EXPECT_EQ(access->StopRecord(id), 0);
}

// A live recording's name is taken in every folder; its stop, or a creation
// that failed, frees the name again.
TEST_F(CRecordAccessTest, ANameIsFreeInOtherFoldersOnceItsRecordingStoppedOrFailed) {
    auto create = [&](const std::string& own) {
        return access->CreateRecord(1, "c", 1, own.c_str(), "A", "c", 0, 1);
    };
    auto nameOf = [&](int id) {
        const std::string path = access->GetRecordFilePath(id);
        return path.substr(path.rfind('\\') + 1);
    };
    const std::string base = std::string("A_c_main_") + kStartText;
    const int id1 = create(dir.Join("f1"));
    const int id2 = create(dir.Join("f2"));
    ASSERT_GE(id1, 1);
    ASSERT_GE(id2, 1);
    EXPECT_EQ(nameOf(id1), base + ".kvr");
    EXPECT_EQ(nameOf(id2), base + "_1.kvr");
    // A file where the folder should be: its file cannot be opened.
    WriteFile(dir.Join("plain"), "x");
    // This attempt passes over the plain name and _1, both live, and so claims _2 before the open
    // fails. If the failure kept that claim, id4 below would get _3.
    EXPECT_EQ(create(dir.Join("plain") + "/sub"), -1);

    ASSERT_EQ(access->StopRecord(id1), 0);
    // New folders are used because f1 still holds the stopped recording's file, which would block
    // the plain name there. id3 takes the freed plain name; id4 then finds that and _1 live and
    // gets _2.
    const int id3 = create(dir.Join("f3"));
    const int id4 = create(dir.Join("f4"));
    ASSERT_GE(id3, 1);
    ASSERT_GE(id4, 1);
    EXPECT_EQ(nameOf(id3), base + ".kvr");    // stopped in f1: free elsewhere
    EXPECT_EQ(nameOf(id4), base + "_2.kvr");  // the failed creation's name
    for (int id : {id2, id3, id4}) EXPECT_EQ(access->StopRecord(id), 0);
}

// Starting a started session succeeds again, but a stop ends the session for good: the second stop
// answers -1, the path is empty, and no second row is added. Id 99 was never handed out and is
// refused by start, stop and append alike.
TEST_F(CRecordAccessTest, StartAndStopTwiceAndUnknownIds) {
    const int id = Create(1);
    ASSERT_GE(id, 1);
    EXPECT_EQ(access->StartRecord(id), 0);
    EXPECT_EQ(access->StartRecord(id, true), 0);
    EXPECT_EQ(access->StopRecord(id), 0);
    EXPECT_EQ(access->StopRecord(id), -1);
    EXPECT_EQ(access->GetRecordFilePath(id), "");

    EXPECT_EQ(access->StartRecord(99), -1);
    EXPECT_EQ(access->StopRecord(99), -1);
    EXPECT_EQ(access->AppendAlarmRecord(99, 1, "x", 0), -1);
    ASSERT_TRUE(access->WaitIdle());
    EXPECT_EQ(catalogue.Rows().size(), 1u);
}

TEST_F(CRecordAccessTest, StopCataloguesTheRecordingAndEveryAlarmWithOneEndAndLength) {
    const int id = access->CreateAlarmRecord(9, "105$2", 2, 4, 1000, "alarmdev", folder.c_str(),
                                             "Gate2", "Door", 0, 1);
    ASSERT_GE(id, 1);
    ASSERT_EQ(access->StartRecord(id, true), 0);
    ASSERT_EQ(Feed(9, "0123456789"), 0);
    EXPECT_EQ(access->AppendAlarmRecord(id, 7, "second", 2000), 0);
    EXPECT_EQ(access->AppendAlarmRecord(id, 8, "third", 3000), 0);
    ASSERT_TRUE(WaitUntil([&] { return Written(id) == 10; }));
    // The end time is taken at the stop, so the clock has to move before it: 5000 ms later gives
    // an end 5 seconds after the start in all three rows.
    clock.SetWallMs(kStartMs + 5000);
    ASSERT_EQ(access->StopRecord(id), 0);
    ASSERT_TRUE(access->WaitIdle());

    const std::vector<LocalRecordInfo> rows = catalogue.Rows();
    ASSERT_EQ(rows.size(), 3u);  // the two alarms, then the recording's own row
    const std::string name = std::string("Gate2_Door_sub1_") + kStartText + ".kvr";
    // An appended alarm is queued for the catalogue at once, while the recording's own row follows
    // at the stop. So types 7 and 8 come before 4, the type given at creation. The alarm rows must
    // still show the final end time and length, which were unknown when they were appended.
    const int types[] = {7, 8, 4};
    const char* devs[] = {"second", "third", "alarmdev"};
    const int64_t times[] = {2000, 3000, 1000};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(std::string(rows[i].szFileName), name);
        EXPECT_STREQ(rows[i].szFilePath, folder.c_str());
        EXPECT_STREQ(rows[i].szDevID, "105");
        EXPECT_EQ(rows[i].nStartTime, kStartMs / 1000);
        EXPECT_EQ(rows[i].nEndTime, kStartMs / 1000 + 5);
        EXPECT_EQ(rows[i].nLenth, 10);
        EXPECT_TRUE(rows[i].bIsAlarm);
        EXPECT_EQ(rows[i].nAlarmType, types[i]);
        EXPECT_STREQ(rows[i].szAlarmDevId, devs[i]);
        EXPECT_EQ(rows[i].AlarmOccurTime, times[i]);
    }
    EXPECT_EQ(ReadFile(NativeFile(name)), "0123456789");
}

TEST_F(CRecordAccessTest, EveryStreamIsInItsFileByteForByte) {
    const int kStreams = 4;
    std::vector<int> ids;
    for (int i = 0; i < kStreams; ++i) {
        ids.push_back(Create(100 + i, 0, "Dev" + std::to_string(i)));
        ASSERT_GE(ids.back(), 1);
        ASSERT_EQ(access->StartRecord(ids.back(), true), 0);
    }
    std::vector<std::string> fed(kStreams);
    std::vector<std::thread> producers;
    for (int i = 0; i < kStreams; ++i) {
        producers.emplace_back([&, i] {
            // A fixed seed per stream makes a failing run repeatable. About half the chunks are 1
            // to 64 bytes and the others up to 1 MiB, which mixes many small blocks with large
            // ones.
            std::mt19937 rng(1234 + i);
            picrec_test::Backlog backlog([&] { return Written(ids[i]); });
            while (fed[i].size() < (4u << 20)) {
                const size_t n = (rng() % 2) ? 1 + rng() % 64 : 1 + rng() % (1u << 20);
                const std::string chunk = MakeBytes(n, rng());
                // Holds the producer back until the writer has caught up enough for this chunk,
                // since Feed's result is not checked here and a refused chunk would show up only
                // as a difference in the file. If no room comes, the thread ends early and fed[i]
                // still lists just what was handed over.
                if (!backlog.WaitForRoom(n)) return;
                Feed(100 + i, chunk);
                fed[i] += chunk;
            }
        });
    }
    for (std::thread& t : producers) t.join();
    // Stopped with data still queued: the stop writes it out, and the
    // catalogued length counts it.
    for (int i = 0; i < kStreams; ++i) ASSERT_EQ(access->StopRecord(ids[i]), 0);
    ASSERT_TRUE(access->WaitIdle());
    const std::vector<LocalRecordInfo> rows = catalogue.Rows();
    ASSERT_EQ(rows.size(), static_cast<size_t>(kStreams));
    // Rows arrive in the order of the stops, so row i belongs to stream i. The contents are
    // compared inside EXPECT_TRUE so that a mismatch does not print megabytes of data.
    for (int i = 0; i < kStreams; ++i) {
        const std::string name = "Dev" + std::to_string(i) + "_Door_main_" + kStartText + ".kvr";
        EXPECT_TRUE(ReadFile(NativeFile(name)) == fed[i]) << name;
        EXPECT_EQ(std::string(rows[i].szFileName), name);
        EXPECT_EQ(rows[i].nLenth, static_cast<int64_t>(fed[i].size()));
    }
}

TEST_F(CRecordAccessTest, AFillingDiskEndsTheRecordingAndKeepsWhatWasWritten) {
    FaultPlatform disk;
    disk.FillAfter(10000);
    // Must be installed before the recording is created, because the file is opened at creation
    // and has to come from the faulty disk.
    ScopedPlatform installed(&disk);
    access->AddListener(&listener, 0);
    const int id = Create(1, 33);
    ASSERT_GE(id, 1);
    ASSERT_EQ(access->StartRecord(id, true), 0);
    const std::string data = MakeBytes(3 * 8192, 5);
    ASSERT_EQ(Feed(1, data.substr(0, 8192)), 0);
    // Waiting here makes the first 8192 bytes a write of their own. Of the next block only 10000 -
    // 8192 = 1808 bytes still fit, so that write comes up short and the file ends at exactly
    // 10000.
    ASSERT_TRUE(WaitUntil([&] { return Written(id) == 8192; }));
    ASSERT_EQ(Feed(1, data.substr(8192)), 0);  // the first comes up short, the second is not tried
    // The failure is noticed on the writer's side and its notice is queued from there. A single
    // WaitIdle could return before the notice is posted, so it is repeated until the listener has
    // one event.
    ASSERT_TRUE(WaitUntil([&] {
        access->WaitIdle();
        return listener.Count() == 1;
    }));
    // The callback answers 0 even when the session no longer takes data, so a 0 does not prove
    // that anything was written. The session itself lives on until its stop, which still succeeds
    // and catalogues the 10000 bytes.
    ASSERT_EQ(Feed(1, data), 0);  // refused
    EXPECT_EQ(access->StopRecord(id), 0);
    ASSERT_TRUE(access->WaitIdle());

    EXPECT_EQ(listener.CountResults(RECORD_RESULT_WRITE_FAILED), 1u);
    EXPECT_EQ(listener.Count(), 1u);
    EXPECT_EQ(listener.Events()[0].result.nSessionID, static_cast<uint32_t>(id));
    EXPECT_TRUE(disk.Stream(0).closed());
    EXPECT_TRUE(disk.Stream(0).data() == data.substr(0, 10000));
    ASSERT_EQ(catalogue.Rows().size(), 1u);
    EXPECT_EQ(catalogue.Rows()[0].nLenth, 10000);
}

TEST_F(CRecordAccessTest, StreamDataNeedsTheComponentAsUserValue) {
    // The last argument is the user value through which the callback finds its component; null
    // gives -1. Data for a handle without a session is dropped and answered with 0.
    EXPECT_EQ(access->GetDataCallback()(1, 0, 0, 0, reinterpret_cast<const unsigned char*>("x"),
                                        1, nullptr),
              -1);
    EXPECT_EQ(Feed(12345, "no session"), 0);
}

TEST_F(CRecordAccessTest, CatalogueOperationsForwardOrAnswerMinusOne) {
    MockDBHandler db;
    LocalRecordInfo info;
    RecordQueryParam param;
    std::map<int, LocalRecordInfo> mapResult;
    std::list<LocalRecordInfo> lstResult;
    std::list<std::string> lstFiles;

    access->SetDBHandler(nullptr);
    EXPECT_EQ(access->Init("p", "n"), -1);
    EXPECT_EQ(access->AddRecordInfo(&info), -1);
    EXPECT_EQ(access->QueryRecordInfo(&param, &mapResult), -1);
    EXPECT_EQ(access->QueryAlarmRecordInfo(1, 2, "d", &lstResult), -1);
    EXPECT_EQ(access->QueryRecordInfoByID(1, &info), -1);
    EXPECT_EQ(access->DeleteRecordInfoByID(1), -1);
    EXPECT_EQ(access->DeleteRecordInfoByDev(1, true, &lstFiles), -1);
    EXPECT_EQ(access->UpdateRecordPath(&info), -1);

    EXPECT_EQ(access->SetDBHandler(&db), 0);
    // Each operation gets its own return value, so a call forwarded to the wrong method or a
    // result replaced on the way back would show. The handler's -2 must also come through as it
    // is, not turned into the -1 that stands for a missing handler.
    EXPECT_CALL(db, Init(StrEq("p"), StrEq("n"), nullptr)).WillOnce(Return(3));
    EXPECT_CALL(db, AddRecordInfo(&info)).WillOnce(Return(4));
    EXPECT_CALL(db, QueryRecordInfo(&param, &mapResult)).WillOnce(Return(5));
    EXPECT_CALL(db, QueryAlarmRecordInfo(11, 12, StrEq("d"), &lstResult)).WillOnce(Return(6));
    EXPECT_CALL(db, QueryRecordInfoByID(13, &info)).WillOnce(Return(7));
    EXPECT_CALL(db, DeleteRecordInfoByID(14)).WillOnce(Return(8));
    EXPECT_CALL(db, DeleteRecordInfoByDev(15, true, &lstFiles)).WillOnce(Return(9));
    EXPECT_CALL(db, UpdateRecordPath(&info)).WillOnce(Return(-2));
    EXPECT_EQ(access->Init("p", "n"), 3);
    EXPECT_EQ(access->AddRecordInfo(&info), 4);
    EXPECT_EQ(access->QueryRecordInfo(&param, &mapResult), 5);
    EXPECT_EQ(access->QueryAlarmRecordInfo(11, 12, "d", &lstResult), 6);
    EXPECT_EQ(access->QueryRecordInfoByID(13, &info), 7);
    EXPECT_EQ(access->DeleteRecordInfoByID(14), 8);
    EXPECT_EQ(access->DeleteRecordInfoByDev(15, true, &lstFiles), 9);
    EXPECT_EQ(access->UpdateRecordPath(&info), -2);
    // The mock is local to this test, while the component lives on in the fixture. The fixture's
    // catalogue is put back so that teardown does not reach a destroyed handler.
    access->SetDBHandler(&catalogue);
}

TEST_F(CRecordAccessTest, FileStorageOperationsAndUninit) {
    FILE* pFile = access->OpenFile(folder.c_str(), "own.bin");
    ASSERT_NE(pFile, nullptr);
    fclose(pFile);
    EXPECT_TRUE(FileExists(NativeFile("own.bin")));
    char szOut[512];
    unsigned char buf[16];
    access->GetWidePath(folder.c_str(), "own.bin", szOut, 256, buf, sizeof(buf));
    EXPECT_NE(std::string(szOut).find("own.bin"), std::string::npos);

    // After Uninit the object can still be called, but opening, creating and Init are refused; a
    // second Uninit answers 0 again.
    EXPECT_EQ(access->Uninit(), 0);
    EXPECT_EQ(access->OpenFile(folder.c_str(), "late.bin"), nullptr);
    // A marker that shows whether GetWidePath touched the buffer: after Uninit it must leave the
    // output as it was.
    szOut[0] = 'z';
    access->GetWidePath(folder.c_str(), "late.bin", szOut, 256, buf, sizeof(buf));
    EXPECT_EQ(szOut[0], 'z');
    EXPECT_EQ(Create(1), -1);
    EXPECT_EQ(access->CreateAlarmRecord(1, "c", 1, 1, 1, "d", folder.c_str(), "d", "c", 0, 1), -1);
    EXPECT_EQ(access->Init(nullptr, nullptr), -1);
    EXPECT_EQ(access->Uninit(), 0);
}

}  // namespace
}  // namespace ZNT
