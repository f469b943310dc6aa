/*
 * Keeps one shared CDBHandler, made by the first InitDBHandler call, handed out again by later
 * ones and deleted by UninitDBHandler.
 */
#include "CPicRecHandlerInstance.h"

#include "db/CDBHandler.h"

namespace ZNT {

IDBHandler* CPicRecHandlerInstance::m_pDBHandler = nullptr;

IDBHandler* CPicRecHandlerInstance::InitDBHandler() {
    if (!m_pDBHandler) m_pDBHandler = new CDBHandler();
    return m_pDBHandler;
}

void CPicRecHandlerInstance::UninitDBHandler() {
    if (!m_pDBHandler) return;
    delete m_pDBHandler;
    m_pDBHandler = nullptr;
}

}  // namespace ZNT
