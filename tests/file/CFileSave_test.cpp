/*
 * Runs ZNT::CFileSave against temporary folders and compares its return values with the files and
 * folders then found on disk. The static path helpers are tested alone, while saving, opening,
 * removing and path building mostly go through a fixture whose platform object notes the folder
 * levels the library tries to make and can make a chosen one fail. Folders are passed to the
 * library in the form Lib() gives, and the disk is checked through the native paths of tmp.Join().
 * The full-disk and sync tests install their own platform to make the last steps of a write fail.
 */
#include "file/CFileSave.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/NPlatform.h"
#include "support/FaultPlatform.h"
#include "support/TempDir.h"

using picrec_test::FaultPlatform;
using picrec_test::FileExists;
using picrec_test::IsDirectory;
using picrec_test::ReadFile;
using picrec_test::ScopedPlatform;
using picrec_test::TempDir;
using picrec_test::WriteFile;
using ZNT::CFileSave;

namespace {

// The library's form of a native path.
std::string Lib(const std::string& native) { return picrec_test::LibraryPath(native); }

// The length is explicit because the text starts with a zero byte, at which a plain C string would
// end. The 17 bytes are the 16 written out plus the literal's own terminator. Line ends and 0x1a
// are included because a text-mode stream on Windows would alter them.
const std::string kBytes("\x00\x01\r\n\x1a\xff\xfe text \n\r\x00", 17);

// Members are built in the order declared and destroyed in reverse, so `platform` exists before
// `guard` takes its address and outlives it. Moving `guard` above `platform` would break that.
class FileSaveTest : public ::testing::Test {
protected:
    FileSaveTest() : guard(&platform) {}
    TempDir tmp;
    FaultPlatform platform;
    ScopedPlatform guard;
    CFileSave save;
};

// `expected` is compared on failure as well, where it is the empty text; `cap` is the capacity
// told to the library, not the real size of the buffer.
struct BuildCase {
    std::string folder;
    const char* name;
    const char* ext;
    int cap;
    int result;
    std::string expected;
};

// Only a trailing backslash counts as a separator, so "D:/pic/" still gets one added. The folder
// including its backslash may reach 511 characters: 510 plus an added one passes, 511 without one
// fails, and 512 fails even though it ends in one. A path too long for the capacity is cut, not
// refused: capacity 10 keeps nine characters and the terminator.
TEST(CFileSaveBuildFilePath, JoinsFolderNameAndExtensionWithinLimits) {
    const std::string x510(510, 'x');
    const BuildCase cases[] = {
        {"D:\\pic", "a.jpg", "", 512, 0, "D:\\pic\\a.jpg"},
        {"D:\\pic\\", "a.jpg", "", 512, 0, "D:\\pic\\a.jpg"},
        {"D:/pic/", "a.jpg", "", 512, 0, "D:/pic/\\a.jpg"},
        {"D:\\pic", "a", "jpg", 512, 0, "D:\\pic\\a.jpg"},
        {"", "a.jpg", "", 512, 0, "a.jpg"},  // never "\a.jpg" at the root
        {"", "a", "bmp", 512, 0, "a.bmp"},
        {"D:\\pic", "a.jpg", "", 6, -1, ""},             // capacity equal to the folder's length
        {"D:\\pic", "a.jpg", "", 10, 0, "D:\\pic\\a."},  // cut within the capacity
        {x510, "a", "", 1024, 0, x510 + "\\a"},
        {x510 + "x", "a", "", 1024, -1, ""},  // 511, no room for the backslash
        {x510 + "\\", "a", "", 1024, 0, x510 + "\\a"},
        {x510 + "x\\", "a", "", 1024, -1, ""},  // 512
    };
    for (const BuildCase& c : cases) {
        SCOPED_TRACE("folder length " + std::to_string(c.folder.size()) + " cap " +
                     std::to_string(c.cap) + " " + c.folder.substr(0, 12));
        // The eight bytes beyond the capacity catch an overrun. The 'Z' fill also shows that a
        // failure really cleared the buffer and did not just leave it alone.
        std::vector<char> out(static_cast<size_t>(c.cap) + 8, 'Z');
        EXPECT_EQ(c.result,
                  CFileSave::BuildFilePath(c.folder.c_str(), c.name, c.ext, out.data(), c.cap));
        EXPECT_EQ(c.expected, std::string(out.data()));
        // A failed call zeroes the full capacity, not only the first byte.
        if (c.result != 0) {
            EXPECT_EQ(std::string(static_cast<size_t>(c.cap), '\0'),
                      std::string(out.data(), c.cap));
        }
        EXPECT_EQ(std::string(8, 'Z'), std::string(out.data() + c.cap, 8))
            << "wrote past the capacity";
    }
}

// JoinPath returns a string and BuildFilePath fills a buffer, but both have to place the backslash
// alike, or a file could be written under one path and looked up under another. The lone "\\"
// shows that a folder which already ends in a backslash gets no second one.
TEST(CFileSaveJoinPath, TheFolderGetsOneBackslashAndAnEmptyFolderNone) {
    const struct {
        const char* folder;
        const char* joined;
    } kCases[] = {{"D:\\rec", "D:\\rec\\a.kvr"},
                  {"D:\\rec\\", "D:\\rec\\a.kvr"},
                  {"D:/rec/", "D:/rec/\\a.kvr"},
                  {"\\", "\\a.kvr"},
                  {"", "a.kvr"}};
    for (const auto& c : kCases) {
        EXPECT_EQ(c.joined, ZNT::CFileSave::JoinPath(c.folder, "a.kvr")) << c.folder;
        char szOut[64];
        ASSERT_EQ(0, ZNT::CFileSave::BuildFilePath(c.folder, "a.kvr", "", szOut, sizeof(szOut)));
        EXPECT_STREQ(c.joined, szOut) << "one rule for both";
    }
}

// One argument is bad at a time, so each check is proven by itself. The last call has valid
// pointers and fails for its zero capacity alone.
TEST(CFileSaveBuildFilePath, NullArgumentsFail) {
    char out[64];
    EXPECT_EQ(-1, CFileSave::BuildFilePath(nullptr, "a", "", out, sizeof(out)));
    EXPECT_EQ(-1, CFileSave::BuildFilePath("d", nullptr, "", out, sizeof(out)));
    EXPECT_EQ(-1, CFileSave::BuildFilePath("d", "a", nullptr, out, sizeof(out)));
    EXPECT_EQ(-1, CFileSave::BuildFilePath("d", "a", "", nullptr, sizeof(out)));
    EXPECT_EQ(-1, CFileSave::BuildFilePath("d", "a", "", out, 0));
}

// The values 2 and -1 show that the flag is compared with 1 and not just tested for being nonzero.
TEST(CFileSaveCodePage, FlagOneIsTheSystemCodePageEverythingElseUtf8) {
    EXPECT_EQ(4, CFileSave::GetCodePage(1));
    EXPECT_EQ(1, CFileSave::GetCodePage(0));
    EXPECT_EQ(1, CFileSave::GetCodePage(2));
    EXPECT_EQ(1, CFileSave::GetCodePage(-1));
}

// Types 5 and -1 are outside the known ones and fall back to jpg instead of failing.
TEST_F(FileSaveTest, SavePictureAppendsTheExtensionOfItsTypeAndWritesTheBytesUnchanged) {
    const struct {
        int type;
        const char* ext;
    } cases[] = {{0, "bmp"}, {1, "jpg"}, {2, "tiff"}, {5, "jpg"}, {-1, "jpg"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // Gives each case its own name, "pic0" for type -1 up to "pic6" for type 5, so the three
        // jpg cases cannot overwrite one another and hide a missing file.
        const std::string name = "pic" + std::to_string(c.type + 1);
        ASSERT_EQ(0, save.SavePicture(c.type, kBytes.data(), static_cast<int>(kBytes.size()),
                                      Lib(tmp.Join("pic")).c_str(), name.c_str(), 0));
        EXPECT_EQ(kBytes, ReadFile(tmp.Join("pic/" + name + "." + c.ext)));
    }
}

// The cases share one temporary folder and depend on their order: the third finds the levels made
// by the first and adds only "g", and the fourth repeats it and makes nothing. In the second, the
// trailing backslash does not yield an extra, empty level.
TEST_F(FileSaveTest, MissingLevelsAreCreatedInOrderWithEitherSeparatorAndExistingOnesAreNot) {
    const struct {
        const char* tail;
        std::vector<std::string> levels;
    } cases[] = {
        // Levels as the library's texts; the platform makes their native forms.
        {"\\a\\b/c", {"\\a", "\\a\\b", "\\a\\b/c"}},
        {"\\d\\e\\f\\", {"\\d", "\\d\\e", "\\d\\e\\f"}},
        {"\\a\\b/c\\g", {"\\a\\b/c\\g"}},  // the existing levels are not made again
        {"\\a\\b/c\\g", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tail);
        // Forgets the levels of the case before, so that the list compared below holds only this
        // case's attempts.
        platform.ClearMade();
        const std::string folder = Lib(tmp.path()) + c.tail;
        ASSERT_EQ(0, save.SavePicture(1, "x", 1, folder.c_str(), "n", 0));
        std::vector<std::string> expected;
        for (const std::string& level : c.levels) {
            // The platform notes native paths, so the expected levels go through the same
            // conversion before they are compared.
            expected.push_back(nox::NPlatform::NativePath((Lib(tmp.path()) + level).c_str()));
        }
        EXPECT_EQ(expected, platform.Made());
    }
    EXPECT_TRUE(FileExists(tmp.Join("a/b/c/n.jpg")));
    EXPECT_TRUE(FileExists(tmp.Join("d/e/f/n.jpg")));
}

TEST_F(FileSaveTest, AnExistingFileIsTruncated) {
    const std::string folder = Lib(tmp.path());
    // The old content is much longer than the new one; without truncation the rest of the 1000
    // bytes would still follow "ab".
    WriteFile(tmp.Join("p.bmp"), std::string(1000, 'q'));
    ASSERT_EQ(0, save.SavePicture(0, "ab", 2, folder.c_str(), "p", 0));
    EXPECT_EQ("ab", ReadFile(tmp.Join("p.bmp")));

    WriteFile(tmp.Join("r.kvr"), std::string(1000, 'q'));
    FILE* f = save.OpenFile(folder.c_str(), "r.kvr", 0);
    ASSERT_NE(nullptr, f);
    // Read before anything is written, which shows that opening alone empties the file.
    EXPECT_EQ(0u, ReadFile(tmp.Join("r.kvr")).size());
    // Written as one item of the full size, so the result is 1 only if every byte was accepted.
    ASSERT_EQ(1u, fwrite(kBytes.data(), kBytes.size(), 1, f));
    fclose(f);
    EXPECT_EQ(kBytes, ReadFile(tmp.Join("r.kvr")));
}

// Bad arguments are refused before the file is opened, so neither a.jpg nor b.jpg appears. A
// length of 0 gets further: the file is created and the call still returns -1, so a caller that
// sees -1 cannot assume that no file exists.
TEST_F(FileSaveTest, SavePictureRejectsMissingDataAndReportsAnEmptyWrite) {
    const std::string folder = Lib(tmp.path());
    EXPECT_EQ(-1, save.SavePicture(1, nullptr, 3, folder.c_str(), "a", 0));
    EXPECT_EQ(-1, save.SavePicture(1, "abc", -1, folder.c_str(), "b", 0));
    EXPECT_EQ(-1, save.SavePicture(1, "abc", 3, nullptr, "c", 0));
    EXPECT_EQ(-1, save.SavePicture(1, "abc", 3, folder.c_str(), nullptr, 0));
    EXPECT_FALSE(FileExists(tmp.Join("a.jpg")));
    EXPECT_FALSE(FileExists(tmp.Join("b.jpg")));
    // No byte is not a whole picture: -1, an empty file stays.
    EXPECT_EQ(-1, save.SavePicture(1, "abc", 0, folder.c_str(), "e", 0));
    EXPECT_TRUE(FileExists(tmp.Join("e.jpg")));
    EXPECT_EQ(0u, ReadFile(tmp.Join("e.jpg")).size());
}

TEST(CFileSaveFullDisk, APictureWhoseBytesDoNotReachTheDiskIsAFailure) {
    TempDir tmp;
    FaultPlatform full;
    full.FullDisk();  // writes are buffered, the close fails
    ScopedPlatform guard(&full);
    CFileSave save;
    // The 17 bytes fit in the stream's buffer, so the write itself reports success. Only a
    // SavePicture that also heeds the later steps can return -1 here.
    EXPECT_EQ(-1, save.SavePicture(1, kBytes.data(), static_cast<int>(kBytes.size()),
                                   Lib(tmp.path()).c_str(), "p", 0));
}

// Notes what each sync finds in the file, then syncs or fails.
class SyncPlatform : public nox::NPlatform {
public:
    explicit SyncPlatform(int nResult) : m_nResult(nResult) {}
    // Does the real sync first and then notes the stream position, which for a file written from
    // its start equals the bytes written so far. A nonzero m_nResult replaces the real result; 0
    // lets it through.
    int FlushFile(FILE* pFile) override {
        const int nSynced = nox::NPlatform::FlushFile(pFile);
        seen.push_back(std::ftell(pFile));
        return m_nResult != 0 ? m_nResult : nSynced;
    }
    std::vector<long> seen;

private:
    int m_nResult;
};

// The list must hold exactly one entry, 17: a sync before the last byte would note a smaller
// number, and a second sync another entry. With -1 the same bytes are written, yet the failed sync
// alone must make the save fail.
TEST(CFileSaveSync, APictureIsSyncedWholeBeforeSavePictureReturnsAndAFailedSyncFails) {
    for (int nSync : {0, -1}) {
        TempDir tmp;
        SyncPlatform platform(nSync);
        ScopedPlatform guard(&platform);
        CFileSave save;
        EXPECT_EQ(nSync, save.SavePicture(1, kBytes.data(), static_cast<int>(kBytes.size()),
                                          Lib(tmp.path()).c_str(), "p", 0));
        EXPECT_EQ(platform.seen, std::vector<long>{static_cast<long>(kBytes.size())});
    }
}

TEST_F(FileSaveTest, RemoveFileRemovesOnlyAnExistingNamedFile) {
    const std::string folder = Lib(tmp.path());
    WriteFile(tmp.Join("gone.jpg"), "x");
    EXPECT_EQ(0, save.RemoveFile(folder.c_str(), "gone.jpg", 0));
    EXPECT_FALSE(FileExists(tmp.Join("gone.jpg")));
    // The same call again, now that the file is gone: removing what does not exist is a failure,
    // not a silent success.
    EXPECT_EQ(-1, save.RemoveFile(folder.c_str(), "gone.jpg", 0));
    EXPECT_EQ(-1, save.RemoveFile(nullptr, "gone.jpg", 0));
    EXPECT_EQ(-1, save.RemoveFile(folder.c_str(), nullptr, 0));
    // An empty name names the folder, which is not a stored file.
    ASSERT_EQ(0, save.SavePicture(1, "x", 1, (folder + "\\empty").c_str(), "t", 0));
    // The folder is emptied first because remove() on POSIX deletes an empty directory. Only then
    // does the -1 below prove that the library refuses an empty name, instead of the system
    // refusing a full folder.
    ASSERT_EQ(0, save.RemoveFile((folder + "\\empty").c_str(), "t.jpg", 0));
    EXPECT_EQ(-1, save.RemoveFile((folder + "\\empty").c_str(), "", 0));
    EXPECT_TRUE(IsDirectory(tmp.Join("empty")));
    // 600 characters exceed the longest folder a path can be built from, so the call fails before
    // it reaches the disk.
    EXPECT_EQ(-1, save.RemoveFile(std::string(600, 'x').c_str(), "a", 0));
}

// "blocker" is a file, so no folder can be made beneath it. The three calls each try blocker/x
// once and give up, which accounts for the three equal entries in the list.
TEST_F(FileSaveTest, AFolderThatCannotBeCreatedFailsEveryOperationAndStopsAtThatLevel) {
    WriteFile(tmp.Join("blocker"), "a file, not a folder");
    const std::string folder = Lib(tmp.Join("blocker/x/y"));
    char out[256];
    unsigned char buf[4];

    EXPECT_EQ(-1, save.SavePicture(1, "x", 1, folder.c_str(), "n", 0));
    EXPECT_EQ(nullptr, save.OpenFile(folder.c_str(), "n.kvr", 0));
    // GetWidePath returns no status; a cleared buffer is its only sign of failure, so the buffer
    // is filled with 'Z' beforehand.
    memset(out, 'Z', sizeof(out));
    save.GetWidePath(folder.c_str(), "n.kvr", out, sizeof(out), buf, sizeof(buf), 0);
    EXPECT_EQ(std::string(sizeof(out), '\0'), std::string(out, sizeof(out)));
    // Each try stops at the failing level: blocker/x/y is never attempted.
    EXPECT_EQ(std::vector<std::string>(3, tmp.Join("blocker/x")), platform.Made());

    // An injected failure in the middle keeps the level before it.
    platform.ClearMade();
    platform.FailMakeDirAt(tmp.Join("m/n"));
    EXPECT_EQ(-1, save.SavePicture(1, "x", 1, Lib(tmp.Join("m/n/o")).c_str(), "n", 0));
    // The list notes attempts, not successes: m/n is in it although it failed, and m/n/o is
    // missing because the walk stopped. What was already made is not rolled back.
    EXPECT_EQ((std::vector<std::string>{tmp.Join("m"), tmp.Join("m/n")}), platform.Made());
    EXPECT_TRUE(IsDirectory(tmp.Join("m")));
    EXPECT_FALSE(FileExists(tmp.Join("m/n")));
}

// The length has to be checked before the first level is made, or a failed call would leave
// folders behind. `out` has 2048 bytes, so its capacity cannot be the reason for the empty result.
TEST_F(FileSaveTest, AFolderTooLongForThePathCreatesNothing) {
    const std::string folder = Lib(tmp.path()) + "\\" + std::string(520, 'l');
    char out[2048];
    unsigned char buf[1];
    EXPECT_EQ(-1, save.SavePicture(1, "x", 1, folder.c_str(), "n", 0));
    EXPECT_EQ(nullptr, save.OpenFile(folder.c_str(), "n", 0));
    save.GetWidePath(folder.c_str(), "n", out, sizeof(out), buf, sizeof(buf), 0);
    EXPECT_EQ('\0', out[0]);
    EXPECT_TRUE(platform.Made().empty());
}

// Losing the race for a level must count as success as long as the folder is there afterwards;
// otherwise two channels writing to a new folder at once could lose a picture. The walk then goes
// on to race/sub.
TEST_F(FileSaveTest, AFolderMadeMeanwhileByAnotherThreadDoesNotFailTheWrite) {
    platform.RaceMakeDirAt(tmp.Join("race"));
    ASSERT_EQ(0, save.SavePicture(1, "x", 1, Lib(tmp.Join("race/sub")).c_str(), "n", 0));
    EXPECT_EQ("x", ReadFile(tmp.Join("race/sub/n.jpg")));
}

TEST_F(FileSaveTest, AnAbsoluteFolderStartsAtTheRootWhichIsNotCreated) {
#if defined(_WIN32)
    // The root is a drive ("C:"), which exists.
    ASSERT_EQ(':', tmp.path()[1]);
#else
    ASSERT_EQ('/', tmp.path()[0]);
#endif
    // The same folder with '/' and with '\\' as the library builds it.
    for (const char* sub : {"abs1", "abs2"}) {
        const std::string native = tmp.Join(sub) + "/one";
        // The fourth character of the name picks the form: abs1 is passed as the native path, abs2
        // as the library's.
        const std::string folder = sub[3] == '1' ? native : Lib(native);
        platform.ClearMade();
        FILE* f = save.OpenFile(folder.c_str(), "r.kvr", 0);
        ASSERT_NE(nullptr, f) << folder;
        fclose(f);
        // Cuts the last four characters, "/one" or "\\one", to get the parent level.
        const std::string parent = folder.substr(0, folder.size() - 4);
        // Just the two missing levels are attempted; the root and the temporary folder above them
        // already exist.
        EXPECT_EQ((std::vector<std::string>{nox::NPlatform::NativePath(parent.c_str()),
                                            nox::NPlatform::NativePath(folder.c_str())}),
                  platform.Made());
    }
    EXPECT_TRUE(FileExists(tmp.Join("abs1/one/r.kvr")));
    EXPECT_TRUE(FileExists(tmp.Join("abs2/one/r.kvr")));
}

TEST_F(FileSaveTest, EveryOperationWorksWithNonAsciiUtf8Names) {
    const std::string folder = Lib(tmp.Join("通道一/Caméra"));
    ASSERT_EQ(0, save.SavePicture(0, kBytes.data(), static_cast<int>(kBytes.size()), folder.c_str(),
                                  "图片é", 0));
    EXPECT_EQ(kBytes, ReadFile(tmp.Join("通道一/Caméra/图片é.bmp")));

    FILE* f = save.OpenFile(folder.c_str(), "录像ñ.kvr", 0);
    ASSERT_NE(nullptr, f);
    fclose(f);
    EXPECT_TRUE(FileExists(tmp.Join("通道一/Caméra/录像ñ.kvr")));

    char out[512];
    unsigned char buf[8];
    save.GetWidePath(folder.c_str(), "录像ñ.kvr", out, sizeof(out), buf, sizeof(buf), 0);
    // The path comes back as the same UTF-8 bytes that went in, joined by a backslash.
    EXPECT_EQ(folder + "\\录像ñ.kvr", std::string(out));

    EXPECT_EQ(0, save.RemoveFile(folder.c_str(), "图片é.bmp", 0));
    EXPECT_EQ(0, save.RemoveFile(folder.c_str(), "录像ñ.kvr", 0));
    EXPECT_FALSE(FileExists(tmp.Join("通道一/Caméra/图片é.bmp")));
    EXPECT_FALSE(FileExists(tmp.Join("通道一/Caméra/录像ñ.kvr")));
    // Bytes that are not UTF-8 do not convert: nothing is made.
    platform.ClearMade();
    // The byte 0xff cannot occur in UTF-8. The conversion has to fail before the first level is
    // made, or a folder with a damaged name would be left on disk.
    EXPECT_EQ(-1, save.SavePicture(1, "x", 1, (Lib(tmp.path()) + "\\bad\xff").c_str(), "n", 0));
    EXPECT_TRUE(platform.Made().empty());
}

TEST_F(FileSaveTest, GetWidePathGivesThePathWithinTheCallersBufferAndCreatesItsFolder) {
    const std::string folder = Lib(tmp.Join("wide"));
    const std::string expected = folder + "\\r.kvr";
    // The smallest capacity that holds the path and its terminator. One byte less has to clear the
    // buffer completely: unlike BuildFilePath, GetWidePath never hands out a cut path.
    const int fit = static_cast<int>(expected.size()) + 1;

    const struct {
        int outLen;
        bool fits;
    } cases[] = {{fit + 50, true}, {fit, true}, {fit - 1, false}, {1, false}, {0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outLen);
        std::vector<char> out(static_cast<size_t>(c.outLen) + 16, 'Z');
        unsigned char buf[16];
        memset(buf, 'B', sizeof(buf));
        // `buf` has 16 bytes but only 8 are declared. Those 8 are zeroed whether or not the path
        // fits, and the other 8 must keep their 'B'.
        save.GetWidePath(folder.c_str(), "r.kvr", out.data(), c.outLen, buf, 8, 0);
        if (c.fits) {
            EXPECT_EQ(expected, std::string(out.data()));
        } else {
            EXPECT_EQ(std::string(static_cast<size_t>(c.outLen), '\0'),
                      std::string(out.data(), static_cast<size_t>(c.outLen)));
        }
        EXPECT_EQ(std::string(16, 'Z'), std::string(out.data() + c.outLen, 16));
        EXPECT_EQ(std::string(8, '\0'), std::string(reinterpret_cast<char*>(buf), 8));
        EXPECT_EQ(std::string(8, 'B'), std::string(reinterpret_cast<char*>(buf) + 8, 8));
    }
    EXPECT_TRUE(IsDirectory(tmp.Join("wide")));
    // Only the folder is made; creating the file is left to the caller.
    EXPECT_FALSE(FileExists(tmp.Join("wide/r.kvr")));

    // Bad arguments touch nothing.
    char out[8];
    unsigned char buf[8];
    memset(out, 'Z', sizeof(out));
    save.GetWidePath(nullptr, "r", out, sizeof(out), buf, sizeof(buf), 0);
    // A negative length counts as a bad argument, so `out` keeps its 'Z', in contrast to the
    // zeroes left by a path that does not fit.
    save.GetWidePath(folder.c_str(), "r", out, sizeof(out), buf, -1, 0);
    EXPECT_EQ(std::string(8, 'Z'), std::string(out, 8));
}

}  // namespace
