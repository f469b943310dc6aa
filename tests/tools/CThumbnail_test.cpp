/*
 * Tests thumbnails from file to pixels, and the Base64 helper. A two-coloured picture is encoded
 * in several formats and written to a temporary folder; CThumbnail::Make shrinks it, and the
 * decoded result is checked for size and colours. Files that are missing or broken must give a
 * short reason and no JPEG.
 */
#include "CThumbnail.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "PictureEncoder.h"
#include "support/TempDir.h"

using namespace picrec_tools;

namespace {

// A 64x32 picture: left half red, right half blue.
std::vector<unsigned char> TwoHalves() {
    std::vector<unsigned char> rgb(64 * 32 * 3);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 64; ++x) {
            // Three bytes per pixel, rows without padding: x=1, y=1 starts at byte (64+1)*3 = 195.
            // The middle byte stays 0 from the vector's initialisation.
            unsigned char* p = &rgb[(y * 64 + x) * 3];
            p[0] = x < 32 ? 220 : 10;
            p[2] = x < 32 ? 10 : 220;
        }
    }
    return rgb;
}

// Each of the catalogue's picture types, whatever the file is called,
// shrinks to fit the box with its shape kept and its colours where they were.
TEST(CThumbnail, EveryPictureTypeShrinksToFitKeepingItsShape) {
    picrec_test::TempDir tmp;
    const std::vector<unsigned char> rgb = TwoHalves();
    struct Case {
        const char* szName;
        // Lambdas without captures convert to this pointer, so encoders with different parameters
        // fit one table.
        bool (*encode)(const std::vector<unsigned char>&, std::vector<unsigned char>*);
    } cases[] = {
        {"a.bmp", [](const std::vector<unsigned char>& v, std::vector<unsigned char>* p) {
             return EncodeBmp(v, 64, 32, p);
         }},
        {"a.jpg", [](const std::vector<unsigned char>& v, std::vector<unsigned char>* p) {
             return EncodeJpeg(v, 64, 32, 90, p);
         }},
        {"a.tiff", [](const std::vector<unsigned char>& v, std::vector<unsigned char>* p) {
             return EncodeTiff(v, 64, 32, p);
         }},
        {"tiff-named.jpg", [](const std::vector<unsigned char>& v, std::vector<unsigned char>* p) {
             // TIFF bytes under a .jpg name: the type has to come from the content, not the
             // extension.
             return EncodeTiff(v, 64, 32, p);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        std::vector<unsigned char> file;
        ASSERT_TRUE(c.encode(rgb, &file));
        const std::string path = tmp.Join(c.szName);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // Make reads it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        std::vector<unsigned char> jpeg, small;
        std::string why;
        ASSERT_TRUE(CThumbnail::Make(path, 16, 16, &jpeg, &why)) << why;
        int w = 0, h = 0;
        ASSERT_TRUE(CThumbnail::Decode(jpeg, &small, &w, &h));
        // The width sets the scale: 64/16 = 4, so the height becomes 32/4 = 8.
        EXPECT_EQ(16, w);
        EXPECT_EQ(8, h);
        // Row 4, columns 2 and 13, both well away from the colour seam at column 8. The limits are
        // loose because JPEG is lossy: 220 need only stay above 150, and 10 below 80.
        const unsigned char* left = &small[(4 * w + 2) * 3];
        const unsigned char* right = &small[(4 * w + 13) * 3];
        EXPECT_GT(left[0], 150);
        EXPECT_LT(left[2], 80);
        EXPECT_GT(right[2], 150);
        EXPECT_LT(right[0], 80);
    }
}

TEST(CThumbnail, MissingAndUndecodableFilesSayWhy) {
    picrec_test::TempDir tmp;
    std::ofstream(tmp.Join("junk.jpg")) << "not a picture at all";
    // Starts with the BMP signature, but the other bytes are zero, so the file looks like a bitmap
    // only at first sight.
    std::vector<unsigned char> bmpHead = {'B', 'M', 0, 0};
    bmpHead.resize(60, 0);
    std::ofstream(tmp.Join("short.bmp"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bmpHead.data()), 60);
    struct Case {
        const char* szName;
        const char* szWhy;
    } cases[] = {{"gone.jpg", "missing"}, {"junk.jpg", "not a picture"}, {"short.bmp", "not a picture"}};
    for (const Case& c : cases) {
        std::vector<unsigned char> jpeg;
        std::string why;
        EXPECT_FALSE(CThumbnail::Make(tmp.Join(c.szName), 16, 16, &jpeg, &why)) << c.szName;
        EXPECT_EQ(c.szWhy, why) << c.szName;
        // A failed Make must leave no partial output behind.
        EXPECT_TRUE(jpeg.empty());
    }
}

TEST(CThumbnail, Base64OfEveryTailLength) {
    EXPECT_EQ("", Base64({}));
    // One leftover byte needs two '=' and two need one; three fill a group exactly, and a fourth
    // starts a new group.
    EXPECT_EQ("Zg==", Base64({'f'}));
    EXPECT_EQ("Zm8=", Base64({'f', 'o'}));
    EXPECT_EQ("Zm9v", Base64({'f', 'o', 'o'}));
    EXPECT_EQ("Zm9vYg==", Base64({'f', 'o', 'o', 'b'}));
}

}  // namespace
