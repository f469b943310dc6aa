/*
 * Brings the recording library up in stages (handler, instance, component, data function) and sets
 * m_pComponent last, so that one pointer stands for the whole chain. StartSessions goes through
 * it, so Ok() must hold before the call. Teardown runs the stages backwards.
 */
#include "RecordHarness.h"

#include "BenchDir.h"
#include "CPicRecHandlerInstance.h"

namespace picrec_bench {

RecordHarness::RecordHarness(const std::string& strFolder) {
    m_pDBHandler = ZNT::CPicRecHandlerInstance::InitDBHandler();
    // If Init fails, m_pDBHandler stays set, so the destructor still calls UninitDBHandler.
    if (!m_pDBHandler || m_pDBHandler->Init((strFolder + "db/").c_str(), "LocalResDB", nullptr) != 0) {
        return;
    }
    m_pInstance.reset(new ZNT::CRecordAccessInstance());
    ZNT::IRecordAccessComponent* pComponent = m_pInstance->CreateRecordAccessComponent(m_pDBHandler);
    if (!pComponent) return;
    m_pfnData = pComponent->GetDataCallback();
    // Set only once the data function exists too, so Ok() also covers the pointer Feed calls.
    if (m_pfnData) m_pComponent = pComponent;
}

RecordHarness::~RecordHarness() {
    m_pComponent = nullptr;
    m_pInstance.reset();
    if (m_pDBHandler) ZNT::CPicRecHandlerInstance::UninitDBHandler();
}

bool RecordHarness::StartSessions(int nCount, const std::string& strRecFolder,
                                  const std::string& strTag, uint32_t nFirstStreamID,
                                  std::vector<BenchSession>* pOut) {
    pOut->clear();
    for (int i = 0; i < nCount; ++i) {
        BenchSession session;
        session.nStreamID = nFirstStreamID + static_cast<uint32_t>(i);
        const std::string strDev = strTag + "d" + std::to_string(i);
        // With i = 2 this gives "102$1$0$1".
        const std::string strChnlID = std::to_string(100 + i) + "$1$0$1";
        const int nID = m_pComponent->CreateRecord(session.nStreamID, strChnlID.c_str(), 1,
                                                   strRecFolder.c_str(), strDev, "Camera",
                                                   session.nStreamID, 1);
        bool bOk = nID > 0;
        if (bOk) {
            session.nSessionID = static_cast<uint32_t>(nID);
            session.strNativePath = NativePath(m_pComponent->GetRecordFilePath(session.nSessionID));
            bOk = m_pComponent->StartRecord(session.nSessionID, true) == 0 &&
                  !session.strNativePath.empty();
            // Added before bOk is tested: a session that was created but failed to start must also
            // be stopped below. One that CreateRecord refused (id 0 or negative) never gets here.
            pOut->push_back(session);
        }
        if (!bOk) {
            for (const BenchSession& made : *pOut) Stop(made);
            pOut->clear();
            return false;
        }
    }
    return true;
}

}  // namespace picrec_bench
