#ifndef PICREC_PICRECVERSION_H
#define PICREC_PICRECVERSION_H

#include "picrec_export.h"
#include "picrec_version.h"

namespace ZNT {

/// The version of the loaded library. Each pointer may be null; any thread.
/// A library of the same major version as PICREC_VERSION_MAJOR keeps every
/// call and record of the headers the host was built with.
PICREC_API void GetLibraryVersion(int* pMajor, int* pMinor, int* pPatch);

/// The same as "major.minor.patch"; a static text, never null.
PICREC_API const char* GetLibraryVersionString();

}  // namespace ZNT

#endif  // PICREC_PICRECVERSION_H
