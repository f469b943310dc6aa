#include "db/CCatalogueCheck.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ICatalogueUpkeep.h"
#include "base/NPlatform.h"
#include "db/UpkeepFixture.h"

namespace {

using picrec_test::TestDb;
using picrec_test::UpkeepFixture;
using picrec_test::WriteOldFile;
using namespace ZNT;

class CCatalogueCheckTest : public UpkeepFixture {
public:
    // A recording in progress of this live process, its note recording
    // `nDurable` bytes as durable (-1: none recorded).
    void AddLive(const std::string& name, const std::string& content, int64_t nDurable) {
        WriteOldFile(recDir + "/" + name, content);
        TestDb db(tmp.Join("cat.db"));
        nox::NPlatform& os = nox::NPlatform::Current();
        const int64_t nPid = os.ProcessId();
        db.Exec("INSERT INTO LocalRecPending(szFilePath, szFileName, nOwnerPid, nOwnerStart, "
                "nDurableLen) VALUES('" + recFolder + "', '" + name + "', " +
                std::to_string(nPid) + ", " + std::to_string(os.ProcessStartTime(nPid)) + ", " +
                (nDurable < 0 ? std::string("NULL") : std::to_string(nDurable)) + ")");
    }
};

// Only bytes after the recorded durable length that all read as zeros are a
// lost tail: zeros inside the durable bytes are footage, footage after them
// is what the system had written, and without a recorded length nothing can
// be told.
TEST_F(CCatalogueCheckTest, AZeroTailAfterTheRecordedDurableLengthIsALostTail) {
    const std::string footage(100, 'r');
    const struct {
        const char* name;
        std::string content;
        int64_t nDurable;
        bool bLost;
    } cases[] = {
        {"zeros.kvr", footage + std::string(70000, '\0'), 100, true},
        {"written.kvr", footage + std::string(50, 'r'), 100, false},
        {"late.kvr", footage + std::string(20, '\0') + "r", 100, false},
        {"unknown.kvr", footage + std::string(50, '\0'), -1, false},
        {"exact.kvr", footage, 100, false},
        {"quiet.kvr", std::string(50, 'r') + std::string(50, '\0'), 100, false},
        {"nothing.kvr", std::string(30, '\0'), 0, true},
    };
    for (const auto& c : cases) AddLive(c.name, c.content, c.nDurable);
    const CatalogueCheckResult result = Check();
    std::vector<std::string> lost;
    for (const CatalogueFinding& f : result.vecFindings) {
        if (f.nKind != UPKEEP_LOST_TAIL) continue;
        lost.push_back(f.strName);
        EXPECT_EQ(f.nTable, UPKEEP_TABLE_RECORD);
        EXPECT_EQ(f.strFolder, recFolder);
        for (const auto& c : cases) {
            if (f.strName != c.name) continue;
            EXPECT_EQ(f.nLenth, c.nDurable) << c.name;
            EXPECT_EQ(f.nFileSize, static_cast<int64_t>(c.content.size())) << c.name;
        }
    }
    EXPECT_EQ(lost, (std::vector<std::string>{"zeros.kvr", "nothing.kvr"}));
    EXPECT_EQ(result.nLostTails, 2);
    EXPECT_EQ(result.nInProgress, 7);  // each is a recording in progress as well
}

}  // namespace
