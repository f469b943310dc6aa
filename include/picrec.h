#ifndef PICREC_PICREC_H
#define PICREC_PICREC_H

// The one header a host includes.

#include "picrec_export.h"
#include "PicrecLog.h"
#include "PicrecVersion.h"

#include "CatalogueRecords.h"
#include "IDBHandler.h"
#include "CPicRecHandlerInstance.h"
#include "ICatalogueUpkeep.h"
#include "ICatalogueQuery.h"
#include "IRetentionKeeper.h"
#include "IFileSave.h"

#include "IRenderComponent.h"
#include "IPicCapture.h"
#include "ISnapnookListen.h"
#include "ISnapnookComponent.h"
#include "CSnapnookImp.h"

#include "IRecordAccessListen.h"
#include "IRecordAccessComponent.h"
#include "CRecordAccessInstance.h"

#endif  // PICREC_PICREC_H
