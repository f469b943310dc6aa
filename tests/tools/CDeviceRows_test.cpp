#include "CDeviceRows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CatalogueFiles.h"
#include "support/TempDir.h"
#include "support/TestDb.h"

using namespace picrec_tools;
using picrec_test::TempDir;
using picrec_test::TestDb;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The rows a delete of device 101 takes: the text column equal to the
// number, not a prefix, not another device; paths in native form, one per
// row (a recording and its alarm row name one file twice).
TEST(CDeviceRows, RowsOfTheDeviceAsTheDeleteSelectsThem) {
    TempDir dir;
    const std::string strDb = picrec_tools_test::MakeCatalogue(dir);
    {
        TestDb db(strDb);
        db.Exec(
            "INSERT INTO PicCapture(nID, szDevID, szFilePath, szFileName) VALUES "
            "(1, '101', 'D:\\pic\\', 'a.jpg'), (2, '1010', 'D:\\pic', 'b.jpg'), "
            "(3, '10', 'D:\\pic', 'c.jpg'), (4, '101', 'D:\\pic', 'd.jpg');");
        db.Exec(
            "INSERT INTO LocalRec(nID, szDevID, szFilePath, szFileName) VALUES "
            "(7, '101', '/rec', 'r.kvr'), (8, '101', '/rec', 'r.kvr'), (9, '102', '/rec', "
            "'s.kvr');");
    }
    const CDeviceRows rows(strDb, 101);
    EXPECT_THAT(rows.PicturePaths(), ElementsAre("D:/pic/a.jpg", "D:/pic/d.jpg"));
    EXPECT_THAT(rows.RecordingPaths(), ElementsAre("/rec/r.kvr", "/rec/r.kvr"));

    const CDeviceRows none(strDb, 5);
    EXPECT_THAT(none.PicturePaths(), IsEmpty());
    EXPECT_THAT(none.RecordingPaths(), IsEmpty());
}

// A catalogue of an older version may lack a table: it has no rows there.
TEST(CDeviceRows, MissingTableHasNoRows) {
    TempDir dir;
    const std::string strDb = dir.Join("Old.db");
    {
        TestDb db(strDb);
        db.Exec("CREATE TABLE PicCapture(nID BIGINT, szDevID varchar(64), szFilePath "
                "varchar(512), szFileName varchar(256));");
        db.Exec("INSERT INTO PicCapture VALUES (1, '3', '/p', 'x.bmp');");
    }
    const CDeviceRows rows(strDb, 3);
    EXPECT_THAT(rows.PicturePaths(), ElementsAre("/p/x.bmp"));
    EXPECT_THAT(rows.RecordingPaths(), IsEmpty());
}

}  // namespace
