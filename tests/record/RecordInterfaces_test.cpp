// The recording interfaces' slot orders and records: part of the calling
// contract with the host.
#include <gtest/gtest.h>

#include <cstddef>
#include <type_traits>

#include "IRecordAccessComponent.h"
#include "IRecordAccessListen.h"
#include "base/NRefPtr.h"
#include "record/RecordMessages.h"
#include "support/VirtualSlot.h"

namespace {

using picrec_test::VirtualSlot;
using namespace ZNT;

// A caller compiled apart from this library finds a virtual method by its position in the table,
// not by name. Inserting or reordering a method shifts the later ones, and such a caller would
// then reach the wrong one with arguments meant for another.
TEST(RecordInterfacesTest, ComponentSlotsAreInOrder) {
    EXPECT_EQ(1, VirtualSlot(&IRecordAccessComponent::Init));
    EXPECT_EQ(2, VirtualSlot(&IRecordAccessComponent::AddListener));
    EXPECT_EQ(3, VirtualSlot(&IRecordAccessComponent::RemoveListener));
    EXPECT_EQ(4, VirtualSlot(&IRecordAccessComponent::SetDBHandler));
    EXPECT_EQ(5, VirtualSlot(&IRecordAccessComponent::SetMaxDuration));
    EXPECT_EQ(6, VirtualSlot(&IRecordAccessComponent::GetDataCallback));
    EXPECT_EQ(7, VirtualSlot(&IRecordAccessComponent::CreateAlarmRecord));
    EXPECT_EQ(8, VirtualSlot(&IRecordAccessComponent::CreateRecord));
    // StartRecord is overloaded, so its bare address is ambiguous and the cast picks one
    // signature. Both are pinned because their relative order matters too: the two-argument form
    // comes first.
    EXPECT_EQ(9, VirtualSlot(static_cast<int (IRecordAccessComponent::*)(uint32_t, bool)>(
                     &IRecordAccessComponent::StartRecord)));
    EXPECT_EQ(10, VirtualSlot(static_cast<int (IRecordAccessComponent::*)(uint32_t)>(
                      &IRecordAccessComponent::StartRecord)));
    EXPECT_EQ(11, VirtualSlot(&IRecordAccessComponent::StopRecord));
    EXPECT_EQ(12, VirtualSlot(&IRecordAccessComponent::AppendAlarmRecord));
    EXPECT_EQ(13, VirtualSlot(&IRecordAccessComponent::EnableStatusReport));
    EXPECT_EQ(14, VirtualSlot(&IRecordAccessComponent::DisableStatusReport));
    EXPECT_EQ(15, VirtualSlot(&IRecordAccessComponent::GetRecordStatus));
    EXPECT_EQ(16, VirtualSlot(&IRecordAccessComponent::AddRecordInfo));
    EXPECT_EQ(17, VirtualSlot(&IRecordAccessComponent::QueryRecordInfo));
    EXPECT_EQ(18, VirtualSlot(&IRecordAccessComponent::QueryAlarmRecordInfo));
    EXPECT_EQ(19, VirtualSlot(&IRecordAccessComponent::QueryRecordInfoByID));
    EXPECT_EQ(20, VirtualSlot(&IRecordAccessComponent::DeleteRecordInfoByID));
    EXPECT_EQ(21, VirtualSlot(&IRecordAccessComponent::DeleteRecordInfoByDev));
    EXPECT_EQ(22, VirtualSlot(&IRecordAccessComponent::UpdateRecordPath));
    EXPECT_EQ(23, VirtualSlot(&IRecordAccessComponent::Uninit));
    EXPECT_EQ(24, VirtualSlot(&IRecordAccessComponent::GetRecordFilePath));
    EXPECT_EQ(25, VirtualSlot(&IRecordAccessComponent::OpenFile));
    EXPECT_EQ(26, VirtualSlot(&IRecordAccessComponent::GetWidePath));
}

// The listener runs the other way, with the library calling through the table and filling records
// that the receiver reads by offset. Both the method order and the field positions therefore have
// to hold.
TEST(RecordInterfacesTest, ListenerSlotsAndRecordLayouts) {
    EXPECT_EQ(1, VirtualSlot(&IRecordAccessListen::OnRecordStatus));
    EXPECT_EQ(2, VirtualSlot(&IRecordAccessListen::OnRecordResult));

    EXPECT_EQ(0u, offsetof(RecordStatus, nSessionID));
    EXPECT_EQ(4u, offsetof(RecordStatus, nStreamID));
    EXPECT_EQ(8u, offsetof(RecordStatus, nRecordSeconds));
    // The eight bytes from offset 8 to 16 belong to nRecordSeconds and any padding behind it, so a
    // change of its width can pass unseen here while this offset stays 16.
    EXPECT_EQ(16u, offsetof(RecordStatus, nRecordSize));
    EXPECT_EQ(24u, offsetof(RecordStatus, nUserData));
    EXPECT_EQ(0u, offsetof(RecordResult, nSessionID));
    EXPECT_EQ(4u, offsetof(RecordResult, nStreamID));
    // User data sits at 8 here but at 24 in RecordStatus, so only the first two fields line up
    // between the two records.
    EXPECT_EQ(8u, offsetof(RecordResult, nUserData));
    EXPECT_EQ(16u, offsetof(RecordResult, nResultType));

    EXPECT_EQ(0, RECORD_RESULT_TIME_LIMIT);
    EXPECT_EQ(1, RECORD_RESULT_WRITE_FAILED);
    EXPECT_EQ(2, RECORD_RESULT_NO_FILE);
    EXPECT_EQ(3, RECORD_NOTICE_STATUS);
    // The outer parentheses keep the macro from splitting its argument at the template's comma.
    EXPECT_TRUE((std::is_same<RecordDataCallbackFn,
                              int (*)(uint32_t, uint32_t, uint64_t, uint32_t,
                                      const unsigned char*, uint32_t, void*)>::value));
}

// Types are compared with literal numbers, so renumbering a message constant fails here even
// though the constructors would still agree with it.
TEST(RecordInterfacesTest, MessagesCarryTheirTypeAndStartEmpty) {
    nox::NRefPtr<RecordNoticeMsg> notice = new RecordNoticeMsg(MSG_RECORD_NOTICE, 3);
    EXPECT_EQ(notice->GetType(), 0);
    EXPECT_EQ(notice->subStatusType, 3);
    // The test sets none of these fields, so the zeros must come from the message's own
    // initialisation.
    EXPECT_EQ(notice->nSessionID, 0u);
    EXPECT_EQ(notice->nRecordSize, 0u);
    EXPECT_EQ(notice->nUserData, 0u);
    nox::NRefPtr<RecordStopSessionMsg> stop = new RecordStopSessionMsg(MSG_RECORD_STOP_SESSION);
    EXPECT_EQ(stop->GetType(), 1);
    // The provider starts at 1, so clearing the structure to zeros would not give the expected
    // defaults.
    EXPECT_EQ(stop->stuInfo.nProvider, 1);
    EXPECT_FALSE(stop->stuInfo.bIsAlarm);
    nox::NRefPtr<RecordAppendSessionMsg> append =
        new RecordAppendSessionMsg(MSG_RECORD_APPEND_SESSION);
    EXPECT_EQ(append->GetType(), 2);
    EXPECT_STREQ(append->stuInfo.szFileName, "");
}

}  // namespace
