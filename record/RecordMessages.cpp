#include "record/RecordMessages.h"

namespace ZNT {

RecordNoticeMsg::RecordNoticeMsg(int nType, int nSubStatusType)
    : nox::NMessage(nType),
      subStatusType(nSubStatusType),
      nSessionID(0),
      nStreamID(0),
      nRecordSeconds(0),
      nRecordSize(0),
      nUserData(0),
      nResultType(0) {}

RecordNoticeMsg::~RecordNoticeMsg() {}

RecordRowMsg::RecordRowMsg(int nType) : nox::NMessage(nType) {}

RecordRowMsg::~RecordRowMsg() {}

}  // namespace ZNT
