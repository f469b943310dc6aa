/*
 * Runs the platform layer against real files in temporary folders and, for time, against a test
 * clock and chosen time zones. Paths handed to the layer mostly go through Lib, which gives them
 * the library's form, while the checking helpers use the native path, so the two views of one file
 * are compared. Failures are expected as negative codes, null, false or 0, depending on the call,
 * and several tests then check that the failed call changed nothing. The parts inside the _WIN32
 * conditions cover behaviour that differs between the systems, such as separators and letter case.
 */
#include "base/NPlatform.h"

#include <gtest/gtest.h>
#include <utime.h>

#if !defined(_WIN32)
#include <sys/types.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "base/NCharsetConv.h"
#include "support/NTestClock.h"
#include "support/ScopedTimeZone.h"
#include "support/TempDir.h"

using picrec_test::FileExists;
using picrec_test::IsDirectory;
using picrec_test::ReadFile;
using picrec_test::TempDir;

namespace {

// The library's form of a native path.
std::string Lib(const std::string& native) { return picrec_test::LibraryPath(native); }

// Widens byte by byte, which is right for ASCII only: a two-byte UTF-8 letter would become two
// wide characters.
std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// The backend in use, asked for anew at each call.
nox::NPlatform& Os() { return nox::NPlatform::Current(); }

}  // namespace

// The POSIX backend's conversion; the Windows one keeps the backslashes.
#if !defined(_WIN32)
TEST(NPlatformTest, NativePathsTurnBackslashesIntoSlashesAndWideTextIntoUtf8) {
    // Both kinds of separator may be mixed in one path; the slash already there stays.
    EXPECT_EQ("/a/b/c.kvr", nox::NPlatform::NativePath("\\a\\b/c.kvr"));
    EXPECT_EQ("", nox::NPlatform::NativePath(nullptr));
    std::string out = "junk";
    // The old content shows that the result replaces the string and is not appended to it.
    ASSERT_TRUE(nox::NPlatform::NativePathW(L"Rec\\Caf\u00e9\\\u6444.kvr", &out));
    EXPECT_EQ("Rec/Caf\xc3\xa9/\xe6\x91\x84.kvr", out);
    // Empty text is a valid path text and clears the output; only null pointers are failures.
    ASSERT_TRUE(nox::NPlatform::NativePathW(L"", &out));
    EXPECT_EQ("", out);
    EXPECT_FALSE(nox::NPlatform::NativePathW(nullptr, &out));
    EXPECT_FALSE(nox::NPlatform::NativePathW(L"x", nullptr));
}
#endif

TEST(NPlatformTest, FoldersAreMadeOneLevelAtATimeInBothTextForms) {
    TempDir tmp;
    const std::string narrow = Lib(tmp.Join("a"));
    EXPECT_FALSE(Os().PathExists(narrow.c_str()));
    EXPECT_EQ(0, Os().MakeDir(narrow.c_str()));
    EXPECT_TRUE(IsDirectory(tmp.Join("a")));
    EXPECT_TRUE(Os().PathExists(narrow.c_str()));
    // A folder that is already there is a failure here, so a 0 tells the caller that this call
    // made it.
    EXPECT_EQ(-1, Os().MakeDir(narrow.c_str())) << "exists already";

    const std::wstring wide = Wide(Lib(tmp.Join("a/b")));
    EXPECT_FALSE(Os().PathExistsW(wide.c_str()));
    EXPECT_EQ(0, Os().MakeDirW(wide.c_str()));
    EXPECT_TRUE(Os().PathExistsW(wide.c_str()));
    EXPECT_EQ(-1, Os().MakeDirW(wide.c_str()));

    // The parent is missing and must not be made on the way, which the next check confirms.
    EXPECT_EQ(-1, Os().MakeDir(Lib(tmp.Join("missing/c")).c_str())) << "one level only";
    EXPECT_FALSE(FileExists(tmp.Join("missing")));
    EXPECT_EQ(-1, Os().MakeDir(nullptr));
    EXPECT_EQ(-1, Os().MakeDirW(nullptr));
    EXPECT_FALSE(Os().PathExists(nullptr));
    EXPECT_FALSE(Os().PathExistsW(nullptr));
}

TEST(NPlatformTest, ANewFileIsCreatedOnlyWhereNothingIsAndNothingThereIsTouched) {
    TempDir tmp;
    // The length is given because of the zero byte inside. The line ends and 0x1A are bytes that a
    // Windows text stream would change or take for the end of the file.
    const std::string bytes("\r\n\x00\x1a\xff end\n", 10);
    FILE* pFile = nullptr;
    ASSERT_EQ(0, Os().CreateNewW(Wide(Lib(tmp.Join("f.kvr"))).c_str(), &pFile));
    ASSERT_NE(nullptr, pFile);
    EXPECT_EQ(bytes.size(), Os().WriteFile(pFile, bytes.data(), bytes.size()));
    EXPECT_EQ(0, Os().FlushFile(pFile));
    EXPECT_EQ(0, Os().CloseFile(pFile));
    EXPECT_EQ(bytes, ReadFile(tmp.Join("f.kvr"))) << "unchanged bytes";

    // -1 says that something already has the name, be it file or folder; -2 says that the file
    // could not be made for another reason.
    struct Case {
        const char* what;
        std::string path;  // native, below the folder
        int nResult;
    } cases[] = {
        {"a file", "f.kvr", -1},
        {"a folder", "", -1},
        {"no folder", "none/f.kvr", -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts as a non-null pointer, so that a failure which leaves it alone is noticed.
        pFile = reinterpret_cast<FILE*>(&tmp);  // to be cleared
        // An empty entry stands for the temporary folder itself.
        const std::string path = c.path.empty() ? tmp.path() : tmp.Join(c.path);
        EXPECT_EQ(c.nResult, Os().CreateNewW(Wide(Lib(path)).c_str(), &pFile));
        EXPECT_EQ(nullptr, pFile);
    }
    EXPECT_EQ(bytes, ReadFile(tmp.Join("f.kvr"))) << "the file that was there stays as it was";
    EXPECT_FALSE(FileExists(tmp.Join("none")));
    EXPECT_EQ(-2, Os().CreateNewW(nullptr, &pFile));
    EXPECT_EQ(-2, Os().CreateNewW(L"", &pFile));
    // Without a place for the stream the call must fail before it creates anything, or an empty
    // g.kvr would stay behind.
    EXPECT_EQ(-2, Os().CreateNewW(Wide(Lib(tmp.Join("g.kvr"))).c_str(), nullptr));
    EXPECT_FALSE(FileExists(tmp.Join("g.kvr")));
}

TEST(NPlatformTest, FilesAreWrittenInBinaryTruncatedOnOpenAndRemovedOnce) {
    TempDir tmp;
    const std::wstring wide = Wide(Lib(tmp.Join("f.kvr")));
    const std::string bytes("\r\n\x00\x1a\xff end\n", 10);
    // The first round writes 20 bytes and the second 10; without truncation the last 10 of the
    // first would still follow.
    for (int round = 0; round < 2; ++round) {
        FILE* pFile = Os().OpenWriteW(wide.c_str());
        ASSERT_NE(nullptr, pFile);
        if (round == 0) std::fwrite("longer first content", 1, 20, pFile);
        if (round == 1) std::fwrite(bytes.data(), 1, bytes.size(), pFile);
        std::fclose(pFile);
    }
    EXPECT_EQ(bytes, ReadFile(tmp.Join("f.kvr"))) << "unchanged bytes, nothing of the first file";

    EXPECT_EQ(nullptr, Os().OpenWriteW(nullptr));
    EXPECT_EQ(nullptr, Os().OpenWriteW(L""));
    EXPECT_EQ(nullptr, Os().OpenWriteW(Wide(Lib(tmp.Join("none/f.kvr"))).c_str()));

    const std::string narrow = Lib(tmp.Join("f.kvr"));
    EXPECT_EQ(0, Os().RemoveFile(narrow.c_str()));
    EXPECT_FALSE(FileExists(tmp.Join("f.kvr")));
    // Removing a file that is gone is a failure, not a silent success.
    EXPECT_EQ(-1, Os().RemoveFile(narrow.c_str()));
    EXPECT_EQ(-1, Os().RemoveFile(nullptr));
}

TEST(NPlatformTest, FoldersAreSyncedFilesReadAtAnOffsetAndTheBootIsOneForThisRun) {
    TempDir tmp;
    nox::NPlatform& platform = nox::NPlatform::Current();
    const std::string sub = tmp.Join("a");
    std::filesystem::create_directory(sub);
    EXPECT_EQ(platform.SyncFolder(sub.c_str()), 0);
    // The library's form with a separator at the end must name the same folder.
    EXPECT_EQ(platform.SyncFolder((picrec_test::LibraryPath(sub) + "\\").c_str()), 0);
    EXPECT_EQ(platform.SyncFolderW(std::filesystem::u8path(sub).wstring().c_str()), 0);
    EXPECT_EQ(platform.SyncFolder(""), 0);  // the current directory
    EXPECT_EQ(platform.SyncFolder(tmp.Join("missing").c_str()), -1);
    EXPECT_EQ(platform.SyncFolderW(std::filesystem::u8path(tmp.Join("missing")).wstring().c_str()),
              -1);

    const std::string file = tmp.Join("f.bin");
    picrec_test::WriteFile(file, "0123456789");
    char buf[8] = {};
    // The file has 10 bytes, so from offset 6 only 4 are left of the 8 asked for; a short read
    // returns its count.
    EXPECT_EQ(platform.ReadFileAt(file.c_str(), 6, buf, sizeof(buf)), 4);
    EXPECT_EQ(std::string(buf, 4), "6789");
    EXPECT_EQ(platform.ReadFileAt(picrec_test::LibraryPath(file).c_str(), 0, buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "012");
    // Reading right at the end gives 0, which keeps the end of the file apart from the -1 of a
    // missing file or a negative offset.
    EXPECT_EQ(platform.ReadFileAt(file.c_str(), 10, buf, sizeof(buf)), 0);
    EXPECT_EQ(platform.ReadFileAt(tmp.Join("none").c_str(), 0, buf, sizeof(buf)), -1);
    EXPECT_EQ(platform.ReadFileAt(file.c_str(), -1, buf, sizeof(buf)), -1);

    // The value itself differs between machines, so the test asks only that it is there and stays
    // the same.
    const std::string boot = platform.BootId();
    EXPECT_FALSE(boot.empty());
    EXPECT_EQ(platform.BootId(), boot);
}

TEST(NPlatformTest, AFileReplacesAnotherInOneStep) {
    TempDir tmp;
    picrec_test::WriteFile(tmp.Join("new.db"), "new");
    picrec_test::WriteFile(tmp.Join("old.db"), "old");
    std::filesystem::create_directories(tmp.Join("sub"));
    const std::string from = Lib(tmp.Join("new.db")), to = Lib(tmp.Join("old.db"));
    // The four failing moves come first, and the target must still hold "old" after them: a
    // missing source, a folder as source, a folder as target and a null source.
    EXPECT_EQ(-1, Os().MoveFileOver(Lib(tmp.Join("none.db")).c_str(), to.c_str()));
    EXPECT_EQ(-1, Os().MoveFileOver(Lib(tmp.Join("sub")).c_str(), to.c_str())) << "no folder";
    EXPECT_EQ(-1, Os().MoveFileOver(from.c_str(), Lib(tmp.Join("sub")).c_str()));
    EXPECT_EQ(-1, Os().MoveFileOver(nullptr, to.c_str()));
    EXPECT_EQ("old", ReadFile(tmp.Join("old.db")));
    // Unlike RenameFile, this call replaces an existing target; the source name is gone
    // afterwards.
    ASSERT_EQ(0, Os().MoveFileOver(from.c_str(), to.c_str()));
    EXPECT_EQ("new", ReadFile(tmp.Join("old.db")));
    EXPECT_FALSE(FileExists(tmp.Join("new.db")));
    ASSERT_EQ(0, Os().MoveFileOver(to.c_str(), Lib(tmp.Join("fresh.db")).c_str())) << "no target yet";
    EXPECT_EQ("new", ReadFile(tmp.Join("fresh.db")));
}

TEST(NPlatformTest, FilesAreRenamedWithoutOverwritingAndKnownByIdentity) {
    TempDir tmp;
    picrec_test::WriteFile(tmp.Join("a.jpg"), "aaa");
    picrec_test::WriteFile(tmp.Join("b.jpg"), "bbb");
    std::filesystem::create_directories(tmp.Join("sub"));
    const std::string a = Lib(tmp.Join("a.jpg")), b = Lib(tmp.Join("b.jpg"));
    const std::string moved = Lib(tmp.Join("sub/m.jpg"));

    nox::NFileStat before, after, other;
    ASSERT_EQ(0, Os().StatPath(a.c_str(), &before));
    // The identity is taken before the rename, to be compared with that of the file under its new
    // name.
    EXPECT_NE(0u, before.nFileId);
    EXPECT_EQ(-1, Os().RenameFile(a.c_str(), b.c_str())) << "an existing name is never replaced";
    EXPECT_EQ("bbb", ReadFile(tmp.Join("b.jpg")));
    EXPECT_EQ(-1, Os().RenameFile(Lib(tmp.Join("sub")).c_str(), moved.c_str())) << "no folder";
    EXPECT_EQ(-1, Os().RenameFile(Lib(tmp.Join("none.jpg")).c_str(), moved.c_str()));
    EXPECT_EQ(-1, Os().RenameFile(nullptr, moved.c_str()));

    ASSERT_EQ(0, Os().RenameFile(a.c_str(), moved.c_str()));
    EXPECT_FALSE(FileExists(tmp.Join("a.jpg")));
    EXPECT_EQ("aaa", ReadFile(tmp.Join("sub/m.jpg")));
    // The same file under its new name; another file is another identity.
    ASSERT_EQ(0, Os().StatPath(moved.c_str(), &after));
    ASSERT_EQ(0, Os().StatPath(b.c_str(), &other));
    EXPECT_EQ(before.nVolume, after.nVolume);
    EXPECT_EQ(before.nFileId, after.nFileId);
    // Both files exist at this point, so their identities have to differ.
    EXPECT_NE(before.nFileId, other.nFileId);
    std::vector<nox::NFolderEntry> entries;
    ASSERT_EQ(0, Os().ListFolder(Lib(tmp.Join("sub")).c_str(), &entries));
    ASSERT_EQ(1u, entries.size());
    // A listing must give the same identity as StatPath, so that results of the two calls can be
    // compared.
    EXPECT_EQ(after.nFileId, entries[0].stat.nFileId);
}

TEST(NPlatformTest, TheCurrentFolderIsGivenOnlyWhenItFits) {
    TempDir tmp;
    picrec_test::ScopedCurrentDir cwd(tmp.path());
    char sz[1024];
    const int n = Os().GetCurrentDir(sz, sizeof(sz));
    // The result is the length without the terminating zero.
    EXPECT_EQ(static_cast<int>(std::strlen(sz)), n);
    // The temporary folder may be reached through a link: compare the names.
    EXPECT_TRUE(IsDirectory(sz));
#if defined(_WIN32)
    const char kSep = '\\';
#else
    const char kSep = '/';
#endif
    // Compares from the last separator on, so only the folder's own name counts.
    EXPECT_EQ(std::string(sz).substr(std::string(sz).rfind(kSep)),
              tmp.path().substr(tmp.path().rfind(kSep)));
    // Room for three characters is too little for the path; that gives 0, as a null buffer does.
    char small[4] = "abc";
    EXPECT_EQ(0, Os().GetCurrentDir(small, sizeof(small)));
    EXPECT_EQ(0, Os().GetCurrentDir(nullptr, 10));
}

TEST(NPlatformTest, TimeComesFromTheClockAndLocalTimeFromTheTimeZone) {
    // The clock counts milliseconds: 1614780309999 is cut to 1614780309 seconds, not rounded up,
    // and one millisecond more gives 1614780310.
    picrec_test::NTestClock clock(1614780309999LL);
    picrec_test::ScopedTestClock installed(&clock);
    EXPECT_EQ(1614780309, Os().TimeSeconds());
    clock.Advance(1);
    EXPECT_EQ(1614780310, Os().TimeSeconds());

    struct Case {
        const char* tz;
        int hour;
    };
    // The moment is 14:05:09 UTC on 3 March 2021. In these zone strings the sign is what must be
    // added to reach UTC, so CST-8 is eight hours ahead (22) and EST5 five behind (9).
    for (const Case& c : {Case{"UTC", 14}, Case{"CST-8", 22}, Case{"EST5", 9}}) {
        picrec_test::ScopedTimeZone zone(c.tz);
        struct tm t;
        std::memset(&t, 0, sizeof(t));
        ASSERT_TRUE(Os().LocalTime(1614780309, &t)) << c.tz;
        // tm_year counts from 1900, so 121 is 2021.
        EXPECT_EQ(121, t.tm_year) << c.tz;
        EXPECT_EQ(c.hour, t.tm_hour) << c.tz;
        EXPECT_EQ(5, t.tm_min) << c.tz;
        EXPECT_EQ(9, t.tm_sec) << c.tz;
    }
    EXPECT_FALSE(Os().LocalTime(0, nullptr));
}

namespace nox {
namespace {

using picrec_test::ReadFile;
using picrec_test::TempDir;

// The slices point into the strings of `parts`, which must outlive them and stay unchanged while
// they are used.
std::vector<NIoSlice> SlicesOf(const std::vector<std::string>& parts) {
    std::vector<NIoSlice> slices;
    for (const std::string& part : parts) slices.push_back({part.data(), part.size()});
    return slices;
}

TEST(NPlatformWriteGatherTest, WritesTheSlicesInOrderAfterWhatTheStreamBuffered) {
    std::vector<std::string> many;  // more slices than one system call takes
    std::string manyJoined;
    for (int i = 0; i < 3000; ++i) {
        // Lengths run from 0 to 6 and start again, so empty slices are mixed in, and the letters
        // change from slice to slice so that a swapped order shows. The 3000 slices hold 8994
        // bytes.
        many.push_back(std::string(static_cast<size_t>(i % 7), static_cast<char>('a' + i % 26)));
        manyJoined += many.back();
    }
    struct Case {
        const char* name;
        std::vector<std::string> parts;
        std::string expected;
    } cases[] = {
        {"none", {}, ""},
        {"one", {"hello"}, "hello"},
        {"empty ones between", {"", "ab", "", "", "cde", ""}, "abcde"},
        {"large", {std::string(1 << 20, 'x'), "tail"}, std::string(1 << 20, 'x') + "tail"},
        {"many", many, manyJoined},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Join(c.name);
        FILE* pFile = std::fopen(path.c_str(), "wb");
        ASSERT_NE(pFile, nullptr);
        // The gathered write has to flush these 5 bytes first; otherwise they would reach the file
        // at the close, behind the slices.
        ASSERT_EQ(std::fwrite("head:", 1, 5, pFile), 5u);  // still in the stream's buffer
        const std::vector<NIoSlice> slices = SlicesOf(c.parts);
        // Only the slices' bytes are counted: "ab" and "cde" give 5, although the file then holds
        // 10.
        EXPECT_EQ(NPlatform::Current().WriteGather(pFile, slices.data(),
                                                   static_cast<int>(slices.size())),
                  static_cast<int64_t>(c.expected.size()));
        ASSERT_EQ(std::fclose(pFile), 0);
        // Compared as a truth value, so a mismatch in the large case does not print a megabyte of
        // text.
        EXPECT_TRUE(ReadFile(path) == "head:" + c.expected);
    }
}

#if !defined(_WIN32)
// A stream without a descriptor that takes `nRoom` bytes, then refuses.
ssize_t TakeSome(void* pCookie, const char* pBuf, size_t nSize) {
    std::string* pTaken = static_cast<std::string*>(pCookie);
    const size_t nRoom = 10;
    // What fits of this write: with 10 bytes of room, a first write of 6 is taken whole, a second
    // of 6 gives 4, and any later one gives 0. The inner minimum keeps the unsigned subtraction
    // from going below zero.
    const size_t n = std::min(nSize, nRoom - std::min(nRoom, pTaken->size()));
    pTaken->append(pBuf, n);
    return static_cast<ssize_t>(n);
}
#endif

TEST(NPlatformWriteGatherTest, ReportsWhatAFileTookAndMinusOneForNothing) {
    const std::string a = "abcdef", b = "ghijkl";
    const NIoSlice slices[] = {{a.data(), a.size()}, {b.data(), b.size()}};
    NPlatform& platform = NPlatform::Current();

#if !defined(_WIN32)
    // A full device and a stream without a descriptor exist on Linux only.
    FILE* pFull = std::fopen("/dev/full", "wb");
    ASSERT_NE(pFull, nullptr);
    // Each write to /dev/full fails for lack of space, so no byte is taken and the result is -1.
    EXPECT_EQ(platform.WriteGather(pFull, slices, 2), -1);
    std::fclose(pFull);

    std::string taken;
    cookie_io_functions_t io{};
    io.write = &TakeSome;
    FILE* pCookie = fopencookie(&taken, "w", io);
    ASSERT_NE(pCookie, nullptr);
    // Without buffering, the bytes reach TakeSome during the call, and the stream's buffer cannot
    // hide the refusal until the close.
    setvbuf(pCookie, nullptr, _IONBF, 0);
    // Six bytes of the first slice and four of the second: a partial write returns its count, not
    // an error.
    EXPECT_EQ(platform.WriteGather(pCookie, slices, 2), 10);
    EXPECT_EQ(taken, "abcdefghij");
    // The room is used up; nothing taken out of a non-empty request is -1, not 0.
    EXPECT_EQ(platform.WriteGather(pCookie, slices, 2), -1);
    std::fclose(pCookie);
#endif

    EXPECT_EQ(platform.WriteGather(nullptr, slices, 2), -1);
    TempDir dir;
    FILE* pFile = std::fopen(dir.Join("bad").c_str(), "wb");
    ASSERT_NE(pFile, nullptr);
    // A null array is a failure when slices are announced, but with a count of 0 there is nothing
    // to read and the result is 0.
    EXPECT_EQ(platform.WriteGather(pFile, nullptr, 1), -1);
    EXPECT_EQ(platform.WriteGather(pFile, slices, -1), -1);
    EXPECT_EQ(platform.WriteGather(pFile, nullptr, 0), 0);
    std::fclose(pFile);
    EXPECT_EQ(ReadFile(dir.Join("bad")), "");
}

}  // namespace
}  // namespace nox

using nox::NFileStat;
using nox::NFolderEntry;
using nox::NPlatform;
using picrec_test::WriteFile;

TEST(NPlatformFiles, StatPathTellsFileFolderAndNothing) {
    TempDir tmp;
    WriteFile(tmp.Join("a.kvr"), "12345");
    struct utimbuf times;
    // A fixed time makes the expected nModified exact instead of depending on when the test runs.
    times.actime = times.modtime = 1700000000;
    ASSERT_EQ(0, utime(tmp.Join("a.kvr").c_str(), &times));
    std::filesystem::create_directory(tmp.Join("sub"));
    NPlatform& platform = NPlatform::Current();

    NFileStat file, folder, none;
    ASSERT_EQ(0, platform.StatPath(Lib(tmp.Join("a.kvr")).c_str(), &file));
    EXPECT_TRUE(file.bIsFile);
    EXPECT_EQ(5, file.nSize);
    EXPECT_EQ(1700000000, file.nModified);
    ASSERT_EQ(0, platform.StatPath(Lib(tmp.Join("sub")).c_str(), &folder));
    EXPECT_FALSE(folder.bIsFile);
    EXPECT_EQ(file.nVolume, folder.nVolume);
    EXPECT_EQ(-1, platform.StatPath(Lib(tmp.Join("missing")).c_str(), &none));
    // A path that goes through a file as if it were a folder counts as not there.
    EXPECT_EQ(-1, platform.StatPath(Lib(tmp.Join("a.kvr/below")).c_str(), &none));
    // A null path has its own code, apart from the -1 of a path that is not there.
    EXPECT_EQ(-2, platform.StatPath(nullptr, &none));
}

TEST(NPlatformFiles, ListFolderGivesEveryEntryWithItsState) {
    TempDir tmp;
    const std::string umlaut = "T\xC3\xBCr.jpg";
    WriteFile(tmp.Join("x.jpg"), "abc");
    WriteFile(tmp.Join(umlaut), "");
    std::filesystem::create_directory(tmp.Join("sub"));
    std::vector<NFolderEntry> entries(1);  // cleared by the call
    // The folder is given with a separator at the end, which must not matter.
    ASSERT_EQ(0, NPlatform::Current().ListFolder((Lib(tmp.path()) + "\\").c_str(), &entries));
    std::vector<std::string> seen;
    for (const NFolderEntry& e : entries) {
        seen.push_back(e.strName + (e.stat.bIsFile ? " file " + std::to_string(e.stat.nSize)
                                                   : " folder"));
    }
    // The listing's order is not relied on. The comparison is with exactly three entries, so the
    // folder's own "." and ".." must not be among them.
    std::sort(seen.begin(), seen.end());
    // Names come back in the system code page (UTF-8 on Linux, 1252 under
    // Wine's default).
    char szListed[64] = {};
    nox::NCharsetConv conv(nox::NCharsetConv::CP_UTF8, nox::NCharsetConv::CP_SYSTEM);
    ASSERT_GE(conv.Conv(umlaut.c_str(), static_cast<int>(umlaut.size()), szListed,
                        static_cast<int>(sizeof(szListed))),
              0);
    EXPECT_EQ((std::vector<std::string>{std::string(szListed) + " file 0", "sub folder",
                                        "x.jpg file 3"}),
              seen);
    EXPECT_EQ(-1, NPlatform::Current().ListFolder(Lib(tmp.Join("missing")).c_str(), &entries));
}

TEST(NPlatformFiles, FreeSpaceIsWhatTheVolumeReports) {
    TempDir tmp;
    // The exact free space can change while the test runs, so the result is only held between 0
    // and the volume's capacity.
    const int64_t nTotal = static_cast<int64_t>(std::filesystem::space(tmp.path()).capacity);
    const int64_t nFree = NPlatform::Current().FreeSpace(Lib(tmp.path()).c_str());
    EXPECT_GT(nFree, 0);
    EXPECT_LE(nFree, nTotal);
    EXPECT_EQ(-1, NPlatform::Current().FreeSpace(Lib(tmp.Join("missing")).c_str()));
    EXPECT_EQ(-1, NPlatform::Current().FreeSpace(nullptr));
}


TEST(NPlatformProcess, ThisProcessHasOneStartTimeAndNoProcessHasIdZero) {
    NPlatform& platform = NPlatform::Current();
    const int64_t nPid = platform.ProcessId();
    ASSERT_GT(nPid, 0);
    // Both asks about the same running process must agree, so the start time cannot depend on when
    // it is asked for.
    const int64_t nStart = platform.ProcessStartTime(nPid);
    EXPECT_GE(nStart, 0);
    EXPECT_EQ(nStart, platform.ProcessStartTime(nPid));
    // An id that is zero or negative gives -1, which no real start time can be, as those are at
    // least 0.
    EXPECT_EQ(-1, platform.ProcessStartTime(0));
    EXPECT_EQ(-1, platform.ProcessStartTime(-7));
}

TEST(NPlatformPaths, CompareKeysJoinTheSpellingsTheFileSystemTakesForOneName) {
    using nox::NPlatform;
    // Two paths name one file exactly when their keys are equal; the separator used must make no
    // difference on either system.
    EXPECT_EQ(NPlatform::PathCompareKey("D:/Rec/a.kvr"), NPlatform::PathCompareKey("D:\\Rec\\a.kvr"));
    EXPECT_EQ(NPlatform::PathCompareKey(""), "");
#if defined(_WIN32)
    // Names are case-insensitive on Windows, non-ASCII letters included.
    EXPECT_EQ(NPlatform::PathCompareKey("D:\\Rec\\Cam.kvr"), NPlatform::PathCompareKey("d:/rec/CAM.KVR"));
    // The first bytes are a capital and a small A umlaut in UTF-8, so folding only ASCII letters
    // would leave the keys different.
    EXPECT_EQ(NPlatform::PathCompareKey("\xC3\x84rger"), NPlatform::PathCompareKey("\xC3\xA4RGER"));
#else
    // Here names that differ in case can be two files, and joining their keys would confuse them.
    EXPECT_NE(NPlatform::PathCompareKey("/rec/Cam.kvr"), NPlatform::PathCompareKey("/rec/cam.kvr"));
#endif
    // Guards against a key that joins too much: different names in one folder stay apart.
    EXPECT_NE(NPlatform::PathCompareKey("D:\\Rec\\a.kvr"), NPlatform::PathCompareKey("D:\\Rec\\b.kvr"));
}
