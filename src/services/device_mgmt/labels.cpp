// Labels: a cached certificate, the legacy key's labels, or the device's.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "device/companions.h"
#include "device/container_names.h"
#include "device/device_lock.h"
#include "device/gateway.h"
#include "saf.h"
#include "services/context/context.h"
#include "services/device_mgmt/device_access.h"
#include "services/device_mgmt/device_mgmt.h"

namespace tevo::services {

namespace {

// 524288 bytes, allocated up front for a single read and then trimmed to the length reported.
constexpr uint32_t kLegacyLabelBufLen = 512 * 1024;
constexpr uint32_t kMinCertLen = 8;

// Label types ending in 7 name the signing certificate, in 8 the encryption one.
uint32_t usageOfLabelType(uint32_t labelType) {
    // Only the last decimal digit counts: 17 gives 2, 28 gives 1 and 15 gives 0, which matches
    // only certificates cached with usage 0.
    switch (labelType % 10) {
        case 7: return 2;
        case 8: return 1;
        default: return 0;
    }
}

// A missing library, a missing function and a failed read all return SAR_CertNotFoundErr; the log
// tells them apart.
uint32_t legacyLabel(const uint8_t *label, uint32_t labelLen, uint32_t labelType, std::vector<uint8_t> *out) {
    const device::LegacyApi *api = device::legacyApi();
    if (!api || !api->TEVO_ReadLabel) {
        TEVO_LOG_ERR("S_SAF_Ext_ReadLabel, TEVO_ReadLabel is NULL\n");
        return SAR_CertNotFoundErr;
    }
    out->resize(kLegacyLabelBufLen);
    uint32_t n = kLegacyLabelBufLen;
    // The label comes with a length and perhaps no final zero, while the library is given a C
    // string, hence the copy.
    const std::string text(reinterpret_cast<const char *>(label), labelLen);
    int32_t rv = api->TEVO_ReadLabel(text.c_str(), labelLen, labelType, out->data(), &n);
    if (rv != 0) {
        TEVO_LOG_ERR("S_SAF_Ext_ReadLabel, TEVO_ReadLabel rv = 0x%08X\n", static_cast<uint32_t>(rv));
        return SAR_CertNotFoundErr;
    }
    out->resize(std::min(n, kLegacyLabelBufLen));
    return SAR_Ok;
}

uint32_t deviceLabel(SafAppHandle *h, const uint8_t *name, uint32_t nameLen, const uint8_t *label,
                     uint32_t labelLen, std::vector<uint8_t> *out) {
    devmgmt::Target t;
    if (uint32_t rv = device::lookupContainer("S_SAF_Ext_ReadLabel", h->devices, name, nameLen, &t)) return rv;
    if (uint32_t rv = t.device.require(device::SkfFn::SKF_ReadLabel)) return rv;
    // The lock is taken only after the lookup and the function check have passed, and it stays in
    // scope during the read. The read goes through lock.device(), the device the lock was acquired
    // for.
    device::DeviceLock lock;
    if (uint32_t rv = lock.acquire("S_SAF_Ext_ReadLabel", h->devices, t.loc, false)) return rv;
    out->resize(kLegacyLabelBufLen);
    ULONG n = kLegacyLabelBufLen;
    ULONG skf = lock.device().readLabel(label, labelLen, out->data(), &n);
    if (skf != SAR_OK) {
        TEVO_LOG_ERR("S_SAF_Ext_ReadLabel, SKF_ReadLabel rv = 0x%08X\n", skf);
        return SAR_CertNotFoundErr;
    }
    out->resize(std::min<uint32_t>(n, kLegacyLabelBufLen));
    return SAR_Ok;
}

}  // namespace

// The result points into the handle's own certificate list, so it must not be kept once that list
// changes. The first entry matching both name and usage wins.
const CachedCert *ReadCertFromAppHandle(const SafAppHandle &h, const uint8_t *containerName, uint32_t nameLen,
                                        uint32_t keyUsage) {
    if (containerName) {
        const std::string_view name(reinterpret_cast<const char *>(containerName), nameLen);
        for (const CachedCert &c : h.containerCerts.entries)
            if (c.keyUsage == keyUsage && c.containerName == name) return &c;
    }
    const std::string shown(containerName ? reinterpret_cast<const char *>(containerName) : "", containerName ? nameLen : 0);
    TEVO_LOG_ERR("ReadCertFromAppHandle, container not found, uiContainerNameLen = %d [%s]\n",
                 static_cast<int>(nameLen), shown.c_str());
    return nullptr;
}

uint32_t S_SAF_Ext_ReadLabel(SafAppHandle *h, const uint8_t *containerName, uint32_t nameLen, const uint8_t *label,
                             uint32_t labelLen, uint32_t labelType, std::vector<uint8_t> *out) {
    if (!containerName && nameLen) return SAR_IndataErr;
    // This comes before the label check because the container name serves as the label here, so
    // label may be null and labelType is ignored.
    if (containerName && device::isScanContainerName(containerName, nameLen))
        return deviceLabel(h, containerName, nameLen, containerName, nameLen, out);
    if (!label || !labelLen) return SAR_IndataErr;
    // A miss is logged as an error but is not final: the search goes on to the legacy key or the
    // device.
    if (const CachedCert *c = ReadCertFromAppHandle(*h, containerName, nameLen, usageOfLabelType(labelType))) {
        const uint32_t n = static_cast<uint32_t>(c->cert.size());
        // A cached entry of 7 bytes ends the call with an error and does not fall back to the
        // device; 8 bytes are accepted.
        if (n < kMinCertLen) {
            TEVO_LOG_ERR("S_SAF_Ext_ReadLabel, cached certificate too short, len = %u\n", n);
            return SAR_IndataErr;
        }
        *out = c->cert;
        return SAR_Ok;
    }
    // Asked only after the cache has missed, so a cached certificate takes precedence over the
    // legacy key's label.
    if (useLegacyKey(*h, containerName, nameLen)) return legacyLabel(label, labelLen, labelType, out);
    return deviceLabel(h, containerName, nameLen, label, labelLen, out);
}

}  // namespace tevo::services
