// Start-up and shutdown of the application handle.
#include <cstring>
#include <new>

#include "base/log.h"
#include "device/companions.h"
#include "device/gateway.h"
#include "device/skf_driver.h"
#include "engine/core/engine_init.h"
#include "saf.h"
#include "services/config/config_file.h"
#include "services/config/settings.h"
#include "services/enumeration/enumeration.h"
#include "services/lifetime/lifetime.h"

namespace tevo::services {

namespace {

// Closes every application and device of the device table (the drivers are
// unloaded next, so no handle of theirs may stay open), and forgets the
// certificate cache.
void closeDevices(SafAppHandle *h) {
    // The second bound keeps the index inside the entry array whatever the count says.
    for (uint32_t i = 0; i < h->devices.count && i < device::kMaxDevices; ++i)
        device::closeDevice(&h->devices.entries[i]);
    h->devices.count = 0;
    h->containerCerts.entries.clear();
}

// Resets driver state that belongs to the process and not to a handle. An index of -1 means that
// no scanning driver is known; S_SAF_Initialize tests for it before enumerating certificates.
void forgetDrivers() {
    device::releaseDrivers();
    device::scanDriverIndex() = -1;
    device::scanDeviceIndex() = -1;
}

}  // namespace

// cfgName must be a non-null, zero-terminated string, as its length is taken with strlen. *out is
// written on success only, and the caller then owns the handle until S_SAF_Finalize. Each failure
// return first undoes the steps done so far, beginning with the engine's initialisation.
uint32_t S_SAF_Initialize(const char *cfgName, SafAppHandle **out) {
    TEVO_Openssl_Initialize();
    SafConfig cfg;
    std::string crlPath;
    uint32_t rv = loadSignedConfig(reinterpret_cast<const uint8_t *>(cfgName),
                                   static_cast<uint32_t>(std::strlen(cfgName)), &cfg, &crlPath);
    if (rv != SAR_Ok) {
        TEVO_Openssl_Finalize();
        return rv;
    }
    SafAppHandle *h = new (std::nothrow) SafAppHandle;
    if (!h) {
        TEVO_LOG_ERR("S_SAF_Initialize, mallc error\n");
        TEVO_Openssl_Finalize();
        return SAR_MemoryErr;
    }
    // Start from a clean driver state, so nothing left by an earlier handle is seen by
    // loadLibrary.
    forgetDrivers();
    h->legacyRetryCount = 6;
    h->config = cfg;
    h->crlFilePath = crlPath;

    // A failure to read the last device's record is only logged; type and mask then stay 0.
    // S_SAF_Ext_isLogin later chooses its driver call by this mask.
    if (connectFirstDevice() == 1) {
        device::DeviceRecord rec{};
        int32_t lrv = device::lastDeviceInfo(&rec);
        if (lrv == 0) {
            h->lastDeviceType = rec.type();
            h->lastDeviceMask = rec.mask();
        } else {
            TEVO_LOG_ERR("__ConnectFirstDevice->GetLastDeviceInfo rv = %d\n", lrv);
        }
    }

    rv = loadLibrary(h);
    if (rv != SAR_Ok) {
        TEVO_LOG_ERR("S_SAF_Initialize, loadLibrary rv = 0x%08X\n", rv);
        // Drivers go before the handle here too, so a failed load leaves no driver state behind
        // for the next start.
        forgetDrivers();
        delete h;
        TEVO_Openssl_Finalize();
        return rv;
    }

    // Copies at most kMaxTrustCerts names even when the configuration announces more; a count of 0
    // leaves the list empty.
    for (uint32_t i = 0; i < cfg.rootCANum && i < kMaxTrustCerts; ++i) h->rootCAs.push_back(cfg.rootCAs[i]);
    for (uint32_t i = 0; i < cfg.CANum && i < kMaxTrustCerts; ++i) h->CAs.push_back(cfg.CAs[i]);
    h->tsp = TspSettings{};
    h->tsp.url = cfg.tsUrl;
    h->tsp.userName = cfg.tsUserName;
    h->tsp.password = cfg.tsPassword;
    h->gmTspEndpoint = cfg.tspEndpoint;
    h->gmTspTimeout = cfg.tspTimeout;

    // Neither a scanning driver's enumeration nor a first-device failure
    // fails the start-up.
    if (device::scanDriverIndex() != -1) enumContainerCerts(h, true);
    if (connectFirstDevice() == 1) __ConnectFirstDevice(h);

    device::usageClientInfo();
    *out = h;
    return SAR_Ok;
}

// Frees the handle, so h must not be null and must not be used afterwards. Devices are closed
// while their drivers are still loaded, which is why closeDevices comes before forgetDrivers. The
// result is SAR_Ok whatever the single steps report.
uint32_t S_SAF_Finalize(SafAppHandle *h) {
    TEVO_Openssl_Finalize();
    if (h->legacyKey == 1) {
        const device::LegacyApi *api = device::legacyApi();
        if (api && api->TEVO_Finalize) api->TEVO_Finalize();
    }
    closeDevices(h);
    h->rootCAs.clear();
    h->CAs.clear();
    forgetDrivers();
    delete h;
    return SAR_Ok;
}

}  // namespace tevo::services
