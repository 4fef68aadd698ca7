/*
 * Unlocks a probe on the bus through kit::ProbeAccess.
 */
#include "production/ServiceUnlock.h"

#include "kit/ProbeAccess.h"

int CServiceUnlock::Unlock(CQRBBus& bus, uint32_t serialNo) { return kit::ProbeAccess(bus, serialNo).Unlock(); }
