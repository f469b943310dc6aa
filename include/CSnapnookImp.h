#ifndef PICREC_CSNAPNOOKIMP_H
#define PICREC_CSNAPNOOKIMP_H

#include "IDBHandler.h"
#include "IFileSave.h"
#include "IPicCapture.h"
#include "ISnapnookComponent.h"
#include "picrec_export.h"

namespace ZNT {

/// Creates and takes down the one picture component of the process with its
/// capture adapter and file storage. Not locked: create and destroy from one
/// thread. Every object's destructor deletes the shared component, adapter and
/// file storage.
class PICREC_API CSnapnookImp {
public:
    CSnapnookImp();
    CSnapnookImp& operator=(const CSnapnookImp& other);  ///< does nothing
    /// Deletes the component, then the adapter, then the file storage. Stop the
    /// render component's completions and call DestorySnapnookComponent first.
    /// Not from inside a listener callback: the component's timer thread,
    /// which may be the one calling, is joined here.
    ~CSnapnookImp();

    /// Creates the component on the first call and wires `pDBHandler` (may be
    /// null), the adapter and the file storage into it; later calls return the
    /// same component and do not pass their handler on. Owned here.
    static ISnapnookComponent* CreateSnapnookComponent(IDBHandler* pDBHandler);
    /// Uninitialises the component (timer gone for good, collaborators
    /// dropped); deletes nothing. Always 0.
    static int DestorySnapnookComponent();

private:
    static ISnapnookComponent* m_pSnapnookComponent;
    static IPicCapture* m_pPicCapture;
    static IFileSave* m_pPicSave;
};

}  // namespace ZNT

#endif  // PICREC_CSNAPNOOKIMP_H
