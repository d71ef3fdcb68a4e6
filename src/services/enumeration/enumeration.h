// Certificate and container enumeration: the walk over every reachable
// device that connects devices, fills the device table, makes the
// caller-visible container names and caches each container's certificates.
#pragma once

#include <cstdint>
#include <string>

#include "saf.h"
#include "services/lifetime/app_handle.h"

namespace tevo::services {

// Closes the applications that the module-status service marks stale, so
// that the next walk reopens them.
void clearDeviceContainerCerts(SafAppHandle *h);

// Rebuilds h->containerCerts (and appends newly connected devices to the
// device table).  With `scanOnly`, only the scanning driver is walked.
void enumContainerCerts(SafAppHandle *h, bool scanOnly);

// The algorithm suffix for a container without a type word in its name:
// "_Append_SM2_CONTAINER", "_Append_RSA_<bits>_CONTAINER" or "" (a name that
// already holds one).  0, 0x02000200, 0x02000201, 0x02000012 or 0x02000309.
uint32_t GenAlgoInfoFromContainerName(SafAppHandle *h, int32_t driverIndex, int32_t deviceIndex,
                                      const char *plainName, std::string *suffix);

uint32_t S_SAF_EnumCertificates(SafAppHandle *h, SGD_USR_CERT_ENUMLIST *list);
uint32_t S_SAF_EnumKeyContainerInfo(SafAppHandle *h, SGD_KEYCONTAINERINFO_ENUMLIST *list);

}  // namespace tevo::services
