/*
 * Checks the holder that creates a record access component and owns it. Repeated create calls
 * return the same pointer while the handler passed last replaces the one before it, which the
 * results of Init make visible. The second test covers the end of a holder, first with no
 * component made and then with a recording still running, whose bytes must all be in the file
 * afterwards.
 */
#include "CRecordAccessInstance.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "RecordMocks.h"
#include "base/NPlatform.h"
#include "support/TempDir.h"

namespace ZNT {
namespace {

using picrec_test::MockDBHandler;
using picrec_test::ReadFile;
using ::testing::Return;

TEST(CRecordAccessInstanceTest, OneComponentPerHolderWithTheLastHandler) {
    static_assert(!std::is_copy_constructible<CRecordAccessInstance>::value, "one owner");
    static_assert(!std::is_copy_assignable<CRecordAccessInstance>::value, "one owner");
    MockDBHandler first, second;
    EXPECT_CALL(first, Init(nullptr, nullptr, nullptr)).Times(0);
    // Only the handler given last may see Init; the first mock fails the test if it is called.
    EXPECT_CALL(second, Init(nullptr, nullptr, nullptr)).WillOnce(Return(0));
    CRecordAccessInstance holder;
    IRecordAccessComponent* p = holder.CreateRecordAccessComponent(&first);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(holder.CreateRecordAccessComponent(&second), p);
    EXPECT_EQ(p->Init(nullptr, nullptr), 0);
    // Null replaces the handler too instead of being ignored, so Init on the same component turns
    // from 0 to -1.
    EXPECT_EQ(holder.CreateRecordAccessComponent(nullptr), p);
    EXPECT_EQ(p->Init(nullptr, nullptr), -1);

    CRecordAccessInstance other;
    IRecordAccessComponent* q = other.CreateRecordAccessComponent(nullptr);
    EXPECT_NE(q, p);
    RecordStatus status{};
    EXPECT_EQ(q->GetRecordStatus(1, &status), -1);
}

TEST(CRecordAccessInstanceTest, HolderWithoutComponentAndComponentWithRecordings) {
    { CRecordAccessInstance unused; }
    picrec_test::TempDir dir;
    const std::string folder = dir.Join("r");
    std::string path;
    {
        CRecordAccessInstance holder;
        IRecordAccessComponent* p = holder.CreateRecordAccessComponent(nullptr);
        const int id = p->CreateRecord(1, "c", 1, folder.c_str(), "d", "c", 0, 1);
        ASSERT_GE(id, 1);
        EXPECT_EQ(p->StartRecord(id, true), 0);
        const std::string data(100000, 'r');
        // The stream number 1 matches the first argument of CreateRecord, and the last argument
        // hands the component back to the callback.
        EXPECT_EQ(p->GetDataCallback()(1, 0, 0, 0,
                                       reinterpret_cast<const unsigned char*>(data.data()),
                                       static_cast<uint32_t>(data.size()), p),
                  0);
        // The path has to be fetched inside the block, because p is gone once the holder is.
        path = nox::NPlatform::NativePath(p->GetRecordFilePath(id).c_str());
    }
    // The holder went with the recording running: all of it is in the file.
    EXPECT_TRUE(ReadFile(path) == std::string(100000, 'r'));
}

}  // namespace
}  // namespace ZNT
