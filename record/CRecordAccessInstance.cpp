/*
 * Creates the component on the first request, returns that same one on later requests after giving
 * it the latest handler, and deletes it with the instance.
 */
#include "CRecordAccessInstance.h"

#include "record/CRecordAccess.h"

namespace ZNT {

CRecordAccessInstance::CRecordAccessInstance() : m_pRecordAccess(nullptr) {}

CRecordAccessInstance::~CRecordAccessInstance() {
    delete m_pRecordAccess;
    m_pRecordAccess = nullptr;
}

IRecordAccessComponent* CRecordAccessInstance::CreateRecordAccessComponent(
    IDBHandler* pDBHandler) {
    if (!m_pRecordAccess) m_pRecordAccess = new CRecordAccess;
    m_pRecordAccess->SetDBHandler(pDBHandler);
    return m_pRecordAccess;
}

}  // namespace ZNT
