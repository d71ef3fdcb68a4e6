// Certificate and container enumeration: loading the configured drivers,
// and the walk over every reachable device that connects devices, fills the
// device table, makes the caller-visible container names and caches each
// container's certificates.
#pragma once

#include <cstdint>
#include <string>

#include "device/gateway.h"
#include "saf.h"
#include "services/context/app_handle.h"

namespace tevo::services {

// Loads every configured driver that the effective device-type mask selects
// and that is not loaded yet: SAR_Ok, or SAR_LoadDevMngApiErr for too many
// drivers.
uint32_t loadLibrary(SafAppHandle *h);
// deviceTypeMask, with the last-device mask when its bit 0x100000 is set.
uint32_t effectiveDeviceMask(const SafAppHandle &h);

// Closes the applications that the module-status service marks stale, so
// that the next walk reopens them.
void clearDeviceContainerCerts(SafAppHandle *h);

// Rebuilds h->containerCerts (and appends newly connected devices to the
// device table).  With `scanOnly`, only the scanning driver is walked.
void enumContainerCerts(SafAppHandle *h, bool scanOnly);

// The algorithm suffix for a container without a type word in its name, of
// the device `dev` (locked, application open): "_Append_SM2_CONTAINER",
// "_Append_RSA_<bits>_CONTAINER" or "" (a name that already holds one).
// SAR_Ok, SAR_IndataLenErr, SAR_IndataErr, SAR_ObjErr (the container does
// not open) or SAR_KeyNotFoundErr (its signing key does not export).
uint32_t GenAlgoInfoFromContainerName(const device::Device &dev, const char *plainName, std::string *suffix);

uint32_t S_SAF_EnumCertificates(SafAppHandle *h, SGD_USR_CERT_ENUMLIST *list);
uint32_t S_SAF_EnumKeyContainerInfo(SafAppHandle *h, SGD_KEYCONTAINERINFO_ENUMLIST *list);

}  // namespace tevo::services
