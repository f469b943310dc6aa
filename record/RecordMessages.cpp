/*
 * Builds the record component's queue messages: one constructor makes a notice of a given sub-type
 * over a zeroed status, another copies a status and sets the sub-type itself.
 */
#include "record/RecordMessages.h"

namespace ZNT {

RecordNoticeMsg::RecordNoticeMsg(int nType, int nSubStatusType)
    : nox::NMessage(nType), RecordStatus{}, subStatusType(nSubStatusType), nResultType(0) {}

RecordNoticeMsg::RecordNoticeMsg(int nType, const RecordStatus& status)
    : nox::NMessage(nType), RecordStatus(status), subStatusType(RECORD_NOTICE_STATUS),
      nResultType(0) {}

RecordNoticeMsg::~RecordNoticeMsg() {}

RecordRowMsg::RecordRowMsg(int nType) : nox::NMessage(nType) {}

RecordRowMsg::~RecordRowMsg() {}

}  // namespace ZNT
