/*
 * Hands out the library's version macros as numbers or text; a null pointer skips that number.
 */
#include "PicrecVersion.h"

namespace ZNT {

void GetLibraryVersion(int* pMajor, int* pMinor, int* pPatch) {
    if (pMajor) *pMajor = PICREC_VERSION_MAJOR;
    if (pMinor) *pMinor = PICREC_VERSION_MINOR;
    if (pPatch) *pPatch = PICREC_VERSION_PATCH;
}

const char* GetLibraryVersionString() { return PICREC_VERSION_STRING; }

}  // namespace ZNT
