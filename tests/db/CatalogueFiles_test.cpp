/*
 * Checks two path helpers on plain text, without creating a file. One decides from folder and name
 * whether the upkeep may touch a file, the other turns the pair into a key that has to be the same
 * for each spelling of one folder.
 */
#include "db/CatalogueFiles.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ZNT::FileKey;
using ZNT::IsUpkeepMediaFile;

TEST(CatalogueFiles, OnlyMediaFilesOfTheLibraryAreTheUpkeepsToTouch) {
    struct {
        const char* szFolder;
        const char* szName;
        bool bOurs;
    } const kCases[] = {
        {"D:\\Rec\\", "cam_20260101.kvr", true},
        {"/var/rec", "p.jpg", true},
        {"D:\\Rec", "p.tiff", true},
        {"/etc", "passwd", false},
        {"D:\\Rec", "notes.txt", false},
        {"D:\\Rec", "..\\up.jpg", false},
        {"D:\\Rec", "sub/p.jpg", false},
        {"D:\\Rec\\..\\Windows", "p.jpg", false},
        {"/var/rec/../../etc", "p.bmp", false},
        {"D:\\Rec", ".jpg", false},
        {"D:\\Rec", "", false},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(c.bOurs, IsUpkeepMediaFile(c.szFolder, c.szName)) << c.szFolder << " " << c.szName;
    }
}

TEST(CatalogueFiles, SpellingsOfOneFolderGiveOneKey) {
    const uint64_t nKey = FileKey("D:\\Rec", "a.jpg");
    EXPECT_EQ(nKey, FileKey("D:\\Rec\\", "a.jpg"));
    EXPECT_EQ(nKey, FileKey("D:/Rec/", "a.jpg"));
    // A doubled separator inside the path counts as one, just as a trailing one counts as none.
    EXPECT_EQ(nKey, FileKey("D:\\\\Rec", "a.jpg"));
    EXPECT_NE(nKey, FileKey("D:\\Rec2", "a.jpg"));
#if defined(_WIN32)
    // Case is folded in the folder and the name alike.
    EXPECT_EQ(nKey, FileKey("d:\\rec", "A.JPG"));
#else
    EXPECT_NE(nKey, FileKey("d:\\rec", "a.jpg"));
#endif
}

}  // namespace
