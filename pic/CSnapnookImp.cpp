/*
 * Builds the picture component once and connects it to one capture source and one file storage.
 * All three objects are held in static pointers, so instances of the factory share them until a
 * destructor deletes them and resets the pointers to null.
 */
#include "CSnapnookImp.h"

#include "file/CFileSave.h"
#include "pic/CPicCapture.h"
#include "pic/CSnapnookOperation.h"

namespace ZNT {

ISnapnookComponent* CSnapnookImp::m_pSnapnookComponent = nullptr;
IPicCapture* CSnapnookImp::m_pPicCapture = nullptr;
IFileSave* CSnapnookImp::m_pPicSave = nullptr;

CSnapnookImp::CSnapnookImp() = default;

CSnapnookImp& CSnapnookImp::operator=(const CSnapnookImp&) { return *this; }

// The component goes first because its engine keeps plain pointers to the other two objects.
CSnapnookImp::~CSnapnookImp() {
    if (m_pSnapnookComponent) {
        delete m_pSnapnookComponent;
        m_pSnapnookComponent = nullptr;
    }
    if (m_pPicCapture) {
        delete m_pPicCapture;
        m_pPicCapture = nullptr;
    }
    if (m_pPicSave) {
        delete m_pPicSave;
        m_pPicSave = nullptr;
    }
}

ISnapnookComponent* CSnapnookImp::CreateSnapnookComponent(IDBHandler* pDBHandler) {
    if (!m_pPicCapture) m_pPicCapture = new CPicCapture;
    if (!m_pPicSave) m_pPicSave = new CFileSave;
    // Wiring happens only on first creation: a later call returns the same component and does not
    // pass its pDBHandler on.
    if (!m_pSnapnookComponent) {
        m_pSnapnookComponent = new CSnapnookOperation;
        // A null handler is refused here and set later with SetDBHandler.
        m_pSnapnookComponent->SetDBHandler(pDBHandler);
        m_pSnapnookComponent->SetPicCapture(m_pPicCapture);
        m_pSnapnookComponent->SetFileSave(m_pPicSave);
    }
    return m_pSnapnookComponent;
}

int CSnapnookImp::DestorySnapnookComponent() {
    // Stops the engine but keeps the object; the destructor frees it.
    if (m_pSnapnookComponent) m_pSnapnookComponent->Uninit();
    return 0;
}

}  // namespace ZNT
