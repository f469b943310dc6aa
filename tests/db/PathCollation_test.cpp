/*
 * Tests the FILEPATH collation through SQL on a real connection, so that SQLite itself calls the
 * registered comparison. Each pair is compared in both directions, for equality and for a
 * consistent order.
 */
#include "db/PathCollation.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "support/TempDir.h"
#include "support/TestDb.h"

using picrec_test::TempDir;
using picrec_test::TestDb;

namespace {

#ifdef _WIN32
constexpr bool kFoldsCase = true;
#else
constexpr bool kFoldsCase = false;
#endif

// SQLite's comparison of two texts under the sequence: -1, 0 or 1.
int Compare(TestDb& db, const std::string& a, const std::string& b) {
    // The texts are pasted between single quotes unescaped, so a case must not contain one.
    // COLLATE on the right operand governs the whole comparison.
    const std::vector<std::string> r = db.Column("SELECT CASE WHEN '" + a + "' = '" + b +
                                                 "' COLLATE FILEPATH THEN 0 WHEN '" + a + "' < '" +
                                                 b + "' COLLATE FILEPATH THEN -1 ELSE 1 END;");
    // 99 stands for a failed query; it fails the sign check below, since -99 is not 99.
    return r.size() == 1 ? std::stoi(r[0]) : 99;
}

TEST(PathCollation, TextsCompareAsTheFileSystemComparesTheirPaths) {
    TempDir tmp;
    TestDb db(tmp.Join("cat.db"));
    // A collation belongs to one connection, so it has to be registered on this one before Compare
    // names it.
    ASSERT_EQ(SQLITE_OK, ZNT::RegisterPathCollation(db.get()));
    const struct {
        const char* a;
        const char* b;
        bool bEqual;
    } cases[] = {
        {"D:\\rec", "D:\\rec", true},
        {"D:/rec/x", "D:\\rec\\x", true},
        {"D:\\Rec", "d:\\REC", kFoldsCase},
        {"D:\\\xC3\xA4rger", "D:\\\xC3\x84RGER", kFoldsCase},  // a non-ASCII letter
        {"D:\\rec", "D:\\rec2", false},
        {"D:\\rec", "D:\\re", false},
        {"", "", true},
    };
    for (const auto& c : cases) {
        const int n = Compare(db, c.a, c.b);
        EXPECT_EQ(c.bEqual, n == 0) << c.a << " / " << c.b;
        // An order: the reverse comparison gives the opposite sign.
        EXPECT_EQ(-n, Compare(db, c.b, c.a)) << c.a << " / " << c.b;
    }
}

}  // namespace
